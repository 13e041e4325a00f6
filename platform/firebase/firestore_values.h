// Firestore's typed values and their REST (JSON) form.
//
// Document data is a QVariantMap whose values are: QVariant() for null, bool, qint64, double,
// QString, Timestamp, QVariantMap, QVariantList, QByteArray (bytes) and DocumentReferenceValue.
// Encoding also takes the other Qt integer types, float, QStringList, QDateTime and JSON values.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <compare>
#include <optional>

namespace solv::firebase {

// An instant with nanosecond precision; nanoseconds are always in [0, 999999999].
struct Timestamp {
    qint64 seconds = 0;
    int nanoseconds = 0;

    static Timestamp now();
    // QDateTime carries milliseconds only.
    static Timestamp fromDateTime(const QDateTime& dateTime);
    QDateTime toDateTime() const;  // in UTC, truncated to the millisecond

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// A reference to another document, by its path relative to the database ("media/abc").
struct DocumentReferenceValue {
    QString path;

    friend bool operator==(const DocumentReferenceValue&, const DocumentReferenceValue&) = default;
};

// Registers the value types' QVariant conversions (Timestamp to QDateTime). Runs once; every
// entry point of this library that hands out values calls it.
void registerFirestoreTypes();

namespace firestore {

// RFC 3339 text with up to 9 fraction digits and a "Z" or numeric offset; none when malformed or
// outside the years 1 to 9999.
std::optional<Timestamp> parseTimestamp(const QString& text);
// UTC text with 0, 3, 6 or 9 fraction digits, as the service writes it.
QString formatTimestamp(const Timestamp& timestamp);

// `databaseRoot` is "projects/<id>/databases/(default)/documents". Throws FirebaseException
// "invalid-argument" for a value that has no Firestore form.
QJsonObject encodeValue(const QVariant& value, const QString& databaseRoot);
QJsonObject encodeFields(const QVariantMap& data, const QString& databaseRoot);
// Lenient: an unknown or malformed value decodes as null.
QVariant decodeValue(const QJsonObject& value);
QVariantMap decodeFields(const QJsonObject& fields);

// A field path segment as the service wants it: simple identifiers as they are, anything else
// quoted with backticks (with backticks and backslashes escaped).
QString quoteFieldPathSegment(const QString& segment);

// Firestore's ordering of values: null, booleans, numbers (integers and doubles together, NaN
// first), timestamps, texts (by UTF-8 bytes), bytes, references, arrays, maps.
std::weak_ordering compareValues(const QVariant& a, const QVariant& b);

}  // namespace firestore

}  // namespace solv::firebase

Q_DECLARE_METATYPE(solv::firebase::Timestamp)
Q_DECLARE_METATYPE(solv::firebase::DocumentReferenceValue)
