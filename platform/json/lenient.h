// Lenient reading of maps from servers (JSON replies and Firestore documents): absent and null
// are alike, numbers may arrive as text, and nothing here ever fails.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace solv::json {

// An invalid QVariant or a null pointer (JSON null).
[[nodiscard]] bool isNullValue(const QVariant& value);

// A value of an integral number type; booleans and reals are not integers.
[[nodiscard]] bool isIntegerValue(const QVariant& value);

// A value of a floating-point type (double or float), whole or not.
[[nodiscard]] bool isRealValue(const QVariant& value);

// The integer of an integral value, none when it is not one or does not fit in 64 bits.
[[nodiscard]] std::optional<qint64> integerValue(const QVariant& value);

// The text form of a value: a text unchanged, an integer in decimal digits, a real as its
// shortest decimal text (with ".0" when it is whole, so reals never read as integers), a boolean
// as "true" or "false". Null, lists and maps give "". A date-time or other value that converts
// to a date-time gives its ISO 8601 text.
[[nodiscard]] QString textForm(const QVariant& value);

// The text of a key: the fallback when the key is absent or null, else the value's text form.
[[nodiscard]] QString textOf(const QVariantMap& map, const QString& key, const QString& fallback = {});

// A decimal integer with an optional sign and nothing else (no blanks); none when it overflows.
[[nodiscard]] std::optional<qint64> parseDecimalInteger(QStringView text);

// An integer value unchanged; any other value parsed from its text form; none when that fails.
[[nodiscard]] std::optional<qint64> integerOrNumericText(const QVariant& value);

// A map (QVariantMap or QVariantHash) or a list (QVariantList or QStringList); none otherwise.
[[nodiscard]] std::optional<QVariantMap> asMap(const QVariant& value);
[[nodiscard]] std::optional<QVariantList> asList(const QVariant& value);

// The value as a text when it is one, none otherwise (no conversion).
[[nodiscard]] std::optional<QString> asText(const QVariant& value);

}  // namespace solv::json
