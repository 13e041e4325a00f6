// HTTP client over Qt's network access manager: base URL, default headers, connect/send/receive
// time-outs, JSON replies, streamed bodies with a bounded read buffer, and cancellation.
//
// Failure texts never carry the request URL, its path, its query or any header value: URLs and
// headers may hold tokens. Nothing here writes to the log.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QNetworkReply>
#include <QString>

#include <QCoroTask>

#include "platform/http/body_limits.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace solv::http {

using Milliseconds = std::chrono::milliseconds;
// Header names and values, in the order given.
using HeaderList = QList<std::pair<QString, QString>>;
// Query parameters, in the order given.
using QueryList = QList<std::pair<QString, QString>>;

inline constexpr const char* kDefaultCancelReason = "Cancelled by user.";

// A shared cancellation handle: copies refer to the same state. Cancelling aborts every request
// that carries the handle and wakes any read blocked on one. The first reason given wins.
// Used on one thread (the thread of the requests that carry it).
class CancelToken {
public:
    CancelToken();

    void cancel(const QString& reason = QString::fromLatin1(kDefaultCancelReason));
    bool isCancelled() const;
    QString reason() const;

    // Runs `callback` once when the handle is cancelled (at once when it already is). The
    // returned id removes it again with `unsubscribe`.
    quint64 subscribe(std::function<void()> callback) const;
    void unsubscribe(quint64 id) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

enum class HttpErrorKind {
    Status,           // a response arrived whose status the request does not accept
    ConnectTimeout,   // the connection was not up within the connect time-out
    SendTimeout,      // the request body was not uploaded within the send time-out
    ReceiveTimeout,   // the server was silent for longer than the receive time-out
    Connection,       // refused, reset, host not found, TLS failure, unusable URL...
    Cancelled,        // the request's cancellation handle was cancelled
    InvalidResponse,  // a response that cannot be read as asked: repeated header, body not JSON
    BodyTooLarge,     // the body is (or says it is) longer than the request's size limit
    Deadline,         // the whole request took longer than its total deadline
};

// Response headers as Qt delivers them. Lookup ignores case.
class HttpHeaders {
public:
    HttpHeaders() = default;
    explicit HttpHeaders(QList<std::pair<QByteArray, QByteArray>> raw) : raw_(std::move(raw)) {}

    // The value of a header, std::nullopt when absent. Throws HttpException (InvalidResponse)
    // when the header came more than once.
    std::optional<QString> value(QStringView name) const;
    bool contains(QStringView name) const;
    const QList<std::pair<QByteArray, QByteArray>>& raw() const { return raw_; }

private:
    QList<std::pair<QByteArray, QByteArray>> raw_;
};

class HttpException : public std::exception {
public:
    HttpException(HttpErrorKind kind, QString message);
    // A rejected status, with the response attached.
    static HttpException statusError(int status, HttpHeaders headers, QByteArray body);

    HttpErrorKind kind() const { return kind_; }
    const char* what() const noexcept override { return what_.c_str(); }
    const QString& message() const { return message_; }

    std::optional<int> status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    const QByteArray& body() const { return body_; }
    // The "detail" member of a JSON object body, as text (non-text values in their JSON form);
    // std::nullopt when the body is not a JSON object or the member is absent or null.
    std::optional<QString> detail() const;
    // For Connection failures: Qt's error code.
    QNetworkReply::NetworkError networkError() const { return networkError_; }
    void setNetworkError(QNetworkReply::NetworkError error) { networkError_ = error; }

    bool isTimeout() const {
        return kind_ == HttpErrorKind::ConnectTimeout || kind_ == HttpErrorKind::SendTimeout ||
               kind_ == HttpErrorKind::ReceiveTimeout || kind_ == HttpErrorKind::Deadline;
    }

private:
    HttpErrorKind kind_;
    QString message_;
    std::string what_;
    std::optional<int> status_;
    HttpHeaders headers_;
    QByteArray body_;
    QNetworkReply::NetworkError networkError_ = QNetworkReply::NoError;
};

struct HttpClientOptions {
    // Joined with each request path by plain concatenation: no slash is added or removed.
    QString baseUrl;
    HeaderList headers;
    // Absent (or zero) means no limit. Connect: until the connection is up, TLS included (Qt keeps
    // at most six connections per host, and a request queued behind them is still connecting).
    // Send: the whole upload of the request body. Receive: the longest silence of the server
    // while the response is awaited and read (not counted while unread data waits for the reader).
    std::optional<Milliseconds> connectTimeout;
    std::optional<Milliseconds> sendTimeout;
    std::optional<Milliseconds> receiveTimeout;
    // The longest body accepted (bytes, after any content decoding). Absent: kDefaultMaxBodyBytes
    // for a body read whole, no limit for a stream.
    std::optional<qint64> maxBodyBytes;
    // From sending the request to the end of its body, whatever the server keeps trickling.
    // Absent (or zero): none.
    std::optional<Milliseconds> totalDeadline;

    // Takes the size limit and the total deadline of `kind`.
    void setLimits(BodyKind kind) {
        maxBodyBytes = bodyLimits(kind).maxBytes;
        totalDeadline = bodyLimits(kind).totalDeadline;
    }
};

struct HttpRequest {
    QByteArray method = "GET";
    // Appended to the client's base URL; an absolute http or https URL is used as it stands.
    QString path;
    // Percent-encoded and appended, in this order, after any query already in the path.
    QueryList query;
    // Sent after the client's default headers; a name given here replaces a default of that name.
    HeaderList headers;
    QByteArray body;
    // Override the client's time-outs for this request (zero: no limit).
    std::optional<Milliseconds> connectTimeout;
    std::optional<Milliseconds> sendTimeout;
    std::optional<Milliseconds> receiveTimeout;
    // Override the client's size limit and total deadline for this request.
    std::optional<qint64> maxBodyBytes;
    std::optional<Milliseconds> totalDeadline;
    bool followRedirects = true;
    // The request gets an HTTP/1.1 connection of its own whose framing is read here, so that a
    // body whose connection ends before its last chunk or its Content-Length fails at once
    // (Connection, RemoteHostClosedError). Qt's pooled reply may take such a cut chunked body for
    // a clean end, or wait on it for ever; it also uploads a body 16 KiB per event-loop pass,
    // where this writes it whole. For long transfers and large uploads, where pooling gains
    // nothing. The socket takes the application proxy, as Qt's manager does (an HTTP proxy is
    // tunnelled through CONNECT).
    bool ownConnection = false;
    // With ownConnection, over plain http: the connection is kept after a clean answer and taken
    // again by the next such request to the same origin, so that a run of uploads to one local
    // peer does not open a connection each. A kept connection that fails is not retried.
    bool keepConnection = false;
    // Which statuses succeed; empty means 200 to 299.
    std::function<bool(int)> validateStatus;
    std::optional<CancelToken> cancelToken;

    static HttpRequest get(QString path);
    static HttpRequest post(QString path);
    static HttpRequest put(QString path);

    // Body = the compact JSON text, Content-Type: application/json.
    void setJsonBody(const QJsonValue& value);
    // Sets a header, replacing one of the same name.
    void setHeader(const QString& name, const QString& value);
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    std::optional<QString> header(QStringView name) const { return headers.value(name); }
    // The body decoded as JSON (any value, including a bare text or number); an empty body
    // gives null. Throws HttpException (InvalidResponse) when the body is not JSON.
    QJsonValue json() const;
    QString text() const { return QString::fromUtf8(body); }
};

namespace detail {
class Exchange;
}

// A response whose body is read block by block. The reply buffers about kReadBufferSize bytes that
// the reader has not taken yet (Qt's bookkeeping between its threads may briefly hold up to twice
// that); while that is full the socket is not read. Destroying the stream, or `abort`, stops the
// transfer. With HttpRequest::ownConnection, a body cut before its end fails at once.
class HttpStream {
public:
    static constexpr qint64 kReadBufferSize = 512 * 1024;

    explicit HttpStream(std::unique_ptr<detail::Exchange> exchange);
    HttpStream(HttpStream&&) noexcept;
    HttpStream& operator=(HttpStream&&) noexcept;
    ~HttpStream();

    int status() const;
    const HttpHeaders& headers() const;
    std::optional<QString> header(QStringView name) const { return headers().value(name); }

    // The next block of the body (at most kReadBufferSize bytes), std::nullopt at its end or
    // after `abort`. Throws HttpException on a failure, time-out, cancellation or a body past the
    // size limit (checked against Content-Length when the stream opens), and when the stream is
    // destroyed while the read waits. One read at a time.
    QCoro::Task<std::optional<QByteArray>> nextBlock();
    // The same reading without a block of its own: waits until body bytes are there to `read`
    // (true) or the body ended or was aborted (false), and fails as `nextBlock` does.
    QCoro::Task<bool> waitForBody();
    // Copies at most `max` waiting body bytes into `data` and answers how many (0 when none wait).
    // Throws as `nextBlock` does when the exchange fails (a body past the size limit).
    qint64 read(char* data, qint64 max);
    // Reads the rest of the body and discards it.
    QCoro::Task<> drain();
    // Stops reading: the transfer is aborted and later reads answer std::nullopt.
    void abort();

    // Bytes received and not yet taken by the reader.
    qint64 bufferedBytes() const;

private:
    std::unique_ptr<detail::Exchange> exchange_;
};

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});

    const HttpClientOptions& options() const { return options_; }

    // Sends the request and reads the whole body. A status that the request does not accept
    // fails with HttpErrorKind::Status and the response attached (its body cut at the size
    // limit). A body past the limit fails with HttpErrorKind::BodyTooLarge as soon as it is
    // known, from Content-Length or while reading, and is read no further. The client may be
    // destroyed while the request runs.
    QCoro::Task<HttpResponse> request(HttpRequest request) const;
    // Sends the request and answers once the response headers arrive (after redirects). A
    // status that the request does not accept fails like `request` (with at most the first MiB
    // of the body attached).
    QCoro::Task<HttpStream> openStream(HttpRequest request) const;

    QCoro::Task<HttpResponse> get(QString path) const { return request(HttpRequest::get(std::move(path))); }

private:
    HttpClientOptions options_;
};

}  // namespace solv::http
