// The player without a usable libmpv (run once with a file that is no library and once with a
// library that lacks mpv's functions): no crash, and every operation fails with the reason.
#include <QTest>

#include <functional>

#include "platform/video/mpv_library.h"
#include "platform/video/mpv_video_player.h"
#include "tests/support/coro_wait.h"

using namespace solv::video;

namespace {

using Operation = std::function<QCoro::Task<void>(VideoPlayer&)>;

QString failureOf(QCoro::Task<void> task) {
    try {
        solv::testing::waitFor(std::move(task));
    } catch (const VideoException& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

}  // namespace

Q_DECLARE_METATYPE(Operation)

class MpvLibraryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportsWhyItIsUnusable() {
        const QString error = mpvLibraryError();
        QVERIFY(error.startsWith(QStringLiteral("The video player library could not be loaded")));
        QVERIFY2(error.contains(qEnvironmentVariable("SOLV_EXPECTED_REASON")), qPrintable(error));
        // Asked again, it answers the same without trying again.
        QCOMPARE(mpvLibraryError(), error);
    }

    void everyOperationFailsWithTheReason_data() {
        QTest::addColumn<Operation>("operation");
        QTest::newRow("initialize") << Operation([](VideoPlayer& p) { return p.initialize(); });
        QTest::newRow("play") << Operation([](VideoPlayer& p) { return p.play(); });
        QTest::newRow("pause") << Operation([](VideoPlayer& p) { return p.pause(); });
        QTest::newRow("seek") << Operation([](VideoPlayer& p) { return p.seekTo(1000000); });
        QTest::newRow("speed") << Operation([](VideoPlayer& p) { return p.setSpeed(1.5); });
        QTest::newRow("volume") << Operation([](VideoPlayer& p) { return p.setVolume(0.5); });
    }

    void everyOperationFailsWithTheReason() {
        QFETCH(Operation, operation);
        MpvVideoPlayerFactory factory;
        const auto player = factory.create(VideoSource::network(QStringLiteral("http://127.0.0.1:9/a.mp4")));
        QVERIFY(player);
        QCOMPARE(failureOf(operation(*player)), mpvLibraryError());
        // The first failure changes nothing: the next call fails the same way.
        QCOMPARE(failureOf(player->initialize()), mpvLibraryError());
        QVERIFY(!player->value().isInitialized);
        QVERIFY(!player->value().isPlaying);
    }

    void disposeStillCompletes() {
        MpvVideoPlayer player(VideoSource::file(QStringLiteral("/nonexistent.mp4")));
        QVERIFY(!player.handle());
        QCOMPARE(failureOf(player.dispose()), QString());
        QCOMPARE(failureOf(player.dispose()), QString());
        QCOMPARE(failureOf(player.initialize()), QStringLiteral("The video player was disposed."));
    }
};

QTEST_GUILESS_MAIN(MpvLibraryTest)
#include "mpv_library_test.moc"
