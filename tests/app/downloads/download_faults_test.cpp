// Downloads through the real bridge client and the bridge stand-in, with the faults a download
// meets on the way. Every case ends with the vault file's plain bytes, read back through a play
// lease, equal to the source's.
#include "app/downloads/download_service.h"
#include "app/downloads/saved_download_history.h"
#include "app/downloads/vault_bridge_client.h"
#include "platform/async/detach.h"
#include "platform/async/promise.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/ui_binding.h"
#include "platform/preferences/preferences_store.h"
#include "tests/app/downloads/range_source.h"
#include "tests/support/coro_wait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace solv::downloads;
using namespace solv::downloads::testing;
using namespace std::chrono_literals;
using solv::async::Promise;

namespace {

// A little over 3 MiB, so the stream does not end on a MiB boundary. Every source has this size
// unless its spec gives one.
constexpr qint64 kSize = 3 * 1024 * 1024 + 12345;
// The timeout, in milliseconds, for every wait on the source, the bridge or a child process.
constexpr int kWait = 60000;

// The host's side of the device-key channel.
class KeyHost {
public:
    // Registers on the shared UI messenger under the vault channel name. The handler stays in
    // place as long as the channel member lives.
    KeyHost() : channel_(&solv::engine::UiBinding::ensureInitialized().messenger(), kVeskVaultChannel) {
        channel_.setMethodCallHandler(
            [](const solv::engine::MethodCall& call, std::unique_ptr<solv::engine::MethodResult> result) {
                // Every method other than getDeviceKey gets notImplemented.
                if (call.method != "getDeviceKey") return result->notImplemented();
                // Replies with a fixed encoded key. The first-life child runs its own KeyHost, so
                // both processes hand out the same value.
                result->success(solv::engine::EncodableValue(std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")));
            });
    }

private:
    solv::engine::MethodChannel channel_;
};

// Keeps every finished download passed to it, in arrival order, without awaiting anything.
class RecordingRegistrar final : public SavedDownloadRegistrar {
public:
    QList<FinishedDownload> records;
    QCoro::Task<void> registerSavedDownload(FinishedDownload download) override {
        records.append(std::move(download));
        co_return;
    }
};

// The byte count at which the restart case's source holds. The second life must resume from
// exactly here.
constexpr qint64 kHeldAt = 1024 * 1024;

// Builds a bridge client on the shared UI messenger that starts the bridge from `executable`.
std::shared_ptr<VaultBridgeClient> bridgeClient(const QString& executable) {
    VaultBridgeSettings settings;
    settings.executablePath = executable;
    return std::make_shared<VaultBridgeClient>(solv::engine::UiBinding::ensureInitialized().messenger(), settings);
}

// A process that is gone or only waits to be reaped.
bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A missing or unreadable stat file means the process is gone.
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    // The state letter follows the last ')', since the command name in parentheses may itself
    // contain ')'. end + 2 skips ") ", and Z marks a process waiting to be reaped.
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || line.mid(end + 2, 1) == "Z";
}

// The first life of the restart case, in its own process: downloads `url` into `folder` with the
// history in `preferencesFile` until the source holds it, prints the bridge's process id, and
// runs until it is killed.
int firstLife(const QStringList& arguments) {
    // The arguments are ordered folder, preferences file, url and bridge executable, as
    // applicationRestartedMidDownload() passes them.
    const QString folder = arguments.at(0);
    const QString url = arguments.at(2);
    KeyHost host;
    const auto bridge = bridgeClient(arguments.at(3));
    solv::preferences::PreferencesStore store(arguments.at(1));
    SavedDownloadHistory history(store, *bridge, [folder] { return folder; });
    const auto state = std::make_shared<DownloadState>();
    const DownloadService service(state, bridge, history.registrar(), folder);
    // Detached, so the download runs on while the event loop below keeps the process alive.
    solv::async::detach(
        service.startProtectedDownload({.url = url, .source = {.title = "Film", .mediaId = "Film"}}),
        "download");
    bool said = false;
    // Prints the bridge's process id once, the first time the first entry reaches kHeldAt; `said`
    // stops repeats on later updates.
    const auto subscription = state->entries.listen([&](const QList<DownloadEntry>& entries) {
        if (said || entries.isEmpty() || entries.first().receivedBytes < kHeldAt) return;
        said = true;
        std::printf("%lld\n", static_cast<long long>(bridge->processId()));
        // Flushed, so the parent reading through a pipe sees the line at once.
        std::fflush(stdout);
    });
    // Never returns normally, because the parent kills this process. The subscription and locals
    // live until then.
    return QCoreApplication::exec();
}

}  // namespace

class DownloadFaultsTest : public QObject {
    Q_OBJECT

private:
    // Emplaced once in initTestCase() and shared by all tests; each test adds its own paths to it.
    std::optional<RangeSource> source_;
    QTemporaryDir scratch_;
    std::unique_ptr<KeyHost> host_;
    std::shared_ptr<VaultBridgeClient> bridge_;
    std::shared_ptr<DownloadState> state_;
    // Made again in init() for each test and reset in cleanup().
    std::optional<DownloadService> service_;
    solv::http::HttpClient http_;
    // Numbers each source path. init() also uses it in the vault folder name, so a test's folder
    // is named after how many sources came before it.
    int sourceNumber_ = 0;

    // Every source gets a fresh path, /v/f1.mp4, /v/f2.mp4 and so on, so tests and data rows never
    // share one.
    QString addSource(QJsonObject spec) {
        if (!spec.contains("size")) spec.insert("size", kSize);
        const QString path = QStringLiteral("/v/f%1.mp4").arg(++sourceNumber_);
        source_->configure(path, spec);
        return source_->url(path);
    }
    static QString pathOf(const QString& url) { return QUrl(url).path(); }

    // Settles the promise from the service's task, so tests can poll isDone() inside QTRY.
    Promise<CompletedDownload> start(const QString& url, const QString& title) {
        Promise<CompletedDownload> outcome;
        outcome.settleFrom(
            service_->startProtectedDownload({.url = url, .source = {.title = title, .mediaId = title}}));
        return outcome;
    }
    // Finds the first entry with this title in the current list, or nothing.
    std::optional<DownloadEntry> entry(const QString& title) const {
        for (const auto& e : state_->entries.value()) {
            if (e.source.title == title) return e;
        }
        return std::nullopt;
    }

    // The SHA-256 of what a play lease on the vault file serves.
    QString playedSha(const QString& vaultPath) {
        const auto lease = solv::testing::waitFor(bridge_->openPlaybackLease(vaultPath));
        const auto response = solv::testing::waitFor(http_.request([&] {
            auto request = solv::http::HttpRequest::get(lease->url());
            // The cap sits well above kSize, so the whole file fits in one response.
            request.maxBodyBytes = 64 * 1024 * 1024;
            return request;
        }()));
        // The lease is released once the bytes are read.
        solv::testing::waitFor(lease->release());
        return QString::fromLatin1(QCryptographicHash::hash(response.body, QCryptographicHash::Sha256).toHex());
    }

    void expectSaved(const Promise<CompletedDownload>& outcome, const QString& url) {
        // Waits up to kWait for the download to settle. The vault file must then play back with
        // the source's hash.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.isDone(), kWait);
        const CompletedDownload done = solv::testing::waitFor(outcome.wait());
        QVERIFY(isVaultFile(done.path));
        QCOMPARE(playedSha(done.path), source_->sha256(pathOf(url)));
    }

private slots:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariable(kHelperFolderVariable).isEmpty(), "run through ctest: the stand-in's folder");
        source_.emplace();
        host_ = std::make_unique<KeyHost>();
    }

    void init() {
        bridge_ = bridgeClient(scratch_.filePath(QStringLiteral("app/solvantine")));
        state_ = std::make_shared<DownloadState>();
        // A 1 ms retry unit keeps the waits between retries short in the server-failure rows.
        service_.emplace(state_, bridge_, std::make_shared<RecordingRegistrar>(),
                         scratch_.filePath(QStringLiteral("vault%1").arg(sourceNumber_)),
                         DownloadTimings{.retryWaitUnit = 1ms});
    }
    void cleanup() {
        // The service goes first, before the state and bridge it was given.
        service_.reset();
        state_.reset();
        bridge_.reset();
    }

    // Each source is cut once at 1 MiB (held there until the client has everything before it).
    void recovers_data() {
        QTest::addColumn<QJsonObject>("spec");
        // Holds and drops the connection at the same byte, so the client has exactly 1 MiB when
        // the cut comes.
        const auto cut = [](QJsonObject spec) {
            spec.insert("holdAfter", 1024 * 1024);
            spec.insert("dropAfter", 1024 * 1024);
            return spec;
        };
        QTest::newRow("connection dropped mid-body") << cut({});
        // No hold: two failed responses, 503 then 502, before the source serves the file.
        QTest::newRow("server failures, then success") << QJsonObject{{"fail", QJsonArray{503, 502}}};
        QTest::newRow("range ignored") << cut({{"ignoreRange", true}});
        QTest::newRow("entity tag changed") << cut({{"afterDrop", QJsonObject{{"version", 2}}}});
        QTest::newRow("weak entity tag") << cut({{"etag", "weak"}});
        QTest::newRow("unknown length") << cut({{"chunked", true}});
    }
    void recovers() {
        QFETCH(QJsonObject, spec);
        const QString url = addSource(spec);
        const auto outcome = start(url, "Film");
        // Only cut sources need releasing after the client has reached the hold.
        if (spec.contains("holdAfter")) {
            QTRY_COMPARE_WITH_TIMEOUT(entry("Film")->receivedBytes, 1024 * 1024, kWait);
            source_->release(pathOf(url));
        }
        expectSaved(outcome, url);
    }

    // A stream the bridge already holds whole, under an unknown size: the server's 416 ends it.
    void rangeNotSatisfiableAtTheEnd() {
        const QString url = addSource({});
        // The same target path the service derives for this url and title, so the service finds
        // the prepared part.
        const QString target = vaultTargetPath(service_->folder(), url, "Film", downloadIdentityJson(url, "Film", std::nullopt));
        QDir().mkpath(service_->folder());
        const QString part = target + ".part";
        // An entity tag built from kSize.
        const QString tag = QStringLiteral("\"v1-%1\"").arg(kSize);
        // A size of -1 opens the part with its size unknown.
        solv::testing::waitFor(bridge_->openStream(part, url, -1, "Film.mp4", tag));
        QByteArray all = solv::testing::waitFor(http_.request([&] {
                                                    auto request = solv::http::HttpRequest::get(url);
                                                    request.maxBodyBytes = 64 * 1024 * 1024;
                                                    return request;
                                                }()))
                             .body;
        // Uploads the whole body in slices no larger than kMaxUploadSlice, so the part holds every
        // byte before the download starts.
        for (qsizetype at = 0; at < all.size(); at += kMaxUploadSlice) {
            solv::testing::waitFor(bridge_->append(part, url, all.mid(at, kMaxUploadSlice), true));
        }
        const auto outcome = start(url, "Film");
        expectSaved(outcome, url);
        // The service's last request starts at kSize, one past the final byte, which the server
        // answers with 416.
        QCOMPARE(source_->requests(pathOf(url)).last()["range"].toString(), QStringLiteral("bytes=%1-").arg(kSize));
    }

    void bridgeKilledMidDownload() {
        const QString url = addSource({{"holdAfter", 1024 * 1024}});
        const auto outcome = start(url, "Film");
        QTRY_COMPARE_WITH_TIMEOUT(entry("Film")->receivedBytes, 1024 * 1024, kWait);
        const qint64 pid = bridge_->processId();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGKILL);
        source_->release(pathOf(url));
        expectSaved(outcome, url);
        // The client has started a different process.
        QVERIFY(bridge_->processId() != pid);
    }

    // The application killed mid-body and started again over the same folder, preferences and
    // bridge stand-in: the partial file is not taken for a saved video, the download resumes where
    // the bridge's part ends, and the history lists the finished file.
    void applicationRestartedMidDownload() {
        const QString url = addSource({{"holdAfter", kHeldAt}});
        const QString folder = scratch_.filePath(QStringLiteral("restart"));
        const QString preferences = scratch_.filePath(QStringLiteral("restart.json"));
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs this same test binary in first-life mode. With the program name and flag that makes
        // six arguments, which main() checks.
        first.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--first-life"), folder, preferences, url,
                     scratch_.filePath(QStringLiteral("app/solvantine"))});
        QByteArray said;
        // Reads output until a whole line has arrived; that line is the first life's bridge
        // process id.
        QTRY_VERIFY_WITH_TIMEOUT((said += first.readAllStandardOutput()).contains('\n'), kWait);
        const qint64 firstBridge = said.trimmed().toLongLong();
        QVERIFY(firstBridge > 0);
        first.kill();
        QVERIFY(first.waitForFinished(kWait));
        // Waits for the first bridge to exit before releasing the source.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(firstBridge), kWait);
        source_->release(pathOf(url));

        solv::preferences::PreferencesStore store(preferences);
        SavedDownloadHistory history(store, *bridge_, [folder] { return folder; });
        // Before the resume, the history lists nothing, so the partial file is not counted as
        // saved.
        QVERIFY(solv::testing::waitFor(history.loadSavedDownloads()).isEmpty());
        const DownloadService restarted(state_, bridge_, history.registrar(), folder,
                                        DownloadTimings{.retryWaitUnit = 1ms});
        Promise<CompletedDownload> outcome;
        outcome.settleFrom(
            restarted.startProtectedDownload({.url = url, .source = {.title = "Film", .mediaId = "Film"}}));
        expectSaved(outcome, url);
        // The resumed request starts at kHeldAt, where the first life's part ended.
        QCOMPARE(source_->requests(pathOf(url)).last()["range"].toString(), QStringLiteral("bytes=%1-").arg(kHeldAt));
        const QList<SavedDownload> saved = solv::testing::waitFor(history.loadSavedDownloads());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().path, solv::testing::waitFor(outcome.wait()).path);
    }

    void pauseAndResume() {
        const QString url = addSource({{"holdAfter", 1024 * 1024}});
        const auto first = start(url, "Film");
        QTRY_COMPARE_WITH_TIMEOUT(entry("Film")->receivedBytes, 1024 * 1024, kWait);
        // The false argument stops this download, which the service then marks paused.
        solv::testing::waitFor(service_->stopDownload(entry("Film")->id, false));
        QCOMPARE(entry("Film")->statusText, QStringLiteral("Download paused"));
        source_->release(pathOf(url));

        // A second start with the same url resumes from the part instead of starting over.
        const auto resumed = start(url, "Film");
        expectSaved(resumed, url);
        QCOMPARE(source_->requests(pathOf(url)).last()["range"].toString(), QStringLiteral("bytes=1048576-"));
    }

    void threeAtOnceWithAFourthQueued() {
        QStringList urls;
        QList<Promise<CompletedDownload>> outcomes;
        // Each source holds at 512 KiB, so A, B and C stay unfinished while D is checked.
        for (const QString title : {"A", "B", "C", "D"}) {
            urls.append(addSource({{"holdAfter", 512 * 1024}}));
            outcomes.append(start(urls.last(), title));
        }
        // Three downloads have received bytes while D still waits in the queue.
        QTRY_VERIFY_WITH_TIMEOUT(entry("A")->receivedBytes > 0 && entry("B")->receivedBytes > 0 &&
                                     entry("C")->receivedBytes > 0,
                                 kWait);
        QCOMPARE(entry("D")->statusText, QStringLiteral("Queued"));
        for (const QString& url : urls) source_->release(pathOf(url));
        // Once released, all four finish, D included, each with its source's bytes.
        for (int i = 0; i < 4; ++i) expectSaved(outcomes[i], urls[i]);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Only the first-life call has exactly six arguments; any other start runs the test suite.
    if (arguments.size() == 6 && arguments.at(1) == QLatin1String("--first-life")) return firstLife(arguments.mid(2));
    DownloadFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "download_faults_test.moc"
