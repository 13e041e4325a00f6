// The user's folders as the host's protected storage and the key's maker lock both find them. Free of Qt.
#pragma once

#include <string>

namespace solv::secrets {

// The variable's value when it is an absolute path, else null: relative values are ignored, as the
// base-directory rules ask.
[[nodiscard]] const char* absoluteEnv(const char* name);

// $HOME when absolute, else the account's home folder; empty when neither is known.
[[nodiscard]] std::string homeFolder();

}  // namespace solv::secrets
