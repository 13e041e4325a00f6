// JSON text to and from QVariant. Qt's own JSON types turn 2.0 into the integer 2 and sort object
// keys; catalogue records need integers told apart from reals and a fixed key order when written.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

namespace solv::json {

// Deeper documents are refused, so reading, writing and destroying a value never recurses without bound.
inline constexpr int kMaxJsonDepth = 256;

// A JSON object that writes its keys in insertion order.
class OrderedJsonObject {
public:
    using Member = std::pair<QString, QVariant>;

    OrderedJsonObject() = default;
    OrderedJsonObject(std::initializer_list<Member> members);

    // Replaces the value in place when the key is already there, else appends.
    void insert(const QString& key, const QVariant& value);

    [[nodiscard]] const QList<Member>& members() const { return members_; }
    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] bool contains(const QString& key) const;
    [[nodiscard]] QVariant value(const QString& key) const;
    [[nodiscard]] qsizetype size() const { return members_.size(); }

    // Nested ordered objects become QVariantMaps too.
    [[nodiscard]] QVariantMap toVariantMap() const;
    // Compact JSON text.
    [[nodiscard]] QByteArray toJsonText() const;

    friend bool operator==(const OrderedJsonObject&, const OrderedJsonObject&) = default;

private:
    QList<Member> members_;
};

// Parses one JSON document (any value at the top, blanks around it allowed). Integers that fit in
// 64 bits become qint64, every other number a double (an infinity of its sign when too large for
// one, which lenient readers take as an invalid value); null becomes an invalid QVariant; objects
// become QVariantMap (a repeated key keeps its last value), arrays QVariantList. None when the
// text is not JSON or nests deeper than kMaxJsonDepth.
[[nodiscard]] std::optional<QVariant> parseJson(QByteArrayView text);

// A JSON object document as parseJson reads it, with its top-level keys in the order first written
// (a repeated key keeps its first place and its last value). None when the text is not an object.
[[nodiscard]] std::optional<OrderedJsonObject> parseJsonObject(QByteArrayView text);

// Compact JSON text of null, bool, integers, reals (always written with a fraction or exponent,
// so they read back as reals; NaN and infinities as null), texts, QStringList, QVariantList,
// QVariantMap (sorted keys) and OrderedJsonObject. Any other value is written as its text form.
[[nodiscard]] QByteArray toJsonText(const QVariant& value);

// The value with every OrderedJsonObject inside turned into a QVariantMap.
[[nodiscard]] QVariant toPlainVariant(const QVariant& value);

}  // namespace solv::json

Q_DECLARE_METATYPE(solv::json::OrderedJsonObject)
