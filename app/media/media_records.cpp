#include "app/media/media_records.h"

#include "app/ui/text_helpers.h"
#include "platform/json/lenient.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace solv::catalogue {

using namespace solv::json;

namespace {

QString serverLabel(qsizetype number) {
    return QStringLiteral("Server ") + QString::number(number);
}

QVariantList linksToJson(const QList<MediaLink>& links) {
    QVariantList list;
    list.reserve(links.size());
    for (const MediaLink& link : links) list.append(QVariant::fromValue(link.toJson()));
    return list;
}

// A title and an episode both fall back from each list to the other.
void readLinkLists(const QVariantMap& map, QList<MediaLink>& watch, QList<MediaLink>& download) {
    watch = parseMediaLinks(map.value(QStringLiteral("watchLinks")), map.value(QStringLiteral("streamUrl")));
    download =
        parseMediaLinks(map.value(QStringLiteral("downloadLinks")), map.value(QStringLiteral("downloadUrl")));
    if (watch.isEmpty()) watch = download;
    if (download.isEmpty()) download = watch;
}

// The text of a key, cut to a length no screen shows.
QString boundedTextOf(const QVariantMap& map, const QString& key, qsizetype maxLength,
                      const QString& fallback = {}) {
    return shell::cutToLength(textOf(map, key, fallback), maxLength);
}

std::optional<int> toInt(std::optional<qint64> value) {
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace

QString mediaTypeName(MediaType type) {
    return type == MediaType::series ? QStringLiteral("series") : QStringLiteral("movie");
}

MediaType mediaTypeFromText(const QString& text) {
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
    return QStringLiteral("genre");
}

QString serverActionName(ServerAction action) {
    return action == ServerAction::download ? QStringLiteral("download") : QStringLiteral("watch");
}

QString mediaLinkModeName(MediaLinkMode mode) {
    return mode == MediaLinkMode::download ? QStringLiteral("download") : QStringLiteral("stream");
}

MediaLink MediaLink::fromMap(const QVariantMap& map, qsizetype index) {
    return MediaLink{boundedTextOf(map, QStringLiteral("label"), kMaxLabelLength, serverLabel(index + 1)),
                     textOf(map, QStringLiteral("url"))};
}

json::OrderedJsonObject MediaLink::toJson() const {
    return {{QStringLiteral("label"), label}, {QStringLiteral("url"), url}};
}

MediaEpisode MediaEpisode::fromMap(const QVariantMap& map, qsizetype numberInSeason) {
    MediaEpisode episode;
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
    return genres.isEmpty() ? QStringLiteral("General") : genres.first();
}

MediaItem MediaItem::fromMap(const QString& id, const QVariantMap& map) {
    MediaItem item;
    item.id = id;
    item.title = boundedTextOf(map, QStringLiteral("title"), kMaxTitleLength, QStringLiteral("Untitled"));
    item.type = mediaTypeFromText(textOf(map, QStringLiteral("type"), QStringLiteral("movie")));
    item.genres = parseGenres(map.value(QStringLiteral("genres")), map.value(QStringLiteral("genre")));
    item.quality = boundedTextOf(map, QStringLiteral("quality"), kMaxLabelLength, QStringLiteral("HD"));
    item.description = boundedTextOf(map, QStringLiteral("description"), kMaxDescriptionLength);
    item.posterUrl = textOf(map, QStringLiteral("posterUrl"));
    item.posterBase64 = textOf(map, QStringLiteral("posterBase64"));
    item.streamUrl = textOf(map, QStringLiteral("streamUrl"));
    item.downloadUrl = textOf(map, QStringLiteral("downloadUrl"));
    readLinkLists(map, item.watchLinks, item.downloadLinks);
    item.telegramUrl = textOf(map, QStringLiteral("telegramUrl"));
    item.telegramChat = textOf(map, QStringLiteral("telegramChat"));
    item.telegramMessageId = integerOrNumericText(map.value(QStringLiteral("telegramMessageId")));
    item.ingestBaseUrl = textOf(map, QStringLiteral("ingestBaseUrl"));
    item.episodes = parseEpisodes(map.value(QStringLiteral("episodes")));
    item.createdAt = parseCatalogTimestamp(map.value(QStringLiteral("createdAt")));
    return item;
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
    section.order = toInt(integerValue(map.value(QStringLiteral("order")))).value_or(999);
    const QVariant visible = map.value(QStringLiteral("visible"));
    section.visible = !(visible.typeId() == QMetaType::Bool && !visible.toBool());
    return section;
}

GenreSection GenreSection::fromCatalogMap(const QVariantMap& map) {
    return fromMap(textOf(map, QStringLiteral("id")), map);
}

PromoBanner PromoBanner::fromMap(const QVariantMap& map) {
    return PromoBanner{
        boundedTextOf(map, QStringLiteral("title"), kMaxTitleLength, QStringLiteral("Solvantine")),
        boundedTextOf(map, QStringLiteral("subtitle"), kMaxDescriptionLength),
        textOf(map, QStringLiteral("actionUrl"))};
}

QList<MediaLink> parseMediaLinks(const QVariant& value, const QVariant& fallbackUrl) {
    QList<MediaLink> links;
    if (const auto list = asList(value)) {
        for (const QVariant& element : *list) {
            if (const auto map = asMap(element)) {
                MediaLink link = MediaLink::fromMap(*map, links.size());
                if (!link.url.trimmed().isEmpty()) links.append(std::move(link));
            } else if (const auto text = asText(element)) {
                const QString url = text->trimmed();
                if (!url.isEmpty()) links.append(MediaLink{serverLabel(links.size() + 1), url});
            }
        }
    }
    if (links.isEmpty()) {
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
        const auto map = asMap(element);
        if (!map) continue;
        const int season = parseSeasonNumber(map->value(QStringLiteral("seasonNumber")));
        qsizetype& count = countBySeason[season];
        episodes.append(MediaEpisode::fromMap(*map, count));
        ++count;
    }
    std::stable_sort(episodes.begin(), episodes.end(), [](const MediaEpisode& a, const MediaEpisode& b) {
        return a.seasonNumber < b.seasonNumber;
    });
    return episodes;
}

int parseSeasonNumber(const QVariant& value) {
    const std::optional<int> season = toInt(integerOrNumericText(value));
    return season && *season > 0 ? *season : 1;
}

QStringList parseGenres(const QVariant& genresValue, const QVariant& genreValue) {
    QStringList genres;
    // A set besides the list, so a server's endless genre list costs linear time.
    QSet<QString> seen;
    const auto take = [&genres, &seen](const QString& text) {
        const QString genre = shell::cutToLength(text, kMaxLabelLength).trimmed();
        if (!genre.isEmpty() && !seen.contains(genre)) {
            seen.insert(genre);
            genres.append(genre);
        }
    };
    if (const auto list = asList(genresValue)) {
        for (const QVariant& element : *list) take(textForm(element).trimmed());
    }
    if (genres.isEmpty()) {
        // Cut before it is split: a huge text costs no more than one of the bound's length. A name
        // the cut went through is dropped rather than kept half.
        const QString whole = textForm(genreValue);
        QStringView text = QStringView(whole).left(kMaxGenreTextLength);
        if (text.size() < whole.size() && whole.at(text.size()) != u',') {
            const qsizetype lastComma = text.lastIndexOf(u',');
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
        return dateTime.isValid() ? std::optional(dateTime) : std::nullopt;
    }
    if (const auto text = asText(value)) return shell::tryParseStoredTimestamp(*text);
    // Firestore's timestamp type is registered with a conversion to QDateTime; a type that only
    // converts to text is read like a text.
    if (value.typeId() >= QMetaType::User) {
        if (value.canConvert<QDateTime>()) {
            const QDateTime dateTime = value.toDateTime();
            if (dateTime.isValid()) return dateTime.toLocalTime();
        }
        if (value.canConvert<QString>()) return shell::tryParseStoredTimestamp(value.toString());
    }
    return std::nullopt;
}

}  // namespace solv::catalogue
