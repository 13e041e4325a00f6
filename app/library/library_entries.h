// The two kinds of stored library entries, their JSON texts, and the rules that tell two recent
// plays of the same video apart from different ones.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/media/media_records.h"
#include "app/media/series_playback_context.h"
#include "app/media/title_source.h"
#include "platform/json/json_value.h"

namespace solv::library {

// At most this many recents are kept, newest first.
inline constexpr qsizetype kRecentPlaybackLimit = 30;

// One recently played video and where it stopped.
struct RecentPlaybackEntry {
    // Its title, thumbnails and series context; the media id and the source URL are not kept.
    media::TitleSource source{.title = QStringLiteral("Now Playing")};
    QString url;  // never blank in a stored entry
    QDateTime savedAt;
    QString telegramSourceUrl;
    QString ingestBaseUrl;
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    bool localFile = false;

    // None for a text that is not a JSON map, has a blank "url" or a "savedAt" that does not parse.
    [[nodiscard]] static std::optional<RecentPlaybackEntry> fromJsonText(const QString& text);
    // {"title", "url", "savedAt", "thumbnailUrl", "thumbnailBase64", "telegramSourceUrl",
    //  "ingestBaseUrl", "positionMs", "durationMs", "localFile"[, "seriesPlayback"]}
    [[nodiscard]] json::OrderedJsonObject toJson() const;
    [[nodiscard]] QString toJsonText() const;

    friend bool operator==(const RecentPlaybackEntry&, const RecentPlaybackEntry&) = default;
};

// One title marked as a favourite.
struct FavoriteEntry {
    media::MediaItem media;
    QDateTime savedAt;

    // None unless "savedAt" parses and "media" is a map; the title's id is the map's "id".
    [[nodiscard]] static std::optional<FavoriteEntry> fromJsonText(const QString& text);
    // {"savedAt", "media"}
    [[nodiscard]] json::OrderedJsonObject toJson() const;
    [[nodiscard]] QString toJsonText() const;

    friend bool operator==(const FavoriteEntry&, const FavoriteEntry&) = default;
};

// ISO 8601 with milliseconds; "Z" for UTC, no zone for local time (other zones are written as UTC).
[[nodiscard]] QString formatStoredTimestamp(const QDateTime& dateTime);

// A comparable key of a media URL: "telegram|channel/42" for a public post link (also its "s/"
// preview form), "local-stream|<chat>/<message>" for a helper stream or download URL on the
// loopback host (any port, query or token), else the trimmed URL in lower case.
[[nodiscard]] QString normalizeMediaUrlKey(const QString& url);

// "title|" + the title's ASCII letters and digits in lower case; "url|" + the source's key when
// the title has none.
[[nodiscard]] QString recentIdentityKey(const RecentPlaybackEntry& entry);

// Same identity, same URL key, or the same (non-blank) Telegram source.
[[nodiscard]] bool sameRecentPlayback(const RecentPlaybackEntry& a, const RecentPlaybackEntry& b);

// Readable entries in stored order, the first of each identity kept.
[[nodiscard]] QList<RecentPlaybackEntry> decodeRecentList(const QStringList& texts);
// Readable entries in stored order; nothing is de-duplicated.
[[nodiscard]] QList<FavoriteEntry> decodeFavoriteList(const QStringList& texts);

template <typename Entry>
[[nodiscard]] QStringList entryTexts(const QList<Entry>& entries) {
    QStringList texts;
    texts.reserve(entries.size());
    for (const Entry& entry : entries) texts.append(entry.toJsonText());
    return texts;
}

}  // namespace solv::library
