// Test double of a plug-in library beside the runner: records the registrar it was registered with.
// Built once per plug-in, SOLV_TEST_PLUGIN_REGISTER naming that plug-in's registration function.
#include "platform/engine/engine_c_api.h"

namespace {
SolvPluginRegistrarRef gRegistrar = nullptr;
int gRegistrations = 0;
}  // namespace

extern "C" __declspec(dllexport) void SOLV_TEST_PLUGIN_REGISTER(SolvPluginRegistrarRef registrar) {
    gRegistrar = registrar;
    ++gRegistrations;
}

extern "C" __declspec(dllexport) int solvTestPluginRegistrations(SolvPluginRegistrarRef* registrar) {
    *registrar = gRegistrar;
    return gRegistrations;
}
