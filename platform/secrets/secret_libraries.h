// libsecret and libcrypto are opened on first use rather than linked: with gio, gobject and the
// libraries under them they slow the start, and nothing before the first frame needs them.
// secret_libraries.cpp defines the functions this folder calls; each forwards to its library once
// loaded, and fails as the library would while it is not.
#pragma once

namespace solv::secrets {

// Each loads its library on the first call (from any thread, once); true when every function
// this folder calls from it was found.
[[nodiscard]] bool secretLibraryLoaded();
[[nodiscard]] bool cryptoLibraryLoaded();
// Both, asking each so that the reason for each missing one is logged.
[[nodiscard]] bool secretLibrariesLoaded();

}  // namespace solv::secrets
