// The player screen and the recent-playback page as they are drawn: loading, error and playing
// states, scripted and with real video from the loopback media server (screenshots for people to
// look at), Escape leaving, and a recent video resumed.
#include <QtQml/qqmlextensionplugin.h>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/library/account_library.h"
#include "app/library/library_stores.h"
#include "app/playback/display_control.h"
#include "app/playback/player_controller.h"
#include "app/playback/recent_playback.h"
#include "app/services/native_bridge.h"
#include "app/ui/view_services.h"
#include "platform/preferences/preferences_store.h"
#include "platform/video/mpv_video_player.h"
#include "tests/app/playback/fake_video_player.h"
#include "tests/app/playback/scripted_display_channel.h"
#include "tests/support/coro_wait.h"
#include "tests/support/app_view_test.h"
#include "tests/support/poster_stand_ins.h"
#include "tests/support/qml_scene.h"
#include "tests/support/standin_process.h"

// Links the static QML plugins so the engine can resolve the Solvantine modules behind the qrc
// pages pushed below.
Q_IMPORT_QML_PLUGIN(Solvantine_PlaybackPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_VideoPlugin)

using namespace solv::playback;
using solv::library::RecentPlaybackEntry;

namespace {

// Generous: the machine may be busy; every wait ends as soon as its condition holds.
constexpr int kPatience = 60000;

// A colour counts as black when each channel is below 24, so near-black passes as well as pure
// black.
bool isBlack(const QColor& c) {
    return c.red() < 24 && c.green() < 24 && c.blue() < 24;
}

// The page pushed above a first page, as the root navigator shows it.
constexpr char kScene[] = R"(
import QtQuick
import QtQuick.Controls
StackView {
    property url page
    property var pageProperties
    initialItem: Item { objectName: "firstPage" }
    Component.onCompleted: push(page, pageProperties, StackView.Immediate)
}
)";

// Builds the services that the player and recents pages read, then hands them to the view's
// engine. Members are built in declaration order: the store needs dir, the library needs the
// store, recents need the library, and display needs channel and bridge. Moving one above what it
// uses would pass an unbuilt object.
struct Views {
    QTemporaryDir dir;
    // The preferences file sits in the temporary directory, so each Views starts empty.
    solv::preferences::PreferencesStore store{dir.filePath(QStringLiteral("prefs.json"))};
    solv::library::AccountLibrary library{store};
    solv::library::RecentPlaybackStore recents{library};
    solv::testing::FakeVideoFactory videos;
    solv::video::MpvVideoPlayerFactory mpv;
    solv::testing::ScriptedDisplayChannel channel;
    solv::services::NativeBridge bridge;
    CaptureProtectionManager display{channel, bridge, false};
    PlayerServices player;
    QList<RecentPlaybackEntry> resumed;
    // The resume callback only records the entry, so recentVideosResume can check what a click
    // asked to resume without opening a player.
    RecentPlaybackViewServices recentViews{&recents, [this](QObject*, RecentPlaybackEntry entry) -> QCoro::Task<void> {
                                               resumed << entry;
                                               co_return;
                                           }};
    // The recents' thumbnails draw through the posters' pipeline.
    solv::testing::PosterStandIns posters;
    solv::testing::ViewFixture view;

    // Real video plays through mpv; the controls then stay up for the screenshots.
    explicit Views(bool realVideo = false) {
        // Binds the library to an owner before any page reads it; the recents test records entries
        // against library.binding().
        library.bindOwner(QStringLiteral("owner-1"));
        // The cast gives both branches of the conditional the common factory pointer type.
        player.videoFactory = realVideo ? static_cast<solv::video::VideoPlayerFactory*>(&mpv) : &videos;
        if (realVideo) player.timings.controlsHide = std::chrono::minutes(10);
        player.display = &display;
        player.library = &library;
        // The player and recents services go to the same engine, so either page can be shown from
        // one Views.
        solv::ui::provideViewServices(view.engine, player);
        solv::ui::provideViewServices(view.engine, recentViews);
        posters.provideTo(view.engine);
    }

    // Pushes PlayerScreen above firstPage with a Player route. The route's title is the text that
    // playerTitle is checked against later.
    bool showPlayer(QSize size = {960, 600},
                    const QString& url = QStringLiteral("http://127.0.0.1:9/stream/film.mp4")) {
        solv::media::routes::Player route;
        route.url = url;
        route.source.title = QStringLiteral("The Lighthouse Keeper");
        route.source.sourceUrl = QStringLiteral("https://cdn.example.test/film");
        return view.show(kScene, size,
                         {{"page", QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Playback/PlayerScreen.qml"))},
                          {"pageProperties", QVariantMap{{QStringLiteral("route"), QVariant::fromValue(route)}}}},
                         true);
    }
    bool showRecents() {
        return view.show(kScene, {720, 640},
                         {{"page", QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Playback/RecentPlaybackPage.qml"))},
                          {"pageProperties", QVariantMap{}}});
    }
    // Looks up an item by objectName below the root and may return null. text() returns
    // "<missing>" and shown() returns false for an absent item, so a failing check reports the
    // lookup instead of crashing.
    QQuickItem* named(const char* name) const { return solv::testing::itemBelow(view.root(), QLatin1String(name)); }
    QString text(const char* name) const {
        QQuickItem* item = named(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shown(const char* name) const {
        QQuickItem* item = named(name);
        return item && item->isVisible();
    }
    // Reads the controller from the playerScreen item; this is null while no player page is shown.
    PlayerController* controller() const {
        QQuickItem* page = named("playerScreen");
        return page ? page->property("controller").value<PlayerController*>() : nullptr;
    }
    // Some of the picture shows at the sides of the transport, where testsrc2 is never all dark.
    bool pictureShows(const QSize& size) const {
        // Samples four points: the left and right eighths at mid-height, and the quarter marks a
        // third of the way down. It returns true at the first one that is not black.
        const QImage frame = view.window()->grabWindow();
        for (const QPoint p :
             {QPoint(size.width() / 8, size.height() / 2), QPoint(size.width() * 7 / 8, size.height() / 2),
              QPoint(size.width() / 4, size.height() / 3), QPoint(size.width() * 3 / 4, size.height() / 3)})
            if (!isBlack(frame.pixelColor(p))) return true;
        return false;
    }
};

}  // namespace

// One loopback media server process serves the whole test case. Its rules are cleared after every
// test, so a stall or error rule set by one test never reaches the next.
class PlayerViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<solv::testing::StandinProcess> media_;

    // Builds a URL for a sample file under the server's /media/ path.
    QString mediaUrl(const char* name) const {
        return media_->origin() + QStringLiteral("/media/") + QLatin1String(name);
    }
    // Posts one rule to the server's "rules" control endpoint; cleanup() deletes them all.
    void mediaRule(const QJsonObject& rule) const { media_->control("POST", QStringLiteral("rules"), rule); }

private slots:
    // Fails at once when SOLVANTINE_MEDIA_DIR is unset, then starts the server with that directory
    // as --media.
    void initTestCase() {
        // The picture is drawn through OpenGL.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        const QString samples = qEnvironmentVariable("SOLVANTINE_MEDIA_DIR");
        QVERIFY2(!samples.isEmpty(), "SOLVANTINE_MEDIA_DIR names the sample videos");
        media_ = std::make_unique<solv::testing::StandinProcess>(
            QStringLiteral("media_server.py"), QStringList{QStringLiteral("--media"), samples});
    }
    void cleanup() { media_->control("DELETE", QStringLiteral("rules")); }
    void cleanupTestCase() { media_.reset(); }

    // The fake player's start waits on a promise, so the loading panel stays up until
    // init.setValue() releases it. Only then do the controls replace it.
    void loadingThenPlaying() {
        Views v;
        solv::async::Promise<void> init;
        // configure runs for each fake player the factory makes, so the player this page opens
        // gets the gate.
        v.videos.configure = [&init](solv::testing::FakeVideoPlayer& p) { p.initGate = init; };
        QVERIFY(v.showPlayer());
        QTRY_VERIFY(v.shown("playbackErrorPanel"));
        QCOMPARE(v.text("playerPanelTitle"), QStringLiteral("Preparing your video"));
        QCOMPARE(v.text("playerPanelMessage"),
                 QStringLiteral("Getting your stream ready. Settle in and enjoy the show."));
        QVERIFY(!v.shown("playerPanelRetry"));
        QVERIFY(v.view.screenshot("player_loading"));

        init.setValue();
        QTRY_VERIFY(v.shown("playerControlsOverlay"));
        QVERIFY(!v.shown("playbackErrorPanel"));
        QCOMPARE(v.text("playerTitle"), QStringLiteral("The Lighthouse Keeper"));
        QCOMPARE(v.text("playerBadge"), QStringLiteral("LIVE"));
        QCOMPARE(v.named("player-play-button")->property("label").toString(), QStringLiteral("Pause"));
        QCOMPARE(v.text("playerDuration"), QStringLiteral("/  10:00"));
        QCOMPARE(v.text("playerSpeed"), QStringLiteral("1x"));
        QVERIFY(v.named("player-surface")->hasActiveFocus());
        // A position of 75,000,000 µs is 75 s, which gives "01:15"; isBuffering turns on the
        // buffering indicator.
        v.videos.last()->update([](auto& value) {
            value.position = 75'000'000;
            value.buffered = {{0, 200'000'000}};
            value.isBuffering = true;
        });
        QTRY_COMPARE(v.text("playerPosition"), QStringLiteral("01:15"));
        QVERIFY(v.shown("playerBuffering"));
        QVERIFY(v.view.screenshot("player_playing"));

        // Space on the surface pauses; Escape leaves the screen.
        QTest::keyClick(v.view.window(), Qt::Key_Space);
        QTRY_VERIFY(!v.videos.last()->value().isPlaying);
        QCOMPARE(v.named("player-play-button")->property("label").toString(), QStringLiteral("Play"));
        QTest::keyClick(v.view.window(), Qt::Key_Escape);
        // Depth 1 means the player page was popped and only firstPage is left.
        QTRY_COMPARE(v.view.root()->property("depth").toInt(), 1);
    }

    // The timeline under the pointer and the keys: a click or a drag seeks where it ends, and the
    // arrows step 10 s from where the video is.
    void timelineSeeksWhereTheViewerPoints_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<qint64>("target");  // ms
        QTest::newRow("click at 60 %") << "click 0.6" << qint64(360'000);
        QTest::newRow("drag from 20 % to 60 %") << "drag 0.2 0.6" << qint64(360'000);
        QTest::newRow("drag back to 5 %") << "drag 0.5 0.05" << qint64(30'000);
        QTest::newRow("Right on the timeline") << "key right" << qint64(85'000);
        QTest::newRow("Left on the timeline") << "key left" << qint64(65'000);
    }
    void timelineSeeksWhereTheViewerPoints() {
        QFETCH(QString, input);
        QFETCH(qint64, target);
        Views v;
        // Keeps the controls up so the timeline stays visible for the whole input.
        v.player.timings.controlsHide = std::chrono::minutes(10);
        QVERIFY(v.showPlayer());
        QTRY_VERIFY(v.shown("playerControlsOverlay"));
        solv::testing::FakeVideoPlayer* video = v.videos.last();
        // The position is set before any input, so the arrow keys step from 75 s.
        video->update([](auto& value) { value.position = 75'000'000; });
        QTRY_COMPARE(v.text("playerPosition"), QStringLiteral("01:15"));
        QQuickItem* timeline = v.named("player-timeline");
        QVERIFY(timeline && timeline->isVisible());
        QQuickWindow* window = v.view.window();
        // The point where the handle's centre stands at `fraction` of the track, in the window.
        const auto at = [timeline](double fraction) {
            const double handle = timeline->property("handle").value<QQuickItem*>()->width();
            const double left = timeline->property("leftPadding").toDouble() + handle / 2;
            const double width = timeline->property("availableWidth").toDouble() - handle;
            return timeline->mapToScene(QPointF(left + width * fraction, timeline->height() / 2)).toPoint();
        };
        const QStringList words = input.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("click")) {
            QTest::mouseClick(window, Qt::LeftButton, {}, at(words[1].toDouble()));
        } else if (words[0] == QLatin1String("drag")) {
            const double from = words[1].toDouble();
            const double to = words[2].toDouble();
            QTest::mousePress(window, Qt::LeftButton, {}, at(from));
            // Moves in ten equal steps so the slider sees a drag through intermediate points, not
            // a jump.
            for (int step = 1; step <= 10; ++step) QTest::mouseMove(window, at(from + (to - from) * step / 10));
            // The handle stays under the pointer while it is held.
            QTRY_VERIFY(std::abs(timeline->property("value").toDouble() - target) < 1500);
            QTest::mouseRelease(window, Qt::LeftButton, {}, at(to));
        } else {
            timeline->forceActiveFocus();
            QTest::keyClick(window, words[1] == QLatin1String("right") ? Qt::Key_Right : Qt::Key_Left);
        }
        // The player is asked for that place, and keeps playing there.
        QTRY_VERIFY(video->calls.filter(QStringLiteral("seek ")).size() == 1);
        // Each call is recorded as "seek " followed by microseconds. mid(5) drops the prefix and
        // dividing by 1000 gives milliseconds, which are compared with a 1.5 s tolerance.
        const qint64 asked = video->calls.filter(QStringLiteral("seek ")).first().mid(5).toLongLong() / 1000;
        QVERIFY2(std::abs(asked - target) < 1500, qPrintable(QString::number(asked)));
        QTRY_VERIFY(video->value().isPlaying);
        QTRY_VERIFY(std::abs(timeline->property("value").toDouble() - target) < 1500);
    }

    // The keyboard's media keys as Linux delivers them, and Enter on a focused control.
    void playPauseKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("playingAfterOne");
        QTest::addColumn<bool>("playingAfterTwo");
        QTest::newRow("media play toggles") << int(Qt::Key_MediaPlay) << "" << false << true;
        QTest::newRow("media toggle toggles") << int(Qt::Key_MediaTogglePlayPause) << "" << false << true;
        QTest::newRow("media pause pauses") << int(Qt::Key_MediaPause) << "" << false << false;
        QTest::newRow("media play on a focused button")
            << int(Qt::Key_MediaPlay) << "playerMute" << false << true;
        QTest::newRow("Return on the play button") << int(Qt::Key_Return) << "player-play-button" << false << true;
        QTest::newRow("keypad Enter on the play button")
            << int(Qt::Key_Enter) << "player-play-button" << false << true;
        QTest::newRow("Return on the surface") << int(Qt::Key_Return) << "player-surface" << false << true;
    }
    void playPauseKeys() {
        QFETCH(int, key);
        QFETCH(QString, focus);
        QFETCH(bool, playingAfterOne);
        QFETCH(bool, playingAfterTwo);
        Views v;
        v.player.timings.controlsHide = std::chrono::minutes(10);
        QVERIFY(v.showPlayer());
        QTRY_VERIFY(v.shown("playerControlsOverlay"));
        solv::testing::FakeVideoPlayer* video = v.videos.last();
        QTRY_VERIFY(video->value().isPlaying);
        if (!focus.isEmpty()) v.named(focus.toLatin1().constData())->forceActiveFocus();
        // Keypad Enter is sent with the keypad modifier, as it comes from a real keypad.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        // The text is empty, so the action is chosen by key code and focus alone.
        QTest::sendKeyEvent(QTest::Click, v.view.window(), Qt::Key(key), QString(), modifiers);
        QTRY_COMPARE(video->value().isPlaying, playingAfterOne);
        QTest::sendKeyEvent(QTest::Click, v.view.window(), Qt::Key(key), QString(), modifiers);
        QTRY_COMPARE(video->value().isPlaying, playingAfterTwo);
        // None of these keys may seek.
        QCOMPARE(video->calls.filter(QStringLiteral("seek ")), QStringList());
    }

    // initError makes the fake player's start fail, which shows the error panel with its retry
    // button. The narrow 420×400 size is the one captured in the screenshot.
    void openFailureShowsTheErrorPanel() {
        Views v;
        v.videos.configure = [](solv::testing::FakeVideoPlayer& p) { p.initError = QStringLiteral("Connection refused"); };
        QVERIFY(v.showPlayer({420, 400}));
        QTRY_COMPARE(v.text("playerPanelTitle"), QStringLiteral("Playback interrupted"));
        QVERIFY(!v.text("playerPanelMessage").isEmpty());
        QVERIFY(v.shown("playerPanelRetry"));
        QVERIFY(v.view.screenshot("player_error"));
    }

    // Real playback through mpv against the media server. A stall rule after zero bytes holds the
    // loading panel until "release" is posted. The checks then wait for a picture on the surface,
    // the playing position passing 1 s, and the buffered end running more than 5 s ahead of it.
    void realVideoLoadsThenPlays() {
        Views v(true);
        // The server holds the first reply back: the loading panel stays until it lets go.
        mediaRule({{"pathContains", "film.mp4"}, {"stallAfterBytes", 0}});
        const QSize size(960, 600);
        QVERIFY(v.showPlayer(size, mediaUrl("film.mp4")));
        QTRY_VERIFY(v.shown("playbackErrorPanel"));
        QCOMPARE(v.text("playerPanelTitle"), QStringLiteral("Preparing your video"));
        QVERIFY(v.view.screenshot("player_video_loading"));
        media_->control("POST", QStringLiteral("release"));

        QTRY_VERIFY_WITH_TIMEOUT(v.shown("playerControlsOverlay"), kPatience);
        auto* surface = qobject_cast<solv::video::VideoSurface*>(v.named("player-surface"));
        QVERIFY(surface);
        QTRY_VERIFY_WITH_TIMEOUT(surface->hasPicture(), kPatience);
        QTRY_VERIFY_WITH_TIMEOUT(v.pictureShows(size), kPatience);
        PlayerController* screen = v.controller();
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen->timelineValue() > 1000, kPatience);
        // The media server is fast: the cache runs well ahead of the position.
        QTRY_VERIFY_WITH_TIMEOUT(screen->timelineBuffered() > screen->timelineValue() + 5000, kPatience);
        QVERIFY(v.named("playerBufferedTrack")->width() > 0);
        QCOMPARE(v.text("playerDuration"), QStringLiteral("/  02:00"));
        QCOMPARE(v.named("player-play-button")->property("label").toString(), QStringLiteral("Pause"));
        QVERIFY(v.view.screenshot("player_video_playing"));

        // The speed menu is as dark as the player around it.
        v.view.click(v.named("playerSpeed"));
        // The menu is looked up with findChild rather than named(), and opened is awaited before
        // its content is checked.
        auto* menu = v.view.root()->findChild<QObject*>(QStringLiteral("playerSpeedMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        auto* list = qvariant_cast<QQuickItem*>(menu->property("contentItem"));
        QVERIFY(list);
        QVERIFY(v.view.screenshot("player_speed_menu"));
        // Near the top-right corner of the menu's list, the lightness must stay under 0.4.
        QVERIFY(v.view.pixel(list, QPointF(list->width() - 4, 4)).lightnessF() < 0.4);
    }

    void realVideoErrorThenRetry() {
        Views v(true);
        // Every request for short.mp4 gets a 503, so opening fails and the error panel shows the
        // load-failure message.
        mediaRule({{"pathContains", "short.mp4"}, {"status", 503}, {"count", -1}});
        QVERIFY(v.showPlayer({720, 480}, mediaUrl("short.mp4")));
        QTRY_VERIFY_WITH_TIMEOUT(v.text("playerPanelTitle") == QStringLiteral("Playback interrupted"),
                                 kPatience);
        QCOMPARE(v.text("playerPanelMessage"), QStringLiteral("The video could not be loaded."));
        QVERIFY(v.shown("playerPanelRetry"));
        QVERIFY(v.view.screenshot("player_video_error"));

        // The server is back: "Retry playback" opens the stream again.
        media_->control("DELETE", QStringLiteral("rules"));
        // Retry runs only after the rules are deleted, so the second attempt reaches the real
        // file.
        v.view.click(v.named("playerPanelRetry"));
        QTRY_VERIFY_WITH_TIMEOUT(v.shown("playerControlsOverlay"), kPatience);
        auto* surface = qobject_cast<solv::video::VideoSurface*>(v.named("player-surface"));
        QTRY_VERIFY_WITH_TIMEOUT(surface->hasPicture(), kPatience);
    }

    // An audio-only file still shows the controls and a 30 s duration, and its position advances
    // while playing. The surface never gets a picture, so every sampled pixel stays black.
    void realAudioOnlyShowsTheControls() {
        Views v(true);
        const QSize size(960, 600);
        QVERIFY(v.showPlayer(size, mediaUrl("audio.m4a")));
        QTRY_VERIFY_WITH_TIMEOUT(v.shown("playerControlsOverlay"), kPatience);
        QVERIFY(!v.shown("playbackErrorPanel"));
        QTRY_COMPARE(v.text("playerDuration"), QStringLiteral("/  00:30"));
        PlayerController* screen = v.controller();
        QTRY_VERIFY_WITH_TIMEOUT(screen->playing() && screen->timelineValue() > 500, kPatience);
        // No picture ever comes: the video area stays black under the controls.
        QVERIFY(!qobject_cast<solv::video::VideoSurface*>(v.named("player-surface"))->hasPicture());
        QVERIFY(!v.pictureShows(size));
        QVERIFY(v.view.screenshot("player_audio_only"));
    }

    // With nothing recorded the page shows the empty text. One entry is then recorded halfway
    // through, at 30 s of 60 s, with a title long enough to wrap and be cut in the screenshot. It
    // must show a progress bar of non-zero width, and clicking play must reach the resume callback
    // exactly once with its URL.
    void recentVideosResume() {
        Views v;
        QVERIFY(v.showRecents());
        QTRY_VERIFY(v.shown("recentEmpty"));
        QCOMPARE(v.text("recentEmpty"), QString::fromUtf8(kNoRecentVideosText));

        RecentPlaybackEntry entry;
        entry.source.title = QStringLiteral(
            "A title long enough to need a second line and then to be cut after the second line");
        entry.url = QStringLiteral("https://cdn.example.test/film");
        entry.savedAt = QDateTime::currentDateTime();
        entry.positionMs = 30000;
        entry.durationMs = 60000;
        // Waits for the record task to finish before the list is checked.
        solv::testing::waitFor(v.recents.record(entry, v.library.binding()));
        QTRY_VERIFY(v.shown("recentList"));
        QVERIFY(!v.shown("recentEmpty"));
        QTRY_VERIFY(v.named("recentProgress") && v.named("recentProgress")->width() > 0);
        QVERIFY(v.view.screenshot("recent_playback"));

        v.view.click(v.named("recentPlay"));
        QTRY_COMPARE(v.resumed.size(), 1);
        QCOMPARE(v.resumed.first().url, entry.url);
    }
};

SOLV_APP_VIEW_TEST_MAIN(PlayerViewsTest)
#include "player_views_test.moc"
