// The application's default Firebase app.
#pragma once

#include <QCoroTask>

#include <memory>

#include "platform/firebase/firebase_core.h"

namespace solv::firebase {
class FirebaseAuth;
class FirebaseFirestore;
}  // namespace solv::firebase

namespace solv::services {

// The Firebase app the application works with, as the start-up hands it out: empty until the
// start-up has initialised the default app, and for good in demo mode. Copies share one slot, so
// every holder sees the app once it is set.
class FirebaseAccess {
public:
    FirebaseAccess();
    explicit FirebaseAccess(firebase::FirebaseApp* app);

    void setApp(firebase::FirebaseApp* app);
    [[nodiscard]] firebase::FirebaseApp* app() const { return *app_; }
    // Null while there is no app.
    [[nodiscard]] firebase::FirebaseAuth* auth() const;
    [[nodiscard]] firebase::FirebaseFirestore* firestore() const;

private:
    std::shared_ptr<firebase::FirebaseApp*> app_;
};

// The built-in options, from the deployment settings.
firebase::FirebaseOptions firebaseAppOptions();

// The default app: initialised with the built-in options when there is none; an existing one
// must carry the same API key and storage bucket. Throws FirebaseException otherwise.
QCoro::Task<firebase::FirebaseApp*> ensureDefaultFirebaseApp();

// True once the default app is ready; any error gives false. Never throws.
QCoro::Task<bool> initializeFirebase();

}  // namespace solv::services
