// Private files sealed with AES-256-GCM under the per-user key (see user_key.h), in the blob form
// of the host's protected files: version byte 1, a 12-byte random nonce, the cipher text and a
// 16-byte tag; the version byte and a context text are authenticated, so a file sealed for one
// purpose does not open for another.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace solv::secrets {

enum class SealedRead {
    absent,       // no file
    opened,       // `content` holds what was sealed
    damaged,      // not a regular file, too large, or it does not open under the key (or no key is stored)
    unavailable,  // the key cannot be had now: the file may be sound
};

// Reads the file at `path` (never through a symbolic link) of at most `maxBytes` and opens it.
// Blocks on the Secret Service: call it where a frame may wait, or off the UI thread.
SealedRead readSealedFile(const QString& path, QByteArrayView context, qint64 maxBytes, QByteArray& content);

// Seals `content` under the user's key (made on first use) and replaces the file at `path`,
// readable by the user alone. False when the key or the write failed; nothing is written then.
bool writeSealedFile(const QString& path, QByteArrayView content, QByteArrayView context);

}  // namespace solv::secrets
