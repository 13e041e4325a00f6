// What a play or download request names: a title, an episode of it and a source. Two requests
// for the same video share a source key even when their links are spelled differently, and the
// identity key tells requests apart in maps and file names.
#pragma once

#include "app/media/series_playback_context.h"
#include "app/media/title_source.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace solv::media {

using media::SeriesPlaybackContext;

// The optional parts of a request. The chat and the message id name a whole title's post and are
// left empty for an episode.
struct MediaRequestDetails {
    QString mediaId{};
    QString telegramChat{};
    std::optional<qint64> telegramMessageId{};
    int seasonNumber = 0;
    QString episodeLabel{};
    std::optional<SeriesPlaybackContext> seriesPlayback{};
};

class MediaRequestIdentity {
public:
    // 64 lower-case hexadecimal characters.
    [[nodiscard]] const QString& key() const { return key_; }
    [[nodiscard]] const QString& canonicalLink() const { return canonicalLink_; }
    // Exactly as the caller gave it, untrimmed.
    [[nodiscard]] const QString& sourceLink() const { return sourceLink_; }
    [[nodiscard]] const QString& mediaId() const { return mediaId_; }
    [[nodiscard]] const std::optional<SeriesPlaybackContext>& seriesPlayback() const { return seriesPlayback_; }
    [[nodiscard]] int seasonNumber() const { return seasonNumber_; }
    [[nodiscard]] const QString& episodeLabel() const { return episodeLabel_; }

    [[nodiscard]] QString effectiveMediaId() const;
    [[nodiscard]] int effectiveSeasonNumber() const;
    [[nodiscard]] QString effectiveEpisodeLabel() const;
    [[nodiscard]] bool isEpisodeRequest() const;
    // The non-empty source keys of the canonical link and the source link: none, one or two.
    [[nodiscard]] QStringList sourceKeys() const;

private:
    friend MediaRequestIdentity buildMediaRequestIdentity(const QString&, const QString&, const QString&,
                                                          const MediaRequestDetails&);
    MediaRequestIdentity() = default;

    QString key_;
    QString canonicalLink_;
    QString sourceLink_;
    QString mediaId_;
    std::optional<SeriesPlaybackContext> seriesPlayback_;
    int seasonNumber_ = 0;
    QString episodeLabel_;
};

// With a series context, its current episode's season and label replace the given ones, and its
// series id stands in for an empty media id.
[[nodiscard]] MediaRequestIdentity buildMediaRequestIdentity(const QString& sourceLink,
                                                             const QString& ingestBaseUrl,
                                                             const QString& telegramUrl,
                                                             const MediaRequestDetails& details = {});

// The compact JSON array the identity key digests: [mediaId, season, label, sourceLink, canonicalLink].
[[nodiscard]] QByteArray identityText(const QString& mediaId, int seasonNumber, const QString& episodeLabel,
                                      const QString& sourceLink, const QString& canonicalLink);

// "post:<post link, lower case>" for anything that carries a Telegram post, "http:<url>" for a
// remote http(s) URL, "" for everything else (loopback, the helper's own streaming paths, URLs
// with user information, other schemes).
[[nodiscard]] QString sourceKeyFor(const QString& link);

// A saved video as the lookup sees it: of its source, the media id, the source URL and the series
// context decide whether it fits a request.
struct SavedCopyFields {
    QString contentScope{};  // "movie", "episode" or "" for older records
    TitleSource source{};
};

// 2: the same source; 1: the same title (and episode); 0: not this request.
[[nodiscard]] int scoreSavedDownload(const MediaRequestIdentity& identity, const SavedCopyFields& record);

// A saved vault file found for a request.
struct SavedCopyMatch {
    QString path;
    std::optional<SeriesPlaybackContext> seriesPlayback;

    friend bool operator==(const SavedCopyMatch&, const SavedCopyMatch&) = default;
};

}  // namespace solv::media
