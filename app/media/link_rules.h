// Text rules for playback sources: telling Telegram posts, helper URLs, cloud-drive links, web
// URLs and local files apart, turning them into something playable, and cleaning playback errors
// into user texts. Pure functions; unparsable input gives "" (the rewrite gives the trimmed input).
#pragma once

#include "app/media/media_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace solv::media {

inline constexpr const char* kPlaybackNotReadyText =
    "Playback is not ready. Please sign in again or check desktop playback settings.";

// The deployment's host tables, lower-cased, in their configured order.
struct LinkHosts {
    QStringList telegram;  // primary link host first, then the alternatives
    QStringList drive;     // web, docs, download host
    QStringList dropbox;   // web domain, content domain, direct-download host

    [[nodiscard]] QString telegramPrimary() const { return telegram.value(0); }
    [[nodiscard]] QString driveDownloadHost() const { return drive.value(2); }
    [[nodiscard]] QString dropboxWebDomain() const { return dropbox.value(0); }
    [[nodiscard]] QString dropboxContentDomain() const { return dropbox.value(1); }
    [[nodiscard]] QString dropboxDirectHost() const { return dropbox.value(2); }
};

// Read once from the build's deployment settings.
[[nodiscard]] const LinkHosts& linkHosts();

// "https://<primary host>/<name>/<message>" or ".../c/<chat id>/<message>", or "" when the text
// is not a post link (scheme-less forms such as "@name/15" and "c/12/15" are accepted).
[[nodiscard]] QString normalizeTelegramPostLink(const QString& text);
[[nodiscard]] bool isTelegramPostLink(const QString& text);

// A post link from a chat ("@name", "name", a chat id, or "-100" and a chat id) and a message id.
[[nodiscard]] QString telegramLinkFromChat(const QString& chat, std::optional<qint64> messageId);

// The post carried by a helper or media-service URL: in its "url", "telegram_url" or
// "telegramUrl" query parameter, or as ".../stream|download/<chat>/<message>" in its path.
[[nodiscard]] QString telegramLinkFromProxyUrl(const QString& url);

// The post a source stands for. A plain web source carries none; the fallback link and the chat
// are used only without a source or for a loopback or same-origin ingest URL without a post.
[[nodiscard]] QString chooseTelegramLink(const QString& sourceUrl, const QString& fallbackLink,
                                         const QString& chat, std::optional<qint64> messageId,
                                         const QString& ingestBaseUrl = {});

// "localhost", "127.0.0.1", "::1" or "[::1]", in any letter case.
[[nodiscard]] bool isLoopbackHost(const QString& host);

// A file URI, a drive-letter path, an absolute path or a network path.
[[nodiscard]] bool isLocalFilePath(const QString& text);

// A Drive share link as its direct download link; a Dropbox web link as a raw stream link or a
// direct download link; anything else trimmed and otherwise unchanged.
[[nodiscard]] QString rewriteCloudStorageLink(const QString& url, media::MediaLinkMode mode);

// The sources offered for a title or an episode: links de-duplicated by the post they carry (or
// their trimmed URL), with the own Telegram link in front ("Original", or "Server 1" when alone)
// unless one of them already carries it.
[[nodiscard]] QList<media::MediaLink> buildPlaybackSources(const QList<media::MediaLink>& links,
                                                               const QString& ownLink);

// A user text for a playback failure, without platform-error wrapping or the service's name.
[[nodiscard]] QString normalizePlaybackError(const QString& errorText);
[[nodiscard]] QString normalizePlaybackError(const std::exception& error);

// "Telegram session" becomes "session", any other "Telegram" becomes "service".
[[nodiscard]] QString hideServiceWord(const QString& text);

}  // namespace solv::media
