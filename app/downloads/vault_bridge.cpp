/*
 * Tells whether a path is a finished vault file by its name, size and leading bytes, and picks a
 * video media type from a file name's extension.
 */
#include "app/downloads/vault_bridge.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace solv::downloads {

namespace {
constexpr char kVaultSignature[] = {'V', 'E', 'S', 'K', 0x01, 0x02, 0x00, 0x01};
constexpr qint64 kMinVaultFileSize = 1024;
}  // namespace

bool isVaultFile(const QString& path) {
    // The extension test runs first, so other files are rejected without touching the disk.
    if (!path.toLower().endsWith(QLatin1String(".vesk"))) return false;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() < kMinVaultFileSize) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // A read that fails or returns fewer bytes than the signature compares unequal, so such a file
    // answers false.
    const QByteArray head = file.read(sizeof kVaultSignature);
    return head == QByteArray(kVaultSignature, sizeof kVaultSignature);
}

QString videoMimeType(const QString& fileName) {
    const QString lower = fileName.toLower();
    if (lower.endsWith(QLatin1String(".mkv"))) return QStringLiteral("video/x-matroska");
    if (lower.endsWith(QLatin1String(".webm"))) return QStringLiteral("video/webm");
    if (lower.endsWith(QLatin1String(".ts"))) return QStringLiteral("video/mp2t");
    return QStringLiteral("video/mp4");
}

}  // namespace solv::downloads
