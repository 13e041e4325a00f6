// Firestore's value forms: RFC 3339 timestamps, the typed JSON encoding and Firestore's ordering.
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointF>
#include <QTest>

#include <cmath>
#include <limits>

#include "platform/firebase/firebase_core.h"
#include "platform/firebase/firestore_values.h"

using namespace solv::firebase;

namespace {

// Database root passed to encodeValue; document references are written as this root, a slash and
// the document path.
const QString kRoot = QStringLiteral("projects/p/databases/(default)/documents");

// Parses JSON text to its top-level object; text that is not a JSON object yields an empty
// QJsonObject.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

}  // namespace

// Data-driven checks of the firestore value helpers: each *_data function fills a table whose rows
// the same-named function runs, and every encoding row is also decoded back.
class FirestoreValuesTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any data table is built or any test runs, so whatever
    // registerFirestoreTypes sets up is in place for the QVariant conversions below.
    void initTestCase() { registerFirestoreTypes(); }

    // Every valid row names the same instant, 1709208000 seconds, in a different form. Fractions
    // are scaled to nine digits, so ".5" becomes 500000000 ns. Offsets are subtracted, so
    // 17:30+05:30 and 11:00-01:00 are both 12:00Z. Lower-case t and z are accepted.
    void parsesTimestamps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("nanos");
        QTest::newRow("whole seconds") << "2024-02-29T12:00:00Z" << true << qint64(1709208000) << 0;
        QTest::newRow("nine digits") << "2024-02-29T12:00:00.123456789Z" << true << qint64(1709208000)
                                     << 123456789;
        QTest::newRow("one digit") << "2024-02-29T12:00:00.5Z" << true << qint64(1709208000) << 500000000;
        QTest::newRow("offset") << "2024-02-29T17:30:00.000001+05:30" << true << qint64(1709208000) << 1000;
        QTest::newRow("negative offset") << "2024-02-29T11:00:00-01:00" << true << qint64(1709208000) << 0;
        QTest::newRow("lower case") << "2024-02-29t12:00:00z" << true << qint64(1709208000) << 0;
        // Nanoseconds stay non-negative before 1970: one nanosecond before the epoch is -1 second
        // plus 999999999 ns.
        QTest::newRow("before 1970") << "1969-12-31T23:59:59.999999999Z" << true << qint64(-1) << 999999999;
        // The first and last instants bound the accepted range. Year 0, and a last second pushed
        // past the range by its offset, are refused.
        QTest::newRow("first instant") << "0001-01-01T00:00:00Z" << true << qint64(-62135596800) << 0;
        QTest::newRow("last instant")
            << "9999-12-31T23:59:59.999999999Z" << true << qint64(253402300799) << 999999999;
        // More than nine fraction digits, a missing zone, 29 February in a non-leap year and hour
        // 24 are all rejected, not normalised.
        QTest::newRow("ten digits") << "2024-02-29T12:00:00.1234567890Z" << false << qint64(0) << 0;
        QTest::newRow("no zone") << "2024-02-29T12:00:00" << false << qint64(0) << 0;
        QTest::newRow("no such day") << "2023-02-29T12:00:00Z" << false << qint64(0) << 0;
        QTest::newRow("hour 24") << "2024-02-29T24:00:00Z" << false << qint64(0) << 0;
        QTest::newRow("year 0") << "0000-12-31T00:00:00Z" << false << qint64(0) << 0;
        // 23:59:59-01:00 is 00:59:59Z on the day after the last day of year 9999, so it lies
        // outside the range although every field is valid.
        QTest::newRow("past the range") << "9999-12-31T23:59:59-01:00" << false << qint64(0) << 0;
        QTest::newRow("empty") << "" << false << qint64(0) << 0;
    }
    void parsesTimestamps() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto parsed = firestore::parseTimestamp(text);
        QCOMPARE(parsed.has_value(), valid);
        // Invalid rows carry only zero placeholders for seconds and nanos, so they stop before
        // fetching them.
        if (!valid) return;
        QFETCH(qint64, seconds);
        QFETCH(int, nanos);
        QCOMPARE(parsed->seconds, seconds);
        QCOMPARE(parsed->nanoseconds, nanos);
        // The written form reads back as the same instant.
        QCOMPARE(firestore::parseTimestamp(firestore::formatTimestamp(*parsed)), parsed);
    }

    // The rows show fractions written in groups of three digits, as many as the nanoseconds need:
    // 120000000 ns gives ".120", 1000 ns ".000001", 7 ns ".000000007", and zero gives none.
    void formatsTimestamps_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("nanos");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << qint64(0) << 0 << "1970-01-01T00:00:00Z";
        QTest::newRow("millis") << qint64(0) << 120000000 << "1970-01-01T00:00:00.120Z";
        QTest::newRow("micros") << qint64(0) << 1000 << "1970-01-01T00:00:00.000001Z";
        QTest::newRow("nanos") << qint64(0) << 7 << "1970-01-01T00:00:00.000000007Z";
        // -86401 seconds is one day and one second before the epoch, hence 23:59:59 on 30 December
        // 1969.
        QTest::newRow("before 1970") << qint64(-86401) << 0 << "1969-12-30T23:59:59Z";
        QTest::newRow("year 1") << qint64(-62135596800) << 0 << "0001-01-01T00:00:00Z";
    }
    void formatsTimestamps() {
        QFETCH(qint64, seconds);
        QFETCH(int, nanos);
        QFETCH(QString, text);
        QCOMPARE(firestore::formatTimestamp(Timestamp{seconds, nanos}), text);
    }

    // Conversion to QDateTime keeps only milliseconds, so 123456789 ns becomes 123 ms.
    // fromDateTime keeps nanoseconds non-negative, giving -1 s plus 500000000 ns for half a second
    // before the epoch. The string form keeps all nine digits.
    void timestampsConvertToDateTimes() {
        const Timestamp timestamp{1709208000, 123456789};
        QCOMPARE(QVariant::fromValue(timestamp).toDateTime(),
                 QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0, 123), Qt::UTC));
        QCOMPARE(Timestamp::fromDateTime(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC)),
                 (Timestamp{-1, 500000000}));
        QCOMPARE(QVariant::fromValue(timestamp).toString(), QStringLiteral("2024-02-29T12:00:00.123456789Z"));
    }

    // Each row encodes a value, compares the result with the expected JSON and decodes it again.
    // The third column is set only where the decoded value differs from the input.
    void encodesValues_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QVariant>("decoded");  // invalid: the value itself
        QTest::newRow("null") << QVariant() << QByteArray(R"({"nullValue":null})") << QVariant();
        QTest::newRow("bool") << QVariant(true) << QByteArray(R"({"booleanValue":true})") << QVariant();
        // 64-bit integers are written as JSON strings, so both extremes survive exactly instead of
        // passing through a double.
        QTest::newRow("int64 max") << QVariant(std::numeric_limits<qint64>::max())
                                   << QByteArray(R"({"integerValue":"9223372036854775807"})") << QVariant();
        QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min())
                                   << QByteArray(R"({"integerValue":"-9223372036854775808"})") << QVariant();
        // An int decodes as qint64, so this row names the decoded type explicitly.
        QTest::newRow("int") << QVariant(42) << QByteArray(R"({"integerValue":"42"})")
                             << QVariant(qint64(42));
        QTest::newRow("double") << QVariant(0.1) << QByteArray(R"({"doubleValue":0.1})") << QVariant();
        // Infinities have no JSON number form and travel as text.
        QTest::newRow("infinity") << QVariant(-std::numeric_limits<double>::infinity())
                                  << QByteArray(R"({"doubleValue":"-Infinity"})") << QVariant();
        QTest::newRow("text") << QVariant(QStringLiteral("ကား 'q' 🎬"))
                              << QByteArray(R"({"stringValue":"ကား 'q' 🎬"})") << QVariant();
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff", 2))
                               << QByteArray(R"({"bytesValue":"AP8="})") << QVariant();
        QTest::newRow("timestamp") << QVariant::fromValue(Timestamp{1, 5})
                                   << QByteArray(R"({"timestampValue":"1970-01-01T00:00:01.000000005Z"})")
                                   << QVariant();
        // A QDateTime encodes as a timestamp but decodes as a Timestamp: 1500 ms comes back as 1 s
        // plus 500000000 ns.
        QTest::newRow("date-time") << QVariant(QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC))
                                   << QByteArray(R"({"timestampValue":"1970-01-01T00:00:01.500Z"})")
                                   << QVariant::fromValue(Timestamp{1, 500000000});
        // A reference holds a path below the database root. Encoding prefixes kRoot and leaves the
        // space unescaped.
        QTest::newRow("reference")
            << QVariant::fromValue(DocumentReferenceValue{QStringLiteral("media/a b")})
            << QByteArray(R"({"referenceValue":"projects/p/databases/(default)/documents/media/a b"})")
            << QVariant();
        // Maps and lists nest as mapValue.fields and arrayValue.values, and the int 1 inside comes
        // back as qint64.
        QTest::newRow("nested")
            << QVariant(QVariantMap{{"list", QVariantList{1, QVariantMap{{"k", QVariant()}}}}})
            << QByteArray(R"({"mapValue":{"fields":{"list":{"arrayValue":{"values":[)"
                          R"({"integerValue":"1"},{"mapValue":{"fields":{"k":{"nullValue":null}}}}]}}}}})")
            << QVariant(QVariantMap{{"list", QVariantList{qint64(1), QVariantMap{{"k", QVariant()}}}}});
        // An empty list still writes an empty values array rather than omitting it.
        QTest::newRow("empty list") << QVariant(QVariantList())
                                    << QByteArray(R"({"arrayValue":{"values":[]}})") << QVariant();
    }
    void encodesValues() {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, encoded);
        QFETCH(QVariant, decoded);
        const QJsonObject actual = firestore::encodeValue(value, kRoot);
        QCOMPARE(actual, QJsonDocument::fromJson(encoded).object());
        const QVariant expected = decoded.isValid() ? decoded : value;
        const QVariant back = firestore::decodeValue(actual);
        // Type ids are compared first because QVariant equality can treat numbers of different
        // types as equal. Without this check, an int would pass for a qint64.
        QCOMPARE(back.typeId(), expected.typeId());
        QCOMPARE(back, expected);
    }

    // Each value here has no Firestore form: an unsigned one past qint64 max, an array directly
    // inside an array, a one-segment reference, a QPointF, and a timestamp one second past the
    // last instant 253402300799.
    void rejectsValuesWithoutAForm_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("unsigned above int64") << QVariant(quint64(std::numeric_limits<qint64>::max()) + 1);
        QTest::newRow("array in array") << QVariant(QVariantList{QVariantList{1}});
        QTest::newRow("collection reference")
            << QVariant::fromValue(DocumentReferenceValue{QStringLiteral("media")});
        QTest::newRow("point") << QVariant(QPointF(1, 2));
        QTest::newRow("year 10000") << QVariant::fromValue(Timestamp{253402300800, 0});
    }
    void rejectsValuesWithoutAForm() {
        QFETCH(QVariant, value);
        try {
            firestore::encodeValue(value, kRoot);
            // Reached only when encodeValue returns normally instead of throwing.
            QFAIL("encoded");
        } catch (const FirebaseException& error) {
            QCOMPARE(error.code(), QStringLiteral("invalid-argument"));
        }
    }

    // Decoding accepts looser forms than encoding writes: an integer as a JSON number, a double as
    // text, and URL-safe base64. Unparsable payloads, unknown kinds and objects with two kinds all
    // decode to an invalid QVariant.
    void decodesServiceForms_data() {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QVariant>("decoded");
        QTest::newRow("integer as number") << QByteArray(R"({"integerValue":7})") << QVariant(qint64(7));
        QTest::newRow("integer garbage") << QByteArray(R"({"integerValue":"7x"})") << QVariant();
        QTest::newRow("double as text") << QByteArray(R"({"doubleValue":"2.5"})") << QVariant(2.5);
        QTest::newRow("url-safe bytes")
            << QByteArray(R"({"bytesValue":"_-8="})") << QVariant(QByteArray("\xff\xef", 2));
        QTest::newRow("bad timestamp") << QByteArray(R"({"timestampValue":"yesterday"})") << QVariant();
        // A reference from another project or database keeps only the path after documents/.
        QTest::newRow("other database")
            << QByteArray(R"({"referenceValue":"projects/q/databases/x/documents/a/b"})")
            << QVariant::fromValue(DocumentReferenceValue{QStringLiteral("a/b")});
        QTest::newRow("unknown kind") << QByteArray(R"({"vectorValue":{}})") << QVariant();
        QTest::newRow("two kinds") << QByteArray(R"({"stringValue":"a","booleanValue":true})") << QVariant();
    }
    void decodesServiceForms() {
        QFETCH(QByteArray, encoded);
        QFETCH(QVariant, decoded);
        QCOMPARE(firestore::decodeValue(QJsonDocument::fromJson(encoded).object()), decoded);
    }

    // NaN never equals itself, so the decoded value is checked with std::isnan. The round trip is
    // then compared in JSON form, where NaN is plain text.
    void decodesNaN() {
        const QVariant nan = firestore::decodeValue(json(R"({"doubleValue":"NaN"})"));
        QVERIFY(std::isnan(nan.toDouble()));
        QCOMPARE(firestore::encodeValue(nan, kRoot), json(R"({"doubleValue":"NaN"})"));
    }

    // Segments of letters, digits and underscores that do not start with a digit stay bare. Any
    // other segment is wrapped in backticks, with each backtick and backslash inside preceded by a
    // backslash, so a`b\c becomes `a\`b\\c`.
    void quotesFieldPathSegments_data() {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("simple") << "updatedAt"
                                << "updatedAt";
        QTest::newRow("underscore") << "_x1"
                                    << "_x1";
        QTest::newRow("digit first") << "1st"
                                     << "`1st`";
        QTest::newRow("space") << "a b"
                               << "`a b`";
        QTest::newRow("dot") << "a.b"
                             << "`a.b`";
        QTest::newRow("backtick and backslash") << "a`b\\c"
                                                << "`a\\`b\\\\c`";
        QTest::newRow("non-ASCII") << "ကား"
                                   << "`ကား`";
    }
    void quotesFieldPathSegments() {
        QFETCH(QString, segment);
        QFETCH(QString, quoted);
        QCOMPARE(firestore::quoteFieldPathSegment(segment), quoted);
    }

    void ordersValuesAsTheService() {
        // Ascending, one representative per step; neighbours that are equal share a group.
        const QList<QList<QVariant>> ascending{
            {QVariant()},
            {false},
            {true},
            {std::numeric_limits<double>::quiet_NaN()},
            {-std::numeric_limits<double>::infinity()},
            {qint64(-5)},
            {qint64(1), 1.0},
            {1.5},
            {std::numeric_limits<qint64>::max()},
            {QVariant::fromValue(Timestamp{-1, 0})},
            {QVariant::fromValue(Timestamp{0, 1})},
            {QString()},
            {QStringLiteral("B")},
            {QStringLiteral("a")},
            {QStringLiteral("é")},
            {QByteArray("\x00", 1)},
            {QVariant::fromValue(DocumentReferenceValue{QStringLiteral("a/b")})},
            {QVariant::fromValue(DocumentReferenceValue{QStringLiteral("a/b/c/d")})},
            {QVariantList{}},
            {QVariantList{1, 2}},
            {QVariantList{2}},
            {QVariantMap{}},
            {QVariantMap{{"a", 2}}},
            {QVariantMap{{"b", 1}}},
        };
        // Every member of every group is compared with every other in both orders. The result must
        // be negative when i < j, positive when i > j and zero within a group, so 1 and 1.0 must
        // compare equal and NaN must sort below negative infinity.
        for (qsizetype i = 0; i < ascending.size(); ++i) {
            for (qsizetype j = 0; j < ascending.size(); ++j) {
                for (const QVariant& a : ascending[i]) {
                    for (const QVariant& b : ascending[j]) {
                        const auto c = firestore::compareValues(a, b);
                        const bool right = i < j ? c < 0 : (i > j ? c > 0 : c == 0);
                        if (!right) QFAIL(qPrintable(QStringLiteral("groups %1 and %2").arg(i).arg(j)));
                    }
                }
            }
        }
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(FirestoreValuesTest)
#include "firestore_values_test.moc"
