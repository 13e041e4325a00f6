#include "app/ui/button_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace solv::ui {

namespace {

class EnterAsSpace final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Only the focused button itself: a key that a button left alone, passed on to a button
        // that holds it, is the holder's business.
        auto* item = qobject_cast<QQuickItem*>(watched);
        if (!item || !item->inherits("QQuickAbstractButton") || !item->window() ||
            item->window()->activeFocusItem() != item)
            return false;
        QKeyEvent space(key->type(), Qt::Key_Space, key->modifiers() & ~Qt::KeypadModifier, QStringLiteral(" "),
                        key->isAutoRepeat(), key->count());
        QCoreApplication::sendEvent(item, &space);
        // A button that does not take Space leaves Enter to whoever comes next.
        if (!space.isAccepted()) return false;
        key->accept();
        return true;
    }
};

}  // namespace

void activateButtonsByEnter(QCoreApplication& app) {
    static const char* const kInstalled = "_solvEnterAsSpace";
    if (app.property(kInstalled).toBool()) return;
    app.setProperty(kInstalled, true);
    app.installEventFilter(new EnterAsSpace(&app));
}

}  // namespace solv::ui
