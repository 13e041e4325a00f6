// The catalogue's records: titles with their episodes and source links, home sections, promotional
// banners and result pages, read leniently from maps (JSON replies and Firestore documents alike).
// Records are plain values; their lists are implicitly shared, never deep-copied.
#pragma once

#include "platform/json/json_value.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace solv::media {

// Longest texts kept when a record is read, beyond anything a screen shows; longer ones are cut
// there, so a hostile server cannot make layout arbitrarily slow. Ids and URLs are never cut.
inline constexpr qsizetype kMaxTitleLength = 500;          // titles of films, sections and banners
inline constexpr qsizetype kMaxDescriptionLength = 20000;  // descriptions and banner subtitles
inline constexpr qsizetype kMaxLabelLength = 200;          // quality, genre and link or episode labels
inline constexpr qsizetype kMaxGenreTextLength = 4000;     // a comma-separated genre text, before it is split
// Likewise the longest lists kept, far above any real series; later items are ignored, so a hostile
// server cannot make the details screen's work arbitrarily long.
inline constexpr qsizetype kMaxEpisodesPerTitle = 10000;
inline constexpr qsizetype kMaxLinksPerList = 100;  // watch or download links of a title or an episode

enum class MediaType { movie, series };
enum class GenreSectionKind { genre, newestMovies, newestSeries };
// What the user asked to do with one source.
enum class ServerAction { watch, download };
// Which form of a cloud-drive link is wanted.
enum class MediaLinkMode { stream, download };

// "movie" or "series".
[[nodiscard]] QString mediaTypeName(MediaType type);
// series only for "series" in any letter case; blanks around it make a film.
[[nodiscard]] MediaType mediaTypeFromText(const QString& text);
// "genre", "newestMovies", "newestSeries".
[[nodiscard]] QString genreSectionKindName(GenreSectionKind kind);
// "watch", "download".
[[nodiscard]] QString serverActionName(ServerAction action);
// "stream", "download".
[[nodiscard]] QString mediaLinkModeName(MediaLinkMode mode);

// One labelled source of a title or an episode.
struct MediaLink {
    QString label;
    QString url;

    // index is the position the link would take in its list; it numbers the default label.
    [[nodiscard]] static MediaLink fromMap(const QVariantMap& map, qsizetype index);
    // {"label", "url"}
    [[nodiscard]] json::OrderedJsonObject toJson() const;
    [[nodiscard]] QVariantMap toMap() const { return toJson().toVariantMap(); }

    friend bool operator==(const MediaLink&, const MediaLink&) = default;
};

struct MediaEpisode {
    QString label;
    QString telegramUrl;
    QList<MediaLink> watchLinks;
    QList<MediaLink> downloadLinks;
    int seasonNumber = 1;  // at least 1

    // numberInSeason counts the episodes of the same season before this one; it numbers the
    // default label.
    [[nodiscard]] static MediaEpisode fromMap(const QVariantMap& map, qsizetype numberInSeason);
    // {"label", "seasonNumber", "telegramUrl", "watchLinks", "downloadLinks"}
    [[nodiscard]] json::OrderedJsonObject toJson() const;
    [[nodiscard]] QVariantMap toMap() const { return toJson().toVariantMap(); }

    friend bool operator==(const MediaEpisode&, const MediaEpisode&) = default;
};

// One film or series.
struct MediaItem {
    QString id;
    QString title = QStringLiteral("Untitled");
    MediaType type = MediaType::movie;
    QStringList genres = {QStringLiteral("General")};  // never empty when read from a map
    QString quality = QStringLiteral("HD");
    QString description;
    QString posterUrl;
    QString posterBase64;
    QString streamUrl;
    QString downloadUrl;
    QList<MediaLink> watchLinks;
    QList<MediaLink> downloadLinks;
    QString telegramUrl;
    QString telegramChat;
    std::optional<qint64> telegramMessageId;
    QString ingestBaseUrl;
    QList<MediaEpisode> episodes;  // by season, ascending
    std::optional<QDateTime> createdAt;

    // The first genre.
    [[nodiscard]] QString genre() const;

    // The id is the caller's; an "id" inside the map is not read.
    [[nodiscard]] static MediaItem fromMap(const QString& id, const QVariantMap& map);
    // The 18 keys from "id" to "episodes"; createdAt is not written.
    [[nodiscard]] json::OrderedJsonObject toJson() const;
    [[nodiscard]] QVariantMap toMap() const { return toJson().toVariantMap(); }

    friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

// A home section definition.
struct GenreSection {
    QString id;
    GenreSectionKind kind = GenreSectionKind::genre;
    QString title;
    int order = 999;
    bool visible = true;

    [[nodiscard]] static GenreSection fromMap(const QString& id, const QVariantMap& map);
    // The id is the text of the map's "id".
    [[nodiscard]] static GenreSection fromCatalogMap(const QVariantMap& map);

    friend bool operator==(const GenreSection&, const GenreSection&) = default;
};

// A promotional banner of the home screen; it has no image of its own.
struct PromoBanner {
    QString title = QStringLiteral("Solvantine");
    QString subtitle;
    QString actionUrl;

    [[nodiscard]] static PromoBanner fromMap(const QVariantMap& map);

    friend bool operator==(const PromoBanner&, const PromoBanner&) = default;
};

// One page of search or listing results, in reply order.
struct CatalogPage {
    QList<MediaItem> items;
    std::optional<qint64> nextOffset;
    bool hasMore = false;

    friend bool operator==(const CatalogPage&, const CatalogPage&) = default;
};

// Links from a list of maps (label and url) and texts (a bare url); elements whose url is blank
// are dropped without using up a default number. When none is kept, the text of fallbackUrl,
// trimmed, becomes the only link "Server 1".
[[nodiscard]] QList<MediaLink> parseMediaLinks(const QVariant& value, const QVariant& fallbackUrl);

// Episodes from the map elements of a list, stably sorted by season.
[[nodiscard]] QList<MediaEpisode> parseEpisodes(const QVariant& value);

// An integer or numeric text above 0, else 1. Values beyond the int range count as unreadable.
[[nodiscard]] int parseSeasonNumber(const QVariant& value);

// Trimmed, distinct genres from the list, else from the comma-separated text, else ["General"].
[[nodiscard]] QStringList parseGenres(const QVariant& genresValue, const QVariant& genreValue);

// A Firestore timestamp (any value that converts to a date-time) as local time, a date-time
// unchanged, or an ISO 8601 text; none for anything else.
[[nodiscard]] std::optional<QDateTime> parseCatalogTimestamp(const QVariant& value);

}  // namespace solv::media
