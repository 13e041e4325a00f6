// The baseline of startup_bench: the least a Qt Quick application does before its first frame,
// a 1280x720 window with one QML rectangle, shown at once. It reports its first frame with the
// same stderr lines as the engine (its CPU time, then the first frame).
#include <QByteArray>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);

    // Declared before the window so that the scene goes before the engine it was created by.
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(1280, 720);

    QQmlComponent component(&engine);
    component.setData(
        QByteArrayLiteral("import QtQuick\nRectangle { anchors.fill: parent; color: \"#2f6f9f\" }\n"),
        QUrl());
    auto* rectangle = qobject_cast<QQuickItem*>(component.create());
    if (!rectangle) {
        std::fprintf(stderr, "bench_minimal_quick_window: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    rectangle->setParent(window.contentItem());
    rectangle->setParentItem(window.contentItem());

    // frameSwapped comes from the render thread with a threaded render loop: print there, at once.
    static std::atomic_bool traced{false};
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [] {
            if (traced.exchange(true)) return;
            std::fprintf(stderr, "solvantine-engine: cpu time %.0f us\n",
                         1e6 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
            std::fprintf(stderr, "solvantine-engine: first frame\n");
            std::fflush(stderr);
        },
        Qt::DirectConnection);

    window.show();
    return app.exec();
}
