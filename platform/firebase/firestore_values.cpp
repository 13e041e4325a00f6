/*
 * Converts document values between the QVariant forms used by the rest of the library and the JSON
 * value objects of Firestore's REST API, and orders values the way the service does. encodeValue
 * dispatches on the QVariant's meta type and recurses through maps, lists and JSON wrappers; it
 * throws FirebaseException "invalid-argument" for anything with no REST form. decodeValue reads
 * the single key that names a value's kind and turns anything unknown or malformed into a null
 * QVariant. Timestamps are kept as seconds plus nanoseconds and are parsed and written as UTC RFC
 * 3339 text. registerFirestoreTypes runs on every encode and decode, so decoded Timestamps and
 * references convert to QDateTime or QString.
 */
#include "platform/firebase/firestore_values.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <limits>

#include "platform/firebase/firebase_core.h"
#include "platform/json/lenient.h"

namespace solv::firebase {

namespace {

constexpr qint64 kNanosPerSecond = 1'000'000'000;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, the service's range.
constexpr qint64 kMinSeconds = -62135596800;
constexpr qint64 kMaxSeconds = 253402300799;

// Rounds toward negative infinity rather than truncating, so instants before 1970 get a lower
// second and a non-negative remainder: floorDiv(-1500, 1000) is -2 (truncation gives -1), which
// leaves 500 ms.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Every encoding failure shares this code; only the message differs.
FirebaseException invalidValue(const QString& what) {
    return FirebaseException(QStringLiteral("invalid-argument"), what);
}

// JSON numbers cannot hold NaN or infinities, so those are sent as these strings, and decodeValue
// turns the same three strings back into doubles.
QJsonValue encodeDouble(double d) {
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return d;
}

}  // namespace

Timestamp Timestamp::now() {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // The nanosecond part is the floored remainder, so it stays in [0, 999999999] even for a clock
    // set before the epoch.
    return Timestamp{floorDiv(nanos, kNanosPerSecond),
                     static_cast<int>(nanos - floorDiv(nanos, kNanosPerSecond) * kNanosPerSecond)};
}

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime) {
    // An invalid QDateTime gives the zero timestamp, which is the epoch itself.
    if (!dateTime.isValid()) return {};
    const qint64 ms = dateTime.toMSecsSinceEpoch();
    const qint64 seconds = floorDiv(ms, 1000);
    // Floored splitting keeps the remainder positive: -1 ms becomes seconds -1 and nanoseconds
    // 999000000.
    return Timestamp{seconds, static_cast<int>((ms - seconds * 1000) * 1'000'000)};
}

QDateTime Timestamp::toDateTime() const {
    // Integer division drops the digits below a millisecond, so 123456789 ns becomes 123 ms.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1'000'000, Qt::UTC);
}

void registerFirestoreTypes() {
    // A function-local static is initialised once, even when the first calls come at the same
    // time, so each converter is registered a single time.
    static const bool registered = [] {
        QMetaType::registerConverter<Timestamp, QDateTime>(&Timestamp::toDateTime);
        QMetaType::registerConverter<Timestamp, QString>(&firestore::formatTimestamp);
        QMetaType::registerConverter<DocumentReferenceValue, QString>(
            [](const DocumentReferenceValue& reference) { return reference.path; });
        return true;
    }();
    Q_UNUSED(registered);
}

namespace firestore {

std::optional<Timestamp> parseTimestamp(const QString& text) {
    // The pattern checks only the shape; ranges are checked by hand below. Group 7 is the
    // fraction, group 9 the offset sign, and groups 10 and 11 the offset's hours and minutes.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const int hour = number(4), minute = number(5), second = number(6);
    // QDate rejects days such as February 30. Second 60 (a leap second) is refused.
    if (!date.isValid() || date.year() < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    qint64 seconds = QDate(1970, 1, 1).daysTo(date) * 86400 + hour * 3600 + minute * 60 + second;
    if (!match.captured(9).isEmpty()) {
        const int offsetHours = number(10), offsetMinutes = number(11);
        if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        const qint64 offset = offsetHours * 3600 + offsetMinutes * 60;
        // Subtracting the offset from local time gives UTC: "10:00:00+02:00" subtracts 7200 and
        // "-02:00" adds it.
        seconds -= match.captured(9) == QLatin1String("+") ? offset : -offset;
    }
    // The range is checked after the offset is applied, so 0001-01-01T00:30:00+01:00 fails because
    // it falls before year 1 in UTC.
    if (seconds < kMinSeconds || seconds > kMaxSeconds) return std::nullopt;
    // Padding on the right turns the fraction into nanoseconds: ".5" becomes 500000000 and
    // ".000001" becomes 1000.
    const QString fraction = match.captured(7).leftJustified(9, u'0');
    return Timestamp{seconds, fraction.toInt()};
}

QString formatTimestamp(const Timestamp& timestamp) {
    // A floored day count keeps secondOfDay in [0, 86399] before 1970: seconds -1 gives day -1 and
    // second 86399, which is 1969-12-31T23:59:59.
    const qint64 days = floorDiv(timestamp.seconds, 86400);
    const qint64 secondOfDay = timestamp.seconds - days * 86400;
    const QDate date = QDate(1970, 1, 1).addDays(days);
    QString text =
        QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(), date.day(),
                          int(secondOfDay / 3600), int(secondOfDay / 60 % 60), int(secondOfDay % 60));
    const int nanos = timestamp.nanoseconds;
    // Uses the shortest of 0, 3, 6 or 9 digits that loses nothing: 120000000 ns prints ".120" and
    // 1500 ns prints ".000001500". The empty first branch adds no fraction for whole seconds.
    if (nanos % 1'000'000'000 == 0) {
    } else if (nanos % 1'000'000 == 0) {
        text += QString::asprintf(".%03d", nanos / 1'000'000);
    } else if (nanos % 1000 == 0) {
        text += QString::asprintf(".%06d", nanos / 1000);
    } else {
        text += QString::asprintf(".%09d", nanos);
    }
    return text + u'Z';
}

// For example, "name" stays as it is, "first-name" becomes `first-name`, and a`b becomes `a\`b`.
QString quoteFieldPathSegment(const QString& segment) {
    static const QRegularExpression simple(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
    if (simple.match(segment).hasMatch()) return segment;
    QString escaped = segment;
    // Backslashes are doubled before backticks are escaped; in the other order, the backslash
    // added before each backtick would be doubled as well.
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'`', QLatin1String("\\`"));
    return u'`' + escaped + u'`';
}

QJsonObject encodeValue(const QVariant& value, const QString& databaseRoot) {
    registerFirestoreTypes();
    const int type = value.typeId();
    // Both an invalid QVariant and a nullptr encode as Firestore null.
    if (!value.isValid() || type == QMetaType::Nullptr) return {{"nullValue", QJsonValue::Null}};
    if (type == QMetaType::Bool) return {{"booleanValue", value.toBool()}};
    if (json::isIntegerValue(value)) {
        const std::optional<qint64> n = json::integerValue(value);
        // integerValue gives no value for a number that does not fit in qint64, so such a number
        // throws instead of wrapping. Integers are sent as decimal text, so values beyond double's
        // 53-bit precision keep every digit.
        if (!n) {
            throw invalidValue(
                QStringLiteral("An integer above the 64-bit signed range has no Firestore form."));
        }
        return {{"integerValue", QString::number(*n)}};
    }
    if (json::isRealValue(value)) return {{"doubleValue", encodeDouble(value.toDouble())}};
    if (type == QMetaType::QString) return {{"stringValue", value.toString()}};
    if (type == QMetaType::QByteArray)
        return {{"bytesValue", QString::fromLatin1(value.toByteArray().toBase64())}};
    if (type == qMetaTypeId<Timestamp>()) {
        const auto timestamp = value.value<Timestamp>();
        // Checked here as well, because a Timestamp built by hand can hold any numbers.
        if (timestamp.seconds < kMinSeconds || timestamp.seconds > kMaxSeconds || timestamp.nanoseconds < 0 ||
            timestamp.nanoseconds >= kNanosPerSecond) {
            throw invalidValue(
                QStringLiteral("A timestamp outside the years 1 to 9999 has no Firestore form."));
        }
        return {{"timestampValue", formatTimestamp(timestamp)}};
    }
    if (type == QMetaType::QDateTime) {
        const QDateTime dateTime = value.toDateTime();
        if (!dateTime.isValid()) throw invalidValue(QStringLiteral("An invalid date has no Firestore form."));
        // Converting and encoding again gives a QDateTime the same range check as a Timestamp.
        return encodeValue(QVariant::fromValue(Timestamp::fromDateTime(dateTime)), databaseRoot);
    }
    if (type == qMetaTypeId<DocumentReferenceValue>()) {
        const QString path = value.value<DocumentReferenceValue>().path;
        const QStringList segments = path.split(u'/');
        // A reference must name a document, which means an even number of non-empty segments:
        // "media/abc" passes, while "media" and "media//abc" throw. The database root is then
        // prefixed to form the full resource name.
        if (path.isEmpty() || segments.size() % 2 != 0 || segments.contains(QString())) {
            throw invalidValue(QStringLiteral("A reference needs the path of a document."));
        }
        return {{"referenceValue", databaseRoot + u'/' + path}};
    }
    // JSON wrappers are unwrapped into plain variants and encoded again.
    if (type == QMetaType::QJsonValue) return encodeValue(value.toJsonValue().toVariant(), databaseRoot);
    if (type == QMetaType::QJsonObject) return encodeValue(value.toJsonObject().toVariantMap(), databaseRoot);
    if (type == QMetaType::QJsonArray) return encodeValue(value.toJsonArray().toVariantList(), databaseRoot);
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash) {
        QJsonObject fields;
        // A QVariantMap goes through encodeFields, which rejects empty keys; a QVariantHash is
        // encoded key by key here.
        if (type == QMetaType::QVariantMap) {
            fields = encodeFields(value.toMap(), databaseRoot);
        } else {
            const QVariantHash hash = value.toHash();
            for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
                fields.insert(it.key(), encodeValue(it.value(), databaseRoot));
            }
        }
        return {{"mapValue", QJsonObject{{"fields", fields}}}};
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        QJsonArray values;
        for (const QVariant& element : value.toList()) {
            const int elementType = element.typeId();
            // Only an element's own type is checked, so an array nested directly in an array
            // throws, but an array inside a map inside an array passes.
            if (elementType == QMetaType::QVariantList || elementType == QMetaType::QStringList ||
                elementType == QMetaType::QJsonArray) {
                throw invalidValue(QStringLiteral("Firestore arrays cannot hold arrays."));
            }
            values.append(encodeValue(element, databaseRoot));
        }
        return {{"arrayValue", QJsonObject{{"values", values}}}};
    }
    throw invalidValue(QStringLiteral("A value of type %1 has no Firestore form.")
                           .arg(QString::fromLatin1(value.metaType().name())));
}

QJsonObject encodeFields(const QVariantMap& data, const QString& databaseRoot) {
    QJsonObject fields;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        if (it.key().isEmpty()) throw invalidValue(QStringLiteral("A field name cannot be empty."));
        fields.insert(it.key(), encodeValue(it.value(), databaseRoot));
    }
    return fields;
}

QVariant decodeValue(const QJsonObject& value) {
    registerFirestoreTypes();
    // A value object has exactly one key, which names its kind; any other shape decodes as null.
    if (value.size() != 1) return {};
    const QString kind = value.constBegin().key();
    const QJsonValue x = value.constBegin().value();
    if (kind == QLatin1String("booleanValue")) return x.toBool();
    if (kind == QLatin1String("integerValue")) {
        // Integers normally arrive as text, but a JSON number is also accepted. Text that
        // toLongLong cannot read decodes as null.
        if (x.isDouble()) return qint64(x.toDouble());
        bool ok = false;
        const qint64 n = x.toString().toLongLong(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    if (kind == QLatin1String("doubleValue")) {
        if (x.isDouble()) return x.toDouble();
        const QString text = x.toString();
        if (text == QLatin1String("NaN")) return std::numeric_limits<double>::quiet_NaN();
        if (text == QLatin1String("Infinity")) return std::numeric_limits<double>::infinity();
        if (text == QLatin1String("-Infinity")) return -std::numeric_limits<double>::infinity();
        bool ok = false;
        const double d = text.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    if (kind == QLatin1String("stringValue")) return x.toString();
    if (kind == QLatin1String("bytesValue")) {
        // Standard base64 is tried first, then the URL-safe alphabet; if both fail, the value is
        // null.
        const auto decoded = QByteArray::fromBase64Encoding(
            x.toString().toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) return *decoded;
        const auto url = QByteArray::fromBase64Encoding(
            x.toString().toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        return url ? QVariant(*url) : QVariant();
    }
    if (kind == QLatin1String("timestampValue")) {
        const auto timestamp = parseTimestamp(x.toString());
        return timestamp ? QVariant::fromValue(*timestamp) : QVariant();
    }
    if (kind == QLatin1String("referenceValue")) {
        const QString name = x.toString();
        static const QLatin1String marker("/documents/");
        // "projects/p/databases/(default)/documents/media/abc" is cut after the first
        // "/documents/", which leaves "media/abc". A name without that marker is kept whole.
        const qsizetype at = name.indexOf(marker);
        return QVariant::fromValue(DocumentReferenceValue{at >= 0 ? name.mid(at + marker.size()) : name});
    }
    if (kind == QLatin1String("geoPointValue")) {
        // Geo points have no type of their own here, so they come back as a map with latitude and
        // longitude.
        const QJsonObject point = x.toObject();
        return QVariantMap{{QStringLiteral("latitude"), point.value(QLatin1String("latitude")).toDouble()},
                           {QStringLiteral("longitude"), point.value(QLatin1String("longitude")).toDouble()}};
    }
    if (kind == QLatin1String("arrayValue")) {
        QVariantList list;
        for (const QJsonValue& element : x.toObject().value(QLatin1String("values")).toArray()) {
            list.append(decodeValue(element.toObject()));
        }
        return list;
    }
    if (kind == QLatin1String("mapValue"))
        return decodeFields(x.toObject().value(QLatin1String("fields")).toObject());
    return {};
}

QVariantMap decodeFields(const QJsonObject& fields) {
    QVariantMap data;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        data.insert(it.key(), decodeValue(it.value().toObject()));
    }
    return data;
}

namespace {

int rankOf(const QVariant& value) {
    const int type = value.typeId();
    // Rank 7 is never returned. Types not listed, such as QVariantHash, rank 10: they sort after
    // maps and compare as equivalent to one another.
    if (!value.isValid() || type == QMetaType::Nullptr) return 0;
    if (type == QMetaType::Bool) return 1;
    if (json::isIntegerValue(value) || json::isRealValue(value)) return 2;
    if (type == qMetaTypeId<Timestamp>() || type == QMetaType::QDateTime) return 3;
    if (type == QMetaType::QString) return 4;
    if (type == QMetaType::QByteArray) return 5;
    if (type == qMetaTypeId<DocumentReferenceValue>()) return 6;
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) return 8;
    if (type == QMetaType::QVariantMap) return 9;
    return 10;
}

// Turns < into a weak_ordering; two values where neither is less than the other are equivalent.
template <typename T>
std::weak_ordering order(const T& a, const T& b) {
    if (a < b) return std::weak_ordering::less;
    if (b < a) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

Timestamp timestampOf(const QVariant& value) {
    // Lets a QDateTime and a Timestamp compare with each other, at millisecond precision for the
    // QDateTime.
    if (value.typeId() == QMetaType::QDateTime) return Timestamp::fromDateTime(value.toDateTime());
    return value.value<Timestamp>();
}

}  // namespace

std::weak_ordering compareValues(const QVariant& a, const QVariant& b) {
    const int rank = rankOf(a);
    // Values of different ranks are ordered by rank alone, so every bool comes before every number
    // and every number before every string.
    if (rank != rankOf(b)) return order(rank, rankOf(b));
    switch (rank) {
        case 1:
            return order(a.toBool(), b.toBool());
        case 2: {
            const bool aInteger = json::isIntegerValue(a), bInteger = json::isIntegerValue(b);
            // Two integers compare exactly as qint64; a mix of integer and double is compared as
            // doubles.
            if (aInteger && bInteger) return order(a.toLongLong(), b.toLongLong());
            const double x = a.toDouble(), y = b.toDouble();
            // NaN sorts before every other number and is equivalent to another NaN: order(false,
            // true) is less.
            if (std::isnan(x) || std::isnan(y)) return order(!std::isnan(x), !std::isnan(y));
            return order(x, y);
        }
        case 3:
            return order(timestampOf(a), timestampOf(b));
        case 4:
            // Compares UTF-8 bytes rather than QString's UTF-16 units; the two orders differ
            // between characters above U+FFFF and those in U+E000 to U+FFFF.
            return order(a.toString().toUtf8(), b.toString().toUtf8());
        case 5:
            return order(a.toByteArray(), b.toByteArray());
        case 6:
            // Compares segment by segment, not as whole text: "a/z" sorts before "a-b/c" because
            // "a" is less than "a-b", whereas plain text order would put '/' after '-'.
            return order(a.value<DocumentReferenceValue>().path.split(u'/'),
                         b.value<DocumentReferenceValue>().path.split(u'/'));
        case 8: {
            const QVariantList x = a.toList(), y = b.toList();
            // Elements are compared in turn and a shorter prefix comes first: [1] sorts before [1,
            // 0].
            for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
                const auto c = compareValues(x[i], y[i]);
                if (c != 0) return c;
            }
            return order(x.size(), y.size());
        }
        case 9: {
            const QVariantMap x = a.toMap(), y = b.toMap();
            // QVariantMap iterates its keys in sorted order, so the first differing key decides,
            // then the first differing value, then the size.
            auto i = x.cbegin(), j = y.cbegin();
            for (; i != x.cend() && j != y.cend(); ++i, ++j) {
                if (i.key() != j.key()) return order(i.key(), j.key());
                const auto c = compareValues(i.value(), j.value());
                if (c != 0) return c;
            }
            return order(x.size(), y.size());
        }
        default:
            return std::weak_ordering::equivalent;
    }
}

}  // namespace firestore

}  // namespace solv::firebase
