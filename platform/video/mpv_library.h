// libmpv is opened on first use rather than linked: it brings in a few hundred libraries, which
// the application should not load before its first frame. mpv_library.cpp defines the mpv_*
// functions the code calls; each forwards to libmpv once it is loaded.
#pragma once

#include <QString>

namespace solv::video {

// Loads libmpv on the first call (from any thread, once). Empty when it is usable, otherwise why
// not; while it is not, mpv_create() returns null.
[[nodiscard]] QString mpvLibraryError();

}  // namespace solv::video
