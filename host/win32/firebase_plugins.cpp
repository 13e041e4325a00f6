#include "host/win32/firebase_plugins.h"

namespace solv::host {

// The application library talks to Firebase itself, over the services' web interfaces, so these
// plug-ins have nothing native to bind: each holds its registrar's place in the order.
void registerCloudFirestorePlugin(SolvPluginRegistrarRef) {}
void registerFirebaseAuthPlugin(SolvPluginRegistrarRef) {}
void registerFirebaseCorePlugin(SolvPluginRegistrarRef) {}

}  // namespace solv::host
