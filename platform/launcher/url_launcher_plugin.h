// The URL-launcher plug-in: opens links in the user's external applications.
#pragma once

#include "platform/engine/engine_c_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Binds the plug-in to the engine: serves "launch" on the channel "solvantine/url_launcher".
void solvUrlLauncherPluginRegister(SolvPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
