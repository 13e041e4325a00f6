// The protected-storage bridge as the downloads, the history, the saved-copy lookup and the
// player use it. VaultBridgeClient is the real one (a child process spoken to over loopback
// HTTP); tests may implement the interface themselves.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/media/vault_lease.h"

namespace solv::downloads {

// A JSON request to the bridge failed at the HTTP level (connection, time-out, status outside 2xx).
class ProtectedVideoVerificationException : public std::runtime_error {
public:
    ProtectedVideoVerificationException()
        : std::runtime_error("The protected video could not be verified. Please retry.") {}
};

// No bridge program was found, its folder is missing, or it could not be started.
class ProtectedFilesMissingException : public std::runtime_error {
public:
    ProtectedFilesMissingException()
        : std::runtime_error(
#ifdef Q_OS_WIN
              "Protected download files are missing. Run Solvantine from its complete extracted Windows app folder."
#else
              "Protected download files are missing. Run Solvantine from its complete extracted Linux app folder."
#endif
          ) {}
};

// The bridge's state failures, each with its own text ("The device download key is unavailable.",
// "The protected storage bridge did not start.", "Protected storage returned an invalid response.").
class VaultBridgeException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bridge's state of an open resumable stream.
struct VaultStreamInfo {
    qint64 size = 0;
    qint64 expectedSize = -1;
    QString validator;
};

class VaultBridge {
public:
    virtual ~VaultBridge() = default;

    // The loopback base URL, starting the bridge when needed. Carries a secret path: never log it.
    [[nodiscard]] virtual QCoro::Task<QString> baseUrl() = 0;
    // POSTs `body` to the endpoint path ("/play", ...) and answers the reply object.
    [[nodiscard]] virtual QCoro::Task<QVariantMap> call(QString endpoint, QVariantMap body) = 0;
    // Uploads one chunk of at most 1 MiB; answers the bridge's stored size after it.
    [[nodiscard]] virtual QCoro::Task<qint64> append(QString partPath, QString sourceId, QByteArray chunk,
                                                     bool streamMode) = 0;

    [[nodiscard]] virtual QCoro::Task<std::optional<VaultStreamInfo>> streamInfo(QString partPath,
                                                                                 QString sourceId) = 0;
    [[nodiscard]] virtual QCoro::Task<qint64> partInfo(QString partPath, QString sourceId) = 0;
    [[nodiscard]] virtual QCoro::Task<qint64> openStream(QString partPath, QString sourceId, qint64 expectedSize,
                                                         QString fileName, QString validator) = 0;
    [[nodiscard]] virtual QCoro::Task<qint64> finishStream(QString partPath, QString sourceId) = 0;
    [[nodiscard]] virtual QCoro::Task<void> removeStream(QString partPath, QString sourceId) = 0;
    [[nodiscard]] virtual QCoro::Task<qint64> seal(QStringList partPaths, QString targetPath, QString fileName,
                                                   qint64 expectedSize) = 0;
    [[nodiscard]] virtual QCoro::Task<void> cancel(QString targetPath) = 0;
    [[nodiscard]] virtual QCoro::Task<std::shared_ptr<media::VaultPlaybackLease>> openPlaybackLease(QString vaultPath) = 0;
    // Converts an older plain video file; answers the vault file that now holds it.
    [[nodiscard]] virtual QCoro::Task<QString> migrateToVault(QString plainPath) = 0;
};

// ".vesk" (any case), longer than 1,023 bytes and starting with "VESK" 01 02 00 01. Never throws.
[[nodiscard]] bool isVaultFile(const QString& path);

// The media type by file name: ".mkv", ".webm", ".ts", else "video/mp4".
[[nodiscard]] QString videoMimeType(const QString& fileName);

}  // namespace solv::downloads
