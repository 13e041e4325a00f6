// The Telegram helper process: found on disk, started as a child with its configuration in the
// environment, polled until it answers on loopback, reused while its configuration stays the
// same, and killed when the account session is reset. One per process, owned by the start-up.
//
// The base URL carries a random token as its first path segment: it is a secret, like the
// session string and the bot token, and never goes to a log, an error text or a command line.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/telegram/telegram_helper_config.h"
#include "platform/async/staleness.h"

namespace solv::services {
class FirebaseAccess;
class SecureSessionStore;
class VpsDocumentMirror;
}  // namespace solv::services

namespace solv::telegram {

class TelegramSettingsCache;

// Where discovery looks. Empty folders take the process's: its current folder, the folder of the
// running executable, and the engine's asset folder under that executable's "data".
struct HelperDiscoveryRoots {
    QString currentFolder;
    QString applicationFolder;
    QString assetFolder;

    static HelperDiscoveryRoots ofProcess();
};

// How the helper is started and waited for; tests shorten the waits.
struct HelperManagerSettings {
    HelperDiscoveryRoots roots;  // empty members: the process's
    std::chrono::milliseconds healthDeadline{25000};
    std::chrono::milliseconds healthInterval{350};
    std::chrono::milliseconds healthProbeTimeout{2000};
};

// How the helper is started: program, arguments, working folder.
struct HelperCommand {
    QString program;
    QStringList arguments;
    QString workingDirectory;
};

class TelegramHelperManager {
public:
    explicit TelegramHelperManager(HelperManagerSettings settings = {});
    // Kills a running helper.
    ~TelegramHelperManager();
    TelegramHelperManager(const TelegramHelperManager&) = delete;
    TelegramHelperManager& operator=(const TelegramHelperManager&) = delete;

    // The base URL of a running helper for `config`, starting one when needed. One start at a
    // time: a caller arriving during another's start waits for it, then reuses or restarts.
    QCoro::Task<QString> ensureRunning(TelegramHelperConfig config, bool requireSession);
    QCoro::Task<QString> ensureForLogin(TelegramHelperConfig config);
    QCoro::Task<QString> ensurePlaybackHelper(TelegramHelperConfig config);

    // Kills the helper without waiting for it; every start under way fails.
    void stop();

    // Hands a session from a login over to the running helper; false when `baseUrl` and
    // `generation` are not the running helper's or the session is blank.
    bool recordSession(const QString& baseUrl, int generation, const QString& sessionString);
    // The running helper's generation when `baseUrl` is its URL.
    std::optional<int> generationFor(const QString& baseUrl) const;

    int generation() const;
    // Goes stale at the next stop (every start begins with one).
    async::StalenessToken generationToken() const;
    // The running helper's base URL, if any (for tests and diagnostics; a secret).
    std::optional<QString> baseUrl() const;
    // The running helper's process id, 0 when none runs.
    qint64 processId() const;

    struct State;

private:
    friend QCoro::Task<QString> playbackHelperBaseUrl(services::SecureSessionStore& store,
                                                      TelegramSettingsCache& settings,
                                                      TelegramHelperManager& manager);
    std::shared_ptr<State> state_;
};

// The running helper's generation for `baseUrl`; throws TelegramAuthException "Account login was
// stopped." when it is not the running helper's URL.
int requireHelperGeneration(const TelegramHelperManager& manager, const QString& baseUrl);

// True exactly when GET baseUrl + "/health" answers 200 within the time-outs.
QCoro::Task<bool> probeHelperHealth(QString baseUrl,
                                    std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

// Discovery steps. Each throws HelperStartException where the start would.
QString findHelperScriptFolder(const HelperDiscoveryRoots& roots);
std::optional<QString> findHelperExecutable(const QString& scriptFolder, const HelperDiscoveryRoots& roots);
QString resolvePythonExecutable(const QString& scriptFolder);
// The command that starts the helper found in `scriptFolder` on `port`.
HelperCommand helperCommand(const QString& scriptFolder, const HelperDiscoveryRoots& roots, int port);

// "http://127.0.0.1:<port>/<43-character token>"; std::invalid_argument "Invalid loopback port."
// outside 1..65535.
QString makeLoopbackBaseUrl(int port);
// The variables added to the inherited environment.
QHash<QString, QString> buildHelperEnvironment(const TelegramHelperConfig& config, const QString& baseUrl, int port);

// The login road's configuration: the stored session and the settings document read through
// the mirror, with a Firestore fallback of at most 8 s; an unreadable document counts as empty.
// Both reads start at once, so that no service is reached after a wait.
QCoro::Task<TelegramHelperConfig> loadHelperConfigForLogin(services::SecureSessionStore& store,
                                                           services::VpsDocumentMirror& mirror,
                                                           services::FirebaseAccess firebase);

// The playback road's helper: "" when there is no stored session. The services are reached only
// before the first wait; the rest runs on what they handed out.
QCoro::Task<QString> playbackHelperBaseUrl(services::SecureSessionStore& store, TelegramSettingsCache& settings,
                                           TelegramHelperManager& manager);

}  // namespace solv::telegram
