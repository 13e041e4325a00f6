// Pieces shared by view tests: a scene from QML text shown in a window of its own (offscreen
// platform, software scene graph), and screenshots saved for people to look at.
#pragma once

#include <QDebug>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace solv::testing {

// The root item of `qml` (a whole document, named `url` in messages), or null with the errors logged.
inline QQuickItem* createScene(QQmlEngine& engine, const QByteArray& qml, const QUrl& url,
                               const QVariantMap& initialProperties = {}) {
    QQmlComponent component(&engine);
    component.setData(qml, url);
    auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(initialProperties));
    if (!root) qWarning().noquote() << component.errorString();
    return root;
}

// A window of `size` holding `root`, shown and exposed (and active, when asked: keyboard tests), or
// null when the window never came up.
inline std::unique_ptr<QQuickWindow> showScene(QQuickItem* root, QSize size, bool activate = false) {
    auto window = std::make_unique<QQuickWindow>();
    window->resize(size);
    root->setParentItem(window->contentItem());
    root->setSize(size);
    window->show();
    if (activate) {
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
    } else if (!QTest::qWaitForWindowExposed(window.get())) {
        return nullptr;
    }
    return window;
}

// Saves the window as <name>.png under $SOLVANTINE_SCREENSHOT_DIR; nothing when that is unset.
// False when the picture could not be saved.
inline bool saveScreenshot(QQuickWindow& window, const QString& name) {
    const QString dir = qEnvironmentVariable("SOLVANTINE_SCREENSHOT_DIR");
    if (dir.isEmpty()) return true;
    return QDir().mkpath(dir) && window.grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

}  // namespace solv::testing
