/*
 * Finds, launches and health-checks a local helper process on a loopback port, and hands out its
 * base URL, which ends in a random path token. All calls share one State through a shared_ptr: the
 * child process, the running instance and a generation that every stop advances. Coroutines
 * compare that generation after their awaits and fail with the stopped text once it has moved.
 * ensureHelper funnels concurrent starts through one single-flight startHelper, which reuses a
 * healthy matching helper or else stops it, launches anew and polls "/health" until a deadline.
 * The free functions at the end read the session and settings, then ask for a login or playback
 * helper.
 */
#include "app/telegram/telegram_helper_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <stdexcept>

#include "app/services/firebase_app.h"
#include "app/services/secure_session_store.h"
#include "app/services/vps_document_mirror.h"
#include "app/telegram/helper_errors.h"
#include "app/telegram/telegram_settings_cache.h"
#include "platform/async/single_flight.h"
#include "platform/async/timeout.h"
#include "platform/http/http_client.h"
#include "platform/process/child_process.h"

namespace solv::telegram {

namespace {

constexpr auto kScriptFolderName = "telegram_ingest";
constexpr auto kHelperExecutableName = "telethon_helper";

bool isFile(const QString& path) {
    return QFileInfo(path).isFile();
}

QString inFolder(const QString& folder, const QString& relative) {
    return QDir::cleanPath(folder + QLatin1Char('/') + relative);
}

// Only empty folders are filled in, so a caller may override any one root and keep the process's
// other two.
HelperDiscoveryRoots withProcessDefaults(HelperDiscoveryRoots roots) {
    const HelperDiscoveryRoots process = HelperDiscoveryRoots::ofProcess();
    if (roots.currentFolder.isEmpty()) roots.currentFolder = process.currentFolder;
    if (roots.applicationFolder.isEmpty()) roots.applicationFolder = process.applicationFolder;
    if (roots.assetFolder.isEmpty()) roots.assetFolder = process.assetFolder;
    return roots;
}

}  // namespace

HelperDiscoveryRoots HelperDiscoveryRoots::ofProcess() {
    HelperDiscoveryRoots roots;
    roots.currentFolder = QDir::currentPath();
    roots.applicationFolder = QCoreApplication::applicationDirPath();
    // The engine's asset folder, as the host hands it to the engine.
    roots.assetFolder = inFolder(roots.applicationFolder, QStringLiteral("data/solvantine_assets"));
    return roots;
}

// Search order: a "telegram_ingest" script folder under the current folder, then the bundled
// executable's folder, then the asset folder's script copy. The first hit wins, and if none is
// found the files-missing text is thrown.
QString findHelperScriptFolder(const HelperDiscoveryRoots& roots) {
    const QString script = QStringLiteral("main.py");
    const QString inCurrent = inFolder(roots.currentFolder, QString::fromLatin1(kScriptFolderName));
    if (isFile(inFolder(inCurrent, script))) return inCurrent;
    const QString bundled = inFolder(roots.applicationFolder, QStringLiteral("data/telethon_helper"));
    if (isFile(inFolder(bundled, QString::fromLatin1(kHelperExecutableName)))) return bundled;
    const QString inAssets = inFolder(roots.assetFolder, QString::fromLatin1(kScriptFolderName));
    if (isFile(inFolder(inAssets, script))) return inAssets;
    throw HelperStartException(QString::fromLatin1(texts::kHelperFilesMissing));
}

// The script folder is tried first, then three places under the application folder. nullopt means
// the helper runs as a Python module instead.
std::optional<QString> findHelperExecutable(const QString& scriptFolder, const HelperDiscoveryRoots& roots) {
    const QString name = QString::fromLatin1(kHelperExecutableName);
    const QString candidates[] = {
        inFolder(scriptFolder, name),
        inFolder(roots.applicationFolder, name),
        inFolder(roots.applicationFolder, QStringLiteral("data/") + name),
        inFolder(roots.applicationFolder, QStringLiteral("data/telethon_helper/") + name),
    };
    for (const QString& candidate : candidates) {
        if (isFile(candidate)) return candidate;
    }
    return std::nullopt;
}

QString resolvePythonExecutable(const QString& scriptFolder) {
    // TELETHON_PYTHON overrides everything. Next comes a python3 in a "python/bin" folder beside
    // the script folder, and otherwise the bare name "python3".
    const QString configured = qEnvironmentVariable("TELETHON_PYTHON").trimmed();
    if (!configured.isEmpty()) return configured;
    const QString beside = inFolder(scriptFolder, QStringLiteral("../python/bin/python3"));
    if (isFile(beside)) return beside;
    return QStringLiteral("python3");
}

HelperCommand helperCommand(const QString& scriptFolder, const HelperDiscoveryRoots& roots, int port) {
    if (const auto executable = findHelperExecutable(scriptFolder, roots)) {
        // The executable gets no arguments and learns its port only from the environment. The
        // Python form also passes the port on its command line.
        return {*executable, {}, scriptFolder};
    }
    return {resolvePythonExecutable(scriptFolder),
            {QStringLiteral("-m"), QStringLiteral("uvicorn"), QStringLiteral("main:app"), QStringLiteral("--host"),
             QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port),
             QStringLiteral("--no-access-log")},
            scriptFolder};
}

QString makeLoopbackBaseUrl(int port) {
    // Out-of-range ports throw std::invalid_argument, not a helper exception.
    if (port < 1 || port > 65535) throw std::invalid_argument(texts::kInvalidPort);
    QByteArray random(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    const QByteArray token =
        random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(QString::fromLatin1(token));
}

QHash<QString, QString> buildHelperEnvironment(const TelegramHelperConfig& config, const QString& baseUrl,
                                               int port) {
    // The session reaches the helper only through this environment. The media proxy and the second
    // bot token are always empty and bot downloads are always off, whatever the settings hold.
    return {
        {QStringLiteral("TELEGRAM_API_ID"), QString::number(config.apiId)},
        {QStringLiteral("TELEGRAM_API_HASH"), config.apiHash.trimmed()},
        {QStringLiteral("TELEGRAM_SESSION_STRING"), config.sessionString.trimmed()},
        {QStringLiteral("LOCAL_SESSION_ONLY"), QStringLiteral("true")},
        {QStringLiteral("PUBLIC_BASE_URL"), baseUrl},
        {QStringLiteral("MEDIA_PROXY_BASE_URL"), QString()},
        {QStringLiteral("ENABLE_BOT_DOWNLOADS"), QStringLiteral("false")},
        {QStringLiteral("BOT_PROXY_BASE_URL"), config.botProxyBaseUrl.trimmed()},
        {QStringLiteral("BOT_TOKEN"), config.botToken.trimmed()},
        {QStringLiteral("TELEGRAM_BOT_TOKEN"), QString()},
        {QStringLiteral("PORT"), QString::number(port)},
    };
}

QCoro::Task<bool> probeHelperHealth(QString baseUrl, std::chrono::milliseconds timeout) {
    const http::HttpClient client;
    http::HttpRequest request = http::HttpRequest::get(baseUrl + QStringLiteral("/health"));
    request.sendTimeout = timeout;
    request.receiveTimeout = timeout;
    request.maxBodyBytes = http::bodyLimits(http::BodyKind::HelperReply).maxBytes;
    request.totalDeadline = http::bodyLimits(http::BodyKind::HelperReply).totalDeadline;
    // Every status is accepted, so a non-200 answer gives false through the comparison rather than
    // an exception. Any other failure of the request also gives false.
    request.validateStatus = [](int) { return true; };
    try {
        const http::HttpResponse response = co_await client.request(std::move(request));
        co_return response.status == 200;
    } catch (...) {
        co_return false;
    }
}

// Shared by the manager and every running coroutine through shared_ptr, so a start still in flight
// keeps the state alive after the manager is destroyed.
struct TelegramHelperManager::State {
    explicit State(HelperManagerSettings settings) : settings(std::move(settings)) {}

    HelperManagerSettings settings;
    std::unique_ptr<process::ChildProcess> process;
    std::optional<QString> baseUrl;
    // Set only after a successful health check, together with baseUrl; stopHelper clears both.
    std::optional<HelperInstance> runningInstance;
    // Raised by every stop; its value is the generation.
    async::Generation stops;
    // Raised only by stops from outside (a session reset), not by a start's own.
    int outsideStops = 0;
    int generation() const { return static_cast<int>(stops.value()); }
    // Lets one startHelper run at a time; callers that arrive while it runs join that run.
    async::SingleFlight<QString> startFlight;
};

namespace {

using ManagerState = TelegramHelperManager::State;

[[noreturn]] void failStopped() {
    throw HelperStartException(QString::fromLatin1(texts::kHelperStopped));
}

void stopHelper(ManagerState& state) {
    // The generation advances first, so every coroutine that resumes after this sees the change
    // and bails out. The process is moved out before kill, so state.process is already empty.
    state.stops.advance();
    state.baseUrl.reset();
    state.runningInstance.reset();
    if (std::unique_ptr<process::ChildProcess> process = std::move(state.process)) process->kill();
}

// The first launch counts too, so a helper that keeps dying is relaunched at most twice.
constexpr int kMaxLaunchesPerStart = 3;

// Starts a helper process on a free port as the state's process; its base URL.
QCoro::Task<QString> launchHelper(std::shared_ptr<ManagerState> state, TelegramHelperConfig config, int generation) {
    // The port is free only at this moment; another program may take it before the helper binds
    // it, and startHelper's relaunch covers that case.
    const int port = process::freeLoopbackPort();
    if (state->generation() != generation) failStopped();

    const HelperDiscoveryRoots roots = withProcessDefaults(state->settings.roots);
    const QString scriptFolder = findHelperScriptFolder(roots);
    HelperCommand command = helperCommand(scriptFolder, roots, port);
    const QString baseUrl = makeLoopbackBaseUrl(port);

    process::ProcessStartOptions options;
    options.program = std::move(command.program);
    options.arguments = std::move(command.arguments);
    options.workingDirectory = std::move(command.workingDirectory);
    options.environment = buildHelperEnvironment(config, baseUrl, port);
    std::unique_ptr<process::ChildProcess> child = co_await process::ChildProcess::start(std::move(options));
    // A stop during the spawn would leave this child unseen by any later stop, so it is killed
    // here.
    if (state->generation() != generation) {
        child->kill();
        failStopped();
    }
    // The previous process is replaced without a kill. The first launch follows stopHelper, and a
    // relaunch happens only after the old child has ended.
    state->process = std::move(child);
    co_return baseUrl;
}

QCoro::Task<QString> startHelper(std::shared_ptr<ManagerState> state, TelegramHelperConfig config,
                                 bool requireSession) {
    // Login starts need only API credentials; playback starts also need a session.
    if (!config.hasApiCredentials() || (requireSession && !config.hasSession())) {
        throw HelperStartException(QString::fromLatin1(texts::kPlaybackSettingsMissing));
    }
    const HelperManagerSettings& settings = state->settings;

    // Reuse needs a recorded base URL and an instance whose id, hash and session all match this
    // config.
    if (state->baseUrl && state->runningInstance && state->runningInstance->matches(config)) {
        const QString reused = *state->baseUrl;
        const int noted = state->generation();
        const bool healthy = co_await probeHelperHealth(reused, settings.healthProbeTimeout);
        // Also when the probe failed: a stop meanwhile (a session reset) must not be followed by
        // a new helper carrying the configuration it ended.
        if (state->generation() != noted) failStopped();
        if (healthy) co_return reused;
    }

    // Stopping here ends any mismatched or unhealthy helper and gives this start a generation of
    // its own.
    stopHelper(*state);
    const int generation = state->generation();
    QString baseUrl = co_await launchHelper(state, config, generation);
    int launches = 1;

    // One deadline covers all launches and probes; a relaunch does not restart it.
    const auto deadline = std::chrono::steady_clock::now() + settings.healthDeadline;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Only our own helper: a stop meanwhile already ended it and maybe started another.
            if (state->generation() == generation) stopHelper(*state);
            throw HelperStartException(QString::fromLatin1(texts::kHelperDidNotStart));
        }
        if (state->generation() != generation) failStopped();
        if (co_await probeHelperHealth(baseUrl, settings.healthProbeTimeout)) break;
        if (state->generation() != generation) failStopped();
        // A helper that ended before answering may have lost its port to another program between
        // our check and its own bind: a new port, a few times, within the same deadline.
        if (state->process && !state->process->isRunning()) {
            if (launches < kMaxLaunchesPerStart) {
                baseUrl = co_await launchHelper(state, config, generation);
                ++launches;
                continue;
            }
            // Dead every time: waiting out the deadline would only delay the same answer.
            stopHelper(*state);
            throw HelperStartException(QString::fromLatin1(texts::kHelperDidNotStart));
        }
        // Each round is one probe followed by a wait of healthInterval.
        co_await async::delay(settings.healthInterval);
    }

    // Checked once more after the last probe, so a stop that arrived during it leaves nothing
    // recorded.
    if (state->generation() != generation) failStopped();
    state->baseUrl = baseUrl;
    // The instance keeps this start's generation, which recordSession and generationFor compare
    // later.
    state->runningInstance = HelperInstance{config.apiId, config.apiHash, baseUrl, generation, config.sessionString};
    co_return baseUrl;
}

QCoro::Task<QString> ensureHelper(std::shared_ptr<ManagerState> state, TelegramHelperConfig config,
                                  bool requireSession) {
    // The config was read before this call: after a stop from outside (a sign-out) it may carry the
    // ended session, so no helper is started for it any more.
    const int outsideStops = state->outsideStops;
    for (;;) {
        if (state->outsideStops != outsideStops) failStopped();
        // Sampled before run. When a start is already running, this caller's run waits on that
        // start instead of launching its own.
        const bool joining = state->startFlight.isRunning();
        async::SingleFlight<QString>::Operation start = [state, config, requireSession] {
            return startHelper(state, config, requireSession);
        };
        // With no start running, this caller's own start runs, and its result or exception is
        // returned.
        if (!joining) co_return co_await state->startFlight.run(std::move(start));
        // Someone else's start, maybe for another config: wait for it, then reuse or restart.
        try {
            // A start failure belonging to another caller is swallowed and the loop tries again
            // with this config, which reuses that helper if it matches. Other exception types
            // propagate.
            co_await state->startFlight.run(std::move(start));
        } catch (const HelperStartException&) {
        }
    }
}

}  // namespace

TelegramHelperManager::TelegramHelperManager(HelperManagerSettings settings)
    : state_(std::make_shared<State>(std::move(settings))) {}

TelegramHelperManager::~TelegramHelperManager() {
    // Counted as an outside stop, so pending ensureHelper loops end instead of starting a helper
    // for a manager that is gone.
    ++state_->outsideStops;
    stopHelper(*state_);
}

QCoro::Task<QString> TelegramHelperManager::ensureRunning(TelegramHelperConfig config, bool requireSession) {
    return ensureHelper(state_, std::move(config), requireSession);
}

QCoro::Task<QString> TelegramHelperManager::ensureForLogin(TelegramHelperConfig config) {
    return ensureRunning(std::move(config), false);
}

QCoro::Task<QString> TelegramHelperManager::ensurePlaybackHelper(TelegramHelperConfig config) {
    return ensureRunning(std::move(config), true);
}

void TelegramHelperManager::stop() {
    // The outside count makes waiting ensureHelper calls give up. The generation change alone
    // makes a running start fail.
    ++state_->outsideStops;
    stopHelper(*state_);
}

bool TelegramHelperManager::recordSession(const QString& baseUrl, int generation, const QString& sessionString) {
    // The manager's current URL and generation must both match, so a session reported for a
    // stopped or replaced helper is dropped.
    if (!state_->baseUrl || *state_->baseUrl != baseUrl || generation != state_->generation()) return false;
    return state_->runningInstance && state_->runningInstance->adoptSession(baseUrl, generation, sessionString);
}

std::optional<int> TelegramHelperManager::generationFor(const QString& baseUrl) const {
    // Also nullopt while a start is still probing, since baseUrl is set only after a healthy
    // probe.
    if (!state_->baseUrl || *state_->baseUrl != baseUrl || !state_->runningInstance) return std::nullopt;
    return state_->runningInstance->generation;
}

int TelegramHelperManager::generation() const {
    return state_->generation();
}

async::StalenessToken TelegramHelperManager::generationToken() const {
    return state_->stops.token();
}

std::optional<QString> TelegramHelperManager::baseUrl() const {
    return state_->baseUrl;
}

qint64 TelegramHelperManager::processId() const {
    // 0 when no process is held.
    return state_->process ? state_->process->pid() : 0;
}

int requireHelperGeneration(const TelegramHelperManager& manager, const QString& baseUrl) {
    // Throws the login-stopped text when the URL is not the current helper's.
    if (const auto generation = manager.generationFor(baseUrl)) return *generation;
    throw TelegramAuthException(QString::fromLatin1(texts::kLoginStopped));
}

namespace {

QCoro::Task<TelegramHelperConfig> loginConfigOf(QCoro::Task<QString> session, QCoro::Task<QVariantMap> document) {
    const QString sessionString = co_await std::move(session);
    QVariantMap settings;
    try {
        // A failed settings read leaves an empty map, so the deployment defaults apply. A failed
        // session read is not caught and propagates.
        settings = co_await std::move(document);
    } catch (...) {
        settings.clear();
    }
    co_return TelegramHelperConfig::fromSettings(sessionString, settings);
}

QCoro::Task<QString> startPlaybackHelper(QCoro::Task<QString> session, QCoro::Task<QVariantMap> settings,
                                         std::shared_ptr<ManagerState> manager) {
    const QString sessionString = (co_await std::move(session)).trimmed();
    const QVariantMap values = co_await std::move(settings);
    const TelegramHelperConfig config = TelegramHelperConfig::fromSettings(sessionString, values);
    // Without a session, nothing is started and an empty URL is returned instead of an error.
    if (!config.hasSession()) co_return QString();
    co_return co_await ensureHelper(std::move(manager), config, true);
}

}  // namespace

QCoro::Task<TelegramHelperConfig> loadHelperConfigForLogin(services::SecureSessionStore& store,
                                                           services::VpsDocumentMirror& mirror,
                                                           services::FirebaseAccess firebase) {
    return loginConfigOf(store.readSession(), readTelegramSettings(mirror, std::move(firebase), false));
}

QCoro::Task<QString> playbackHelperBaseUrl(services::SecureSessionStore& store, TelegramSettingsCache& settings,
                                           TelegramHelperManager& manager) {
    // The shared state is passed rather than the manager, so the task keeps it alive. The session
    // task is awaited before the settings task.
    return startPlaybackHelper(store.readSession(), settings.get(), manager.state_);
}

}  // namespace solv::telegram
