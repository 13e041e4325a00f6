// The bridge client against the bridge stand-in in tests/fakes/vault_bridge, found by the client's
// own discovery and started with a device key from a host handler on the engine's messenger.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

#include "app/downloads/vault_bridge_client.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/ui_binding.h"
#include "platform/http/http_client.h"
#include "tests/support/coro_wait.h"

using namespace solv::downloads;
using namespace solv::media;

namespace {

// Blocks until the task ends (QCoro's function of the other name is found by argument lookup).
template <typename T>
T finish(QCoro::Task<T> task) {
    // Blocks the caller until the task ends, giving its value or rethrowing its exception.
    return solv::testing::waitFor(std::move(task));
}

// The host side of the device-key channel: a fixed key, or a scripted failure; counts its calls.
class KeyHost {
public:
    // What the next getDeviceKey call answers: the fixed key, an empty string, or a host error.
    enum class Answer { key, empty, error };

    // Registers the handler on the same engine messenger and channel name that the client is
    // constructed with, so the client's key requests reach this object.
    KeyHost() : channel_(&solv::engine::UiBinding::ensureInitialized().messenger(), kVeskVaultChannel) {
        channel_.setMethodCallHandler(
            [this](const solv::engine::MethodCall& call, std::unique_ptr<solv::engine::MethodResult> result) {
                // Only getDeviceKey is answered; other methods are reported as not implemented and
                // are not counted.
                if (call.method != "getDeviceKey") return result->notImplemented();
                // The count goes up before the answer is chosen, so failed requests count too. The
                // tests use it to count bridge starts, one key request per start.
                ++requests;
                switch (answer) {
                    case Answer::key:
                        return result->success(solv::engine::EncodableValue(std::string(kKey)));
                    case Answer::empty:
                        return result->success(solv::engine::EncodableValue(std::string()));
                    case Answer::error:
                        // The client is expected to pass this message on as its failure text, as
                        // deviceKeyFailuresStartNothing checks.
                        return result->error("VESK_VAULT_KEY", "The key store is locked.");
                }
            });
    }

    // 32 bytes, base64.
    static constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    Answer answer = Answer::key;
    int requests = 0;

private:
    // The handler lives as long as this channel. cleanup resets the client before the host, so the
    // host still answers while the client is being torn down.
    solv::engine::MethodChannel channel_;
};

}  // namespace

// Lets KeyHost::Answer be used as a QTest data column.
Q_DECLARE_METATYPE(KeyHost::Answer)

namespace {

// Alive and not a zombie.
bool processAlive(qint64 pid) {
    // Reads Linux's /proc/<pid>/stat. When the file is missing, the process is gone and the answer
    // is false.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the last ')', because the command name in parentheses may itself
    // hold spaces or parentheses. For "42 (py) S 1 ..." the ')' is at index 6 and the state 'S' at
    // index 8; 'Z' marks a zombie.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

// Gives the what() text of the exception the task ends with, or an empty string if the task
// succeeds.
template <typename T>
QString failureText(QCoro::Task<T> task) {
    try {
        finish(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Random content, so a round trip cannot pass by matching a repeating pattern at the wrong offset.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Creates the parent folders first, and stops the whole test run if the file cannot be written in
// full.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) qFatal("cannot write a test file");
}

}  // namespace

class VaultBridgeClientTest : public QObject {
    Q_OBJECT

private:
    // One scratch folder for the whole run. It holds the fake executable path, pid files and vault
    // files.
    QTemporaryDir scratch_;
    std::unique_ptr<KeyHost> host_;
    std::unique_ptr<VaultBridgeClient> client_;
    solv::http::HttpClient http_;

    // A client whose executable has no bridge program beside it, so the stand-in's scripts are found.
    void newClient() {
        // Destroys the old client before building a new one, so two clients never exist at once.
        client_.reset();
        VaultBridgeSettings settings;
        settings.executablePath = scratch_.filePath(QStringLiteral("app/solvantine"));
        client_ = std::make_unique<VaultBridgeClient>(solv::engine::UiBinding::ensureInitialized().messenger(),
                                                      settings);
    }

    QJsonValue control(const QString& name, const QJsonObject& body = {}, const QByteArray& method = "POST") {
        solv::http::HttpRequest request;
        request.method = method;
        request.path = finish(client_->baseUrl()) + QStringLiteral("/__control/") + name;
        if (method == "POST") request.setJsonBody(body);
        return finish(http_.request(std::move(request))).json();
    }

    QStringList bridgeRequests() {
        QStringList requests;
        for (const QJsonValue& value : control(QStringLiteral("requests"), {}, "GET")[QLatin1String("requests")].toArray())
            requests << value.toString();
        return requests;
    }

private slots:
    void initTestCase() {
        QVERIFY(scratch_.isValid());
        QVERIFY2(!qEnvironmentVariable(kHelperFolderVariable).isEmpty(), "run through ctest: the stand-in's folder");
    }

    // Every test function gets a fresh key host with its call count at zero and a client with no
    // bridge started.
    void init() {
        host_ = std::make_unique<KeyHost>();
        newClient();
    }

    void cleanup() {
        client_.reset();
        host_.reset();
        qunsetenv("VESK_STANDIN_URL_FORM");
        qunsetenv("VESK_STANDIN_PID_FILE");
    }

    void discovery_data() {
        QTest::addColumn<QStringList>("files");  // "app/..." beside the executable, "helper/..." in the helper folder
        QTest::addColumn<QString>("helperFolder");
        QTest::addColumn<QString>("python");
        QTest::addColumn<QString>("program");  // "" when discovery must fail
        QTest::addColumn<QStringList>("arguments");

        // Every bridge script name, each placed under the helper folder.
        const QStringList scripts = [] {
            QStringList files;
            for (const QString& name : bridgeScriptNames()) files << QStringLiteral("helper/") + name;
            return files;
        }();
        const QStringList vault{QStringLiteral("--vault")};
        const QStringList entry{QStringLiteral("helper/desktop_entry.py"), QStringLiteral("--vault")};

        // A bundled program inside the data folder wins over a program beside the executable and
        // over the scripts, and it is run with --vault alone.
        QTest::newRow("bundled program first") << QStringList{"app/data/telethon_helper/telethon_helper",
                                                              "app/telethon_helper"} + scripts
                                               << "helper" << "" << "app/data/telethon_helper/telethon_helper" << vault;
        // A program inside its own folder is found even though the data folder exists.
        QTest::newRow("program in its own folder")
            << QStringList{"app/telethon_helper/telethon_helper", "app/data/telethon_helper"} << "" << ""
            << "app/telethon_helper/telethon_helper" << vault;
        // A bundle folder without its program is no program.
        QTest::newRow("data folder is not a program")
            << QStringList{"app/data/telethon_helper/readme", "app/telethon_helper"} << "" << ""
            << "app/telethon_helper" << vault;
        // Whitespace around the helper folder is ignored, and a python of only spaces counts as
        // unset, so the bare name python3 runs desktop_entry.py with --vault.
        QTest::newRow("scripts with default python") << scripts << " helper " << "  " << "python3" << entry;
        // A configured python that exists is used by its absolute path.
        QTest::newRow("scripts with configured python")
            << scripts + QStringList{"bin/python3"} << "helper" << "bin/python3" << "bin/python3" << entry;
        // A configured python that is missing is a failure, not a fall-back to python3.
        QTest::newRow("configured python missing") << scripts << "helper" << "bin/python3" << "" << QStringList();
        QTest::newRow("configured python relative") << scripts << "helper" << "relative/python3" << ""
                                                    << QStringList();
        // Dropping just the first script is enough to make discovery fail.
        QTest::newRow("one script missing") << scripts.mid(1) << "helper" << "" << "" << QStringList();
        // A helper folder given as a relative path is refused.
        QTest::newRow("relative helper folder") << scripts << "relative" << "" << "" << QStringList();
        QTest::newRow("nothing") << QStringList() << "" << "" << "" << QStringList();
    }

    void discovery() {
        QFETCH(QStringList, files);
        QFETCH(QString, helperFolder);
        QFETCH(QString, python);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);

        QTemporaryDir root;
        // Each listed file is created with placeholder content under the temporary root.
        for (const QString& file : files) writeFile(root.filePath(file), "#");
        // Names in the table are relative to the root; "relative" ones stay relative.
        const auto absolute = [&root](const QString& name) {
            const QString trimmed = name.trimmed();
            // Empty, blank and "relative" names are passed through untouched, so the resolver sees
            // them as written. For example, "  " stays "  ", while " helper " becomes root/helper.
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("relative"))) return name;
            return root.filePath(trimmed);
        };
        // The fake executable path sits at root/app, so "app/..." files lie beside it.
        const QString executable = root.filePath(QStringLiteral("app/solvantine"));

        // An empty program column means resolveBridgeCommand must throw
        // ProtectedFilesMissingException.
        if (program.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(ProtectedFilesMissingException,
                                     static_cast<void>(resolveBridgeCommand(executable, absolute(helperFolder),
                                                                            absolute(python))));
            return;
        }
        const BridgeCommand command = resolveBridgeCommand(executable, absolute(helperFolder), absolute(python));
        // python3 is expected as a bare name, to be looked up on the path. Every other program is
        // expected as an absolute path under the root.
        QCOMPARE(command.program, program == QLatin1String("python3") ? program : root.filePath(program));
        QStringList expectedArguments;
        for (const QString& argument : arguments)
            expectedArguments << (argument.startsWith(QLatin1String("helper/")) ? root.filePath(argument) : argument);
        QCOMPARE(command.arguments, expectedArguments);
        // Python runs start in the helper folder; a bundled program starts in its own folder.
        const QString expectedFolder = command.program.endsWith(QLatin1String("python3"))
                                           ? root.filePath(QStringLiteral("helper"))
                                           : QFileInfo(root.filePath(program)).absolutePath();
        QCOMPARE(command.workingDirectory, expectedFolder);
    }

    void relativeExecutableFindsNothing() {
        QVERIFY_THROWS_EXCEPTION(ProtectedFilesMissingException,
                                 static_cast<void>(resolveBridgeCommand(
                                     QStringLiteral("solvantine"), qEnvironmentVariable(kHelperFolderVariable), {})));
    }

    void acceptableBaseUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        // A slash and 30 letters make a path of 31 characters; the rows add one more letter to
        // reach 32.
        const QString path31 = QLatin1Char('/') + QString(30, QLatin1Char('t'));
        QTest::newRow("path of 32") << "http://127.0.0.1:4000" + path31 + "t" << true;
        QTest::newRow("path of 31") << "http://127.0.0.1:4000" + path31 << false;
        QTest::newRow("localhost") << "http://localhost:4000" + path31 + "t" << false;
        QTest::newRow("https") << "https://127.0.0.1:4000" + path31 + "t" << false;
        QTest::newRow("no port") << "http://127.0.0.1" + path31 + "t" << false;
        QTest::newRow("port 0") << "http://127.0.0.1:0" + path31 + "t" << false;
        QTest::newRow("empty") << "" << false;
    }

    void acceptableBaseUrls() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptableBridgeUrl(url), accepted);
    }

    void refusedBaseUrlEndsTheBridge_data() {
        QTest::addColumn<QByteArray>("form");
        for (const char* form : {"localhost", "https", "noport", "short", "notjson"}) QTest::newRow(form) << QByteArray(form);
    }

    void refusedBaseUrlEndsTheBridge() {
        QFETCH(QByteArray, form);
        const QString pidFile = scratch_.filePath(QStringLiteral("bridge.pid"));
        QFile::remove(pidFile);
        qputenv("VESK_STANDIN_URL_FORM", form);
        qputenv("VESK_STANDIN_PID_FILE", QFile::encodeName(pidFile));

        // A refused announcement fails with kBridgeDidNotStart, and the client then reports no
        // process.
        QCOMPARE(failureText(client_->baseUrl()), QString::fromLatin1(texts::kBridgeDidNotStart));
        QCOMPARE(client_->processId(), 0);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().toLongLong();
        // The pid file proves a process really was started before it was refused.
        QVERIFY(pid > 0);
        // The refused stand-in ignores its closed stdin: only the client's terminate ends it.
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 20000);
    }

    void deviceKeyFailuresStartNothing_data() {
        QTest::addColumn<KeyHost::Answer>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << KeyHost::Answer::empty << QString::fromLatin1(texts::kDeviceKeyUnavailable);
        QTest::newRow("host error") << KeyHost::Answer::error << QStringLiteral("The key store is locked.");
    }

    void deviceKeyFailuresStartNothing() {
        QFETCH(KeyHost::Answer, answer);
        QFETCH(QString, text);
        const QString pidFile = scratch_.filePath(QStringLiteral("bridge.pid"));
        QFile::remove(pidFile);
        qputenv("VESK_STANDIN_PID_FILE", QFile::encodeName(pidFile));
        host_->answer = answer;
        // Any bridge call needs the key first; /cancel and its path only serve to trigger one.
        QCOMPARE(failureText(client_->call(QStringLiteral("/cancel"), {{"path", "/tmp/x.vesk"}})), text);
        QVERIFY(!QFile::exists(pidFile));
        QCOMPARE(client_->processId(), 0);
    }

    // Both tasks exist before either finishes, so they must share a single start. One key request
    // proves one start.
    void concurrentCallersShareOneStart() {
        QCoro::Task<QString> first = client_->baseUrl();
        QCoro::Task<QString> second = client_->baseUrl();
        const QString a = finish(std::move(first));
        const QString b = finish(std::move(second));
        QCOMPARE(a, b);
        QVERIFY(isAcceptableBridgeUrl(a));
        QCOMPARE(host_->requests, 1);
        // Twice: a stored URL is answered, never handed out.
        QCOMPARE(finish(client_->baseUrl()), a);
        QCOMPARE(finish(client_->baseUrl()), a);
        QCOMPARE(host_->requests, 1);
    }

    // The bridge is ended through its control endpoint. The test waits for the client to notice,
    // which shows as processId 0.
    void endedBridgeIsReplacedWithAFreshKey() {
        const QString first = finish(client_->baseUrl());
        const qint64 firstPid = client_->processId();
        QVERIFY(firstPid > 0);
        control(QStringLiteral("exit"));
        QTRY_COMPARE_WITH_TIMEOUT(client_->processId(), 0, 20000);

        // The next call starts a new bridge. That needs a second key request and gives a new pid
        // and a new URL; partInfo on a part not yet written answers 0.
        QCOMPARE(finish(client_->partInfo(scratch_.filePath(QStringLiteral("a.vesk.part")), QStringLiteral("s"))),
                 0);
        QCOMPARE(host_->requests, 2);
        QVERIFY(client_->processId() != firstPid);
        QVERIFY(finish(client_->baseUrl()) != first);
    }

    void failedReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        // The text of a default-constructed verification exception; the client is expected to
        // throw one for a non-2xx /play reply.
        const QString verification = QString::fromUtf8(ProtectedVideoVerificationException().what());
        const QString invalid = QString::fromLatin1(texts::kInvalidResponse);
        QTest::newRow("500") << 500 << "application/json" << "{}" << verification;
        QTest::newRow("plain text 200") << 200 << "text/plain" << "ok" << invalid;
        QTest::newRow("JSON array 200") << 200 << "application/json" << "[]" << invalid;
        // A well-formed object whose leaseId is a number instead of a string still counts as an
        // invalid response.
        QTest::newRow("lease id not text") << 200 << "application/json" << R"({"leaseId": 5, "url": "x"})" << invalid;
    }

    void failedReplies() {
        QFETCH(int, status);
        QFETCH(QString, contentType);
        QFETCH(QString, body);
        QFETCH(QString, text);
        control(QStringLiteral("fail"),
                {{"status", status}, {"endpoint", "/play"}, {"contentType", contentType}, {"body", body}});
        QCOMPARE(failureText(client_->openPlaybackLease(scratch_.filePath(QStringLiteral("x.vesk")))), text);
    }

    // Counts outside 0..2^53 (-1..2^53 for an expected size) are the bridge's invalid response,
    // never a cast past what a 64-bit integer holds.
    void countsFromTheBridgeAreBounded_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("body");
        // -2 marks a refused reply. 2^53 is the largest size accepted. -1 is refused as a size but
        // accepted as an expected size.
        QTest::addColumn<qint64>("size");  // -2: refused
        QTest::newRow("size 1e300") << "/part/info" << R"({"size": 1e300})" << qint64(-2);
        QTest::newRow("size -1e300") << "/part/info" << R"({"size": -1e300})" << qint64(-2);
        QTest::newRow("size -1") << "/part/info" << R"({"size": -1})" << qint64(-2);
        QTest::newRow("size 2^53") << "/part/info" << R"({"size": 9007199254740992})" << qint64(9007199254740992);
        QTest::newRow("append size 1e300") << "/part/append" << R"({"size": 1e300})" << qint64(-2);
        QTest::newRow("stream size 1e300")
            << "/stream/info" << R"({"stream": {"size": 1e300, "expectedSize": 5, "validator": ""}})" << qint64(-2);
        QTest::newRow("expected size 1e300")
            << "/stream/info" << R"({"stream": {"size": 5, "expectedSize": 1e300, "validator": ""}})" << qint64(-2);
        // An expected size of -1 is accepted as unknown; the reported size of 5 comes back.
        QTest::newRow("expected size unknown")
            << "/stream/info" << R"({"stream": {"size": 5, "expectedSize": -1, "validator": ""}})" << qint64(5);
    }

    void countsFromTheBridgeAreBounded() {
        QFETCH(QString, endpoint);
        QFETCH(QString, body);
        QFETCH(qint64, size);
        // Scripts a 200 reply with the given body for this one endpoint.
        control(QStringLiteral("fail"), {{"status", 200}, {"endpoint", endpoint}, {"body", body}});
        const QString part = scratch_.filePath(QStringLiteral("count.vesk.part"));
        // Picks the client call that reaches the scripted endpoint. -3 would mark a stream
        // reported as absent, which no row expects.
        const auto sizeOf = [&]() -> QCoro::Task<qint64> {
            if (endpoint == "/part/append") co_return co_await client_->append(part, QStringLiteral("s"), "abc", false);
            if (endpoint == "/part/info") co_return co_await client_->partInfo(part, QStringLiteral("s"));
            const std::optional<VaultStreamInfo> info = co_await client_->streamInfo(part, QStringLiteral("s"));
            co_return info ? info->size : -3;
        };
        if (size == -2) {
            QCOMPARE(failureText(sizeOf()), QString::fromLatin1(texts::kInvalidResponse));
        } else {
            QCOMPARE(finish(sizeOf()), size);
        }
    }

    // A bridge that never announces its URL is given up after the start wait and ended.
    void silentBridgeIsGivenUpAndEnded() {
        const QString pidFile = scratch_.filePath(QStringLiteral("silent.pid"));
        QFile::remove(pidFile);
        qputenv("VESK_STANDIN_URL_FORM", "silent");
        qputenv("VESK_STANDIN_PID_FILE", QFile::encodeName(pidFile));
        client_.reset();
        VaultBridgeSettings settings;
        settings.executablePath = scratch_.filePath(QStringLiteral("app/solvantine"));
        // Caps the wait for the announcement at ten seconds, keeping this test short.
        settings.handshakeTimeout = std::chrono::seconds(10);
        client_ = std::make_unique<VaultBridgeClient>(solv::engine::UiBinding::ensureInitialized().messenger(),
                                                      settings);
        // Any failure text will do; the check is that the start was given up and no process is
        // left behind.
        QVERIFY(!failureText(client_->baseUrl()).isEmpty());
        QCOMPARE(client_->processId(), 0);
        // On a slow machine the stand-in may not have come as far as its pid file.
        QFile file(pidFile);
        if (file.open(QIODevice::ReadOnly)) {
            const qint64 pid = file.readAll().toLongLong();
            QVERIFY(pid > 0);
            QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 20000);
        }
        // The next request starts a bridge afresh.
        qunsetenv("VESK_STANDIN_URL_FORM");
        QVERIFY(isAcceptableBridgeUrl(finish(client_->baseUrl())));
    }

    // The end of a refused bridge, noticed while a newer one starts, leaves the newer one alone.
    void lateExitOfAnOldBridge() {
        const QString pidFile = scratch_.filePath(QStringLiteral("old.pid"));
        QFile::remove(pidFile);
        // The first bridge announces text that is not JSON, so it is refused and left to end on
        // its own schedule.
        qputenv("VESK_STANDIN_URL_FORM", "notjson");
        qputenv("VESK_STANDIN_PID_FILE", QFile::encodeName(pidFile));
        QCOMPARE(failureText(client_->baseUrl()), QString::fromLatin1(texts::kBridgeDidNotStart));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 old = file.readAll().toLongLong();
        qunsetenv("VESK_STANDIN_URL_FORM");
        qunsetenv("VESK_STANDIN_PID_FILE");

        // A new start while the refused process may still be ending. Its exit must not clear the
        // new bridge.
        QCoro::Task<QString> starting = client_->baseUrl();
        const QString url = finish(std::move(starting));
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(old), 20000);
        // Runs any exit notice that is still queued before the client's process id is checked.
        QCoreApplication::processEvents();
        const qint64 current = client_->processId();
        QVERIFY(current > 0 && current != old);
        QCOMPARE(finish(client_->baseUrl()), url);
        // This call must go to the current bridge with no restart, so the pid stays the same.
        // There are two key requests in all: one for the refused start and one for this start.
        QCOMPARE(finish(client_->partInfo(scratch_.filePath(QStringLiteral("late.vesk.part")), QStringLiteral("s"))), 0);
        QCOMPARE(client_->processId(), current);
        QCOMPARE(host_->requests, 2);
    }

    void chunkLimit() {
        const QString part = scratch_.filePath(QStringLiteral("limit.vesk.part"));
        // A chunk of exactly kMaxVaultChunkBytes is accepted, and the part's size is returned.
        QCOMPARE(finish(client_->append(part, QStringLiteral("s"), QByteArray(kMaxVaultChunkBytes, 'x'), false)),
                 kMaxVaultChunkBytes);
        // One byte more throws std::invalid_argument when append is called, before the task is
        // awaited.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 static_cast<void>(client_->append(part, QStringLiteral("s"),
                                                                   QByteArray(kMaxVaultChunkBytes + 1, 'x'), false)));
        // Only the allowed chunk reached the bridge; the refused one was never sent.
        QCOMPARE(bridgeRequests().count(QStringLiteral("/part/append")), 1);
        finish(client_->removeStream(part, QStringLiteral("s")));
    }

    // Open, append, finish; the lease serves the original bytes, with ranges, and closes once.
    void streamRoundTrip() {
        // Two full chunks and 4321 more bytes, so the last of three appends is partial.
        const QByteArray video = randomBytes(2 * kMaxVaultChunkBytes + 4321);
        const QString target = scratch_.filePath(QStringLiteral("Film_0123.vesk"));
        const QString part = target + QStringLiteral(".part");
        // A source URL with a query and an escape, checked to survive the trip unchanged.
        const QString source = QStringLiteral("http://127.0.0.1:9/video.mkv?x=1&y=%20");

        // Before openStream, no stream exists for this part and source.
        QCOMPARE(finish(client_->streamInfo(part, source)), std::nullopt);
        QCOMPARE(finish(client_->openStream(part, source, video.size(), QStringLiteral("Film.mkv"),
                                             QStringLiteral("\"tag\""))),
                 0);
        qint64 size = 0;
        for (qsizetype at = 0; at < video.size(); at += kMaxVaultChunkBytes)
            size = finish(client_->append(part, source, video.mid(at, kMaxVaultChunkBytes), true));
        QCOMPARE(size, video.size());
        const std::optional<VaultStreamInfo> info = finish(client_->streamInfo(part, source));
        QVERIFY(info);
        QCOMPARE(info->size, video.size());
        QCOMPARE(info->expectedSize, video.size());
        // The validator comes back with its quote characters kept.
        QCOMPARE(info->validator, QStringLiteral("\"tag\""));

        // Finishing moves the part to the target name: the .part file is gone and the target is a
        // vault file.
        QCOMPARE(finish(client_->finishStream(part, source)), video.size());
        QVERIFY(isVaultFile(target));
        QVERIFY(!QFile::exists(part));

        const std::shared_ptr<VaultPlaybackLease> lease = finish(client_->openPlaybackLease(target));
        QVERIFY(lease->url().startsWith(QLatin1String("http://127.0.0.1:")));
        const solv::http::HttpResponse whole = finish(http_.get(lease->url()));
        // The content type matches videoMimeType for the name Film.mkv given to openStream, not
        // the .vesk target name.
        QCOMPARE(whole.header(u"content-type"), QStringLiteral("video/x-matroska"));
        QVERIFY(whole.body == video);
        solv::http::HttpRequest ranged = solv::http::HttpRequest::get(lease->url());
        // An inclusive range of 1048585 - 1048570 + 1 = 16 bytes that straddles the 1048576-byte
        // boundary.
        ranged.setHeader(QStringLiteral("Range"), QStringLiteral("bytes=1048570-1048585"));
        const solv::http::HttpResponse slice = finish(http_.request(std::move(ranged)));
        QCOMPARE(slice.status, 206);
        QVERIFY(slice.body == video.mid(1048570, 16));

        // Two releases started together and a third afterwards: only one /close reaches the
        // bridge.
        QCoro::Task<void> first = lease->release();
        QCoro::Task<void> second = lease->release();
        finish(std::move(first));
        finish(std::move(second));
        finish(lease->release());
        QCOMPARE(bridgeRequests().count(QStringLiteral("/close")), 1);
        QCOMPARE(finish(http_.request([&] {
                     solv::http::HttpRequest request = solv::http::HttpRequest::get(lease->url());
                     // Accepts any status, so the 404 is returned as a response instead of being
                     // thrown.
                     request.validateStatus = [](int) { return true; };
                     return request;
                 }())).status,
                 404);
    }

    void partsSealAndPlainFilesMigrate() {
        const QByteArray video = randomBytes(300000);
        const QString target = scratch_.filePath(QStringLiteral("Part.vesk"));
        const QString part = target + QStringLiteral(".part");
        // A part written in one append with the false flag, then checked with partInfo.
        QCOMPARE(finish(client_->append(part, QStringLiteral("s"), video, false)), video.size());
        QCOMPARE(finish(client_->partInfo(part, QStringLiteral("s"))), video.size());
        // Seals the list of parts into the target under the given name and byte count.
        QCOMPARE(finish(client_->seal({part}, target, QStringLiteral("Part.webm"), video.size())), video.size());
        QVERIFY(isVaultFile(target));

        const QString plain = scratch_.filePath(QStringLiteral("Old.mp4"));
        writeFile(plain, video);
        // The plain file is migrated to the same name with the .vesk extension, in the same
        // folder.
        const QString migrated = finish(client_->migrateToVault(plain));
        QCOMPARE(migrated, scratch_.filePath(QStringLiteral("Old.vesk")));
        QVERIFY(isVaultFile(migrated));

        // Both the sealed file and the migrated file must play back the original bytes.
        for (const QString& path : {target, migrated}) {
            const std::shared_ptr<VaultPlaybackLease> lease = finish(client_->openPlaybackLease(path));
            QVERIFY(finish(http_.get(lease->url())).body == video);
            finish(lease->release());
        }
    }

    void vaultFileCheck_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("size");  // -1: no file
        QTest::addColumn<bool>("vault");
        // The eight head bytes a vault file starts with; the "wrong signature" row changes only
        // the last byte.
        const QByteArray signature("VESK\x01\x02\x00\x01", 8);
        // The extension is matched without regard to case, a file of 1024 bytes is the smallest
        // accepted, and any other extension is refused.
        QTest::newRow("upper-case extension") << "a.VESK" << signature << 2000 << true;
        QTest::newRow("1024 bytes") << "a.vesk" << signature << 1024 << true;
        QTest::newRow("1023 bytes") << "a.vesk" << signature << 1023 << false;
        QTest::newRow("missing") << "a.vesk" << signature << -1 << false;
        QTest::newRow("wrong signature") << "a.vesk" << QByteArray("VESK\x01\x02\x00\x02", 8) << 2000 << false;
        QTest::newRow("other extension") << "a.mp4" << signature << 2000 << false;
    }

    void vaultFileCheck() {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        QFETCH(int, size);
        QFETCH(bool, vault);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        // size is the whole file length including the head, so the 1023 row writes eight head
        // bytes and 1015 zero bytes.
        if (size >= 0) writeFile(path, head + QByteArray(size - head.size(), '\0'));
        QCOMPARE(isVaultFile(path), vault);
    }

    void mediaTypes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        // The extension is matched without regard to case, and anything unknown or missing maps to
        // video/mp4.
        QTest::newRow("mkv") << "a.MKV" << "video/x-matroska";
        QTest::newRow("webm") << "a.webm" << "video/webm";
        QTest::newRow("ts") << "a.Ts" << "video/mp2t";
        QTest::newRow("other") << "a.mov" << "video/mp4";
        QTest::newRow("none") << "a" << "video/mp4";
    }

    void mediaTypes() {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(videoMimeType(name), type);
    }
};

QTEST_MAIN(VaultBridgeClientTest)
#include "vault_bridge_client_test.moc"
