/*
 * Reads loosely typed QVariant values from server maps: it sorts values into null, integral and
 * real, writes any value as text, and parses decimal integers with exact overflow checks. textForm
 * is the hub. textOf and integerOrNumericText both pass through it, so a number sent as text and a
 * number sent as an integer both end up in parseDecimalInteger or integerValue. asMap, asList and
 * asText accept only the listed types and convert nothing else.
 */
#include "platform/json/lenient.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace solv::json {

bool isNullValue(const QVariant& value) {
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

bool isIntegerValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

bool isRealValue(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

std::optional<qint64> integerValue(const QVariant& value) {
    if (!isIntegerValue(value)) return std::nullopt;
    // Only the unsigned 64-bit types can exceed qint64. A value such as 2^63 gives none instead of
    // wrapping to a negative number, and every smaller integral type fits, so toLongLong stays
    // exact.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong u = value.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(u);
    }
    return value.toLongLong();
}

QString textForm(const QVariant& value) {
    if (isNullValue(value)) return {};
    if (const auto text = asText(value)) return *text;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isIntegerValue(value)) {
        if (const auto n = integerValue(value)) return QString::number(*n);
        // This is reached only for unsigned values above the qint64 maximum, which are printed
        // from their unsigned value, so 2^63 gives "9223372036854775808".
        return QString::number(value.toULongLong());
    }
    if (isRealValue(value)) {
        const double d = value.toDouble();
        QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
        // The shortest text of 2.0 is "2", so ".0" is appended to give "2.0". A value like 1e+21
        // already has an 'e' and is left as it is, and infinities and NaN get no suffix.
        if (std::isfinite(d) && !text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
        return text;
    }
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList ||
        value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash) {
        // Containers give empty text, not Qt's own conversion of them.
        return {};
    }
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().toString(Qt::ISODateWithMs);
    // For user types that convert to a date-time, an invalid result falls through to plain string
    // conversion.
    if (value.typeId() >= QMetaType::User && value.canConvert<QDateTime>()) {
        const QDateTime dateTime = value.toDateTime();
        if (dateTime.isValid()) return dateTime.toString(Qt::ISODateWithMs);
    }
    if (value.canConvert<QString>()) return value.toString();
    return {};
}

QString textOf(const QVariantMap& map, const QString& key, const QString& fallback) {
    const auto it = map.constFind(key);
    // A present but empty text is returned as "", not replaced by the fallback.
    if (it == map.constEnd() || isNullValue(*it)) return fallback;
    return textForm(*it);
}

std::optional<qint64> parseDecimalInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    // An empty text or a lone sign gives none.
    if (i == text.size()) return std::nullopt;
    // Accumulate towards the negative side, which holds one more value than the positive side.
    qint64 result = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // This rejects a step that would pass kMin. With the digits of 922337203685477580 read,
        // the bound for digit 8 equals the result, which is allowed and reaches kMin. For digit 9
        // the bound is -922337203685477579, so the result is lower than it and the text is
        // rejected.
        if (result < (kMin + digit) / 10) return std::nullopt;
        result = result * 10 - digit;
    }
    if (negative) return result;
    // "9223372036854775808" reaches kMin but has no positive counterpart, while
    // "-9223372036854775808" was already returned as kMin.
    if (result == kMin) return std::nullopt;
    return -result;
}

std::optional<qint64> integerOrNumericText(const QVariant& value) {
    // Reals and booleans go through their text form, so 2.0 becomes "2.0" and true becomes "true".
    // Both fail to parse, so they never count as integers.
    if (isIntegerValue(value)) return integerValue(value);
    if (isNullValue(value)) return std::nullopt;
    return parseDecimalInteger(textForm(value));
}

std::optional<QVariantMap> asMap(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantMap) return value.toMap();
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        // The keys end up sorted, whatever order the hash held them in.
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it) map.insert(it.key(), it.value());
        return map;
    }
    return std::nullopt;
}

std::optional<QVariantList> asList(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantList) return value.toList();
    if (value.typeId() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString& s : value.toStringList()) list.append(s);
        return list;
    }
    return std::nullopt;
}

std::optional<QString> asText(const QVariant& value) {
    // Only a QString counts; a QByteArray or a number gives none.
    if (value.typeId() == QMetaType::QString) return value.toString();
    return std::nullopt;
}

}  // namespace solv::json
