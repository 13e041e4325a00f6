// The Windows runner: prepares the process, creates the window that hosts the engine and pumps the
// message loop until that window goes.
#include <windows.h>

#include <objbase.h>

#include <string>

#include "host/win32/host_window.h"
#include "host/win32/runner_utils.h"

namespace {

// The executable's folder becomes the working and DLL directory, so "data" and the libraries are
// found beside it whatever folder the process was started from.
void enterExecutableFolder() {
    constexpr DWORD kCapacity = 32768;
    std::wstring path(kCapacity, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), kCapacity);
    if (length == 0 || length >= kCapacity) return;
    path.resize(length);
    const auto separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return;
    const std::wstring folder = path.substr(0, separator);
    SetCurrentDirectoryW(folder.c_str());
    SetDllDirectoryW(folder.c_str());
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    enterExecutableFolder();
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) solv::host::openDebugConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    auto project = solv::host::EngineProject::fromDataFolder(L"data", solv::host::commandLineArguments());
    solv::host::HostWindow window(std::move(project));
    if (!window.create(L"solvantine", 10, 10, 1280, 720)) {
        window.destroy();
        return 1;
    }
    window.setQuitWhenClosed(true);

    MSG message;
    // -1 is an error, not a message: looping on it would never end.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CoUninitialize();
    window.destroy();
    return 0;
}
