// The application side's handle on the engine that runs it.
#pragma once

#include <QStringList>

#include "platform/engine/binary_messenger.h"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace solv::engine {

class UiBinding {
public:
    // The binding of the engine running this application. Without one (a test of
    // application code), a headless engine is created so channels still work.
    static UiBinding& ensureInitialized();

    BinaryMessenger& messenger();
    QQmlEngine* qmlEngine();
    // Null for a headless engine.
    QQuickWindow* window();
    // Makes `root` the view's content, sized to the window. A headless engine keeps it unparented.
    void runApp(QQuickItem* root);
    QQuickItem* rootItem() const;

private:
    UiBinding() = default;
};

}  // namespace solv::engine
