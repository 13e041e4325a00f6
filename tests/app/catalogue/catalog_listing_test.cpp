// The paged listing grids without a window: the paging rules (offsets, a missing or repeated next
// offset, duplicates, the bound), stepping through pages, failures and answers after the page
// closed, the favourites following the store, and a category's pages from
// tests/fakes/studio_standin.py.
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/catalogue/catalog_listing.h"
#include "app/catalogue/favorites_grid.h"
#include "app/library/account_library.h"
#include "app/library/library_stores.h"
#include "app/services/studio_clients.h"
#include "app/ui/notices.h"
#include "platform/preferences/preferences_store.h"
#include "tests/app/catalogue/catalogue_pages.h"
#include "tests/app/services/studio_standin.h"
#include "tests/support/coro_wait.h"

using namespace solv;
using namespace solv::catalogue;
using namespace solv::media;
using namespace solv::library;
using testing::catalogPage;
using testing::numberedTitles;

namespace {

// Ids in order, so a comparison also checks the order of the titles.
QStringList idsOf(const QList<MediaItem>& items) {
    QStringList ids;
    for (const MediaItem& item : items) ids.append(item.id);
    return ids;
}

}  // namespace

// Every model the tests build reports into notices_, and init() clears it, so each test sees only
// its own notice.
class CatalogListingTest : public QObject {
    Q_OBJECT

    ui::Notices notices_{nullptr};
    std::unique_ptr<testing::StudioStandin> studio_;

    // A started listing over `pages`, opened with `initial` titles of a home row.
    std::unique_ptr<CatalogListingModel> listing(testing::ScriptedPages& pages, const QString& title,
                                                 int initial) {
        // Builds the listing from a route holding the title, `initial` row titles numbered from
        // 1000, and the scripted loader. Constructing the model sends the first page request,
        // which is call 0 of `pages`.
        return std::make_unique<CatalogListingModel>(
            media::routes::CatalogListing{title, numberedTitles(1000, initial, QStringLiteral("home")), pages.loader()},
            notices_);
    }

    // Waits, up to qWaitFor's default time, until no page is loading. It returns false on a
    // time-out, which QVERIFY turns into a failure.
    static bool settled(const CatalogListingModel& model) {
        return QTest::qWaitFor([&model] { return !model.loading(); });
    }

private slots:
    // Clears any notice left by the previous test; Qt Test calls init() before each one.
    void init() { notices_.dismiss(); }

    void cursorRules_data() {
        QTest::addColumn<int>("continuationsBefore");
        QTest::addColumn<CatalogPage>("page");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("continuation");
        QTest::addColumn<qint64>("nextOffset");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<int>("continuations");

        // A continuation request at offset 200: the server's next offset of 350 is taken as given,
        // and it counts one continuation.
        QTest::newRow("the server's next offset")
            << 0 << catalogPage(numberedTitles(0, 100), 350, true) << qint64(200) << true << qint64(350) << true << 1;
        // With no next offset, 200 plus the 100 titles gives 300.
        QTest::newRow("no next offset: the offset plus the answer's size")
            << 0 << catalogPage(numberedTitles(0, 100), {}, true) << qint64(200) << true << qint64(300) << true << 1;
        // A first page (not a continuation) of 40 titles with nothing more: the next offset is 40
        // and the count stays 0.
        QTest::newRow("the server has no more")
            << 0 << catalogPage(numberedTitles(0, 40), {}, false) << qint64(0) << false << qint64(40) << false << 0;
        // A next offset equal to the request's 200 stops the paging, yet the continuation is still
        // counted, so 3 becomes 4.
        QTest::newRow("a repeated offset stops")
            << 3 << catalogPage(numberedTitles(0, 100), 200, true) << qint64(200) << true << qint64(200) << false << 4;
        QTest::newRow("an offset going back stops")
            << 3 << catalogPage(numberedTitles(0, 100), 100, true) << qint64(200) << true << qint64(100) << false << 4;
        // Nothing returned and no next offset gives 300 + 0 = 300; with no progress, the paging
        // stops.
        QTest::newRow("an empty answer without a next offset stops")
            << 0 << catalogPage({}, {}, true) << qint64(300) << true << qint64(300) << false << 1;
        // Reaching kMaxCatalogContinuations ends the paging even though the server reports more.
        QTest::newRow("the last continuation allowed")
            << kMaxCatalogContinuations - 1 << catalogPage(numberedTitles(0, 100), 600, true) << qint64(500) << true
            << qint64(600) << false << kMaxCatalogContinuations;
        // A request that is not a continuation resets the count to 0, even from the cap, so the
        // paging can start over.
        QTest::newRow("a first page starts the count again")
            << kMaxCatalogContinuations << catalogPage(numberedTitles(0, 200), 200, true) << qint64(0) << false
            << qint64(200) << true << 0;
    }

    void cursorRules() {
        QFETCH(int, continuationsBefore);
        QFETCH(CatalogPage, page);
        QFETCH(qint64, offset);
        QFETCH(bool, continuation);
        QFETCH(qint64, nextOffset);
        QFETCH(bool, hasMore);
        QFETCH(int, continuations);
        // The cursor before the request sits at the same offset with more expected, so only the
        // page and the continuation flag decide the outcome.
        const CatalogCursor after = cursorAfter({offset, true, continuationsBefore}, page, offset, continuation);
        QCOMPARE(after, (CatalogCursor{nextOffset, hasMore, continuations}));
    }

    void newTitlesSkipKnownIds() {
        // t0, t1 and t2 are known, and the page brings t2..t4 plus t3 again. Only t3 and t4 are
        // appended, in page order, and the count of 2 is returned.
        QList<MediaItem> items = numberedTitles(0, 3);
        QList<MediaItem> page = numberedTitles(2, 3);  // t2 is known
        page.append(numberedTitles(3, 1));             // and t3 comes twice
        QCOMPARE(appendNewTitles(items, page), 2);
        QCOMPARE(idsOf(items), (QStringList{"t0", "t1", "t2", "t3", "t4"}));
    }

    void pageCount_data() {
        QTest::addColumn<qsizetype>("items");
        QTest::addColumn<int>("pages");
        // Pages hold 100 titles: no titles still shows one page, 101 titles need two, and the
        // count is capped at kMaxListingPageCount.
        QTest::newRow("none") << qsizetype(0) << 1;
        QTest::newRow("100") << qsizetype(100) << 1;
        QTest::newRow("101") << qsizetype(101) << 2;
        QTest::newRow("201") << qsizetype(201) << 3;
        QTest::newRow("beyond the most") << qsizetype(200'000'000) << kMaxListingPageCount;
    }

    void pageCount() {
        QFETCH(qsizetype, items);
        QFETCH(int, pages);
        QCOMPARE(listingPageCount(items), pages);
    }

    // Answers in request order; "Next page" pressed `presses` times after the first answer.
    void paging_data() {
        // Requests read as offset/limit: the first asks for 200 at offset 0, later ones for 100 at
        // the next offset. A header ends its count with + while the server has more.
        QTest::addColumn<int>("initial");
        QTest::addColumn<QList<CatalogPage>>("answers");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<qint64>("nextOffset");
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("nextEnabled");

        const CatalogPage first200 = catalogPage(numberedTitles(0, 200), 200, true);
        // The 40 row titles show first and are replaced by the 200 loaded ones, which make two
        // pages.
        QTest::newRow("the server's titles replace the row's")
            << 40 << QList<CatalogPage>{first200} << 0 << QStringList{"0/200"} << 200 << 0 << qint64(200)
            << u8"200+ videos \u2022 Page 1 / 2" << true;
        // 200 titles already fill two pages, so the press moves to page 2 without a request.
        QTest::newRow("a loaded page opens without a request")
            << 40 << QList<CatalogPage>{first200} << 1 << QStringList{"0/200"} << 200 << 1 << qint64(200)
            << u8"200+ videos \u2022 Page 2 / 2" << true;
        // The first press opens the loaded page 2. The second, from the last page, asks for 100 at
        // offset 200 and moves on to page 3 with the new titles.
        QTest::newRow("the last page asks the next offset")
            << 0 << QList<CatalogPage>{first200, catalogPage(numberedTitles(200, 100), 300, true)} << 2
            << QStringList{"0/200", "200/100"} << 300 << 2 << qint64(300) << u8"300+ videos \u2022 Page 3 / 3"
            << true;
        // The second answer repeats t100..t199, so nothing is added and the index stays on page 2.
        // The next offset of 300 is still taken, and Next stays on.
        QTest::newRow("duplicates add nothing and the page stays")
            << 0 << QList<CatalogPage>{first200, catalogPage(numberedTitles(100, 100), 300, true)} << 2
            << QStringList{"0/200", "200/100"} << 200 << 1 << qint64(300) << u8"200+ videos \u2022 Page 2 / 2"
            << true;
        // Without next offsets, the cursor moves by the answer's size: 0 + 200, then 200 + 100 =
        // 300.
        QTest::newRow("no next offset: on by the answer's size")
            << 0
            << QList<CatalogPage>{catalogPage(numberedTitles(0, 200), {}, true),
                                  catalogPage(numberedTitles(200, 100), {}, true)}
            << 2 << QStringList{"0/200", "200/100"} << 300 << 2 << qint64(300) << u8"300+ videos \u2022 Page 3 / 3"
            << true;
        QTest::newRow("nothing found")
            << 0 << QList<CatalogPage>{catalogPage({}, {}, false)} << 0 << QStringList{"0/200"} << 0 << 0
            << qint64(0) << u8"0 videos \u2022 Page 1 / 1" << false;
        // No titles yet but a next offset of 50: the header shows 0+ and Next stays enabled.
        QTest::newRow("nothing yet, more to come")
            << 0 << QList<CatalogPage>{catalogPage({}, 50, true)} << 0 << QStringList{"0/200"} << 0 << 0
            << qint64(50) << u8"0+ videos \u2022 Page 1 / 1" << true;
        QTest::newRow("exactly 100 and no more")
            << 0 << QList<CatalogPage>{catalogPage(numberedTitles(0, 100), {}, false)} << 0 << QStringList{"0/200"}
            << 100 << 0 << qint64(100) << u8"100 videos \u2022 Page 1 / 1" << false;
        // One extra title makes a third page that holds a single title.
        QTest::newRow("201 with more, on the last page")
            << 0 << QList<CatalogPage>{first200, catalogPage(numberedTitles(200, 1), 201, true)} << 2
            << QStringList{"0/200", "200/100"} << 201 << 2 << qint64(201) << u8"201+ videos \u2022 Page 3 / 3"
            << true;
        // The second answer repeats offset 200, which ends the paging: the header loses its +,
        // Next turns off, and the last two presses send nothing.
        QTest::newRow("a repeated offset ends the paging")
            << 0 << QList<CatalogPage>{first200, catalogPage(numberedTitles(200, 100), 200, true)} << 4
            << QStringList{"0/200", "200/100"} << 300 << 2 << qint64(200) << u8"300 videos \u2022 Page 3 / 3"
            << false;
    }

    void paging() {
        QFETCH(int, initial);
        QFETCH(QList<CatalogPage>, answers);
        QFETCH(int, presses);
        QFETCH(QStringList, requests);
        QFETCH(int, items);
        QFETCH(int, pageIndex);
        QFETCH(qint64, nextOffset);
        QFETCH(QString, header);
        QFETCH(bool, nextEnabled);

        testing::ScriptedPages pages;
        auto model = listing(pages, QStringLiteral("Drama"), initial);
        // The row's titles show while the first page loads.
        QCOMPARE(model->itemCount(), initial);
        QVERIFY(model->loading());
        // The progress indicator shows only when there are no row titles to show in the meantime.
        QCOMPARE(model->showProgress(), initial == 0);
        QVERIFY(!model->nextEnabled());
        pages.answer(0, answers.at(0));
        QVERIFY(settled(*model));
        for (int press = 0; press < presses; ++press) {
            const std::size_t calls = pages.calls.size();
            model->nextPage();
            // Answers only when the press sent a request. `calls` counts the requests so far, so
            // the answers are used in request order.
            if (pages.calls.size() > calls) pages.answer(calls, answers.at(qsizetype(calls)));
            QVERIFY(settled(*model));
        }
        QCOMPARE(pages.requests(), requests);
        QCOMPARE(model->itemCount(), items);
        QCOMPARE(model->pageIndex(), pageIndex);
        QCOMPARE(model->nextOffset(), nextOffset);
        QCOMPARE(model->headerText(), header);
        QCOMPARE(model->nextEnabled(), nextEnabled);
        QCOMPARE(model->previousEnabled(), pageIndex > 0);
        // The visible grid holds 100 titles, or the remainder on the last page: 201 titles on page
        // index 2 show 1.
        QCOMPARE(model->visibleTitles()->rowCount(), std::min(100, items - 100 * pageIndex));
        QCOMPARE(model->showEmpty(), items == 0);
        QVERIFY(!notices_.isShown());

        // Stepping back never reloads.
        while (model->previousEnabled()) model->previousPage();
        QCOMPARE(model->pageIndex(), 0);
        QCOMPARE(pages.requests(), requests);
    }

    void emptyTextNamesTheTitle() {
        testing::ScriptedPages pages;
        auto model = listing(pages, QStringLiteral("Movies"), 0);
        QCOMPARE(model->emptyText(), QStringLiteral("No Movies found."));
    }

    void firstLoadFails_data() {
        QTest::addColumn<int>("initial");
        QTest::newRow("with the row's titles") << 140;
        QTest::newRow("without titles") << 0;
    }

    void firstLoadFails() {
        QFETCH(int, initial);
        testing::ScriptedPages pages;
        auto model = listing(pages, QStringLiteral("Drama"), initial);
        // The first and only request fails; any row titles stay.
        pages.fail(0);
        QVERIFY(settled(*model));
        QCOMPARE(notices_.text(), QStringLiteral("Could not load the catalog. Retry."));
        QVERIFY(!model->hasMore());
        QCOMPARE(model->itemCount(), initial);
        QCOMPARE(model->showEmpty(), initial == 0);
        // Only the pages already there can be stepped through.
        QCOMPARE(model->nextEnabled(), initial > 100);
        model->nextPage();
        model->nextPage();
        // 140 row titles make two pages, so the two presses stop at index 1; without titles there
        // is nowhere to go.
        QCOMPARE(model->pageIndex(), initial > 100 ? 1 : 0);
        // No press sends a request after the failure, since the model no longer has more.
        QCOMPARE(pages.calls.size(), std::size_t(1));
    }

    void nextLoadFailsAndRetriesTheSameOffset() {
        testing::ScriptedPages pages;
        auto model = listing(pages, QStringLiteral("Drama"), 0);
        pages.answer(0, catalogPage(numberedTitles(0, 100), 100, true));
        QVERIFY(settled(*model));
        model->nextPage();
        // The continuation at offset 100 fails. The cursor stays there, so hasMore and Next remain
        // on.
        pages.fail(1);
        QVERIFY(settled(*model));
        QCOMPARE(notices_.text(), QStringLiteral("Could not load the next page. Retry."));
        QVERIFY(model->hasMore());
        QVERIFY(model->nextEnabled());
        QCOMPARE(model->itemCount(), 100);
        model->nextPage();
        // The retry asks for the same 100 titles at offset 100 again.
        QCOMPARE(pages.requests(), (QStringList{"0/200", "100/100", "100/100"}));
        // Its success adds t100..t199, and the press that started it opens page 2.
        pages.answer(2, catalogPage(numberedTitles(100, 100), 200, false));
        QVERIFY(settled(*model));
        QCOMPARE(model->pageIndex(), 1);
    }

    // One load at a time: presses while a page loads ask nothing more.
    void pressesWhileLoadingAskNothing() {
        testing::ScriptedPages pages;
        auto model = listing(pages, QStringLiteral("Drama"), 0);
        // This press comes while the first page loads, so nothing is sent.
        model->nextPage();
        pages.answer(0, catalogPage(numberedTitles(0, 100), 100, true));
        QVERIFY(settled(*model));
        model->nextPage();
        // This second press comes while the continuation is loading and is ignored.
        model->nextPage();
        QCOMPARE(pages.requests(), (QStringList{"0/200", "100/100"}));
        QVERIFY(!model->nextEnabled());
        // Answers the open request, so the test ends with nothing loading.
        pages.answer(1, catalogPage({}, {}, false));
        QVERIFY(settled(*model));
    }

    void answersAfterCloseAreDropped_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answer") << false;
        QTest::newRow("error") << true;
    }

    void answersAfterCloseAreDropped() {
        QFETCH(bool, fails);
        testing::ScriptedPages pages;
        auto model = listing(pages, QStringLiteral("Drama"), 0);
        // The model is destroyed before its first request is answered.
        model.reset();
        if (fails) {
            pages.fail(0);
        } else {
            pages.answer(0, catalogPage(numberedTitles(0, 10), {}, false));
        }
        // The dropped answer runs out on the event loop.
        QVERIFY(QTest::qWaitFor([&pages] { return pages.calls.at(0).answer.isDone(); }));
        // Delivers anything queued by the finished answer, so any notice it raised would be in
        // place before the check.
        QCoreApplication::processEvents();
        QVERIFY(!notices_.isShown());
    }

    // ---- Favourites --------------------------------------------------------------------------

    void favoritesFollowTheStore() {
        // Preferences live in a temporary directory, so the test touches no real settings.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        preferences::PreferencesStore preferences(dir.filePath(QStringLiteral("prefs.json")));
        AccountLibrary library(preferences);
        FavoritesStore favorites(library);
        // Binds the library to an account and waits for the favourites to load before the model
        // reads them.
        library.bindOwner(QStringLiteral("account-1"));
        const LibraryBinding binding = library.binding();
        testing::waitFor(favorites.load(binding));

        FavoritesGridModel model(favorites);
        // With an empty store, the header counts 0 and the empty text is shown.
        QCOMPARE(model.count(), 0);
        QCOMPARE(model.headerText(), QStringLiteral("0 saved"));
        QCOMPARE(model.emptyText(), QStringLiteral("No favorites yet."));

        const QList<MediaItem> titles = numberedTitles(1, 3);
        // Each toggle of a new title saves it, and the model lists the latest saved first: t3, t2,
        // t1.
        for (const MediaItem& title : titles) testing::waitFor(favorites.toggle(title, binding));
        QCOMPARE(idsOf(model.items()), (QStringList{"t3", "t2", "t1"}));
        QCOMPARE(model.headerText(), QStringLiteral("3 saved"));
        // Toggling a saved title removes it, and the model follows the store without being asked.
        testing::waitFor(favorites.toggle(titles.at(1), binding));
        QCOMPARE(idsOf(model.items()), (QStringList{"t3", "t1"}));
        QCOMPARE(model.titles()->rowCount(), 2);
    }

    // ---- Against the studio stand-in ---------------------------------------------------------

    void initTestCase() {
        studio_ = std::make_unique<testing::StudioStandin>();
        services::setStudioApiOriginOverride(studio_->origin());
    }

    void cleanupTestCase() { studio_.reset(); }

    // 250 films and 20 series; the second page of films is bent by `patch` when there is one.
    void categoryPagesFromTheStudio_data() {
        // Each row's patch bends only the reply to offset 200, the second page of films. items,
        // nextOffset and hasMore are what the model must show afterwards.
        QTest::addColumn<QJsonObject>("patch");
        QTest::addColumn<int>("items");
        QTest::addColumn<qint64>("nextOffset");
        QTest::addColumn<bool>("hasMore");

        QTest::newRow("next offsets as the server reports them") << QJsonObject{} << 250 << qint64(250) << false;
        // A null next offset with more reported: the cursor moves by the 50 titles returned, so
        // 200 + 50 = 250.
        QTest::newRow("no next offset")
            << QJsonObject{{"next_offset", QJsonValue::Null}, {"has_more", true}} << 250 << qint64(250) << true;
        // A next_offset of 200 repeats the request's offset, so the paging stops, although the 50
        // titles are kept.
        QTest::newRow("a repeated offset")
            << QJsonObject{{"next_offset", 200}, {"has_more", true}} << 250 << qint64(200) << false;
        // All three titles are already on the first page, so none is added; the next offset of 203
        // is still taken, and more remains.
        QTest::newRow("duplicates of the first page")
            << QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "m0"}, {"title", "Film 0"}, {"type", "movie"}},
                                                QJsonObject{{"id", "m0"}, {"title", "Film 0"}, {"type", "movie"}},
                                                QJsonObject{{"id", "m1"}, {"title", "Film 1"}, {"type", "movie"}}}},
                           {"next_offset", 203},
                           {"has_more", true}}
            << 200 << qint64(203) << true;
    }

    void categoryPagesFromTheStudio() {
        QFETCH(QJsonObject, patch);
        QFETCH(int, items);
        QFETCH(qint64, nextOffset);
        QFETCH(bool, hasMore);

        studio_->reset();
        QJsonArray media;
        // Series are mixed in with the films; the listing must show films only and ask for
        // kind=movie.
        for (int i = 0; i < 20; ++i)
            media.append(QJsonObject{{"id", QStringLiteral("s%1").arg(i)}, {"title", "Show"}, {"type", "series"}});
        for (int i = 0; i < 250; ++i)
            media.append(QJsonObject{{"id", QStringLiteral("m%1").arg(i)}, {"title", "Film"}, {"type", "movie"}});
        studio_->setCollection(QStringLiteral("media"), media);
        if (!patch.isEmpty())
            studio_->fail({{"pathContains", "catalog/media"}, {"queryContains", "offset=200"}, {"patch", patch}});

        // The real HTTP round trip gets a longer 20 s wait than the scripted tests.
        CatalogListingModel model(categoryListing(QStringLiteral("Movies"), MediaType::movie, {}), notices_);
        QVERIFY(QTest::qWaitFor([&model] { return !model.loading(); }, 20000));
        // The first request asks for 200 titles, which fill two pages.
        QCOMPARE(model.itemCount(), 200);
        // The first press opens the already loaded page 2; the second, from the last page, asks
        // for offset 200.
        model.nextPage();
        model.nextPage();
        QVERIFY(QTest::qWaitFor([&model] { return !model.loading(); }, 20000));
        QVERIFY(!notices_.isShown());
        QCOMPARE(model.itemCount(), items);
        QCOMPARE(model.nextOffset(), nextOffset);
        QCOMPARE(model.hasMore(), hasMore);
        QCOMPARE(model.title(), QStringLiteral("Movies"));

        QStringList queries;
        for (const QJsonValue& request : studio_->requestsTo(QStringLiteral("catalog/media")))
            queries.append(request[QStringLiteral("query")].toString());
        // Exactly two requests: nothing more is asked after the second page, whatever the patch
        // did.
        QCOMPARE(queries, (QStringList{"kind=movie&limit=200&offset=0&compact=true",
                                       "kind=movie&limit=100&offset=200&compact=true"}));
    }
};

QTEST_GUILESS_MAIN(CatalogListingTest)
#include "catalog_listing_test.moc"
