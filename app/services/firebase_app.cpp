/*
 * Gives the application one shared slot for its Firebase app, plus the routine that sets up the
 * default app. FirebaseAccess copies share the pointer slot, so a setApp on one is seen by all.
 * auth and firestore look up their instances for whatever app is in the slot on each call.
 * ensureDefaultFirebaseApp builds options from deployment constants, creates the default app when
 * none exists and otherwise requires the existing one to match. initializeFirebase turns any
 * failure into false.
 */
#include "app/services/firebase_app.h"

#include "platform/firebase/firebase_auth.h"
#include "platform/firebase/firestore.h"
#include "solvantine/build_config.h"

namespace solv::services {

// A default-constructed access gets its own slot holding no app.
FirebaseAccess::FirebaseAccess() : FirebaseAccess(nullptr) {}

FirebaseAccess::FirebaseAccess(firebase::FirebaseApp* app)
    : app_(std::make_shared<firebase::FirebaseApp*>(app)) {}

void FirebaseAccess::setApp(firebase::FirebaseApp* app) {
    *app_ = app;
}

firebase::FirebaseAuth* FirebaseAccess::auth() const {
    // The instance is looked up on every call rather than cached, so a later setApp takes effect.
    return firebase::FirebaseAuth::instanceFor(*app_);
}

firebase::FirebaseFirestore* FirebaseAccess::firestore() const {
    return firebase::FirebaseFirestore::instanceFor(*app_);
}

using firebase::FirebaseApp;
using firebase::FirebaseException;
using firebase::FirebaseOptions;

FirebaseOptions firebaseAppOptions() {
    namespace d = build::deployment;
    return FirebaseOptions{
        QString::fromUtf8(d::kFirebaseApiKey),
        QString::fromUtf8(d::kFirebaseAppId),
        QString::fromUtf8(d::kFirebaseMessagingSenderId),
        QString::fromUtf8(d::kFirebaseProjectId),
        QString::fromUtf8(d::kFirebaseAuthDomain),
        QString::fromUtf8(d::kFirebaseStorageBucket),
    };
}

QCoro::Task<FirebaseApp*> ensureDefaultFirebaseApp() {
    const FirebaseOptions options = firebaseAppOptions();
    FirebaseApp* existing = FirebaseApp::app();
    if (!existing) co_return FirebaseApp::initializeApp(options);
    // Only the API key and storage bucket are compared, so differences in the other options are
    // accepted.
    if (existing->options().apiKey != options.apiKey ||
        existing->options().storageBucket != options.storageBucket) {
        throw FirebaseException(
            QStringLiteral("app-mismatch"),
            QStringLiteral("The default Firebase app was configured with other options."));
    }
    co_return existing;
}

QCoro::Task<bool> initializeFirebase() {
    try {
        co_await ensureDefaultFirebaseApp();
        co_return true;
    } catch (...) {
        co_return false;
    }
}

}  // namespace solv::services
