// libsecret and libcrypto are opened on first use rather than linked: with gio, gobject and the
// libraries under them they slow the start, and nothing before the first frame needs them.
// secret_libraries.cpp defines the functions this folder calls; each forwards to its library
// once loaded, and fails as the library would while it is not.
#pragma once

namespace solv::secrets {

// Loads both on the first call (from any thread, once); true when every function this folder
// calls from them was found.
[[nodiscard]] bool secretLibrariesLoaded();

}  // namespace solv::secrets
