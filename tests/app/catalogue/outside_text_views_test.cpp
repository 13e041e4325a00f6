// Catalogue texts that carry markup, on the pages that show them (a listing with its app bar and
// poster cards, a film's and a series' details): every character is drawn as it is, and the
// <img> among them fetches nothing from the loopback server it names.
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/media/media_records.h"
#include "app/media/routes.h"
#include "tests/app/catalogue/catalogue_pages.h"
#include "tests/app/catalogue/catalogue_stand_ins.h"
#include "tests/support/outside_text.h"
#include "tests/support/qml_scene.h"

// Imports the statically linked QML modules, so that "import Solvantine.Catalogue" and the modules
// it uses resolve in this binary.
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv;
using namespace solv::catalogue;
using namespace solv::media;

namespace {

// The tag searched for in drawn text. Finding it as characters shows that the markup was not
// interpreted.
const QString kMarker = QStringLiteral("<b>");

// A title whose every text is markup naming `server`.
MediaItem hostileTitle(const testing::RequestCounter& server, const QString& id, MediaType type) {
    // Every text a page can show (title, genre, quality, description, source name) is wrapped by
    // server.markup. The watch URL itself stays a plain https link.
    MediaItem item;
    item.id = id;
    item.type = type;
    item.title = server.markup(QStringLiteral("Title ") + id);
    item.genres = {server.markup(QStringLiteral("Genre"))};
    item.quality = server.markup(QStringLiteral("4K"));
    item.description = server.markup(QStringLiteral("About"));
    item.watchLinks = {{server.markup(QStringLiteral("Server")), QStringLiteral("https://w.example/v")}};
    // Series get one season-1 episode with the same links, so the details page's episode list also
    // carries markup.
    if (type == MediaType::series) {
        MediaEpisode episode;
        episode.seasonNumber = 1;
        episode.label = server.markup(QStringLiteral("Episode"));
        episode.watchLinks = item.watchLinks;
        item.episodes = {episode};
    }
    return item;
}

}  // namespace

// One QML engine and service set serve every data row. Each row builds a fresh scene and closes it
// in cleanup().
class OutsideTextViewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;
    // Built only once dataHome_ is known to be valid. It is reset explicitly after the view
    // closes, so the engine never outlives the services it was given.
    std::unique_ptr<testing::CatalogueStandIns> services_;
    testing::ViewFixture view_;
    testing::ScriptedPages pages_;

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        // The preferences file lives in the temporary directory, so the run writes no settings
        // elsewhere.
        services_ = std::make_unique<testing::CatalogueStandIns>(
            dataHome_.filePath(QStringLiteral("shared_preferences.json")));
        services_->provideTo(view_.engine);
    }

    // Closing after each row ensures the text search of the next row sees only its own scene.
    void cleanup() { view_.close(); }

    void cleanupTestCase() {
        view_.close();
        services_.reset();
    }

    void pagesDrawMarkupAsText_data() {
        QTest::addColumn<QString>("page");
        // The least number of text items that must show the markup: the page really shows it.
        QTest::addColumn<int>("atLeast");
        QTest::newRow("listing: app bar and poster cards") << "listing" << 3;
        QTest::newRow("film details: top bar, name, chips, description") << "film" << 5;
        QTest::newRow("series details: episodes") << "series" << 5;
    }

    void pagesDrawMarkupAsText() {
        QFETCH(QString, page);
        QFETCH(int, atLeast);
        // A fresh counter per row, so the hit count checked at the end starts from zero.
        testing::RequestCounter server;
        QVERIFY(server.listening());

        // The scene is QML text holding just the page under test. Its data comes in as initial
        // properties.
        QByteArray qml = "import QtQuick\nimport Solvantine.Catalogue\n";
        QVariantMap properties;
        if (page == u"listing") {
            QList<MediaItem> titles;
            for (int i = 0; i < 3; ++i)
                titles << hostileTitle(server, QStringLiteral("l%1").arg(i), MediaType::movie);
            // The listing's own title is markup too, so the app bar carries it.
            media::routes::CatalogListing listing{server.markup(QStringLiteral("Section")), titles, pages_.loader()};
            qml += "CatalogListingScreen { }\n";
            properties.insert(QStringLiteral("listing"), QVariant::fromValue(listing));
        } else {
            qml += "TitleDetailsPage { }\n";
            // Any page other than "listing" is a details page. "series" gets a series record with
            // its episode, everything else a movie.
            const MediaType type = page == u"series" ? MediaType::series : MediaType::movie;
            properties.insert(QStringLiteral("record"), QVariant::fromValue(hostileTitle(server, page, type)));
        }
        QQuickItem* scene = view_.create(qml, properties);
        QVERIFY(scene);
        QVERIFY(view_.show(scene, {1280, 900}));
        // The film's sources panel opens, so its buttons show too.
        if (QQuickItem* toggle = testing::itemBelow(scene, QStringLiteral("titleDetailsSourcesToggle"));
            toggle && toggle->isVisible())
            testing::clickCentre(view_.window(), toggle);

        int found = 0;
        QStringList drawn;
        // QTRY_VERIFY re-runs the comma expression until enough items show the marker, since the
        // page fills in asynchronously. drawn keeps the result of the last pass, and on failure it
        // is printed.
        QTRY_VERIFY((drawn = testing::markupDrawnTexts(scene, kMarker, found), found >= atLeast));
        QVERIFY2(drawn.isEmpty(), qPrintable(drawn.join(u'\n')));
        QVERIFY(server.markupFetchArrives(view_.engine, scene));
        // The picture path that the markup names never received a request.
        QCOMPARE(server.hits.value(QStringLiteral("/page.png")), 0);
    }
};

SOLV_VIEW_TEST_MAIN(OutsideTextViewsTest)

#include "outside_text_views_test.moc"
