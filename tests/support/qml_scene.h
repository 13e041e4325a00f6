// Pieces shared by view tests: a scene from QML text shown in a window of its own (offscreen
// platform, software scene graph), items found in it, clicks, screenshots saved for people to look
// at, and the fixture and main() that hold them together.
#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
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

// Items below `from` (not `from` itself) through the visual tree, in tree order: views, repeaters
// and loaders do not make what they create QObject children. Of type T, and named `name` unless
// that is empty.
template <typename T = QQuickItem>
QList<T*> itemsBelow(QQuickItem* from, const QString& name = {}) {
    QList<T*> found;
    if (!from) return found;
    for (QQuickItem* child : from->childItems()) {
        if (auto* typed = qobject_cast<T*>(child); typed && (name.isEmpty() || child->objectName() == name))
            found << typed;
        found << itemsBelow<T>(child, name);
    }
    return found;
}

// The first item below `from` named `name`, or null.
inline QQuickItem* itemBelow(QQuickItem* from, const QString& name) {
    return itemsBelow(from, name).value(0);
}

// A left click in the middle of `target`.
inline void clickCentre(QQuickWindow* window, QQuickItem* target) {
    QTest::mouseClick(window, Qt::LeftButton, {},
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
}

// An engine that finds the application's QML modules and one scene shown in a window of its
// own: what a view test starts from. Services go to the engine before a scene is shown.
class ViewFixture {
public:
    QQmlEngine engine;

    ViewFixture() { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }
    ~ViewFixture() { close(); }
    ViewFixture(const ViewFixture&) = delete;
    ViewFixture& operator=(const ViewFixture&) = delete;

    // Shows the document `qml` in a window of `size`, in place of any scene shown before (active
    // when asked: keyboard tests). False when it did not load or the window never came up.
    bool show(const QByteArray& qml, QSize size, const QVariantMap& initialProperties = {},
              bool activate = false) {
        return show(create(qml, initialProperties), size, activate);
    }

    // The root item of the document `qml`, not shown yet (show it with the overload below), or
    // null with the errors logged.
    QQuickItem* create(const QByteArray& qml, const QVariantMap& initialProperties = {}) {
        const QUrl url(QStringLiteral("qrc:/%1/Scene.qml").arg(QCoreApplication::applicationName()));
        return createScene(engine, qml, url, initialProperties);
    }

    // The same for a scene made elsewhere with this engine; the fixture owns it from now on.
    bool show(QQuickItem* scene, QSize size, bool activate = false) {
        if (scene != root_.get()) close();
        root_.reset(scene);
        if (!root_) return false;
        window_ = showScene(root_.get(), size, activate);
        return window_ != nullptr;
    }

    // The scene goes, then its window.
    void close() {
        root_.reset();
        window_.reset();
    }

    QQuickItem* root() const { return root_.get(); }
    QQuickWindow* window() const { return window_.get(); }

    // A QObject descendant of the scene by object name, or null.
    template <typename T = QQuickItem>
    T* item(const char* name) const {
        return root_ ? root_->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    // The colour the window shows at `local` in `target`'s coordinates.
    QColor pixel(QQuickItem* target, QPointF local) const {
        return window_->grabWindow().pixelColor(target->mapToScene(local).toPoint());
    }

    void click(QQuickItem* target) const { clickCentre(window_.get(), target); }

    // Saves the window as <name>.png (see saveScreenshot).
    bool screenshot(const QString& name) const { return window_ && saveScreenshot(*window_, name); }

private:
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QQuickItem> root_;
};

}  // namespace solv::testing

// main() of a view test: a GUI application with the controls' Material style, as the application has.
#define SOLV_VIEW_TEST_MAIN(TestClass)                     \
    int main(int argc, char** argv) {                      \
        QGuiApplication app(argc, argv);                   \
        QQuickStyle::setStyle(QStringLiteral("Material")); \
        TestClass test;                                    \
        return QTest::qExec(&test, argc, argv);            \
    }
