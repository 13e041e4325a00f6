/*
 * Reads, writes and steps through the playback context of one series episode. fromJson checks
 * every field through the helpers below and gives back none on the first bad one. toJson writes
 * every field that fromJson reads, so its output reads back. selectedSource picks a source for the
 * current episode. next builds the following episode's context through the private constructor,
 * which shares the episode list and skips the public constructor's range check and re-copy.
 */
#include "app/media/series_playback_context.h"

#include "app/media/link_rules.h"
#include "app/ui/text_helpers.h"
#include "platform/json/lenient.h"

#include <limits>
#include <utility>

namespace solv::media {

using namespace solv::json;

using media::MediaEpisode;
using media::MediaLink;

namespace {

// Whitespace-only text counts as missing, but the text is returned untrimmed.
std::optional<QString> nonBlankText(const QVariant& value) {
    const std::optional<QString> text = json::asText(value);
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

// Absent and null count as the default; any other value must be a text.
std::optional<QString> optionalText(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (json::isNullValue(value)) return QString();
    return json::asText(value);
}

// The label is cut to the label limit and may be blank; the URL is kept whole.
std::optional<MediaLink> storedLink(const QVariant& value) {
    const auto map = json::asMap(value);
    if (!map) return std::nullopt;
    const auto label = json::asText(map->value(QStringLiteral("label")));
    const auto url = json::asText(map->value(QStringLiteral("url")));
    if (!label || !url) return std::nullopt;
    return MediaLink{ui::cutToLength(*label, media::kMaxLabelLength), *url};
}

std::optional<MediaEpisode> storedEpisode(const QVariant& value) {
    const auto map = json::asMap(value);
    if (!map) return std::nullopt;
    MediaEpisode episode;

    const auto label = nonBlankText(map->value(QStringLiteral("label")));
    if (!label) return std::nullopt;
    episode.label = ui::cutToLength(*label, media::kMaxLabelLength);

    // Absent or null gives an empty link; a non-text value rejects the whole episode.
    const auto telegramUrl = optionalText(*map, QStringLiteral("telegramUrl"));
    if (!telegramUrl) return std::nullopt;
    episode.telegramUrl = *telegramUrl;

    // One malformed link rejects the whole episode, and with it the whole context.
    const QVariant links = map->value(QStringLiteral("watchLinks"));
    if (!json::isNullValue(links)) {
        const auto list = json::asList(links);
        if (!list) return std::nullopt;
        for (const QVariant& element : *list) {
            const auto link = storedLink(element);
            if (!link) return std::nullopt;
            episode.watchLinks.append(*link);
        }
    }

    // When the key is absent, the season number keeps its default. When present, it must be an
    // integer from 1 to the int maximum: 0, -1 or a text rejects the episode.
    const auto season = map->constFind(QStringLiteral("seasonNumber"));
    if (season != map->constEnd()) {
        const std::optional<qint64> number = json::integerValue(*season);
        if (!number || *number < 1 || *number > std::numeric_limits<int>::max()) return std::nullopt;
        episode.seasonNumber = static_cast<int>(*number);
    }
    return episode;
}

// Takes either an integer or decimal text, so 2 and "2" both give 2; anything else gives none.
std::optional<qint64> storedIndex(const QVariant& value) {
    if (json::isIntegerValue(value)) return json::integerValue(value);
    if (const auto text = json::asText(value)) return json::parseDecimalInteger(*text);
    return std::nullopt;
}

// Each link is written by its own toJson.
QVariantList linksToJson(const QList<MediaLink>& links) {
    QVariantList list;
    list.reserve(links.size());
    for (const MediaLink& link : links) list.append(QVariant::fromValue(link.toJson()));
    return list;
}

}  // namespace

// For example, index 5 of three episodes gives "episodeIndex 5 is not in 0..2"; with no episodes
// the range reads "0..-1".
RangeError::RangeError(const QString& name, qint64 value, qint64 minimum, qint64 maximum)
    : std::out_of_range(QStringLiteral("%1 %2 is not in %3..%4")
                            .arg(name)
                            .arg(value)
                            .arg(minimum)
                            .arg(maximum)
                            .toStdString()),
      name_(name),
      value_(value) {}

SeriesPlaybackContext::SeriesPlaybackContext(QString seriesId, QString seriesTitle,
                                             const QList<MediaEpisode>& episodes, int episodeIndex,
                                             QString serverLabel)
    : seriesId_(std::move(seriesId)),
      seriesTitle_(std::move(seriesTitle)),
      episodeIndex_(episodeIndex),
      serverLabel_(std::move(serverLabel)) {
    // This check is what makes currentEpisode's at() call valid for every context built here.
    if (episodeIndex < 0 || episodeIndex >= episodes.size())
        throw RangeError(QStringLiteral("episodeIndex"), episodeIndex, 0, episodes.size() - 1);
    episodes_.reserve(episodes.size());
    for (const MediaEpisode& episode : episodes)
        episodes_.append(
            MediaEpisode{episode.label, episode.telegramUrl, episode.watchLinks, {}, episode.seasonNumber});
}

SeriesPlaybackContext::SeriesPlaybackContext(SharedEpisodes, QString seriesId, QString seriesTitle,
                                             QList<MediaEpisode> episodes, int episodeIndex,
                                             QString serverLabel)
    : seriesId_(std::move(seriesId)),
      seriesTitle_(std::move(seriesTitle)),
      episodes_(std::move(episodes)),
      episodeIndex_(episodeIndex),
      serverLabel_(std::move(serverLabel)) {}

// The index is checked against the list size before any episode is parsed. Because of that, the
// public constructor called at the end never throws.
std::optional<SeriesPlaybackContext> SeriesPlaybackContext::fromJson(const QVariant& value) {
    const auto map = json::asMap(value);
    if (!map) return std::nullopt;

    const auto seriesId = nonBlankText(map->value(QStringLiteral("seriesId")));
    const auto seriesTitle = nonBlankText(map->value(QStringLiteral("seriesTitle")));
    const auto serverLabel = optionalText(*map, QStringLiteral("serverLabel"));
    const auto index = storedIndex(map->value(QStringLiteral("episodeIndex")));
    const auto list = json::asList(map->value(QStringLiteral("episodes")));
    // A missing server label becomes empty, while a missing id, title, index or episode list gives
    // none.
    if (!seriesId || !seriesTitle || !serverLabel || !index || !list) return std::nullopt;
    if (*index < 0 || *index >= list->size()) return std::nullopt;

    QList<MediaEpisode> episodes;
    episodes.reserve(list->size());
    for (const QVariant& element : *list) {
        auto episode = storedEpisode(element);
        if (!episode) return std::nullopt;
        episodes.append(std::move(*episode));
    }
    // Stored texts are bounded like the catalogue's records; the id stays whole.
    return SeriesPlaybackContext(*seriesId, ui::cutToLength(*seriesTitle, media::kMaxTitleLength),
                                 episodes, static_cast<int>(*index),
                                 ui::cutToLength(*serverLabel, media::kMaxLabelLength));
}

// seasonNumber is always written, so a stored episode reads back with the same season.
json::OrderedJsonObject SeriesPlaybackContext::toJson() const {
    QVariantList episodeList;
    episodeList.reserve(episodes_.size());
    for (const MediaEpisode& episode : episodes_) {
        episodeList.append(QVariant::fromValue(
            json::OrderedJsonObject{{QStringLiteral("label"), episode.label},
                                    {QStringLiteral("seasonNumber"), episode.seasonNumber},
                                    {QStringLiteral("telegramUrl"), episode.telegramUrl},
                                    {QStringLiteral("watchLinks"), linksToJson(episode.watchLinks)}}));
    }
    return {{QStringLiteral("seriesId"), seriesId_},
            {QStringLiteral("seriesTitle"), seriesTitle_},
            {QStringLiteral("episodeIndex"), episodeIndex_},
            {QStringLiteral("serverLabel"), serverLabel_},
            {QStringLiteral("episodes"), episodeList}};
}

// For example, with server label "Server 2" and sources "Server 1" and "Server 2", the second is
// chosen. A label that no source has falls back to the first source.
std::optional<MediaLink> SeriesPlaybackContext::selectedSource() const {
    const MediaEpisode& episode = currentEpisode();
    const QList<MediaLink> sources = buildPlaybackSources(episode.watchLinks, episode.telegramUrl);
    if (sources.isEmpty()) return std::nullopt;
    for (const MediaLink& source : sources)
        if (source.label == serverLabel_) return source;
    return sources.first();
}

// With three episodes at index 2, 2 + 1 >= 3, so there is no next episode; at index 1 the next has
// index 2.
std::optional<SeriesPlaybackContext> SeriesPlaybackContext::next() const {
    if (episodeIndex_ + 1 >= episodes_.size()) return std::nullopt;
    // The server label carries over, so the next episode prefers the same server and otherwise
    // uses its first source.
    SeriesPlaybackContext following(SharedEpisodes{}, seriesId_, seriesTitle_, episodes_, episodeIndex_ + 1,
                                    serverLabel_);
    if (!following.selectedSource()) return std::nullopt;
    return following;
}

// Unlike operator==, this looks only at the current episode. The title, the server label and the
// other episodes may differ.
bool SeriesPlaybackContext::isSameEpisode(const SeriesPlaybackContext& other) const {
    if (seriesId_ != other.seriesId_ || episodeIndex_ != other.episodeIndex_) return false;
    const MediaEpisode& mine = currentEpisode();
    const MediaEpisode& theirs = other.currentEpisode();
    return mine.seasonNumber == theirs.seasonNumber && mine.label == theirs.label &&
           mine.telegramUrl == theirs.telegramUrl && mine.watchLinks == theirs.watchLinks;
}

}  // namespace solv::media
