/*
 * Classifies and rewrites the text of playback sources, finds the post a source carries, and turns
 * raw playback errors into user texts. Host names come only from linkHosts(), which parses the
 * build's deployment tables once and serves every later call. Telegram post recognition is
 * layered: normalizeTelegramPostLink checks direct links, telegramLinkFromProxyUrl looks inside
 * helper URLs, and telegramLinkFromChat builds a link from a chat and message. chooseTelegramLink
 * and buildPlaybackSources combine those three steps. Every post link is rebuilt on the primary
 * host, so two spellings of one post compare equal as plain strings.
 */
#include "app/media/link_rules.h"

#include "platform/json/lenient.h"
#include "solvantine/build_config.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <utility>

namespace solv::media {

using namespace solv::json;

using media::MediaLink;
using media::MediaLinkMode;

namespace {

using QueryParameters = QList<std::pair<QString, QString>>;

// Splits a ';'-separated table, then trims and lower-cases each entry and drops blanks, so "A; ;b"
// gives ["a", "b"] and the table's order is kept.
QStringList parseHostTable(const char* table) {
    QStringList hosts;
    for (const QString& part : QString::fromUtf8(table).split(u';')) {
        const QString host = part.trimmed().toLower();
        if (!host.isEmpty()) hosts.append(host);
    }
    return hosts;
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isAsciiDigits(QStringView text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (!isAsciiDigit(c)) return false;
    return true;
}

// Letters, digits and "_", the characters of a public channel or user name.
bool isAsciiWord(QStringView text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && !isAsciiDigit(c) && c != u'_') return false;
    }
    return true;
}

// Gives "" when no primary host is configured, so every post-link builder then reports "not a post
// link" rather than a hostless URL.
QString canonicalLink(const QString& path) {
    const QString primary = linkHosts().telegramPrimary();
    if (primary.isEmpty()) return {};
    return QStringLiteral("https://") + primary + path;
}

// Every segment of the path, decoded one by one so an encoded "/" stays inside its segment.
QStringList pathSegments(const QUrl& url) {
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/')) path.remove(0, 1);
    // Empty segments inside the path stay in place, so "/a//b" gives ["a", "", "b"];
    // nonEmptySegments drops them.
    if (path.isEmpty()) return {};
    QStringList segments = path.split(u'/');
    for (QString& segment : segments) segment = QUrl::fromPercentEncoding(segment.toUtf8());
    return segments;
}

QStringList nonEmptySegments(const QUrl& url) {
    QStringList segments = pathSegments(url);
    segments.removeAll(QString());
    return segments;
}

QString decodeQueryComponent(QStringView text) {
    QByteArray bytes = text.toUtf8();
    // '+' is turned into a space before percent-decoding, so a literal plus sent as "%2B" survives
    // as '+'.
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}

QString encodeQueryComponent(const QString& text) {
    // Mirrors decodeQueryComponent: spaces go out as '+', and any other character outside the
    // unreserved set is percent-encoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(text).replace("%20", "+"));
}

// Decoded parameters in first-seen order; a repeated key keeps its last value.
QueryParameters queryParameters(const QUrl& url) {
    QueryParameters parameters;
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty()) return parameters;
    for (const QString& part : query.split(u'&')) {
        const qsizetype eq = part.indexOf(u'=');
        // Parts with an empty key ("=x") and empty parts ("a&&b") are skipped; a part without '='
        // gives its key an empty value.
        if (eq == 0 || part.isEmpty()) continue;
        const QString key = decodeQueryComponent(eq < 0 ? QStringView(part) : QStringView(part).left(eq));
        const QString value = eq < 0 ? QString() : decodeQueryComponent(QStringView(part).mid(eq + 1));
        bool replaced = false;
        for (auto& parameter : parameters) {
            if (parameter.first == key) {
                parameter.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced) parameters.append({key, value});
    }
    return parameters;
}

// Returns "" both for an absent key and for a key with an empty value; rawQueryValue is the
// function that tells these two apart.
QString parameterValue(const QueryParameters& parameters, const QString& key) {
    for (const auto& parameter : parameters)
        if (parameter.first == key) return parameter.second;
    return {};
}

void removeParameter(QueryParameters& parameters, const QString& key) {
    // Removes every entry with the key, though queryParameters never yields duplicates.
    parameters.removeIf([&key](const auto& parameter) { return parameter.first == key; });
}

// The first value of a key in the raw query, none when no part has the key.
std::optional<QString> rawQueryValue(const QString& query, const QString& key) {
    // Unlike queryParameters, this returns the first occurrence, not the last, and gives an empty
    // string (not nullopt) for a bare key without '='.
    if (query.isEmpty()) return std::nullopt;
    for (const QString& part : query.split(u'&')) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq == 0) continue;
        const QStringView name = eq < 0 ? QStringView(part) : QStringView(part).left(eq);
        if (decodeQueryComponent(name) == key)
            return eq < 0 ? QString() : decodeQueryComponent(QStringView(part).mid(eq + 1));
    }
    return std::nullopt;
}

int effectivePort(const QUrl& url) {
    const QString scheme = url.scheme();
    const int fallback = scheme == QLatin1String("http") ? 80 : scheme == QLatin1String("https") ? 443 : -1;
    return url.port(fallback);
}

// The identity used for de-duplication: the post a URL carries, directly or inside a helper URL,
// or else the trimmed URL itself. Two helper URLs carrying one post therefore collide.
QString sourceKey(const QString& url) {
    QString key = normalizeTelegramPostLink(url);
    if (key.isEmpty()) key = telegramLinkFromProxyUrl(url);
    if (key.isEmpty()) key = url.trimmed();
    return key;
}

// Tries three places in turn: the last "id" query value (trimmed), the segment after "d" as in
// "/file/d/<id>/view", and then the first raw "id" value. For "?id=X&id=" the last value is empty,
// so the raw lookup returns "X".
std::optional<QString> driveFileId(const QUrl& url) {
    const QString id = parameterValue(queryParameters(url), QStringLiteral("id")).trimmed();
    if (!id.isEmpty()) return id;
    const QStringList segments = nonEmptySegments(url);
    const qsizetype d = segments.indexOf(QStringLiteral("d"));
    if (d >= 0 && d + 1 < segments.size()) return segments.at(d + 1);
    const std::optional<QString> raw = rawQueryValue(url.query(QUrl::FullyEncoded), QStringLiteral("id"));
    if (raw && !raw->isEmpty()) return raw;
    return std::nullopt;
}

// Drops "dl" and "raw", and moves a non-empty "rlkey" to the end with its first raw value. Stream
// mode appends "raw=1" on the same host. Download mode switches to the direct host when one is
// configured. So "?dl=0&rlkey=K" in stream mode becomes "?rlkey=K&raw=1".
QString rewriteDropboxLink(QUrl url, MediaLinkMode mode) {
    const LinkHosts& hosts = linkHosts();
    QueryParameters parameters = queryParameters(url);
    const std::optional<QString> rlkey =
        rawQueryValue(url.query(QUrl::FullyEncoded), QStringLiteral("rlkey"));
    removeParameter(parameters, QStringLiteral("dl"));
    removeParameter(parameters, QStringLiteral("raw"));
    if (rlkey && !rlkey->isEmpty()) {
        removeParameter(parameters, QStringLiteral("rlkey"));
        parameters.append({QStringLiteral("rlkey"), *rlkey});
    }
    if (mode == MediaLinkMode::stream) {
        parameters.append({QStringLiteral("raw"), QStringLiteral("1")});
    } else if (!hosts.dropboxDirectHost().isEmpty()) {
        url.setHost(hosts.dropboxDirectHost());
    }
    // With nothing left, a null query removes the '?' entirely instead of leaving an empty one.
    if (parameters.isEmpty()) {
        url.setQuery(QString());
    } else {
        QStringList parts;
        for (const auto& [key, value] : parameters)
            parts.append(encodeQueryComponent(key) + u'=' + encodeQueryComponent(value));
        // The parts are already encoded here, so strict mode keeps them as written.
        url.setQuery(parts.join(u'&'), QUrl::StrictMode);
    }
    // Setting a null fragment drops an empty trailing '#'.
    if (url.fragment().isEmpty()) url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded);
}

const QRegularExpression& bareChatPostPattern() {
    // Scheme-less "@name/15", "name/15/3" or "c/12/15"; the last form passes because "c" is a
    // word.
    static const QRegularExpression pattern(QStringLiteral("^@?[A-Za-z0-9_]+/[0-9]+(?:/[0-9]+)?$"));
    return pattern;
}

}  // namespace

// A function-local static, so the three tables are parsed on the first call only and in a
// thread-safe way; the member order is telegram, drive, dropbox.
const LinkHosts& linkHosts() {
    static const LinkHosts hosts{parseHostTable(build::deployment::kTelegramLinkHosts),
                                 parseHostTable(build::deployment::kGoogleDriveHosts),
                                 parseHostTable(build::deployment::kDropboxDomains)};
    return hosts;
}

QString normalizeTelegramPostLink(const QString& text) {
    const LinkHosts& hosts = linkHosts();
    QString link = text.trimmed();
    if (link.isEmpty()) return {};

    if (!link.contains(QLatin1String("://"))) {
        const QString lower = link.toLower();
        bool onLinkHost = false;
        for (const QString& host : hosts.telegram) {
            if (lower.startsWith(host + u'/') || lower.startsWith(QStringLiteral("www.") + host + u'/')) {
                onLinkHost = true;
                break;
            }
        }
        if (onLinkHost) {
            link.prepend(QStringLiteral("https://"));
        } else if (bareChatPostPattern().match(link).hasMatch() && !hosts.telegramPrimary().isEmpty()) {
            if (link.startsWith(u'@')) link.remove(0, 1);
            link = QStringLiteral("https://") + hosts.telegramPrimary() + u'/' + link;
        } else {
            return {};
        }
    }

    const QUrl url(link);
    if (!url.isValid()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
    QString host = url.host().toLower();
    if (host.startsWith(QLatin1String("www."))) host.remove(0, 4);
    if (!hosts.telegram.contains(host)) return {};

    QStringList segments = nonEmptySegments(url);
    // A leading "s" path segment is dropped, so "/s/name/15" reads as "/name/15".
    if (!segments.isEmpty() && segments.first() == QLatin1String("s")) segments.removeFirst();
    if (segments.size() < 2) return {};
    const std::optional<qint64> message = json::parseDecimalInteger(segments.last());
    if (!message || *message <= 0) return {};
    // The message is written back from the parsed number rather than copied from the segment text,
    // and segments between the chat and the last one are ignored, so "/name/3/15" gives
    // "/name/15".
    const QString messageText = QString::number(*message);

    if (segments.first() == QLatin1String("c")) {
        // A private chat needs a numeric chat id: "/c/12/15" gives "/c/12/15", and "/c/x/15" or
        // "/c/15" gives "".
        if (segments.size() < 3 || !isAsciiDigits(segments.at(1))) return {};
        return canonicalLink(QStringLiteral("/c/") + segments.at(1) + u'/' + messageText);
    }
    static const QStringList reserved{QStringLiteral("joinchat"), QStringLiteral("share"),
                                      QStringLiteral("addstickers"), QStringLiteral("proxy"),
                                      QStringLiteral("socks")};
    // Reserved first segments name invite, share, sticker and proxy pages, not channels, so they
    // never form a post link.
    if (!isAsciiWord(segments.first()) || reserved.contains(segments.first())) return {};
    return canonicalLink(u'/' + segments.first() + u'/' + messageText);
}

bool isTelegramPostLink(const QString& text) {
    return !normalizeTelegramPostLink(text).isEmpty();
}

QString telegramLinkFromChat(const QString& chat, std::optional<qint64> messageId) {
    QString name = chat.trimmed();
    if (name.startsWith(u'@')) name.remove(0, 1);
    if (name.isEmpty() || !messageId || *messageId < 1) return {};
    const QString message = QString::number(*messageId);
    // A "-100" prefix marks a private chat id: "-1001234" with message 7 gives "/c/1234/7". A bare
    // "-100" falls through to "" because neither the digit check nor the word check accepts it.
    if (name.startsWith(QLatin1String("-100")) && isAsciiDigits(QStringView(name).mid(4)))
        return canonicalLink(QStringLiteral("/c/") + name.mid(4) + u'/' + message);
    if (isAsciiDigits(name)) return canonicalLink(QStringLiteral("/c/") + name + u'/' + message);
    if (isAsciiWord(name)) return canonicalLink(u'/' + name + u'/' + message);
    return {};
}

QString telegramLinkFromProxyUrl(const QString& url) {
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid()) return {};
    const QueryParameters parameters = queryParameters(parsed);
    // The query keys are tried in this order, and the first one whose value normalizes to a post
    // wins.
    for (const char* key : {"url", "telegram_url", "telegramUrl"}) {
        const QString link = normalizeTelegramPostLink(parameterValue(parameters, QString::fromLatin1(key)));
        if (!link.isEmpty()) return link;
    }
    const QStringList segments = pathSegments(parsed);
    // Scans every "stream" or "download" segment that has two more segments after it, and keeps
    // scanning when a candidate fails. "/api/stream/@name/15" gives "/name/15", while an empty
    // chat segment from "//" never matches.
    for (qsizetype i = 0; i + 2 < segments.size(); ++i) {
        if (segments.at(i) != QLatin1String("stream") && segments.at(i) != QLatin1String("download"))
            continue;
        const QString link =
            telegramLinkFromChat(segments.at(i + 1), json::parseDecimalInteger(segments.at(i + 2)));
        if (!link.isEmpty()) return link;
    }
    return {};
}

QString chooseTelegramLink(const QString& sourceUrl, const QString& fallbackLink, const QString& chat,
                           std::optional<qint64> messageId, const QString& ingestBaseUrl) {
    const QString source = sourceUrl.trimmed();
    if (QString link = normalizeTelegramPostLink(source); !link.isEmpty()) return link;
    if (QString link = telegramLinkFromProxyUrl(source); !link.isEmpty()) return link;

    // Reached only when the source itself carries no post; an empty source goes straight to the
    // fallbacks.
    if (!source.isEmpty()) {
        const QUrl url(source);
        bool loopback = false;
        bool sameOriginIngest = false;
        if (url.isValid()) {
            const QString host = url.host().toLower();
            loopback = isLoopbackHost(host);
            const QUrl ingest(ingestBaseUrl.trimmed());
            // Same origin means equal scheme, case-insensitive host and effective port. The path
            // must also contain a "stream" or "download" segment somewhere. An invalid source URL
            // leaves both flags false and so yields "".
            if (ingest.isValid() && !ingest.host().isEmpty() && url.scheme() == ingest.scheme() &&
                host == ingest.host().toLower() && effectivePort(url) == effectivePort(ingest)) {
                const QStringList segments = pathSegments(url);
                sameOriginIngest = segments.contains(QStringLiteral("stream")) ||
                                   segments.contains(QStringLiteral("download"));
            }
        }
        // A plain web source carries no post of its own.
        if (!loopback && !sameOriginIngest) return {};
    }
    // The fallback link is preferred over the chat and message id.
    if (QString link = normalizeTelegramPostLink(fallbackLink); !link.isEmpty()) return link;
    return telegramLinkFromChat(chat, messageId);
}

bool isLoopbackHost(const QString& host) {
    const QString lower = host.toLower();
    return lower == QLatin1String("localhost") || lower == QLatin1String("127.0.0.1") ||
           lower == QLatin1String("::1") || lower == QLatin1String("[::1]");
}

bool isLocalFilePath(const QString& text) {
    const QString path = text.trimmed();
    if (path.isEmpty()) return false;
    const QUrl url(path);
    if (url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) return true;
    // QUrl reads "C:" as a one-letter scheme, so drive-letter paths are checked by hand, with an
    // ASCII letter followed by ":\" or ":/".
    if (path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 0x80 && path.at(1) == u':' &&
        (path.at(2) == u'\\' || path.at(2) == u'/'))
        return true;
    // A leading '/' is an absolute path and a leading "\\" is a network path.
    return path.startsWith(u'/') || path.startsWith(QLatin1String("\\\\"));
}

QString rewriteCloudStorageLink(const QString& url, MediaLinkMode mode) {
    const LinkHosts& hosts = linkHosts();
    const QString source = url.trimmed();
    if (source.isEmpty()) return {};
    const QUrl parsed(source);
    // Text that does not parse or has no scheme is returned trimmed, not as "".
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return source;
    const QString host = parsed.host().toLower();

    // Drive hosts must match exactly, with no subdomains. Without a file id or a configured
    // download host the link stays as it is.
    if (hosts.drive.contains(host)) {
        const std::optional<QString> id = driveFileId(parsed);
        if (!id || hosts.driveDownloadHost().isEmpty()) return source;
        return QStringLiteral("https://") + hosts.driveDownloadHost() + QStringLiteral("/download?id=") +
               encodeQueryComponent(*id) + QStringLiteral("&export=download&confirm=t");
    }

    const auto onDomain = [&host](const QString& domain) {
        return !domain.isEmpty() && (host == domain || host.endsWith(u'.' + domain));
    };
    const QString content = hosts.dropboxContentDomain();
    // Links on the content domain are direct already.
    if ((onDomain(hosts.dropboxWebDomain()) || onDomain(content)) &&
        (content.isEmpty() || !host.contains(content)))
        return rewriteDropboxLink(parsed, mode);
    return source;
}

QList<MediaLink> buildPlaybackSources(const QList<MediaLink>& links, const QString& ownLink) {
    QList<MediaLink> sources;
    QSet<QString> seen;
    // Keeps the first link for each key, with its own label, in input order; links whose trimmed
    // URL is empty give an empty key and are skipped.
    for (const MediaLink& link : links) {
        const QString key = sourceKey(link.url);
        if (key.isEmpty() || seen.contains(key)) continue;
        seen.insert(key);
        sources.append(link);
    }
    const QString own = ownLink.trimmed();
    // The own link goes first, trimmed, only when no kept link already carries the same post or
    // URL.
    if (own.isEmpty() || seen.contains(sourceKey(own))) return sources;
    sources.prepend(
        MediaLink{sources.isEmpty() ? QStringLiteral("Server 1") : QStringLiteral("Original"), own});
    return sources;
}

QString normalizePlaybackError(const QString& errorText) {
    static const QRegularExpression platformPrefix(QStringLiteral(R"(PlatformException\([^,]+,\s*)"));
    static const QRegularExpression emptyDetails(QStringLiteral(R"(,\s*null,\s*null\)?$)"));

    QString text = errorText.trimmed();
    // Removes every "PlatformException(<code>, " wrapper opening.
    text.remove(platformPrefix);
    // Then removes trailing empty details: ", null, null" with or without its closing parenthesis.
    if (const QRegularExpressionMatch match = emptyDetails.match(text); match.hasMatch())
        text.remove(match.capturedStart(), match.capturedLength());
    // Only the wrapper's own closing parenthesis goes: "failed (HTTP 404)" keeps its own.
    if (text.endsWith(u')') && text.count(u')') > text.count(u'(')) text.chop(1);
    text = text.trimmed();

    // The checks run in order, so a bad-request text wins over one that also mentions a
    // connection; the connection and socket checks ignore letter case.
    if (text.contains(QLatin1String(R"({"detail":"Bad Request"})")) ||
        text.contains(QLatin1String("{detail: Bad Request}")) || text == QLatin1String("Bad Request"))
        return QStringLiteral(
            "Playback server rejected this video link. Please try again or use another server.");
    if (text.contains(QLatin1String("Invalid Telegram public link")) ||
        text.contains(QLatin1String("Invalid media source link")))
        return QStringLiteral("This video link is not a supported media source. Opening it directly.");
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("connection")) || lower.contains(QLatin1String("socket")))
        return QStringLiteral("Connection interrupted. Please try again.");
    if (text.isEmpty()) return QStringLiteral("Playback could not be started.");
    return hideServiceWord(text);
}

QString normalizePlaybackError(const std::exception& error) {
    // what() is read as UTF-8.
    return normalizePlaybackError(QString::fromUtf8(error.what()));
}

QString hideServiceWord(const QString& text) {
    static const QRegularExpression qualified(
        QStringLiteral(R"(\btelegram\s+(account|session|login|code|post|channel|video)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression word(QStringLiteral(R"(\btelegram\b)"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString result = text.trimmed();
    // Qualified phrases go first, each reduced to its second word; done the other way round,
    // "Telegram session" would become "service session".
    result.replace(qualified, QStringLiteral("\\1"));
    // Whole words only, in any case, so "telegramUrl" stays as it is.
    result.replace(word, QStringLiteral("service"));
    return result;
}

}  // namespace solv::media
