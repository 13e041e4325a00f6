// The playback watchdog on its own: the reload limit, and what a watch that runs out asks for.
#include <QSignalSpy>
#include <QTest>

#include "app/playback/player_watchdog.h"

using namespace solv::playback;
using namespace std::chrono_literals;
using solv::video::VideoValue;

namespace {

constexpr qint64 kSecond = 1'000'000;

VideoValue buffering(qint64 position) {
    VideoValue v;
    v.isInitialized = true;
    v.isBuffering = true;
    v.position = position;
    v.duration = 600 * kSecond;
    return v;
}

VideoValue failed() {
    VideoValue v = buffering(0);
    v.isBuffering = false;
    v.errorDescription = QStringLiteral("broken");
    return v;
}

const PlaybackWatchdog::Situation kPlaying{.playbackWanted = true};

}  // namespace

class PlaybackWatchdogTest : public QObject {
    Q_OBJECT

private slots:
    // Every watch stands down once the automatic reconnections are used up, until a reset.
    void reloadLimit() {
        PlaybackWatchdog dog;
        for (int reload = 1; reload <= kMaxAutomaticReloads; ++reload) {
            dog.observe(failed(), kPlaying);
            QVERIFY(dog.errorRetryArmed());
            QVERIFY(dog.takeAutomaticReload());
            dog.standDown();
        }
        QVERIFY(dog.exhausted());
        QVERIFY(!dog.takeAutomaticReload());
        QCOMPARE(dog.automaticReloads(), kMaxAutomaticReloads);
        dog.observe(failed(), kPlaying);
        QVERIFY(!dog.errorRetryArmed());
        dog.observe(buffering(kSecond), kPlaying);
        QVERIFY(!dog.stallArmed());

        dog.reset();
        QVERIFY(!dog.exhausted());
        dog.observe(buffering(kSecond), kPlaying);
        QVERIFY(dog.stallArmed());
    }

    // A stall watch that runs out asks for a reconnection only when the position still stands
    // where it was; otherwise the value is looked at again.
    void stallWatchRunsOut_data() {
        QTest::addColumn<qint64>("movedUs");
        QTest::addColumn<bool>("reload");
        QTest::newRow("stands still") << qint64(0) << true;
        QTest::newRow("just under a second") << kSecond - 1 << true;
        QTest::newRow("a second on") << kSecond << false;
    }
    void stallWatchRunsOut() {
        QFETCH(qint64, movedUs);
        QFETCH(bool, reload);
        PlaybackWatchdog dog;
        dog.setTimings(1h, 1ms, 15s);
        dog.setReader([movedUs] { return PlaybackWatchdog::Reading{buffering(10 * kSecond + movedUs), kPlaying}; });
        QSignalSpy reloads(&dog, &PlaybackWatchdog::reloadDue);
        QSignalSpy rechecks(&dog, &PlaybackWatchdog::recheckDue);
        dog.observe(buffering(10 * kSecond), kPlaying);
        QVERIFY(dog.stallArmed());
        QTRY_COMPARE(reloads.count() + rechecks.count(), 1);
        QCOMPARE(reloads.count(), reload ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(PlaybackWatchdogTest)
#include "player_watchdog_test.moc"
