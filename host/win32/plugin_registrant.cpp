#include "host/win32/plugin_registrant.h"

#include <windows.h>

namespace solv::host {

namespace {

using RegisterWithRegistrar = void (*)(SolvPluginRegistrarRef);

struct PlugIn {
    const char* key;
    // Null: the registration function is one of the executable's own exports.
    const wchar_t* library;
    const char* registerFunction;
};

// The fixed registration order.
constexpr PlugIn kPlugIns[] = {
    {"CloudFirestorePlugin", nullptr, "solvCloudFirestorePluginRegister"},
    {"FirebaseAuthPlugin", nullptr, "solvFirebaseAuthPluginRegister"},
    {"FirebaseCorePlugin", nullptr, "solvFirebaseCorePluginRegister"},
    {"VideoNativeLibrariesPlugin", L"video_native_libraries_plugin.dll",
     "solvVideoNativeLibrariesPluginRegister"},
    {"VideoPlaybackPlugin", L"video_playback_plugin.dll", "solvVideoPlaybackPluginRegister"},
    {"PermissionsPlugin", L"permissions_plugin.dll", "solvPermissionsPluginRegister"},
    {"UrlLauncherPlugin", L"url_launcher_plugin.dll", "solvUrlLauncherPluginRegister"},
};

// Plug-in libraries come from the executable's folder only, never from the search path. A loaded
// one stays for the process: what it registered runs until the end.
RegisterWithRegistrar findRegistration(const PlugIn& plugIn) {
    HMODULE module = plugIn.library
                         ? LoadLibraryExW(plugIn.library, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR)
                         : GetModuleHandleW(nullptr);
    if (!module) return nullptr;
    return reinterpret_cast<RegisterWithRegistrar>(
        reinterpret_cast<void*>(GetProcAddress(module, plugIn.registerFunction)));
}

}  // namespace

void registerPlugIns(SolvEngineRef engine) {
    for (const PlugIn& plugIn : kPlugIns) {
        SolvPluginRegistrarRef registrar = solvEngineGetPluginRegistrar(engine, plugIn.key);
        // This build ships no native library for a plug-in the application reaches another way.
        if (RegisterWithRegistrar registration = findRegistration(plugIn)) registration(registrar);
    }
}

}  // namespace solv::host
