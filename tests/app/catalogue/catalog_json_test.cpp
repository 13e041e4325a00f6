/*
 * Checks the catalogue's JSON layer through Qt Test data-driven pairs: each *_data slot adds typed
 * columns and named rows, and the slot of the same name fetches them by those exact names and
 * types, running once per row. parseJson must keep integers as qint64 apart from reals, and must
 * reject malformed, overflowing or over-deep text. toJsonText must write text that reads back to
 * the same value. decodeLenientJson must strip byte-order marks and unwrap JSON held in a JSON
 * string, and parseMediaList must drop repeated ids and order titles newest first.
 */
#include "app/catalogue/catalog_json.h"
#include "platform/json/json_value.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace solv::catalogue;
using namespace solv::json;

namespace {

// Leaves out the id key when id is a null QString but keeps an empty one, so a test can tell a
// missing id from an empty id; createdAt is added only when the QVariant is valid.
QVariantMap titleMap(const QString& id, const QString& title, const QVariant& createdAt = {}) {
    QVariantMap map{{"title", title}};
    if (!id.isNull()) map.insert("id", id);
    if (createdAt.isValid()) map.insert("createdAt", createdAt);
    return map;
}

// Keeps the items' order, so comparing against this list also checks the ordering.
QStringList titles(const QList<MediaItem>& items) {
    QStringList list;
    for (const MediaItem& item : items) list << item.title;
    return list;
}

}  // namespace

class CatalogJsonTest : public QObject {
    Q_OBJECT

private slots:
    void parseKeepsIntegersApartFromReals_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariant>("expected");

        // Each row names the exact QVariant type expected: "2" must come back as qint64, and "2.0"
        // or "1e2" as double, even where the numbers are equal.
        QTest::newRow("integer") << QByteArray("2") << QVariant(qint64(2));
        QTest::newRow("whole real") << QByteArray("2.0") << QVariant(2.0);
        QTest::newRow("exponent") << QByteArray("1e2") << QVariant(100.0);
        // The qint64 minimum has a magnitude one above the maximum, yet it must still parse as an
        // integer.
        QTest::newRow("negative") << QByteArray("-9223372036854775808")
                                  << QVariant(std::numeric_limits<qint64>::min());
        // One past the qint64 maximum cannot be held as an integer, so it is expected as a double.
        QTest::newRow("beyond 64 bits")
            << QByteArray("9223372036854775808") << QVariant(9223372036854775808.0);
        QTest::newRow("text with escapes")
            << QByteArray("\" a\\u00e9\\n\"") << QVariant(QString::fromUtf8(" aé\n"));
        QTest::newRow("null") << QByteArray(" null ") << QVariant();
        // "a" appears twice and the map must hold 2; inside the nested array, null becomes an
        // invalid QVariant.
        QTest::newRow("object, last repeated key wins")
            << QByteArray(R"({"b":[true,null],"a":1,"a":2})")
            << QVariant(QVariantMap{{"a", qint64(2)}, {"b", QVariantList{true, QVariant()}}});
    }

    void parseKeepsIntegersApartFromReals() {
        QFETCH(QByteArray, text);
        QFETCH(QVariant, expected);
        const std::optional<QVariant> parsed = parseJson(text);
        QVERIFY(parsed);
        // Checked apart from the value, so a row expecting qint64 cannot pass with a double of the
        // same number.
        QCOMPARE(parsed->typeId(), expected.typeId());
        QCOMPARE(*parsed, expected);
    }

    void parseRejects_data() {
        QTest::addColumn<QByteArray>("text");

        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("two values") << QByteArray("1 2");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
        QTest::newRow("unclosed") << QByteArray(R"({"a":)");
        QTest::newRow("single quotes") << QByteArray("'a'");
        QTest::newRow("bad UTF-8") << QByteArray("\"\xff\"");
        QTest::newRow("lone surrogate") << QByteArray("\"\\ud800\"");
        QTest::newRow("real overflow") << QByteArray("1e400");
        // One level past kMaxJsonDepth; parseAcceptsTheDepthLimit checks that exactly
        // kMaxJsonDepth passes, so the limit is inclusive.
        QTest::newRow("too deep") << QByteArray(kMaxJsonDepth + 1, '[') + QByteArray(kMaxJsonDepth + 1, ']');
        // Only openers, far past the limit and never closed; this must still come back as a
        // rejection.
        QTest::newRow("far too deep") << QByteArray(200000, '[');
    }

    void parseRejects() {
        QFETCH(QByteArray, text);
        QVERIFY(!parseJson(text));
    }

    void parseAcceptsTheDepthLimit() {
        const QByteArray text = QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']');
        QVERIFY(parseJson(text));
    }

    void writesJson_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("expected");

        // OrderedJsonObject writes keys in insertion order, whereas a QVariantMap writes them
        // sorted, as the plain-map row shows.
        QTest::newRow("ordered object keeps insertion order")
            << QVariant::fromValue(OrderedJsonObject{{"z", 1}, {"a", QVariantList{}}, {"m", QVariant()}})
            << QByteArray(R"({"z":1,"a":[],"m":null})");
        // Inserting a key that is already there changes its value in place: z stays first, now
        // with 3.
        QTest::newRow("insert replaces in place") << QVariant::fromValue([] {
            OrderedJsonObject o{{"z", 1}, {"a", 2}};
            o.insert("z", 3);
            return o;
        }()) << QByteArray(R"({"z":3,"a":2})");
        QTest::newRow("plain map is sorted")
            << QVariant(QVariantMap{{"b", true}, {"a", false}}) << QByteArray(R"({"a":false,"b":true})");
        // A whole real is written with its fraction, so reading it back gives a double, not an
        // integer.
        QTest::newRow("whole real keeps its fraction") << QVariant(2.0) << QByteArray("2.0");
        QTest::newRow("real") << QVariant(-0.25) << QByteArray("-0.25");
        // NaN and infinity have no JSON form and are written as null.
        QTest::newRow("not a number") << QVariant(std::nan("")) << QByteArray("null");
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << QByteArray("null");
        QTest::newRow("largest integer")
            << QVariant(std::numeric_limits<qint64>::max()) << QByteArray("9223372036854775807");
        QTest::newRow("escapes") << QVariant(QString::fromUtf8("\"\\/\x01\t é"))
                                 << QByteArray("\"\\\"\\\\/\\u0001\\t \xc3\xa9\"");
        QTest::newRow("string list") << QVariant(QStringList{"a"}) << QByteArray(R"(["a"])");
    }

    void writesJson() {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(toJsonText(value), expected);
        // What is written reads back as the same value.
        const std::optional<QVariant> reread = parseJson(expected);
        QVERIFY(reread);
        // Written texts are compared rather than QVariants. The reread value holds plain maps and
        // lists, so the original goes through toPlainVariant first; for NaN, both sides then write
        // null.
        QCOMPARE(toJsonText(*reread), toJsonText(toPlainVariant(value)));
    }

    void decodeLenientJson_data() {
        QTest::addColumn<QVariant>("body");
        QTest::addColumn<QVariant>("expected");

        const QVariant list = QVariantList{qint64(1), "a"};
        QTest::newRow("bytes") << QVariant(QByteArray(R"([1,"a"])")) << list;
        QTest::newRow("JSON in a JSON string with a byte-order mark")
            << QVariant(QString::fromUtf8("\xef\xbb\xbf \"[1,\\\"a\\\"]\" ")) << list;
        QTest::newRow("byte-order marks inside")
            << QVariant(QString::fromUtf8("[1,\xef\xbb\xbf\"a\"]")) << list;
        // The bytes hold a JSON string whose content is itself a JSON string of "[1]". Decoding
        // stops after two layers, so the result is the text [1], not a list.
        QTest::newRow("three layers stop after two")
            << QVariant(QByteArray("\"\\\"[1]\\\"\"")) << QVariant(QString("[1]"));
        QTest::newRow("not JSON gives the cleaned text")
            << QVariant(QString::fromUtf8("\xef\xbb\xbf  <html>  ")) << QVariant(QString("<html>"));
        // Empty bytes give an empty QString rather than an invalid QVariant; the type check in
        // decodeLenientJson() catches the difference.
        QTest::newRow("empty") << QVariant(QByteArray()) << QVariant(QString(""));
        QTest::newRow("number text") << QVariant(QString(" 42 ")) << QVariant(qint64(42));
        QTest::newRow("already decoded")
            << QVariant(QVariantMap{{"items", list}}) << QVariant(QVariantMap{{"items", list}});
    }

    void decodeLenientJson() {
        QFETCH(QVariant, body);
        QFETCH(QVariant, expected);
        const QVariant decoded = solv::catalogue::decodeLenientJson(body);
        QCOMPARE(decoded.typeId(), expected.typeId());
        QCOMPARE(decoded, expected);
    }

    // A title without an id is given the empty id, so "no id 2" and "empty id" repeat "no id 1"
    // and are dropped, like the second "a". The first of each id is kept, in input order.
    void parseMediaListKeepsTheFirstOfEachId() {
        const QList<QVariantMap> big{titleMap("a", "A from the large list"), titleMap(QString(), "no id 1"),
                                     titleMap("b", "B")};
        const QList<QVariantMap> small{titleMap("a", "A from the small list"), titleMap(QString(), "no id 2"),
                                       titleMap("", "empty id"), titleMap("c", "C")};
        const QList<MediaItem> items = parseMediaList({big, small});
        QCOMPARE(titles(items), (QStringList{"A from the large list", "no id 1", "B", "C"}));
        QCOMPARE(items.at(1).id, "");
    }

    // The +05:00 time is the same instant as midnight UTC, so it sorts between the two other dated
    // titles. Undated titles and unreadable dates go last in no fixed order, hence the set
    // comparison.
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

    // An empty outer list and a list of empty lists must both give no items.
    void parseMediaListOfNothing() {
        QVERIFY(parseMediaList({}).isEmpty());
        QVERIFY(parseMediaList({{}, {}}).isEmpty());
    }
};

// Runs with a core application only; no window is needed.
QTEST_GUILESS_MAIN(CatalogJsonTest)
#include "catalog_json_test.moc"
