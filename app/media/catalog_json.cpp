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
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace solv::media {

using namespace solv::json;

namespace {

namespace dom = simdjson::dom;
using detail::TitleKey;

// Replies nest a few levels; deeper ones are left to the tree decoder and its own bound.
constexpr std::size_t kPlainReplyDepth = 64;
constexpr std::size_t kKeptParserCapacity = 8 * 1024 * 1024;

// A parser and a padded copy of a reply, kept for the next reply: fresh ones for each reply would
// allocate and fault in several times its size. One set is kept for the process, not one for each
// pool thread (which held theirs until the thread expired), and releaseReplyBuffers() frees it.
struct ReplyBuffers {
    dom::parser parser;
    std::vector<char> copy;
};

struct KeptReplyBuffers {
    std::mutex mutex;
    std::unique_ptr<ReplyBuffers> buffers;
};

KeptReplyBuffers& keptReplyBuffers() {
    static KeptReplyBuffers kept;
    return kept;
}

// The kept set while no other reply uses it, else a set of its own; given back when it goes, and kept
// when it is the larger one.
class BorrowedReplyBuffers {
public:
    explicit BorrowedReplyBuffers(bool keep) : keep_(keep) {
        if (keep_) {
            KeptReplyBuffers& kept = keptReplyBuffers();
            const std::lock_guard lock(kept.mutex);
            buffers_ = std::move(kept.buffers);
        }
        if (!buffers_) buffers_ = std::make_unique<ReplyBuffers>();
    }
    ~BorrowedReplyBuffers() {
        if (!keep_) return;
        KeptReplyBuffers& kept = keptReplyBuffers();
        const std::lock_guard lock(kept.mutex);
        if (!kept.buffers || kept.buffers->parser.capacity() < buffers_->parser.capacity())
            std::swap(kept.buffers, buffers_);
    }
    BorrowedReplyBuffers(const BorrowedReplyBuffers&) = delete;
    BorrowedReplyBuffers& operator=(const BorrowedReplyBuffers&) = delete;

    ReplyBuffers* operator->() const { return buffers_.get(); }

private:
    bool keep_;
    std::unique_ptr<ReplyBuffers> buffers_;
};

// The value of an element whose type was checked; held by value, so nothing dangles.
template <typename T>
T valueOf(dom::element element) {
    T value{};
    if (element.get(value) != simdjson::SUCCESS) return T{};
    return value;
}

QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What the tree decoder makes of the same JSON value.
QVariant toVariant(dom::element element) {
    switch (element.type()) {
        case dom::element_type::ARRAY: {
            const dom::array array = valueOf<dom::array>(element);
            QVariantList list;
            list.reserve(static_cast<qsizetype>(array.size()));
            for (const dom::element child : array) list.append(toVariant(child));
            return list;
        }
        case dom::element_type::OBJECT: {
            QVariantMap map;
            for (const dom::key_value_pair field : valueOf<dom::object>(element))
                map.insert(utf8(field.key), toVariant(field.value));
            return map;
        }
        case dom::element_type::INT64:
            return QVariant(static_cast<qint64>(valueOf<int64_t>(element)));
        case dom::element_type::UINT64:
            // Only above the largest qint64, where the tree decoder holds a double too.
            return QVariant(static_cast<double>(valueOf<uint64_t>(element)));
        case dom::element_type::DOUBLE:
            return QVariant(valueOf<double>(element));
        case dom::element_type::STRING:
            return utf8(valueOf<std::string_view>(element));
        case dom::element_type::BOOL:
            return QVariant(valueOf<bool>(element));
        case dom::element_type::NULL_VALUE:
            break;
    }
    return {};
}

// textOf's rules: none for an absent or null field.
std::optional<QString> textOfElement(const dom::element* element) {
    if (!element || element->is_null()) return std::nullopt;
    if (element->is_string()) return utf8(valueOf<std::string_view>(*element));
    const QVariant value = toVariant(*element);
    if (isUnrepresentableValue(value)) return std::nullopt;
    return textForm(value);
}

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

// Short texts that recur from title to title (types, qualities, channels, link labels, genre lists)
// are made once a reply and shared by its titles, which spares each title their allocations. Keys
// view the parser's copy of the reply, so a pool lives no longer than the reply's parse. It is
// bounded: a reply whose texts never recur costs a lookup a text.
class TextPool {
public:
    QString text(std::string_view bytes) {
        if (bytes.size() > kMaxPooledBytes) return utf8(bytes);
        if (const auto found = texts_.find(bytes); found != texts_.end()) return found->second;
        QString text = utf8(bytes);
        if (texts_.size() < kMaxPooled) texts_.emplace(bytes, text);
        return text;
    }

    // The genres read from a list of short texts, one at least with a letter or digit: such a list
    // gives the genres alone, so equal lists give equal genres. none for any other list.
    std::optional<QStringList> genres(const dom::element& list, auto read) {
        if (!list.is_array()) return std::nullopt;
        key_.clear();
        bool named = false;
        std::size_t count = 0;
        for (const dom::element element : valueOf<dom::array>(list)) {
            if (++count > kMaxPooledGenres || !element.is_string()) return std::nullopt;
            const std::string_view genre = valueOf<std::string_view>(element);
            if (genre.size() > kMaxPooledBytes) return std::nullopt;
            named = named || std::any_of(genre.begin(), genre.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                    });
            // Each text behind its length, so no two lists share a key.
            key_ += static_cast<char>(genre.size());
            key_ += genre;
        }
        if (!named) return std::nullopt;
        if (const auto found = genreLists_.find(std::string_view(key_)); found != genreLists_.end())
            return found->second;
        QStringList genres = read();
        if (genreLists_.size() < kMaxPooled) genreLists_.emplace(key_, genres);
        return genres;
    }

private:
    static constexpr std::size_t kMaxPooledBytes = 64;
    static constexpr std::size_t kMaxPooledGenres = 8;
    static constexpr std::size_t kMaxPooled = 512;

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };

    std::unordered_map<std::string_view, QString> texts_;
    std::unordered_map<std::string, QStringList, KeyHash, std::equal_to<>> genreLists_;
    std::string key_;
};

// A title's fields straight from its JSON object; a repeated key keeps its last value, as in a map.
class JsonTitleFields {
public:
    JsonTitleFields(dom::object object, TextPool& pool) : pool_(pool) {
        const auto& names = titleKeyNames();
        for (const dom::key_value_pair field : object) {
            for (int i = 0; i < detail::kTitleKeyCount; ++i) {
                if (field.key.size() == names[i].size() && field.key == names[i]) {
                    fields_[i] = field.value;
                    present_[i] = true;
                    break;
                }
            }
        }
    }

    [[nodiscard]] const dom::element* field(TitleKey key) const {
        const int index = static_cast<int>(key);
        return present_[index] ? &fields_[index] : nullptr;
    }

    [[nodiscard]] QVariant value(TitleKey key) const {
        const dom::element* element = field(key);
        return element ? toVariant(*element) : QVariant();
    }

    [[nodiscard]] QString text(TitleKey key, const QString& fallback) const {
        const dom::element* element = field(key);
        if (element && element->is_string() && isPooled(key))
            return pool_.text(valueOf<std::string_view>(*element));
        std::optional<QString> text = textOfElement(element);
        return text ? std::move(*text) : fallback;
    }

    [[nodiscard]] QStringList genres() const {
        const auto read = [this] { return parseGenres(value(TitleKey::genres), value(TitleKey::genre)); };
        if (const dom::element* list = field(TitleKey::genres)) {
            if (std::optional<QStringList> genres = pool_.genres(*list, read)) return std::move(*genres);
        }
        return read();
    }

    [[nodiscard]] QList<MediaLink> links(TitleKey listKey, TitleKey urlKey) const {
        QList<MediaLink> links;
        const dom::element* list = field(listKey);
        if (list && list->is_array()) {
            const dom::array elements = valueOf<dom::array>(*list);
            links.reserve(static_cast<qsizetype>(elements.size()));
            for (const dom::element element : elements) {
                if (links.size() >= kMaxLinksPerList) break;
                if (element.is_object()) {
                    std::optional<dom::element> label;
                    std::optional<dom::element> url;
                    for (const dom::key_value_pair member : valueOf<dom::object>(element)) {
                        if (member.key == "label") {
                            label = member.value;
                        } else if (member.key == "url") {
                            url = member.value;
                        }
                    }
                    MediaLink link;
                    if (label && label->is_string()) {
                        link.label =
                            ui::cutToLength(pool_.text(valueOf<std::string_view>(*label)), kMaxLabelLength);
                    } else if (std::optional<QString> text = textOfElement(label ? &*label : nullptr)) {
                        link.label = ui::cutToLength(*text, kMaxLabelLength);
                    } else {
                        link.label = detail::serverLabel(links.size() + 1);
                    }
                    link.url = textOfElement(url ? &*url : nullptr).value_or(QString());
                    if (!link.url.trimmed().isEmpty()) links.append(std::move(link));
                } else if (element.is_string()) {
                    const QString url = utf8(valueOf<std::string_view>(element)).trimmed();
                    if (!url.isEmpty()) links.append(MediaLink{detail::serverLabel(links.size() + 1), url});
                }
            }
        }
        if (links.isEmpty()) {
            const QString url = textOfElement(field(urlKey)).value_or(QString()).trimmed();
            if (!url.isEmpty()) links.append(MediaLink{detail::serverLabel(1), url});
        }
        return links;
    }

    [[nodiscard]] std::optional<qint64> integer(TitleKey key) const {
        const dom::element* element = field(key);
        if (!element) return std::nullopt;
        if (element->type() == dom::element_type::INT64) return valueOf<int64_t>(*element);
        return integerOrNumericText(toVariant(*element));
    }

    [[nodiscard]] QList<MediaEpisode> episodes() const {
        const dom::element* element = field(TitleKey::episodes);
        return element ? parseEpisodes(toVariant(*element)) : QList<MediaEpisode>();
    }

    [[nodiscard]] std::optional<QDateTime> timestamp(TitleKey key) const {
        const dom::element* element = field(key);
        if (!element) return std::nullopt;
        if (element->is_string()) {
            const std::string_view bytes = valueOf<std::string_view>(*element);
            // The usual short ASCII form is widened on the stack, not into a text of its own.
            std::array<char16_t, 64> wide;
            const auto isAscii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
            if (bytes.size() <= wide.size() && std::all_of(bytes.begin(), bytes.end(), isAscii)) {
                std::copy(bytes.begin(), bytes.end(), wide.begin());
                return ui::tryParseStoredTimestamp(QString::fromRawData(
                    reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(bytes.size())));
            }
            return ui::tryParseStoredTimestamp(utf8(bytes));
        }
        return parseCatalogTimestamp(toVariant(*element));
    }

private:
    // The fields whose texts tend to recur from title to title.
    static bool isPooled(TitleKey key) {
        return key == TitleKey::type || key == TitleKey::quality || key == TitleKey::telegramChat ||
               key == TitleKey::ingestBaseUrl;
    }

    TextPool& pool_;
    std::array<dom::element, detail::kTitleKeyCount> fields_;
    std::array<bool, detail::kTitleKeyCount> present_{};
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

// The first title of each id, newest first and undated last, as positions (list, index). Sort keys
// are worked out once: comparing local date-times converts them at every comparison.
struct MergeSlot {
    qsizetype list;
    qsizetype index;
};

// The ids met so far, as an open-addressed table of pointers to the titles' own ids: nothing is
// allocated or copied an id. Hashed with the process's random seed, as QHash is, so crafted ids
// cannot pile up in one run of the table.
class SeenIds {
public:
    explicit SeenIds(qsizetype count) {
        std::size_t size = 16;
        while (size < static_cast<std::size_t>(count) * 2) size *= 2;
        slots_.assign(size, nullptr);
    }

    // Whether the id is new; the text must outlive the table.
    bool insert(const QString& id) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = qHash(QStringView(id), QHashSeed::globalSeed()) & mask;; at = (at + 1) & mask) {
            if (!slots_[at]) {
                slots_[at] = &id;
                return true;
            }
            if (*slots_[at] == id) return false;
        }
    }

private:
    std::vector<const QString*> slots_;
};

std::vector<MergeSlot> mergeOrder(const QList<QList<MediaItem>>& lists) {
    struct Entry {
        MergeSlot slot;
        std::optional<qint64> created;
    };
    qsizetype total = 0;
    for (const QList<MediaItem>& list : lists) total += list.size();
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(total));
    SeenIds seen(total);
    for (qsizetype l = 0; l < lists.size(); ++l) {
        const QList<MediaItem>& list = lists.at(l);
        for (qsizetype i = 0; i < list.size(); ++i) {
            const MediaItem& item = list.at(i);
            if (!seen.insert(item.id)) continue;
            entries.push_back(
                {{l, i}, item.createdAt ? std::optional(item.createdAt->toMSecsSinceEpoch()) : std::nullopt});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (!a.created) return false;
        if (!b.created) return true;
        return *a.created > *b.created;
    });
    std::vector<MergeSlot> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries) order.push_back(entry.slot);
    return order;
}

// Puts the titles at the given positions first, in that order, and drops the rest. Done in place
// by following the permutation's cycles, so a long list is neither allocated again nor copied.
void keepInOrder(QList<MediaItem>& items, const std::vector<MergeSlot>& order) {
    const auto count = static_cast<std::size_t>(items.size());
    // source[i]: where the title that belongs at i is now; the dropped ones fill the tail.
    std::vector<qsizetype> source;
    source.reserve(count);
    std::vector<bool> kept(count, false);
    for (const MergeSlot& slot : order) {
        source.push_back(slot.index);
        kept[static_cast<std::size_t>(slot.index)] = true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!kept[i]) source.push_back(static_cast<qsizetype>(i));
    }
    MediaItem* data = items.data();
    std::vector<bool> placed(count, false);
    for (std::size_t start = 0; start < count; ++start) {
        if (placed[start] || source[start] == static_cast<qsizetype>(start)) continue;
        MediaItem held = std::move(data[start]);
        std::size_t at = start;
        while (true) {
            placed[at] = true;
            const auto from = static_cast<std::size_t>(source[at]);
            if (from == start) {
                data[at] = std::move(held);
                break;
            }
            // The titles lie far apart: the one after next is fetched while this one moves.
            const auto ahead = static_cast<std::size_t>(source[from]);
            for (std::size_t offset = 0; offset < sizeof(MediaItem); offset += 64)
                __builtin_prefetch(reinterpret_cast<const char*>(data + ahead) + offset);
            data[at] = std::move(data[from]);
            at = from;
        }
    }
    items.resize(static_cast<qsizetype>(order.size()));
    // The room of dropped titles is not kept with the list.
    if (items.capacity() > items.size()) items.squeeze();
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
    const std::vector<MergeSlot> order = mergeOrder(lists);
    items.reserve(static_cast<qsizetype>(order.size()));
    for (const MergeSlot& slot : order) items.append(lists.at(slot.list).at(slot.index));
    return items;
}

QList<MediaItem> mergeTitleLists(QList<QList<MediaItem>>&& lists) {
    const std::vector<MergeSlot> order = mergeOrder(lists);
    if (lists.size() == 1 && lists.first().isDetached()) {
        // The usual single reply is ordered where it lies.
        QList<MediaItem> items = std::move(lists.first());
        keepInOrder(items, order);
        return items;
    }
    // Titles are moved out of the lists no one else holds and copied from the rest: detaching a
    // shared list would copy all its titles, the dropped ones included.
    std::vector<bool> owned;
    owned.reserve(static_cast<std::size_t>(lists.size()));
    for (QList<MediaItem>& list : lists) owned.push_back(list.isDetached());
    QList<MediaItem> items;
    items.reserve(static_cast<qsizetype>(order.size()));
    for (const MergeSlot& slot : order) {
        QList<MediaItem>& list = lists[slot.list];
        if (owned[static_cast<std::size_t>(slot.list)]) {
            items.append(std::move(list[slot.index]));
        } else {
            items.append(std::as_const(list).at(slot.index));
        }
    }
    return items;
}

QList<MediaItem> mergeTitleLists(QList<MediaItem>&& items) {
    QList<QList<MediaItem>> lists;
    lists.append(std::move(items));
    return mergeTitleLists(std::move(lists));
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
    // Rare huge replies get buffers of their own.
    const auto size = static_cast<std::size_t>(body.size());
    const BorrowedReplyBuffers buffers(size <= kKeptParserCapacity);
    dom::parser& parser = buffers->parser;
    std::vector<char>& copy = buffers->copy;
    if (parser.capacity() < size || parser.max_depth() != kPlainReplyDepth) {
        if (parser.allocate(size, kPlainReplyDepth) != simdjson::SUCCESS) return std::nullopt;
    }
    if (copy.size() < size + simdjson::SIMDJSON_PADDING) copy.resize(size + simdjson::SIMDJSON_PADDING);
    std::copy_n(body.data(), size, copy.data());
    std::fill_n(copy.data() + size, simdjson::SIMDJSON_PADDING, '\0');
    dom::element root;
    if (parser.parse(copy.data(), size, false).get(root) != simdjson::SUCCESS) return std::nullopt;

    TitleReply reply;
    dom::element items;
    if (root.is_array()) {
        items = root;
    } else if (root.is_object()) {
        bool haveItems = false;
        for (const dom::key_value_pair field : valueOf<dom::object>(root)) {
            if (field.key == "items") {
                items = field.value;
                haveItems = true;
            } else if (field.key == "next_offset") {
                reply.nextOffset = toVariant(field.value);
            } else if (field.key == "has_more") {
                reply.hasMore = toVariant(field.value);
            }
        }
        if (!haveItems || !items.is_array()) return std::nullopt;
    } else {
        return std::nullopt;
    }

    reply.valid = true;
    TextPool pool;
    const dom::array elements = valueOf<dom::array>(items);
    reply.items.reserve(
        std::min<qsizetype>(static_cast<qsizetype>(elements.size()), std::max<qsizetype>(limit, 0)));
    qsizetype index = 0;
    for (const dom::element element : elements) {
        if (index++ >= limit) break;
        if (!element.is_object()) continue;
        const JsonTitleFields fields(valueOf<dom::object>(element), pool);
        const QString id = fields.text(TitleKey::id, {});
        appendTitle(
            reply.items, [&] { return detail::readTitle(id, fields); }, skipNotice);
    }
    return reply;
}

void releaseReplyBuffers() {
    std::unique_ptr<ReplyBuffers> released;
    KeptReplyBuffers& kept = keptReplyBuffers();
    const std::lock_guard lock(kept.mutex);
    released = std::move(kept.buffers);
}

TitleReply readTitleReply(const QByteArray& body, qsizetype limit, const char* skipNotice) {
    if (std::optional<TitleReply> reply = readPlainTitleReply(body, limit, skipNotice))
        return std::move(*reply);
    return titleReplyOf(decodeLenientJson(QVariant(body)), limit, skipNotice);
}

}  // namespace solv::media
