// The search page's model without a window: local matches, the debounce, stale answers and
// errors of older queries dropped, continuations near the end, failures, clearing and closing.
#include <QTest>

#include <memory>

#include "app/catalogue/catalog_search.h"
#include "tests/app/catalogue/catalogue_pages.h"

using namespace solv;
using namespace solv::catalogue;
using namespace solv::media;
using testing::catalogPage;
using testing::numberedTitles;

namespace {

// Builds a title with only its id and title set; the tests compare ids, so the other fields keep
// their defaults.
MediaItem named(const QString& id, const QString& title) {
    MediaItem item;
    item.id = id;
    item.title = title;
    return item;
}

// Keeps the ids in the order the items came, so each comparison checks both which titles show and
// their order.
QStringList idsOf(const QList<MediaItem>& items) {
    QStringList ids;
    for (const MediaItem& item : items) ids.append(item.id);
    return ids;
}

// The home's titles: three of them hold "neon".
QList<MediaItem> homeTitles() {
    // The three matches differ in letter case ("Neon", "NEON", "neon") and h5 holds the word in
    // the middle, so matching must ignore case and position.
    return {named("h1", "Neon Harbor"), named("h2", "Quiet Tide"), named("h3", "NEON Nights"),
            named("h4", "Paper Moons"), named("h5", "Under the neon sign")};
}

}  // namespace

// Each test function, and each data row, gets a new model over the same home titles, built in
// init.
class CatalogSearchTest : public QObject {
    Q_OBJECT

    testing::ScriptedPages pages_;
    // The model receives a copy of this shared pointer through CatalogSearch, and the test keeps
    // its own.
    std::shared_ptr<media::routes::LiveTitles> titles_;
    std::unique_ptr<CatalogSearchModel> model_;

    // Spins the event loop until loading() clears, since answers reach the model through queued
    // continuations; returns false when QTest::qWaitFor times out, so a QVERIFY around it fails
    // instead of hanging.
    static bool settled(const CatalogSearchModel& model) {
        return QTest::qWaitFor([&model] { return !model.loading(); });
    }

private slots:
    // Clearing the recorded calls first makes indexes such as answer(0) refer to this test's own
    // requests.
    void init() {
        pages_.calls.clear();
        titles_ = std::make_shared<media::routes::LiveTitles>(homeTitles());
        model_ = std::make_unique<CatalogSearchModel>(media::routes::CatalogSearch{titles_, pages_.search()});
    }

    // Destroying the model here means the next init starts from a new one with no pause or request
    // of this test left running in it.
    void cleanup() { model_.reset(); }

    void localMatches_data() {
        QTest::addColumn<QList<MediaItem>>("titles");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        // "  nEoN " checks trimming and case folding together; the ids keep the titles' order, h1,
        // h3, h5.
        QTest::newRow("any letter case, in order") << homeTitles() << "  nEoN " << QStringList{"h1", "h3", "h5"};
        QTest::newRow("blank") << homeTitles() << "   " << QStringList{};
        QTest::newRow("nothing holds it") << homeTitles() << "zebra" << QStringList{};
        // For a repeated id only its first title is matched: "a" first reads "Quiet Tide", so it
        // is out though its second holds "neon"; "b" first reads "Neon", so it shows once.
        QTest::newRow("the first title of an id decides")
            << QList<MediaItem>{named("a", "Quiet Tide"), named("a", "Neon Harbor"), named("b", "Neon"),
                                named("b", "Neon again")}
            << "neon" << QStringList{"b"};
    }

    void localMatches() {
        QFETCH(QList<MediaItem>, titles);
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        // localTitleMatches is called as a free function, with no model involved.
        QCOMPARE(idsOf(localTitleMatches(titles, query)), ids);
    }

    // A blank query, typed or submitted, starts no pause and sends no request, and query() reads
    // back empty, so surrounding whitespace is trimmed before anything else is decided.
    void blankQueryAsksNothing() {
        model_->onSearchQueryChanged(QStringLiteral("   "));
        QVERIFY(!model_->debouncing());
        // The second argument true marks a submit, which would send at once for a non-blank text
        // (see submitSendsAtOnce).
        model_->onSearchQueryChanged(QStringLiteral(" \t"), true);
        QVERIFY(pages_.calls.empty());
        QCOMPARE(model_->query(), QString());
        QVERIFY(!model_->hasMore());
        QVERIFY(!model_->showResults());
        QCOMPARE(model_->emptyHeading(), QStringLiteral("Find a movie or series"));
        QCOMPARE(model_->emptyHint(), QString());
    }

    // Typing four characters in a row sends one request, for the last text; the local matches show
    // meanwhile and the server's first page then replaces them, even when it holds fewer.
    void typingSendsOneRequestAfterThePause() {
        // Each change lands before the pause can end, so only the last text counts; its trailing
        // space is trimmed to "neon" in the sent query.
        for (const char* text : {"n", "ne", "neo", "neon "}) model_->onSearchQueryChanged(QString::fromLatin1(text));
        QVERIFY(pages_.calls.empty());
        QVERIFY(model_->debouncing());
        QCOMPARE(idsOf(model_->shownItems()), (QStringList{"h1", "h3", "h5"}));
        // The plus marks a count of local matches only, before the server has answered.
        QCOMPARE(model_->countText(), QStringLiteral("3+ titles"));
        // Waits for the pause to end and the single request to go out.
        QVERIFY(QTest::qWaitFor([this] { return !pages_.calls.empty(); }));
        QVERIFY(!model_->debouncing());
        QCOMPARE(pages_.calls.size(), std::size_t(1));
        QCOMPARE(pages_.calls.at(0).query, QStringLiteral("neon"));
        // A first page always asks offset 0 with limit 200 in these tests.
        QCOMPARE(pages_.requests(), QStringList{"0/200"});
        QVERIFY(model_->loading());

        // One title, no next offset and no more: the server's smaller answer still replaces the
        // three local matches.
        pages_.answer(0, catalogPage({named("s9", "Neon Harbor II")}, {}, false));
        QVERIFY(settled(*model_));
        QCOMPARE(idsOf(model_->shownItems()), QStringList{"s9"});
        // Singular "title" and no plus, since the answer says there is no more.
        QCOMPARE(model_->countText(), QStringLiteral("1 title"));
        QVERIFY(model_->showResults());
    }

    void submitSendsAtOnce() {
        model_->onSearchQueryChanged(QStringLiteral("neon"));
        // Submitting the text already typed sends at once and ends the running pause, so only one
        // request is recorded.
        model_->onSearchQueryChanged(QStringLiteral("neon"), true);
        QVERIFY(!model_->debouncing());
        QCOMPARE(pages_.requests(), QStringList{"0/200"});
        QCOMPARE(model_->emptyHeading(), QStringLiteral("Searching the full catalog\u2026"));
        pages_.answer(0, catalogPage({}, {}, false));
        QVERIFY(settled(*model_));
        // An empty server answer hides the results even though three local titles matched before.
        QVERIFY(!model_->showResults());
        QCOMPARE(model_->countText(), QStringLiteral("0 titles"));
        QCOMPARE(model_->emptyHeading(), QStringLiteral("No titles found"));
        QCOMPARE(model_->emptyHint(), QStringLiteral("Try another movie or series title."));
    }

    // Query "n" is in flight when "neon" is submitted; whichever way the two settle, only the
    // answer to "neon" shows.
    void staleAnswersAreDropped_data() {
        QTest::addColumn<bool>("olderFirst");
        QTest::addColumn<bool>("olderFails");
        QTest::newRow("older answer after the newer") << false << false;
        QTest::newRow("older answer before the newer") << true << false;
        QTest::newRow("older error after the newer") << false << true;
        QTest::newRow("older error before the newer") << true << true;
    }

    void staleAnswersAreDropped() {
        QFETCH(bool, olderFirst);
        QFETCH(bool, olderFails);
        // Both are submitted, so call 0 belongs to "n" and call 1 to "neon", with no pause
        // between.
        model_->onSearchQueryChanged(QStringLiteral("n"), true);
        model_->onSearchQueryChanged(QStringLiteral("neon"), true);
        QCOMPARE(pages_.calls.size(), std::size_t(2));
        // If taken, the older answer would show a full page of "old" titles with more to come, and
        // a failure would set the error text, so either would change the checks below.
        const auto settleOlder = [this, olderFails] {
            if (olderFails) {
                pages_.fail(0);
            } else {
                pages_.answer(0, catalogPage(numberedTitles(0, 200, QStringLiteral("old")), 200, true));
            }
            // Waits until the promise has settled and then processes events, so the model's
            // handling of the older answer has run before the checks.
            QVERIFY(QTest::qWaitFor([this] { return pages_.calls.at(0).answer.isDone(); }));
            QCoreApplication::processEvents();
        };
        if (olderFirst) {
            settleOlder();
            // The newer request still loads.
            QVERIFY(model_->loading());
        }
        pages_.answer(1, catalogPage({named("s1", "Neon")}, {}, false));
        QVERIFY(settled(*model_));
        if (!olderFirst) settleOlder();
        // Only s1 from the newer answer shows, with no error, no continuation and nothing loading,
        // whatever order the two settled in.
        QCOMPARE(idsOf(model_->shownItems()), QStringList{"s1"});
        QCOMPARE(model_->errorText(), QString());
        QVERIFY(!model_->hasMore());
        QVERIFY(!model_->loading());
    }

    // A new query typed while the old one loads goes out after the pause, not blocked by it.
    void newQueryWhileLoading() {
        model_->onSearchQueryChanged(QStringLiteral("quiet"), true);
        // Typing a new query leaves loading false though call 0 is still open, and the local
        // matches for the new text show at once.
        model_->onSearchQueryChanged(QStringLiteral("neon"));
        QVERIFY(!model_->loading());
        QCOMPARE(idsOf(model_->shownItems()), (QStringList{"h1", "h3", "h5"}));
        QVERIFY(QTest::qWaitFor([this] { return pages_.calls.size() == 2; }));
        QCOMPARE(pages_.calls.at(1).query, QStringLiteral("neon"));
        // Call 0 is answered only after call 1 was sent, and the wait below passes only once n1
        // alone shows.
        pages_.answer(0, catalogPage({named("q1", "Quiet")}, {}, false));
        pages_.answer(1, catalogPage({named("n1", "Neon")}, {}, false));
        QVERIFY(QTest::qWaitFor([this] { return idsOf(model_->shownItems()) == QStringList{"n1"}; }));
    }

    void continuationsNearTheEnd() {
        model_->setScrollAttached(true);
        // A scroll near the end before the first page leaves the first request to the pause.
        model_->onSearchQueryChanged(QStringLiteral("neon"));
        // Near the end before any page has arrived asks nothing.
        model_->setExtentBelow(10);
        QVERIFY(pages_.calls.empty());
        QVERIFY(QTest::qWaitFor([this] { return !pages_.calls.empty(); }));
        // A large extent keeps the first answer from starting a continuation right away.
        model_->setExtentBelow(2000);
        QCOMPARE(pages_.requests(), QStringList{"0/200"});
        // 200 titles, next offset 200, more to come.
        pages_.answer(0, catalogPage(numberedTitles(0, 200), 200, true));
        QVERIFY(settled(*model_));
        // frameShown stands for a laid-out frame, after which nearness to the end is checked.
        model_->frameShown();
        QCOMPARE(model_->countText(), QStringLiteral("200+ titles"));
        // 501 pixels below asks nothing and 500 does, so the threshold includes 500; a
        // continuation asks from the next offset with limit 100.
        model_->setExtentBelow(501);
        QCOMPARE(pages_.requests(), QStringList{"0/200"});
        model_->setExtentBelow(500);
        QCOMPARE(pages_.requests(), (QStringList{"0/200", "200/100"}));
        // Loading guards a second one.
        model_->setExtentBelow(100);
        QCOMPARE(pages_.calls.size(), std::size_t(2));
        // Duplicates are dropped; without a next offset it moves on by the answer's size.
        QList<MediaItem> next = numberedTitles(150, 100);
        // Worked numbers: the answer holds t150..t249, of which t150..t199 are already shown, so
        // 50 are added for 250; with no next offset the offset moves from 200 by the answer's 100
        // items to 300.
        pages_.answer(1, catalogPage(next, {}, true));
        QVERIFY(settled(*model_));
        QCOMPARE(model_->shownCount(), 250);
        QCOMPARE(model_->nextOffset(), 300);
        QVERIFY(model_->hasMore());
    }

    // A result shorter than the view keeps loading after each laid-out page until the server
    // has no more.
    void shortResultsKeepLoading() {
        model_->setScrollAttached(true);
        model_->onSearchQueryChanged(QStringLiteral("neon"), true);
        // Ten titles, next offset 10, more: ten cards do not fill the view, so the first laid-out
        // frame asks 10/100 without any scrolling.
        pages_.answer(0, catalogPage(numberedTitles(0, 10), 10, true));
        QVERIFY(settled(*model_));
        model_->frameShown();
        QCOMPARE(pages_.requests(), (QStringList{"0/200", "10/100"}));
        // Five more and no more to come; the frames after it ask nothing, leaving 15 shown.
        pages_.answer(1, catalogPage(numberedTitles(10, 5), {}, false));
        QVERIFY(settled(*model_));
        model_->frameShown();
        model_->frameShown();
        QCOMPARE(pages_.calls.size(), std::size_t(2));
        QCOMPARE(model_->shownCount(), 15);
    }

    // Without a scroll view nothing loads more.
    void continuationsNeedTheScrollView() {
        // Scroll is never attached here, so neither a laid-out frame nor an explicit
        // loadMoreIfNearEnd asks for more.
        model_->onSearchQueryChanged(QStringLiteral("neon"), true);
        pages_.answer(0, catalogPage(numberedTitles(0, 10), 10, true));
        QVERIFY(settled(*model_));
        model_->frameShown();
        model_->loadMoreIfNearEnd();
        QCOMPARE(pages_.calls.size(), std::size_t(1));
    }

    // A server that keeps repeating its offset is not followed.
    void repeatedOffsetStops() {
        model_->setScrollAttached(true);
        model_->onSearchQueryChanged(QStringLiteral("neon"), true);
        // The next offset 0 equals the offset just asked, so the answer's more=true is not
        // followed and hasMore turns false.
        pages_.answer(0, catalogPage(numberedTitles(0, 10), 0, true));
        QVERIFY(settled(*model_));
        model_->frameShown();
        QCOMPARE(pages_.calls.size(), std::size_t(1));
        QVERIFY(!model_->hasMore());
    }

    void failureKeepsTheTitlesAndRetries() {
        model_->onSearchQueryChanged(QStringLiteral("neon"), true);
        // The failure keeps the local matches for "neon" on screen with the error beside them.
        pages_.fail(0);
        QVERIFY(settled(*model_));
        QCOMPARE(model_->errorText(), QStringLiteral("Could not search the full catalog. Retry."));
        QVERIFY(!model_->hasMore());
        QCOMPARE(idsOf(model_->shownItems()), (QStringList{"h1", "h3", "h5"}));

        // Retry resends the same query from offset 0 with the first page's limit, as call 1.
        model_->retry();
        QCOMPARE(pages_.requests(), (QStringList{"0/200", "0/200"}));
        QCOMPARE(pages_.calls.at(1).query, QStringLiteral("neon"));
        pages_.answer(1, catalogPage(numberedTitles(0, 200), 200, true));
        QVERIFY(settled(*model_));
        // A successful answer clears the error text.
        QCOMPARE(model_->errorText(), QString());

        // A failed continuation keeps what was loaded.
        model_->setScrollAttached(true);
        // With scroll attached, 10 pixels below the end asks a continuation as call 2.
        model_->setExtentBelow(10);
        QCOMPARE(pages_.calls.size(), std::size_t(3));
        pages_.fail(2);
        QVERIFY(settled(*model_));
        // The failed continuation leaves the 200 titles, stops further loading and shows an error.
        QCOMPARE(model_->shownCount(), 200);
        QVERIFY(!model_->hasMore());
        QVERIFY(!model_->errorText().isEmpty());
    }

    void clearingDropsThePendingSearch() {
        model_->onSearchQueryChanged(QStringLiteral("neon"));
        QVERIFY(model_->debouncing());
        // An empty text ends the running pause and drops the local matches too, so nothing shows.
        model_->onSearchQueryChanged(QString());
        QVERIFY(!model_->debouncing());
        QVERIFY(!model_->showResults());
        QCOMPARE(model_->emptyHeading(), QStringLiteral("Find a movie or series"));
        QCOMPARE(model_->shownCount(), 0);
    }

    void answersAfterCloseAreDropped() {
        model_->onSearchQueryChanged(QStringLiteral("neon"), true);
        model_->onSearchQueryChanged(QStringLiteral("quiet"));
        // The model is destroyed while call 0 is open and a pause for "quiet" runs.
        model_.reset();
        pages_.answer(0, catalogPage(numberedTitles(0, 10), {}, false));
        // The answer is settled and events processed, so anything still attached to the closed
        // model would run now.
        QVERIFY(QTest::qWaitFor([this] { return pages_.calls.at(0).answer.isDone(); }));
        QCoreApplication::processEvents();
        // The pending pause ended with the page.
        QCOMPARE(pages_.calls.size(), std::size_t(1));
    }

    void escapeCloses_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::newRow("escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
        QTest::newRow("shift escape") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << false;
        QTest::newRow("control escape") << int(Qt::Key_Escape) << int(Qt::ControlModifier) << false;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << false;
    }

    void escapeCloses() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        // closesPage is static and takes plain ints, so key handling is checked without a window;
        // Escape with no modifier alone closes.
        QCOMPARE(CatalogSearchModel::closesPage(key, modifiers), closes);
    }
};

// Runs under a QCoreApplication with no GUI, which is enough for the model without a window.
QTEST_GUILESS_MAIN(CatalogSearchTest)
#include "catalog_search_test.moc"
