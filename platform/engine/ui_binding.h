// The application side's handle on the engine that runs it.
#pragma once

#include <QStringList>

#include <functional>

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
    // Shows `placeholder` as the view's content until runApp gives the root, which deletes it; it
    // can be the view's first frame while the root is still being built.
    void showPlaceholder(QQuickItem* placeholder);
    QQuickItem* placeholder() const;
    // Makes `root` the view's content, sized to the window. A headless engine keeps it unparented.
    void runApp(QQuickItem* root);
    QQuickItem* rootItem() const;
    // Calls `callback` on the UI thread once the view has drawn its next frame; on a later turn
    // when the engine is headless or its window stays hidden. Never while `context` is gone.
    void afterNextFrame(QObject* context, std::function<void()> callback);

private:
    UiBinding() = default;
};

}  // namespace solv::engine
