// The application's own folders.
#pragma once

#include <QString>

namespace solv::system {

// Per-user application data ($XDG_DATA_HOME/com.solvantine.desktop, by default under
// ~/.local/share), created with mode 0700 when missing. Distinct from the host's own
// "Solvantine" folder so the two never share files.
QString applicationSupportDirectory();

// The system's temporary folder (honours TMPDIR).
QString temporaryDirectory();

}  // namespace solv::system
