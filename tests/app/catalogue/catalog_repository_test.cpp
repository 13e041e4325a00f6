// The catalogue repository against the studio stand-in and the Firebase stand-in over real HTTP:
// collection paging and query order, lenient bodies, search pages, title ids in paths, the
// progressive load of all titles, and the cached streams with their shared loads, time-outs,
// retries and Firestore fallbacks. Freshness runs on a test clock; timers are short.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "app/catalogue/catalog_repository.h"
#include "app/catalogue/demo_catalog.h"
#include "app/services/studio_clients.h"
#include "platform/async/promise.h"
#include "platform/firebase/firebase_auth.h"
#include "platform/firebase/firestore.h"
#include "platform/http/http_client.h"
#include "solvantine/build_config.h"
#include "tests/app/services/studio_standin.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"

using namespace solv;
using namespace solv::catalogue;
using namespace solv::media;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Upper bound, in milliseconds, for the QTRY_*_WITH_TIMEOUT waits on real HTTP.
constexpr int kWaitMs = 10000;

// A title in the studio's field names. createdAt is a day of one fixed month, so a larger
// createdDay is newer; a null id leaves the id key out.
QJsonObject title(const QString& id, const QString& name, const QString& type = "movie",
                  const QJsonArray& genres = {"Drama"}, int createdDay = 1) {
    QJsonObject map{{"title", name},
                    {"type", type},
                    {"genres", genres},
                    {"createdAt", QStringLiteral("2024-01-%1T00:00:00Z").arg(createdDay, 2, 10, QChar('0'))}};
    if (!id.isNull()) map.insert("id", id);
    return map;
}

// Titles only, without ids: the prefix followed by 0 … count-1.
QJsonArray numbered(const QString& prefix, int count) {
    QJsonArray items;
    for (int i = 0; i < count; ++i) items.append(QJsonObject{{"title", prefix + QString::number(i)}});
    return items;
}

// The query of each request, as sent.
QStringList queriesOf(const QJsonArray& requests) {
    QStringList queries;
    for (const QJsonValue& request : requests) queries.append(request["query"].toString());
    return queries;
}

QStringList titlesOf(const QList<MediaItem>& items) {
    QStringList titles;
    for (const MediaItem& item : items) titles.append(item.title);
    return titles;
}

// Awaits the task and returns catalogErrorText of whatever it throws, or "(none)" if it finishes.
// T does not appear among the parameters, so callers must name it explicitly.
template <typename T>
QString errorText(auto task) {
    try {
        testing::waitFor(std::move(task));
    } catch (...) {
        return catalogErrorText(std::current_exception());
    }
    return QStringLiteral("(none)");
}

// Everything a listener received, in order.
template <typename T>
struct Listener {
    // values and errors are declared before subscription, so they exist before listen runs, even
    // if the stream answers at once, and they are destroyed after it. The callbacks hold this, so
    // a Listener must stay where it was built.
    explicit Listener(const async::Stream<T>& stream)
        : subscription(
              stream.listen([this](const T& value) { values.append(value); },
                            [this](std::exception_ptr error) { errors.append(catalogErrorText(error)); })) {}
    QList<T> values;
    QStringList errors;
    async::Subscription subscription;
};

// co_return makes this a coroutine, so the exception is carried in the task to whoever awaits it.
QCoro::Task<QList<PromoBanner>> failingLoad(QString message) {
    throw CatalogException(message);
    co_return {};
}

// A load that answers when the test settles `answer`, and counts itself finished.
QCoro::Task<QList<PromoBanner>> answeredLoad(async::Promise<QList<PromoBanner>> answer,
                                             std::shared_ptr<int> finished) {
    auto waiting = answer.wait();
    QList<PromoBanner> value = co_await std::move(waiting);
    ++*finished;
    co_return value;
}

// Each test's own cache, made in init().
std::shared_ptr<CatalogCache> testCache;

// A repository over the default app, which the test points at the Firebase stand-in.
CatalogRepository defaultRepository() {
    return CatalogRepository(services::FirebaseAccess(firebase::FirebaseApp::app()), testCache);
}

}  // namespace

class CatalogRepositoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        firebase_ = std::make_unique<testing::FirebaseStandin>();
        studio_ = std::make_unique<testing::StudioStandin>();
        firebase_->initializeDefaultApp();
        // Firestore fallbacks poll every 100 ms, which firestoreUntilTheApiAnswers counts on.
        firebase::FirebaseFirestore::instance()->setPollInterval(100ms);
        services::setStudioApiOriginOverride(studio_->origin());
    }

    void init() {
        studio_->reset();
        firebase_->reset();
        // The cache's clock reads now_, so tests age values by adding to now_ instead of waiting.
        // Retries still run on real 200 ms timers.
        now_ = Clock::now();
        CatalogCacheSettings settings;
        settings.refreshAfter = 1h;  // tests that want the next round shorten it
        settings.retryAfter = 200ms;
        settings.clock = [this] { return now_; };
        testCache = std::make_shared<CatalogCache>(settings);
    }

    void cleanupTestCase() {
        studio_.reset();
        firebase_.reset();
    }

    void defaultTimings() {
        const CatalogCacheSettings defaults;
        QVERIFY(defaults.freshFor == 30s && defaults.refreshAfter == 30s);
        // Pins the defaults that the tuned test settings in init() depart from.
        QVERIFY(defaults.retryAfter == 10s && defaults.loadLimit == 25s);
    }

    void fetchCollection_data() {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QJsonObject>("rule");  // one failure rule of the stand-in, or none
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<int>("count");

        const QJsonObject none;
        // A page size of 2 over 5 ads gives offsets 0, 2 and 4, and the last page is short.
        QTest::newRow("ads follow the pages")
            << "ads" << none << QStringList{"limit=2&offset=0", "limit=2&offset=2", "limit=2&offset=4"} << 5;
        // Media is fetched as one compact page, even though more titles exist.
        QTest::newRow("media is one compact page")
            << "media" << none << QStringList{"limit=2&offset=0&compact=true"} << 2;
        // The second reply names offset 2 again, so the paging stops after two pages and 4 titles.
        QTest::newRow("a repeated offset ends the paging")
            << "ads" << QJsonObject{{"queryContains", "offset=2"}, {"patch", QJsonObject{{"next_offset", 2}}}}
            << QStringList{"limit=2&offset=0", "limit=2&offset=2"} << 4;
        QTest::newRow("an offset going back ends the paging")
            << "ads" << QJsonObject{{"queryContains", "offset=2"}, {"patch", QJsonObject{{"next_offset", 0}}}}
            << QStringList{"limit=2&offset=0", "limit=2&offset=2"} << 4;
        // has_more given as the string "true" counts as no more, so only the first page is
        // fetched.
        QTest::newRow("has_more must be the boolean true")
            << "ads" << QJsonObject{{"patch", QJsonObject{{"has_more", "true"}}}}
            << QStringList{"limit=2&offset=0"} << 2;
        QTest::newRow("next_offset must be a number")
            << "ads" << QJsonObject{{"patch", QJsonObject{{"next_offset", "2"}}}}
            << QStringList{"limit=2&offset=0"} << 2;
        // count 2 bends the first two replies. 4.5 is taken as 4, so the second request is at
        // offset 4; its reply repeats 4 and ends the paging, giving 2 + 1 titles.
        QTest::newRow("a real offset counts as its integer")
            << "ads" << QJsonObject{{"count", 2}, {"patch", QJsonObject{{"next_offset", 4.5}}}}
            << QStringList{"limit=2&offset=0", "limit=2&offset=4"} << 3;
        // Only the one object among the items counts; the number, the text and the null are
        // dropped.
        QTest::newRow("only map elements")
            << "ads"
            << QJsonObject{{"body",
                            QJsonObject{{"items", QJsonArray{1, QJsonObject{{"a", 1}}, "x", QJsonValue()}}}}}
            << QStringList{"limit=2&offset=0"} << 1;
        // A bare list has no paging fields, so it is the whole answer, cut to the limit of 2.
        QTest::newRow("a bare list is the whole answer, up to the limit")
            << "ads" << QJsonObject{{"body", QJsonArray{QJsonObject{}, QJsonObject{}, QJsonObject{}}}}
            << QStringList{"limit=2&offset=0"} << 2;
        QTest::newRow("items beyond the limit are ignored")
            << "ads" << QJsonObject{{"generated", 50}} << QStringList{"limit=2&offset=0", "limit=2&offset=50"}
            << 2;
        QTest::newRow("media items beyond the limit are ignored")
            << "media" << QJsonObject{{"generated", 50}} << QStringList{"limit=2&offset=0&compact=true"} << 2;
        QTest::newRow("JSON in a JSON string with a byte-order mark")
            << "ads" << QJsonObject{{"wrapInString", true}}
            << QStringList{"limit=2&offset=0", "limit=2&offset=2", "limit=2&offset=4"} << 5;
    }

    void fetchCollection() {
        QFETCH(QString, collection);
        QFETCH(QJsonObject, rule);
        QFETCH(QStringList, queries);
        QFETCH(int, count);
        studio_->setCollection("ads", numbered("ad ", 5));
        studio_->setCollection("media", numbered("title ", 5));
        if (!rule.isEmpty()) {
            // Each rule is narrowed to catalogue paths, so other requests are left alone.
            rule.insert("pathContains", "/catalog/");
            studio_->fail(rule);
        }
        const QList<QVariantMap> maps =
            testing::waitFor(defaultRepository().fetchCollection(collection, {}, {}, 2));
        QCOMPARE(maps.size(), count);
        QCOMPARE(queriesOf(studio_->requestsTo("catalog/" + collection)), queries);
    }

    // A server reporting more pages forever is followed only up to the load's bounds.
    void pagingStopsAtItsBounds_data() {
        QTest::addColumn<int>("maxPages");
        QTest::addColumn<int>("maxItems");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("count");

        QTest::newRow("pages") << 3 << 1000 << 3 << 6;
        QTest::newRow("items") << 1000 << 5 << 3 << 5;
    }

    void pagingStopsAtItsBounds() {
        QFETCH(int, maxPages);
        QFETCH(int, maxItems);
        QFETCH(int, requests);
        QFETCH(int, count);
        CatalogCacheSettings settings = testCache->settings();
        settings.maxPagesPerLoad = maxPages;
        settings.maxItemsPerLoad = maxItems;
        testCache->setSettings(settings);
        // Every ads reply is generated with two items and reports more; count keeps the rule in
        // force for the whole test.
        studio_->fail({{"pathContains", "/catalog/ads"}, {"generated", 2}, {"count", 1000000}});
        // Qt Test fails the test if this debug line is not emitted.
        QTest::ignoreMessage(QtDebugMsg, "VPS catalog paging stopped at its bound (ads)");
        const QList<QVariantMap> maps =
            testing::waitFor(defaultRepository().fetchCollection("ads", {}, {}, 2));
        QCOMPARE(maps.size(), count);
        // The last kept id is g<count-1>, so the cut keeps the earliest items. In the first row, 3
        // pages of 2 give 6 items; in the second, the 5-item bound trims the third page to 5.
        QCOMPARE(maps.last().value("id").toString(), QString("g%1").arg(count - 1));
        QCOMPARE(studio_->requestsTo("catalog/ads").size(), requests);
    }

    void defaultLoadBounds() {
        const CatalogCacheSettings defaults;
        QCOMPARE(defaults.maxPagesPerLoad, 200);
        QCOMPARE(defaults.maxItemsPerLoad, qsizetype(20000));
    }

    void fetchCollectionQueryOrder() {
        testing::waitFor(defaultRepository().fetchCollection("media", MediaType::series, "Sci Fi & more", 7));
        testing::waitFor(defaultRepository().fetchCollection("genre_sections", MediaType::movie, "Drama"));
        const QJsonArray requests = studio_->requests();
        QCOMPARE(requests.size(), 2);
        // Parameters go out as limit, offset, kind and genre, then compact for media; the genre is
        // percent-encoded.
        QCOMPARE(requests[0]["path"].toString(), "/api/studio/catalog/media");
        QCOMPARE(requests[0]["query"].toString(),
                 "limit=7&offset=0&kind=series&genre=Sci%20Fi%20%26%20more&compact=true");
        QCOMPARE(requests[0]["accept"].toString(), "application/json");
        // genre_sections is asked without compact and, with no limit given, for 200.
        QCOMPARE(requests[1]["query"].toString(), "limit=200&offset=0&kind=movie&genre=Drama");
    }

    void fetchCollectionRejectsOtherShapes_data() {
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("debugLine");
        QTest::newRow("map without items") << QJsonValue(QJsonObject{{"data", QJsonArray{}}, {"count", 0}})
                                           << "VPS catalog response shape: status=200, type=Map, "
                                              "keys=[count, data], itemsType=null, sample=";
        QTest::newRow("items not a list")
            << QJsonValue(QJsonObject{{"items", QJsonObject{}}})
            << "VPS catalog response shape: status=200, type=Map, keys=[items], itemsType=Map, sample=";
        QTest::newRow("number")
            << QJsonValue(42)
            << "VPS catalog response shape: status=200, type=int, keys=none, itemsType=none, sample=";
        // A 130-character body is sampled down to its first 120 characters.
        QTest::newRow("text")
            << QJsonValue(QString(130, QChar('x')))
            << "VPS catalog response shape: status=200, type=String, keys=none, itemsType=none, sample=" +
                   QString(120, QChar('x'));
    }

    void fetchCollectionRejectsOtherShapes() {
        QFETCH(QJsonValue, body);
        QFETCH(QString, debugLine);
        studio_->fail({{"pathContains", "/catalog/ads"}, {"body", body}});
        QTest::ignoreMessage(QtDebugMsg, debugLine.toUtf8());
        QCOMPARE(errorText<QList<QVariantMap>>(defaultRepository().fetchCollection("ads")),
                 QString::fromLatin1(kCatalogResponseInvalid));
    }

    void failedPageFailsTheFetch() {
        studio_->setCollection("ads", numbered("ad ", 5));
        // The second page answers 502, and the whole fetch fails with that status rather than
        // returning the first page.
        studio_->fail({{"pathContains", "/catalog/ads"}, {"queryContains", "offset=2"}, {"status", 502}});
        try {
            testing::waitFor(defaultRepository().fetchCollection("ads", {}, {}, 2));
            QFAIL("the failed page was not reported");
        } catch (const http::HttpException& error) {
            QCOMPARE(error.status(), std::optional<int>(502));
        }
    }

    void search_data() {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<qint64>("nextOffset");  // -1: none
        QTest::addColumn<bool>("hasMore");

        // Three of the four titles contain alp, but the limit is 2: Alpha and Alpine, with a next
        // offset of 2 and more to come.
        QTest::newRow("object page") << QJsonObject{} << QStringList{"Alpha", "Alpine"} << qint64(2) << true;
        // A bare list gives no next offset and no more; the number 5 is skipped.
        QTest::newRow("bare list")
            << QJsonObject{{"body", QJsonArray{QJsonObject{{"id", "x"}, {"title", "Bare"}}, 5}}}
            << QStringList{"Bare"} << qint64(-1) << false;
        // Items keep their reply order and repeats, cut to 2. A next offset of 9.0 becomes 9, and
        // has_more given as 1, not a boolean, counts as no more.
        QTest::newRow("kept in reply order, repeats too, up to the limit")
            << QJsonObject{{"body",
                            QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "b"}, {"title", "B"}},
                                                             QJsonObject{{"id", "b"}, {"title", "B again"}},
                                                             QJsonObject{{"id", "a"}, {"title", "A"}}}},
                                        {"next_offset", 9.0},
                                        {"has_more", 1}}}}
            << QStringList{"B", "B again"} << qint64(9) << false;
        QTest::newRow("JSON in a JSON string with a byte-order mark")
            << QJsonObject{{"wrapInString", true}} << QStringList{"Alpha", "Alpine"} << qint64(2) << true;
    }

    void search() {
        QFETCH(QJsonObject, rule);
        QFETCH(QStringList, titles);
        QFETCH(qint64, nextOffset);
        QFETCH(bool, hasMore);
        studio_->setCollection(
            "media", {title("1", "Alpha"), title("2", "Beta"), title("3", "Alpine"), title("4", "Alpaca")});
        if (!rule.isEmpty()) {
            rule.insert("pathContains", "/catalog/media");
            studio_->fail(rule);
        }
        const CatalogPage page =
            testing::waitFor(defaultRepository().search(2, 0, MediaType::movie, "drama", "  alp "));
        QCOMPARE(titlesOf(page.items), titles);
        QCOMPARE(page.nextOffset, nextOffset < 0 ? std::nullopt : std::optional<qint64>(nextOffset));
        QCOMPARE(page.hasMore, hasMore);
        // The blanks around the query are trimmed. q comes first, then kind, genre, limit, offset
        // and compact.
        QCOMPARE(queriesOf(studio_->requests()),
                 QStringList{"q=alp&kind=movie&genre=drama&limit=2&offset=0&compact=true"});
    }

    void searchWithoutQueryOrShape() {
        // A blank query, a missing kind and a missing genre are all left out of the query.
        testing::waitFor(defaultRepository().search(10, 20, {}, {}, "   "));
        QCOMPARE(queriesOf(studio_->requests()), QStringList{"limit=10&offset=20&compact=true"});

        // A map with results but no items is refused as an invalid search reply.
        studio_->fail({{"pathContains", "/catalog/media"}, {"body", QJsonObject{{"results", QJsonArray{}}}}});
        QCOMPARE(errorText<CatalogPage>(defaultRepository().search(10, 0)),
                 QString::fromLatin1(kSearchResponseInvalid));
    }

    void titleIds_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("requestPath");  // empty: no request may be sent
        // Rows with an empty path expect the id to be refused before any request is sent.
        QTest::newRow("plain") << "t1"
                               << "/api/studio/catalog/media/t1";
        // The blank and the percent sign are percent-encoded in the path.
        QTest::newRow("blank and percent") << "a b%c"
                                           << "/api/studio/catalog/media/a%20b%25c";
        // ? and # are encoded, so they cannot start a query or a fragment.
        QTest::newRow("query marks") << "x?y#z"
                                     << "/api/studio/catalog/media/x%3Fy%23z";
        // A slash, an empty id or a dot segment would change the path, so these ids fail as not
        // found.
        QTest::newRow("slash") << "a/b"
                               << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("dot segment") << ".."
                                     << "";
    }

    void titleIds() {
        QFETCH(QString, id);
        QFETCH(QString, requestPath);
        QJsonObject full = title(id, "Full title", "series");
        full.insert("episodes",
                    QJsonArray{QJsonObject{{"label", "Episode 1"}, {"telegramUrl", "https://x/1"}}});
        studio_->setCollection("media", {full});

        Listener<std::optional<MediaItem>> listener(defaultRepository().watchMediaItem(id));
        if (requestPath.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!listener.errors.isEmpty(), kWaitMs);
            QCOMPARE(listener.errors.first(), QString::fromLatin1(kCatalogItemNotFound));
            QVERIFY(listener.values.isEmpty());
            QCOMPARE(studio_->requests().size(), 0);
            QCOMPARE(firebase_->requests().size(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(listener.values.size(), 1, kWaitMs);
        const std::optional<MediaItem> item = listener.values.first();
        QVERIFY(item);
        QCOMPARE(item->id, id);
        QCOMPARE(item->episodes.size(), 1);  // the whole title, not the compact one
        const QJsonArray requests = studio_->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0]["path"].toString(), requestPath);
        // The title is fetched by its path alone, without query parameters.
        QCOMPARE(requests[0]["query"].toString(), QString());
    }

    void titleReplyNotAMap() {
        // A list where a title map is expected is reported as not found.
        studio_->fail({{"pathContains", "/catalog/media/t1"}, {"body", QJsonArray{}}});
        QCOMPARE(errorText<std::optional<MediaItem>>(defaultRepository().loadMediaItem("t1")),
                 QString::fromLatin1(kCatalogItemNotFound));
    }

    void progressiveLoadOfAllTitles() {
        // The two dup titles and the two without ids are dated newer than the bulk films, so they
        // lead the sorted list.
        QJsonArray media{title("dup", "First dup", "movie", {"Drama"}, 9),
                         title("dup", "Second dup", "movie", {"Drama"}, 8),
                         title(QString(), "No id 1", "movie", {"Drama"}, 7),
                         title(QString(), "No id 2", "movie", {"Drama"}, 6),
                         title("s1", "Series 1", "series", {"Drama"}, 5)};
        for (int i = 0; i < 20; ++i)
            media.append(
                title(QStringLiteral("m%1").arg(i), QStringLiteral("Film %1").arg(i), "movie", {"Bulk"}, 3));
        // Five series, each found only under one genre, so they appear only once the genre batches
        // run.
        for (const QString& genre : QStringList{"G1", "G2", "G3", "G4", "G5"})
            media.append(title("only-" + genre, "Only " + genre, "series", {genre}, 2));
        studio_->setCollection("media", media);
        // Of these sections, only G1..G5 lead to requests: " G1 " is trimmed and its repeat
        // dropped, and the blank, the hidden and the __newest_movies entries are not asked for.
        studio_->setCollection(
            "genre_sections",
            {QJsonObject{{"id", "1"}, {"title", " G1 "}}, QJsonObject{{"id", "2"}, {"title", "G2"}},
             QJsonObject{{"id", "3"}, {"title", "G3"}}, QJsonObject{{"id", "4"}, {"title", "G4"}},
             QJsonObject{{"id", "dupe"}, {"title", "G1"}}, QJsonObject{{"id", "blank"}, {"title", "  "}},
             QJsonObject{{"id", "hidden"}, {"title", "Hidden"}, {"visible", false}},
             QJsonObject{{"id", "__newest_movies"}, {"title", "Newest"}},
             QJsonObject{{"id", "5"}, {"title", "G5"}}});

        Listener<QList<MediaItem>> listener(defaultRepository().watchMediaList());
        // Two small pages, the two large pages, then one value per genre batch (4 + 1 names), and
        // the final value.
        QTRY_COMPARE_WITH_TIMEOUT(listener.values.size(), 5, kWaitMs);
        // 15 films and 6 series, less the repeated "dup" and the second title without id.
        QCOMPARE(listener.values[0].size(), 19);
        QCOMPARE(listener.values[4], listener.values[3]);
        const QStringList finalTitles = titlesOf(listener.values[4]);
        QCOMPARE(finalTitles.count("First dup"), 1);
        QVERIFY(!finalTitles.contains("Second dup"));
        // The two titles without ids share the empty id, so only one of them stays.
        QCOMPARE(finalTitles.count("No id 1") + finalTitles.count("No id 2"), 1);
        for (const QString& genre : QStringList{"G1", "G2", "G3", "G4", "G5"})
            QVERIFY(finalTitles.contains("Only " + genre));
        QCOMPARE(finalTitles.first(), "First dup");  // newest first

        QStringList queries = queriesOf(studio_->requestsTo("catalog/"));
        // Two small pages, two large pages, the section list, then genre pages in a batch of four
        // and a batch of one. Pages within a group may go out in any order, hence the sorts.
        QCOMPARE(queries.size(), 10);
        QStringList smallPages = queries.mid(0, 2), largePages = queries.mid(2, 2), batch = queries.mid(5, 4);
        smallPages.sort();
        largePages.sort();
        batch.sort();
        QCOMPARE(smallPages, (QStringList{"limit=15&offset=0&kind=movie&compact=true",
                                          "limit=15&offset=0&kind=series&compact=true"}));
        QCOMPARE(largePages, (QStringList{"limit=200&offset=0&kind=movie&compact=true",
                                          "limit=200&offset=0&kind=series&compact=true"}));
        // The section list is asked for with limit 500 and no compact.
        QCOMPARE(queries[4], "limit=500&offset=0");
        QCOMPARE(batch,
                 (QStringList{
                     "limit=15&offset=0&genre=G1&compact=true", "limit=15&offset=0&genre=G2&compact=true",
                     "limit=15&offset=0&genre=G3&compact=true", "limit=15&offset=0&genre=G4&compact=true"}));
        QCOMPARE(queries[9], "limit=15&offset=0&genre=G5&compact=true");

        // With a value cached, a later load shows no partial values, only its final one.
        now_ += 30s;
        Listener<QList<MediaItem>> later(defaultRepository().watchMediaList());
        QTRY_VERIFY_WITH_TIMEOUT(!later.values.isEmpty() && later.values.last() == listener.values[4],
                                 kWaitMs);
        // Thirty test seconds on, the load runs again and sends ten more requests, yet this
        // listener sees only one value.
        QCOMPARE(later.values.size(), 1);
        QCOMPARE(studio_->countRequests("catalog/"), 20);
    }

    void firestoreFallbacks() {
        // Every studio catalogue request answers 500, so each stream falls back to Firestore.
        studio_->fail({{"pathContains", "/catalog/"}, {"status", 500}, {"count", 1000}});
        for (int i = 0; i < 22; ++i) {
            firebase_->seedData(QStringLiteral("media/m%1").arg(i),
                                {{"title", QStringLiteral("Title %1").arg(i)}, {"createdAt", i}});
        }
        firebase_->seedData("genre_sections/b", {{"title", "B"}, {"order", 2}});
        firebase_->seedData("genre_sections/a", {{"title", "A"}, {"order", 1}});
        firebase_->seedData("ads/x", {{"title", "Banner"}, {"createdAt", 1}});

        const CatalogRepository repository = defaultRepository();
        Listener<QList<MediaItem>> media(repository.watchMediaList());
        Listener<QList<GenreSection>> sections(repository.watchGenreSections());
        Listener<QList<PromoBanner>> banners(repository.watchPromoBanners());
        Listener<std::optional<MediaItem>> present(repository.watchMediaItem("m3"));
        Listener<std::optional<MediaItem>> missing(repository.watchMediaItem("nope"));
        QTRY_VERIFY_WITH_TIMEOUT(!media.values.isEmpty() && !sections.values.isEmpty() &&
                                     !banners.values.isEmpty() && !present.values.isEmpty() &&
                                     !missing.values.isEmpty(),
                                 kWaitMs);

        // The 20 newest titles, in the query's order.
        QCOMPARE(media.values[0].size(), 20);
        // createdAt decides the order: m21, the newest, down to m2, the twentieth.
        QCOMPARE(media.values[0].first().id, "m21");
        QCOMPARE(media.values[0].last().id, "m2");
        // Sections are ordered by their order field, so a comes before B.
        QCOMPARE(sections.values[0].size(), 2);
        QCOMPARE(sections.values[0][0].id, "a");
        QCOMPARE(sections.values[0][1].title, "B");
        QCOMPARE(banners.values[0].value(0).title, "Banner");
        QVERIFY(present.values[0]);
        QCOMPARE(present.values[0]->id, "m3");
        QCOMPARE(present.values[0]->title, "Title 3");
        // A missing title arrives as an empty optional value, not as an error.
        QCOMPARE(missing.values[0], std::optional<MediaItem>());
    }

    void lateListenerGetsTheCachedValue() {
        studio_->setCollection("ads", numbered("ad ", 3));
        CatalogCacheSettings settings = testCache->settings();
        // A 300 ms refresh interval on the real clock, while freshness follows the test clock.
        settings.refreshAfter = 300ms;
        testCache->setSettings(settings);

        auto first = std::make_unique<Listener<QList<PromoBanner>>>(defaultRepository().watchPromoBanners());
        QTRY_COMPARE_WITH_TIMEOUT(first->values.size(), 1, kWaitMs);
        QCOMPARE(first->values[0].size(), 3);
        first.reset();  // no more polling from this one
        QCOMPARE(studio_->countRequests("catalog/ads"), 1);

        now_ += 10s;
        studio_->setCollection("ads", numbered("ad ", 4));
        Listener<QList<PromoBanner>> late(defaultRepository().watchPromoBanners());
        QTRY_COMPARE_WITH_TIMEOUT(late.values.size(), 1, kWaitMs);
        QCOMPARE(late.values[0].size(), 3);
        QCOMPARE(studio_->countRequests("catalog/ads"), 1);

        // Its next refresh finds the value 30 s old and loads again.
        now_ += 20s;
        QTRY_VERIFY_WITH_TIMEOUT(late.values.last().size() == 4, kWaitMs);
        QCOMPARE(studio_->countRequests("catalog/ads"), 2);

        // A cancelled listener stops polling.
        late.subscription.cancel();
        now_ += 1h;
        // 700 ms spans more than two refresh intervals, and no request may follow the cancel.
        QTest::qWait(700);
        QCOMPARE(studio_->countRequests("catalog/ads"), 2);
    }

    // After a success the next refresh waits the full refresh interval, not the retry interval.
    // A stream that fails meanwhile counts out rounds of the retry interval.
    void successWaitsTheFullRefreshInterval() {
        studio_->setCollection("ads", numbered("ad ", 2));
        Listener<QList<PromoBanner>> listener(defaultRepository().watchPromoBanners());
        QTRY_COMPARE_WITH_TIMEOUT(listener.values.size(), 1, kWaitMs);
        now_ += 1h;  // from here every refresh of "ads" would ask the API again

        // A stream under its own key whose every load fails and retries every 200 ms. Three rounds
        // give the ads stream time to poll if it were on the retry interval.
        auto rounds = std::make_shared<int>(0);
        Listener<QList<PromoBanner>> pace(testCache->stream<QList<PromoBanner>>("test:pace", {}, [rounds] {
            ++*rounds;
            return failingLoad("down");
        }));
        QTRY_VERIFY_WITH_TIMEOUT(*rounds >= 3, kWaitMs);
        QCOMPARE(listener.values.size(), 1);
        // Still only the first request: after its success, the ads stream waits out its 1 h
        // refresh interval.
        QCOMPARE(studio_->countRequests("catalog/ads"), 1);
    }

    // Failed rounds one after another keep the one fallback subscription: no new query, no value
    // delivered again.
    void failedRoundsKeepOneFallbackSubscription() {
        auto rounds = std::make_shared<int>(0);
        std::vector<std::unique_ptr<async::StreamController<QList<PromoBanner>>>> fallbacks;
        // Each call makes a new controller, so the size of fallbacks counts how often the fallback
        // was asked for.
        const auto fallback = [&fallbacks] {
            fallbacks.push_back(std::make_unique<async::StreamController<QList<PromoBanner>>>());
            return fallbacks.back()->stream();
        };
        Listener<QList<PromoBanner>> listener(
            testCache->stream<QList<PromoBanner>>("test:one-fallback", fallback, [rounds] {
                ++*rounds;
                return failingLoad("down");
            }));
        QTRY_COMPARE_WITH_TIMEOUT(int(fallbacks.size()), 1, kWaitMs);
        PromoBanner banner;
        banner.title = "From Firestore";
        // One value from the fallback, which must reach the listener exactly once across the
        // failed rounds.
        fallbacks.front()->add({banner});
        QTRY_VERIFY_WITH_TIMEOUT(*rounds >= 4, kWaitMs);
        listener.subscription.cancel();
        QCOMPARE(int(fallbacks.size()), 1);
        QCOMPARE(listener.values.size(), 1);
        QVERIFY(listener.errors.isEmpty());
    }

    void oneLoadForListenersOfOneKey() {
        studio_->setCollection("media", {title("t1", "One")});
        // The first five requests for t1 are delayed 500 ms, so the second listener arrives while
        // the first load is open.
        studio_->fail({{"pathContains", "/catalog/media/t1"}, {"delayMs", 500}, {"count", 5}});
        Listener<std::optional<MediaItem>> details(defaultRepository().watchMediaItem("t1"));
        Listener<std::optional<MediaItem>> other(defaultRepository().watchMediaItem("t1"));
        QTRY_COMPARE_WITH_TIMEOUT(details.values.size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(other.values.size(), 1, kWaitMs);
        QCOMPARE(details.values[0]->title, "One");
        QCOMPARE(other.values[0], details.values[0]);
        // Both repositories share testCache, so the two listeners share one request.
        QCOMPARE(studio_->countRequests("catalog/media/t1"), 1);
    }

    void firestoreUntilTheApiAnswers() {
        studio_->setCollection("ads", {QJsonObject{{"title", "From the API"}}});
        // The first three requests fail with 503; the fourth reaches the API.
        studio_->fail({{"pathContains", "/catalog/ads"}, {"status", 503}, {"count", 3}});
        firebase_->seedData("ads/a1", {{"title", "From Firestore"}, {"createdAt", 1}});

        // One debug line per failed round; Qt Test fails the test if any of the three is missing.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^VPS catalog load failed \\(ads\\): .+"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^VPS catalog load failed \\(ads\\): .+"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^VPS catalog load failed \\(ads\\): .+"));
        Listener<QList<PromoBanner>> listener(defaultRepository().watchPromoBanners());
        QTRY_VERIFY_WITH_TIMEOUT(
            !listener.values.isEmpty() && listener.values.last().value(0).title == "From the API", kWaitMs);
        // Firestore fills the gap first, and no error reaches the listener.
        QVERIFY(listener.values.first().value(0).title == "From Firestore");
        QVERIFY(listener.errors.isEmpty());
        // Three failures and one success.
        QCOMPARE(studio_->countRequests("catalog/ads"), 4);

        // The Firestore subscription ended with the first success: a query already under way then may
        // still reach the stand-in, but no poll follows (at 100 ms apart, several would in this wait).
        const int queries = firebase_->countRequests(":runQuery");
        QVERIFY(queries >= 1);
        QTest::qWait(500);
        QVERIFY(firebase_->countRequests(":runQuery") <= queries + 1);
    }

    void cachedValueWhileTheApiIsDown() {
        studio_->setCollection("ads", {QJsonObject{{"title", "Cached"}}});
        Listener<QList<PromoBanner>> first(defaultRepository().watchPromoBanners());
        QTRY_COMPARE_WITH_TIMEOUT(first.values.size(), 1, kWaitMs);

        now_ += 30s;
        // From here every ads request is dropped, and the cached value is 30 test seconds old.
        studio_->fail({{"pathContains", "/catalog/ads"}, {"drop", true}, {"count", 100}});
        Listener<QList<PromoBanner>> second(defaultRepository().watchPromoBanners());
        // Each failed round hands out the last good value again; Firestore is not asked.
        QTRY_VERIFY_WITH_TIMEOUT(second.values.size() >= 2, kWaitMs);
        QCOMPARE(second.values[0].value(0).title, "Cached");
        QCOMPARE(second.values[1].value(0).title, "Cached");
        QVERIFY(second.errors.isEmpty());
        QCOMPARE(firebase_->requests().size(), 0);
    }

    void failingFallbackReportsBothErrors() {
        CatalogCacheSettings settings = testCache->settings();
        settings.retryAfter = 1s;
        testCache->setSettings(settings);
        // The fallback itself throws, so neither source can give a value.
        const auto fallback = []() -> async::Stream<QList<PromoBanner>> {
            throw CatalogException("no Firestore");
        };
        // Each of these four debug lines must appear, two from each source.
        QTest::ignoreMessage(QtDebugMsg, "VPS catalog load failed (test:fallback): API down");
        QTest::ignoreMessage(QtDebugMsg, "Catalog fallback failed (test:fallback): no Firestore");
        QTest::ignoreMessage(QtDebugMsg, "VPS catalog load failed (test:fallback): API down");
        QTest::ignoreMessage(QtDebugMsg, "Catalog fallback failed (test:fallback): no Firestore");
        Listener<QList<PromoBanner>> listener(testCache->stream<QList<PromoBanner>>(
            "test:fallback", fallback, [] { return failingLoad("API down"); }));
        // The load is retried after the retry interval with the same outcome.
        QTRY_VERIFY_WITH_TIMEOUT(listener.errors.size() >= 6, kWaitMs);
        listener.subscription.cancel();
        // Errors from both sources reach the listener in this order, and no value is ever
        // delivered.
        QCOMPARE(listener.errors.mid(0, 6), (QStringList{"API down", "no Firestore", "API down", "API down",
                                                         "no Firestore", "API down"}));
        QVERIFY(listener.values.isEmpty());
    }

    void slowLoadTimesOutButFillsTheCache() {
        CatalogCacheSettings settings = testCache->settings();
        // A 300 ms wait limit; the first request takes 1.5 s, so the first round gives up on it.
        settings.loadLimit = 300ms;
        testCache->setSettings(settings);
        studio_->setCollection("ads", {QJsonObject{{"title", "Slow API"}}});
        studio_->fail({{"pathContains", "/catalog/ads"}, {"delayMs", 1500}});
        // Later rounds ask again rather than join the slow load, and fail: only the slow load can
        // bring the title.
        studio_->fail({{"pathContains", "/catalog/ads"}, {"status", 500}, {"count", 1000}});
        // Firestore supplies a value while the API is slow or failing.
        firebase_->seedData("ads/a1", {{"title", "From Firestore"}, {"createdAt", 1}});

        Listener<QList<PromoBanner>> listener(defaultRepository().watchPromoBanners());
        QTRY_VERIFY_WITH_TIMEOUT(!listener.values.isEmpty(), kWaitMs);
        // The first value comes from the fallback once the slow load has been given up on.
        QCOMPARE(listener.values.first().value(0).title, "From Firestore");
        // The abandoned load still lands in the cache, and the next round hands it out.
        QTRY_VERIFY_WITH_TIMEOUT(listener.values.last().value(0).title == "Slow API", kWaitMs);
        QVERIFY(studio_->countRequests("catalog/ads") >= 2);
    }

    // A load held past the wait limit does not trap the refreshes after it: the next round makes
    // its own request and shows its answer while the held one is still open.
    void aStuckLoadDoesNotTrapLaterRefreshes() {
        CatalogCacheSettings settings = testCache->settings();
        settings.loadLimit = 300ms;
        testCache->setSettings(settings);
        studio_->setCollection("ads", {QJsonObject{{"title", "Fresh"}}});
        studio_->fail({{"pathContains", "/catalog/ads"}, {"hold", true}});

        Listener<QList<PromoBanner>> listener(defaultRepository().watchPromoBanners());
        QTRY_VERIFY_WITH_TIMEOUT(
            !listener.values.isEmpty() && listener.values.last().value(0).title == "Fresh", kWaitMs);
        // Two requests: the held one and the next round's own.
        QCOMPARE(studio_->countRequests("catalog/ads"), 2);
        // Lets the held request finish, so it does not outlast the test.
        studio_->release();
    }

    // An abandoned load that ends after a newer one keeps the newer value in the cache.
    void aLateAbandonedLoadDoesNotReplaceANewerValue() {
        CatalogCacheSettings settings = testCache->settings();
        settings.loadLimit = 200ms;
        // A 200 ms limit gives up on the first load, and a 1 h retry interval keeps rounds from
        // starting on their own.
        settings.retryAfter = 1h;
        testCache->setSettings(settings);
        auto answers = std::make_shared<std::vector<async::Promise<QList<PromoBanner>>>>();
        auto finished = std::make_shared<int>(0);
        // Each call adds a promise that the test settles by index, so answers->size() counts the
        // loads started.
        const CatalogLoader<QList<PromoBanner>> loader = [answers, finished] {
            answers->emplace_back();
            return answeredLoad(answers->back(), finished);
        };
        const auto banners = [](const QString& title) {
            PromoBanner banner;
            banner.title = title;
            return QList<PromoBanner>{banner};
        };
        Listener<QList<PromoBanner>> first(testCache->stream<QList<PromoBanner>>("test:late", {}, loader));
        QTRY_VERIFY_WITH_TIMEOUT(!first.errors.isEmpty(), kWaitMs);  // the first load was given up on
        first.subscription.cancel();

        // A long limit lets the second load wait for its answer.
        settings.loadLimit = 1h;
        testCache->setSettings(settings);
        Listener<QList<PromoBanner>> second(testCache->stream<QList<PromoBanner>>("test:late", {}, loader));
        QTRY_COMPARE_WITH_TIMEOUT(int(answers->size()), 2, kWaitMs);  // its own load, not the old one
        (*answers)[1].setValue(banners("newer"));
        QTRY_COMPARE_WITH_TIMEOUT(second.values.size(), 1, kWaitMs);
        (*answers)[0].setValue(banners("older"));
        QTRY_COMPARE_WITH_TIMEOUT(*finished, 2, kWaitMs);

        Listener<QList<PromoBanner>> third(testCache->stream<QList<PromoBanner>>("test:late", {}, loader));
        QTRY_COMPARE_WITH_TIMEOUT(third.values.size(), 1, kWaitMs);
        // The cache still holds "newer", and the third listener gets it without a third load.
        QCOMPARE(third.values[0].value(0).title, "newer");
        QCOMPARE(int(answers->size()), 2);
    }

    void demoTitles() {
        const QList<MediaItem> demo = demoCatalog();
        QCOMPARE(titlesOf(demo), (QStringList{"Silent Horizon", "Neon Harbor", "Crimson Alley"}));
        const MediaItem& first = demo[0];
        QCOMPARE(first.id, "demo-1");
        QCOMPARE(first.quality, "4K");
        QCOMPARE(first.telegramChat, "@your_channel");
        QCOMPARE(first.telegramMessageId, std::optional<qint64>(101));
        // The first host in the build's ;-separated list; when none is configured, the link is not
        // checked.
        const QString host =
            QString::fromUtf8(build::deployment::kTelegramLinkHosts).section(u';', 0, 0).trimmed();
        QVERIFY(host.isEmpty() || first.telegramUrl == "https://" + host.toLower() + "/your_channel/101");
        QCOMPARE(first.watchLinks.size(), 1);
        QCOMPARE(first.downloadLinks.size(), 2);
        QCOMPARE(first.downloadLinks[1].label, "Server 2");
        // The second download link reuses the title's own link.
        QCOMPARE(first.downloadLinks[1].url, first.telegramUrl);
        QCOMPARE(demo[1].type, MediaType::series);
        QVERIFY(demo[1].telegramUrl.isEmpty() && demo[1].watchLinks.isEmpty());
        QCOMPARE(demo[2].genres, QStringList{"Action"});
    }

private:
    // Created with the test object, so it exists before initTestCase points XDG_DATA_HOME at it.
    QTemporaryDir dataHome_;
    std::unique_ptr<testing::FirebaseStandin> firebase_;
    std::unique_ptr<testing::StudioStandin> studio_;
    // Read by the cache clock set in init(); tests move it forward to age cached values.
    Clock::time_point now_ = Clock::now();
};

QTEST_GUILESS_MAIN(CatalogRepositoryTest)
#include "catalog_repository_test.moc"
