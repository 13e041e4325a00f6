/*
 * Runs the protected-storage bridge as a child process and talks to it over loopback HTTP. Every
 * request needing the bridge goes through bridgeUrl, which runs each start through one shared
 * flight: startBridge fetches the device key over the method channel, finds the bundled program or
 * the Python scripts, starts the process, writes the key line to its stdin and reads the base URL
 * from its first stdout line. State holds the process and that URL; both are dropped together when
 * the process ends or the handshake fails, so the next request starts a new bridge. Each endpoint
 * method then posts JSON or a raw chunk under the base URL and checks the reply's counts and texts
 * strictly.
 */
#include "app/downloads/vault_bridge_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/async/single_flight.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/method_channel_async.h"
#include "platform/http/http_client.h"
#include "platform/process/child_process.h"

namespace solv::downloads {

namespace {

using namespace std::chrono_literals;

constexpr auto kProgramName = "telethon_helper";
constexpr auto kEntryScript = "desktop_entry.py";
constexpr auto kVaultArgument = "--vault";
constexpr auto kDefaultPython = "python3";
constexpr int kMinBaseUrlPathLength = 32;

constexpr std::chrono::milliseconds kJsonSendLimit = 30s;
// Sealing, finishing and converting whole video files answer only when done.
constexpr std::chrono::milliseconds kJsonReceiveLimit = 600s;
constexpr std::chrono::milliseconds kChunkLimit = 30s;
constexpr std::chrono::milliseconds kStdinCloseWait = 1s;

QString inFolder(const QString& folder, const QString& relative) {
    // cleanPath also folds "." and ".." in `relative`; e.g. folder "/a" with "x/../y" gives
    // "/a/y".
    return QDir::cleanPath(folder + QLatin1Char('/') + relative);
}

bool isFile(const QString& path) {
    return QFileInfo(path).isFile();
}

// Every malformed reply ends in the same exception text, so callers cannot tell which member was
// wrong.
[[noreturn]] void failInvalidResponse() {
    throw VaultBridgeException(texts::kInvalidResponse);
}

[[noreturn]] void failDidNotStart() {
    throw VaultBridgeException(texts::kBridgeDidNotStart);
}

// 2^53: above it a JSON number no longer names every whole count, and a cast past 2^63 is
// undefined.
constexpr double kLargestCount = 9007199254740992.0;

// A count from the bridge, from `lowest` up to 2^53; anything else is an invalid response.
qint64 countOf(const QJsonValue& value, double lowest) {
    if (!value.isDouble()) failInvalidResponse();
    const double number = value.toDouble();
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too;
    // e.g. with lowest 0, -1 and 1e16 fail while 5.7 passes and the cast truncates it to 5.
    if (!(number >= lowest && number <= kLargestCount)) failInvalidResponse();
    return static_cast<qint64>(number);
}

// "size" and its like: a JSON number, taken as an integer.
qint64 requireInteger(const QJsonObject& reply, const char* member) {
    return countOf(reply.value(QLatin1String(member)), 0);
}

// Zeroes the bytes in place, in every copy that shares them, before they are given back.
void wipeBytes(void* data, size_t size) {
    // Writes through a volatile pointer are observable side effects, so the compiler keeps the
    // zeroing even though the buffer is cleared right after.
    auto* byte = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) *byte++ = 0;
}

void wipe(std::string& text) {
    wipeBytes(text.data(), text.size());
    text.clear();
}

void wipe(QString& text) {
    // The isEmpty test keeps an empty or null string out of the wipe before it is cleared.
    if (!text.isEmpty()) wipeBytes(const_cast<QChar*>(text.constData()), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) wipeBytes(const_cast<char*>(bytes.constData()), size_t(bytes.size()));
    bytes.clear();
}

// The line {"key":"<key>"} written straight into one buffer, so that no JSON object keeps a copy.
QByteArray keyLineOf(const QString& key) {
    QByteArray line;
    line.reserve(key.size() * 6 + 16);
    line.append(R"({"key":")");
    for (const QChar c : key) {
        const char16_t unit = c.unicode();
        if (unit == u'"' || unit == u'\\') {
            line.append('\\').append(char(unit));
        } else if (unit >= 0x20 && unit < 0x7f) {
            line.append(char(unit));
        } else {
            char escaped[8];
            // The escape is six characters plus the terminator, which fits the eight-byte buffer
            // because a UTF-16 unit never needs more than four hex digits.
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(unit));
            line.append(escaped);
        }
    }
    line.append(R"("})");
    return line;
}

// Wipes the line however the start ends.
struct WipedOnExit {
    QByteArray& bytes;
    ~WipedOnExit() { wipe(bytes); }
};

QString requireText(const QJsonObject& reply, const char* member) {
    const QJsonValue value = reply.value(QLatin1String(member));
    // A missing member reads as undefined and fails here just like a member of the wrong type.
    if (!value.isString()) failInvalidResponse();
    return value.toString();
}

// The reply body as an object; it must also say it is JSON.
QJsonObject replyObject(const http::HttpResponse& response) {
    std::optional<QString> contentType;
    try {
        // A header lookup that throws counts as an invalid reply rather than as an HTTP failure.
        contentType = response.header(u"content-type");
    } catch (const http::HttpException&) {
        failInvalidResponse();
    }
    // Any content type containing "json" in any case passes, e.g. "application/json;
    // charset=utf-8".
    if (!contentType || !contentType->toLower().contains(QLatin1String("json"))) failInvalidResponse();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    // A body that parses to an array or a scalar is rejected as well as text that does not parse.
    if (error.error != QJsonParseError::NoError || !document.isObject()) failInvalidResponse();
    return document.object();
}

}  // namespace

const QStringList& bridgeScriptNames() {
    // All five must exist in the helper folder before the Python route is used; the first is also
    // the script that is launched.
    static const QStringList names{
        QString::fromLatin1(kEntryScript),        QStringLiteral("vesk_vault.py"),
        QStringLiteral("vesk_vault_http.py"),     QStringLiteral("vesk_stream.py"),
        QStringLiteral("telegram_crypto.py"),
    };
    return names;
}

BridgeCommand resolveBridgeCommand(const QString& executablePath, const QString& helperFolder,
                                   const QString& pythonSetting) {
    // A relative or empty executable path cannot anchor the search, so it fails as missing files.
    if (executablePath.isEmpty() || !QDir::isAbsolutePath(executablePath)) throw ProtectedFilesMissingException();
    const QString applicationFolder = QFileInfo(executablePath).absolutePath();
    const QString program = QString::fromLatin1(kProgramName);
    // Tried in this order and the first regular file wins, so data/telethon_helper/telethon_helper
    // hides a copy next to the executable.
    const QString candidates[] = {
        QStringLiteral("data/telethon_helper/") + program,
        QStringLiteral("telethon_helper/") + program,
        QStringLiteral("data/") + program,
        program,
    };
    for (const QString& relative : candidates) {
        // A folder of that name (the bundle's own "data/telethon_helper") is not a program.
        const QString path = inFolder(applicationFolder, relative);
        // The bundled program gets only --vault and runs in its own folder.
        if (isFile(path)) return {path, {QString::fromLatin1(kVaultArgument)}, QFileInfo(path).absolutePath()};
    }

    const QString folder = helperFolder.trimmed();
    // Reached only when no bundled program was found; the helper folder must then be an absolute
    // path.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) throw ProtectedFilesMissingException();
    for (const QString& script : bridgeScriptNames()) {
        if (!isFile(inFolder(folder, script))) throw ProtectedFilesMissingException();
    }
    QString python = pythonSetting.trimmed();
    // An empty setting falls back to the bare name python3, while a set value must be an absolute
    // path to an existing file.
    if (python.isEmpty()) {
        python = QString::fromLatin1(kDefaultPython);
    } else if (!QDir::isAbsolutePath(python) || !isFile(python)) {
        // An interpreter asked for by name must be the one used, never a silent fallback.
        throw ProtectedFilesMissingException();
    }
    // The entry script is passed as a cleaned absolute path before --vault, and the cleaned helper
    // folder becomes the working directory.
    return {python,
            {inFolder(folder, QString::fromLatin1(kEntryScript)), QString::fromLatin1(kVaultArgument)},
            QDir::cleanPath(folder)};
}

BridgeCommand resolveBridgeCommand() {
    return resolveBridgeCommand(QCoreApplication::applicationFilePath(),
                                qEnvironmentVariable(kHelperFolderVariable),
                                qEnvironmentVariable(kHelperPythonVariable));
}

QCoro::Task<std::unique_ptr<process::ChildProcess>> startBridgeProcess(BridgeCommand command) {
    // A missing working directory fails before any start is attempted.
    if (!QFileInfo(command.workingDirectory).isDir()) throw ProtectedFilesMissingException();
    process::ProcessStartOptions options;
    options.program = std::move(command.program);
    options.arguments = std::move(command.arguments);
    options.workingDirectory = std::move(command.workingDirectory);
    try {
        // Start failures end in the same missing-files exception as a failed lookup, so callers
        // see one error for both.
        co_return co_await process::ChildProcess::start(std::move(options));
    } catch (const process::ProcessException&) {
        throw ProtectedFilesMissingException();
    }
}

bool isAcceptableBridgeUrl(const QString& candidate) {
    if (candidate.isEmpty()) return false;
    const QUrl url(candidate, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1") &&
           url.port() > 0 && url.path(QUrl::FullyEncoded).size() >= kMinBaseUrlPathLength;
}

struct VaultBridgeClient::State {
    // The channel and HTTP client live as long as State, which the coroutines below keep alive
    // through their shared_ptr copies.
    State(engine::BinaryMessenger& messenger, VaultBridgeSettings settings)
        : settings(std::move(settings)), channel(&messenger, kVeskVaultChannel), http(httpOptions()) {}

    static http::HttpClientOptions httpOptions() {
        http::HttpClientOptions options;
        options.setLimits(http::BodyKind::BridgeReply);
        return options;
    }

    VaultBridgeSettings settings;
    engine::MethodChannel channel;
    http::HttpClient http;
    // Owns the running bridge; null before the first start and after forgetIfCurrent took it back.
    std::unique_ptr<process::ChildProcess> process;
    // Set only after a successful handshake, and cleared together with the process, so bridgeUrl
    // can answer it without starting anything.
    std::optional<QString> baseUrl;
    // bridgeUrl runs every bridge start through this flight.
    async::SingleFlight<QString> startFlight;
};

namespace {

using State = VaultBridgeClient::State;

// The line that hands the device key to the bridge.
QCoro::Task<QByteArray> fetchDeviceKeyLine(std::shared_ptr<State> state) {
    engine::MethodReply reply = co_await engine::invokeMethodAsync(state->channel, "getDeviceKey");
    // An error reply keeps the channel's own code and message in the exception.
    if (reply.kind == engine::MethodReply::Kind::error) {
        throw DeviceKeyChannelException(QString::fromStdString(reply.error.code),
                                        QString::fromStdString(reply.error.message));
    }
    // Other reply kinds and success values that are not strings leave text null, which then reads
    // as an unavailable key.
    std::string* text = reply.kind == engine::MethodReply::Kind::success ? reply.value.getIf<std::string>()
                                                                         : nullptr;
    if (!text || text->empty()) throw VaultBridgeException(texts::kDeviceKeyUnavailable);
    // Only the key line leaves here; the channel's copy of the key is wiped.
    QString key = QString::fromStdString(*text);
    wipe(*text);
    QByteArray line = keyLineOf(key);
    wipe(key);
    co_return line;
}

// Drops the process and its URL when `process` is still the current one; the next request then
// starts a new bridge. Answers the process for the caller to end, or null when it was not current.
std::unique_ptr<process::ChildProcess> forgetIfCurrent(State& state, const process::ChildProcess* process) {
    // Comparing pointers means a late end or failure of an older process never drops a newer
    // bridge's URL.
    if (!process || state.process.get() != process) return nullptr;
    state.baseUrl.reset();
    // Moving out leaves state.process null, so the caller decides how the returned process ends.
    return std::move(state.process);
}

void watchExit(const std::shared_ptr<State>& state, process::ChildProcess* process) {
    const std::weak_ptr<State> weak = state;
    // The weak pointer keeps this connection from holding State alive after the client is gone.
    auto onEnd = [weak, process] {
        const std::shared_ptr<State> alive = weak.lock();
        if (!alive) return;
        // Not deleted inside its own signal.
        if (std::unique_ptr<process::ChildProcess> ended = forgetIfCurrent(*alive, process)) {
            ended.release()->deleteLater();
        }
    };
    // The process is the context object, so the connection goes away with it.
    QObject::connect(process, &process::ChildProcess::finished, process, onEnd);
    // An end before the connection was made is not signalled again.
    if (process->exitStatus()) onEnd();
}

QString firstLineBaseUrl(const QByteArray& line) {
    // Stateless decoding judges the line on its own; invalid UTF-8 fails the start instead of
    // producing replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line);
    if (decoder.hasError()) failDidNotStart();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) failDidNotStart();
    // A value that is not an object, or an object without baseUrl, answers empty, which
    // isAcceptableBridgeUrl then rejects as a failed start.
    if (!document.isObject()) return {};
    const QJsonValue member = document.object().value(QLatin1String("baseUrl"));
    if (member.isString()) return member.toString();
    if (member.isUndefined() || member.isNull()) return {};
    // A non-string baseUrl is converted through QVariant, e.g. a number becomes its digits, and is
    // then judged by the URL check like any text.
    return member.toVariant().toString();
}

QCoro::Task<QString> handshake(std::shared_ptr<State> state, QPointer<process::ChildProcess> process,
                               QByteArray keyLine) {
    // The key line is wiped right after the write, whether or not the write succeeded.
    const bool written = process->writeStdinLine(keyLine);
    wipe(keyLine);
    if (!written) failDidNotStart();

    const QByteArray line = co_await process->readFirstStdoutLine(state->settings.handshakeTimeout);
    const QString candidate = firstLineBaseUrl(line);
    // The URL is stored only if the process object still exists and is still the current one; a
    // bridge that ended during the wait fails the start.
    if (!isAcceptableBridgeUrl(candidate) || !process || state->process.get() != process.data()) failDidNotStart();
    state->baseUrl = candidate;
    co_return candidate;
}

QCoro::Task<QString> startBridge(std::shared_ptr<State> state) {
    QByteArray keyLine = co_await fetchDeviceKeyLine(state);
    // Declared before the next co_await, so the key line is zeroed on every exit path of this
    // coroutine, thrown or returned.
    const WipedOnExit keyLineWiped{keyLine};
    // An empty executablePath setting means the running application's own path.
    const QString executable = state->settings.executablePath.isEmpty()
                                   ? QCoreApplication::applicationFilePath()
                                   : state->settings.executablePath;
    BridgeCommand command = resolveBridgeCommand(executable, qEnvironmentVariable(kHelperFolderVariable),
                                                 qEnvironmentVariable(kHelperPythonVariable));
    std::unique_ptr<process::ChildProcess> started = co_await startBridgeProcess(std::move(command));
    const QPointer<process::ChildProcess> process = started.get();
    // Stored before the handshake so that watchExit and forgetIfCurrent have the current process
    // to compare against.
    state->process = std::move(started);
    watchExit(state, process.data());

    // The failure is kept and cleanup runs after the handler because C++ does not allow co_await
    // inside a catch block.
    std::exception_ptr failure;
    try {
        co_return co_await handshake(state, process, keyLine);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a process that is still current is taken back; if watchExit already took it, owned is
    // null.
    const std::unique_ptr<process::ChildProcess> owned = forgetIfCurrent(*state, process.data());
    if (process) {
        // Closing stdin first gives the bridge up to kStdinCloseWait to exit on its own before
        // terminate is called.
        process->closeStdin();
        try {
            // A wait that throws is ignored; terminate follows whenever the process object still
            // exists.
            co_await process->waitForExit(kStdinCloseWait);
        } catch (const process::ProcessException&) {
        }
        if (process) process->terminate();
    }
    // After cleanup the caller gets the original handshake or start error.
    std::rethrow_exception(failure);
}

QCoro::Task<QString> bridgeUrl(std::shared_ptr<State> state) {
    // A copy: QCoro 0.8 moves from a co_returned non-const lvalue, which would empty the stored URL.
    if (state->baseUrl) {
        const QString stored = *state->baseUrl;
        co_return stored;
    }
    // Named: g++ 12 destroys a capturing temporary inside a co_await expression twice.
    async::SingleFlight<QString>::Operation start = [state] { return startBridge(state); };
    co_return co_await state->startFlight.run(std::move(start));
}

QCoro::Task<QJsonObject> postJson(std::shared_ptr<State> state, QString base, QString endpoint, QJsonObject body) {
    http::HttpRequest request = http::HttpRequest::post(base + endpoint);
    request.setJsonBody(body);
    // totalDeadline is the sum of the send and receive limits, 30 s + 600 s = 630 s.
    request.connectTimeout = std::chrono::milliseconds::zero();
    request.sendTimeout = kJsonSendLimit;
    request.receiveTimeout = kJsonReceiveLimit;
    request.totalDeadline = kJsonSendLimit + kJsonReceiveLimit;
    http::HttpResponse response;
    try {
        response = co_await state->http.request(std::move(request));
    } catch (const http::HttpException&) {
        throw ProtectedVideoVerificationException();
    }
    co_return replyObject(response);
}

QCoro::Task<QJsonObject> callJson(std::shared_ptr<State> state, QString endpoint, QJsonObject body) {
    // Start failures reach the caller as they are.
    QString base = co_await bridgeUrl(state);
    co_return co_await postJson(state, std::move(base), std::move(endpoint), std::move(body));
}

QJsonObject pathAndSource(const QString& partPath, const QString& sourceId) {
    return {{QStringLiteral("path"), partPath}, {QStringLiteral("sourceId"), sourceId}};
}

QCoro::Task<qint64> sizeOf(QCoro::Task<QJsonObject> reply) {
    // The reply must carry a size from 0 to 2^53, otherwise the call fails as an invalid response.
    co_return requireInteger(co_await std::move(reply), "size");
}

// Takes only a weak pointer, so an outstanding lease never keeps the client's State alive.
QCoro::Task<void> closeLease(std::weak_ptr<State> weak, QString leaseBase, QString leaseId) {
    const std::shared_ptr<State> state = weak.lock();
    // A lease dies with the bridge that issued it; a new bridge is not started just to close it.
    if (!state || !state->baseUrl || *state->baseUrl != leaseBase) co_return;
    QJsonObject body{{QStringLiteral("leaseId"), leaseId}};
    co_await postJson(state, leaseBase, QStringLiteral("/close"), std::move(body));
}

}  // namespace

VaultBridgeClient::VaultBridgeClient(engine::BinaryMessenger& messenger, VaultBridgeSettings settings)
    : state_(std::make_shared<State>(messenger, std::move(settings))) {}

VaultBridgeClient::~VaultBridgeClient() {
    // The URL is cleared before the process is released, so a lease closed later through a
    // surviving State posts nothing.
    state_->baseUrl.reset();
    // Releases the client's hold on the bridge process even while running coroutines still hold
    // State.
    state_->process.reset();
}

QCoro::Task<QString> VaultBridgeClient::baseUrl() {
    return bridgeUrl(state_);
}

QCoro::Task<QVariantMap> VaultBridgeClient::call(QString endpoint, QVariantMap body) {
    // Each method passes state_ and its arguments into a lambda coroutine by value, so the task
    // keeps them even if the client is destroyed before it finishes.
    return [](std::shared_ptr<State> state, QString endpoint, QVariantMap body) -> QCoro::Task<QVariantMap> {
        const QJsonObject reply = co_await callJson(state, std::move(endpoint), QJsonObject::fromVariantMap(body));
        co_return reply.toVariantMap();
    }(state_, std::move(endpoint), std::move(body));
}

QCoro::Task<qint64> VaultBridgeClient::append(QString partPath, QString sourceId, QByteArray chunk, bool streamMode) {
    // Checked before the task exists, so an oversized chunk throws from the call itself rather
    // than from awaiting the task.
    if (chunk.size() > kMaxVaultChunkBytes) throw std::invalid_argument(texts::kChunkTooLarge);
    return [](std::shared_ptr<State> state, QString partPath, QString sourceId, QByteArray chunk,
              bool streamMode) -> QCoro::Task<qint64> {
        const QString base = co_await bridgeUrl(state);
        http::HttpRequest request = http::HttpRequest::post(
            base + (streamMode ? QStringLiteral("/stream/append") : QStringLiteral("/part/append")));
        // Path and source go in the query string because the body carries only the raw chunk
        // bytes.
        request.query = {{QStringLiteral("path"), partPath}, {QStringLiteral("sourceId"), sourceId}};
        request.body = std::move(chunk);
        request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream"));
        request.sendTimeout = kChunkLimit;
        request.receiveTimeout = kChunkLimit;
        // Written whole: Qt's pooled upload takes an event-loop pass per 16 KiB of the slice. The
        // connection is kept for the next slice: a fresh one per slice costs the bridge a third
        // of its time.
        request.ownConnection = true;
        request.keepConnection = true;
        // Upload failures go to the download's own retry rule unconverted.
        const http::HttpResponse response = co_await state->http.request(std::move(request));
        co_return requireInteger(replyObject(response), "size");
    }(state_, std::move(partPath), std::move(sourceId), std::move(chunk), streamMode);
}

QCoro::Task<std::optional<VaultStreamInfo>> VaultBridgeClient::streamInfo(QString partPath, QString sourceId) {
    return [](std::shared_ptr<State> state, QJsonObject body) -> QCoro::Task<std::optional<VaultStreamInfo>> {
        const QJsonObject reply = co_await callJson(state, QStringLiteral("/stream/info"), std::move(body));
        const QJsonValue stream = reply.value(QLatin1String("stream"));
        // No state for this part and source, or a state without a size to resume from.
        if (!stream.isObject() || !stream.toObject().value(QLatin1String("size")).isDouble()) co_return std::nullopt;
        const QJsonObject object = stream.toObject();
        VaultStreamInfo info;
        info.size = requireInteger(object, "size");
        const QJsonValue expected = object.value(QLatin1String("expectedSize"));
        // An absent or non-numeric expectedSize means unknown, -1; a number may itself be -1, but
        // anything lower fails the reply.
        info.expectedSize = expected.isDouble() ? countOf(expected, -1) : -1;
        // A missing or non-string validator becomes an empty string.
        info.validator = object.value(QLatin1String("validator")).toString();
        co_return info;
    }(state_, pathAndSource(partPath, sourceId));
}

QCoro::Task<qint64> VaultBridgeClient::partInfo(QString partPath, QString sourceId) {
    return sizeOf(callJson(state_, QStringLiteral("/part/info"), pathAndSource(partPath, sourceId)));
}

QCoro::Task<qint64> VaultBridgeClient::openStream(QString partPath, QString sourceId, qint64 expectedSize,
                                                  QString fileName, QString validator) {
    QJsonObject body = pathAndSource(partPath, sourceId);
    // The mime type sent with the stream is derived from the file name by videoMimeType.
    body.insert(QStringLiteral("expectedSize"), expectedSize);
    body.insert(QStringLiteral("filename"), fileName);
    body.insert(QStringLiteral("mimeType"), videoMimeType(fileName));
    body.insert(QStringLiteral("validator"), validator);
    return sizeOf(callJson(state_, QStringLiteral("/stream/open"), std::move(body)));
}

QCoro::Task<qint64> VaultBridgeClient::finishStream(QString partPath, QString sourceId) {
    return sizeOf(callJson(state_, QStringLiteral("/stream/finish"), pathAndSource(partPath, sourceId)));
}

QCoro::Task<void> VaultBridgeClient::removeStream(QString partPath, QString sourceId) {
    // The reply is awaited only so that failures reach the caller; its content is ignored.
    return [](QCoro::Task<QJsonObject> reply) -> QCoro::Task<void> {
        co_await std::move(reply);
    }(callJson(state_, QStringLiteral("/stream/remove"), pathAndSource(partPath, sourceId)));
}

QCoro::Task<qint64> VaultBridgeClient::seal(QStringList partPaths, QString targetPath, QString fileName,
                                            qint64 expectedSize) {
    const QJsonObject body{
        {QStringLiteral("paths"), QJsonArray::fromStringList(partPaths)},
        {QStringLiteral("path"), targetPath},
        {QStringLiteral("filename"), fileName},
        {QStringLiteral("mimeType"), videoMimeType(fileName)},
        {QStringLiteral("expectedSize"), expectedSize},
    };
    return sizeOf(callJson(state_, QStringLiteral("/seal"), body));
}

QCoro::Task<void> VaultBridgeClient::cancel(QString targetPath) {
    return [](QCoro::Task<QJsonObject> reply) -> QCoro::Task<void> {
        co_await std::move(reply);
    }(callJson(state_, QStringLiteral("/cancel"), {{QStringLiteral("path"), targetPath}}));
}

QCoro::Task<std::shared_ptr<media::VaultPlaybackLease>> VaultBridgeClient::openPlaybackLease(QString vaultPath) {
    // Reads the base first and posts to it directly, so the lease's close callback knows which
    // bridge issued it.
    return [](std::shared_ptr<State> state, QString vaultPath) -> QCoro::Task<std::shared_ptr<media::VaultPlaybackLease>> {
        const QString base = co_await bridgeUrl(state);
        QJsonObject body{{QStringLiteral("path"), vaultPath}};
        const QJsonObject reply = co_await postJson(state, base, QStringLiteral("/play"), std::move(body));
        const QString leaseId = requireText(reply, "leaseId");
        const QString url = requireText(reply, "url");
        std::weak_ptr<State> weak = state;
        co_return std::make_shared<media::VaultPlaybackLease>(
            url, [weak, base, leaseId] { return closeLease(weak, base, leaseId); });
    }(state_, std::move(vaultPath));
}

QCoro::Task<QString> VaultBridgeClient::migrateToVault(QString plainPath) {
    return [](QCoro::Task<QJsonObject> reply) -> QCoro::Task<QString> {
        // The reply's path is the vault file that now holds the video; a missing or non-string
        // path fails as an invalid response.
        co_return requireText(co_await std::move(reply), "path");
    }(callJson(state_, QStringLiteral("/migrate"), {{QStringLiteral("path"), plainPath}}));
}

qint64 VaultBridgeClient::processId() const {
    // 0 while no bridge process is held, e.g. before the first start or after the process ended.
    return state_->process ? state_->process->pid() : 0;
}

}  // namespace solv::downloads
