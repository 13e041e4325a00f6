// The catalogue home: its model (hero auto-advance, the search pause, rows that keep their place,
// skeleton colours from the access policy, a row's listing) and the view in a real window
// (offscreen, software scene graph) while loading and with titles, dark and light, with
// screenshots. The access policy comes from tests/fakes/firebase_standin.py, listing pages from
// tests/fakes/studio_standin.py.
#include <QtQml/qqmlextensionplugin.h>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroSignal>

#include <memory>
#include <stdexcept>

#include "app/catalogue/catalog_repository.h"
#include "app/catalogue/home_catalog.h"
#include "app/services/studio_clients.h"
#include "app/services/vps_document_mirror.h"
#include "app/ui/app_theme.h"
#include "platform/firebase/firestore.h"
#include "tests/app/catalogue/catalogue_stand_ins.h"
#include "tests/app/services/studio_standin.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"
#include "tests/support/qml_scene.h"

Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv;
using namespace solv::catalogue;
using namespace solv::media;
using namespace std::chrono_literals;
using ui::ThemeMode;
using ui::ThemeModeNotifier;

namespace {

constexpr int kWaitMs = 10000;

// Makes a one-colour 60 by 90 PNG and returns it as a base64 data URL, so posters render without
// any network or file access.
QString posterOf(QColor color) {
    QImage image(QSize(60, 90), QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Builds one catalogue entry with quality fixed to HD; the default QColor is invalid, so a call
// without a colour leaves posterBase64 unset.
MediaItem title(const QString& id, const QString& name, MediaType type, QStringList genres,
                QColor poster = {}) {
    MediaItem item;
    item.id = id;
    item.title = name;
    item.type = type;
    item.genres = std::move(genres);
    item.quality = QStringLiteral("HD");
    if (poster.isValid()) item.posterBase64 = posterOf(poster);
    return item;
}

// Titles t0, t1, ... all Drama films; two calls with the same count give equal lists, which the
// search test relies on when it compares titles(6) with what the route received.
QList<MediaItem> titles(int count) {
    QList<MediaItem> items;
    for (int i = 0; i < count; ++i) {
        items.append(title(QStringLiteral("t%1").arg(i), QStringLiteral("Title %1").arg(i), MediaType::movie,
                           {QStringLiteral("Drama")}));
    }
    return items;
}

// Wraps titles as a finished load, with loading cleared, so the model shows titles rather than the
// skeleton.
HomeData homeData(QList<MediaItem> items, bool backendReady = true) {
    HomeData data;
    data.items = std::move(items);
    data.loading = false;
    data.backendReady = backendReady;
    return data;
}

// A catalogue that looks like one: 20 films and 8 series over a few genres, with posters.
HomeData richHome(bool backendReady) {
    // Posters cycle through these eight colours by index, so titles eight apart share a colour.
    const QList<QColor> palette{QColor("#B8412F"), QColor("#2F6DB8"), QColor("#3A9A52"), QColor("#8B3AB0"),
                                QColor("#C28A22"), QColor("#2A8F8F"), QColor("#A33B6B"), QColor("#4D5FC1")};
    const QStringList names{
        "Silent Horizon", "Neon Harbor",   "Crimson Alley", "Paper Moons",   "Iron Orchard",  "Glass Rivers",
        "Northbound",     "The Long Tide", "Ember Falls",   "Quiet Static",  "Salt & Smoke",  "Velvet Engine",
        "Cold Lantern",   "Hollow Crown",  "Dust Radio",    "Blue Meridian", "Last Ferry",    "Night Garden",
        "Stone Choir",    "Wild Archive",  "Signal Lost",   "Copper Sky",    "Low Tide Club", "Far Shore",
        "Kite Season",    "Winter Static", "Open Water",    "Red Comet"};
    QList<MediaItem> items;
    for (int i = 0; i < names.size(); ++i) {
        // For i in 0..27 this marks 1, 8, 15, 22 and 24 to 27 as series, giving the 8 series and
        // 20 films the view test counts on.
        const bool isSeries = i % 7 == 1 || i >= 24;
        // Genres rotate by index: multiples of three are Drama, one past a multiple is Action and
        // Thriller together, two past is Comedy.
        const QStringList genres = i % 3 == 0   ? QStringList{"Drama"}
                                   : i % 3 == 1 ? QStringList{"Action", "Thriller"}
                                                : QStringList{"Comedy"};
        items.append(title(QStringLiteral("m%1").arg(i), names.at(i),
                           isSeries ? MediaType::series : MediaType::movie, genres,
                           palette.at(i % palette.size())));
    }
    HomeData data = homeData(items, backendReady);
    // Three promos whose links differ in scheme; the view test expects only the first and third
    // cards to be tappable. The third card's text is non-Latin script and is used as is.
    data.promos = {
        PromoBanner{"Weekend premieres", "Three new films every Friday", "https://example.org/premieres"},
        PromoBanner{"Join the channel", "News and requests", "javascript:alert(1)"},
        PromoBanner{
            QStringLiteral("\u1019\u103C\u1014\u103A\u1019\u102C \u1007\u102C\u1010\u103A\u1000\u102C\u1038"),
            QStringLiteral("\u1021\u101E\u1005\u103A"), "tg://resolve?domain=solvantine"}};
    // A genre section titled Thriller at order 0; the view test expects it as the third row, right
    // after the two newest rows.
    GenreSection thrillers;
    thrillers.id = QStringLiteral("thrillers");
    thrillers.title = QStringLiteral("Thriller");
    thrillers.order = 0;
    data.sections = {thrillers};
    return data;
}

// Completes when the test lets it, or fails.
class SearchScreen : public QObject {
    Q_OBJECT
public:
    // How many times the navigator's page was asked to show the search; the test expects one even
    // after a second request.
    int opened = 0;
    // The live titles handed over in the search route, read back to see whether the open search
    // tracks later rebuilds.
    std::shared_ptr<LiveTitles> liveTitles;
    // Sets the outcome before emitting, so waitForClose reads it right after the signal resumes
    // it.
    void close(bool failing) {
        failing_ = failing;
        emit closed();
    }
    bool failing() const { return failing_; }
signals:
    void closed();

private:
    bool failing_ = false;
};

// The task returned to the navigator for the search route; it ends when the screen closes and
// throws when the close was marked failing, covering both ways a search can end.
QCoro::Task<void> waitForClose(QPointer<SearchScreen> screen) {
    co_await qCoro(screen.data(), &SearchScreen::closed);
    // The QPointer check covers a screen destroyed while the task was suspended.
    if (screen && screen->failing()) throw std::runtime_error("search failed");
}

// Compares only red, green and blue, each within the tolerance; alpha is ignored, so grabbed
// pixels can be matched against theme colours.
bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The home view on the theme's page background, in a window of its own.
struct ShownHome {
    // Owns the engine and window; view and model point into objects it creates and stay null if
    // the QML fails to load.
    testing::ViewFixture scene;
    QQuickItem* view = nullptr;
    HomeCatalogModel* model = nullptr;

    // Services go into the engine before the QML is created so the view finds them on load; the
    // data is set before the window is shown, so the first frame already reflects it.
    ShownHome(testing::CatalogueStandIns& services, const HomeData& data, QSize size) {
        services.provideTo(scene.engine);
        const QByteArray qml =
            "import QtQuick\nimport Solvantine.Ui\nimport Solvantine.Catalogue\n"
            "Rectangle { color: AppTheme.pageBackground; property alias home: home\n"
            "  HomeCatalogView { id: home; anchors.fill: parent }\n"
            "}\n";
        QQuickItem* root = scene.create(qml);
        // On a failed load the window is never shown; tests check scene.window() before touching
        // view or model.
        if (!root) return;
        view = root->property("home").value<QQuickItem*>();
        view->setProperty("homeData", QVariant::fromValue(data));
        // The model is the one the view creates for itself, read back so tests can drive its
        // timers and signals directly.
        model = view->property("homeModel").value<HomeCatalogModel*>();
        scene.show(root, size);
    }

    QQuickItem* item(const QString& name) const { return testing::itemBelow(scene.root(), name); }

    // Keeps only visible matches, so cards that exist but are hidden do not count.
    QList<QQuickItem*> items(const QString& name) const {
        QList<QQuickItem*> found = testing::itemsBelow(scene.root(), name);
        found.removeIf([](QQuickItem* item) { return !item->isVisible(); });
        return found;
    }

    void setData(const HomeData& data) { view->setProperty("homeData", QVariant::fromValue(data)); }
};

}  // namespace

class HomeCatalogTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;
    std::unique_ptr<testing::FirebaseStandin> firebase_;
    std::unique_ptr<testing::StudioStandin> studio_;
    std::unique_ptr<testing::CatalogueStandIns> services_;

    CatalogueViewServices& services() { return services_->views; }
    testing::RecordingNavigator& navigator() { return services_->navigator; }

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        // Set before any service starts, so stored preferences land in the temporary directory and
        // each run starts empty.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        firebase_ = std::make_unique<testing::FirebaseStandin>();
        studio_ = std::make_unique<testing::StudioStandin>();
        firebase_->initializeDefaultApp();
        services::setStudioApiOriginOverride(studio_->origin());
        services_ = std::make_unique<testing::CatalogueStandIns>(
            dataHome_.filePath(QStringLiteral("shared_preferences.json")));
    }

    void init() {
        // Each test starts dark with no search page installed, so the navigator answers route
        // requests at once unless a test installs a page.
        ThemeModeNotifier::instance().setValue(ThemeMode::dark);
        navigator().page = nullptr;
        navigator().opened.clear();
        services_->documentMirror.clearCache();
        firebase_->reset();
        studio_->reset();
    }

    void cleanupTestCase() {
        services_.reset();
        studio_.reset();
        firebase_.reset();
    }

    // ---- The model -----------------------------------------------------------------------------

    void heroAdvanceWraps() {
        HomeCatalogModel model(services());
        // A 20 ms interval makes four advances arrive quickly.
        model.setHeroAdvanceInterval(20);
        QSignalSpy advanced(&model, &HomeCatalogModel::heroAdvanced);
        model.setHomeData(homeData(titles(3)));
        QVERIFY(model.heroTimerActive());
        QTRY_VERIFY_WITH_TIMEOUT(advanced.size() >= 4, kWaitMs);
        QList<int> indices;
        for (int i = 0; i < 4; ++i) indices.append(advanced.at(i).at(0).toInt());
        // With three titles the index runs 1, 2, then wraps to 0 and goes on to 1.
        QCOMPARE(indices, (QList<int>{1, 2, 0, 1}));
    }

    void heroFollowsTheTitleCount_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("indexAfterFrame");
        QTest::addColumn<bool>("timer");
        // Columns: titles before, index set, titles after, index expected once a frame has passed,
        // and whether the timer still runs. A timer runs only with more than one hero title.
        QTest::newRow("one title: no timer, back to the first") << 6 << 4 << 1 << 0 << false;
        QTest::newRow("no titles") << 6 << 2 << 0 << 0 << false;
        // Six titles shrink to three while the index is 5, which is outside the new range, so it
        // falls back to 0.
        QTest::newRow("shrinks below the index") << 6 << 5 << 3 << 0 << true;
        QTest::newRow("shrinks, index still inside") << 6 << 2 << 4 << 2 << true;
        // The hero shows at most six titles, so growing from 3 to 30 gives heroCount 6 and index 2
        // stays.
        QTest::newRow("only six count") << 3 << 2 << 30 << 2 << true;
    }

    void heroFollowsTheTitleCount() {
        QFETCH(int, before);
        QFETCH(int, index);
        QFETCH(int, after);
        QFETCH(int, indexAfterFrame);
        QFETCH(bool, timer);
        HomeCatalogModel model(services());
        model.setHomeData(homeData(titles(before)));
        QVERIFY(model.heroTimerActive());
        model.setHeroIndex(index);
        model.setHomeData(homeData(titles(after)));
        QCOMPARE(model.heroTimerActive(), timer);
        // heroCount is the title count capped at six.
        QCOMPARE(model.heroCount(), std::min(after, 6));
        // Right after the rebuild the index is unchanged; a too-large index is put back only
        // later, which the following QTRY waits for.
        QCOMPARE(model.heroIndex(), index);  // the reset waits for the frame
        QTRY_COMPARE(model.heroIndex(), indexAfterFrame);
    }

    void searchPausesTheHero_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("failing");
        QTest::newRow("search closes") << true << false;
        QTest::newRow("search ends with an error") << true << true;
        QTest::newRow("no page for the route") << false << false;
    }

    void searchPausesTheHero() {
        QFETCH(bool, installed);
        QFETCH(bool, failing);
        SearchScreen screen;
        if (installed) {
            QPointer<SearchScreen> target(&screen);
            // The page takes the route, counts the call, keeps its live titles and returns a task
            // that lasts until the test closes the screen.
            navigator().page = [target](const media::routes::Route& route) {
                ++target->opened;
                target->liveTitles = std::get<media::routes::CatalogSearch>(route).liveTitles;
                return waitForClose(target);
            };
        }
        HomeCatalogModel model(services());
        model.setHomeData(homeData(titles(6)));
        model.setHeroIndex(2);
        // Opening the search holds the hero for as long as the page's task runs.
        model.openCatalogSearch();
        if (!installed) {
            // The navigator answers at once; the hero goes on.
            QCOMPARE(navigator().openedOf<media::routes::CatalogSearch>().size(), std::size_t(1));
            QTRY_VERIFY(!model.searchOpen());
            QVERIFY(model.heroTimerActive());
            return;
        }
        QVERIFY(model.searchOpen());
        QVERIFY(!model.heroTimerActive());
        QCOMPARE(screen.opened, 1);
        QCOMPARE(screen.liveTitles->value(), titles(6));

        // None of these may move or restart the hero while the search is open: the duplicate
        // request opens no second page, the queued tick is dropped and the rebuild keeps the timer
        // stopped.
        model.openCatalogSearch();               // a second request while one is open
        model.advanceHero(6);                    // a tick that was already queued
        model.setHomeData(homeData(titles(8)));  // a rebuild while the search is open
        QCOMPARE(screen.opened, 1);
        QCOMPARE(model.heroIndex(), 2);
        QVERIFY(!model.heroTimerActive());
        // The open search matches its next query against the new titles.
        QTRY_COMPARE(screen.liveTitles->value(), titles(8));

        // Both a normal close and a thrown error have to end the search and restart the hero.
        screen.close(failing);
        QTRY_VERIFY(!model.searchOpen());
        QVERIFY(model.heroTimerActive());
    }

    void rowsKeepTheirPlaceWhileTheirKeysStay() {
        HomeCatalogModel model(services());
        HomeSectionsModel* rows = model.sections();
        // Resets mark a change in the set of rows; dataChanged marks a row whose titles changed
        // but whose key stayed.
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
        QList<MediaItem> items{title("m1", "One", MediaType::movie, {"Drama"}),
                               title("s1", "Two", MediaType::series, {"Comedy"})};
        model.setHomeData(homeData(items));
        QCOMPARE(resets.size(), 1);
        // Two titles give four rows: the two newest rows plus one row per genre, Comedy before
        // Drama.
        QCOMPARE(rows->count(), 4);  // newest films, newest series, Comedy, Drama

        // A new film changes the newest films and the Drama row, nothing else.
        items.prepend(title("m2", "Three", MediaType::movie, {"Drama"}));
        model.setHomeData(homeData(items));
        QCOMPARE(resets.size(), 1);
        // Two rows change: the newest films, now two titles, and Drama. The series and Comedy rows
        // are untouched.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(rows->data(rows->index(0), HomeSectionsModel::TitlesRole).toList().size(), 2);
        // A row's object name is catalog-section- followed by its key; the view tests find rows by
        // that name.
        QCOMPARE(rows->data(rows->index(0), HomeSectionsModel::ObjectNameRole).toString(),
                 QStringLiteral("catalog-section-__newest_movies"));

        // A new genre is a new row.
        items.prepend(title("m3", "Four", MediaType::movie, {"Action"}));
        // Action adds a key, so the row set changes and the model resets once more, to five rows.
        model.setHomeData(homeData(items));
        QCOMPARE(resets.size(), 2);
        QCOMPARE(rows->count(), 5);
    }

    void skeletonColours_data() {
        QTest::addColumn<bool>("backendReady");
        QTest::addColumn<bool>("dark");
        // A map, empty when nothing is seeded; backendReady false is the demo mode, in which the
        // policy is never fetched.
        QTest::addColumn<QVariantMap>("document");  // empty: none stored
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("highlight");
        // The highlight is written in mixed case; QColor compares by value, so it equals the
        // upper-case expectation.
        const QVariantMap policy{{"shimmerBaseColor", "#203040"}, {"shimmerHighlightColor", "#5a6B7c"}};
        QTest::newRow("from the access policy")
            << true << true << policy << QColor("#203040") << QColor("#5A6B7C");
        QTest::newRow("demo mode does not read it")
            << false << true << policy << QColor("#111D2A") << QColor("#26394A");
        QTest::newRow("no document: light defaults")
            << true << false << QVariantMap{} << QColor("#E4EAF0") << QColor("#FFFFFF");
        // A four-digit string and a number as colours: both fall back to the dark defaults, the
        // same pair as demo mode.
        QTest::newRow("malformed colours")
            << true << true << QVariantMap{{"shimmerBaseColor", "#2030"}, {"shimmerHighlightColor", 7}}
            << QColor("#111D2A") << QColor("#26394A");
    }

    void skeletonColours() {
        QFETCH(bool, backendReady);
        QFETCH(bool, dark);
        QFETCH(QVariantMap, document);
        QFETCH(QColor, base);
        QFETCH(QColor, highlight);
        // Seeded only when the row has a document, so the no-document row reads a missing policy.
        if (!document.isEmpty()) firebase_->seedData(QString::fromLatin1(kAccessPolicyDocument), document);

        HomeCatalogModel model(services());
        model.setDark(dark);
        HomeData loading;
        loading.backendReady = backendReady;
        model.setHomeData(loading);
        QVERIFY(model.showSkeleton());
        // The mirror caches the anonymous read of the access-policy document under this key; its
        // presence shows the read happened.
        const QString cacheKey = QStringLiteral("anonymous:") + QString::fromLatin1(kAccessPolicyDocument);
        if (backendReady) {
            QTRY_VERIFY_WITH_TIMEOUT(services_->documentMirror.cachedKeys().contains(cacheKey), kWaitMs);
        } else {
            // In demo mode there is no event to wait for, so a short pause has to show that no
            // read was made.
            QTest::qWait(100);
            QVERIFY(!services_->documentMirror.cachedKeys().contains(cacheKey));
        }
        QTRY_COMPARE(model.skeletonBaseColor(), base);
        QCOMPARE(model.skeletonHighlightColor(), highlight);

        // The document is read once per home, however often the skeleton shows again.
        services_->documentMirror.clearCache();
        const int requests = int(firebase_->requests().size());
        // Titles and then loading again make the skeleton reappear for the same model.
        model.setHomeData(homeData(titles(2), backendReady));
        model.setHomeData(loading);
        QTest::qWait(50);
        QCOMPARE(int(firebase_->requests().size()), requests);
    }

    void sectionListingAsksForItsRowOnly() {
        std::optional<CatalogSectionRequest> opened;
        // The most recent listing request the navigator recorded, or none.
        const auto lastListing = [this] {
            const std::vector<CatalogSectionRequest> listings = navigator().openedOf<media::routes::CatalogListing>();
            return listings.empty() ? std::nullopt : std::optional(listings.back());
        };
        QList<MediaItem> items;
        // Twenty series and no films, so there is no newest-films row: row 0 is the newest series
        // and row 1 Drama.
        for (int i = 0; i < 20; ++i)
            items.append(title(QStringLiteral("s%1").arg(i), "S", MediaType::series, {"Drama"}));
        HomeCatalogModel model(services());
        QSignalSpy requested(&model, &HomeCatalogModel::sectionRequested);
        model.setHomeData(homeData(items));
        QCOMPARE(model.sections()->rows().at(0).key, QStringLiteral("__newest_series"));
        QCOMPARE(model.sections()->rows().at(1).key, QStringLiteral("genre-drama"));

        // Requests made while the home was built are dropped, so only the two listing pages are
        // left to check.
        studio_->clearRequests();
        model.openSection(0);
        opened = lastListing();
        QVERIFY(opened);
        QCOMPARE(requested.takeFirst().at(0).toString(), QStringLiteral("Newest Series"));
        QCOMPARE(opened->title, QStringLiteral("Newest Series"));
        // The listing starts with the titles the row already has, so its first page asks from
        // offset 20.
        QCOMPARE(opened->initialItems.size(), 20);
        // The loader takes an offset and a page size; the query below shows kind=series, limit
        // 100, offset 20.
        testing::waitFor(opened->loader(20, 100));

        model.openSection(1);
        opened = lastListing();
        QCOMPARE(opened->title, QStringLiteral("Drama"));
        // The genre listing asks by genre name; offset 120 here is passed through as given.
        testing::waitFor(opened->loader(120, 100));

        QStringList queries;
        for (const QJsonValue& request : studio_->requestsTo(QStringLiteral("catalog/media")))
            queries.append(request["query"].toString());
        // One request per listing, each for its own row's filter only.
        QCOMPARE(queries, (QStringList{"kind=series&limit=100&offset=20&compact=true",
                                       "genre=Drama&limit=100&offset=120&compact=true"}));
    }

    // ---- The view -------------------------------------------------------------------------------

    void homeWhileLoading_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("screenshot");
        QTest::newRow("dark") << true << "home_loading_dark";
        QTest::newRow("light") << false << "home_loading_light";
    }

    void homeWhileLoading() {
        QFETCH(bool, dark);
        QFETCH(QString, screenshot);
        ThemeModeNotifier::instance().setValue(dark ? ThemeMode::dark : ThemeMode::light);
        HomeData loading;
        // Not ready: the demo banner shows next to the skeleton.
        loading.backendReady = false;
        ShownHome home(*services_, loading, {430, 900});
        QVERIFY(home.scene.window());

        auto* skeleton = home.item("loadingSkeleton");
        QVERIFY(skeleton && skeleton->isVisible());
        QVERIFY(!home.item("heroCarousel")->isVisible());
        QVERIFY(home.item("demoModeBanner")->isVisible());
        QVERIFY(home.item("catalog-search-open")->isVisible());
        // No rows exist while loading.
        QCOMPARE(home.model->sections()->count(), 0);

        // The hero block's top-left corner area is the skeleton's base colour.
        auto* block = home.item("skeletonHero");
        // Expected is the built-in shimmer base for the theme; no policy is read in demo mode.
        const QColor expected = shimmerColours(dark).base;
        // Samples at 90 percent of the block's width and height, a point inside the block, with
        // the looser tolerance of 40.
        const QPoint probe =
            block->mapToScene(QPointF(block->width() * 0.9, block->height() * 0.9)).toPoint();
        // Retried until a rendered frame shows the colour, since the first grab may come before
        // the skeleton is painted.
        QTRY_VERIFY(near(home.scene.window()->grabWindow().pixelColor(probe), expected, 40));
        QVERIFY(home.scene.screenshot(screenshot));

        // The first titles replace the skeleton.
        home.setData(homeData(titles(3), false));
        // The skeleton item is removed rather than hidden, so the lookup finds nothing.
        QTRY_VERIFY(!home.item("loadingSkeleton"));
        QVERIFY(home.item("heroCarousel")->isVisible());
    }

    void homeWithTitles_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("backendReady");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("screenshot");
        QTest::newRow("dark, wide") << true << true << QSize(1280, 1400) << "home_titles_dark_wide";
        QTest::newRow("light, narrow, demo")
            << false << false << QSize(430, 1700) << "home_titles_light_narrow_demo";
        QTest::newRow("dark, narrow, demo")
            << true << false << QSize(430, 1700) << "home_titles_dark_narrow_demo";
    }

    void homeWithTitles() {
        QFETCH(bool, dark);
        QFETCH(bool, backendReady);
        QFETCH(QSize, size);
        QFETCH(QString, screenshot);
        ThemeModeNotifier::instance().setValue(dark ? ThemeMode::dark : ThemeMode::light);
        ShownHome home(*services_, richHome(backendReady), size);
        QVERIFY(home.scene.window());

        QVERIFY(!home.item("loadingSkeleton"));
        QVERIFY(home.item("heroCarousel")->isVisible());
        // The hero takes at most six of the 28 titles.
        QCOMPARE(home.item("heroCarousel")->property("count").toInt(), 6);
        QCOMPARE(home.item("demoModeBanner")->isVisible(), !backendReady);

        // Rows are built only near the screen: the rows at the top, then those at the end.
        QStringList rows;
        // Walks the whole tree and records each visible row once, in the order first seen, so
        // repeated passes only add rows built since.
        const std::function<void(QQuickItem*)> collectRows = [&](QQuickItem* from) {
            for (QQuickItem* child : from->childItems()) {
                if (child->objectName().startsWith(QStringLiteral("catalog-section-")) && child->isVisible() &&
                    !rows.contains(child->objectName()))
                    rows.append(child->objectName());
                collectRows(child);
            }
        };
        collectRows(home.scene.root());
        QQuickItem* scroll = home.item("homeScroll");
        const QVariant top = scroll->property("contentY");
        // Jumping to the end builds the last rows; contentY is put back afterwards so the
        // screenshot shows the top.
        QVERIFY(QMetaObject::invokeMethod(scroll, "positionViewAtEnd"));
        collectRows(home.scene.root());
        scroll->setProperty("contentY", top);
        // The thrillers section comes right after the newest rows; genre rows follow in
        // alphabetical order. No separate genre-thriller row is expected though titles carry
        // Thriller.
        QCOMPARE(rows, (QStringList{"catalog-section-__newest_movies", "catalog-section-__newest_series",
                                    "catalog-section-thrillers", "catalog-section-genre-action",
                                    "catalog-section-genre-comedy", "catalog-section-genre-drama"}));

        // 20 films: the newest row cannot show them all; 8 series fit.
        auto actionOf = [&](const QString& row) {
            return testing::itemBelow(home.item(QStringLiteral("catalog-section-") + row),
                                      QStringLiteral("sectionRowAction"));
        };
        // The newest films row holds 20 films, more than it shows, so its action reads More; the 8
        // series fit, so that row offers Open section.
        QCOMPARE(actionOf("__newest_movies")->property("more").toBool(), true);
        QCOMPARE(actionOf("__newest_movies")->property("text").toString(), QStringLiteral("More"));
        QCOMPARE(actionOf("__newest_series")->property("more").toBool(), false);
        QCOMPARE(actionOf("__newest_series")->property("text").toString(), QStringLiteral("Open section"));
        QSignalSpy requested(home.model, &HomeCatalogModel::sectionRequested);
        // A click on the button goes through the model, which emits the row's title.
        home.scene.click(actionOf("__newest_movies"));
        QTRY_COMPARE(requested.size(), 1);
        QCOMPARE(requested.at(0).at(0).toString(), QStringLiteral("Newest Movies"));

        // Only web and Telegram links make a promo card tappable.
        QList<bool> tappable;
        const QList<QQuickItem*> promos = home.items("promoCard");
        for (QQuickItem* card : promos) tappable.append(card->property("hasTapAction").toBool());
        // One flag per visible card, in promo order: the second card's link is neither web nor
        // Telegram.
        QCOMPARE(tappable, (QList<bool>{true, false, true}));

        // The header's badge: the primary colour when connected, amber otherwise.
        const QColor badge = home.item("connectionBadgeIcon")->property("color").value<QColor>();
        // The amber is a literal here, compared with the badge colour for the demo-mode case.
        QCOMPARE(badge, backendReady ? ui::AppTheme::instance().primary() : QColor("#FFC857"));

        // Let the hero's pager and the row entrances come to rest before the picture.
        const bool wide = size.width() >= 720;
        QQuickItem* pager = home.item(wide ? "heroWidePager" : "heroNarrowPager");
        QVERIFY(pager);
        const char* position = wide ? "offset" : "contentX";
        double lastX = -1;
        // std::exchange stores the reading and returns the previous one, so the check passes once
        // the position is the same on two polls in a row.
        QTRY_VERIFY_WITH_TIMEOUT(std::exchange(lastX, pager->property(position).toDouble()) ==
                                     pager->property(position).toDouble(),
                                 kWaitMs);
        // Extra time for the row entrances before the picture.
        QTest::qWait(800);
        QVERIFY(home.scene.screenshot(screenshot));
    }

    // Rows are built as they come near the screen, not all at once.
    void rowsAreBuiltNearTheScreen() {
        // A 500-pixel window is short enough that the last rows start far off screen.
        ShownHome home(*services_, richHome(true), {430, 500});
        QVERIFY(home.scene.window());
        const auto builtRows = [&] {
            QStringList rows;
            // All rows that exist, visible or not, so a row not built at all is told apart from a
            // hidden one.
            for (QQuickItem* row : testing::itemsBelow(home.scene.root())) {
                if (row->objectName().startsWith(QStringLiteral("catalog-section-"))) rows << row->objectName();
            }
            return rows;
        };
        QVERIFY(builtRows().contains(QStringLiteral("catalog-section-__newest_movies")));
        QVERIFY2(!builtRows().contains(QStringLiteral("catalog-section-genre-drama")),
                 qPrintable(builtRows().join(u' ')));

        QQuickItem* scroll = home.item(QStringLiteral("homeScroll"));
        QVERIFY(QMetaObject::invokeMethod(scroll, "positionViewAtEnd"));
        QTRY_VERIFY(builtRows().contains(QStringLiteral("catalog-section-genre-drama")));
        QQuickItem* last = home.item(QStringLiteral("catalog-section-genre-drama"));
        // The row is built first and its posters later, so posters are waited for separately.
        QTRY_VERIFY(!testing::itemsBelow(last, QStringLiteral("posterCard")).isEmpty());
        // After scrolling to the end the last row lies fully within the scroll view.
        QVERIFY(last->mapRectToItem(scroll, last->boundingRect()).bottom() <= scroll->height());
    }

    // A pointer over the hero holds the title under it; leaving lets the hero move on again.
    void heroWaitsUnderThePointer() {
        ShownHome home(*services_, richHome(true), {1280, 720});
        QVERIFY(home.scene.window());
        auto* carousel = home.item("heroCarousel");
        QVERIFY(carousel);
        // A short interval so both the pause and the resume show quickly.
        home.model->setHeroAdvanceInterval(50);
        QTRY_VERIFY(home.model->heroTimerActive());
        QQuickWindow* window = home.scene.window();
        // The carousel's centre in window coordinates.
        const QPoint inside = carousel->mapToScene(QPointF(carousel->width() / 2, carousel->height() / 2)).toPoint();
        QTest::mouseMove(window, inside);
        QTRY_VERIFY(!home.model->heroTimerActive());
        const int held = home.model->heroIndex();
        // Ticks that were already due change nothing while the pointer stays.
        QTest::mouseMove(window, inside + QPoint(5, 0));
        QCoreApplication::processEvents();
        QVERIFY(!home.model->heroTimerActive());
        QCOMPARE(home.model->heroIndex(), held);
        // Four pixels above the carousel is outside it, so the pointer has left.
        const QPoint above = carousel->mapToScene(QPointF(carousel->width() / 2, -4)).toPoint();
        QTest::mouseMove(window, above);
        QTRY_VERIFY(home.model->heroTimerActive());
        QTRY_VERIFY(home.model->heroIndex() != held);
    }

    void heroAdvanceMovesThePager() {
        ShownHome home(*services_, richHome(true), {430, 900});
        QVERIFY(home.scene.window());
        auto* carousel = home.item("heroCarousel");
        auto* pager = home.item("heroNarrowPager");
        QVERIFY(pager);
        // Fast ticks until the index has moved at least twice.
        home.model->setHeroAdvanceInterval(100);
        QTRY_VERIFY_WITH_TIMEOUT(home.model->heroIndex() >= 2, kWaitMs);
        // One hour, which freezes the index so the pager can catch up.
        home.model->setHeroAdvanceInterval(3600000);  // holds the hero where it is
        const int index = home.model->heroIndex();
        // The narrow pager and the carousel both follow the model's index.
        QTRY_COMPARE(pager->property("currentIndex").toInt(), index);
        QCOMPARE(carousel->property("currentIndex").toInt(), index);
    }
};

SOLV_VIEW_TEST_MAIN(HomeCatalogTest)

#include "home_catalog_test.moc"
