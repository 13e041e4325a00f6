// libsecret and libcrypto are opened on first use rather than linked: with gio, gobject and the
// libraries under them they slow the start, and nothing before the first frame needs them.
// secret_libraries.cpp defines the functions the storage calls; each forwards to its library once
// loaded, and fails as the library would while it is not.
#pragma once

namespace solv::host::linux_storage {

// Each loads its library on the first call (from any thread, once); true when every function the
// storage calls from it was found.
bool secretLibraryLoaded();
bool cryptoLibraryLoaded();

}  // namespace solv::host::linux_storage
