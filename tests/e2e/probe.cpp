// A read-only window probe for the end-to-end test, preloaded into the application. It answers on
// a local socket that only the test knows: items by objectName with their state and place on the
// screen, any of their properties, and screenshots. It never calls into the application.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QHash>
#include <QSet>

#include <cstdlib>

namespace {

QList<QObject*> objectsOf(QQuickWindow* window) {
    QList<QObject*> found;
    QSet<QObject*> seen;
    const auto add = [&](QObject* object) {
        if (!seen.contains(object)) {
            seen.insert(object);
            found.append(object);
        }
    };
    // Items reparented visually (popups, delegates) are not always QObject children of the window.
    QList<QQuickItem*> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        add(item);
        for (QObject* child : item->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) add(child);
        pending.append(item->childItems());
    }
    for (QObject* child : window->findChildren<QObject*>()) add(child);
    return found;
}

QList<QQuickWindow*> windows() {
    QList<QQuickWindow*> result;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window)) result.append(quick);
    }
    return result;
}

double effectiveOpacity(const QQuickItem* item) {
    double opacity = 1.0;
    for (; item; item = item->parentItem()) opacity *= item->opacity();
    return opacity;
}

QJsonObject describe(QObject* object, const QJsonArray& properties) {
    QJsonObject out;
    out[QStringLiteral("class")] = QString::fromLatin1(object->metaObject()->className());
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
        out[QStringLiteral("visible")] = item->isVisible() && item->window() && item->window()->isVisible();
        out[QStringLiteral("enabled")] = item->isEnabled();
        out[QStringLiteral("opacity")] = effectiveOpacity(item);
        out[QStringLiteral("x")] = topLeft.x();
        out[QStringLiteral("y")] = topLeft.y();
        out[QStringLiteral("width")] = item->width();
        out[QStringLiteral("height")] = item->height();
    }
    // Buttons of the application show a `label`; fields and texts a `text`.
    for (const char* name : {"text", "label"}) {
        const QVariant value = object->property(name);
        if (value.isValid()) out[QString::fromLatin1(name)] = value.toString();
    }
    QJsonObject values;
    for (const QJsonValue& name : properties) {
        const QVariant value = object->property(name.toString().toUtf8().constData());
        values[name.toString()] = value.canConvert<QObject*>() && value.value<QObject*>()
                                      ? QJsonValue(QString::fromLatin1(value.value<QObject*>()->metaObject()->className()))
                                      : QJsonValue::fromVariant(value);
    }
    if (!properties.isEmpty()) out[QStringLiteral("properties")] = values;
    return out;
}

// Names watched on every frame about to be drawn and on every change of their visibility: what
// shows only briefly is still caught.
QHash<QString, bool>& watched() {
    static QHash<QString, bool> names;
    return names;
}

void noteIfShown(QQuickItem* item) {
    if (item->isVisible() && effectiveOpacity(item) > 0.01 && watched().contains(item->objectName()))
        watched()[item->objectName()] = true;
}

void checkWatched(QQuickWindow* window) {
    if (watched().isEmpty()) return;
    for (QObject* object : objectsOf(window)) {
        if (auto* item = qobject_cast<QQuickItem*>(object)) noteIfShown(item);
    }
}

QJsonObject answer(const QJsonObject& request) {
    const QString command = request.value(QStringLiteral("command")).toString();
    QJsonObject reply;
    if (command == QLatin1String("find")) {
        const QString name = request.value(QStringLiteral("name")).toString();
        const bool prefix = request.value(QStringLiteral("prefix")).toBool();
        const QJsonArray properties = request.value(QStringLiteral("properties")).toArray();
        QJsonArray items;
        for (QQuickWindow* window : windows()) {
            for (QObject* object : objectsOf(window)) {
                const QString objectName = object->objectName();
                if (prefix ? objectName.startsWith(name) : objectName == name) {
                    QJsonObject item = describe(object, properties);
                    item[QStringLiteral("name")] = objectName;
                    items.append(item);
                }
            }
        }
        reply[QStringLiteral("items")] = items;
    } else if (command == QLatin1String("texts")) {
        // What a user can read: every visible item with a text, for the failure report.
        QJsonArray items;
        for (QQuickWindow* window : windows()) {
            for (QObject* object : objectsOf(window)) {
                auto* item = qobject_cast<QQuickItem*>(object);
                if (!item || !item->isVisible()) continue;
                if (!item->property("text").isValid() && item->objectName().isEmpty()) continue;
                QJsonObject entry = describe(item, {});
                entry[QStringLiteral("name")] = item->objectName();
                items.append(entry);
            }
        }
        reply[QStringLiteral("items")] = items;
    } else if (command == QLatin1String("watch")) {
        const QString name = request.value(QStringLiteral("name")).toString();
        watched()[name] = false;
        for (QQuickWindow* window : windows()) {
            // One connection per window, made on the first watch.
            if (!window->property("e2eWatched").toBool()) {
                window->setProperty("e2eWatched", true);
                QObject::connect(window, &QQuickWindow::afterAnimating, window, [window] { checkWatched(window); });
            }
            // Shown and hidden again between two frames (a fast machine) still counts as shown.
            // A popup's items are not in the item tree until it first opens: they are found below
            // the popup object instead.
            QSet<QQuickItem*> named;
            for (QObject* object : objectsOf(window)) {
                if (auto* item = qobject_cast<QQuickItem*>(object); item && item->objectName() == name)
                    named.insert(item);
                for (QQuickItem* below : object->findChildren<QQuickItem*>(name)) named.insert(below);
            }
            for (QQuickItem* item : named) {
                if (item->property("e2eWatched").toBool()) continue;
                item->setProperty("e2eWatched", true);
                QObject::connect(item, &QQuickItem::visibleChanged, item, [item] { noteIfShown(item); });
            }
        }
    } else if (command == QLatin1String("seen")) {
        const QString name = request.value(QStringLiteral("name")).toString();
        reply[QStringLiteral("seen")] = watched().value(name);
    } else if (command == QLatin1String("screenshot")) {
        const QList<QQuickWindow*> all = windows();
        const bool saved = !all.isEmpty() &&
                           all.first()->grabWindow().save(request.value(QStringLiteral("path")).toString());
        reply[QStringLiteral("saved")] = saved;
    } else {
        reply[QStringLiteral("error")] = QStringLiteral("unknown command");
    }
    return reply;
}

void serve(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
        socket->write(QJsonDocument(answer(request)).toJson(QJsonDocument::Compact) + '\n');
    }
}

void startProbe() {
    const QByteArray path = qgetenv("SOLVANTINE_E2E_PROBE");
    // The application's children (helper, bridge) are not probed.
    unsetenv("LD_PRELOAD");
    unsetenv("SOLVANTINE_E2E_PROBE");
    if (path.isEmpty()) return;
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromLocal8Bit(path))) {
        qWarning("e2e probe: cannot listen on its socket");
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { serve(socket); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
