// Shared by the Windows runner's tests: where the build put the runner, and a message pump that
// waits for a condition instead of for a time.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace solv::host::testing {

// The tests' folder (build/tests), laid out as a deployment of the runner over the test doubles:
// solvantine.exe, the engine and the plug-in libraries, data\app.so.
inline std::wstring testFolder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    path.resize(path.find_last_of(L"\\/"));
    return path;
}

// Runs the thread's messages until `done` holds; false when `timeoutMs` passed first. The deadline
// only ends a stuck test: each wait returns as soon as a message arrives.
inline bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 30000) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    }
}

}  // namespace solv::host::testing
