// The application's default Firebase app.
#pragma once

#include <QCoroTask>

#include "platform/firebase/firebase_core.h"

namespace solv::services {

// The built-in options, from the deployment settings.
firebase::FirebaseOptions firebaseAppOptions();

// The default app: initialised with the built-in options when there is none; an existing one
// must carry the same API key and storage bucket. Throws FirebaseException otherwise.
QCoro::Task<firebase::FirebaseApp*> ensureDefaultFirebaseApp();

// True once the default app is ready; any error gives false. Never throws.
QCoro::Task<bool> initializeFirebase();

}  // namespace solv::services
