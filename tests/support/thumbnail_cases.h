// Thumbnails that stored records hold, and what the poster pipeline must make of them: a loopback
// host of posters with a media cache proxy in front of it, and the table of cases (a web picture
// through the proxy, a base64 picture, and sources that must show the placeholder).
#pragma once

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

#include "app/media/poster_images.h"
#include "app/media/poster_views.h"

namespace solv::testing {

inline QByteArray thumbnailPng(QColor color) {
    QImage image(QSize(40, 60), QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Posters at /poster/<name>, the proxy at /proxy/image?url=<poster URL>; both answer a picture.
class ThumbnailServer : public QObject {
public:
    QHash<QString, int> ownHits;
    QHash<QString, int> proxyHits;

    ThumbnailServer() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        server_.listen(QHostAddress::LocalHost, 0);
        QImage::fromData(thumbnailPng(Qt::red)).save(files_.filePath(QStringLiteral("local.png")));
    }

    [[nodiscard]] QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    // The settings document that sends posters through this server's proxy.
    [[nodiscard]] QVariantMap settings() const {
        return {{QStringLiteral("mediaCacheBaseUrl"), origin() + QStringLiteral("/proxy/")}};
    }
    // A stored thumbnail URL: "@/name" stands for this server's poster "name", "@file" for the
    // file URL of a picture on disk.
    [[nodiscard]] QString resolve(const QString& url) const {
        if (url == u"@file") return QUrl::fromLocalFile(files_.filePath(QStringLiteral("local.png"))).toString();
        return url.startsWith(u"@/") ? origin() + QStringLiteral("/poster/") + url.mid(2) : url;
    }

private:
    void serve(QTcpSocket* socket) {
        const QByteArray head = socket->readAll();
        const QUrl target(QStringLiteral("http://host") +
                          QString::fromLatin1(head.left(head.indexOf("\r\n")).split(' ').value(1)));
        if (target.path() == u"/proxy/image") {
            const QUrl poster(QUrlQuery(target).queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded));
            ++proxyHits[poster.path().section(u'/', -1)];
        } else {
            ++ownHits[target.path().section(u'/', -1)];
        }
        const QByteArray body = thumbnailPng(Qt::darkGreen);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QTemporaryDir files_;
};

// Rows of base64 text, URL ("@/name": the loopback server's poster), the origin the picture must
// come from (None: the placeholder shows) and whether the proxy served it.
inline void addThumbnailRows() {
    QTest::addColumn<QString>("base64");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("origin");  // a PosterPicture::Origin
    QTest::addColumn<bool>("proxied");
    using media::PosterPicture;
    const QString small = QString::fromLatin1(thumbnailPng(Qt::red).toBase64());
    // A real picture, padded past what the memory cache holds: drawn uncached unless refused.
    const QString oversize = QString::fromLatin1(
        (thumbnailPng(Qt::red) + QByteArray(media::kPosterMemoryLimitBytes + 1024, '\0')).toBase64());
    QTest::newRow("web picture, through the proxy") << "" << "@/a.png" << int(PosterPicture::Web) << true;
    QTest::newRow("base64 picture") << small << "" << int(PosterPicture::Memory) << false;
    QTest::newRow("data URL") << "data:image/png;base64," + small << "" << int(PosterPicture::Memory) << false;
    QTest::newRow("file URL") << "" << "@file" << int(PosterPicture::None) << false;
    QTest::newRow("qrc URL") << "" << "qrc:/qt/qml/Solvantine/Ui/assets/images/app_logo.png" << int(PosterPicture::None)
                             << false;
    QTest::newRow("javascript URL") << "" << "javascript:alert(1)" << int(PosterPicture::None) << false;
    QTest::newRow("path without scheme") << "" << "/etc/hostname" << int(PosterPicture::None) << false;
    QTest::newRow("oversize base64") << oversize << "" << int(PosterPicture::None) << false;
    QTest::newRow("oversize base64, then the web picture") << oversize << "@/b.png" << int(PosterPicture::Web) << true;
}

}  // namespace solv::testing
