/*
 * Reads and writes the catalogue's records for titles, episodes, links, genre sections and promo
 * banners from lenient variant maps. Reading is forgiving: bounded labels, numbered "Server n" and
 * "Episode n" defaults, a single-URL fallback when a link list is empty, watch and download lists
 * filling in for each other, and sensible defaults for missing numbers. MediaItem::fromMap hands a
 * MapTitleFields view to detail::readTitle, which pulls each field by TitleKey through the map
 * readers here. Each toJson writes the fields back under the same key names the readers accept.
 */
#include "app/media/media_records.h"

#include "app/media/title_recipe.h"
#include "app/ui/text_helpers.h"
#include "platform/json/lenient.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <limits>

namespace solv::media {

using namespace solv::json;

namespace detail {

const QString& titleKeyName(TitleKey key) {
    // The array is indexed by the enumerator's integer value, so its entries must follow
    // TitleKey's order.
    static const QString names[kTitleKeyCount] = {QStringLiteral("id"),
                                                  QStringLiteral("title"),
                                                  QStringLiteral("type"),
                                                  QStringLiteral("genres"),
                                                  QStringLiteral("genre"),
                                                  QStringLiteral("quality"),
                                                  QStringLiteral("description"),
                                                  QStringLiteral("posterUrl"),
                                                  QStringLiteral("posterBase64"),
                                                  QStringLiteral("streamUrl"),
                                                  QStringLiteral("downloadUrl"),
                                                  QStringLiteral("watchLinks"),
                                                  QStringLiteral("downloadLinks"),
                                                  QStringLiteral("telegramUrl"),
                                                  QStringLiteral("telegramChat"),
                                                  QStringLiteral("telegramMessageId"),
                                                  QStringLiteral("ingestBaseUrl"),
                                                  QStringLiteral("episodes"),
                                                  QStringLiteral("createdAt")};
    return names[static_cast<int>(key)];
}

QString serverLabel(qsizetype number) {
    // The first few are made once and shared: nearly every title has them.
    static const std::array<QString, 4> first = [] {
        std::array<QString, 4> labels;
        for (std::size_t i = 0; i < labels.size(); ++i)
            labels[i] = QStringLiteral("Server ") + QString::number(i + 1);
        return labels;
    }();
    // Only numbers 1 to 4 come from the cache; every other number, including 0 or a negative one,
    // is built fresh as "Server <n>".
    if (number >= 1 && number <= static_cast<qsizetype>(first.size()))
        return first[static_cast<std::size_t>(number - 1)];
    return QStringLiteral("Server ") + QString::number(number);
}

void shareLinkLists(QList<MediaLink>& watch, QList<MediaLink>& download) {
    // If both lists are empty they stay empty; otherwise the empty one becomes a copy of the
    // other.
    if (watch.isEmpty()) watch = download;
    if (download.isEmpty()) download = watch;
}

}  // namespace detail

namespace {

using detail::serverLabel;
using detail::TitleKey;

// A title's fields as the lenient map readers see them.
struct MapTitleFields {
    // Holds a reference, so a MapTitleFields must not outlive the map it reads.
    const QVariantMap& map;

    [[nodiscard]] QVariant value(TitleKey key) const { return map.value(detail::titleKeyName(key)); }
    [[nodiscard]] QString text(TitleKey key, const QString& fallback) const {
        return textOf(map, detail::titleKeyName(key), fallback);
    }
    [[nodiscard]] QStringList genres() const {
        return parseGenres(value(TitleKey::genres), value(TitleKey::genre));
    }
    // The list under one key, with the single URL under the other used when the list yields no
    // link.
    [[nodiscard]] QList<MediaLink> links(TitleKey list, TitleKey url) const {
        return parseMediaLinks(value(list), value(url));
    }
    [[nodiscard]] std::optional<qint64> integer(TitleKey key) const {
        return integerOrNumericText(value(key));
    }
    [[nodiscard]] QList<MediaEpisode> episodes() const { return parseEpisodes(value(TitleKey::episodes)); }
    [[nodiscard]] std::optional<QDateTime> timestamp(TitleKey key) const {
        return parseCatalogTimestamp(value(key));
    }
};

QVariantList linksToJson(const QList<MediaLink>& links) {
    QVariantList list;
    list.reserve(links.size());
    for (const MediaLink& link : links) list.append(QVariant::fromValue(link.toJson()));
    return list;
}

// A title and an episode both fall back from each list to the other.
void readLinkLists(const QVariantMap& map, QList<MediaLink>& watch, QList<MediaLink>& download) {
    // Watch links fall back to "streamUrl" and download links fall back to "downloadUrl" before
    // the two lists share with each other.
    watch = parseMediaLinks(map.value(QStringLiteral("watchLinks")), map.value(QStringLiteral("streamUrl")));
    download =
        parseMediaLinks(map.value(QStringLiteral("downloadLinks")), map.value(QStringLiteral("downloadUrl")));
    detail::shareLinkLists(watch, download);
}

// The text of a key, cut to a length no screen shows.
QString boundedTextOf(const QVariantMap& map, const QString& key, qsizetype maxLength,
                      const QString& fallback = {}) {
    return ui::cutToLength(textOf(map, key, fallback), maxLength);
}

std::optional<int> toInt(std::optional<qint64> value) {
    // A value outside int's range gives none instead of wrapping, so 3000000000 reads as missing.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace

QString mediaTypeName(MediaType type) {
    // Every type other than series is written as "movie".
    return type == MediaType::series ? QStringLiteral("series") : QStringLiteral("movie");
}

MediaType mediaTypeFromText(const QString& text) {
    // ASCII text is compared in place; only other text needs the full Unicode lowering.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return text.compare(QLatin1String("series"), Qt::CaseInsensitive) == 0 ? MediaType::series
                                                                               : MediaType::movie;
    // The whole text must equal "series" in some letter case, with no trimming, so " series" or an
    // empty text gives movie.
    return text.toLower() == QLatin1String("series") ? MediaType::series : MediaType::movie;
}

QString genreSectionKindName(GenreSectionKind kind) {
    switch (kind) {
        case GenreSectionKind::newestMovies:
            return QStringLiteral("newestMovies");
        case GenreSectionKind::newestSeries:
            return QStringLiteral("newestSeries");
        case GenreSectionKind::genre:
            break;
    }
    // Both genre and any value outside the enumerators give "genre".
    return QStringLiteral("genre");
}

QString serverActionName(ServerAction action) {
    return action == ServerAction::download ? QStringLiteral("download") : QStringLiteral("watch");
}

QString mediaLinkModeName(MediaLinkMode mode) {
    return mode == MediaLinkMode::download ? QStringLiteral("download") : QStringLiteral("stream");
}

MediaLink MediaLink::fromMap(const QVariantMap& map, qsizetype index) {
    // The default label counts from 1, so index 0 gives "Server 1". The URL is stored untrimmed
    // here; parseMediaLinks only checks that its trimmed form is not empty.
    return MediaLink{boundedTextOf(map, QStringLiteral("label"), kMaxLabelLength, serverLabel(index + 1)),
                     textOf(map, QStringLiteral("url"))};
}

json::OrderedJsonObject MediaLink::toJson() const {
    return {{QStringLiteral("label"), label}, {QStringLiteral("url"), url}};
}

MediaEpisode MediaEpisode::fromMap(const QVariantMap& map, qsizetype numberInSeason) {
    MediaEpisode episode;
    // numberInSeason is zero-based, so 0 gives "Episode 1".
    episode.label = boundedTextOf(map, QStringLiteral("label"), kMaxLabelLength,
                                  QStringLiteral("Episode ") + QString::number(numberInSeason + 1));
    episode.telegramUrl = textOf(map, QStringLiteral("telegramUrl"));
    readLinkLists(map, episode.watchLinks, episode.downloadLinks);
    episode.seasonNumber = parseSeasonNumber(map.value(QStringLiteral("seasonNumber")));
    return episode;
}

json::OrderedJsonObject MediaEpisode::toJson() const {
    return {{QStringLiteral("label"), label},
            {QStringLiteral("seasonNumber"), seasonNumber},
            {QStringLiteral("telegramUrl"), telegramUrl},
            {QStringLiteral("watchLinks"), linksToJson(watchLinks)},
            {QStringLiteral("downloadLinks"), linksToJson(downloadLinks)}};
}

QString MediaItem::genre() const {
    // Falls back to "General" when genres is empty, though parseGenres always returns at least one
    // name.
    return genres.isEmpty() ? QStringLiteral("General") : genres.first();
}

MediaItem MediaItem::fromMap(const QString& id, const QVariantMap& map) {
    return detail::readTitle(id, MapTitleFields{map});
}

json::OrderedJsonObject MediaItem::toJson() const {
    QVariantList episodeList;
    episodeList.reserve(episodes.size());
    for (const MediaEpisode& episode : episodes) episodeList.append(QVariant::fromValue(episode.toJson()));
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("type"), mediaTypeName(type)},
        {QStringLiteral("genre"), genre()},
        {QStringLiteral("genres"), genres},
        {QStringLiteral("quality"), quality},
        {QStringLiteral("description"), description},
        {QStringLiteral("posterUrl"), posterUrl},
        {QStringLiteral("posterBase64"), posterBase64},
        {QStringLiteral("streamUrl"), streamUrl},
        {QStringLiteral("downloadUrl"), downloadUrl},
        {QStringLiteral("watchLinks"), linksToJson(watchLinks)},
        {QStringLiteral("downloadLinks"), linksToJson(downloadLinks)},
        {QStringLiteral("telegramUrl"), telegramUrl},
        {QStringLiteral("telegramChat"), telegramChat},
        {QStringLiteral("telegramMessageId"), telegramMessageId ? QVariant(*telegramMessageId) : QVariant()},
        {QStringLiteral("ingestBaseUrl"), ingestBaseUrl},
        {QStringLiteral("episodes"), episodeList}};
}

GenreSection GenreSection::fromMap(const QString& id, const QVariantMap& map) {
    GenreSection section;
    section.id = id;
    // The two reserved ids fix the kind whatever the map's "kind" says; other ids take "kind",
    // where any unknown text means genre.
    if (id == QLatin1String("__newest_movies")) {
        section.kind = GenreSectionKind::newestMovies;
    } else if (id == QLatin1String("__newest_series")) {
        section.kind = GenreSectionKind::newestSeries;
    } else {
        const QString kind = textOf(map, QStringLiteral("kind"));
        section.kind = kind == QLatin1String("newestMovies")   ? GenreSectionKind::newestMovies
                       : kind == QLatin1String("newestSeries") ? GenreSectionKind::newestSeries
                                                               : GenreSectionKind::genre;
    }
    const QString defaultTitle =
        section.kind == GenreSectionKind::newestMovies   ? QStringLiteral("Newest Movies")
        : section.kind == GenreSectionKind::newestSeries ? QStringLiteral("Newest Series")
                                                         : id;
    section.title = boundedTextOf(map, QStringLiteral("title"), kMaxTitleLength, defaultTitle);
    // A missing order, one integerValue cannot read, or one outside int's range sorts at 999.
    section.order = toInt(integerValue(map.value(QStringLiteral("order")))).value_or(999);
    const QVariant visible = map.value(QStringLiteral("visible"));
    // Only a real boolean false hides a section; a text "false" or a number 0 leaves it visible.
    section.visible = !(visible.typeId() == QMetaType::Bool && !visible.toBool());
    return section;
}

GenreSection GenreSection::fromCatalogMap(const QVariantMap& map) {
    // The id comes from the map's own "id" field rather than from a document key.
    return fromMap(textOf(map, QStringLiteral("id")), map);
}

PromoBanner PromoBanner::fromMap(const QVariantMap& map) {
    // The title has a fixed fallback, the subtitle defaults to empty, and the action URL is not
    // cut.
    return PromoBanner{
        boundedTextOf(map, QStringLiteral("title"), kMaxTitleLength, QStringLiteral("Solvantine")),
        boundedTextOf(map, QStringLiteral("subtitle"), kMaxDescriptionLength),
        textOf(map, QStringLiteral("actionUrl"))};
}

QList<MediaLink> parseMediaLinks(const QVariant& value, const QVariant& fallbackUrl) {
    QList<MediaLink> links;
    if (const auto list = asList(value)) {
        for (const QVariant& element : *list) {
            // The cap counts kept links, so blank entries skipped earlier do not use it up.
            if (links.size() >= kMaxLinksPerList) break;
            if (const auto map = asMap(element)) {
                MediaLink link = MediaLink::fromMap(*map, links.size());
                if (!link.url.trimmed().isEmpty()) links.append(std::move(link));
            } else if (const auto text = asText(element)) {
                const QString url = text->trimmed();
                // Labels count kept links: for ["", "u1", {"url": "u2"}] the text gives "Server 1"
                // and the map, at index 1, gives "Server 2". Elements that are neither maps nor
                // texts are skipped.
                if (!url.isEmpty()) links.append(MediaLink{serverLabel(links.size() + 1), url});
            }
        }
    }
    if (links.isEmpty()) {
        // The fallback URL is used only when no link was kept, including when the value is not a
        // list at all; a null fallback adds nothing.
        const QString url = isNullValue(fallbackUrl) ? QString() : textForm(fallbackUrl).trimmed();
        if (!url.isEmpty()) links.append(MediaLink{serverLabel(1), url});
    }
    return links;
}

QList<MediaEpisode> parseEpisodes(const QVariant& value) {
    const auto list = asList(value);
    if (!list) return {};
    QList<MediaEpisode> episodes;
    QHash<int, qsizetype> countBySeason;
    for (const QVariant& element : *list) {
        if (episodes.size() >= kMaxEpisodesPerTitle) break;
        const auto map = asMap(element);
        // Non-map elements are skipped and do not count toward any season's numbering.
        if (!map) continue;
        const int season = parseSeasonNumber(map->value(QStringLiteral("seasonNumber")));
        qsizetype& count = countBySeason[season];
        episodes.append(MediaEpisode::fromMap(*map, count));
        ++count;
    }
    // A stable sort groups episodes by season and keeps the list order within each one. Seasons
    // [2, 1, 2] label "Episode 1", "Episode 1", "Episode 2", and then sort to season 1's episode
    // first, followed by season 2's two in their original order.
    std::stable_sort(episodes.begin(), episodes.end(), [](const MediaEpisode& a, const MediaEpisode& b) {
        return a.seasonNumber < b.seasonNumber;
    });
    return episodes;
}

int parseSeasonNumber(const QVariant& value) {
    const std::optional<int> season = toInt(integerOrNumericText(value));
    // A missing, non-numeric, non-positive or out-of-range season becomes 1.
    return season && *season > 0 ? *season : 1;
}

QStringList parseGenres(const QVariant& genresValue, const QVariant& genreValue) {
    QStringList genres;
    // A set besides a long list, so a server's endless genre list costs linear time; a short one
    // is searched, which spares every title a set.
    constexpr qsizetype kSearched = 8;
    QSet<QString> seen;
    const auto take = [&genres, &seen](const QString& text) {
        // Each name is cut and then trimmed, and duplicates are compared exactly, so "Drama" and
        // "drama" are both kept.
        const QString genre = ui::cutToLength(text, kMaxLabelLength).trimmed();
        if (genre.isEmpty()) return;
        if (genres.size() < kSearched) {
            if (genres.contains(genre)) return;
        } else {
            // The set is filled from the first names on the first lookup after the list reaches
            // the threshold, and then grows along with the list.
            if (seen.isEmpty()) seen = QSet<QString>(genres.cbegin(), genres.cend());
            if (seen.contains(genre)) return;
            seen.insert(genre);
        }
        genres.append(genre);
    };
    if (const auto list = asList(genresValue)) {
        for (const QVariant& element : *list) take(textForm(element).trimmed());
    }
    // The comma-separated text is read only when the list gave no name, which includes a list of
    // blank entries.
    if (genres.isEmpty()) {
        // Cut before it is split: a huge text costs no more than one of the bound's length. A name
        // the cut went through is dropped rather than kept half.
        const QString whole = textForm(genreValue);
        QStringView text = QStringView(whole).left(kMaxGenreTextLength);
        if (text.size() < whole.size() && whole.at(text.size()) != u',') {
            const qsizetype lastComma = text.lastIndexOf(u',');
            // When the cut part holds no comma, the single cut name is kept; when the character
            // right after the cut is a comma, nothing is dropped.
            if (lastComma >= 0) text = text.left(lastComma);
        }
        for (const QStringView part : text.tokenize(u',')) take(part.trimmed().toString());
    }
    if (genres.isEmpty()) genres.append(QStringLiteral("General"));
    return genres;
}

std::optional<QDateTime> parseCatalogTimestamp(const QVariant& value) {
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dateTime = value.toDateTime();
        // A valid date-time value is returned as it is, without conversion to local time.
        return dateTime.isValid() ? std::optional(dateTime) : std::nullopt;
    }
    if (const auto text = asText(value)) return ui::tryParseStoredTimestamp(*text);
    // Firestore's timestamp type is registered with a conversion to QDateTime; a type that only
    // converts to text is read like a text.
    if (value.typeId() >= QMetaType::User) {
        if (value.canConvert<QDateTime>()) {
            const QDateTime dateTime = value.toDateTime();
            // Converted user-type values are turned into local time before they are returned.
            if (dateTime.isValid()) return dateTime.toLocalTime();
        }
        if (value.canConvert<QString>()) return ui::tryParseStoredTimestamp(value.toString());
    }
    // A built-in type that is neither a date-time nor accepted by asText gives none.
    return std::nullopt;
}

}  // namespace solv::media
