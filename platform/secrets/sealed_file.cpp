/*
 * Reads and writes files sealed under the per-user key. readSealedFile reads the file without
 * following links, checks its size and version byte, loads the existing key and opens the blob,
 * mapping each failure to a SealedRead value. writeSealedFile seals with sealBlob and passes the
 * bytes to writePrivateFile. Plain text stays in SecretBytes until it is copied into the caller's
 * array.
 */
#include "platform/secrets/sealed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/secrets/sealed_blob.h"
#include "platform/secrets/user_key.h"
#include "platform/system/private_file.h"

namespace solv::secrets {

namespace {

void wipe(QByteArray& bytes) {
    // Only a buffer this array alone owns is zeroed; a shared one may still be read elsewhere.
    if (bytes.isDetached()) wipeMemory(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// The whole file, read without following a link; none for anything but a regular file of at
// most `maxBytes`. `missing` tells an absent file from an unusable one.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, bool& missing) {
    missing = false;
    // O_NONBLOCK keeps opening a FIFO from blocking; the type check below then rejects it.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return std::nullopt;
    }
    QFile file;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // Reading one byte past the limit catches a file that grew after fstat.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) return std::nullopt;
    return bytes;
}

}  // namespace

SealedRead readSealedFile(const QString& path, QByteArrayView context, qint64 maxBytes, QByteArray& content) {
    wipe(content);
    bool missing = false;
    const std::optional<QByteArray> blob = readRegularFile(path, maxBytes, missing);
    if (!blob) return missing ? SealedRead::absent : SealedRead::damaged;
    // Checked before the key is loaded, so a file that can never open does not touch the key
    // store.
    if (std::size_t(blob->size()) < kBlobOverhead || std::uint8_t(blob->at(0)) != kBlobVersion)
        return SealedRead::damaged;
    SecretBytes key;
    switch (loadUserKey(keySettings(), false, key)) {
        case KeyState::found:
            break;
        case KeyState::missing:
            return SealedRead::damaged;  // no key can ever open it again
        case KeyState::unavailable:
            return SealedRead::unavailable;
    }
    SecretBytes plain;
    if (!openBlob(key, reinterpret_cast<const std::uint8_t*>(blob->constData()), std::size_t(blob->size()),
                  std::string_view(context.data(), std::size_t(context.size())), plain)) {
        return SealedRead::damaged;
    }
    content = QByteArray(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size()));
    return SealedRead::opened;
}

bool writeSealedFile(const QString& path, QByteArrayView content, QByteArrayView context) {
    SecretBytes key;
    // Passes true where the read passes false; per its header, this writer makes the key on first
    // use.
    if (loadUserKey(keySettings(), true, key) != KeyState::found) return false;
    std::vector<std::uint8_t> blob;
    if (!sealBlob(key, reinterpret_cast<const std::uint8_t*>(content.data()), std::size_t(content.size()),
                  std::string_view(context.data(), std::size_t(context.size())), blob)) {
        return false;
    }
    return system::writePrivateFile(
        path, QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size())));
}

}  // namespace solv::secrets
