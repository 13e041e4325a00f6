// The protected-storage bridge as a child process: found next to the application or in a script
// folder, started on first use with the host's device key on its standard input, and spoken to
// over loopback HTTP under the base URL it prints. One per process, owned by the start-up.
//
// Secrets: the device key goes only to the child's standard input; the base URL carries a random
// token. Neither is logged, put in an error text or on a command line.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

#include "app/downloads/vault_bridge.h"

namespace solv::engine {
class BinaryMessenger;
}

namespace solv::process {
class ChildProcess;
}

namespace solv::downloads {

inline constexpr const char* kVeskVaultChannel = "solvantine/vesk_vault";
inline constexpr const char* kHelperFolderVariable = "SOLVANTINE_TELETHON_HELPER_DIR";
inline constexpr const char* kHelperPythonVariable = "TELETHON_PYTHON";

namespace texts {
inline constexpr const char* kDeviceKeyUnavailable = "The device download key is unavailable.";
inline constexpr const char* kBridgeDidNotStart = "The protected storage bridge did not start.";
inline constexpr const char* kInvalidResponse = "Protected storage returned an invalid response.";
inline constexpr const char* kChunkTooLarge = "A protected chunk exceeds 1 MiB.";
}  // namespace texts

// The host answered the device-key request with an error; its message, never the key.
class DeviceKeyChannelException : public VaultBridgeException {
public:
    DeviceKeyChannelException(QString code, const QString& message)
        : VaultBridgeException(message.toStdString()), code_(std::move(code)) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

inline constexpr qint64 kMaxVaultChunkBytes = 1024 * 1024;

// How the bridge is started: program, arguments, working folder.
struct BridgeCommand {
    QString program;
    QStringList arguments;
    QString workingDirectory;
};

// The script names a helper folder must hold, all five.
[[nodiscard]] const QStringList& bridgeScriptNames();

// The bridge program next to `executablePath`, else the scripts in `helperFolder` run by
// `pythonSetting` (or "python3" when that is blank). Throws ProtectedFilesMissingException.
[[nodiscard]] BridgeCommand resolveBridgeCommand(const QString& executablePath, const QString& helperFolder,
                                                 const QString& pythonSetting);
// The same with this process's executable and environment.
[[nodiscard]] BridgeCommand resolveBridgeCommand();

// Starts `command` with all three standard streams piped. A missing working folder and a start
// failure throw ProtectedFilesMissingException.
[[nodiscard]] QCoro::Task<std::unique_ptr<process::ChildProcess>> startBridgeProcess(BridgeCommand command);

// True when `candidate` names a bridge on loopback: "http", host "127.0.0.1", an explicit port
// above 0 and a path of at least 32 characters.
[[nodiscard]] bool isAcceptableBridgeUrl(const QString& candidate);

struct VaultBridgeSettings {
    // Empty: the running executable.
    QString executablePath;
    std::chrono::milliseconds handshakeTimeout{std::chrono::seconds(30)};
};

class VaultBridgeClient final : public VaultBridge {
public:
    // The device key comes from the host over `messenger`, which must outlive the client.
    explicit VaultBridgeClient(engine::BinaryMessenger& messenger, VaultBridgeSettings settings = {});
    // A running bridge is terminated.
    ~VaultBridgeClient() override;
    VaultBridgeClient(const VaultBridgeClient&) = delete;
    VaultBridgeClient& operator=(const VaultBridgeClient&) = delete;

    QCoro::Task<QString> baseUrl() override;
    QCoro::Task<QVariantMap> call(QString endpoint, QVariantMap body) override;
    QCoro::Task<qint64> append(QString partPath, QString sourceId, QByteArray chunk, bool streamMode) override;

    QCoro::Task<std::optional<VaultStreamInfo>> streamInfo(QString partPath, QString sourceId) override;
    QCoro::Task<qint64> partInfo(QString partPath, QString sourceId) override;
    QCoro::Task<qint64> openStream(QString partPath, QString sourceId, qint64 expectedSize, QString fileName,
                                   QString validator) override;
    QCoro::Task<qint64> finishStream(QString partPath, QString sourceId) override;
    QCoro::Task<void> removeStream(QString partPath, QString sourceId) override;
    QCoro::Task<qint64> seal(QStringList partPaths, QString targetPath, QString fileName,
                             qint64 expectedSize) override;
    QCoro::Task<void> cancel(QString targetPath) override;
    QCoro::Task<std::shared_ptr<media::VaultPlaybackLease>> openPlaybackLease(QString vaultPath) override;
    QCoro::Task<QString> migrateToVault(QString plainPath) override;

    // The running bridge's process id, 0 when none runs (for tests and diagnostics).
    [[nodiscard]] qint64 processId() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace solv::downloads
