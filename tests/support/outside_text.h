// Outside text that tries to be markup: a loopback server that counts the requests a text item
// would make for an <img>, texts that carry such markup, and what a page does with them, read off
// its text items.
#pragma once

#include <QByteArray>
#include <QFontMetricsF>
#include <QHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include "tests/support/qml_scene.h"

namespace solv::testing {

// Answers every request with a small 404 and counts them by path.
class RequestCounter : public QObject {
public:
    QHash<QString, int> hits;

    RequestCounter() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
                    ++hits[QString::fromLatin1(line.value(1))];
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    [[nodiscard]] bool listening() const { return server_.isListening(); }
    [[nodiscard]] QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

    // `name` in bold markup followed by a picture on this server at /page.png: drawn as markup,
    // it would show "name" alone and fetch the picture.
    [[nodiscard]] QString markup(const QString& name) const {
        return QStringLiteral("<b>%1</b><img src=\"%2\">").arg(name, url(QStringLiteral("/page.png")));
    }

    // Whether a text item that does read markup fetches its picture here: shows that the pages'
    // silence means something. Their requests, had there been any, were made before this one.
    bool markupFetchArrives(QQmlEngine& engine, QQuickItem* parent) {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"%1\">' }")
                              .arg(url(QStringLiteral("/control.png")))
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/outside_text/Control.qml")));
        std::unique_ptr<QObject> control(component.create());
        auto* item = qobject_cast<QQuickItem*>(control.get());
        if (!item) return false;
        item->setParentItem(parent);
        return QTest::qWaitFor([this] { return hits.value(QStringLiteral("/control.png")) > 0; }, 20000);
    }

private:
    QTcpServer server_;
};

// The text items below `root` whose text contains `marker` and that draw it as markup: their
// natural width falls short of the width of their characters. Each as "objectName: text".
// `found` counts the items that hold the marker at all.
inline QStringList markupDrawnTexts(QQuickItem* root, const QString& marker, int& found) {
    QStringList drawn;
    found = 0;
    for (QQuickItem* item : itemsBelow(root)) {
        if (!item->inherits("QQuickText")) continue;
        const QString text = item->property("text").toString();
        if (!text.contains(marker)) continue;
        ++found;
        const QFont font = item->property("font").value<QFont>();
        const qreal literal = QFontMetricsF(font).horizontalAdvance(text);
        if (item->implicitWidth() < 0.9 * literal)
            drawn << item->objectName() + QStringLiteral(": ") + text;
    }
    return drawn;
}

}  // namespace solv::testing
