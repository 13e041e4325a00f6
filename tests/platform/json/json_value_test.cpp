/*
 * Checks the project's JSON reader and writer. parseJson returns an optional QVariant that is
 * empty for any rejected text; integers become qint64, while numbers with a fraction or exponent,
 * or too large for 64 bits, become doubles. toJsonText writes a QVariant as compact JSON.
 * Data-driven slots pair inputs with expected values. writesJson also parses its own expected text
 * back, so reader and writer are checked to agree. Nesting is tested exactly at kMaxJsonDepth and
 * one level beyond.
 */
#include "platform/json/json_value.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace solv::json;

class JsonValueTest : public QObject {
    Q_OBJECT

private slots:
    void parseKeepsIntegersApartFromReals_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariant>("expected");

        // 2 stays an integer while 2.0 and 1e2 become doubles. The most negative qint64 still
        // fits, and 2^63 is one past the largest qint64, so it becomes a double.
        QTest::newRow("integer") << QByteArray("2") << QVariant(qint64(2));
        QTest::newRow("whole real") << QByteArray("2.0") << QVariant(2.0);
        QTest::newRow("exponent") << QByteArray("1e2") << QVariant(100.0);
        QTest::newRow("negative") << QByteArray("-9223372036854775808")
                                  << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("beyond 64 bits")
            << QByteArray("9223372036854775808") << QVariant(9223372036854775808.0);
        QTest::newRow("text with escapes")
            << QByteArray("\" a\\u00e9\\n\"") << QVariant(QString::fromUtf8(" aé\n"));
        QTest::newRow("null") << QByteArray(" null ") << QVariant();
        // Objects become QVariantMap, arrays QVariantList and null an invalid QVariant; of the two
        // "a" keys the later value, 2, is kept.
        QTest::newRow("object, last repeated key wins")
            << QByteArray(R"({"b":[true,null],"a":1,"a":2})")
            << QVariant(QVariantMap{{"a", qint64(2)}, {"b", QVariantList{true, QVariant()}}});
    }

    void parseKeepsIntegersApartFromReals() {
        QFETCH(QByteArray, text);
        QFETCH(QVariant, expected);
        const std::optional<QVariant> parsed = parseJson(text);
        QVERIFY(parsed);
        // The types are compared first because QVariant equality compares numbers across types by
        // value, so qint64 2 and double 2.0 would pass the next check alone.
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
        // An out-of-range number inside broken text must not make the text acceptable.
        QTest::newRow("broken JSON with a number too large") << QByteArray("[1e400,");
        QTest::newRow("too deep") << QByteArray(kMaxJsonDepth + 1, '[') + QByteArray(kMaxJsonDepth + 1, ']');
        // 200000 openings with no closings must still be refused cleanly.
        QTest::newRow("far too deep") << QByteArray(200000, '[');
    }

    void parseRejects() {
        QFETCH(QByteArray, text);
        QVERIFY(!parseJson(text));
    }

    // Each number too large for a double becomes an infinity of its sign; the rest stays as it is.
    void parseKeepsNumbersTooLargeAsInfinities_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariant>("expected");

        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("alone") << QByteArray("1e400") << QVariant(inf);
        QTest::newRow("negative") << QByteArray(" -1E+999 ") << QVariant(-inf);
        // 400 nines have no fraction or exponent but fit neither qint64 nor a double, so they
        // become infinity.
        QTest::newRow("400 digits") << QByteArray(400, '9') << QVariant(inf);
        // The quoted "1e400" strings, including the key with an escaped quote, stay text; 1e-400
        // underflows to 0.0; -2 and 4 stay integers.
        QTest::newRow("among others")
            << QByteArray("[1e400,-2,\"1e400\",-1e400,3.5,1e-400,{\"a\\\"1e400\":1e400,\"b\":\"x\\\\\"},4]")
            << QVariant(QVariantList{inf, qint64(-2), "1e400", -inf, 3.5, 0.0,
                                     QVariantMap{{"a\"1e400", inf}, {"b", "x\\"}}, qint64(4)});
    }

    void parseKeepsNumbersTooLargeAsInfinities() {
        QFETCH(QByteArray, text);
        QFETCH(QVariant, expected);
        const std::optional<QVariant> parsed = parseJson(text);
        QVERIFY(parsed);
        QCOMPARE(*parsed, expected);
    }

    void parseAcceptsTheDepthLimit() {
        // Exactly kMaxJsonDepth nested arrays are the deepest text accepted.
        const QByteArray text = QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']');
        QVERIFY(parseJson(text));
    }

    void writesJson_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("expected");

        // OrderedJsonObject writes keys in insertion order, and inserting an existing key replaces
        // its value where it stood; a plain QVariantMap comes out sorted by key.
        QTest::newRow("ordered object keeps insertion order")
            << QVariant::fromValue(OrderedJsonObject{{"z", 1}, {"a", QVariantList{}}, {"m", QVariant()}})
            << QByteArray(R"({"z":1,"a":[],"m":null})");
        QTest::newRow("insert replaces in place") << QVariant::fromValue([] {
            OrderedJsonObject o{{"z", 1}, {"a", 2}};
            o.insert("z", 3);
            return o;
        }()) << QByteArray(R"({"z":3,"a":2})");
        QTest::newRow("plain map is sorted")
            << QVariant(QVariantMap{{"b", true}, {"a", false}}) << QByteArray(R"({"a":false,"b":true})");
        // A whole double keeps ".0" so that it reads back as a double, not an integer.
        QTest::newRow("whole real keeps its fraction") << QVariant(2.0) << QByteArray("2.0");
        QTest::newRow("real") << QVariant(-0.25) << QByteArray("-0.25");
        // NaN and infinity have no JSON form, so both are written as null.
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
        // The comparison is between texts, not values. For example, the NaN row reads back as
        // null, an invalid QVariant, which matches only once both sides are written out again.
        QCOMPARE(toJsonText(*reread), toJsonText(toPlainVariant(value)));
    }
};

QTEST_GUILESS_MAIN(JsonValueTest)
#include "json_value_test.moc"
