// The listing, favourites and search pages in a real window (offscreen, software scene graph):
// their states dark and light, wide and narrow, page stepping, a search typed into the field with
// short results that keep loading, and a poster tap opening the title's details, with
// screenshots.
#include <QtQml/qqmlextensionplugin.h>
#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "app/catalogue/catalog_listing.h"
#include "app/catalogue/catalog_search.h"
#include "app/catalogue/favorites_grid.h"
#include "app/media/poster_views.h"
#include "app/ui/app_theme.h"
#include "tests/app/catalogue/catalogue_pages.h"
#include "tests/app/catalogue/catalogue_stand_ins.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qml_scene.h"

// Each static QML plugin is imported so its Solvantine module resolves in the engine without
// loading plugins from disk.
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv;
using namespace solv::catalogue;
using namespace solv::media;
using namespace solv::library;
using ui::ThemeMode;
using ui::ThemeModeNotifier;
using testing::catalogPage;
using testing::itemBelow;
using testing::itemsBelow;

namespace {

// A solid 40x60 PNG encoded as a data URL, so posters load with no network and no files.
QString posterOf(QColor color) {
    QImage image(QSize(40, 60), QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Titles with posters in a few colours.
QList<MediaItem> postered(int first, int count) {
    // Posters cycle through these colours by index (i % 5), so neighbouring cards differ in the
    // screenshots.
    static const QList<QColor> colours{QColor(0x2E, 0x86, 0xAB), QColor(0xA2, 0x3B, 0x72), QColor(0xF1, 0x8F, 0x01),
                                       QColor(0x3B, 0x1F, 0x2B), QColor(0x6A, 0x99, 0x4E)};
    QList<MediaItem> items = testing::numberedTitles(first, count);
    // Only the poster changes; ids stay "t<first + i>" and titles "Title <first + i>" from
    // numberedTitles.
    for (qsizetype i = 0; i < items.size(); ++i) items[i].posterBase64 = posterOf(colours.at(i % colours.size()));
    return items;
}

// QTest types whole texts into widgets only.
void typeInto(QWindow* window, const char* text) {
    // Each character is clicked as its own key on the window, so it reaches whichever item has
    // active focus.
    for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
}

QString textOf(QQuickItem* item) {
    // A missing item reads as an empty text, so a comparison fails instead of dereferencing null.
    return item ? item->property("text").toString() : QString();
}

}  // namespace

// The view, services and scripted pages live across all test functions; per-test state is reset in
// init and cleanup.
class CatalogueGridsViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;
    std::unique_ptr<testing::CatalogueStandIns> services_;
    testing::ViewFixture view_;
    testing::ScriptedPages pages_;

    // Instantiates the named Solvantine.Catalogue type with no bindings in its source, passing the
    // initial properties to view_.create; false if creation or showing fails.
    bool showPage(const char* type, QVariantMap properties, QSize size) {
        const QByteArray qml = "import QtQuick\nimport Solvantine.Catalogue\n" + QByteArray(type) + " { }\n";
        QQuickItem* scene = view_.create(qml, properties);
        return scene && view_.show(scene, size, true);
    }

    // The theme is a process-wide singleton, so cleanup puts it back to dark before the next row.
    static void theme(bool dark) { ThemeModeNotifier::instance().setValue(dark ? ThemeMode::dark : ThemeMode::light); }

    // Every poster below `grid` shows its picture.
    bool postersDrawn(const QString& grid) const {
        // The pictures are gathered once, before polling; an empty grid passes at once because
        // all_of over nothing is true.
        const auto pictures = itemsBelow<PosterPicture>(itemBelow(view_.root(), grid));
        return QTest::qWaitFor([&pictures] {
            return std::all_of(pictures.begin(), pictures.end(), [](PosterPicture* p) { return p->ready() && !p->busy(); });
        });
    }

    // The cards shown now, in the grid named `grid`.
    QList<QQuickItem*> cards(const QString& grid, const QString& name = QStringLiteral("posterCard")) const {
        // Finds cards by object name below the named grid.
        return itemsBelow(itemBelow(view_.root(), grid), name);
    }

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        // The services are built and handed to the engine once, before any page is created.
        services_ = std::make_unique<testing::CatalogueStandIns>(
            dataHome_.filePath(QStringLiteral("shared_preferences.json")));
        services_->provideTo(view_.engine);
    }

    // Clears the recorded page calls, opened routes and notices, so each test's indexes and counts
    // start at zero.
    void init() {
        pages_.calls.clear();
        services_->navigator.opened.clear();
        services_->notices.dismiss();
    }

    void cleanup() {
        view_.close();
        theme(true);
    }

    void cleanupTestCase() {
        // The view closes before the services it was given are destroyed.
        view_.close();
        services_.reset();
    }

    // ---- Listing -------------------------------------------------------------------------------

    void listing_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("shot");
        QTest::newRow("dark, wide") << true << QSize(1100, 760) << "listing_wide_dark";
        QTest::newRow("light, narrow") << false << QSize(430, 800) << "listing_narrow_light";
    }

    void listing() {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        QFETCH(QString, shot);
        theme(dark);
        // Twelve titles are preshown while the loader's first request stays open.
        media::routes::CatalogListing listing{QStringLiteral("Drama"), postered(500, 12), pages_.loader()};
        QVERIFY(showPage("CatalogListingScreen", {{QStringLiteral("listing"), QVariant::fromValue(listing)}}, size));
        auto* root = view_.root();
        QCOMPARE(root->property("title").toString(), QStringLiteral("Drama"));
        // The row's titles show while the first page loads.
        QCOMPARE(textOf(itemBelow(root, QStringLiteral("listingHeader"))), u8"12+ videos \u2022 Page 1 / 1");
        // The busy mark on the next-page button shows while that first request loads.
        QVERIFY(itemBelow(itemBelow(root, QStringLiteral("nextPage")), QStringLiteral("pageStepBusy"))->isVisible());
        QTRY_VERIFY(!cards(QStringLiteral("listingGrid")).isEmpty());

        // Worked numbers: 130 titles in pages of 100 give two pages, the second holding 30
        // (checked below), hence "Page 1 / 2".
        pages_.answer(0, catalogPage(postered(0, 130), 130, true));
        QTRY_COMPARE(textOf(itemBelow(root, QStringLiteral("listingHeader"))), u8"130+ videos \u2022 Page 1 / 2");
        auto* next = itemBelow(root, QStringLiteral("nextPage"));
        auto* previous = itemBelow(root, QStringLiteral("previousPage"));
        QTRY_VERIFY(next->isEnabled());
        QVERIFY(!previous->isEnabled());
        // Cards fill their cells and have entered once the animation ran.
        const QList<QQuickItem*> shown = cards(QStringLiteral("listingGrid"));
        QVERIFY(!shown.isEmpty());
        QTRY_COMPARE(shown.first()->opacity(), 1.0);
        // The expected cell width comes from the same static layout for the window's width.
        const PosterGridLayout layout = CatalogListingModel::gridLayout(size.width());
        QCOMPARE(shown.first()->width(), layout.cellWidth);
        QVERIFY(postersDrawn(QStringLiteral("listingGrid")));
        QVERIFY(view_.screenshot(shot));

        // Page 2 uses titles already loaded, so no request is added.
        view_.click(next);
        QTRY_COMPARE(textOf(itemBelow(root, QStringLiteral("listingHeader"))), u8"130+ videos \u2022 Page 2 / 2");
        QTRY_VERIFY(previous->isEnabled());
        QCOMPARE(pages_.calls.size(), std::size_t(1));
        QTRY_COMPARE(itemBelow(root, QStringLiteral("listingGrid"))->property("count").toInt(), 30);
        // Stepping past the last loaded page asks a continuation from offset 130 with limit 100.
        view_.click(next);
        QCOMPARE(pages_.requests(), (QStringList{"0/200", "130/100"}));
        // An empty answer with no more disables the next button.
        pages_.answer(1, catalogPage({}, {}, false));
        QTRY_VERIFY(!next->isEnabled());
        QVERIFY(view_.screenshot(shot + QStringLiteral("_last_page")));
    }

    void listingStates_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("shot");
        QTest::newRow("loading, dark") << true << false << "listing_loading_dark";
        QTest::newRow("empty, light") << false << true << "listing_empty_light";
        QTest::newRow("empty, dark") << true << true << "listing_empty_dark";
    }

    void listingStates() {
        QFETCH(bool, dark);
        QFETCH(bool, answered);
        QFETCH(QString, shot);
        theme(dark);
        // No preshown titles, so the listing starts empty and waits on call 0.
        media::routes::CatalogListing listing{QStringLiteral("Movies"), {}, pages_.loader()};
        QVERIFY(showPage("CatalogListingScreen", {{QStringLiteral("listing"), QVariant::fromValue(listing)}},
                         {700, 520}));
        auto* root = view_.root();
        auto* progress = itemBelow(root, QStringLiteral("listingProgress"));
        auto* empty = itemBelow(root, QStringLiteral("listingEmpty"));
        if (answered) {
            pages_.answer(0, catalogPage({}, {}, false));
            QTRY_VERIFY(empty->isVisible());
            // The empty text names the listing, here "Movies".
            QCOMPARE(textOf(empty), QStringLiteral("No Movies found."));
            QVERIFY(!progress->isVisible());
            QCOMPARE(textOf(itemBelow(root, QStringLiteral("listingHeader"))), u8"0 videos \u2022 Page 1 / 1");
        } else {
            QVERIFY(progress->isVisible());
            QVERIFY(!empty->isVisible());
        }
        QVERIFY(view_.screenshot(shot));
    }

    // A tap on a poster opens the title's details through the navigator.
    void posterOpensDetails() {
        // An empty loader: the six preset titles are all the listing has.
        media::routes::CatalogListing listing{QStringLiteral("Drama"), postered(0, 6), {}};
        QVERIFY(showPage("CatalogListingScreen", {{QStringLiteral("listing"), QVariant::fromValue(listing)}},
                         {900, 700}));
        QList<QQuickItem*> shown;
        QTRY_VERIFY((shown = cards(QStringLiteral("listingGrid"))).size() == 6);
        // Waits for the entry animation to finish so the click lands on a settled card.
        QTRY_COMPARE(shown.at(2)->opacity(), 1.0);
        view_.click(shown.at(2));
        const auto opened = services_->navigator.openedOf<media::routes::TitleDetails>();
        QCOMPARE(opened.size(), std::size_t(1));
        // The third card is t2, since numberedTitles starts at 0.
        QCOMPARE(opened.front().title.id, QStringLiteral("t2"));
    }

    // ---- Favourites ----------------------------------------------------------------------------

    void favorites_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shot");
        QTest::newRow("saved, dark") << true << 4 << "favorites_dark";
        QTest::newRow("saved, light") << false << 4 << "favorites_light";
        QTest::newRow("none, light") << false << 0 << "favorites_empty_light";
    }

    void favorites() {
        QFETCH(bool, dark);
        QFETCH(int, count);
        QFETCH(QString, shot);
        theme(dark);
        // A distinct owner per data row keeps each row's favourites apart in the shared
        // preferences file.
        services_->library.bindOwner(QStringLiteral("viewer-%1").arg(QTest::currentDataTag()));
        const LibraryBinding binding = services_->library.binding();
        // Favourites are loaded before toggling, and each toggle is awaited, so the page opens on
        // exactly count saved titles.
        testing::waitFor(services_->favorites.load(binding));
        const QList<MediaItem> titles = postered(0, count);
        for (const MediaItem& title : titles) testing::waitFor(services_->favorites.toggle(title, binding));

        QVERIFY(showPage("FavoritesPage", {}, {820, 620}));
        auto* root = view_.root();
        QCOMPARE(root->property("title").toString(), QStringLiteral("Favorites"));
        auto* header = itemBelow(root, QStringLiteral("favoritesHeader"));
        auto* empty = itemBelow(root, QStringLiteral("favoritesEmpty"));
        // The header counts the saved titles with no plus.
        QCOMPARE(textOf(header), QStringLiteral("%1 saved").arg(count));
        QCOMPARE(empty->isVisible(), count == 0);
        QTRY_COMPARE(cards(QStringLiteral("favoritesGrid")).size(), count);
        QVERIFY(postersDrawn(QStringLiteral("favoritesGrid")));
        QVERIFY(view_.screenshot(shot));

        // A favourite added elsewhere shows while the page is open.
        testing::waitFor(services_->favorites.toggle(postered(100, 1).first(), binding));
        QTRY_COMPARE(textOf(header), QStringLiteral("%1 saved").arg(count + 1));
        QTRY_COMPARE(cards(QStringLiteral("favoritesGrid")).size(), count + 1);
        QVERIFY(!empty->isVisible());
    }

    // ---- Search --------------------------------------------------------------------------------

    void search_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("shot");
        QTest::newRow("dark, wide") << true << QSize(1100, 760) << "search";
        QTest::newRow("light, narrow") << false << QSize(430, 800) << "search";
    }

    void search() {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        QFETCH(QString, shot);
        // Both rows share the base name, and the theme suffix keeps their screenshots apart.
        shot += dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        theme(dark);
        // Thirty local titles, t0..t29, named "Title 0" to "Title 29".
        auto titles = std::make_shared<media::routes::LiveTitles>(postered(0, 30));
        QVERIFY(showPage("CatalogSearchScreen",
                         {{QStringLiteral("search"),
                           QVariant::fromValue(media::routes::CatalogSearch{titles, pages_.search()})}},
                         size));
        auto* root = view_.root();
        // The page builds its own model, read back here through the root's "model" property.
        auto* model = root->property("model").value<CatalogSearchModel*>();
        QVERIFY(model);
        auto* field = itemBelow(root, QStringLiteral("catalog-search-field"));
        QVERIFY(field);
        // The search field takes focus as the page shows, so typed keys reach it.
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(textOf(itemBelow(root, QStringLiteral("searchEmptyHeading"))), QStringLiteral("Find a movie or series"));
        QVERIFY(view_.screenshot(shot + QStringLiteral("_start")));

        // Local matches at once: "Title 1", "Title 10" .. "Title 19".
        typeInto(view_.window(), "title 1");
        // Lower-case "title 1" matches the titles regardless of case: Title 1 and Title 10..19
        // make eleven, shown as "11+ titles".
        QCOMPARE(model->query(), QStringLiteral("title 1"));
        QTRY_COMPARE(itemsBelow(root, QStringLiteral("search-result-t1")).size(), 1);
        QCOMPARE(textOf(itemBelow(root, QStringLiteral("searchResultsCount"))), QStringLiteral("11+ titles"));
        QVERIFY(itemBelow(root, QStringLiteral("catalog-search-clear"))->isVisible());

        // The server's short first page replaces them and, not filling the view, keeps loading.
        QTRY_COMPARE(pages_.calls.size(), std::size_t(1));
        // Three titles t200..t202, next offset 3, more: too few to fill the view, so a
        // continuation 3/100 follows with no scrolling.
        pages_.answer(0, catalogPage(postered(200, 3), 3, true));
        QTRY_COMPARE(pages_.calls.size(), std::size_t(2));
        QCOMPARE(pages_.requests(), (QStringList{"0/200", "3/100"}));
        // Two more and no more to come give "5 titles", and the local t1 no longer shows.
        pages_.answer(1, catalogPage(postered(203, 2), {}, false));
        QTRY_COMPARE(textOf(itemBelow(root, QStringLiteral("searchResultsCount"))), QStringLiteral("5 titles"));
        QTRY_COMPARE(itemsBelow(root, QStringLiteral("search-result-t204")).size(), 1);
        QVERIFY(itemsBelow(root, QStringLiteral("search-result-t1")).isEmpty());
        QTRY_VERIFY(!model->loading());
        QVERIFY(postersDrawn(QStringLiteral("catalog-search-results")));
        QVERIFY(view_.screenshot(shot + QStringLiteral("_results")));

        // A tap on a result opens its details.
        view_.click(itemBelow(root, QStringLiteral("search-result-t202")));
        const auto opened = services_->navigator.openedOf<media::routes::TitleDetails>();
        QCOMPARE(opened.size(), std::size_t(1));
        QCOMPARE(opened.front().title.id, QStringLiteral("t202"));

        // A failing search offers its retry.
        view_.click(itemBelow(root, QStringLiteral("catalog-search-clear")));
        QTRY_COMPARE(model->query(), QString());
        // Focus is put back on the field before typing, so the keys reach it.
        field->forceActiveFocus();
        typeInto(view_.window(), "zebra");
        // Return submits at once, so call 2 is recorded right away without waiting on the pause.
        QTest::keyClick(view_.window(), Qt::Key_Return);
        QCOMPARE(pages_.calls.size(), std::size_t(3));
        // The failure shows the retry button with the error text, and the heading reads "No titles
        // found".
        pages_.fail(2);
        auto* retry = itemBelow(root, QStringLiteral("searchRetry"));
        QTRY_VERIFY(retry->isVisible());
        QCOMPARE(textOf(retry), QStringLiteral("Could not search the full catalog. Retry."));
        QCOMPARE(textOf(itemBelow(root, QStringLiteral("searchEmptyHeading"))), QStringLiteral("No titles found"));
        QVERIFY(view_.screenshot(shot + QStringLiteral("_failed")));
        // Retry resends from offset 0 with limit 200 as call 3.
        view_.click(retry);
        QCOMPARE(pages_.requests().last(), QStringLiteral("0/200"));
        QCOMPARE(pages_.calls.size(), std::size_t(4));
    }
};

SOLV_VIEW_TEST_MAIN(CatalogueGridsViewTest)
#include "catalogue_grids_view_test.moc"
