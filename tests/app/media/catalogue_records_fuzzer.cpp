// Feeds arbitrary bytes as JSON to the catalogue readers, the series playback context and the link
// rules. Besides surviving, what is read must survive a second trip: JSON written and read again
// is written the same, a title read back from its map is the same title, and a stored playback
// context read back from its JSON is the same context. A reply the plain reader takes must read as
// the lenient decoder's tree reads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/media/catalog_json.h"
#include "app/media/link_rules.h"
#include "app/media/media_records.h"
#include "app/media/series_playback_context.h"
#include "platform/json/json_value.h"
#include "platform/json/lenient.h"

using namespace solv::media;
using namespace solv::json;

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "catalogue records: %s\n", what);
        std::abort();
    }
}

// Written JSON parses, and from then on writing is stable (objects read back in sorted key order).
QVariant checkJsonIsStable(const QVariant& value) {
    const std::optional<QVariant> parsed = parseJson(toJsonText(value));
    check(parsed.has_value(), "written JSON does not parse");
    const QByteArray text = toJsonText(*parsed);
    const std::optional<QVariant> again = parseJson(text);
    check(again.has_value(), "rewritten JSON does not parse");
    check(toJsonText(*again) == text, "JSON writing is not stable");
    return *parsed;
}

void exerciseLinkRules(const QString& text) {
    (void)normalizeTelegramPostLink(text);
    (void)telegramLinkFromProxyUrl(text);
    (void)chooseTelegramLink(text, text, text, 1, text);
    (void)isLocalFilePath(text);
    (void)rewriteCloudStorageLink(text, MediaLinkMode::stream);
    (void)rewriteCloudStorageLink(text, MediaLinkMode::download);
    (void)normalizePlaybackError(text);
}

void exerciseContext(const QVariant& value) {
    const std::optional<SeriesPlaybackContext> context = SeriesPlaybackContext::fromJson(value);
    if (!context) return;
    const std::optional<QVariant> reread = parseJson(context->toJson().toJsonText());
    check(reread.has_value(), "context JSON does not parse");
    check(SeriesPlaybackContext::fromJson(*reread) == context, "context does not survive its JSON");
    check(context->isSameEpisode(*context), "context is not its own episode");
    (void)context->selectedSource();
    (void)context->next();
}

void exerciseMap(const QVariantMap& map, std::size_t size) {
    MediaItem item = MediaItem::fromMap(QStringLiteral("id"), map);
    item.createdAt.reset();
    check(!item.genres.isEmpty(), "title without genres");
    check(MediaItem::fromMap(item.id, item.toMap()) == item, "title does not survive its map");
    const QVariant reread = checkJsonIsStable(QVariant::fromValue(item.toJson()));
    check(MediaItem::fromMap(item.id, reread.toMap()) == item, "title does not survive its JSON");
    (void)buildPlaybackSources(item.watchLinks, item.telegramUrl);
    exerciseLinkRules(item.streamUrl);

    (void)GenreSection::fromMap(textOf(map, QStringLiteral("id")), map);
    (void)GenreSection::fromCatalogMap(map);
    (void)PromoBanner::fromMap(map);

    // The constructor's range error is part of its contract: an index from the input may miss.
    if (!item.episodes.isEmpty()) {
        try {
            const SeriesPlaybackContext context(item.id, item.title, item.episodes,
                                                static_cast<int>(size % 7) - 1, item.title);
            exerciseContext(context.toMap());
        } catch (const RangeError&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QVariant decoded = decodeLenientJson(bytes);
    const qsizetype limit = static_cast<qsizetype>(size % 4);  // small limits cut lists too
    for (const qsizetype replyLimit : {limit, qsizetype(1000)}) {
        if (const std::optional<TitleReply> plain = readPlainTitleReply(bytes, replyLimit)) {
            const TitleReply tree = titleReplyOf(decoded, replyLimit);
            check(plain->valid == tree.valid, "plain reader: validity differs");
            check(plain->items == tree.items, "plain reader: titles differ");
            check(plain->nextOffset == tree.nextOffset && plain->hasMore == tree.hasMore,
                  "plain reader: paging differs");
        }
    }
    exerciseLinkRules(QString::fromUtf8(bytes));

    const std::optional<QVariant> value = parseJson(bytes);
    if (!value) return 0;
    (void)checkJsonIsStable(*value);
    exerciseContext(*value);

    if (const auto map = asMap(*value)) {
        exerciseMap(*map, size);
    } else if (const auto list = asList(*value)) {
        QList<QVariantMap> maps;
        for (const QVariant& element : *list) {
            if (const auto elementMap = asMap(element)) {
                maps.append(*elementMap);
                exerciseMap(*elementMap, size);
            }
        }
        (void)parseMediaList({maps, maps});
    }
    return 0;
}
