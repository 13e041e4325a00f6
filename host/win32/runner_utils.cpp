/*
 * Supports process set-up: opens a debug console, collects the command-line arguments and converts
 * wide text to UTF-8.
 */
#include "host/win32/runner_utils.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

#include "platform/engine/engine_c_api.h"

namespace solv::host {

void openDebugConsole() {
    if (!AllocConsole()) return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    solvResyncOutputStreams();
}

std::vector<std::string> commandLineArguments() {
    int argc = 0;
    // argv[0], the program path, is skipped, and the array from CommandLineToArgvW is freed with
    // LocalFree.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(toUtf8(argv[i]));
    LocalFree(argv);
    return arguments;
}

std::string toUtf8(const wchar_t* text) {
    if (!text) return {};
    // The first pass counts the terminator. L"ab" gives 3, so the buffer holds 2, and the second
    // pass, given the explicit length, writes no terminator into it. A result of 0 (failure) or 1
    // (empty text) gives "".
    const int withTerminator =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (withTerminator <= 1) return {};
    std::string utf8(static_cast<std::size_t>(withTerminator - 1), '\0');
    const int converted =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(std::wcslen(text)),
                            utf8.data(), withTerminator - 1, nullptr, nullptr);
    if (converted == 0) return {};
    return utf8;
}

}  // namespace solv::host
