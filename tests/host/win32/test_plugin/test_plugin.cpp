// Test double of a plug-in library beside the runner: records the registrar it was registered with.
#include "platform/engine/engine_c_api.h"

namespace {
SolvPluginRegistrarRef gRegistrar = nullptr;
int gRegistrations = 0;
}  // namespace

extern "C" __declspec(dllexport) void solvUrlLauncherPluginRegister(SolvPluginRegistrarRef registrar) {
    gRegistrar = registrar;
    ++gRegistrations;
}

extern "C" __declspec(dllexport) int solvTestPluginRegistrations(SolvPluginRegistrarRef* registrar) {
    *registrar = gRegistrar;
    return gRegistrations;
}
