// The URL-launcher plug-in: opens links in the user's external applications.
#pragma once

#include "platform/engine/engine_c_api.h"
#include "platform/launcher/url_launcher_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Binds the plug-in to the engine: serves "launch" on the channel "solvantine/url_launcher".
SOLV_URL_LAUNCHER_EXPORT void solvUrlLauncherPluginRegister(SolvPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
