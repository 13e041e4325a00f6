#include "host/linux/plugin_registrant.h"

#include "platform/launcher/url_launcher_plugin.h"

namespace solv::host {

namespace {

struct PlugIn {
    const char* key;
    void (*registerWithRegistrar)(SolvPluginRegistrarRef);
};

// The one list of plug-ins, in registration order. Each layer adds its entry here.
constexpr PlugIn kPlugIns[] = {
    {"UrlLauncherPlugin", solvUrlLauncherPluginRegister},
};

}  // namespace

void registerPlugIns(SolvEngineRef engine) {
    for (const PlugIn& plugIn : kPlugIns) {
        plugIn.registerWithRegistrar(solvEngineGetPluginRegistrar(engine, plugIn.key));
    }
}

}  // namespace solv::host
