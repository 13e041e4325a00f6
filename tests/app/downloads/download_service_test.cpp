/*
 * Drives DownloadService end to end against a local range-serving source, an in-memory vault
 * bridge and a recording registrar. It checks statuses, queueing, retries, resuming after a cut,
 * pause, remove, registration and the page helper. init builds a fresh temp folder, state, bridge,
 * registrar and service for each test, while one RangeSource lives for the whole run and each
 * addSource adds a new path to it. Tests start downloads through start(), which keeps each outcome
 * in a Promise, poll state_->entries with QTRY macros, and release held sources so their transfers
 * can finish. Entries are found by title, so titles differ within a test unless a clash is the
 * point.
 */
#include "app/downloads/download_service.h"
#include "platform/async/promise.h"
#include "tests/app/downloads/memory_vault_bridge.h"
#include "tests/app/downloads/range_source.h"
#include "tests/app/downloads/source_bytes.h"
#include "tests/app/media/identity_fixtures.h"
#include "tests/support/coro_wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace solv::downloads;
using namespace solv::downloads::testing;
using namespace std::chrono_literals;
using solv::async::Promise;
using solv::http::HttpErrorKind;
using solv::http::HttpException;

namespace {

// kSize is the default source size in bytes, and kWait is the time-out in milliseconds for each
// QTRY wait.
constexpr qint64 kSize = 200000;
constexpr int kWait = 30000;

// Keeps every registered FinishedDownload in order. When fail is set it throws instead, which lets
// a test drive the registration-failure path.
class RecordingRegistrar final : public SavedDownloadRegistrar {
public:
    QList<FinishedDownload> records;
    bool fail = false;

    QCoro::Task<void> registerSavedDownload(FinishedDownload download) override {
        if (fail) throw std::runtime_error("The saved video could not be registered. Please retry.");
        records.append(std::move(download));
        co_return;
    }
};

// One download started and left running; its outcome is kept.
struct Started {
    QString title;
    Promise<CompletedDownload> outcome;

    bool done() const { return outcome.isDone(); }
    // Blocks on the outcome and rethrows the download's failure, if any.
    CompletedDownload result() const { return solv::testing::waitFor(outcome.wait()); }
    // The failure's kind: "cancelled", the DownloadException's message or "other".
    QString failure() const {
        try {
            result();
        } catch (const HttpException& e) {
            // A non-cancelled HttpException gives "http", and a successful outcome falls through
            // to an empty string.
            return e.kind() == HttpErrorKind::Cancelled ? QStringLiteral("cancelled") : QStringLiteral("http");
        } catch (const DownloadException& e) {
            return e.message();
        } catch (...) {
            return QStringLiteral("other");
        }
        return {};
    }
};

}  // namespace

class DownloadServiceTest : public QObject {
    Q_OBJECT

private:
    // Optional so it can be emplaced once in initTestCase and shared by every test. The tests keep
    // apart through distinct paths.
    std::optional<RangeSource> source_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<DownloadState> state_;
    std::shared_ptr<MemoryVaultBridge> bridge_;
    std::shared_ptr<RecordingRegistrar> registrar_;
    // Optional so init can rebuild it in place. It is emplaced last because it takes the state,
    // bridge and registrar made just before.
    std::optional<DownloadService> service_;
    // Never reset, so paths on the shared source never repeat across tests: /v/s1.mp4, /v/s2.mp4,
    // and so on.
    int sourceNumber_ = 0;

    // A new source of kSize bytes (unless the spec says otherwise); answers its URL.
    QString addSource(QJsonObject spec = {}) {
        // Other spec keys (hold, drop, fail, chunked and so on) are passed through to the source
        // unchanged.
        if (!spec.contains("size")) spec.insert("size", kSize);
        const QString path = QStringLiteral("/v/s%1.mp4").arg(++sourceNumber_);
        source_->configure(path, spec);
        return source_->url(path);
    }
    static QString pathOf(const QString& url) { return QUrl(url).path(); }

    // The request is taken by value so that a caller's designated fields survive. Only the URL and
    // title are overwritten.
    Started start(const QString& url, const QString& title, DownloadRequest request = {}) {
        request.url = url;
        request.source.title = title;
        Started started{title, {}};
        // The promise is settled from the service's task, which runs on the event loop while the
        // test polls done().
        started.outcome.settleFrom(service_->startProtectedDownload(request));
        return started;
    }
    // Returns a copy of the first entry with the given title, or nullopt when none matches.
    std::optional<DownloadEntry> entry(const QString& title) const {
        for (const auto& e : state_->entries.value()) {
            if (e.source.title == title) return e;
        }
        return std::nullopt;
    }
    QString status(const QString& title) const {
        const auto e = entry(title);
        return e ? e->statusText : QStringLiteral("<none>");
    }
    QString sourceSha(const QString& url) { return source_->sha256(pathOf(url)); }

private slots:
    void initTestCase() { source_.emplace(); }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        state_ = std::make_shared<DownloadState>();
        bridge_ = std::make_shared<MemoryVaultBridge>();
        registrar_ = std::make_shared<RecordingRegistrar>();
        // A 1 ms retry wait unit keeps the retry tests fast.
        service_.emplace(state_, bridge_, registrar_, dir_->path(), DownloadTimings{.retryWaitUnit = 1ms});
    }

    // A source marked chunked is expected to go through part mode and the bridge's /seal call.
    // Otherwise the download uses stream mode and /stream/finish.
    void downloadsIntoTheVault_data() {
        QTest::addColumn<QJsonObject>("spec");
        QTest::addColumn<QString>("finishing");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("stream mode") << QJsonObject{} << "Finishing download..." << "/stream/finish";
        QTest::newRow("part mode") << QJsonObject{{"chunked", true}} << "Protecting video..." << "/seal";
    }
    void downloadsIntoTheVault() {
        QFETCH(QJsonObject, spec);
        QFETCH(QString, finishing);
        QFETCH(QString, endpoint);
        const QString url = addSource(spec);
        QStringList statuses;
        const auto subscription = state_->entries.listen([&](const QList<DownloadEntry>& entries) {
            for (const auto& e : entries) {
                // A status is appended only when it differs from the last one recorded, so
                // repeated notifications with the same text collapse into one.
                if (statuses.isEmpty() || statuses.last() != e.statusText) statuses.append(e.statusText);
            }
        });
        const auto started =
            start(url, "Film", {.source = {.thumbnailUrl = "https://cdn.example/p.jpg", .mediaId = "m1"}});
        QTRY_VERIFY_WITH_TIMEOUT(started.done(), kWait);
        const CompletedDownload done = started.result();

        // A media id with no series context: the target path is expected to carry the digest of
        // this identity.
        const QString identity = downloadIdentityJson(url, "m1", std::nullopt);
        QCOMPARE(done.path, vaultTargetPath(dir_->path(), url, "Film", identity));
        QCOMPARE(done.size, kSize);
        // The bytes the bridge holds, read back as plain data, must hash to the same SHA-256 as
        // the source.
        QCOMPARE(MemoryVaultBridge::sha256(MemoryVaultBridge::plainBytes(done.path)), sourceSha(url));
        QVERIFY(bridge_->calls.contains(endpoint));
        QVERIFY(!QFile::exists(done.path + ".part"));
        QVERIFY(QFile::exists(dir_->filePath(".nomedia")));

        QCOMPARE(statuses.value(0), QStringLiteral("Queued"));
        QCOMPARE(statuses.value(1), QStringLiteral("Preparing download..."));
        QCOMPARE(statuses.last(), finishing);
        // A finished download leaves no entry behind, and no current download.
        QVERIFY(state_->entries.value().isEmpty());
        QVERIFY(!state_->current.value());

        QCOMPARE(registrar_->records.size(), 1);
        const FinishedDownload& record = registrar_->records.first();
        QCOMPARE(record.path, done.path);
        QCOMPARE(record.fileSize, kSize);
        QCOMPARE(record.source.title, QStringLiteral("Film"));
        QCOMPARE(record.source.sourceUrl, url);
        QCOMPARE(record.source.mediaId, QStringLiteral("m1"));
        // A media id without series playback is registered as a movie.
        QCOMPARE(record.contentScope, QStringLiteral("movie"));
        QCOMPARE(record.source.thumbnailUrl, QStringLiteral("https://cdn.example/p.jpg"));
    }

    // The expected scopes are: series context gives "episode", a media id alone gives "movie", and
    // neither gives an empty scope.
    void contentScope_data() {
        QTest::addColumn<QString>("mediaId");
        QTest::addColumn<bool>("episode");
        QTest::addColumn<QString>("scope");
        QTest::newRow("episode") << "" << true << "episode";
        QTest::newRow("movie") << "m1" << false << "movie";
        QTest::newRow("unknown") << "" << false << "";
    }
    void contentScope() {
        QFETCH(QString, mediaId);
        QFETCH(bool, episode);
        QFETCH(QString, scope);
        const auto started =
            start(addSource(), "Tide",
                  {.source = {.mediaId = mediaId,
                              .sourceUrl = kEpisode1Source,
                              .seriesPlayback = episode ? std::optional(series(0)) : std::nullopt}});
        QTRY_VERIFY_WITH_TIMEOUT(started.done(), kWait);
        started.result();
        QCOMPARE(registrar_->records.value(0).contentScope, scope);
        QCOMPARE(registrar_->records.value(0).source.sourceUrl, kEpisode1Source);
    }

    void retries_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<QStringList>("retries");
        QTest::newRow("two failures, then success")
            << 2 << QStringList{"Connection interrupted. Retrying 1/3...", "Connection interrupted. Retrying 2/3..."};
        QTest::newRow("three failures")
            << 3 << QStringList{"Connection interrupted. Retrying 1/3...", "Connection interrupted. Retrying 2/3...",
                                "Download failed"};
    }
    void retries() {
        QFETCH(int, failures);
        QFETCH(QStringList, retries);
        QJsonArray statuses;
        // The fail array lists the statuses the source answers to successive requests before it
        // serves the body.
        for (int i = 0; i < failures; ++i) statuses.append(503);
        const QString url = addSource({{"fail", statuses}});
        QStringList seen;
        const auto subscription = state_->entries.listen([&](const QList<DownloadEntry>& entries) {
            for (const auto& e : entries) {
                // Only retry notices and the final failure are collected, so the other statuses do
                // not disturb the comparison.
                if (e.statusText.startsWith("Connection") || e.statusText == "Download failed") {
                    if (seen.isEmpty() || seen.last() != e.statusText) seen.append(e.statusText);
                }
            }
        });
        const auto started = start(url, "Film");
        QTRY_VERIFY_WITH_TIMEOUT(started.done(), kWait);
        QCOMPARE(seen, retries);
        if (failures < 3) {
            QCOMPARE(MemoryVaultBridge::sha256(MemoryVaultBridge::plainBytes(started.result().path)), sourceSha(url));
        } else {
            // After three 503 answers the outcome is a non-cancelled HttpException, which
            // failure() reports as "http".
            QCOMPARE(started.failure(), QStringLiteral("http"));
            const auto failed = entry("Film");
            QVERIFY(failed && failed->error);
            QVERIFY(!failed->errorText().isEmpty());
            QVERIFY(!failed->queued && !failed->completed);
            // The failed entry stays in the list and becomes the current download.
            QCOMPARE(state_->current.value(), failed);
        }
        // Requests are failures plus one, capped at three attempts: two failures give 3 requests,
        // and three failures also give 3.
        QCOMPARE(source_->requests(pathOf(url)).size(), std::min(failures + 1, 3));
    }

    // A transfer cut mid-body is retried; whatever the source did meanwhile, the vault ends up
    // with exactly the source's bytes.
    void recoversFromACutTransfer_data() {
        QTest::addColumn<QJsonObject>("spec");
        QTest::addColumn<QString>("secondRange");  // the Range of the attempt after the cut
        QTest::addColumn<QString>("restart");      // a restart notice seen, "" none
        // Held at the cut until the client has handed every byte before it to the bridge.
        const auto with = [&](QJsonObject spec) {
            spec.insert("holdAfter", 60000);
            spec.insert("dropAfter", 60000);
            return spec;
        };
        const QJsonObject cut = with({});
        // The expected second Range is bytes=60000-, and no notice appears. An empty secondRange
        // in later rows means the retry asked for no Range at all.
        QTest::newRow("resumed where it stopped") << cut << "bytes=60000-" << "";
        QTest::newRow("range ignored") << with({{"ignoreRange", true}}) << "bytes=60000-"
                                       << "Source restarted. Restarting download...";
        QTest::newRow("entity tag changed") << with({{"afterDrop", QJsonObject{{"version", 2}}}}) << "bytes=60000-"
                                            << "Source restarted. Restarting download...";
        QTest::newRow("weak tag cannot resume") << with({{"etag", "weak"}}) << ""
                                                << "Source has no resume validator. Restarting download...";
        QTest::newRow("unknown length cannot resume") << with({{"chunked", true}}) << ""
                                                      << "Source has no resume validator. Restarting download...";
        // The cut is noticed at once, not after the receive time-out, and never taken for the end.
        QTest::newRow("chunked, cut in a chunk-size line")
            << with({{"chunked", true}, {"cutIn", "sizeline"}}) << ""
            << "Source has no resume validator. Restarting download...";
    }
    void recoversFromACutTransfer() {
        QFETCH(QJsonObject, spec);
        QFETCH(QString, secondRange);
        QFETCH(QString, restart);
        const QString url = addSource(spec);
        bool restarted = false;
        const auto subscription = state_->entries.listen([&](const QList<DownloadEntry>& entries) {
            // restarted latches to true once the expected notice appears. It stays false for rows
            // that expect none.
            for (const auto& e : entries) restarted = restarted || (!restart.isEmpty() && e.statusText == restart);
        });
        const auto started = start(url, "Film");
        // 60000 received bytes means everything before the cut has reached the bridge, and only
        // then is the source let go.
        QTRY_COMPARE_WITH_TIMEOUT(entry("Film")->receivedBytes, 60000, kWait);
        source_->release(pathOf(url));
        QTRY_VERIFY_WITH_TIMEOUT(started.done(), kWait);
        const auto requests = source_->requests(pathOf(url));
        // Exactly two requests: the one that was cut and the one retry.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1]["range"].toString(), secondRange);
        QCOMPARE(restarted, !restart.isEmpty());
        // Whether the download resumed or restarted, the vault must end with the source's exact
        // bytes.
        QCOMPARE(MemoryVaultBridge::sha256(MemoryVaultBridge::plainBytes(started.result().path)), sourceSha(url));
    }

    // A 500-byte answer is rejected after one request, with no retry and no vault stream opened.
    void tooSmallIsNoVideo() {
        const QString url = addSource({{"size", 500}});
        const auto started = start(url, "Film");
        QTRY_VERIFY_WITH_TIMEOUT(started.done(), kWait);
        QCOMPARE(started.failure(), QStringLiteral("The server did not return a playable video."));
        QCOMPARE(source_->requests(pathOf(url)).size(), 1);
        QVERIFY(bridge_->streams.isEmpty());
        QCOMPARE(status("Film"), QStringLiteral("Download failed"));
    }

    // Three run, the others wait oldest first; a paused waiting one never takes a slot.
    void threeSlotsInArrivalOrder() {
        QStringList urls;
        QList<Started> started;
        for (const QString title : {"A", "B", "C", "D", "E"}) {
            // Each source holds after 1000 bytes, so the first three downloads stay in their slots
            // until released.
            urls.append(addSource({{"holdAfter", 1000}}));
            started.append(start(urls.last(), title));
        }
        QTRY_VERIFY_WITH_TIMEOUT(entry("A")->receivedBytes == 1000 && entry("B")->receivedBytes == 1000 &&
                                     entry("C")->receivedBytes == 1000,
                                 kWait);
        QCOMPARE(status("D"), QStringLiteral("Queued"));
        QCOMPARE(status("E"), QStringLiteral("Queued"));
        QVERIFY(entry("D")->queued);

        const auto pauseD = [&] {
            Promise<void> paused;
            // false means pause, not remove. The stop is wrapped in a Promise, without blocking,
            // so that the wait below covers both it and D's outcome.
            paused.settleFrom(service_->stopDownload(entry("D")->id, false));
            return paused;
        }();
        QTRY_VERIFY_WITH_TIMEOUT(pauseD.isDone() && started[3].done(), kWait);
        // Pausing a queued download settles its start outcome as cancelled.
        QCOMPARE(started[3].failure(), QStringLiteral("cancelled"));
        QCOMPARE(status("D"), QStringLiteral("Download paused"));
        QVERIFY(entry("D")->paused && !entry("D")->queued);
        QCOMPARE(status("E"), QStringLiteral("Queued"));

        // Releasing A frees a slot, which must go to E because the paused D is skipped.
        source_->release(pathOf(urls[0]));
        QTRY_VERIFY_WITH_TIMEOUT(started[0].done(), kWait);
        started[0].result();
        QTRY_COMPARE_WITH_TIMEOUT(entry("E")->receivedBytes, 1000, kWait);
        // D, paused while queued, never reached its source.
        QVERIFY(source_->requests(pathOf(urls[3])).isEmpty());

        for (int i : {1, 2, 4}) source_->release(pathOf(urls[i]));
        for (int i : {1, 2, 4}) {
            QTRY_VERIFY_WITH_TIMEOUT(started[i].done(), kWait);
            QCOMPARE(MemoryVaultBridge::sha256(MemoryVaultBridge::plainBytes(started[i].result().path)), sourceSha(urls[i]));
        }
        // Only the paused D is left, and it is the current download.
        QCOMPARE(state_->entries.value().size(), 1);
        QCOMPARE(state_->current.value()->source.title, QStringLiteral("D"));
    }

    void sameTargetTwice() {
        const QString url = addSource({{"holdAfter", 1000}});
        const auto first = start(url, "Film");
        QTRY_COMPARE_WITH_TIMEOUT(entry("Film")->receivedBytes, 1000, kWait);
        const auto before = entry("Film");
        // Same URL and title means the same target. The second start is rejected without touching
        // the running entry.
        const auto second = start(url, "Film");
        QTRY_VERIFY_WITH_TIMEOUT(second.done(), kWait);
        QCOMPARE(second.failure(), QStringLiteral("This video is already downloading. Use its download controls."));
        QCOMPARE(entry("Film"), before);
        QCOMPARE(state_->entries.value().size(), 1);

        source_->release(pathOf(url));
        QTRY_VERIFY_WITH_TIMEOUT(first.done(), kWait);
        QCOMPARE(MemoryVaultBridge::sha256(MemoryVaultBridge::plainBytes(first.result().path)), sourceSha(url));
    }

    void pauseThenResume() {
        const QString url = addSource({{"holdAfter", 100000}});
        const auto first = start(url, "Film");
        // The pause comes after 100000 bytes, so the resume below must ask for the rest with Range
        // bytes=100000-.
        QTRY_COMPARE_WITH_TIMEOUT(entry("Film")->receivedBytes, 100000, kWait);
        const QString target = entry("Film")->targetPath;

        // waitFor blocks until the stop is done, and by then the running outcome has already
        // settled.
        solv::testing::waitFor(service_->stopDownload(entry("Film")->id, false));
        QVERIFY(first.done());
        QCOMPARE(first.failure(), QStringLiteral("cancelled"));
        QCOMPARE(status("Film"), QStringLiteral("Download paused"));
        QVERIFY(bridge_->calls.contains("/cancel"));
        // After the pause, the bridge keeps the received bytes in the target's .part stream.
        QCOMPARE(bridge_->streams.value(target + ".part").data.size(), 100000);

        source_->release(pathOf(url));
        // Starting again with the same URL and title resumes into the same target rather than
        // making a new one.
        const auto resumed = start(url, "Film");
        QTRY_VERIFY_WITH_TIMEOUT(resumed.done(), kWait);
        QCOMPARE(resumed.result().path, target);
        QCOMPARE(source_->requests(pathOf(url)).last()["range"].toString(), QStringLiteral("bytes=100000-"));
        QCOMPARE(MemoryVaultBridge::sha256(MemoryVaultBridge::plainBytes(target)), sourceSha(url));
    }

    void removePausedDeletesPartialData() {
        const QString url = addSource({{"holdAfter", 1000}});
        const auto started = start(url, "Film");
        QTRY_COMPARE_WITH_TIMEOUT(entry("Film")->receivedBytes, 1000, kWait);
        const QString id = entry("Film")->id;
        solv::testing::waitFor(service_->stopDownload(id, false));
        const QString target = entry("Film")->targetPath;
        // The numbered .part12 checks that remove also deletes numbered part files, not only the
        // fixed suffixes.
        const QStringList partial{".part", ".part.state", ".part.state.tmp", ".part.tail", ".assembling", ".part12"};
        for (const QString& suffix : partial) {
            QFile file(target + suffix);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // true means remove. Every partial file on disk must be gone, along with the entry and the
        // current download.
        solv::testing::waitFor(service_->stopDownload(id, true));
        for (const QString& suffix : partial) QVERIFY2(!QFile::exists(target + suffix), qPrintable(suffix));
        QVERIFY(!entry("Film"));
        QVERIFY(!state_->current.value());
        // Releasing the held source lets its waiting request end.
        source_->release(pathOf(url));
    }

    // A remove that cannot delete the partial data keeps the card, stopped, with the failure.
    void removeThatCannotDeleteKeepsTheCard_data() {
        QTest::addColumn<bool>("running");
        QTest::newRow("paused") << false;
        QTest::newRow("running") << true;
    }
    void removeThatCannotDeleteKeepsTheCard() {
        QFETCH(bool, running);
        const QString url = addSource({{"holdAfter", 1000}});
        const auto started = start(url, "Film");
        QTRY_COMPARE_WITH_TIMEOUT(entry("Film")->receivedBytes, 1000, kWait);
        const QString id = entry("Film")->id;
        if (!running) solv::testing::waitFor(service_->stopDownload(id, false));
        // A folder where a partial file would be: it cannot be deleted as one.
        const QString target = entry("Film")->targetPath;
        // A non-empty directory at the .part.tail path cannot be deleted as a file, so the remove
        // fails with a std::runtime_error.
        QVERIFY(QDir().mkpath(target + ".part.tail/inside"));

        QVERIFY_THROWS_EXCEPTION(std::runtime_error, solv::testing::waitFor(service_->stopDownload(id, true)));
        QCOMPARE(started.failure(), QStringLiteral("cancelled"));
        const auto kept = entry("Film");
        QVERIFY(kept);
        QCOMPARE(kept->errorText(), QStringLiteral("The partial download could not be deleted."));
        // The kept card is paused and not queued, even when the download was running when remove
        // was asked for.
        QVERIFY(kept->paused && !kept->queued);
        QCOMPARE(state_->current.value()->errorText(), kept->errorText());
        source_->release(pathOf(url));

        // Once the obstacle is gone, the remove goes through.
        QVERIFY(QDir(target + ".part.tail").removeRecursively());
        // Once the directory is gone, the same remove succeeds and the card disappears.
        solv::testing::waitFor(service_->stopDownload(id, true));
        QVERIFY(!entry("Film"));
    }

    void stopAll_data() {
        QTest::addColumn<bool>("remove");
        QTest::newRow("pause") << false;
        QTest::newRow("remove") << true;
    }
    void stopAll() {
        QFETCH(bool, remove);
        QStringList urls;
        QList<Started> started;
        // With four downloads, three run and D waits in the queue. stopAll must settle all four as
        // cancelled, including the queued one.
        for (const QString title : {"A", "B", "C", "D"}) {
            urls.append(addSource({{"holdAfter", 1000}}));
            started.append(start(urls.last(), title));
        }
        // C is the last of the three slots to be filled, so waiting for it means all three are
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(entry("C")->receivedBytes == 1000, kWait);
        solv::testing::waitFor(service_->stopAllDownloads(remove));
        for (const auto& s : started) {
            QVERIFY(s.done());
            QCOMPARE(s.failure(), QStringLiteral("cancelled"));
        }
        if (remove) {
            QVERIFY(state_->entries.value().isEmpty());
            QVERIFY(!state_->current.value());
        } else {
            for (const auto& e : state_->entries.value()) QCOMPARE(e.statusText, QStringLiteral("Download paused"));
            QCOMPARE(state_->entries.value().size(), 4);
        }
        for (const QString& url : urls) source_->release(pathOf(url));

        // After stopAll the service still accepts and finishes a new download.
        const auto later = start(addSource(), "Later");
        QTRY_VERIFY_WITH_TIMEOUT(later.done(), kWait);
        later.result();
    }

    void registrationFailureFailsTheDownload() {
        registrar_->fail = true;
        const auto started = start(addSource(), "Film");
        QTRY_VERIFY_WITH_TIMEOUT(started.done(), kWait);
        // The registrar throws std::runtime_error, which failure() reports as "other".
        QCOMPARE(started.failure(), QStringLiteral("other"));
        const auto failed = entry("Film");
        QCOMPARE(failed->statusText, QStringLiteral("Download failed"));
        QCOMPARE(failed->errorText(), QStringLiteral("The saved video could not be registered. Please retry."));
        // The vault file still holds every byte even though registration failed.
        QVERIFY(MemoryVaultBridge::plainBytes(failed->targetPath).size() == kSize);
    }

    // The current download moves to the first running entry, else to the last one.
    void currentDownloadFollows() {
        // A fails after three 503 answers, B stays running on its held source, and C finishes and
        // is removed. B, the only running entry, is current.
        const auto failed = start(addSource({{"fail", QJsonArray{503, 503, 503}}}), "A");
        QTRY_VERIFY_WITH_TIMEOUT(failed.done(), kWait);
        const QString heldUrl = addSource({{"holdAfter", 1000}});
        const auto held = start(heldUrl, "B");
        QTRY_COMPARE_WITH_TIMEOUT(entry("B")->receivedBytes, 1000, kWait);
        const auto quick = start(addSource(), "C");
        QTRY_VERIFY_WITH_TIMEOUT(quick.done(), kWait);
        QCOMPARE(state_->current.value()->source.title, QStringLiteral("B"));

        solv::testing::waitFor(service_->stopDownload(entry("B")->id, false));
        // Once paused, nothing is running, and B is current as the last entry left.
        QCOMPARE(state_->current.value()->source.title, QStringLiteral("B"));
        QVERIFY(state_->current.value()->paused);
        source_->release(pathOf(heldUrl));
    }

    // What the downloads page sees of a start: notices only for failures that show nowhere else.
    void startFromPage_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("notice");  // "-": none
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("success refreshes the saved list") << "ok" << "-" << true;
        QTest::newRow("failure on its card") << "fail" << "-" << false;
        QTest::newRow("same target under another URL")
            << "clash" << "This video is already downloading. Use its download controls." << false;
        QTest::newRow("session changed") << "stale" << "-" << false;
        QTest::newRow("page busy") << "busy" << "-" << false;
        QTest::newRow("page gone") << "gone" << "-" << false;
        QTest::newRow("removed while running") << "removed" << "-" << false;
        QTest::newRow("paused while running") << "paused" << "-" << false;
    }
    void startFromPage() {
        QFETCH(QString, situation);
        QFETCH(QString, notice);
        QFETCH(bool, refreshed);
        // The page view is a plain QObject, and destroying it acts as the page going away.
        auto view = std::make_unique<QObject>();
        // The session generation is 1. The "stale" row starts with 0, so isSessionCurrent returns
        // false.
        int generation = 1;
        bool busy = situation == "busy";
        QStringList notices;
        bool didRefresh = false;
        DownloadPage page{.view = view.get(),
                          .isBusy = [&] { return busy; },
                          .setBusy = [&](bool value) { busy = value; },
                          .isSessionCurrent = [&](int g) { return g == generation; },
                          .refreshSavedList = [&] { didRefresh = true; },
                          .showNotice = [&](const QString& text) { notices.append(text); }};

        const QString heldUrl = addSource({{"holdAfter", 1000}});
        std::optional<Started> held;
        // The "fail" row uses a 500-byte source, which fails as not a playable video and shows on
        // its card.
        QString url = addSource(situation == "fail" ? QJsonObject{{"size", 500}} : QJsonObject{});
        const bool stopped = situation == "removed" || situation == "paused";
        // The "removed" and "paused" rows use the held source, so their download is still running
        // when it is stopped.
        if (stopped) url = heldUrl;
        if (situation == "clash") {
            held = start(heldUrl, "Film");
            QTRY_COMPARE_WITH_TIMEOUT(entry("Film")->receivedBytes, 1000, kWait);
            // Another spelling of the same loopback file: the same target, another card.
            url = heldUrl + "?copy=1";
        }
        Promise<void> run;
        run.settleFrom(startDownloadFromPage(*service_, {.url = url, .source = {.title = "Film"}},
                                             situation == "stale" ? 0 : 1, page));
        // The view is destroyed right after the start begins, before it can finish.
        if (situation == "gone") view.reset();
        if (stopped) {
            QTRY_COMPARE_WITH_TIMEOUT(entry("Film")->receivedBytes, 1000, kWait);
            solv::testing::waitFor(service_->stopDownload(entry("Film")->id, situation == "removed"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(run.isDone(), kWait);
        // waitFor rethrows any failure, so each row also checks that startDownloadFromPage itself
        // does not throw.
        solv::testing::waitFor(run.wait());

        QCOMPARE(notices, notice == "-" ? QStringList{} : QStringList{notice});
        QCOMPARE(didRefresh, refreshed);
        // A busy page or a stale session starts no download at all.
        if (situation == "busy" || situation == "stale") QVERIFY(state_->entries.value().isEmpty());
        source_->release(pathOf(heldUrl));
        // The clash row waits for its held download, so it settles before the next init replaces
        // the service.
        if (held) QTRY_VERIFY_WITH_TIMEOUT(held->done(), kWait);
    }
};

QTEST_GUILESS_MAIN(DownloadServiceTest)
#include "download_service_test.moc"
