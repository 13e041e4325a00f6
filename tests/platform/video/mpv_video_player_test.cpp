// The mpv player against the loopback media server and the sample files: loading, playback, seeks,
// speed and volume, request headers, dispose at any point, and what a stalled, cut or changed
// stream looks like in the value.
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>

#include <mpv/client.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "platform/video/mpv_video_player.h"
#include "tests/support/coro_wait.h"
#include "tests/support/standin_process.h"

using namespace solv::video;
using solv::testing::StandinProcess;

namespace {

// Positions and durations in the player's value are in microseconds; this constant is one second.
constexpr qint64 kSecond = 1000000;
// Generous: the machine may be busy; every wait ends as soon as its condition holds.
constexpr int kPatience = 60000;

// Names the folder of sample files; initTestCase fails the whole case when it is unset.
QString mediaDir() {
    return qEnvironmentVariable("SOLVANTINE_MEDIA_DIR");
}

// What an operation ended with: nothing, or the message of its VideoException.
std::optional<QString> failureOf(QCoro::Task<void> task) {
    // Only VideoException is caught, so any other exception propagates out of the test function.
    try {
        solv::testing::waitFor(std::move(task));
        return std::nullopt;
    } catch (const VideoException& error) {
        return QString::fromUtf8(error.what());
    }
}

// Reads a property straight from the mpv handle, bypassing the player's value, so tests see what
// mpv itself holds. A null answer becomes an empty string.
QString mpvProperty(const MpvVideoPlayer& player, const char* name) {
    char* text = mpv_get_property_string(player.handle().get(), name);
    const QString value = text ? QString::fromUtf8(text) : QString();
    mpv_free(text);
    return value;
}

// Runs a task to its end in the background, remembering how it ended.
struct Background {
    // Set last, after failure, so a waiter that sees done also sees how the task ended.
    bool done = false;
    std::optional<QString> failure;
};

// Callers never await the returned task. The shared Background stays alive for whichever side ends
// last, even when the player is destroyed first.
QCoro::Task<void> runInBackground(QCoro::Task<void> task, std::shared_ptr<Background> into) {
    try {
        co_await std::move(task);
    } catch (const VideoException& error) {
        into->failure = QString::fromUtf8(error.what());
    }
    into->done = true;
}

}  // namespace

class MpvVideoPlayerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandinProcess> server_;

    // A media URL is the server's origin, then /media/, then the file name.
    QString url(const QString& name) const { return server_->origin() + QStringLiteral("/media/") + name; }

    // Builds a network player for a served sample, with optional request headers.
    std::unique_ptr<MpvVideoPlayer> network(const QString& name,
                                            QList<QPair<QByteArray, QByteArray>> headers = {}) {
        return std::make_unique<MpvVideoPlayer>(VideoSource::network(url(name), std::move(headers)));
    }

    // Adds one rule to the server; cleanup removes all rules, so each test starts from plain
    // serving.
    void rule(const QJsonObject& rule) { server_->control("POST", QStringLiteral("rules"), rule); }

private Q_SLOTS:
    void initTestCase() {
        // Without the sample folder the server has nothing to serve.
        QVERIFY2(!mediaDir().isEmpty(), "SOLVANTINE_MEDIA_DIR names the sample videos");
        // One server process serves the whole test case. Tests change its behaviour only through
        // control requests.
        server_ = std::make_unique<StandinProcess>(QStringLiteral("media_server.py"),
                                                   QStringList{QStringLiteral("--media"), mediaDir()});
    }

    void cleanup() {
        // Also undoes the film.mp4 alias from aChangedFileIsReadAsItIsNow, so later tests get the
        // real film again.
        server_->control("DELETE", QStringLiteral("rules"));
        server_->control("POST", QStringLiteral("alias"), QJsonObject{{"name", "film.mp4"}, {"to", ""}});
    }

    void initializeReportsTheMediaOrItsFailure_data() {
        QTest::addColumn<QString>("location");  // "file:" + a sample's name, or a URL path on the server
        QTest::addColumn<QJsonObject>("serverRule");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("seconds");  // 0: initialise fails
        QTest::newRow("mp4 over http") << "film.mp4" << QJsonObject{} << QSize(640, 360) << 120;
        QTest::newRow("mkv over http") << "clip.mkv" << QJsonObject{} << QSize(480, 270) << 10;
        QTest::newRow("local file") << "file:short.mp4" << QJsonObject{} << QSize(320, 240) << 6;
        // Sound without a picture is ready with its duration; its size stays unknown.
        QTest::newRow("audio only over http") << "audio.m4a" << QJsonObject{} << QSize(0, 0) << 30;
        QTest::newRow("audio only file") << "file:audio.m4a" << QJsonObject{} << QSize(0, 0) << 30;
        QTest::newRow("not found") << "missing.mp4" << QJsonObject{} << QSize() << 0;
        // A count of -1 keeps the rule for every request, so retries get 503 too.
        QTest::newRow("server error")
            << "film.mp4" << QJsonObject{{"status", 503}, {"count", -1}} << QSize() << 0;
        // The file is served fine but is not media, so initialise must still fail.
        QTest::newRow("not a video") << "garbage.mp4" << QJsonObject{} << QSize() << 0;
        QTest::newRow("missing file") << "file:missing.mp4" << QJsonObject{} << QSize() << 0;
    }
    void initializeReportsTheMediaOrItsFailure() {
        QFETCH(QString, location);
        QFETCH(QJsonObject, serverRule);
        QFETCH(QSize, size);
        QFETCH(int, seconds);
        if (!serverRule.isEmpty()) rule(serverRule);
        const bool isFile = location.startsWith(QLatin1String("file:"));
        // For "file:" rows, mid(5) drops the prefix and the name is looked up in the sample folder
        // on disk.
        MpvVideoPlayer player(isFile ? VideoSource::file(mediaDir() + QLatin1Char('/') + location.mid(5))
                                     : VideoSource::network(url(location)));
        // The spy is set before initialize, so changes made while loading are counted.
        QSignalSpy changes(&player, &VideoPlayer::valueChanged);
        const std::optional<QString> failure = failureOf(player.initialize());
        if (seconds == 0) {
            QVERIFY(failure);
            QVERIFY(!failure->isEmpty());
            QVERIFY(!player.value().isInitialized);
            // A failed load records a description in the value as well as throwing.
            QVERIFY(player.value().errorDescription);
            // Asking again gives the same answer rather than loading again.
            QCOMPARE(failureOf(player.initialize()), failure);
            return;
        }
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QVERIFY(player.value().isInitialized);
        QCOMPARE(player.value().size, size);
        // The duration must be within half a second of the row's value; for example, 120 allows
        // 119.5 to 120.5 seconds.
        QVERIFY(std::abs(player.value().duration - seconds * kSecond) < kSecond / 2);
        QVERIFY(!player.value().isPlaying);
        QVERIFY(!player.value().errorDescription);
        QVERIFY(!changes.isEmpty());
        // A second initialize on a loaded player succeeds without loading again.
        QVERIFY(failureOf(player.initialize()) == std::nullopt);
        // It plays, even where no sound device exists (sound-only media would end at once).
        QVERIFY(!failureOf(player.play()));
        // Requiring a position past zero shows that frames advance, not just that the player
        // unpaused.
        QTRY_VERIFY_WITH_TIMEOUT(player.value().isPlaying && player.value().position > 0, kPatience);
        QVERIFY(!player.value().errorDescription);
    }

    void refusesUnsafeSources_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QByteArray>("headerValue");
        // A network source may not read local files through a file URL.
        QTest::newRow("file URL as a network source") << "file:///etc/passwd" << QByteArray() << QByteArray();
        // A URL that wraps another protocol inside it is refused too.
        QTest::newRow("another protocol") << "lavf://http://127.0.0.1:1/x" << QByteArray() << QByteArray();
        // An empty URL in these rows means the normal short.mp4 URL, so only the header makes the
        // source invalid; CR LF would start a new header line.
        QTest::newRow("line break in a value")
            << "" << QByteArray("X-Token") << QByteArray("a\r\nHost: elsewhere");
        QTest::newRow("colon in a name") << "" << QByteArray("X-A: b") << QByteArray("c");
    }
    void refusesUnsafeSources() {
        QFETCH(QString, url);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, headerValue);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!headerName.isEmpty()) headers.append({headerName, headerValue});
        MpvVideoPlayer player(VideoSource::network(url.isEmpty() ? this->url("short.mp4") : url, headers));
        // The refusal comes at initialise, and the player stays uninitialised.
        QVERIFY(failureOf(player.initialize()));
        QVERIFY(!player.value().isInitialized);
    }

    void sendsTheSourceHeaders() {
        auto player = network(QStringLiteral("short.mp4"),
                              {{"X-Token", "one, two"}, {"Referer", "https://example.test/"}});
        QVERIFY(!failureOf(player->initialize()));
        const QJsonArray requests = server_->control("GET", QStringLiteral("requests")).toArray();
        QVERIFY(!requests.isEmpty());
        // The last request is checked, since a load may send several.
        const QJsonObject headers = requests.last().toObject().value("headers").toObject();
        QCOMPARE(headers.value("X-Token").toString(), QStringLiteral("one, two"));
        QCOMPARE(headers.value("Referer").toString(), QStringLiteral("https://example.test/"));
    }

    void playsPausesAndSeeks() {
        auto player = network(QStringLiteral("film.mp4"));
        QVERIFY(!failureOf(player->initialize()));
        QVERIFY(!failureOf(player->play()));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isPlaying && player->value().position > 0, kPatience);
        QVERIFY(!failureOf(player->pause()));
        QTRY_VERIFY_WITH_TIMEOUT(!player->value().isPlaying, kPatience);

        // Seeks while paused; the position must reach 60 seconds to within one.
        QVERIFY(!failureOf(player->seekTo(60 * kSecond)));
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player->value().position - 60 * kSecond) < kSecond, kPatience);
        // After the seek the cache refills; the wait holds until it no longer reports buffering.
        QTRY_VERIFY_WITH_TIMEOUT(!player->value().isBuffering, kPatience);
        // The cache reads ahead from the seek target; what it holds shows as buffered.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(player->value().buffered.begin(), player->value().buffered.end(),
                                             [&](const BufferedRange& r) {
                                                 // A non-empty range that starts at or before the
                                                 // current position.
                                                 return r.start <= player->value().position &&
                                                        r.end > r.start;
                                             }),
                                 kPatience);
        // Seeking and refilling the cache did not restart the paused player.
        QVERIFY(!player->value().isPlaying);
    }

    void playAtTheEndStartsAgain() {
        auto player = network(QStringLiteral("short.mp4"));
        QVERIFY(!failureOf(player->initialize()));
        // Four times speed gets through the six-second file quickly.
        QVERIFY(!failureOf(player->setSpeed(4)));
        QVERIFY(!failureOf(player->play()));
        // Playing to the end pauses on the last picture, and no error shows.
        QTRY_VERIFY_WITH_TIMEOUT(!player->value().isPlaying && player->value().position > 5 * kSecond,
                                 kPatience);
        QVERIFY(!player->value().errorDescription);
        // Playing after the end restarts from the start, shown by the position falling back under
        // five seconds.
        QVERIFY(!failureOf(player->play()));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isPlaying && player->value().position < 5 * kSecond,
                                 kPatience);
    }

    void setsSpeedAndVolume_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<double>("argument");
        QTest::addColumn<QString>("stored");  // empty: refused
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // The expected values are mpv's own property strings, which have six decimals.
        QTest::newRow("speed 2") << "speed" << 2.0 << "2.000000";
        QTest::newRow("speed 0.5") << "speed" << 0.5 << "0.500000";
        // Zero, negative, NaN and infinite speeds are refused and leave mpv's speed unchanged.
        QTest::newRow("speed 0") << "speed" << 0.0 << "";
        QTest::newRow("speed negative") << "speed" << -1.0 << "";
        QTest::newRow("speed NaN") << "speed" << nan << "";
        QTest::newRow("speed infinite") << "speed" << inf << "";
        // The player's volume runs from 0 to 1 and mpv's from 0 to 100. Out-of-range values are
        // clamped rather than refused: 1.5 becomes 100 and -0.2 becomes 0.
        QTest::newRow("volume half") << "volume" << 0.5 << "50.000000";
        QTest::newRow("volume above one") << "volume" << 1.5 << "100.000000";
        QTest::newRow("volume below zero") << "volume" << -0.2 << "0.000000";
        // NaN has no place to clamp to, so it is refused.
        QTest::newRow("volume NaN") << "volume" << nan << "";
    }
    void setsSpeedAndVolume() {
        QFETCH(QString, operation);
        QFETCH(double, argument);
        QFETCH(QString, stored);
        auto player = network(QStringLiteral("short.mp4"));
        QVERIFY(!failureOf(player->initialize()));
        const bool speed = operation == QLatin1String("speed");
        // Read beforehand, so a refused call can be shown to leave mpv's property as it was.
        const QString before = mpvProperty(*player, speed ? "speed" : "volume");
        const std::optional<QString> failure =
            failureOf(speed ? player->setSpeed(argument) : player->setVolume(argument));
        // The call must fail exactly when the row expects a refusal.
        QCOMPARE(bool(failure), stored.isEmpty());
        QCOMPARE(mpvProperty(*player, speed ? "speed" : "volume"), stored.isEmpty() ? before : stored);
    }

    // The handle starts on a worker; a player disposed (or deleted) before it comes never takes it.
    void disposeBeforeTheHandleStarts() {
        // Runs once keeping the player after dispose and once deleting it.
        for (const bool deleted : {false, true}) {
            auto player = network(QStringLiteral("film.mp4"));
            QSignalSpy released(player.get(), &MpvVideoPlayer::released);
            auto loading = std::make_shared<Background>();
            // dispose follows at once, before the worker's answer about the handle can come back.
            runInBackground(player->initialize(), loading);
            QVERIFY(!failureOf(player->dispose()));
            // dispose releases at once and signals released exactly once.
            QCOMPARE(released.size(), 1);
            if (deleted) player.reset();
            // The start's answer is posted once its worker is done; then it is delivered.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            QTRY_VERIFY_WITH_TIMEOUT(loading->done, kPatience);
            // Either way, the pending load ends in failure.
            QVERIFY(loading->failure);
            if (deleted) continue;
            // The late handle was not taken up: there is no handle and no second released signal.
            QVERIFY(!player->handle());
            QCOMPARE(released.size(), 1);
            // Once disposed, the player refuses to initialise again, with this message.
            QCOMPARE(failureOf(player->initialize()), QStringLiteral("The video player was disposed."));
        }
    }

    // A view that said it would draw the player but never attaches holds the load back a moment only.
    void loadsWithoutTheAwaitedOutput() {
        auto player = network(QStringLiteral("clip.mkv"));
        // Tells the player a view will draw it; no view ever attaches here.
        player->expectVideoOutput();
        auto loading = std::make_shared<Background>();
        runInBackground(player->initialize(), loading);
        QTRY_VERIFY_WITH_TIMEOUT(loading->done, kPatience);
        QVERIFY2(!loading->failure, qPrintable(loading->failure.value_or(QString())));
        // The load still completes, with the clip's real size, even without the output.
        QCOMPARE(player->value().size, QSize(480, 270));
    }

    void disposeEndsEverything_data() {
        QTest::addColumn<bool>("whileLoading");
        QTest::addColumn<bool>("awaitingOutput");
        QTest::newRow("while loading") << true << false;
        QTest::newRow("while the load waits for a view's output") << true << true;
        QTest::newRow("after loading") << false << false;
    }
    void disposeEndsEverything() {
        QFETCH(bool, whileLoading);
        QFETCH(bool, awaitingOutput);
        // A server that never answers keeps the load going for as long as the test wants.
        if (whileLoading) rule({{"stallAfterBytes", 0}, {"count", -1}});
        auto player = network(QStringLiteral("film.mp4"));
        // The QPointer shows at the end that resetting the unique_ptr really destroyed the player.
        QPointer<VideoPlayer> guard(player.get());
        if (awaitingOutput) player->expectVideoOutput();
        auto loading = std::make_shared<Background>();
        runInBackground(player->initialize(), loading);
        // In the "after loading" row, the load must finish before dispose.
        if (!whileLoading) QTRY_VERIFY_WITH_TIMEOUT(loading->done, kPatience);
        // Once the handle is there, the load is held for the output that never comes.
        if (awaitingOutput) QTRY_VERIFY_WITH_TIMEOUT(player->handle(), kPatience);
        QSignalSpy released(player.get(), &MpvVideoPlayer::released);
        QVERIFY(!failureOf(player->dispose()));
        // Exactly one released signal, and it stays one across the second dispose below.
        QCOMPARE(released.size(), 1);
        QVERIFY(!player->handle());
        QTRY_VERIFY_WITH_TIMEOUT(loading->done, kPatience);
        // A load cut short by dispose fails; one that had already finished did not.
        QCOMPARE(bool(loading->failure), whileLoading);
        // Everything after dispose is refused; a second dispose is harmless.
        QVERIFY(failureOf(player->play()));
        QVERIFY(failureOf(player->seekTo(kSecond)));
        QVERIFY(failureOf(player->initialize()));
        QVERIFY(!failureOf(player->dispose()));
        QCOMPARE(released.size(), 1);
        player.reset();
        QVERIFY(!guard);
    }

    void destroyingWithOperationsPendingIsSafe() {
        // Every request stalls, so initialise is still pending when the player is destroyed.
        rule({{"stallAfterBytes", 0}, {"count", -1}});
        auto player = network(QStringLiteral("film.mp4"));
        auto loading = std::make_shared<Background>();
        runInBackground(player->initialize(), loading);
        // Destroying the player with initialise pending must still end that task, with a failure.
        player.reset();
        QTRY_VERIFY_WITH_TIMEOUT(loading->done, kPatience);
        QVERIFY(loading->failure);
    }

    void stalledStreamShowsBufferingThenGoesOn() {
        // About five seconds of the film arrive, then nothing until the server is released.
        rule({{"pathContains", "film"}, {"stallAfterBytes", 300000}, {"count", 1}});
        auto player = network(QStringLiteral("film.mp4"));
        QVERIFY(!failureOf(player->initialize()));
        QVERIFY(!failureOf(player->setSpeed(4)));
        QVERIFY(!failureOf(player->play()));
        // mpv may report the waiting cache before the unpause that play() asked for.
        QTRY_VERIFY_WITH_TIMEOUT(player->value().isBuffering && player->value().isPlaying, kPatience);
        // The position at the stall; after release, playback must move on more than a second past
        // it.
        const qint64 stalledAt = player->value().position;
        QVERIFY(!player->value().errorDescription);
        // Lets the stalled reply continue.
        server_->control("POST", QStringLiteral("release"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !player->value().isBuffering && player->value().position > stalledAt + kSecond, kPatience);
    }

    void droppedConnectionResumesWhereItBroke() {
        // Cut after about a third of the film; the reply to the next range request goes on.
        rule({{"pathContains", "film"}, {"dropAfterBytes", 2000000}, {"count", 1}});
        auto player = network(QStringLiteral("film.mp4"));
        QVERIFY(!failureOf(player->initialize()));
        // Waits until the cache holds data to within two seconds of the end, which only the
        // resumed request can supply.
        QTRY_VERIFY_WITH_TIMEOUT(
            !player->value().buffered.isEmpty() &&
                player->value().buffered.last().end > player->value().duration - 2 * kSecond,
            kPatience);
        const QJsonArray requests = server_->control("GET", QStringLiteral("requests")).toArray();
        QCOMPARE(requests.last().toObject().value("range").toString(), QStringLiteral("bytes=2000000-"));
        QVERIFY(!player->value().errorDescription);
    }

    void streamCutShortIsAnErrorNotTheEnd() {
        // Cut, and every later request fails: the stream ends well before the video does.
        rule({{"pathContains", "film"}, {"dropAfterBytes", 600000}, {"count", 1}});
        rule({{"pathContains", "film"}, {"status", 503}, {"count", -1}});
        auto player = network(QStringLiteral("film.mp4"));
        QVERIFY(!failureOf(player->initialize()));
        // Eight times speed reaches the cut quickly.
        QVERIFY(!failureOf(player->setSpeed(8)));
        QVERIFY(!failureOf(player->play()));
        QTRY_VERIFY_WITH_TIMEOUT(player->value().errorDescription, kPatience);
        // The error comes at least a minute before the end, so it cannot be the normal end of the
        // film.
        QVERIFY(player->value().position < player->value().duration - 60 * kSecond);
        // The error also stops playback.
        QVERIFY(!player->value().isPlaying);
    }

    void aChangedFileIsReadAsItIsNow() {
        // The same URL serves another file from now on: a new player sees the new one.
        server_->control("POST", QStringLiteral("alias"),
                         QJsonObject{{"name", "film.mp4"}, {"to", "clip.mkv"}});
        auto player = network(QStringLiteral("film.mp4"));
        QVERIFY(!failureOf(player->initialize()));
        // Only clip.mkv has this size and a duration of about ten seconds, so the new file was
        // read.
        QCOMPARE(player->value().size, QSize(480, 270));
        QVERIFY(player->value().duration < 11 * kSecond);
    }
};

// The player needs an event loop but no GUI application.
QTEST_GUILESS_MAIN(MpvVideoPlayerTest)
#include "mpv_video_player_test.moc"
