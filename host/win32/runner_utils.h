// Process set-up of the Windows runner: its console and its arguments.
#pragma once

#include <string>
#include <vector>

namespace solv::host {

// Opens a console of the process's own and routes standard output and error to it.
void openDebugConsole();

// The process's arguments after the program path, as UTF-8; one that cannot be converted becomes "".
std::vector<std::string> commandLineArguments();

// UTF-8 of a null-terminated wide text; "" for null or for text with an unpaired surrogate.
std::string toUtf8(const wchar_t* text);

}  // namespace solv::host
