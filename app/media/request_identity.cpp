/*
 * Builds the identity of a play or download request, derives the source keys that let differently
 * spelled links to one video compare equal, and scores a saved download against a request. The
 * effective getters let a series context override the stored season and label, and scoring uses
 * them for the request side. The identity key is a SHA-256 of the compact JSON from identityText,
 * so changing that text's fields, order or encoding gives different keys for the same request.
 */
#include "app/media/request_identity.h"

#include "app/media/link_rules.h"
#include "platform/json/json_value.h"

#include <QCryptographicHash>
#include <QUrl>

namespace solv::media {

namespace {

// Values of a record's contentScope; an empty scope, from older records, matches neither, so such
// a record is judged by its series context alone.
constexpr QLatin1String kMovieScope("movie");
constexpr QLatin1String kEpisodeScope("episode");

// The helper serves its streams under these paths; such a URL names no video of its own.
constexpr QLatin1String kHelperPaths[] = {QLatin1String("/__media/"), QLatin1String("/__telegram_media/"),
                                          QLatin1String("/__telegram_bridge/")};

}  // namespace

QString MediaRequestIdentity::effectiveMediaId() const {
    if (!mediaId_.isEmpty()) return mediaId_;
    return seriesPlayback_ ? seriesPlayback_->seriesId() : QString();
}

int MediaRequestIdentity::effectiveSeasonNumber() const {
    return seriesPlayback_ ? seriesPlayback_->currentEpisode().seasonNumber : seasonNumber_;
}

QString MediaRequestIdentity::effectiveEpisodeLabel() const {
    return seriesPlayback_ ? seriesPlayback_->currentEpisode().label : episodeLabel_;
}

// One of season or label is enough to make this an episode request, but scoreSavedDownload then
// refuses any record unless both are present.
bool MediaRequestIdentity::isEpisodeRequest() const {
    return effectiveSeasonNumber() > 0 || !effectiveEpisodeLabel().isEmpty();
}

QStringList MediaRequestIdentity::sourceKeys() const {
    QStringList keys;
    // Canonical link first; when both links give the same key, for example two spellings of one
    // post, only one entry is kept.
    for (const QString& link : {canonicalLink_, sourceLink_}) {
        const QString key = sourceKeyFor(link);
        if (!key.isEmpty() && !keys.contains(key)) keys.append(key);
    }
    return keys;
}

QByteArray identityText(const QString& mediaId, int seasonNumber, const QString& episodeLabel,
                        const QString& sourceLink, const QString& canonicalLink) {
    return json::toJsonText(QVariantList{mediaId, qint64(seasonNumber), episodeLabel, sourceLink, canonicalLink});
}

MediaRequestIdentity buildMediaRequestIdentity(const QString& sourceLink, const QString& ingestBaseUrl,
                                               const QString& telegramUrl, const MediaRequestDetails& details) {
    MediaRequestIdentity identity;
    identity.canonicalLink_ = media::chooseTelegramLink(sourceLink, telegramUrl, details.telegramChat,
                                                           details.telegramMessageId, ingestBaseUrl);
    identity.sourceLink_ = sourceLink;
    identity.seriesPlayback_ = details.seriesPlayback;
    if (const auto& context = details.seriesPlayback) {
        identity.seasonNumber_ = context->currentEpisode().seasonNumber;
        identity.episodeLabel_ = context->currentEpisode().label;
    } else {
        identity.seasonNumber_ = details.seasonNumber;
        identity.episodeLabel_ = details.episodeLabel;
    }
    // The same fallback as effectiveMediaId, so the hashed media id is the series id when no media
    // id was given.
    identity.mediaId_ = !details.mediaId.isEmpty() ? details.mediaId
                        : details.seriesPlayback ? details.seriesPlayback->seriesId()
                                                 : QString();
    // The untrimmed source link goes into the hash as well, so two links differing only in
    // surrounding spaces give different identity keys even though their source keys are equal.
    identity.key_ = QString::fromLatin1(
        QCryptographicHash::hash(identityText(identity.mediaId_, identity.seasonNumber_, identity.episodeLabel_,
                                              identity.sourceLink_, identity.canonicalLink_),
                                 QCryptographicHash::Sha256)
            .toHex());
    return identity;
}

QString sourceKeyFor(const QString& link) {
    const QString trimmed = link.trimmed();
    // A post link and a proxy URL wrapping a post give the same key, lower-cased so case
    // differences do not split it.
    QString post = media::normalizeTelegramPostLink(trimmed);
    if (post.isEmpty()) post = media::telegramLinkFromProxyUrl(trimmed);
    if (!post.isEmpty()) return QStringLiteral("post:") + post.toLower();

    const QUrl url(trimmed);
    if (!url.isValid()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
    // A URL with user information gets no key at all rather than a key with that part removed.
    if (url.host().isEmpty() || !url.userInfo().isEmpty()) return {};
    if (media::isLoopbackHost(url.host())) return {};
    const QString path = url.path(QUrl::FullyDecoded);
    for (const QLatin1String prefix : kHelperPaths) {
        if (path.startsWith(prefix)) return {};
    }
    // The URL written out again, so spellings that parse to the same URL share a key.
    return QStringLiteral("http:") + url.toString(QUrl::FullyEncoded);
}

int scoreSavedDownload(const MediaRequestIdentity& identity, const SavedCopyFields& record) {
    const QString requested = identity.effectiveMediaId();
    const auto& context = record.source.seriesPlayback;
    const QString& mediaId = record.source.mediaId;
    // The record's title is its media id, else its series id; when both are empty it names no
    // title and passes the check below.
    const QString saved = !mediaId.isEmpty() ? mediaId : context ? context->seriesId() : QString();
    // A title mismatch rejects only when both sides name a title.
    if (!requested.isEmpty() && !saved.isEmpty() && requested != saved) return 0;
    if (record.contentScope == kEpisodeScope && !context) return 0;
    if (record.contentScope == kMovieScope && context) return 0;

    const bool episodeRequest = identity.isEpisodeRequest();
    if (episodeRequest) {
        const int season = identity.effectiveSeasonNumber();
        const QString label = identity.effectiveEpisodeLabel();
        if (season < 1 || label.isEmpty()) return 0;
        if (!context && record.contentScope == kMovieScope) return 0;
        if (context && (context->seriesId() != requested || context->currentEpisode().seasonNumber != season ||
                        context->currentEpisode().label != label))
            return 0;
    } else if (context || record.contentScope == kEpisodeScope) {
        return 0;
    }

    const QString& given = record.source.sourceUrl;
    // A blank source URL falls back to the URL of the series context's selected source, if it has
    // one.
    QString source = given.trimmed().isEmpty() ? QString() : given;
    if (source.isEmpty() && context) {
        if (const auto selected = context->selectedSource()) source = selected->url;
    }
    // A shared source key scores 2 even when one side names no title.
    if (const QString key = sourceKeyFor(source); !key.isEmpty() && identity.sourceKeys().contains(key)) return 2;

    // Without a source match both sides must name the same title; an episode record then needs a
    // context, already checked against the episode above, and a movie needs the movie scope, so an
    // unscoped movie record scores 0.
    if (requested.isEmpty() || saved != requested) return 0;
    if (episodeRequest) return context ? 1 : 0;
    return record.contentScope == kMovieScope ? 1 : 0;
}

}  // namespace solv::media
