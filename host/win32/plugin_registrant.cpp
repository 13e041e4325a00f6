#include "host/win32/plugin_registrant.h"

#include <windows.h>

#include <cstdio>

#include "host/win32/firebase_plugins.h"

namespace solv::host {

namespace {

using RegisterWithRegistrar = void (*)(SolvPluginRegistrarRef);

struct PlugIn {
    const char* key;
    // Built into the executable: called directly.
    RegisterWithRegistrar own;
    // Otherwise its library beside the executable and the function that library exports.
    const wchar_t* library;
    const char* registerFunction;
};

// The fixed registration order.
constexpr PlugIn kPlugIns[] = {
    {"CloudFirestorePlugin", registerCloudFirestorePlugin, nullptr, nullptr},
    {"FirebaseAuthPlugin", registerFirebaseAuthPlugin, nullptr, nullptr},
    {"FirebaseCorePlugin", registerFirebaseCorePlugin, nullptr, nullptr},
    {"VideoNativeLibrariesPlugin", nullptr, L"video_native_libraries_plugin.dll",
     "solvVideoNativeLibrariesPluginRegister"},
    {"VideoPlaybackPlugin", nullptr, L"video_playback_plugin.dll", "solvVideoPlaybackPluginRegister"},
    {"PermissionsPlugin", nullptr, L"permissions_plugin.dll", "solvPermissionsPluginRegister"},
    {"UrlLauncherPlugin", nullptr, L"url_launcher_plugin.dll", "solvUrlLauncherPluginRegister"},
};
constexpr std::size_t kPlugInCount = sizeof(kPlugIns) / sizeof(kPlugIns[0]);

// Plug-in libraries come from the executable's folder only, never from the search path. A loaded
// one stays for the process: what it registered runs until the end.
RegisterWithRegistrar findRegistration(const PlugIn& plugIn) {
    if (plugIn.own) return plugIn.own;
    HMODULE module = LoadLibraryExW(plugIn.library, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (!module) {
        std::fprintf(stderr, "solvantine: the plug-in library %ls is missing or cannot be loaded\n",
                     plugIn.library);
        return nullptr;
    }
    auto registration = reinterpret_cast<RegisterWithRegistrar>(
        reinterpret_cast<void*>(GetProcAddress(module, plugIn.registerFunction)));
    if (!registration) {
        std::fprintf(stderr, "solvantine: the plug-in library %ls has no %s\n", plugIn.library,
                     plugIn.registerFunction);
    }
    return registration;
}

}  // namespace

bool registerPlugIns(SolvEngineRef engine) {
    // Every library is found before any plug-in registers, as the system's loader resolves
    // imports before a program runs.
    RegisterWithRegistrar registrations[kPlugInCount] = {};
    bool complete = true;
    for (std::size_t i = 0; i < kPlugInCount; ++i) {
        registrations[i] = findRegistration(kPlugIns[i]);
        complete = complete && registrations[i];
    }
    if (!complete) return false;
    for (std::size_t i = 0; i < kPlugInCount; ++i) {
        registrations[i](solvEngineGetPluginRegistrar(engine, kPlugIns[i].key));
    }
    return true;
}

}  // namespace solv::host
