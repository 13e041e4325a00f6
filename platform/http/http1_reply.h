// One HTTP/1.1 exchange on a connection of its own, behind the QNetworkReply interface, for
// streamed bodies. Qt's own reply takes a connection closed inside a chunk-size line for a
// finished body, and one closed before the final empty line after the last chunk for nothing at
// all (the read then waits for ever). Here the framing is read by us: a body whose connection
// ends before its last chunk, or before its Content-Length, ends at once with
// RemoteHostClosedError.
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>

namespace solv::http::detail {

class Http1Reply final : public QNetworkReply {
public:
    // Connects and sends at once. `request` carries the URL and the raw headers to send. With
    // `keep`, an idle kept connection to the same plain-http origin is taken, and this one is kept
    // after a cleanly framed answer that did not ask for the close.
    Http1Reply(const QNetworkRequest& request, const QByteArray& method, const QByteArray& body,
               bool keep = false);
    ~Http1Reply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    void setReadBufferSize(qint64 size) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    enum class Stage { Connecting, Sending, Head, Body, Done };
    enum class Framing { Length, Chunked, UntilClose, None };
    enum class ChunkStage { Size, Data, DataEnd, Trailer };

    void onConnected();
    void onBytesWritten(qint64 written);
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    // Moves bytes from the socket through the framing into the body buffer, as room allows.
    void pump();
    bool parseHead();
    // Decodes what `raw_` holds; false on a framing error (already reported).
    bool decode();
    void complete();
    void failWith(NetworkError code, const QString& text);
    qint64 room() const;

    QByteArray method_;
    QByteArray body_;
    QByteArray requestBytes_;
    QPointer<QTcpSocket> socket_;
    Stage stage_ = Stage::Connecting;
    Framing framing_ = Framing::None;
    ChunkStage chunkStage_ = ChunkStage::Size;
    qint64 remaining_ = 0;  // body bytes still to come (Length), or of the current chunk
    qint64 toWrite_ = 0;
    QByteArray raw_;        // socket bytes not yet decoded
    QByteArray buffer_;     // decoded body bytes not yet read
    bool pumpPosted_ = false;
    bool closedByPeer_ = false;
    QString keepKey_;          // the origin, when the connection may be kept
    bool peerWantsClose_ = false;
};

}  // namespace solv::http::detail
