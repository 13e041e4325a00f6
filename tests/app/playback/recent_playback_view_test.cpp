// The "Recent" page in a real window (offscreen, software scene graph): stored thumbnails drawn
// through the posters' pipeline or refused, and stored titles that carry markup drawn as text.
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/library/account_library.h"
#include "app/library/library_stores.h"
#include "app/playback/recent_playback.h"
#include "app/ui/view_services.h"
#include "platform/preferences/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/outside_text.h"
#include "tests/support/poster_stand_ins.h"
#include "tests/support/qml_scene.h"
#include "tests/support/thumbnail_cases.h"

// These macros register the statically linked QML modules, so the inline scene's `import
// Solvantine.Playback` can resolve and the page's types exist when the fixture loads it.
Q_IMPORT_QML_PLUGIN(Solvantine_PlaybackPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv;
using media::PosterPicture;
using library::RecentPlaybackEntry;

namespace {

// The page's recents over a preferences file of their own, bound to an account.
struct Recents {
    // Members initialise in declaration order, and each later member takes the one above it. The
    // temporary folder must therefore come first, so the store's path already exists, and so on
    // down to the services.
    QTemporaryDir folder;
    preferences::PreferencesStore store{folder.filePath(QStringLiteral("shared_preferences.json"))};
    library::AccountLibrary library{store};
    library::RecentPlaybackStore recents{library};
    playback::RecentPlaybackViewServices services{&recents, {}};

    // `add` passes `library.binding()` to every record, so the owner is bound here, before any
    // entry can be stored.
    Recents() { library.bindOwner(QStringLiteral("12345")); }

    // `waitFor` runs the record task to its end, so the entry is stored before the page is shown
    // and reads the recents.
    void add(RecentPlaybackEntry entry) { testing::waitFor(recents.record(std::move(entry), library.binding())); }
};

// The URL is built from `qHash` of the title, so entries with different titles get different URLs.
// Each entry sits 30 s into a 120 s duration.
RecentPlaybackEntry entry(const QString& title) {
    RecentPlaybackEntry e;
    e.source.title = title;
    e.url = QStringLiteral("https://cdn.example/") + QString::number(qHash(title)) + QStringLiteral(".mp4");
    e.positionMs = 30000;
    e.durationMs = 120000;
    return e;
}

}  // namespace

// One `ViewFixture` serves every test function. `cleanup` closes it after each one, so each data
// row shows the page in a fresh scene.
class RecentPlaybackViewTest : public QObject {
    Q_OBJECT

    testing::ViewFixture view_;

    // The services are handed to the engine before the inline QML is loaded, so the page finds its
    // recents on creation. Returns whether the 900×700 scene could be shown.
    bool showPage(Recents& recents) {
        ui::provideViewServices(view_.engine, recents.services);
        return view_.show("import QtQuick\nimport Solvantine.Playback\nRecentPlaybackPage { }\n", {900, 700});
    }

private slots:
    void cleanup() { view_.close(); }

    void thumbnails_data() { testing::addThumbnailRows(); }

    // Each row stores both a base64 thumbnail and a served URL. The picture must settle, not busy,
    // with the row's origin. The placeholder must appear exactly when the origin is None, and the
    // proxy must be hit only when the row says so.
    void thumbnails() {
        QFETCH(QString, base64);
        QFETCH(QString, url);
        QFETCH(int, origin);
        QFETCH(bool, proxied);
        testing::ThumbnailServer server;
        testing::PosterStandIns posters(server.settings());
        posters.provideTo(view_.engine);
        Recents recents;
        RecentPlaybackEntry e = entry(QStringLiteral("Tide"));
        e.source.thumbnailBase64 = base64;
        e.source.thumbnailUrl = server.resolve(url);
        recents.add(e);
        QVERIFY(showPage(recents));

        QQuickItem* thumbnail = nullptr;
        // Items are created after the scene loads, so the lookup is retried until the thumbnail
        // item exists.
        QTRY_VERIFY((thumbnail = testing::itemBelow(view_.root(), QStringLiteral("thumbnailImage"))));
        // `value(0)` yields null when no `PosterPicture` sits under the thumbnail, which the next
        // check catches.
        auto* picture = testing::itemsBelow<PosterPicture>(thumbnail).value(0);
        QVERIFY(picture);
        QTRY_VERIFY(!picture->busy());
        QCOMPARE(int(picture->origin()), origin);
        QCOMPARE(testing::itemBelow(thumbnail, QStringLiteral("thumbnailPlaceholder")) != nullptr,
                 origin == PosterPicture::None);
        QCOMPARE(!server.proxyHits.isEmpty(), proxied);
    }

    // A stored title is outside text: its markup shows as characters and fetches nothing.
    void titlesDrawMarkupAsText() {
        // The server must be listening, or a zero hit count later would prove nothing.
        testing::RequestCounter server;
        QVERIFY(server.listening());
        testing::PosterStandIns posters;
        posters.provideTo(view_.engine);
        Recents recents;
        recents.add(entry(server.markup(QStringLiteral("Night Train"))));
        QVERIFY(showPage(recents));

        int found = 0;
        QStringList drawn;
        // The comma expression assigns `drawn` and then retries until at least one text carrying
        // `<b>` has been found. `drawn` must come back empty; any entries are printed if not.
        QTRY_VERIFY((drawn = testing::markupDrawnTexts(view_.root(), QStringLiteral("<b>"), found), found >= 1));
        QVERIFY2(drawn.isEmpty(), qPrintable(drawn.join(u'\n')));
        QVERIFY(server.markupFetchArrives(view_.engine, view_.root()));
        QCOMPARE(server.hits.value(QStringLiteral("/page.png")), 0);
    }
};

SOLV_VIEW_TEST_MAIN(RecentPlaybackViewTest)

#include "recent_playback_view_test.moc"
