// Files that belong to the user alone, replaced whole.
#pragma once

#include <QByteArray>
#include <QString>

namespace solv::system {

// Replaces the file at `path` with `content`, readable and writable by the user alone (mode
// 0600): written to a new temporary file beside it, flushed to disk, renamed over the old one,
// and the folder's entry flushed too, so a crash leaves the old content or the new, never a mix.
// A missing folder is created with mode 0700. False when anything failed, with the reason in
// `error` when given; the old file is then as it was and no temporary file is left behind.
bool writePrivateFile(const QString& path, const QByteArray& content, QString* error = nullptr);

}  // namespace solv::system
