/*
 * Runs one HTTP/1.1 request over a QTcpSocket or QSslSocket of its own and serves the decoded
 * response body through the QNetworkReply read interface. The constructor writes the request head,
 * then either takes an idle kept socket for the origin from KeptConnections or opens a new one
 * through a queued connect. A reply moves through the stages Connecting, Sending, Head, Body and
 * Done: onConnected writes the head and body, onBytesWritten counts them out, and pump feeds
 * socket bytes through parseHead and decode into buffer_, bounded by room(). complete and failWith
 * are the only ways into Done, and complete may hand a cleanly ended socket back to the pool.
 */
#include "platform/http/http1_reply.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QThread>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace solv::http::detail {

namespace {

// Holds what the socket read ahead of the framing; with the body buffer it bounds the memory.
constexpr qint64 kSocketBuffer = 256 * 1024;
// Bound on a response head still missing its blank line; in the Head stage it is also the most
// pump reads from the socket at once.
constexpr qsizetype kMaxHead = 256 * 1024;
// Longest chunk-size or trailer line accepted while its line ending is missing; pump also reads
// this much past the body room, so a size line still fits in raw_.
constexpr qsizetype kMaxLine = 8 * 1024;
// An upload's body goes to the socket in pieces of this size; body_ outlives them (the socket is
// aborted, and its buffer emptied, before the reply lets go of the body). The socket writes one
// piece per event-loop pass: a 1 MiB upload to a local peer in one pass takes well under a
// millisecond, where smaller pieces cost a pass each.
constexpr qsizetype kWritePiece = 1024 * 1024;

// Codes not listed here become UnknownNetworkError.
QNetworkReply::NetworkError replyError(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QNetworkReply::ConnectionRefusedError;
        case QAbstractSocket::RemoteHostClosedError:
            return QNetworkReply::RemoteHostClosedError;
        case QAbstractSocket::HostNotFoundError:
            return QNetworkReply::HostNotFoundError;
        case QAbstractSocket::SocketTimeoutError:
            return QNetworkReply::TimeoutError;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            return QNetworkReply::SslHandshakeFailedError;
        case QAbstractSocket::ProxyConnectionRefusedError:
            return QNetworkReply::ProxyConnectionRefusedError;
        case QAbstractSocket::ProxyConnectionClosedError:
            return QNetworkReply::ProxyConnectionClosedError;
        case QAbstractSocket::ProxyNotFoundError:
            return QNetworkReply::ProxyNotFoundError;
        case QAbstractSocket::ProxyConnectionTimeoutError:
            return QNetworkReply::ProxyTimeoutError;
        case QAbstractSocket::ProxyAuthenticationRequiredError:
            return QNetworkReply::ProxyAuthenticationRequiredError;
        default:
            return QNetworkReply::UnknownNetworkError;
    }
}

bool isHttps(const QUrl& url) {
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

// The index just past the line ending ("\r\n" or "\n") of the first line, -1 without one.
qsizetype lineEnd(const QByteArray& bytes) {
    // A "\r\n" ending is found at its '\n' as well: for "1a\r\nxx" the result is 4.
    const qsizetype feed = bytes.indexOf('\n');
    return feed < 0 ? -1 : feed + 1;
}

// `end` comes from lineEnd, so end - 1 drops the '\n' and a '\r' before it is chopped too:
// "1a\r\n" with end 4 gives "1a".
QByteArray lineAt(const QByteArray& bytes, qsizetype end) {
    QByteArray line = bytes.left(end - 1);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

// Idle kept connections of the application's thread, by origin. A connection idle for longer
// than kKeptIdle is not taken again: its peer may be about to close it.
class KeptConnections final : public QObject {
public:
    // Milliseconds, compared with QElapsedTimer::elapsed().
    static constexpr qint64 kKeptIdle = 2000;
    // keep() drops the oldest idle sockets of an origin past this count.
    static constexpr int kPerOrigin = 4;

    // Gives a pool only on the application's thread; other threads, or no QCoreApplication, get
    // nullptr and their replies keep nothing. The pool is a child of the application, and the
    // QPointer lets a new pool be made if it was deleted.
    static KeptConnections* instance() {
        static QPointer<KeptConnections> pool;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) return nullptr;
        if (!pool) pool = new KeptConnections(app);
        return pool;
    }

    // Tries the newest idle socket first. Each one looked at leaves the list; a stale one, one no
    // longer connected or one with unread bytes is aborted and deleted. The pool's drop handlers
    // are disconnected and the parent cleared before the socket is handed over, so the caller's
    // setParent takes ownership.
    QTcpSocket* take(const QString& key) {
        QList<Idle>& idle = idle_[key];
        while (!idle.isEmpty()) {
            Idle last = idle.takeLast();
            QTcpSocket* socket = last.socket.data();
            if (!socket) continue;
            socket->disconnect(this);
            // Unread bytes on an idle socket would belong to no request, so such a socket is not
            // reused.
            if (last.since.elapsed() < kKeptIdle && socket->state() == QAbstractSocket::ConnectedState &&
                socket->bytesAvailable() == 0) {
                socket->setParent(nullptr);
                return socket;
            }
            socket->abort();
            socket->deleteLater();
        }
        return nullptr;
    }

    // The socket becomes a child of the pool and is appended, so each list runs oldest first. Any
    // readyRead, disconnect or error while idle removes and deletes it.
    void keep(const QString& key, QTcpSocket* socket) {
        socket->setParent(this);
        // Anything from an idle connection (a close, stray bytes) makes it useless.
        auto drop = [this, key, socket = QPointer<QTcpSocket>(socket)] {
            if (!socket) return;
            idle_[key].removeIf([&](const Idle& entry) { return entry.socket == socket; });
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        };
        connect(socket, &QTcpSocket::readyRead, this, drop);
        connect(socket, &QTcpSocket::disconnected, this, drop);
        connect(socket, &QTcpSocket::errorOccurred, this, drop);
        QList<Idle>& idle = idle_[key];
        Idle entry{socket, {}};
        entry.since.start();
        idle.append(entry);
        // With four idle sockets for an origin, a fifth makes the size 5 and the oldest is aborted
        // and deleted.
        while (idle.size() > kPerOrigin) {
            const Idle oldest = idle.takeFirst();
            if (oldest.socket) {
                oldest.socket->disconnect(this);
                oldest.socket->abort();
                oldest.socket->deleteLater();
            }
        }
    }

private:
    explicit KeptConnections(QObject* parent) : QObject(parent) {}

    // Entries whose socket was deleted show a null pointer and are skipped by take().
    struct Idle {
        QPointer<QTcpSocket> socket;
        QElapsedTimer since;
    };
    QHash<QString, QList<Idle>> idle_;
};

}  // namespace

// Opened Unbuffered so QIODevice holds no copy of its own; readData serves buffer_ directly.
Http1Reply::Http1Reply(const QNetworkRequest& request, const QByteArray& method, const QByteArray& body, bool keep)
    : method_(method), body_(body) {
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::CustomOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    const QUrl url = request.url();
    // The request target is the fully encoded path, "/" when empty, plus "?query" when the URL has
    // one.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    const int defaultPort = isHttps(url) ? 443 : 80;
    if (url.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(url.port());

    requestBytes_ = method_ + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool agent = false;
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        // Host, Connection and Content-Length are written by the reply itself, so the caller's
        // copies are left out; other headers keep their order.
        if (lower == "host" || lower == "connection" || lower == "content-length") continue;
        agent = agent || lower == "user-agent";
        requestBytes_ += name + ": " + request.rawHeader(name) + "\r\n";
    }
    if (!agent) requestBytes_ += "User-Agent: Mozilla/5.0\r\n";
    // An empty body sends no Content-Length line.
    if (!body_.isEmpty()) requestBytes_ += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
    // Keeping needs plain http and a pool on this thread; otherwise keepKey_ stays empty, which
    // complete() reads as "never keep".
    KeptConnections* kept = keep && !isHttps(url) ? KeptConnections::instance() : nullptr;
    if (kept) keepKey_ = url.scheme().toLower() + QLatin1String("://") + QString::fromLatin1(host);
    // Otherwise one exchange per connection: the end of the connection then means the end of this body.
    requestBytes_ += kept ? "\r\n" : "Connection: close\r\n\r\n";

    // A reused socket is already connected, so only the read, write, error and close handlers are
    // attached and no connect happens; it becomes a child of this reply.
    if (QTcpSocket* reused = kept ? kept->take(keepKey_) : nullptr) {
        socket_ = reused;
        reused->setParent(this);
        connect(socket_, &QTcpSocket::bytesWritten, this, &Http1Reply::onBytesWritten);
        connect(socket_, &QTcpSocket::readyRead, this, &Http1Reply::pump);
        connect(socket_, &QTcpSocket::errorOccurred, this, &Http1Reply::onSocketError);
        connect(socket_, &QTcpSocket::disconnected, this, &Http1Reply::onDisconnected);
        // Queued, as a fresh connection's start is.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (stage_ != Stage::Connecting || !socket_) return;
                emit socketStartedConnecting();
                onConnected();
            },
            Qt::QueuedConnection);
        return;
    }

    // ALPN offers only http/1.1, and onConnected waits for `encrypted`, so the request is written
    // after the TLS handshake rather than the TCP connect.
    if (isHttps(url)) {
        auto* secure = new QSslSocket(this);
        QSslConfiguration configuration = secure->sslConfiguration();
        configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
        secure->setSslConfiguration(configuration);
        connect(secure, &QSslSocket::encrypted, this, &Http1Reply::onConnected);
        socket_ = secure;
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QTcpSocket::connected, this, &Http1Reply::onConnected);
    }
    // Bounds how far the socket reads ahead while buffer_ is full.
    socket_->setReadBufferSize(kSocketBuffer);
    connect(socket_, &QTcpSocket::bytesWritten, this, &Http1Reply::onBytesWritten);
    connect(socket_, &QTcpSocket::readyRead, this, &Http1Reply::pump);
    connect(socket_, &QTcpSocket::errorOccurred, this, &Http1Reply::onSocketError);
    connect(socket_, &QTcpSocket::disconnected, this, &Http1Reply::onDisconnected);

    // Queued, so that whoever made the reply has connected to its signals.
    QMetaObject::invokeMethod(
        this,
        [this, host = url.host(), port = quint16(url.port(defaultPort)), secure = isHttps(url)] {
            // An abort before this queued call runs has already set Done, so no connection is
            // started.
            if (stage_ != Stage::Connecting || !socket_) return;
            emit socketStartedConnecting();
            if (secure) {
                static_cast<QSslSocket*>(socket_.data())->connectToHostEncrypted(host, port);
            } else {
                socket_->connectToHost(host, port);
            }
        },
        Qt::QueuedConnection);
}

// socket_ is null once complete() handed the socket to the pool; otherwise it is aborted here and,
// as a child of this reply, deleted with it.
Http1Reply::~Http1Reply() {
    if (socket_) socket_->abort();
}

// After Done nothing happens; before, the reply ends with OperationCanceledError.
void Http1Reply::abort() {
    if (stage_ == Stage::Done) return;
    failWith(OperationCanceledError, QStringLiteral("Operation canceled"));
}

// buffer_ is the decoded body not yet read; the base count is added to it.
qint64 Http1Reply::bytesAvailable() const {
    return buffer_.size() + QNetworkReply::bytesAvailable();
}

// A larger limit may leave room for more body, so pump runs at once while the body is streaming.
void Http1Reply::setReadBufferSize(qint64 size) {
    QNetworkReply::setReadBufferSize(size);
    if (stage_ == Stage::Body) pump();
}

// Returns 0 while more body may come and -1 only once Done with buffer_ empty, which readers take
// as the end.
qint64 Http1Reply::readData(char* data, qint64 maxSize) {
    const qint64 count = std::min<qint64>(maxSize, buffer_.size());
    if (count <= 0) return stage_ == Stage::Done ? -1 : 0;
    std::memcpy(data, buffer_.constData(), size_t(count));
    buffer_.remove(0, count);
    // Room again: more is taken from the socket, but never from inside the reader's call.
    if (stage_ == Stage::Body && !pumpPosted_) {
        pumpPosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pumpPosted_ = false;
                pump();
            },
            Qt::QueuedConnection);
    }
    return count;
}

// Reached from `connected`, `encrypted` or the reused-socket path; the stage check makes a second
// call do nothing. The whole head and body are queued at once and toWrite_ counts them down in
// onBytesWritten.
void Http1Reply::onConnected() {
    if (stage_ != Stage::Connecting) return;
    stage_ = Stage::Sending;
    toWrite_ = requestBytes_.size() + body_.size();
    // The body's last short segment must not wait for the peer's delayed acknowledgement.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->write(requestBytes_);
    // In pieces that the socket's buffer shares instead of copying.
    for (qsizetype start = 0; start < body_.size(); start += kWritePiece) {
        const qsizetype length = std::min(kWritePiece, body_.size() - start);
        socket_->write(QByteArray::fromRawData(body_.constData() + start, length));
    }
}

// requestSent fires on the first written bytes, and progress counts only body bytes: head 100,
// body 1000, a first write of 600 gives requestSent and then progress 500 of 1000. When nothing is
// left to write the reply reads the head, and pump runs at once since response bytes may already
// be waiting.
void Http1Reply::onBytesWritten(qint64 written) {
    if (stage_ != Stage::Sending) return;
    const qint64 headLength = requestBytes_.size();
    const qint64 total = headLength + body_.size();
    const qint64 before = total - toWrite_;
    toWrite_ -= written;
    const qint64 sent = total - toWrite_;
    if (before == 0 && written > 0) emit requestSent();
    if (!body_.isEmpty() && sent > headLength) emit uploadProgress(sent - headLength, body_.size());
    if (toWrite_ <= 0) {
        stage_ = Stage::Head;
        requestBytes_.clear();
        pump();
    }
}

// Errors while connecting or sending fail at once; the `>=` relies on the enum order Connecting,
// Sending, Head, Body, Done.
void Http1Reply::onSocketError(QAbstractSocket::SocketError error) {
    if (stage_ == Stage::Done) return;
    // A close is judged by what arrived before it (onDisconnected).
    if (error == QAbstractSocket::RemoteHostClosedError && stage_ >= Stage::Head) return onDisconnected();
    failWith(replyError(error), socket_ ? socket_->errorString() : QString());
}

// closedByPeer_ keeps the error and disconnect signals of one close from judging it twice. The
// last socket bytes go into raw_, and room() is then unlimited, so pump decodes all of them before
// the end is judged; a close while connecting or sending falls through to "before a response
// arrived".
void Http1Reply::onDisconnected() {
    if (stage_ == Stage::Done || closedByPeer_) return;
    closedByPeer_ = true;
    if (socket_) raw_ += socket_->readAll();
    pump();
    if (stage_ == Stage::Done) return;
    if (stage_ == Stage::Body && framing_ == Framing::UntilClose) {
        complete();
        return;
    }
    failWith(RemoteHostClosedError,
             stage_ == Stage::Body ? QStringLiteral("The connection closed before the body ended.")
                                   : QStringLiteral("The connection closed before a response arrived."));
}

// A read buffer size of 0 means no limit; with a limit of 65536 and 60000 bytes buffered the room
// is 5536.
qint64 Http1Reply::room() const {
    // Once the connection is gone its last bytes are taken whole, so that the end is judged now.
    if (closedByPeer_ || readBufferSize() <= 0) return std::numeric_limits<qint64>::max();
    return readBufferSize() - buffer_.size();
}

// Runs only while reading the head or body, so a call from readyRead during sending does nothing.
void Http1Reply::pump() {
    if (stage_ != Stage::Head && stage_ != Stage::Body) return;
    const qsizetype before = buffer_.size();
    for (;;) {
        if (stage_ == Stage::Head) {
            // parseHead returning false means the reply already failed.
            if (socket_) raw_ += socket_->read(kMaxHead);
            if (!parseHead()) return;
            if (stage_ == Stage::Head) return;  // the head is not complete yet
            if (stage_ == Stage::Done) return;  // ended, or dropped by a redirect
            continue;
        }
        // A head-only answer (HEAD, 204, 304 or length 0) ends right after its head.
        if (framing_ == Framing::None) {
            complete();
            break;
        }
        // Bytes already in raw_ are decoded first; a framing error or the end of the body stops
        // the loop.
        if (!decode() || stage_ != Stage::Body) break;
        const qint64 space = room();
        if (space <= 0 || !socket_ || socket_->bytesAvailable() <= 0) break;
        // With remaining_ 10, room 4096 and 100 bytes waiting, 10 are read straight into buffer_;
        // the next pass through decode sees remaining_ 0 and completes. The resize to `got` drops
        // space a short read did not fill.
        if (raw_.isEmpty() && (framing_ == Framing::Length || framing_ == Framing::UntilClose)) {
            // Nothing to decode: the socket's bytes go straight into the body buffer.
            qint64 take = std::min(space, socket_->bytesAvailable());
            if (framing_ == Framing::Length) take = std::min(take, remaining_);
            const qsizetype start = buffer_.size();
            buffer_.resize(start + take);
            const qint64 got = std::max<qint64>(socket_->read(buffer_.data() + start, take), 0);
            buffer_.resize(start + got);
            remaining_ -= got;
            if (got == 0) break;
            continue;
        }
        // Chunked bodies, or bytes still in raw_, go through raw_, with kMaxLine extra so a
        // chunk-size line can arrive even when the body room is small.
        raw_ += socket_->read(std::min<qint64>(space + kMaxLine, socket_->bytesAvailable()));
    }
    // readyRead fires once per pump and only when body bytes were added.
    if (buffer_.size() > before) emit readyRead();
}

// Returns true while the head is incomplete or once it is parsed, false once the reply is Done. A
// bare "\n\n" ends the head when it comes before any "\r\n\r\n".
bool Http1Reply::parseHead() {
    for (;;) {
        qsizetype end = raw_.indexOf("\r\n\r\n");
        qsizetype skip = 4;
        if (const qsizetype bare = raw_.indexOf("\n\n"); bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            skip = 2;
        }
        if (end < 0) {
            if (raw_.size() > kMaxHead) {
                failWith(ProtocolFailure, QStringLiteral("The response head is too long."));
                return false;
            }
            return true;
        }
        // The status line is trimmed, which also drops its '\r'.
        const QList<QByteArray> lines = raw_.left(end).split('\n');
        raw_.remove(0, end + skip);
        const QByteArray statusLine = lines.first().trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        bool valid = false;
        // "HTTP/1.1 200 OK" splits into three parts and gives 200; a status outside 100 to 999 or
        // a line not starting "HTTP/1." fails.
        const int status = parts.size() >= 2 ? parts.at(1).toInt(&valid) : 0;
        if (!statusLine.startsWith("HTTP/1.") || !valid || status < 100 || status > 999) {
            failWith(ProtocolFailure, QStringLiteral("The response is not HTTP."));
            return false;
        }
        // The interim head is already removed from raw_, and the loop looks for the next head in
        // what remains.
        if (status >= 100 && status < 200) continue;  // an interim answer; the real one follows

        // Repeated fields are joined as Qt joins them, so that a repeat can still be told.
        QList<std::pair<QByteArray, QByteArray>> fields;
        // Lines without a colon, or with an empty name, are skipped. "Vary: a" then "vary: b" give
        // one field "a, b" under the first spelling; Set-Cookie values are joined with a newline
        // instead.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            if (line.endsWith('\r')) line.chop(1);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            const auto same = std::find_if(fields.begin(), fields.end(), [&](const auto& field) {
                return field.first.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (same == fields.end()) {
                fields.append({name, value});
            } else {
                same->second += (name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + value;
            }
        }
        // The reason phrase is the line after the version, the code and two spaces: "HTTP/1.1 404
        // Not Found" gives "Not Found".
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                     parts.size() > 2 ? statusLine.mid(parts.at(0).size() + parts.at(1).size() + 2) : QByteArray());
        // Fields are already merged, so there is at most one Transfer-Encoding; "identity" alone
        // counts as none.
        QByteArray transferEncoding;
        for (const auto& [name, value] : fields) {
            if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) transferEncoding = value.toLower();
        }
        if (transferEncoding.trimmed() == "identity") transferEncoding.clear();
        // An HTTP/1.0 answer, or a Connection value containing "close", bars keeping the socket.
        peerWantsClose_ = !statusLine.startsWith("HTTP/1.1");
        for (const auto& [name, value] : fields) {
            if (name.compare("connection", Qt::CaseInsensitive) == 0 && value.toLower().contains("close")) {
                peerWantsClose_ = true;
            }
        }
        std::optional<qint64> length;
        for (const auto& [name, value] : fields) {
            const bool contentLength = name.compare("content-length", Qt::CaseInsensitive) == 0;
            // Beside a Transfer-Encoding the length is void (RFC 9112, 6.3), and is not passed on
            // for a reader to take as the body's size.
            if (contentLength && !transferEncoding.isEmpty()) continue;
            setRawHeader(name, value);
            if (contentLength) {
                bool ok = false;
                const qint64 parsed = value.toLongLong(&ok);
                // A negative or non-numeric Content-Length fails the reply.
                if (!ok || parsed < 0) {
                    failWith(ProtocolFailure, QStringLiteral("The response's length is not a number."));
                    return false;
                }
                length = parsed;
            }
        }
        // HEAD, 204 and 304 carry no body whatever the fields say; then Transfer-Encoding, then
        // Content-Length, then reading until the close.
        if (method_ == "HEAD" || status == 204 || status == 304) {
            framing_ = Framing::None;
        } else if (!transferEncoding.isEmpty()) {
            // Chunked frames the body only as the last coding; under any other the body runs to
            // the close.
            if (transferEncoding.split(',').last().trimmed() == "chunked") {
                framing_ = Framing::Chunked;
                chunkStage_ = ChunkStage::Size;
            } else {
                framing_ = Framing::UntilClose;
            }
        } else if (length) {
            // ContentLengthHeader is set only when the length frames the body; a length of 0 needs
            // no body stage.
            setHeader(QNetworkRequest::ContentLengthHeader, *length);
            framing_ = *length == 0 ? Framing::None : Framing::Length;
            remaining_ = *length;
        } else {
            framing_ = Framing::UntilClose;
        }
        // A metaDataChanged handler may end this reply (an abort for a redirect); the result then
        // is false and pump stops.
        stage_ = Stage::Body;
        emit metaDataChanged();
        return stage_ != Stage::Done;
    }
}

// Loops until more bytes or room are needed or the body ends; returns true in those cases.
bool Http1Reply::decode() {
    for (;;) {
        if (stage_ != Stage::Body) return true;
        const qint64 space = room();
        switch (framing_) {
            case Framing::None:
                return true;
            case Framing::UntilClose:
            case Framing::Length: {
                // With raw_ 500 bytes, room 300 and remaining_ 1000, 300 bytes move into buffer_
                // and remaining_ becomes 700.
                qint64 take = std::min<qint64>(raw_.size(), space);
                if (framing_ == Framing::Length) take = std::min(take, remaining_);
                if (take > 0) {
                    buffer_ += raw_.left(take);
                    raw_.remove(0, take);
                    remaining_ -= take;
                }
                if (framing_ == Framing::Length && remaining_ == 0) complete();
                return true;
            }
            case Framing::Chunked:
                break;
        }
        switch (chunkStage_) {
            // A size line "1A;x=y" loses its extension at ';' and gives 26.
            case ChunkStage::Size: {
                const qsizetype end = lineEnd(raw_);
                if (end < 0) {
                    if (raw_.size() <= kMaxLine) return true;
                    failWith(ProtocolFailure, QStringLiteral("A chunk size line is too long."));
                    return false;
                }
                QByteArray line = lineAt(raw_, end);
                raw_.remove(0, end);
                if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0) line.truncate(semicolon);
                bool ok = false;
                const qint64 size = line.trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0) {
                    failWith(ProtocolFailure, QStringLiteral("A chunk size is not a number."));
                    return false;
                }
                remaining_ = size;
                // A zero-size chunk is the last one; only trailer lines follow.
                chunkStage_ = size == 0 ? ChunkStage::Trailer : ChunkStage::Data;
                break;
            }
            case ChunkStage::Data: {
                // Takes the least of what raw_ holds, the room and the rest of the chunk; 0 means
                // waiting for bytes or for the reader.
                const qint64 take = std::min<qint64>({qint64(raw_.size()), space, remaining_});
                if (take <= 0) return true;
                buffer_ += raw_.left(take);
                raw_.remove(0, take);
                remaining_ -= take;
                if (remaining_ == 0) chunkStage_ = ChunkStage::DataEnd;
                break;
            }
            // A chunk's data must be followed by "\r\n" or "\n"; an empty raw_ or a lone '\r'
            // waits for more.
            case ChunkStage::DataEnd: {
                if (raw_.startsWith("\r\n")) {
                    raw_.remove(0, 2);
                } else if (raw_.startsWith('\n')) {
                    raw_.remove(0, 1);
                } else if (raw_.isEmpty() || raw_ == "\r") {
                    return true;
                } else {
                    failWith(ProtocolFailure, QStringLiteral("A chunk does not end where its size says."));
                    return false;
                }
                chunkStage_ = ChunkStage::Size;
                break;
            }
            // Trailer lines are read and dropped; the first empty line ends the body.
            case ChunkStage::Trailer: {
                const qsizetype end = lineEnd(raw_);
                if (end < 0) {
                    if (raw_.size() <= kMaxLine) return true;
                    failWith(ProtocolFailure, QStringLiteral("A trailer line is too long."));
                    return false;
                }
                const bool last = lineAt(raw_, end).isEmpty();
                raw_.remove(0, end);
                if (last) complete();
                break;
            }
        }
    }
}

// Done is set first, so a re-entrant call returns.
void Http1Reply::complete() {
    if (stage_ == Stage::Done) return;
    stage_ = Stage::Done;
    // Kept only when the answer ended by its own framing and nothing follows it.
    KeptConnections* kept = keepKey_.isEmpty() ? nullptr : KeptConnections::instance();
    // The socket is disconnected from this reply and socket_ cleared, so the abort below and the
    // destructor leave it to the pool.
    if (kept && socket_ && framing_ != Framing::UntilClose && !peerWantsClose_ && !closedByPeer_ &&
        raw_.isEmpty() && socket_->bytesAvailable() == 0 && socket_->bytesToWrite() == 0 &&
        socket_->state() == QAbstractSocket::ConnectedState) {
        QTcpSocket* socket = socket_.data();
        socket->disconnect(this);
        socket_ = nullptr;
        kept->keep(keepKey_, socket);
    }
    if (socket_) socket_->abort();
    // Finished is set before the signal, so its handlers see isFinished().
    setFinished(true);
    emit finished();
}

// The error is set before any signal, so handlers of errorOccurred and finished can read it.
void Http1Reply::failWith(NetworkError code, const QString& text) {
    if (stage_ == Stage::Done) return;
    stage_ = Stage::Done;
    if (socket_) socket_->abort();
    setError(code, text);
    setFinished(true);
    emit errorOccurred(code);
    emit finished();
}

}  // namespace solv::http::detail
