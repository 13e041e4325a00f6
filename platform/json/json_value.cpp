/*
 * Parses JSON text into QVariant trees and writes QVariant trees back as compact JSON text.
 * Parsing feeds nlohmann's SAX parser into VariantBuilder, which builds maps and lists on an
 * explicit stack with a depth limit and records the order of the top-level object's keys. When the
 * parser fails only because a number overflows a double, the text is rewritten with such numbers
 * replaced by 0 and parsed again; the builder then puts a signed infinity at each recorded place.
 * Writing recurses through the variant, keeping member order through OrderedJsonObject and writing
 * non-finite doubles as null.
 */
#include "platform/json/json_value.h"

#include "platform/json/lenient.h"

#include <nlohmann/json.hpp>

#include <QLocale>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace solv::json {

namespace {

// A number too large for a double, by its place among the document's numbers (counted from 0).
struct Unrepresentable {
    // Counts every number token in document order, whether it fits or not, so that the builder can
    // match it as numbers arrive.
    std::size_t numberIndex = 0;
    bool negative = false;
};

// Builds the QVariant directly from parser events, with an explicit stack and a depth limit.
class VariantBuilder {
public:
    using json = nlohmann::json;

    explicit VariantBuilder(std::vector<Unrepresentable> unrepresentable = {})
        : unrepresentable_(std::move(unrepresentable)) {}

    // Each callback returns true to continue; a false return ends the parse, and parseWith then
    // gives nullopt.
    bool null() { return add(QVariant()); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(json::number_integer_t value) { return addNumber(static_cast<qint64>(value)); }
    // A value above the qint64 maximum, such as 18446744073709551615, becomes a double and loses
    // its low digits.
    bool number_unsigned(json::number_unsigned_t value) {
        if (value > static_cast<json::number_unsigned_t>(std::numeric_limits<qint64>::max()))
            return addNumber(static_cast<double>(value));
        return addNumber(static_cast<qint64>(value));
    }
    // Only the parsed double is kept; the number's original text is ignored.
    bool number_float(json::number_float_t value, const std::string&) { return addNumber(value); }
    bool string(std::string& value) { return add(QString::fromUtf8(value.data(), qsizetype(value.size()))); }
    bool binary(json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(true); }
    // The key waits in the open frame until its value arrives in add. A key repeated at the top
    // level is listed once, at its first place, while the map keeps the last value:
    // {"a":1,"b":2,"a":3} gives keys a, b and a = 3.
    bool key(std::string& value) {
        stack_.back().key = QString::fromUtf8(value.data(), qsizetype(value.size()));
        if (stack_.size() == 1 && !topLevelKeys_.contains(stack_.back().key)) topLevelKeys_.append(stack_.back().key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    // Records whether the failure carries kNumberOverflowError, which parseKeepingKeys uses to
    // decide on a second pass.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        numberOverflow_ = error.id == kNumberOverflowError;
        return false;
    }

    // Moves the result out, so it is meant to be taken once.
    [[nodiscard]] QVariant takeResult() { return std::move(result_); }
    // The top-level object's keys in the order first written.
    [[nodiscard]] const QStringList& topLevelKeys() const { return topLevelKeys_; }
    [[nodiscard]] bool failedOnNumberOverflow() const { return numberOverflow_; }

private:
    static constexpr int kNumberOverflowError = 406;

    // An unrepresentable number arrives as the placeholder put in its place and becomes an infinity.
    bool addNumber(QVariant value) {
        const std::size_t index = numbersSeen_++;
        if (nextUnrepresentable_ < unrepresentable_.size() &&
            unrepresentable_[nextUnrepresentable_].numberIndex == index) {
            const bool negative = unrepresentable_[nextUnrepresentable_++].negative;
            return add(negative ? -std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::infinity());
        }
        return add(std::move(value));
    }

    // One open container; key holds the member name awaiting its value.
    struct Frame {
        bool isObject = false;
        QVariantMap map;
        QVariantList list;
        QString key;
    };

    // With no container open, the value is the whole document.
    bool add(QVariant value) {
        if (stack_.empty()) {
            result_ = std::move(value);
        } else if (Frame& top = stack_.back(); top.isObject) {
            top.map.insert(top.key, std::move(value));
        } else {
            top.list.append(std::move(value));
        }
        return true;
    }

    bool open(bool isObject) {
        // Opening one more level at kMaxJsonDepth fails the parse.
        if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return false;
        stack_.push_back(Frame{isObject, {}, {}, {}});
        return true;
    }

    // The finished container becomes a value of its parent, or the document's result.
    bool close() {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        return add(frame.isObject ? QVariant(std::move(frame.map)) : QVariant(std::move(frame.list)));
    }

    std::vector<Frame> stack_;
    QVariant result_;
    QStringList topLevelKeys_;
    std::vector<Unrepresentable> unrepresentable_;
    std::size_t nextUnrepresentable_ = 0;
    std::size_t numbersSeen_ = 0;
    bool numberOverflow_ = false;
};

// Any byte that can occur in a JSON number; the scan takes the longest run of them.
bool isNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether the parser's own conversion (strtod, with the locale's decimal point) gives an infinity.
bool overflowsDouble(QByteArrayView token) {
    std::string text(token.data(), static_cast<std::size_t>(token.size()));
    const char* decimalPoint = std::localeconv()->decimal_point;
    if (decimalPoint && *decimalPoint && *decimalPoint != '.') {
        for (char& c : text)
            if (c == '.') c = *decimalPoint;
    }
    return !std::isfinite(std::strtod(text.c_str(), nullptr));
}

// The text with every number too large for a double replaced by 0, and where those numbers were.
// Only outside texts: in valid JSON every other run of number bytes there is one number.
QByteArray replaceUnrepresentableNumbers(QByteArrayView text, std::vector<Unrepresentable>& found) {
    // Quoted text is copied unchanged. A backslash copies the byte after it as well, so an escaped
    // quote does not end the string.
    QByteArray out;
    out.reserve(text.size());
    std::size_t numberIndex = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) {
                out += text[++i];
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
            out += c;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = i;
            while (end < text.size() && isNumberByte(text[end])) ++end;
            const QByteArrayView token = text.sliced(i, end - i);
            if (overflowsDouble(token)) {
                found.push_back({numberIndex, c == '-'});
                // A 0 keeps the text valid JSON and holds the number's place, so later numbers
                // keep their indexes.
                out += '0';
            } else {
                out += token;
            }
            ++numberIndex;
            // The loop's ++i then lands on the first byte after the token.
            i = end - 1;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<QVariant> parseWith(VariantBuilder& builder, QByteArrayView text) {
    try {
        const char* begin = text.data();
        // Any exception raised while parsing also gives nullopt.
        if (!nlohmann::json::sax_parse(begin, begin + text.size(), &builder)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return builder.takeResult();
}

void appendString(QByteArray& out, const QString& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += kHex[u >> 4];
                    out += kHex[u & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Declared first because appendMembers and appendValue call each other.
void appendValue(QByteArray& out, const QVariant& value);

void appendMembers(QByteArray& out, const QList<OrderedJsonObject::Member>& members) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        appendValue(out, value);
    }
    out += '}';
}

// Null is tested first, then by type id. A type not listed falls through to the OrderedJsonObject,
// integer and text checks below.
void appendValue(QByteArray& out, const QVariant& value) {
    if (isNullValue(value)) {
        out += "null";
        return;
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            out += value.toBool() ? "true" : "false";
            return;
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            // JSON has no infinity or NaN, so the infinities that parsing puts in place of huge
            // numbers are written as null.
            if (!std::isfinite(d)) {
                out += "null";
                return;
            }
            out += textForm(d).toUtf8();
            return;
        }
        case QMetaType::QString:
            appendString(out, value.toString());
            return;
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = *asList(value);
            out += '[';
            bool first = true;
            for (const QVariant& element : list) {
                if (!first) out += ',';
                first = false;
                appendValue(out, element);
            }
            out += ']';
            return;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            // Members are written in the map's key order, so the order of the original text is not
            // kept here.
            const QVariantMap map = *asMap(value);
            QList<OrderedJsonObject::Member> members;
            members.reserve(map.size());
            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                members.append({it.key(), it.value()});
            appendMembers(out, members);
            return;
        }
        default:
            break;
    }
    if (value.metaType() == QMetaType::fromType<OrderedJsonObject>()) {
        appendMembers(out, value.value<OrderedJsonObject>().members());
    } else if (isIntegerValue(value)) {
        out += textForm(value).toUtf8();
    } else {
        // Any other type is written as the quoted text of textForm.
        appendString(out, textForm(value));
    }
}

}  // namespace

// Goes through insert, so a repeated key keeps its first place and takes the last value.
OrderedJsonObject::OrderedJsonObject(std::initializer_list<Member> members) {
    for (const Member& member : members) insert(member.first, member.second);
}

// A linear search. Replacing a value keeps its place: inserting a, b, a leaves [a, b] with a's new
// value.
void OrderedJsonObject::insert(const QString& key, const QVariant& value) {
    for (Member& member : members_) {
        if (member.first == key) {
            member.second = value;
            return;
        }
    }
    members_.append({key, value});
}

QStringList OrderedJsonObject::keys() const {
    QStringList keys;
    keys.reserve(members_.size());
    for (const Member& member : members_) keys.append(member.first);
    return keys;
}

bool OrderedJsonObject::contains(const QString& key) const {
    for (const Member& member : members_)
        if (member.first == key) return true;
    return false;
}

QVariant OrderedJsonObject::value(const QString& key) const {
    for (const Member& member : members_)
        if (member.first == key) return member.second;
    return {};
}

// The QVariantMap orders keys itself, so member order is lost; nested values are converted as
// well.
QVariantMap OrderedJsonObject::toVariantMap() const {
    QVariantMap map;
    for (const Member& member : members_) map.insert(member.first, toPlainVariant(member.second));
    return map;
}

QByteArray OrderedJsonObject::toJsonText() const {
    QByteArray out;
    appendMembers(out, members_);
    return out;
}

namespace {

std::optional<QVariant> parseKeepingKeys(QByteArrayView text, QStringList* topLevelKeys) {
    VariantBuilder builder;
    std::optional<QVariant> value = parseWith(builder, text);
    // The builder's state stays in place after a failed pass, so its overflow flag can still be
    // read here.
    if (!value && builder.failedOnNumberOverflow()) {
        // Rare: a second pass marks the numbers a double cannot hold, so they alone become infinities.
        std::vector<Unrepresentable> unrepresentable;
        const QByteArray replaced = replaceUnrepresentableNumbers(text, unrepresentable);
        // A fresh builder starts the second pass with an empty stack and key list, and only knows
        // the overflowed positions.
        builder = VariantBuilder(std::move(unrepresentable));
        value = parseWith(builder, replaced);
    }
    // Keys are handed out only when a parse succeeded.
    if (value && topLevelKeys) *topLevelKeys = builder.topLevelKeys();
    return value;
}

}  // namespace

std::optional<QVariant> parseJson(QByteArrayView text) {
    return parseKeepingKeys(text, nullptr);
}

std::optional<OrderedJsonObject> parseJsonObject(QByteArrayView text) {
    QStringList keys;
    const std::optional<QVariant> value = parseKeepingKeys(text, &keys);
    // A top level that is not an object, including an array, gives nullopt.
    if (!value || value->typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = value->toMap();
    OrderedJsonObject object;
    // Rebuilt in first-seen key order. Each value comes from the map, so a repeated key gets its
    // last value.
    for (const QString& key : keys) object.insert(key, map.value(key));
    return object;
}

QByteArray toJsonText(const QVariant& value) {
    QByteArray out;
    appendValue(out, value);
    return out;
}

// Recurses into lists and maps, replacing each OrderedJsonObject with a QVariantMap; any other
// value is returned as it is.
QVariant toPlainVariant(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<OrderedJsonObject>())
        return value.value<OrderedJsonObject>().toVariantMap();
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& element : list) element = toPlainVariant(element);
        return list;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) *it = toPlainVariant(*it);
        return map;
    }
    return value;
}

}  // namespace solv::json
