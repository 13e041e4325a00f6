/*
 * Sends HTTP requests and returns whole responses or streamed bodies, with redirects, time-outs,
 * cancellation and a body size limit. makePlan merges client options and an HttpRequest into a
 * Plan; an Exchange drives one QNetworkReply (Qt's, or Http1Reply for an own connection) through
 * its phases, re-sending itself on each followed redirect. The coroutines openExchange, readBody,
 * waitForBlock and readBlock check the exchange's state and co_await changed(); notify() resumes
 * the one waiting coroutine through a queued call. runRequest reads the whole body, runOpenStream
 * hands the exchange to an HttpStream, and a rejected status becomes an HttpException carrying the
 * headers and part of the body.
 */
#include "platform/http/http_client.h"

#include "platform/http/http1_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadStorage>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <coroutine>
#include <limits>
#include <map>

namespace solv::http {

namespace {

// After ten followed redirects a further redirect response is returned as it is.
constexpr int kMaxRedirects = 10;
// A rejected streamed response keeps at most this much of its body for the error.
constexpr qint64 kErrorBodyLimit = 1024 * 1024;

// One manager per thread: replies belong to the thread that made them.
QNetworkAccessManager* threadManager() {
    // QThreadStorage deletes each thread's manager when that thread ends. Redirects are left to
    // Exchange.
    static QThreadStorage<QNetworkAccessManager*> storage;
    if (!storage.hasLocalData()) {
        auto* manager = new QNetworkAccessManager;
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        storage.setLocalData(manager);
    }
    return storage.localData();
}

bool isHttpScheme(const QString& scheme) {
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 ||
           scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

bool isAbsoluteHttpUrl(const QString& text) {
    return text.startsWith(u"http://", Qt::CaseInsensitive) ||
           text.startsWith(u"https://", Qt::CaseInsensitive);
}

// Qt folds repeated field lines into one value joined by ", " (RFC 9110, 5.3), so a repeat shows
// as a comma outside quoted strings. Fields that are lists by definition, and those whose single
// value may hold a comma (dates, URLs, free text), cannot be told apart from a repeat and are
// answered as they came.
bool mayHoldComma(const QByteArray& lowerName) {
    // Names are lower case; callers pass the lowered name.
    static const QList<QByteArray> kNames = {"accept",
                                             "accept-charset",
                                             "accept-encoding",
                                             "accept-language",
                                             "accept-patch",
                                             "accept-ranges",
                                             "access-control-allow-headers",
                                             "access-control-allow-methods",
                                             "access-control-expose-headers",
                                             "allow",
                                             "alt-svc",
                                             "cache-control",
                                             "connection",
                                             "content-disposition",
                                             "content-encoding",
                                             "content-language",
                                             "content-location",
                                             "content-security-policy",
                                             "date",
                                             "expect",
                                             "expires",
                                             "forwarded",
                                             "if-match",
                                             "if-modified-since",
                                             "if-none-match",
                                             "if-range",
                                             "if-unmodified-since",
                                             "keep-alive",
                                             "last-modified",
                                             "link",
                                             "location",
                                             "pragma",
                                             "proxy-authenticate",
                                             "referer",
                                             "retry-after",
                                             "server",
                                             "server-timing",
                                             "set-cookie",
                                             "te",
                                             "trailer",
                                             "transfer-encoding",
                                             "upgrade",
                                             "user-agent",
                                             "vary",
                                             "via",
                                             "warning",
                                             "www-authenticate"};
    return kNames.contains(lowerName);
}

// Quotes toggle, and a backslash inside quotes skips the next byte: "\"a,b\"" gives false, "a, b"
// true, "\"x\\\"y\",z" true.
bool hasUnquotedComma(const QByteArray& value) {
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            return true;
        }
    }
    return false;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Removes every entry whose name matches without case.
void removeHeader(HeaderList& headers, const QString& name) {
    headers.removeIf([&](const auto& h) { return sameName(h.first, name); });
}

bool hasHeader(const HeaderList& headers, const QString& name) {
    for (const auto& h : headers) {
        if (sameName(h.first, name)) return true;
    }
    return false;
}

// A reply error that is not the response's own status: Qt also reports statuses as errors, some
// with codes of the protocol and proxy ranges (400 and 418 as ProtocolInvalidOperationError, 407
// as ProxyAuthenticationRequiredError), so once a status arrived only network-level codes and a
// broken message count.
bool isTransportError(QNetworkReply::NetworkError error, bool hasStatus) {
    // Without a status every error counts; with one, a 404 reported as ContentNotFoundError does
    // not, since only codes 1 to 99 and ProtocolFailure do.
    if (error == QNetworkReply::NoError) return false;
    if (!hasStatus) return true;
    const int code = static_cast<int>(error);
    return (code >= 1 && code <= 99) || error == QNetworkReply::ProtocolFailure;
}

// Unlisted codes get the generic text.
QString connectionText(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("The server refused the connection.");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("The server closed the connection.");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("The server's host name was not found.");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("The connection timed out.");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("The secure connection could not be established.");
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return QStringLiteral("The network is not available.");
        case QNetworkReply::OperationCanceledError:
            return QStringLiteral("The request was aborted.");
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
        case QNetworkReply::UnknownProxyError:
            return QStringLiteral("The proxy server failed.");
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolInvalidOperationError:
        case QNetworkReply::ProtocolFailure:
            return QStringLiteral("The server's response could not be read.");
        default:
            return QStringLiteral("The connection failed.");
    }
}

std::optional<Milliseconds> effectiveLimit(const std::optional<Milliseconds>& own,
                                           const std::optional<Milliseconds>& fallback) {
    // The request's own value wins even when it is zero, so zero or less turns the limit off
    // rather than falling back: own 0 ms with fallback 5000 ms gives no limit.
    const auto value = own ? own : fallback;
    if (!value || value->count() <= 0) return std::nullopt;
    return value;
}

// Whole numbers below 9e15 print as integers (42.0 gives "42"); other doubles use 17 significant
// digits. Null and undefined give an empty string.
QString jsonText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            const double d = value.toDouble();
            if (d == static_cast<double>(static_cast<qint64>(d)) && qAbs(d) < 9.0e15) {
                return QString::number(static_cast<qint64>(d));
            }
            return QString::number(d, 'g', 17);
        }
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        default:
            return {};
    }
}

// Any JSON value, scalars included; std::nullopt when the text is not JSON.
std::optional<QJsonValue> parseJson(QByteArray text) {
    // A UTF-8 byte order mark is dropped, and a blank body is a JSON null rather than nullopt.
    // Wrapping in brackets lets a bare scalar parse, and the size check rejects text like "1,2".
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    if (text.trimmed().isEmpty()) return QJsonValue();
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return std::nullopt;
    }
    return doc.array().first();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CancelToken

struct CancelToken::State {
    // State is shared by every copy of a token through the shared_ptr, so cancelling one copy
    // cancels all.
    bool cancelled = false;
    QString reason;
    quint64 nextId = 1;
    // Ordered by id, so callbacks run in the order they subscribed.
    std::map<quint64, std::function<void()>> callbacks;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

// Only the first cancel counts; an empty reason becomes the default. The local copy of state_
// keeps the state alive if a callback destroys this token, and each callback leaves the map before
// it runs, so unsubscribing from inside a callback works.
void CancelToken::cancel(const QString& reason) {
    if (state_->cancelled) return;
    state_->cancelled = true;
    state_->reason = reason.isEmpty() ? QString::fromLatin1(kDefaultCancelReason) : reason;
    // One at a time, so that a callback may unsubscribe others.
    const auto state = state_;
    while (!state->callbacks.empty()) {
        auto callback = std::move(state->callbacks.begin()->second);
        state->callbacks.erase(state->callbacks.begin());
        callback();
    }
}

bool CancelToken::isCancelled() const {
    return state_->cancelled;
}

QString CancelToken::reason() const {
    return state_->reason;
}

quint64 CancelToken::subscribe(std::function<void()> callback) const {
    // After a cancel the callback runs at once and 0 is returned; ids start at 1, so
    // unsubscribe(0) removes nothing.
    if (state_->cancelled) {
        callback();
        return 0;
    }
    const quint64 id = state_->nextId++;
    state_->callbacks.emplace(id, std::move(callback));
    return id;
}

void CancelToken::unsubscribe(quint64 id) const {
    state_->callbacks.erase(id);
}

// ---------------------------------------------------------------------------------------------
// HttpHeaders, HttpException, HttpRequest, HttpResponse

std::optional<QString> HttpHeaders::value(QStringView name) const {
    // Names match without case. A field seen twice, or a comma outside quotes in a field not in
    // mayHoldComma's list, throws InvalidResponse: "X-Id: 1, 2" throws, while a Date value with
    // its comma comes back whole.
    const QByteArray key = name.toLatin1().toLower();
    const QByteArray* found = nullptr;
    bool repeated = false;
    for (const auto& [headerName, headerValue] : raw_) {
        if (headerName.toLower() != key) continue;
        repeated = repeated || found != nullptr;
        found = &headerValue;
    }
    if (!found) return std::nullopt;
    if (repeated || (!mayHoldComma(key) && hasUnquotedComma(*found))) {
        throw HttpException(
            HttpErrorKind::InvalidResponse,
            QStringLiteral("The response header \"%1\" came more than once.").arg(QString::fromLatin1(key)));
    }
    return QString::fromLatin1(*found);
}

bool HttpHeaders::contains(QStringView name) const {
    const QByteArray key = name.toLatin1().toLower();
    for (const auto& entry : raw_) {
        if (entry.first.toLower() == key) return true;
    }
    return false;
}

HttpException::HttpException(HttpErrorKind kind, QString message)
    : kind_(kind), message_(std::move(message)), what_(message_.toStdString()) {}

HttpException HttpException::statusError(int status, HttpHeaders headers, QByteArray body) {
    HttpException error(HttpErrorKind::Status,
                        QStringLiteral("The server answered with status %1.").arg(status));
    error.status_ = status;
    error.headers_ = std::move(headers);
    error.body_ = std::move(body);
    return error;
}

// The body is parsed as JSON and its "detail" member turned to text: {"detail": 5} gives "5"; a
// missing or null member, or a body that is not a JSON object, gives nullopt.
std::optional<QString> HttpException::detail() const {
    const auto value = parseJson(body_);
    if (!value || !value->isObject()) return std::nullopt;
    const QJsonValue detail = value->toObject().value(QStringLiteral("detail"));
    if (detail.isUndefined() || detail.isNull()) return std::nullopt;
    return jsonText(detail);
}

HttpRequest HttpRequest::get(QString path) {
    HttpRequest request;
    request.path = std::move(path);
    return request;
}

HttpRequest HttpRequest::post(QString path) {
    HttpRequest request;
    request.method = "POST";
    request.path = std::move(path);
    return request;
}

HttpRequest HttpRequest::put(QString path) {
    HttpRequest request;
    request.method = "PUT";
    request.path = std::move(path);
    return request;
}

void HttpRequest::setJsonBody(const QJsonValue& value) {
    if (value.isObject()) {
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    } else if (value.isArray()) {
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    } else {
        // A scalar: serialise inside an array and strip the brackets.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        body = wrapped.mid(1, wrapped.size() - 2);
    }
    // Any Content-Type set earlier is replaced.
    setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
}

void HttpRequest::setHeader(const QString& name, const QString& value) {
    // Replaces every earlier entry of the name regardless of case.
    removeHeader(headers, name);
    headers.append({name, value});
}

QJsonValue HttpResponse::json() const {
    auto value = parseJson(body);
    if (!value) {
        throw HttpException(HttpErrorKind::InvalidResponse,
                            QStringLiteral("The response body is not valid JSON."));
    }
    return *value;
}

// ---------------------------------------------------------------------------------------------
// Exchange: one request and its redirects, with the time-outs.

namespace detail {

// A fully resolved request; followRedirect rewrites method, url, headers and body in place.
struct Plan {
    QByteArray method;
    QUrl url;
    HeaderList headers;
    QByteArray body;
    std::optional<Milliseconds> connectTimeout;
    std::optional<Milliseconds> sendTimeout;
    std::optional<Milliseconds> receiveTimeout;
    std::optional<qint64> maxBodyBytes;
    std::optional<Milliseconds> totalDeadline;
    bool followRedirects = true;
    std::function<bool(int)> validateStatus;
    std::optional<CancelToken> cancelToken;
    // A connection of its own: Http1Reply writes the request and reads the framing.
    bool ownConnection = false;
    // Only used with ownConnection, since it is passed only to Http1Reply.
    bool keepConnection = false;
};

HttpException bodyTooLarge() {
    return HttpException(HttpErrorKind::BodyTooLarge,
                         QStringLiteral("The response body is larger than this request allows."));
}

// One request and the redirects it follows. The phase decides which timer runs and what a time-out
// means; failure_ and closed_ end the exchange, and changed() lets one coroutine wait for the next
// state change.
class Exchange : public QObject {
public:
    // timer_ bounds the current phase and restarts at each phase change; deadline_ bounds the
    // whole exchange, redirects included.
    explicit Exchange(Plan plan) : plan_(std::move(plan)) {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &Exchange::onTimeout);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            fail(HttpException(HttpErrorKind::Deadline,
                               QStringLiteral("The response did not arrive in time.")));
        });
    }

    ~Exchange() override {
        // Unsubscribing first means a later cancel no longer calls into this object.
        unsubscribe();
        dropReply();
        // A read still waiting ends with an error (see readBlock) rather than never.
        if (auto handle = std::exchange(waiter_, {})) QTimer::singleShot(0, [handle] { handle.resume(); });
    }

    // An already cancelled token fails before any reply is made. The deadline starts before the
    // first send and is not restarted by redirects.
    void start() {
        if (plan_.cancelToken) {
            if (plan_.cancelToken->isCancelled()) {
                fail(cancelled());
                return;
            }
            cancelSubscription_ = plan_.cancelToken->subscribe([this] { onCancelled(); });
        }
        if (plan_.totalDeadline) deadline_.start(*plan_.totalDeadline);
        send();
    }

    bool failed() const { return failure_.has_value(); }
    const HttpException& failure() const { return *failure_; }
    bool headersReady() const { return headersReady_; }
    // The whole body is in the reply's buffer.
    bool finished() const { return phase_ == Phase::Finished; }
    bool closed() const { return closed_; }
    int status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    bool accepts(int status) const {
        // Without a validator only 200 to 299 are accepted.
        return plan_.validateStatus ? plan_.validateStatus(status) : status >= 200 && status <= 299;
    }

    qint64 available() const { return reply_ ? reply_->bytesAvailable() : 0; }

    // At most `max` bytes of the body. Past the size limit the exchange fails instead.
    QByteArray take(qint64 max) {
        if (!reply_) return {};
        // Never more than is buffered: read(n) reserves n bytes up front.
        QByteArray data = reply_->read(std::min(max, reply_->bytesAvailable()));
        // Bytes past the limit are thrown away and the exchange holds the failure.
        if (!counted(data.size())) return {};
        return data;
    }

    // take() into the caller's memory; answers the bytes copied.
    qint64 takeInto(char* data, qint64 max) {
        if (!reply_ || max <= 0) return 0;
        const qint64 count = reply_->read(data, std::min(max, reply_->bytesAvailable()));
        if (count <= 0) return 0;
        // A read that passes the limit reports 0 copied, and the exchange holds the failure.
        return counted(count) ? count : 0;
    }

    qint64 maxBodyBytes() const { return plan_.maxBodyBytes.value_or(std::numeric_limits<qint64>::max()); }

    // Fails at once when the response announces a body past the size limit.
    void checkDeclaredLength() {
        // Only with a size limit set. Http1Reply leaves the length out beside a Transfer-Encoding,
        // so such a body is checked only as it is counted. With a limit of 1000, a declared 5000
        // fails before any byte is read.
        if (!plan_.maxBodyBytes || !reply_) return;
        bool valid = false;
        const qint64 declared = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&valid);
        if (valid && declared > *plan_.maxBodyBytes) fail(bodyTooLarge());
    }

    void abort() {
        // closed_ records no failure, so waiting readers see an end rather than an error.
        closed_ = true;
        timer_.stop();
        deadline_.stop();
        unsubscribe();
        dropReply();
        notify();
    }

    // Counts `count` bytes taken; false when that passed the size limit (the exchange failed).
    bool counted(qint64 count) {
        // taken_ counts across the whole body: with a limit of 100, taking 90 and then 20 gives
        // 110 and fails. Once the buffer is empty the receive time-out runs again, since the
        // server is again the one to wait for.
        taken_ += count;
        if (plan_.maxBodyBytes && taken_ > *plan_.maxBodyBytes) {
            fail(bodyTooLarge());
            return false;
        }
        if (phase_ == Phase::Receiving && reply_ && reply_->bytesAvailable() == 0) arm(plan_.receiveTimeout);
        return true;
    }

    struct Awaiter {
        Exchange* exchange;
        bool await_ready() const noexcept { return false; }
        // Only one waiter is kept; a second await before a resume replaces the first.
        void await_suspend(std::coroutine_handle<> handle) noexcept { exchange->waiter_ = handle; }
        void await_resume() const noexcept {}
    };
    // Resumes after the next change of state. The caller checks the state before waiting.
    Awaiter changed() { return Awaiter{this}; }

private:
    enum class Phase { Connecting, Sending, Waiting, Receiving, Finished, Done };

    HttpException cancelled() const {
        return HttpException(HttpErrorKind::Cancelled, plan_.cancelToken->reason());
    }

    // Runs again for each followed redirect, with the plan as followRedirect left it.
    void send() {
        QNetworkRequest request(plan_.url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // No cookie jar and no cache: every request carries exactly the headers it was given.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // Header values go out as UTF-8, names as Latin-1.
        for (const auto& [name, value] : plan_.headers) request.setRawHeader(name.toLatin1(), value.toUtf8());
        // A body without a Content-Type is sent as application/octet-stream.
        if (!plan_.body.isEmpty() && !hasHeader(plan_.headers, QStringLiteral("Content-Type"))) {
            request.setRawHeader("Content-Type", "application/octet-stream");
        }
        auto* manager = threadManager();
        if (plan_.ownConnection) {
            reply_ = new Http1Reply(request, plan_.method, plan_.body, plan_.keepConnection);
        } else {
            reply_ = plan_.body.isEmpty() ? manager->sendCustomRequest(request, plan_.method)
                                          : manager->sendCustomRequest(request, plan_.method, plan_.body);
        }
        // Bounded for whole bodies too, so that a body past its limit is not taken in ahead of
        // the counting reader.
        reply_->setReadBufferSize(HttpStream::kReadBufferSize);
        // With no body there is nothing to upload, so onConnected moves straight to Waiting.
        uploaded_ = plan_.body.isEmpty();

        connect(reply_, &QNetworkReply::socketStartedConnecting, this, [this] {
            // A fresh connection attempt gets the whole connect time-out.
            if (phase_ == Phase::Connecting) arm(plan_.connectTimeout);
        });
        connect(reply_, &QNetworkReply::requestSent, this, &Exchange::onConnected);
        connect(reply_, &QNetworkReply::uploadProgress, this, &Exchange::onUploadProgress);
        // A response head is also a sign that the connection was up, so the phase advances before
        // the head is looked at.
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
            onConnected();
            onHeaders();
        });
        connect(reply_, &QNetworkReply::readyRead, this, &Exchange::onReadyRead);
        connect(reply_, &QNetworkReply::finished, this, &Exchange::onFinished);

        // Each send, redirects included, restarts the connect time-out.
        phase_ = Phase::Connecting;
        arm(plan_.connectTimeout);
    }

    // Qt reports no "connected" event of its own. The connection counts as up at the first sign
    // that the request went out on it: requestSent (written after the connection and any TLS
    // handshake), upload progress, or any part of the response.
    void onConnected() {
        // Only the first sign of a connection counts.
        if (phase_ != Phase::Connecting) return;
        if (!uploaded_) {
            phase_ = Phase::Sending;
            arm(plan_.sendTimeout);
        } else {
            phase_ = Phase::Waiting;
            arm(plan_.receiveTimeout);
        }
    }

    // The send time-out bounds the whole upload of the body.
    void onUploadProgress(qint64 sent, qint64 total) {
        // Any bytes sent prove the connection; the upload ends when sent reaches total, e.g. 1000
        // of 1000.
        if (sent > 0) onConnected();
        if (total > 0 && sent >= total && !uploaded_) {
            uploaded_ = true;
            if (phase_ == Phase::Sending) {
                phase_ = Phase::Waiting;
                arm(plan_.receiveTimeout);
            }
        }
    }

    void onHeaders() {
        // Qt may signal before a status is known; then the head is looked at again on a later
        // signal.
        if (headersReady_ || !reply_) return;
        const QVariant statusAttribute = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid()) return;
        const int status = statusAttribute.toInt();
        // A followed redirect leaves headersReady_ false and phase_ at Connecting, so the waiting
        // coroutine keeps waiting.
        if (plan_.followRedirects && redirects_ < kMaxRedirects && followRedirect(status)) return;

        status_ = status;
        headers_ = HttpHeaders(reply_->rawHeaderPairs());
        headersReady_ = true;
        phase_ = Phase::Receiving;
        updateReceiveTimer();
        notify();
    }

    // Redirects are followed here rather than by Qt so that credentials never travel to another
    // origin and https is never downgraded to http.
    bool followRedirect(int status) {
        // A redirect without a Location, or to something other than an http or https URL with a
        // host, is returned as the response.
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return false;
        const QByteArray location = reply_->rawHeader("Location");
        if (location.isEmpty()) return false;
        const QUrl target = plan_.url.resolved(QUrl(QString::fromUtf8(location)));
        if (!target.isValid() || !isHttpScheme(target.scheme()) || target.host().isEmpty()) return false;
        const bool secure = plan_.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
        if (secure && target.scheme().compare(u"https", Qt::CaseInsensitive) != 0) return false;

        const auto port = [](const QUrl& url) {
            return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
        };
        const bool sameOrigin = plan_.url.scheme().compare(target.scheme(), Qt::CaseInsensitive) == 0 &&
                                plan_.url.host().compare(target.host(), Qt::CaseInsensitive) == 0 &&
                                port(plan_.url) == port(target);
        if (!sameOrigin) {
            for (const auto* name : {"Authorization", "Cookie", "Proxy-Authorization"}) {
                removeHeader(plan_.headers, QString::fromLatin1(name));
            }
        }
        // A 303 turns every method but HEAD into GET; 301 and 302 do so only for POST. 307 and 308
        // keep the method and body.
        const bool toGet = (status == 303 && plan_.method != "HEAD") ||
                           ((status == 301 || status == 302) && plan_.method == "POST");
        if (toGet) {
            plan_.method = "GET";
            plan_.body.clear();
            removeHeader(plan_.headers, QStringLiteral("Content-Type"));
            removeHeader(plan_.headers, QStringLiteral("Content-Length"));
        }
        ++redirects_;
        plan_.url = target;
        // The old reply is dropped before the new one is made, so none of its late signals reach
        // this exchange.
        dropReply();
        send();
        return true;
    }

    void onReadyRead() {
        // Body bytes are also a sign of a connection and of a head.
        onConnected();
        if (!headersReady_) onHeaders();
        if (phase_ == Phase::Receiving) {
            updateReceiveTimer();
            notify();
        }
    }

    // The receive time-out counts silence only while the buffer is empty: with unread data the
    // reader, not the server, is the one holding things up.
    void updateReceiveTimer() {
        // Only after the head; before it the connect, send or wait time-out stays in charge.
        if (phase_ != Phase::Receiving) return;
        if (reply_ && reply_->bytesAvailable() > 0) {
            timer_.stop();
        } else {
            arm(plan_.receiveTimeout);
        }
    }

    // The timers stop first, since the reply can make no more progress. With a status present,
    // Qt's status errors are not treated as failures.
    void onFinished() {
        timer_.stop();
        deadline_.stop();
        if (!reply_) return;
        const auto error = reply_->error();
        const bool hasStatus = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (isTransportError(error, hasStatus)) {
            HttpException failure(HttpErrorKind::Connection, connectionText(error));
            failure.setNetworkError(error);
            fail(std::move(failure));
            return;
        }
        if (!headersReady_) {
            onHeaders();
            if (!headersReady_) {
                // onHeaders may have started a redirect, which runs on.
                if (phase_ == Phase::Connecting) return;
                fail(HttpException(HttpErrorKind::Connection, QStringLiteral("No HTTP response arrived.")));
                return;
            }
        }
        // Whatever body is still buffered stays readable after this.
        phase_ = Phase::Finished;
        notify();
    }

    void onTimeout() {
        // Finished and Done ignore a late time-out.
        switch (phase_) {
            case Phase::Connecting:
                fail(HttpException(HttpErrorKind::ConnectTimeout,
                                   QStringLiteral("Connecting to the server timed out.")));
                break;
            case Phase::Sending:
                fail(HttpException(HttpErrorKind::SendTimeout,
                                   QStringLiteral("Sending the request timed out.")));
                break;
            case Phase::Waiting:
            case Phase::Receiving:
                fail(HttpException(HttpErrorKind::ReceiveTimeout,
                                   QStringLiteral("Receiving the response timed out.")));
                break;
            default:
                break;
        }
    }

    void onCancelled() {
        // The token removed this callback before calling it, so there is nothing left to
        // unsubscribe.
        cancelSubscription_ = 0;
        if (closed_ || failure_) return;
        fail(cancelled());
    }

    void fail(HttpException failure) {
        // The first failure wins; later ones are ignored.
        if (failure_) return;
        failure_ = std::move(failure);
        timer_.stop();
        deadline_.stop();
        phase_ = Phase::Done;
        unsubscribe();
        dropReply();
        notify();
    }

    void arm(const std::optional<Milliseconds>& limit) {
        // A phase without a limit stops the timer, so the previous phase's time-out cannot fire in
        // it.
        if (limit) {
            timer_.start(*limit);
        } else {
            timer_.stop();
        }
    }

    void dropReply() {
        if (!reply_) return;
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        // Disconnected before the abort, so the abort's own signals do not reach this exchange;
        // deleteLater because this may run inside one of the reply's signals.
        disconnect(reply, nullptr, this, nullptr);
        if (!reply->isFinished()) reply->abort();
        reply->deleteLater();
    }

    void unsubscribe() {
        if (cancelSubscription_ != 0 && plan_.cancelToken)
            plan_.cancelToken->unsubscribe(cancelSubscription_);
        cancelSubscription_ = 0;
    }

    // Resumes the waiting coroutine from the event loop, never from inside a reply's signal, so
    // that the coroutine may destroy this exchange and its reply.
    void notify() {
        // At most one resume is queued. The waiter is cleared before it resumes, so an await
        // inside it stores a fresh handle.
        if (!waiter_ || resumePosted_) return;
        resumePosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                resumePosted_ = false;
                if (auto handle = std::exchange(waiter_, {})) handle.resume();
            },
            Qt::QueuedConnection);
    }

    Plan plan_;
    QPointer<QNetworkReply> reply_;
    QTimer timer_;
    QTimer deadline_;
    // Body bytes handed to readers so far, checked against maxBodyBytes.
    qint64 taken_ = 0;
    Phase phase_ = Phase::Connecting;
    // False only while a body is still to be uploaded.
    bool uploaded_ = true;
    bool headersReady_ = false;
    // Set only by abort().
    bool closed_ = false;
    // Counts followed redirects against kMaxRedirects.
    int redirects_ = 0;
    int status_ = 0;
    HttpHeaders headers_;
    std::optional<HttpException> failure_;
    quint64 cancelSubscription_ = 0;
    std::coroutine_handle<> waiter_;
    bool resumePosted_ = false;
};

}  // namespace detail

namespace {

using detail::Exchange;
using detail::Plan;

// An absolute http or https path is used as it is; any other is appended to baseUrl as text. Query
// pairs are percent-encoded and placed before any fragment, with '?' or '&' added as needed:
// "/a?x=1#f" with y = "b c" gives "/a?x=1&y=b%20c#f".
Plan makePlan(const HttpClientOptions& options, HttpRequest request, bool streaming) {
    QString text = isAbsoluteHttpUrl(request.path) ? request.path : options.baseUrl + request.path;
    if (!request.query.isEmpty()) {
        QString query;
        for (const auto& [name, value] : request.query) {
            if (!query.isEmpty()) query += u'&';
            query += QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'=' +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        QString fragment;
        if (const auto hash = text.indexOf(u'#'); hash >= 0) {
            fragment = text.mid(hash);
            text.truncate(hash);
        }
        if (!text.contains(u'?')) {
            text += u'?';
        } else if (!text.endsWith(u'?') && !text.endsWith(u'&')) {
            text += u'&';
        }
        text += query + fragment;
    }

    Plan plan;
    // An empty method means GET; others are upper-cased.
    plan.method = request.method.isEmpty() ? QByteArray("GET") : request.method.toUpper();
    plan.url = QUrl(text);
    // The client's headers come first; a request header replaces any of the same name regardless
    // of case and is appended after them.
    plan.headers = options.headers;
    for (const auto& header : request.headers) {
        removeHeader(plan.headers, header.first);
        plan.headers.append(header);
    }
    plan.body = std::move(request.body);
    plan.connectTimeout = effectiveLimit(request.connectTimeout, options.connectTimeout);
    plan.sendTimeout = effectiveLimit(request.sendTimeout, options.sendTimeout);
    plan.receiveTimeout = effectiveLimit(request.receiveTimeout, options.receiveTimeout);
    // The size limit does not go through effectiveLimit, so 0 is a real limit. Whole responses get
    // kDefaultMaxBodyBytes when neither side sets one; streams may stay unbounded.
    plan.maxBodyBytes = request.maxBodyBytes ? request.maxBodyBytes : options.maxBodyBytes;
    if (!plan.maxBodyBytes && !streaming) plan.maxBodyBytes = kDefaultMaxBodyBytes;
    plan.totalDeadline = effectiveLimit(request.totalDeadline, options.totalDeadline);
    plan.followRedirects = request.followRedirects;
    plan.validateStatus = std::move(request.validateStatus);
    plan.cancelToken = std::move(request.cancelToken);
    plan.ownConnection = request.ownConnection;
    plan.keepConnection = request.keepConnection;
    return plan;
}

QCoro::Task<std::unique_ptr<Exchange>> openExchange(Plan plan) {
    // A URL that is not http or https with a host throws before any exchange is made.
    if (!plan.url.isValid() || !isHttpScheme(plan.url.scheme()) || plan.url.host().isEmpty()) {
        HttpException failure(HttpErrorKind::Connection,
                              QStringLiteral("The request URL is not a web address."));
        failure.setNetworkError(QNetworkReply::ProtocolUnknownError);
        throw failure;
    }
    auto exchange = std::make_unique<Exchange>(std::move(plan));
    exchange->start();
    while (!exchange->failed() && !exchange->headersReady()) co_await exchange->changed();
    if (exchange->failed()) throw exchange->failure();
    co_return exchange;
}

// The body, cut at `limit` bytes; past the exchange's own size limit it fails.
QCoro::Task<QByteArray> readBody(Exchange* exchange, qint64 limit) {
    // Each take asks only for what is left below `limit`; a limit at or below the exchange's own
    // size limit therefore cuts the body instead of failing it.
    QByteArray body;
    for (;;) {
        if (exchange->failed()) throw exchange->failure();
        if (exchange->available() > 0) {
            body += exchange->take(limit - body.size());
            if (body.size() >= limit) co_return body;
            continue;
        }
        if (exchange->finished()) co_return body;
        co_await exchange->changed();
    }
}

QCoro::Task<HttpResponse> runRequest(HttpClientOptions options, HttpRequest request) {
    auto exchange = co_await openExchange(makePlan(options, std::move(request), false));
    if (!exchange->accepts(exchange->status())) {
        // The rejected body is read up to the size limit itself, so it is cut there rather than
        // failing: with a limit of 1000 and a 5000-byte body, the error carries the first 1000
        // bytes.
        QByteArray body = co_await readBody(exchange.get(), exchange->maxBodyBytes());
        throw HttpException::statusError(exchange->status(), exchange->headers(), std::move(body));
    }
    // Accepted bodies are checked against their declared length first; then counting fails the
    // read if the body runs past the limit.
    exchange->checkDeclaredLength();
    QByteArray body = co_await readBody(exchange.get(), std::numeric_limits<qint64>::max());
    co_return HttpResponse{exchange->status(), exchange->headers(), std::move(body)};
}

QCoro::Task<HttpStream> runOpenStream(HttpClientOptions options, HttpRequest request) {
    auto exchange = co_await openExchange(makePlan(options, std::move(request), true));
    if (!exchange->accepts(exchange->status())) {
        // An error body on a stream keeps at most 1 MiB, less if the size limit is lower.
        QByteArray body =
            co_await readBody(exchange.get(), std::min(kErrorBodyLimit, exchange->maxBodyBytes()));
        throw HttpException::statusError(exchange->status(), exchange->headers(), std::move(body));
    }
    exchange->checkDeclaredLength();
    // checkDeclaredLength may have failed the exchange; that throws here rather than on the first
    // read.
    if (exchange->failed()) throw exchange->failure();
    co_return HttpStream(std::move(exchange));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// HttpStream, HttpClient

HttpStream::HttpStream(std::unique_ptr<detail::Exchange> exchange) : exchange_(std::move(exchange)) {}
// Defaulted here, where Exchange is a complete type for the unique_ptr.
HttpStream::HttpStream(HttpStream&&) noexcept = default;
HttpStream& HttpStream::operator=(HttpStream&&) noexcept = default;
HttpStream::~HttpStream() = default;

int HttpStream::status() const {
    return exchange_->status();
}

const HttpHeaders& HttpStream::headers() const {
    return exchange_->headers();
}

namespace {

// True once body bytes wait, false at the end. Never touches an exchange that its stream
// released meanwhile.
QCoro::Task<bool> waitForBlock(QPointer<Exchange> exchange) {
    // The QPointer made from a moved-from stream's null pointer is null.
    if (!exchange) co_return false;  // a stream moved from
    for (;;) {
        // An aborted stream ends like a finished one, without an error.
        if (exchange->closed()) co_return false;
        if (exchange->failed()) throw exchange->failure();
        if (exchange->available() > 0) co_return true;
        if (exchange->finished()) co_return false;
        co_await exchange->changed();
        // The exchange was destroyed while this waited; its destructor resumed this coroutine.
        if (!exchange) {
            throw HttpException(HttpErrorKind::Cancelled,
                                QStringLiteral("The response stream was released during a read."));
        }
    }
}

// A block holds at most kReadBufferSize bytes; a block that passes the size limit throws rather
// than being returned.
QCoro::Task<std::optional<QByteArray>> readBlock(QPointer<Exchange> exchange) {
    const bool ready = co_await waitForBlock(exchange);
    if (!ready) co_return std::nullopt;
    QByteArray block = exchange->take(HttpStream::kReadBufferSize);
    if (exchange->failed()) throw exchange->failure();
    co_return block;
}

// Reads and drops every block until the end; the size limit and time-outs still apply.
QCoro::Task<> drainBlocks(QPointer<Exchange> exchange) {
    for (;;) {
        // Not in the loop's condition: g++ 12 mishandles co_await there.
        const auto block = co_await readBlock(exchange);
        if (!block) break;
    }
}

}  // namespace

QCoro::Task<std::optional<QByteArray>> HttpStream::nextBlock() {
    return readBlock(exchange_.get());
}

QCoro::Task<bool> HttpStream::waitForBody() {
    return waitForBlock(exchange_.get());
}

// Does not wait: 0 when nothing is buffered, and also after an abort or a move.
qint64 HttpStream::read(char* data, qint64 max) {
    if (!exchange_ || exchange_->closed()) return 0;
    if (exchange_->failed()) throw exchange_->failure();
    const qint64 count = exchange_->takeInto(data, max);
    if (exchange_->failed()) throw exchange_->failure();
    return count;
}

QCoro::Task<> HttpStream::drain() {
    return drainBlocks(exchange_.get());
}

// A moved-from stream has no exchange, and nothing happens.
void HttpStream::abort() {
    if (exchange_) exchange_->abort();
}

qint64 HttpStream::bufferedBytes() const {
    return exchange_ ? exchange_->available() : 0;
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

// The options are copied into the coroutine, so the task does not depend on this client staying
// alive.
QCoro::Task<HttpResponse> HttpClient::request(HttpRequest request) const {
    return runRequest(options_, std::move(request));
}

QCoro::Task<HttpStream> HttpClient::openStream(HttpRequest request) const {
    return runOpenStream(options_, std::move(request));
}

}  // namespace solv::http
