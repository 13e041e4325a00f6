// The plug-ins built into the executable: Cloud Firestore, Firebase Authentication and Firebase core.
#pragma once

#include "platform/engine/engine_c_api.h"

namespace solv::host {

void registerCloudFirestorePlugin(SolvPluginRegistrarRef registrar);
void registerFirebaseAuthPlugin(SolvPluginRegistrarRef registrar);
void registerFirebaseCorePlugin(SolvPluginRegistrarRef registrar);

}  // namespace solv::host
