/*
 * Posts a Telegram post link to a helper's "/resolve" endpoint and turns the JSON reply into a
 * stream URL and a download URL. Both must be absolute http or https URLs with a host. HTTP
 * failures become user texts through describeResolveError, which prefers a server detail except on
 * 401 and 403, then names time-outs, unreachable servers or servers that are not ready. Blank
 * inputs fail as PlaybackException before any request is made, and replies without usable links
 * fail after it.
 */
#include "app/telegram/playback_resolve_client.h"

#include <QJsonObject>
#include <QUrl>

#include "app/telegram/helper_errors.h"
#include "platform/http/http_client.h"
#include "platform/json/lenient.h"

namespace solv::telegram {

namespace {

constexpr auto kRejectedText =
    "Playback server rejected this video link. Please check the server URL and media link.";
constexpr auto kUnauthorizedText = "Playback server session is not authorized. Please sign in again.";
constexpr auto kTooSlowText = "Playback server took too long. Please retry or check the server settings.";
constexpr auto kUnreachableText = "Could not reach playback server. Please check your connection.";
constexpr auto kNotReadyText = "Playback server is not ready. Please try again.";

// The first of the keys whose value is not null, as trimmed text.
QString firstPresentText(const QVariantMap& reply, const char* key, const char* otherKey) {
    // Keys are tried in order, so the camelCase key wins over its snake_case twin when both are
    // set. A present but null value falls through to the other key.
    for (const char* name : {key, otherKey}) {
        const auto found = reply.constFind(QString::fromLatin1(name));
        if (found != reply.constEnd() && !json::isNullValue(*found)) return json::textForm(*found).trimmed();
    }
    return {};
}

QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

QCoro::Task<ResolvedStream> resolveLink(QString baseUrl, QString link) {
    const QString base = withoutTrailingSlashes(baseUrl.trimmed());
    if (base.isEmpty()) throw PlaybackException(QStringLiteral("Playback server URL is missing."));
    const QString trimmedLink = link.trimmed();
    if (trimmedLink.isEmpty()) throw PlaybackException(QStringLiteral("Video source link is missing."));

    http::HttpClientOptions options;
    // Helper-reply body limits apply. The receive wait of 40 s is four times the connect and send
    // waits.
    options.setLimits(http::BodyKind::HelperReply);
    const http::HttpClient client(std::move(options));
    http::HttpRequest request = http::HttpRequest::post(base + QStringLiteral("/resolve"));
    request.connectTimeout = std::chrono::seconds(10);
    request.sendTimeout = std::chrono::seconds(10);
    request.receiveTimeout = std::chrono::seconds(40);
    // The same trimmed link is sent under three keys, so a server reading any one of these names
    // receives it.
    request.setJsonBody(QJsonObject{{QStringLiteral("telegram_url"), trimmedLink},
                                    {QStringLiteral("telegramUrl"), trimmedLink},
                                    {QStringLiteral("url"), trimmedLink}});
    QVariantMap reply;
    try {
        const http::HttpResponse response = co_await client.request(std::move(request));
        // A body cut short can arrive as a finished reply; it fails here as unreadable.
        reply = response.json().toObject().toVariantMap();
    } catch (const http::HttpException& failure) {
        // Only HttpException is translated here; any other exception type escapes unchanged.
        throw PlaybackException(describeResolveError(failure));
    }
    ResolvedStream stream{firstPresentText(reply, "streamUrl", "stream_url"),
                          firstPresentText(reply, "downloadUrl", "download_url")};
    // Both links are required. A reply with only a stream URL, or with a relative one such as
    // "/s/1", fails here.
    if (!isHttpUrlWithHost(stream.streamUrl) || !isHttpUrlWithHost(stream.downloadUrl)) {
        throw PlaybackException(QStringLiteral("Playback server did not return stream links."));
    }
    co_return stream;
}

}  // namespace

QCoro::Task<ResolvedStream> PlaybackResolveClient::resolve(QString baseUrl, QString link) const {
    return resolveLink(std::move(baseUrl), std::move(link));
}

// The checks run in order. A 400 whose detail is not the stock "Bad Request" shows that detail,
// and otherwise shows the rejected text. 401 and 403 always give the sign-in text, even with a
// detail. Any other detail wins over the kind-based texts. Example: a 502 with no detail and no
// time-out kind gives the not-ready text.
QString describeResolveError(const http::HttpException& failure) {
    const std::optional<int> status = failure.status();
    const QString detail = failure.detail().value_or(QString()).trimmed();
    if (status == 400) {
        return !detail.isEmpty() && detail != QStringLiteral("Bad Request") ? detail : QString::fromLatin1(kRejectedText);
    }
    if (status == 401 || status == 403) return QString::fromLatin1(kUnauthorizedText);
    if (!detail.isEmpty()) return detail;
    switch (failure.kind()) {
        case http::HttpErrorKind::ConnectTimeout:
        case http::HttpErrorKind::ReceiveTimeout:
        case http::HttpErrorKind::Deadline:
            return QString::fromLatin1(kTooSlowText);
        default:
            break;
    }
    // With no status, or a status below 500, the server counts as unreachable; 500 and above gives
    // the not-ready text.
    if (!status || *status < 500) return QString::fromLatin1(kUnreachableText);
    return QString::fromLatin1(kNotReadyText);
}

bool isHttpUrlWithHost(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !url.host().isEmpty();
}

}  // namespace solv::telegram
