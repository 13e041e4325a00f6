// Test double of the application library for the runner's process tests: it writes the arguments it
// got into the file that SOLV_TEST_APP_ARGUMENTS names (one per line, then "end") and, with
// SOLV_TEST_APP_CLOSE set, closes the runner's window the way a user would.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

BOOL CALLBACK closeRunnerWindow(HWND window, LPARAM) {
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (lstrcmpW(className, L"HOST_RUNNER_WIN32_WINDOW") == 0) PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

extern "C" __declspec(dllexport) void solvantine_main(int argc, const char* const* argv) {
    if (const char* path = std::getenv("SOLV_TEST_APP_ARGUMENTS")) {
        if (FILE* file = std::fopen(path, "wb")) {
            for (int i = 0; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
            std::fprintf(file, "end\n");
            std::fclose(file);
        }
    }
    if (std::getenv("SOLV_TEST_APP_CLOSE")) EnumThreadWindows(GetCurrentThreadId(), closeRunnerWindow, 0);
}
