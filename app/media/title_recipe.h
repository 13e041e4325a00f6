// How a title is put together from its fields. Maps and JSON replies read their fields in their own
// way but share this recipe, so a title reads the same from either.
#pragma once

#include "app/media/media_records.h"
#include "app/ui/text_helpers.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace solv::media::detail {

// The keys a title reads, "id" included.
enum class TitleKey {
    id,
    title,
    type,
    genres,
    genre,
    quality,
    description,
    posterUrl,
    posterBase64,
    streamUrl,
    downloadUrl,
    watchLinks,
    downloadLinks,
    telegramUrl,
    telegramChat,
    telegramMessageId,
    ingestBaseUrl,
    episodes,
    createdAt,
};
inline constexpr int kTitleKeyCount = static_cast<int>(TitleKey::createdAt) + 1;

[[nodiscard]] const QString& titleKeyName(TitleKey key);

// "Server <number>", the default label of a link.
[[nodiscard]] QString serverLabel(qsizetype number);

// Each list of links stands in for the other when it is empty.
void shareLinkLists(QList<MediaLink>& watch, QList<MediaLink>& download);

// Fields offers, with the rules of the lenient map readers:
//   QString text(TitleKey, const QString& fallback)        as textOf
//   QStringList genres()                                  as parseGenres of "genres" and "genre"
//   QList<MediaLink> links(TitleKey list, TitleKey url)   as parseMediaLinks
//   std::optional<qint64> integer(TitleKey)               as integerOrNumericText
//   QList<MediaEpisode> episodes()                        as parseEpisodes
//   std::optional<QDateTime> timestamp(TitleKey)          as parseCatalogTimestamp
template <typename Fields>
MediaItem readTitle(const QString& id, const Fields& fields) {
    const auto bounded = [&fields](TitleKey key, qsizetype maxLength, const QString& fallback = {}) {
        return ui::cutToLength(fields.text(key, fallback), maxLength);
    };
    // Designated, so no default value is built only to be replaced.
    MediaItem item{
        .id = id,
        .title = bounded(TitleKey::title, kMaxTitleLength, QStringLiteral("Untitled")),
        .type = mediaTypeFromText(fields.text(TitleKey::type, QStringLiteral("movie"))),
        .genres = fields.genres(),
        .quality = bounded(TitleKey::quality, kMaxLabelLength, QStringLiteral("HD")),
        .description = bounded(TitleKey::description, kMaxDescriptionLength),
        .posterUrl = fields.text(TitleKey::posterUrl, {}),
        .posterBase64 = fields.text(TitleKey::posterBase64, {}),
        .streamUrl = fields.text(TitleKey::streamUrl, {}),
        .downloadUrl = fields.text(TitleKey::downloadUrl, {}),
        .watchLinks = fields.links(TitleKey::watchLinks, TitleKey::streamUrl),
        .downloadLinks = fields.links(TitleKey::downloadLinks, TitleKey::downloadUrl),
        .telegramUrl = fields.text(TitleKey::telegramUrl, {}),
        .telegramChat = fields.text(TitleKey::telegramChat, {}),
        .telegramMessageId = fields.integer(TitleKey::telegramMessageId),
        .ingestBaseUrl = fields.text(TitleKey::ingestBaseUrl, {}),
        .episodes = fields.episodes(),
        .createdAt = fields.timestamp(TitleKey::createdAt),
    };
    shareLinkLists(item.watchLinks, item.downloadLinks);
    return item;
}

}  // namespace solv::media::detail
