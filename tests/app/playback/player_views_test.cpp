// The player screen and the recent-playback page as they are drawn: loading, error and playing
// states (screenshots for people to look at), Escape leaving, and a recent video resumed.
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "app/library/account_library.h"
#include "app/library/library_stores.h"
#include "app/playback/display_control.h"
#include "app/playback/player_controller.h"
#include "app/playback/recent_playback.h"
#include "app/services/native_bridge.h"
#include "app/ui/view_services.h"
#include "platform/preferences/preferences_store.h"
#include "tests/app/playback/fake_video_player.h"
#include "tests/app/playback/scripted_display_channel.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qml_scene.h"

Q_IMPORT_QML_PLUGIN(Solvantine_PlaybackPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_VideoPlugin)

using namespace solv::playback;
using solv::catalogue::RecentPlaybackEntry;

namespace {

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

struct Views {
    QTemporaryDir dir;
    solv::preferences::PreferencesStore store{dir.filePath(QStringLiteral("prefs.json"))};
    solv::catalogue::AccountLibrary library{store};
    solv::catalogue::RecentPlaybackStore recents{library};
    solv::testing::FakeVideoFactory videos;
    solv::testing::ScriptedDisplayChannel channel;
    solv::services::NativeBridge bridge;
    CaptureProtectionManager display{channel, bridge, false};
    PlayerServices player;
    QList<RecentPlaybackEntry> resumed;
    RecentPlaybackViewServices recentViews{&recents, [this](QObject*, RecentPlaybackEntry entry) -> QCoro::Task<void> {
                                               resumed << entry;
                                               co_return;
                                           }};
    solv::testing::ViewFixture view;

    Views() {
        library.bindOwner(QStringLiteral("owner-1"));
        player.videoFactory = &videos;
        player.display = &display;
        player.library = &library;
        solv::shell::provideViewServices(view.engine, player);
        solv::shell::provideViewServices(view.engine, recentViews);
    }

    bool showPlayer(QSize size = {960, 600}) {
        solv::routes::Player route;
        route.url = QStringLiteral("http://127.0.0.1:9/stream/film.mp4");
        route.title = QStringLiteral("The Lighthouse Keeper");
        route.sourceUrl = QStringLiteral("https://cdn.example.test/film");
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
    QQuickItem* named(const char* name) const { return solv::testing::itemBelow(view.root(), QLatin1String(name)); }
    QString text(const char* name) const {
        QQuickItem* item = named(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shown(const char* name) const {
        QQuickItem* item = named(name);
        return item && item->isVisible();
    }
};

}  // namespace

class PlayerViewsTest : public QObject {
    Q_OBJECT

private slots:
    void loadingThenPlaying() {
        Views v;
        solv::async::Promise<void> init;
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
        QTRY_COMPARE(v.view.root()->property("depth").toInt(), 1);
    }

    void openFailureShowsTheErrorPanel() {
        Views v;
        v.videos.configure = [](solv::testing::FakeVideoPlayer& p) { p.initError = QStringLiteral("Connection refused"); };
        QVERIFY(v.showPlayer({420, 400}));
        QTRY_COMPARE(v.text("playerPanelTitle"), QStringLiteral("Playback interrupted"));
        QVERIFY(!v.text("playerPanelMessage").isEmpty());
        QVERIFY(v.shown("playerPanelRetry"));
        QVERIFY(v.view.screenshot("player_error"));
    }

    void recentVideosResume() {
        Views v;
        QVERIFY(v.showRecents());
        QTRY_VERIFY(v.shown("recentEmpty"));
        QCOMPARE(v.text("recentEmpty"), QString::fromUtf8(kNoRecentVideosText));

        RecentPlaybackEntry entry;
        entry.title = QStringLiteral("A title long enough to need a second line and then to be cut after the second line");
        entry.url = QStringLiteral("https://cdn.example.test/film");
        entry.savedAt = QDateTime::currentDateTime();
        entry.positionMs = 30000;
        entry.durationMs = 60000;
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

SOLV_VIEW_TEST_MAIN(PlayerViewsTest)
#include "player_views_test.moc"
