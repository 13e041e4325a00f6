/*
 * Tests the catalogue JSON helpers. decodeLenientJson turns bytes, strings with byte-order marks,
 * or JSON wrapped in a JSON string into a value. parseMediaList and mergeTitleLists keep the first
 * title of each id and put dated titles newest first. readTitleReply must give the same validity,
 * titles, paging and body as titleReplyOf over the decoded tree, while readPlainTitleReply accepts
 * only replies it can read directly. Data-driven rows pair each input with the expected type,
 * count and reader.
 */
#include "app/media/catalog_json.h"
#include "platform/json/json_value.h"

#include <QTest>


using namespace solv::media;
using namespace solv::json;

namespace {

// A null id leaves out the "id" key, while an empty id still inserts "".
// parseMediaListKeepsTheFirstOfEachId relies on telling these apart. An invalid createdAt is left
// out.
QVariantMap titleMap(const QString& id, const QString& title, const QVariant& createdAt = {}) {
    QVariantMap map{{"title", title}};
    if (!id.isNull()) map.insert("id", id);
    if (createdAt.isValid()) map.insert("createdAt", createdAt);
    return map;
}

QStringList titles(const QList<MediaItem>& items) {
    QStringList list;
    for (const MediaItem& item : items) list << item.title;
    return list;
}

}  // namespace

class CatalogJsonTest : public QObject {
    Q_OBJECT

private slots:
    // Both columns are QVariant so rows can mix bytes, strings and already-decoded maps.
    void decodeLenientJson_data() {
        QTest::addColumn<QVariant>("body");
        QTest::addColumn<QVariant>("expected");

        // Integers are expected as qint64, since the test compares type ids too.
        const QVariant list = QVariantList{qint64(1), "a"};
        QTest::newRow("bytes") << QVariant(QByteArray(R"([1,"a"])")) << list;
        // The mark and the blanks are stripped, then the string's content is decoded again into
        // the list.
        QTest::newRow("JSON in a JSON string with a byte-order mark")
            << QVariant(QString::fromUtf8("\xef\xbb\xbf \"[1,\\\"a\\\"]\" ")) << list;
        QTest::newRow("byte-order marks inside")
            << QVariant(QString::fromUtf8("[1,\xef\xbb\xbf\"a\"]")) << list;
        // Only two layers are unwrapped: the outer string gives "\"[1]\"", the second pass gives
        // the string "[1]", and that string is not parsed a third time.
        QTest::newRow("three layers stop after two")
            << QVariant(QByteArray("\"\\\"[1]\\\"\"")) << QVariant(QString("[1]"));
        QTest::newRow("not JSON gives the cleaned text")
            << QVariant(QString::fromUtf8("\xef\xbb\xbf  <html>  ")) << QVariant(QString("<html>"));
        // Empty bytes decode to an empty QString, not to an invalid variant.
        QTest::newRow("empty") << QVariant(QByteArray()) << QVariant(QString(""));
        QTest::newRow("number text") << QVariant(QString(" 42 ")) << QVariant(qint64(42));
        QTest::newRow("already decoded")
            << QVariant(QVariantMap{{"items", list}}) << QVariant(QVariantMap{{"items", list}});
    }

    void decodeLenientJson() {
        QFETCH(QVariant, body);
        QFETCH(QVariant, expected);
        const QVariant decoded = solv::media::decodeLenientJson(body);
        // Compared before the values, so a row fails when the value matches but is held in another
        // type.
        QCOMPARE(decoded.typeId(), expected.typeId());
        QCOMPARE(decoded, expected);
    }

    // A missing id reads as "", so all id-less and empty-id titles count as one id. "no id 1" is
    // kept, while "no id 2" and "empty id" drop out, as does the second "a". With no dates, the
    // input order stays.
    void parseMediaListKeepsTheFirstOfEachId() {
        const QList<QVariantMap> big{titleMap("a", "A from the large list"), titleMap(QString(), "no id 1"),
                                     titleMap("b", "B")};
        const QList<QVariantMap> small{titleMap("a", "A from the small list"), titleMap(QString(), "no id 2"),
                                       titleMap("", "empty id"), titleMap("c", "C")};
        const QList<MediaItem> items = parseMediaList({big, small});
        QCOMPARE(titles(items), (QStringList{"A from the large list", "no id 1", "B", "C"}));
        QCOMPARE(items.at(1).id, "");
    }

    // 2022-01-01T05:00:00+05:00 is 2022-01-01T00:00Z, so it falls between 2020 and 2024. Undated
    // and unreadable dates come after the dated titles, in an order the test leaves open, hence
    // the set comparison.
    void parseMediaListSortsNewestFirst() {
        const QList<QVariantMap> list{
            titleMap("1", "undated"),
            titleMap("2", "old", "2020-01-01T00:00:00Z"),
            titleMap("3", "new", "2024-06-01T00:00:00Z"),
            titleMap("4", "unreadable date", "soon"),
            titleMap("5", "middle, other zone", "2022-01-01T05:00:00+05:00"),
        };
        const QStringList sorted = titles(parseMediaList({list}));
        QCOMPARE(sorted.mid(0, 3), (QStringList{"new", "middle, other zone", "old"}));
        QCOMPARE(QSet<QString>(sorted.begin() + 3, sorted.end()),
                 (QSet<QString>{"undated", "unreadable date"}));
    }

    // A number no double holds spoils only its field: the page and the rest of each title stay.
    void numbersTooLargeSpoilOnlyTheirField() {
        const QByteArray body = R"({"items":[
            {"id":"a","title":1e400,"quality":-1e400,"telegramMessageId":99999999999999999999999,
             "episodes":[{"label":"One","seasonNumber":-1e400},{"label":"Two","seasonNumber":2}]},
            {"id":"b","title":"B","telegramMessageId":1e400,"extra":-1e400,"genres":["Drama",1e400]},
            {"id":"c","title":"C","telegramMessageId":7,"description":123456789012345678901234567890e300}
        ]})";
        const QVariantMap page = solv::media::decodeLenientJson(QVariant(body)).toMap();
        QList<QVariantMap> maps;
        for (const QVariant& element : page.value("items").toList()) maps.append(element.toMap());
        QCOMPARE(maps.size(), 3);
        const QList<MediaItem> items = parseMediaList({maps});
        // A title too large for a double falls back to "Untitled"; the other fields of that title
        // are still read.
        QCOMPARE(titles(items), (QStringList{"Untitled", "B", "C"}));
        // A spoiled quality reads as "HD" and a spoiled season number as 1, while the next episode
        // keeps its 2.
        QCOMPARE(items.at(0).quality, "HD");
        QCOMPARE(items.at(0).telegramMessageId, std::nullopt);
        QCOMPARE(items.at(0).episodes.size(), 2);
        QCOMPARE(items.at(0).episodes.at(0).seasonNumber, 1);
        QCOMPARE(items.at(0).episodes.at(1).seasonNumber, 2);
        QCOMPARE(items.at(1).telegramMessageId, std::nullopt);
        // Only the unreadable genre element is dropped; "Drama" stays.
        QCOMPARE(items.at(1).genres, QStringList{"Drama"});
        QCOMPARE(items.at(2).telegramMessageId, std::optional<qint64>(7));
        // The oversized description reads as empty text.
        QCOMPARE(items.at(2).description, "");
    }

    // Plain JSON is read straight into titles and anything else through decodeLenientJson; the
    // reply is the one the decoded tree gives either way.
    void readTitleReply_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<bool>("plain");  // read without the tree
        QTest::addColumn<qsizetype>("count");

        // The limit defaults to 100, far above any row's element count, so only rows that pass one
        // are cut.
        const auto row = [](const char* name, const QByteArray& body, bool plain, qsizetype count,
                            qsizetype limit = 100) {
            QTest::newRow(name) << body << limit << plain << count;
        };
        row("list", R"([{"id":"a","title":"A"},{"id":"b","title":"B"}])", true, 2);
        row("map with paging", R"({"has_more":true,"items":[{"id":"a"}],"next_offset":20})", true, 1);
        // A fractional offset and a numeric has_more still read plainly; what they read as is
        // checked only against the tree.
        row("real offset", R"({"items":[],"next_offset":20.5,"has_more":1})", true, 0);
        row("lenient texts",
            R"([{"title":5},{"title":2.0},{"title":false},{"title":[1]},{"title":{"a":1}},{"title":null},)"
            R"({"title":-0,"quality":-0.0,"description":1E2,"type":"SERIES"}])",
            true, 7);
        row("integer fields",
            R"([{"telegramMessageId":42.0},{"telegramMessageId":"42"},)"
            R"({"telegramMessageId":-9223372036854775808},{"telegramMessageId":true}])",
            true, 4);
        row("integer beyond qint64",
            R"([{"title":18446744073709551615,"telegramMessageId":9223372036854775808}])", true, 1);
        // The plain reader declines numbers no double holds, leaving the reply to the lenient
        // path, which still finds the title.
        row("number too large for a double", R"([{"title":"A","telegramMessageId":1e400}])", false, 1);
        row("integer beyond 64 bits", R"([{"title":"A","telegramMessageId":99999999999999999999999}])", false,
            1);
        row("escaped text", "[{\"title\":\"caf\\u00e9 \\\"A\\\"\\n\\\\u\\/\",\"id\":\"\\u0000\"}]", true, 1);
        row("escaped key", R"([{"ti\u0074le":"A"}])", true, 1);
        // The last "items" wins, and within it the last "title", so one title, "C", is read.
        row("repeated keys keep the last", R"({"items":[{"title":"A"}],"items":[{"title":"B","title":"C"}]})",
            true, 1);
        // The limit counts elements, not titles: with 3, the elements 1, {A} and "x" use it up, so
        // only A is read and B is never reached.
        row("non-map elements use up the limit", R"([1,{"title":"A"},"x",{"title":"B"}])", true, 1, 3);
        // A zero limit reads no titles from an otherwise good reply.
        row("zero limit", R"([{"title":"A"}])", true, 0, 0);
        row("timestamps",
            R"([{"id":"a","createdAt":"2024-01-02T03:04:05.123456Z"},{"id":"b","createdAt":"2024-02-30T00:00:00Z"},)"
            R"({"id":"c","createdAt":"2024-01-02T03:04:05+06:30"},{"id":"d","createdAt":12},{"id":"e","createdAt":"x"}])",
            true, 5);
        row("links",
            R"([{"watchLinks":[{"label":"L","url":" u "},{"url":""},"  v ",{"label":null,"url":"w"},)"
            R"({"label":7,"url":8,"url":"x"},3,[]],"downloadUrl":" d "},{"watchLinks":[],"streamUrl":5},)"
            R"({"downloadLinks":"u","watchLinks":{"url":"u"},"streamUrl":" s "}])",
            true, 3);
        row("genres",
            R"([{"genres":[" Drama","Drama",1,null,2.5],"genre":"x"},{"genres":"a,b","genre":"A, B ,A"}])",
            true, 2);
        // Texts and genre lists that recur are made once a reply; each title still reads its own.
        row("recurring texts",
            R"([{"type":"series","quality":"HD1","genres":["Drama","War"],"genre":"x","watchLinks":[{"label":"S","url":"u"}]},)"
            R"({"type":"SERIES","quality":"HD1","genres":["Drama","War"],"watchLinks":[{"label":" S ","url":"v"}]},)"
            R"({"type":"series","quality":1,"genres":[" ","\t"],"genre":"Comedy"},{"genres":[" "],"genre":"A"},)"
            R"({"genres":[" "],"genre":"B"},)"
            R"({"genres":["Drama","War","Drama"]},{"genres":["DramaWar"]},{"genres":["Drama",1]}])",
            true, 8);
        row("episodes",
            R"([{"episodes":[{"label":"One","seasonNumber":"2"},{"seasonNumber":1,"streamUrl":"s"},7]}])",
            true, 1);
        // Space, newline, tab and carriage return are JSON blanks and read plainly. Vertical tab
        // and form feed are not, so the next row goes through the lenient path.
        row("blanks around", "  \n[{\"title\":\"A\"}]\t\r", true, 1);
        row("other blanks around", "\v[{\"title\":\"A\"}]\f", false, 1);
        row("JSON in a JSON string", "\"[{\\\"title\\\":\\\"A\\\"}]\"", false, 1);
        row("byte-order mark first", "\xEF\xBB\xBF[{\"title\":\"A\"}]", false, 1);
        row("byte-order mark inside a text", "[{\"title\":\"A\xEF\xBB\xBF!\"}]", false, 1);
        row("invalid UTF-8", "[{\"title\":\"A\xFF\"}]", false, 1);
        row("noncharacters", "[{\"title\":\"\xEF\xBF\xBE\xEF\xB7\x90\xF4\x8F\xBF\xBF\"}]", true, 1);
        row("Myanmar script", "[{\"title\":\"\xE1\x80\x80\xE1\x80\xAC\"}]", true, 1);
        row("escaped surrogate pair", R"([{"title":"\ud83c\udfac"}])", false, 1);
        // A lone surrogate spoils the reply through both readers, so no title is read.
        row("lone escaped surrogate", R"([{"title":"\udc00"}])", false, 0);
        row("deep nesting in a field not read",
            "[{\"title\":\"A\",\"x\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}]", false, 1);
        // A trailing comma is not JSON, so neither reader takes any title.
        row("trailing comma", R"([{"title":"A"},])", false, 0);
        // The reader goes through the reply once, field by field: what it does not use is still
        // checked, so a reply is taken only when all of it is JSON.
        row("a bad literal in a field not read", R"([{"title":"A","x":tru}])", false, 0);
        row("a bad number in a field not read", R"({"items":[{"title":"A"}],"x":[01]})", false, 0);
        row("a bad escape in a key not read", R"([{"title":"A","\q":1}])", false, 0);
        // With a limit of 1, the second element is never turned into a title, yet its bad literal
        // still rejects the whole reply.
        row("a bad element past the limit", R"([{"title":"A"},{"x":nul}])", false, 0, 1);
        row("something after the reply", R"({"items":[{"title":"A"}]} {})", false, 0);
        row("a map without items", R"({"item":[]})", false, 0);
        row("items not a list", R"({"items":{"title":"A"}})", false, 0);
        row("a number", "42", false, 0);
        row("empty", "", false, 0);

        // Texts are cut on a whole code point, here a pair straddling the title's length.
        const QByteArray longTitle =
            QByteArray(kMaxTitleLength - 1, 'x') + "\xF0\x9F\x8E\xAC" + QByteArray(50, 'y');
        row("texts cut to their length",
            "[{\"title\":\"" + longTitle + "\",\"description\":\"" +
                QByteArray(kMaxDescriptionLength + 5, 'd') + "\"}]",
            true, 1);
        // Builds a JSON list of kMaxLinksPerList + 5 strings "u0", "u1" and so on, with a comma
        // before each but the first.
        QByteArray manyLinks = "[";
        for (qsizetype i = 0; i < kMaxLinksPerList + 5; ++i)
            manyLinks += (i ? ",\"u" : "\"u") + QByteArray::number(i) + '"';
        manyLinks += "]";
        // The same overlong list is used for watch links, download links and an episode's watch
        // links. readTitleReply checks that each is capped at kMaxLinksPerList.
        row("link lists cut to their length",
            "[{\"watchLinks\":" + manyLinks + ",\"downloadLinks\":" + manyLinks +
                ",\"episodes\":[{\"watchLinks\":" + manyLinks + "}]}]",
            true, 1);
    }

    void readTitleReply() {
        QFETCH(QByteArray, body);
        QFETCH(qsizetype, limit);
        QFETCH(bool, plain);
        QFETCH(qsizetype, count);

        // The tree path is the reference: every field of the direct reply must equal it, whichever
        // reader produced it.
        const TitleReply tree = titleReplyOf(solv::media::decodeLenientJson(QVariant(body)), limit);
        // The "plain" column checks only whether readPlainTitleReply accepted the reply; its
        // result is not compared here.
        QCOMPARE(readPlainTitleReply(body, limit).has_value(), plain);
        const TitleReply reply = solv::media::readTitleReply(body, limit);
        QCOMPARE(reply.items.size(), count);
        QCOMPARE(reply.valid, tree.valid);
        QCOMPARE(reply.items, tree.items);
        QCOMPARE(reply.nextOffset, tree.nextOffset);
        QCOMPARE(reply.hasMore, tree.hasMore);
        QCOMPARE(reply.body, tree.body);
        for (const MediaItem& item : reply.items) {
            QVERIFY(item.watchLinks.size() <= kMaxLinksPerList &&
                    item.downloadLinks.size() <= kMaxLinksPerList);
            for (const MediaEpisode& episode : item.episodes)
                QVERIFY(episode.watchLinks.size() <= kMaxLinksPerList);
        }
    }

    void mergeTitleListsAgreesWithParseMediaList() {
        const QList<QList<QVariantMap>> maps{
            {titleMap("a", "A", "2020-01-01T00:00:00Z"), titleMap(QString(), "no id"), titleMap("b", "B")},
            {titleMap("a", "A again", "2030-01-01T00:00:00Z"), titleMap("", "empty id"),
             titleMap("c", "C", "2022-06-01T05:00:00"), titleMap("d", "D", "2022-01-01T00:00:00.5Z")}};
        QList<QList<MediaItem>> records;
        for (const QList<QVariantMap>& list : maps) {
            QList<MediaItem> items;
            for (const QVariantMap& map : list)
                items.append(MediaItem::fromMap(map.value("id").toString(), map));
            records.append(items);
        }
        // C (2022-06-01, no zone) and D (2022-01-01T00:00:00.5Z) come before A, then the undated
        // titles in input order. A keeps its 2020 date because the first "a" wins over "A again"
        // and its 2030 date.
        const QList<MediaItem> merged = mergeTitleLists(records);
        QCOMPARE(merged, parseMediaList(maps));
        QCOMPARE(titles(merged), (QStringList{"C", "D", "A", "no id", "B"}));

        // The forms that move titles agree, whether they own the lists (titles are then ordered
        // in place) or share them (a list someone else holds stays as it was).
        const QList<MediaItem> flat = records.at(0) + records.at(1);
        // shared still shares its data with flat, so merging must not reorder flat's elements, as
        // the next line checks.
        QList<MediaItem> shared = flat;
        QCOMPARE(mergeTitleLists(std::move(shared)), merged);
        QCOMPARE(flat, records.at(0) + records.at(1));
        QList<MediaItem> owned = flat;
        // After detach, owned holds its data alone, so the merge may order its titles in place.
        owned.detach();
        QCOMPARE(mergeTitleLists({std::move(owned)}), merged);
        QList<QList<MediaItem>> ownedLists = records;
        for (QList<MediaItem>& list : ownedLists) list.detach();
        QCOMPARE(mergeTitleLists(std::move(ownedLists)), merged);
        // The temporary copy still shares its inner lists with records; the last line checks that
        // records is unchanged.
        QCOMPARE(mergeTitleLists(QList<QList<MediaItem>>(records)), merged);
        QCOMPARE(records.at(0) + records.at(1), flat);
    }

    void parseMediaListOfNothing() {
        QVERIFY(parseMediaList({}).isEmpty());
        // A list of empty lists gives no titles, just as no lists do.
        QVERIFY(parseMediaList({{}, {}}).isEmpty());
    }
};

// Needs no GUI, unlike the view tests.
QTEST_GUILESS_MAIN(CatalogJsonTest)
#include "catalog_json_test.moc"
