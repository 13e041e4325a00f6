#include "app/media/catalog_json.h"

#include "app/media/title_recipe.h"
#include "app/ui/text_helpers.h"
#include "platform/json/json_value.h"
#include "platform/json/lenient.h"

#include <simdjson.h>

#include <QDebug>
#include <QSet>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

namespace solv::catalogue {

using namespace solv::json;

namespace {

namespace od = simdjson::ondemand;
using detail::TitleKey;

// Replies nest a few levels; deeper ones are left to the tree decoder and its own bound.
constexpr int kPlainReplyDepth = 64;
constexpr std::size_t kKeptParserCapacity = 8 * 1024 * 1024;

// Anything the one-pass reader finds wrong: the reply then goes to the lenient decoder. Kept apart
// from the errors a title's own reading may throw, which skip only that title.
struct NotPlainJson {};

template <typename T>
T take(simdjson::simdjson_result<T> result) {
    T value{};
    if (std::move(result).get(value) != simdjson::SUCCESS) throw NotPlainJson{};
    return value;
}

QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The value of one field, read in the one pass: texts and integers as they are (a text stays in the
// parser's buffer until the reply is done), anything else as the tree decoder makes it.
struct FieldValue {
    enum class Kind { null, text, integer, other };
    Kind kind = Kind::null;
    std::string_view text;
    qint64 integer = 0;
    QVariant other;

    [[nodiscard]] QVariant variant() const {
        switch (kind) {
            case Kind::text:
                return utf8(text);
            case Kind::integer:
                return QVariant(integer);
            case Kind::other:
                return other;
            case Kind::null:
                break;
        }
        return {};
    }

    // textOf's rules: none for null.
    [[nodiscard]] std::optional<QString> textForm() const {
        switch (kind) {
            case Kind::text:
                return utf8(text);
            case Kind::null:
                return std::nullopt;
            case Kind::integer:
            case Kind::other:
                break;
        }
        const QVariant value = variant();
        if (isUnrepresentableValue(value)) return std::nullopt;
        return json::textForm(value);
    }
};

// Reads every value to its end, whether used or not, so a reply is taken only when all of it is
// JSON the tree decoder reads the same, at a depth the tree parser took before.
class OneReading {
public:
    QVariant toVariant(od::value value, int depth) {
        enter(depth);
        switch (take(value.type())) {
            case od::json_type::array: {
                QVariantList list;
                for (auto element : take(value.get_array())) list.append(toVariant(take(std::move(element)), depth + 1));
                return list;
            }
            case od::json_type::object: {
                QVariantMap map;
                for (auto field : take(value.get_object())) {
                    od::field member = take(std::move(field));
                    const QString key = utf8(take(member.unescaped_key()));
                    map.insert(key, toVariant(member.value(), depth + 1));
                }
                return map;
            }
            case od::json_type::number:
                return number(value);
            case od::json_type::string:
                return utf8(take(value.get_string()));
            case od::json_type::boolean:
                return QVariant(take(value.get_bool()));
            case od::json_type::null:
                if (!take(value.is_null())) throw NotPlainJson{};
                return {};
        }
        throw NotPlainJson{};
    }

    FieldValue field(od::value value, int depth) {
        FieldValue field;
        switch (take(value.type())) {
            case od::json_type::string:
                field.kind = FieldValue::Kind::text;
                field.text = take(value.get_string());
                return field;
            case od::json_type::null:
                if (!take(value.is_null())) throw NotPlainJson{};
                return field;
            case od::json_type::number: {
                od::number number = take(value.get_number());
                if (number.is_int64()) {
                    field.kind = FieldValue::Kind::integer;
                    field.integer = number.get_int64();
                    return field;
                }
                field.kind = FieldValue::Kind::other;
                field.other = variantOf(number);
                return field;
            }
            default:
                field.kind = FieldValue::Kind::other;
                field.other = toVariant(value, depth);
                return field;
        }
    }

    // A value no one reads, checked all the same.
    void skip(od::value value, int depth) {
        enter(depth);
        switch (take(value.type())) {
            case od::json_type::array:
                for (auto element : take(value.get_array())) skip(take(std::move(element)), depth + 1);
                return;
            case od::json_type::object:
                for (auto field : take(value.get_object())) {
                    od::field member = take(std::move(field));
                    (void)take(member.unescaped_key());
                    skip(member.value(), depth + 1);
                }
                return;
            case od::json_type::number:
                (void)take(value.get_number());
                return;
            case od::json_type::string:
                (void)take(value.get_string());
                return;
            case od::json_type::boolean:
                (void)take(value.get_bool());
                return;
            case od::json_type::null:
                if (!take(value.is_null())) throw NotPlainJson{};
                return;
        }
        throw NotPlainJson{};
    }

private:
    static void enter(int depth) {
        if (depth >= kPlainReplyDepth) throw NotPlainJson{};
    }

    static QVariant variantOf(od::number number) {
        switch (number.get_number_type()) {
            case od::number_type::signed_integer:
                return QVariant(static_cast<qint64>(number.get_int64()));
            case od::number_type::unsigned_integer:
                // Only above the largest qint64, where the tree decoder holds a double too.
                return QVariant(static_cast<double>(number.get_uint64()));
            case od::number_type::floating_point_number:
                break;
        }
        return QVariant(number.get_double());
    }

    static QVariant number(od::value value) { return variantOf(take(value.get_number())); }
};

const std::array<std::string_view, detail::kTitleKeyCount>& titleKeyNames() {
    static const auto names = [] {
        static std::array<QByteArray, detail::kTitleKeyCount> storage;
        std::array<std::string_view, detail::kTitleKeyCount> views;
        for (int i = 0; i < detail::kTitleKeyCount; ++i) {
            storage[i] = detail::titleKeyName(static_cast<TitleKey>(i)).toUtf8();
            views[i] = std::string_view(storage[i].constData(), static_cast<std::size_t>(storage[i].size()));
        }
        return views;
    }();
    return names;
}

// One element of a link list, as read.
struct LinkEntry {
    enum class Kind { object, text, other };
    Kind kind = Kind::other;
    std::optional<FieldValue> label;
    std::optional<FieldValue> url;
    std::string_view text;
};

// A title's fields read in one pass over its JSON object; a repeated key keeps its last value, as
// in a map. Built before the title is, so a reply that is not plain JSON never counts as one bad
// title.
class JsonTitleFields {
public:
    JsonTitleFields(OneReading& reading, od::object object, int depth) {
        const auto& names = titleKeyNames();
        for (auto member : object) {
            od::field field = take(std::move(member));
            const std::string_view key = take(field.unescaped_key());
            int index = 0;
            while (index < detail::kTitleKeyCount && key != names[index]) ++index;
            if (index == detail::kTitleKeyCount) {
                reading.skip(field.value(), depth + 1);
                continue;
            }
            const auto titleKey = static_cast<TitleKey>(index);
            if (titleKey == TitleKey::watchLinks || titleKey == TitleKey::downloadLinks) {
                readLinkList(reading, field.value(), depth + 1, linkLists_[titleKey == TitleKey::watchLinks ? 0 : 1]);
                fields_[index].emplace().kind = FieldValue::Kind::other;
            } else {
                fields_[index] = reading.field(field.value(), depth + 1);
            }
        }
    }

    [[nodiscard]] const FieldValue* field(TitleKey key) const {
        const auto& field = fields_[static_cast<int>(key)];
        return field ? &*field : nullptr;
    }

    [[nodiscard]] QVariant value(TitleKey key) const {
        const FieldValue* field = this->field(key);
        return field ? field->variant() : QVariant();
    }

    [[nodiscard]] QString text(TitleKey key, const QString& fallback) const {
        const FieldValue* field = this->field(key);
        std::optional<QString> text = field ? field->textForm() : std::nullopt;
        return text ? std::move(*text) : fallback;
    }

    [[nodiscard]] QStringList genres() const {
        return parseGenres(value(TitleKey::genres), value(TitleKey::genre));
    }

    [[nodiscard]] QList<MediaLink> links(TitleKey listKey, TitleKey urlKey) const {
        QList<MediaLink> links;
        const auto& entries = linkLists_[listKey == TitleKey::watchLinks ? 0 : 1];
        if (entries) {
            links.reserve(std::min<qsizetype>(static_cast<qsizetype>(entries->size()), kMaxLinksPerList));
            for (const LinkEntry& entry : *entries) {
                if (links.size() >= kMaxLinksPerList) break;
                if (entry.kind == LinkEntry::Kind::object) {
                    MediaLink link;
                    if (std::optional<QString> text = entry.label ? entry.label->textForm() : std::nullopt) {
                        link.label = shell::cutToLength(*text, kMaxLabelLength);
                    } else {
                        link.label = detail::serverLabel(links.size() + 1);
                    }
                    link.url = entry.url ? entry.url->textForm().value_or(QString()) : QString();
                    if (!link.url.trimmed().isEmpty()) links.append(std::move(link));
                } else if (entry.kind == LinkEntry::Kind::text) {
                    const QString url = utf8(entry.text).trimmed();
                    if (!url.isEmpty()) links.append(MediaLink{detail::serverLabel(links.size() + 1), url});
                }
            }
        }
        if (links.isEmpty()) {
            const QString url = text(urlKey, {}).trimmed();
            if (!url.isEmpty()) links.append(MediaLink{detail::serverLabel(1), url});
        }
        return links;
    }

    [[nodiscard]] std::optional<qint64> integer(TitleKey key) const {
        const FieldValue* field = this->field(key);
        if (!field) return std::nullopt;
        if (field->kind == FieldValue::Kind::integer) return field->integer;
        return integerOrNumericText(field->variant());
    }

    [[nodiscard]] QList<MediaEpisode> episodes() const {
        const FieldValue* field = this->field(TitleKey::episodes);
        return field ? parseEpisodes(field->variant()) : QList<MediaEpisode>();
    }

    [[nodiscard]] std::optional<QDateTime> timestamp(TitleKey key) const {
        const FieldValue* field = this->field(key);
        if (!field) return std::nullopt;
        if (field->kind == FieldValue::Kind::text) return shell::tryParseStoredTimestamp(utf8(field->text));
        return parseCatalogTimestamp(field->variant());
    }

private:
    // A list's elements as read; a later list under the same key replaces it, and a value that is
    // not a list leaves none.
    static void readLinkList(OneReading& reading, od::value value, int depth,
                             std::optional<std::vector<LinkEntry>>& entries) {
        entries.reset();
        if (take(value.type()) != od::json_type::array) {
            reading.skip(value, depth);
            return;
        }
        entries.emplace();
        for (auto element : take(value.get_array())) {
            od::value item = take(std::move(element));
            LinkEntry entry;
            const od::json_type type = take(item.type());
            if (type == od::json_type::object) {
                entry.kind = LinkEntry::Kind::object;
                for (auto member : take(item.get_object())) {
                    od::field field = take(std::move(member));
                    const std::string_view key = take(field.unescaped_key());
                    if (key == "label") {
                        entry.label = reading.field(field.value(), depth + 2);
                    } else if (key == "url") {
                        entry.url = reading.field(field.value(), depth + 2);
                    } else {
                        reading.skip(field.value(), depth + 2);
                    }
                }
            } else if (type == od::json_type::string) {
                entry.kind = LinkEntry::Kind::text;
                entry.text = take(item.get_string());
            } else {
                reading.skip(item, depth + 1);
            }
            entries->push_back(std::move(entry));
        }
    }

    std::array<std::optional<FieldValue>, detail::kTitleKeyCount> fields_;
    std::array<std::optional<std::vector<LinkEntry>>, 2> linkLists_;
};

// Bytes the lenient decoder reads differently from plain JSON: byte-order marks, which it drops
// wherever they stand, and escaped surrogates, whose pairing rules the two readers need not share.
bool needsLenientDecoding(QByteArrayView body) {
    // A search for the lead byte alone: it is rare, and a three-byte search is many times slower.
    for (qsizetype i = body.indexOf('\xEF'); i >= 0 && i + 2 < body.size(); i = body.indexOf('\xEF', i + 1)) {
        if (body[i + 1] == '\xBB' && body[i + 2] == '\xBF') return true;
    }
    for (qsizetype i = body.indexOf('\\'); i >= 0 && i + 3 < body.size(); i = body.indexOf('\\', i + 1)) {
        const char next = body[i + 1];
        if (next == '\\') {
            ++i;
        } else if (next == 'u' && (body[i + 2] == 'd' || body[i + 2] == 'D')) {
            const char third = body[i + 3];
            if ((third >= '8' && third <= '9') || (third >= 'a' && third <= 'f') ||
                (third >= 'A' && third <= 'F'))
                return true;
        }
    }
    return false;
}

// A title that cannot be read is skipped with a debug line; the list goes on.
void appendTitle(QList<MediaItem>& items, auto read, const char* skipNotice) {
    try {
        items.append(read());
    } catch (const std::exception& error) {
        qDebug().noquote() << QString::fromLatin1(skipNotice) + QString::fromUtf8(error.what());
    }
}

// The first title of each id, newest first and undated last. Sort keys are worked out once:
// comparing local date-times converts them at every comparison.
std::vector<const MediaItem*> mergeOrder(const QList<QList<MediaItem>>& lists) {
    struct Entry {
        const MediaItem* item;
        std::optional<qint64> created;
    };
    std::vector<Entry> entries;
    QSet<QString> seen;
    for (const QList<MediaItem>& list : lists) {
        for (const MediaItem& item : list) {
            const qsizetype before = seen.size();
            seen.insert(item.id);
            if (seen.size() == before) continue;
            entries.push_back(
                {&item, item.createdAt ? std::optional(item.createdAt->toMSecsSinceEpoch()) : std::nullopt});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (!a.created) return false;
        if (!b.created) return true;
        return *a.created > *b.created;
    });
    std::vector<const MediaItem*> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries) order.push_back(entry.item);
    return order;
}

}  // namespace

QVariant decodeLenientJson(const QVariant& body) {
    QVariant value = body;
    for (int round = 0; round < 2; ++round) {
        QString text;
        if (value.typeId() == QMetaType::QString) {
            text = value.toString();
        } else if (value.typeId() == QMetaType::QByteArray) {
            text = QString::fromUtf8(value.toByteArray());
        } else {
            break;
        }
        text.remove(QChar(0xFEFF));
        text = text.trimmed();
        const std::optional<QVariant> decoded = json::parseJson(text.toUtf8());
        if (!decoded) return text;
        value = *decoded;
    }
    return value;
}

QList<MediaItem> parseMediaList(const QList<QList<QVariantMap>>& lists) {
    QList<MediaItem> items;
    QSet<QString> seen;
    for (const QList<QVariantMap>& list : lists) {
        for (const QVariantMap& map : list) {
            const QString id = textOf(map, QStringLiteral("id"));
            if (seen.contains(id)) continue;
            seen.insert(id);
            appendTitle(
                items, [&] { return MediaItem::fromMap(id, map); }, kSkippedMediaItem);
        }
    }
    return mergeTitleLists({std::move(items)});
}

QList<MediaItem> mergeTitleLists(const QList<QList<MediaItem>>& lists) {
    QList<MediaItem> items;
    const std::vector<const MediaItem*> order = mergeOrder(lists);
    items.reserve(static_cast<qsizetype>(order.size()));
    for (const MediaItem* item : order) items.append(*item);
    return items;
}

QList<MediaItem> mergeTitleLists(QList<QList<MediaItem>>&& lists) {
    // Detached here, so the titles can be moved out instead of copied.
    for (QList<MediaItem>& list : lists) list.detach();
    QList<MediaItem> items;
    const std::vector<const MediaItem*> order = mergeOrder(lists);
    items.reserve(static_cast<qsizetype>(order.size()));
    for (const MediaItem* item : order) items.append(std::move(*const_cast<MediaItem*>(item)));
    return items;
}

TitleReply titleReplyOf(const QVariant& decoded, qsizetype limit, const char* skipNotice) {
    TitleReply reply;
    const std::optional<QVariantMap> map = asMap(decoded);
    std::optional<QVariantList> list = asList(decoded);
    if (!list && map) list = asList(map->value(QStringLiteral("items")));
    if (!list) {
        reply.body = decoded;
        return reply;
    }
    reply.valid = true;
    if (map) {
        reply.nextOffset = map->value(QStringLiteral("next_offset"));
        reply.hasMore = map->value(QStringLiteral("has_more"));
    }
    const qsizetype count = std::min<qsizetype>(list->size(), std::max<qsizetype>(limit, 0));
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<QVariantMap> itemMap = asMap(list->at(i));
        if (!itemMap) continue;
        const QString id = textOf(*itemMap, QStringLiteral("id"));
        appendTitle(
            reply.items, [&] { return MediaItem::fromMap(id, *itemMap); }, skipNotice);
    }
    return reply;
}

std::optional<TitleReply> readPlainTitleReply(QByteArrayView body, qsizetype limit, const char* skipNotice) {
    if (body.isEmpty() || needsLenientDecoding(body)) return std::nullopt;
    // A parser and a padded copy of the body kept per thread spare every reply allocating and
    // faulting in fresh buffers; pool threads end when idle, and what they hold with them. Rare
    // huge replies get buffers of their own.
    const auto size = static_cast<std::size_t>(body.size());
    const bool keep = size <= kKeptParserCapacity;
    thread_local od::parser keptParser;
    thread_local std::vector<char> keptCopy;
    od::parser oneOffParser;
    std::vector<char> oneOffCopy;
    od::parser& parser = keep ? keptParser : oneOffParser;
    std::vector<char>& copy = keep ? keptCopy : oneOffCopy;
    if (parser.capacity() < size || parser.max_depth() != kPlainReplyDepth) {
        if (parser.allocate(size, kPlainReplyDepth) != simdjson::SUCCESS) return std::nullopt;
    }
    if (copy.size() < size + simdjson::SIMDJSON_PADDING) copy.resize(size + simdjson::SIMDJSON_PADDING);
    std::copy_n(body.data(), size, copy.data());
    std::fill_n(copy.data() + size, simdjson::SIMDJSON_PADDING, '\0');

    TitleReply reply;
    OneReading reading;
    // The titles of one "items" list; a later list under the same key replaces them, as in a map.
    const auto readItems = [&](od::array elements, int depth) {
        reply.items.clear();
        qsizetype index = 0;
        for (auto element : elements) {
            od::value value = take(std::move(element));
            if (index++ >= limit || take(value.type()) != od::json_type::object) {
                reading.skip(value, depth + 1);
                continue;
            }
            const JsonTitleFields fields(reading, take(value.get_object()), depth + 1);
            const QString id = fields.text(TitleKey::id, {});
            appendTitle(
                reply.items, [&] { return detail::readTitle(id, fields); }, skipNotice);
        }
    };
    try {
        od::document document = take(parser.iterate(copy.data(), size, copy.size()));
        const od::json_type rootType = take(document.type());
        if (rootType == od::json_type::array) {
            readItems(take(document.get_array()), 0);
        } else if (rootType == od::json_type::object) {
            bool haveItems = false;
            for (auto member : take(document.get_object())) {
                od::field field = take(std::move(member));
                const std::string_view key = take(field.unescaped_key());
                if (key == "items") {
                    od::value items = field.value();
                    haveItems = take(items.type()) == od::json_type::array;
                    if (haveItems) {
                        readItems(take(items.get_array()), 1);
                    } else {
                        reply.items.clear();
                        reading.skip(items, 1);
                    }
                } else if (key == "next_offset") {
                    reply.nextOffset = reading.toVariant(field.value(), 1);
                } else if (key == "has_more") {
                    reply.hasMore = reading.toVariant(field.value(), 1);
                } else {
                    reading.skip(field.value(), 1);
                }
            }
            if (!haveItems) return std::nullopt;
        } else {
            return std::nullopt;
        }
        // Nothing may follow the root value.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
    } catch (const NotPlainJson&) {
        return std::nullopt;
    }
    reply.valid = true;
    return reply;
}

TitleReply readTitleReply(const QByteArray& body, qsizetype limit, const char* skipNotice) {
    if (std::optional<TitleReply> reply = readPlainTitleReply(body, limit, skipNotice))
        return std::move(*reply);
    return titleReplyOf(decodeLenientJson(QVariant(body)), limit, skipNotice);
}

}  // namespace solv::catalogue
