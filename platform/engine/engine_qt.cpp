// The engine over Qt Quick: one QGuiApplication per process, one QQuickWindow per view,
// the application library loaded with QLibrary and its entry point run on the UI thread.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine_c_api.h"
#include "platform/engine/ui_binding.h"

namespace {

// Posts work to the UI thread's event loop.
template <typename F>
void postToUiThread(F&& work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<F>(work), Qt::QueuedConnection);
}

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "solvantine";
    static char* argv[] = {name, nullptr};
    auto* app = new QGuiApplication(argc, argv);
    // The host decides when the process ends (its window's close callback).
    app->setQuitOnLastWindowClosed(false);
}

const char* kDefaultEntryPoint = "solvantine_main";

}  // namespace

struct SolvResponseHandle {
    std::shared_ptr<bool> senderAlive;
    SolvBinaryReply reply = nullptr;
    void* userData = nullptr;
};

struct SolvMessenger {
    struct Handler {
        SolvMessageCallback callback = nullptr;
        void* userData = nullptr;
    };
    std::map<std::string, Handler> handlers;
    // Cleared when the messenger goes, so queued deliveries and replies are dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~SolvMessenger() { *alive = false; }
};

struct SolvPluginRegistrar {
    SolvEngine* engine = nullptr;
    std::string key;
    void (*destructionCallback)(void*) = nullptr;
    void* destructionUserData = nullptr;
};

struct SolvNativeWindow {
    QPointer<QQuickWindow> window;
    QRect normalGeometry;
    void (*closeCallback)(void*) = nullptr;
    void* closeUserData = nullptr;
};

struct SolvView {
    std::unique_ptr<QQuickWindow> window;
    SolvNativeWindow nativeWindow;
};

struct SolvEngine {
    std::string assetsPath;
    std::string icuDataPath;
    std::string appLibraryPath;
    std::string entryPointName;
    std::vector<std::string> arguments;
    std::unique_ptr<SolvMessenger> messenger = std::make_unique<SolvMessenger>();
    std::unique_ptr<solv::engine::BinaryMessenger> binaryMessenger;
    std::map<std::string, std::unique_ptr<SolvPluginRegistrar>> registrars;
    std::unique_ptr<QQmlEngine> qmlEngine;
    SolvView* view = nullptr;
    QPointer<QQuickItem> rootItem;
    // Shown until the application gives its root.
    QPointer<QQuickItem> placeholderItem;
    std::unique_ptr<QLibrary> library;
    // Declared after `library`, so that a load still under way ends before the library object goes.
    std::future<bool> libraryLoaded;
    bool running = false;

    void (*nextFrameCallback)(void*) = nullptr;
    void* nextFrameUserData = nullptr;
    bool frameRequested = false;
    // The application's waits for a frame; each is dropped when its context goes.
    struct FrameWaiter {
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    std::vector<FrameWaiter> frameWaiters;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~SolvEngine() { *alive = false; }

    QString appLibraryFile() const {
        return QFileInfo(QString::fromStdString(appLibraryPath)).absoluteFilePath();
    }

    // Maps and relocates the application library on a thread of its own, beside the engine's own
    // set-up. Its static initialisers only register with Qt's locked registries (resources, QML
    // modules and caches) and add its static plug-ins to Qt's list, which is read when plug-ins
    // load: nothing may load a plug-in until the load has ended (solvEngineRun waits for it).
    void startLoadingLibrary() {
        if (library || appLibraryPath.empty()) return;
        const QString path = appLibraryFile();
        if (!QFileInfo(path).isFile()) return;
        library = std::make_unique<QLibrary>(path);
        libraryLoaded = std::async(std::launch::async, [library = library.get()] { return library->load(); });
    }

    QQmlEngine* ensureQmlEngine() {
        if (!qmlEngine) {
            qmlEngine = std::make_unique<QQmlEngine>();
            qmlEngine->addImportPath(QStringLiteral("qrc:/qt/qml"));
            if (!assetsPath.empty() && QFileInfo(QString::fromStdString(assetsPath)).isDir()) {
                qmlEngine->addImportPath(QString::fromStdString(assetsPath));
            }
        }
        return qmlEngine.get();
    }

    bool hasContent() const { return rootItem || placeholderItem; }

    // Called with a frame drawn (`drawn`), or when the content is in place in a window that is
    // not exposed.
    void firePendingFrameCallback(bool drawn) {
        frameRequested = false;
        auto callback = nextFrameCallback;
        auto userData = nextFrameUserData;
        nextFrameCallback = nullptr;
        nextFrameUserData = nullptr;
        if (callback) callback(userData);
        // The host shows its window in that callback: the application's waits are for a frame
        // that is drawn, unless the window stays hidden and draws none.
        if (!drawn && view && view->window && view->window->isVisible()) {
            if (!frameWaiters.empty()) frameRequested = true;
            return;
        }
        fireFrameWaiters();
    }

    void fireFrameWaiters() {
        auto waiters = std::exchange(frameWaiters, {});
        for (const FrameWaiter& waiter : waiters) {
            if (waiter.context) waiter.callback();
        }
    }

    void onFrameSwapped() {
        // Benchmarks read this line to time start-up to the first frame on screen.
        static const bool trace = qEnvironmentVariableIsSet("SOLVANTINE_TRACE_FIRST_FRAME");
        static bool traced = false;
        if (trace && !traced) {
            traced = true;
            // The CPU time of all the process's threads so far: its work, including what other
            // threads did beside the UI thread, which the wall time to the frame does not show.
            std::fprintf(stderr, "solvantine-engine: cpu time %.0f us\n",
                         1e6 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
            std::fprintf(stderr, "solvantine-engine: first frame\n");
            std::fflush(stderr);
        }
        if (frameRequested || nextFrameCallback || !frameWaiters.empty()) firePendingFrameCallback(true);
    }

    // A frame exists once the application has given the view its content. A window that is
    // not exposed has no surface to draw into: its frame is ready as soon as the content is
    // in place, and the window's own first frame follows right after it is shown.
    void requestFrame() {
        if (!view || !view->window) {
            // Nothing draws for a headless engine: its waits end on a later turn.
            if (!frameWaiters.empty()) postToUiThread(frameWaitersGuarded());
            return;
        }
        if (!hasContent()) return;
        if (view->window->isExposed()) {
            frameRequested = true;
            view->window->update();
            return;
        }
        if (frameRequested) return;
        frameRequested = true;
        std::weak_ptr<bool> weakAlive = alive;
        postToUiThread([this, weakAlive] {
            auto a = weakAlive.lock();
            if (!a || !*a || !frameRequested) return;
            if (view && view->window && view->window->isExposed()) return;  // frameSwapped will fire
            firePendingFrameCallback(false);
        });
    }

    std::function<void()> frameWaitersGuarded() {
        std::weak_ptr<bool> weakAlive = alive;
        return [this, weakAlive] {
            auto a = weakAlive.lock();
            if (a && *a) fireFrameWaiters();
        };
    }

    // Makes `item` fill the view's content.
    void placeInView(QQuickItem* item) {
        QQuickItem* content = view->window->contentItem();
        item->setParentItem(content);
        item->setSize(content->size());
        QObject::connect(content, &QQuickItem::widthChanged, item,
                         [item, content] { item->setWidth(content->width()); });
        QObject::connect(content, &QQuickItem::heightChanged, item,
                         [item, content] { item->setHeight(content->height()); });
    }
};

namespace {

SolvEngine* g_currentEngine = nullptr;
SolvEngine* g_headlessEngine = nullptr;

}  // namespace

// ---------------------------------------------------------------- engine

SolvEngineRef solvEngineCreate(const SolvEngineProject* project) {
    if (!QCoreApplication::instance() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "solvantine: no display is available (DISPLAY and WAYLAND_DISPLAY are not set)\n");
        return nullptr;
    }
    ensureApplication();
    auto* engine = new SolvEngine();
    if (project) {
        if (project->assetsPath) engine->assetsPath = project->assetsPath;
        if (project->icuDataPath) engine->icuDataPath = project->icuDataPath;
        if (project->appLibraryPath) engine->appLibraryPath = project->appLibraryPath;
        if (project->entryPointName) engine->entryPointName = project->entryPointName;
        for (int i = 0; i < project->entryPointArgc; ++i) {
            const char* arg = project->entryPointArgv ? project->entryPointArgv[i] : nullptr;
            engine->arguments.emplace_back(arg ? arg : "");
        }
    }
    engine->binaryMessenger = std::make_unique<solv::engine::BinaryMessenger>(engine->messenger.get());
    g_currentEngine = engine;
    return engine;
}

bool solvEngineRun(SolvEngineRef engine) {
    if (!engine) return false;
    if (engine->running) return true;
    if (engine->appLibraryPath.empty()) {
        std::fprintf(stderr, "solvantine: no application library was given to the engine\n");
        return false;
    }
    if (!QFileInfo(engine->appLibraryFile()).isFile()) {
        std::fprintf(stderr, "solvantine: the application library %s is missing\n",
                     engine->appLibraryPath.c_str());
        return false;
    }
    engine->startLoadingLibrary();
    const bool loaded =
        engine->libraryLoaded.valid() ? engine->libraryLoaded.get() : engine->library->isLoaded();
    if (!loaded) {
        std::fprintf(stderr, "solvantine: cannot load the application library %s: %s\n",
                     engine->appLibraryPath.c_str(),
                     engine->library->errorString().toLocal8Bit().constData());
        return false;
    }
    const std::string symbol = engine->entryPointName.empty() ? kDefaultEntryPoint : engine->entryPointName;
    auto entry = reinterpret_cast<SolvAppEntryPoint>(engine->library->resolve(symbol.c_str()));
    if (!entry) {
        std::fprintf(stderr, "solvantine: the application library has no entry point %s\n", symbol.c_str());
        return false;
    }
    engine->running = true;
    g_currentEngine = engine;
    // Queued, so the host's plug-ins and channels are in place before the application runs.
    std::weak_ptr<bool> weakAlive = engine->alive;
    postToUiThread([engine, entry, weakAlive] {
        auto a = weakAlive.lock();
        if (!a || !*a) return;
        std::vector<const char*> argv;
        for (const auto& arg : engine->arguments) argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        entry(static_cast<int>(engine->arguments.size()), argv.data());
    });
    return true;
}

void solvEngineDestroy(SolvEngineRef engine) {
    if (!engine) return;
    if (g_currentEngine == engine) g_currentEngine = nullptr;
    if (g_headlessEngine == engine) g_headlessEngine = nullptr;
    delete engine->rootItem.data();
    delete engine->placeholderItem.data();
    for (auto& [key, registrar] : engine->registrars) {
        if (auto callback = registrar->destructionCallback) {
            registrar->destructionCallback = nullptr;
            callback(registrar->destructionUserData);
        }
    }
    engine->registrars.clear();
    engine->binaryMessenger.reset();
    engine->qmlEngine.reset();
    // The library stays loaded: work it queued may still be unwinding.
    delete engine;
}

void solvEngineReloadSystemFonts(SolvEngineRef engine) {
    if (!engine) return;
    // Qt 6.4 has no public way to re-scan the system's fonts; a redraw lays text out again with
    // what fontconfig now offers. Fonts the application registered are kept.
    if (engine->view && engine->view->window) engine->view->window->update();
}

SolvMessengerRef solvEngineGetMessenger(SolvEngineRef engine) {
    return engine ? engine->messenger.get() : nullptr;
}

SolvPluginRegistrarRef solvEngineGetPluginRegistrar(SolvEngineRef engine, const char* pluginKey) {
    if (!engine || !pluginKey) return nullptr;
    auto& slot = engine->registrars[pluginKey];
    if (!slot) {
        slot = std::make_unique<SolvPluginRegistrar>();
        slot->engine = engine;
        slot->key = pluginKey;
    }
    return slot.get();
}

void solvEngineSetNextFrameCallback(SolvEngineRef engine, void (*callback)(void*), void* userData) {
    if (!engine) return;
    engine->nextFrameCallback = callback;
    engine->nextFrameUserData = userData;
    engine->requestFrame();
}

// ---------------------------------------------------------------- view controller

struct SolvViewController {
    SolvEngine* engine = nullptr;
    std::unique_ptr<SolvView> view;
};

SolvViewControllerRef solvViewControllerCreate(int width, int height, SolvEngineRef engine) {
    if (!engine) return nullptr;
    auto controller = std::make_unique<SolvViewController>();
    controller->engine = engine;
    controller->view = std::make_unique<SolvView>();

    // The video component draws through OpenGL; a backend chosen in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") &&
        QQuickWindow::graphicsApi() == QSGRendererInterface::Unknown) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
    auto window = std::make_unique<QQuickWindow>();
    window->resize(width > 0 ? width : 1, height > 0 ? height : 1);
    window->setColor(Qt::black);
    window->create();
    if (!window->handle()) {
        std::fprintf(stderr, "solvantine: the view's window could not be created\n");
        solvEngineDestroy(engine);
        return nullptr;
    }
    // After the window's creation, which may load window-system plug-ins, and during the QML
    // engine's, which loads none.
    engine->startLoadingLibrary();
    SolvView* view = controller->view.get();
    view->nativeWindow.window = window.get();
    view->window = std::move(window);
    engine->view = view;
    QQmlEngine* qml = engine->ensureQmlEngine();
    qml->setIncubationController(view->window->incubationController());

    std::weak_ptr<bool> weakAlive = engine->alive;
    QObject::connect(view->window.get(), &QQuickWindow::frameSwapped, view->window.get(),
                     [engine, weakAlive] {
                         auto a = weakAlive.lock();
                         if (!a || !*a) return;
                         engine->onFrameSwapped();
                     });
    struct CloseFilter : QObject {
        SolvView* view;
        explicit CloseFilter(SolvView* v) : view(v) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Close) {
                if (auto callback = view->nativeWindow.closeCallback) {
                    view->nativeWindow.closeCallback = nullptr;
                    callback(view->nativeWindow.closeUserData);
                }
            }
            return false;
        }
    };
    auto* closeFilter = new CloseFilter(view);
    closeFilter->setParent(view->window.get());
    view->window->installEventFilter(closeFilter);

    if (!solvEngineRun(engine)) {
        // The QML engine holds the window's incubation controller: it goes first.
        engine->view = nullptr;
        solvEngineDestroy(engine);
        controller->view.reset();
        return nullptr;
    }
    return controller.release();
}

void solvViewControllerDestroy(SolvViewControllerRef controller) {
    if (!controller) return;
    if (controller->engine) {
        controller->engine->view = nullptr;
        delete controller->engine->rootItem.data();
        delete controller->engine->placeholderItem.data();
    }
    // The QML engine goes before the window its items were shown in.
    solvEngineDestroy(controller->engine);
    controller->view.reset();
    delete controller;
}

SolvEngineRef solvViewControllerGetEngine(SolvViewControllerRef controller) {
    return controller ? controller->engine : nullptr;
}

SolvViewRef solvViewControllerGetView(SolvViewControllerRef controller) {
    return controller ? controller->view.get() : nullptr;
}

void solvViewControllerForceRedraw(SolvViewControllerRef controller) {
    if (controller && controller->engine) controller->engine->requestFrame();
}

bool solvViewControllerHandleTopLevelWindowMessage(SolvViewControllerRef, const SolvWindowMessage*,
                                                   intptr_t*) {
    return false;
}

// ---------------------------------------------------------------- native window

SolvNativeWindowRef solvViewGetNativeWindow(SolvViewRef view) {
    return view ? &view->nativeWindow : nullptr;
}

void solvNativeWindowSetTitle(SolvNativeWindowRef window, const char* title) {
    if (window && window->window) window->window->setTitle(QString::fromUtf8(title ? title : ""));
}

void solvNativeWindowSetGeometry(SolvNativeWindowRef window, int x, int y, int width, int height) {
    if (!window || !window->window) return;
    window->window->setGeometry(x, y, width, height);
}

bool solvNativeWindowShow(SolvNativeWindowRef window) {
    if (!window || !window->window) return false;
    if (window->window->windowStates() & Qt::WindowFullScreen) {
        window->window->showFullScreen();
    } else {
        window->window->show();
    }
    return window->window->isVisible();
}

bool solvNativeWindowIsVisible(SolvNativeWindowRef window) {
    return window && window->window && window->window->isVisible();
}

bool solvNativeWindowIsValid(SolvNativeWindowRef window) {
    return window && window->window && window->window->handle();
}

bool solvNativeWindowSetFullscreen(SolvNativeWindowRef window, bool fullscreen) {
    if (!solvNativeWindowIsValid(window)) return false;
    QQuickWindow* w = window->window;
    const bool isFullscreen = w->windowStates() & Qt::WindowFullScreen;
    if (fullscreen == isFullscreen) return true;
    if (fullscreen) {
        window->normalGeometry = w->geometry();
        // Qt fills the screen the window is on now.
        if (w->isVisible()) {
            w->showFullScreen();
        } else {
            w->setWindowStates(w->windowStates() | Qt::WindowFullScreen);
        }
        return (w->windowStates() & Qt::WindowFullScreen) != 0;
    }
    if (w->isVisible()) {
        w->showNormal();
    } else {
        w->setWindowStates(w->windowStates() & ~Qt::WindowFullScreen);
    }
    if (window->normalGeometry.isValid()) w->setGeometry(window->normalGeometry);
    return (w->windowStates() & Qt::WindowFullScreen) == 0;
}

bool solvNativeWindowIsFullscreen(SolvNativeWindowRef window) {
    return window && window->window && (window->window->windowStates() & Qt::WindowFullScreen);
}

void solvNativeWindowSetCloseCallback(SolvNativeWindowRef window, void (*callback)(void*), void* userData) {
    if (!window) return;
    window->closeCallback = callback;
    window->closeUserData = userData;
}

// ---------------------------------------------------------------- process-wide

unsigned solvGetDpiForMonitor(intptr_t monitor) {
    if (!QGuiApplication::instance()) return 96;
    const auto screens = QGuiApplication::screens();
    QScreen* screen =
        (monitor >= 0 && monitor < screens.size()) ? screens.at(monitor) : QGuiApplication::primaryScreen();
    if (!screen) return 96;
    return static_cast<unsigned>(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

void solvResyncOutputStreams(void) {
    std::ios::sync_with_stdio(true);
    std::fflush(stdout);
    std::fflush(stderr);
}

int solvRunEventLoop(void) {
    ensureApplication();
    return QCoreApplication::exec();
}

void solvQuit(int exitCode) {
    if (QCoreApplication::instance()) QCoreApplication::exit(exitCode);
}

// ---------------------------------------------------------------- messenger

bool solvMessengerSend(SolvMessengerRef messenger, const char* channel, const uint8_t* message, size_t size,
                       SolvBinaryReply reply, void* userData) {
    if (!messenger || !channel || !QCoreApplication::instance()) return false;
    std::string name(channel);
    std::vector<uint8_t> bytes(message, message + size);
    std::weak_ptr<bool> weakAlive = messenger->alive;
    postToUiThread([messenger, name = std::move(name), bytes = std::move(bytes), reply, userData, weakAlive] {
        auto a = weakAlive.lock();
        if (!a || !*a) return;
        auto* handle = new SolvResponseHandle{messenger->alive, reply, userData};
        auto it = messenger->handlers.find(name);
        if (it == messenger->handlers.end() || !it->second.callback) {
            solvMessengerSendResponse(messenger, handle, nullptr, 0);
            return;
        }
        SolvPlatformMessage platformMessage{name.c_str(), bytes.data(), bytes.size(), handle};
        it->second.callback(messenger, &platformMessage, it->second.userData);
    });
    return true;
}

void solvMessengerSendResponse(SolvMessengerRef, SolvResponseHandleRef handle, const uint8_t* data,
                               size_t size) {
    if (!handle) return;
    std::unique_ptr<SolvResponseHandle> owned(handle);
    if (!owned->reply || !QCoreApplication::instance()) return;
    std::vector<uint8_t> bytes = data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    std::weak_ptr<bool> weakAlive = owned->senderAlive;
    // The sender hears back on a later turn of the loop, never inside the handler.
    postToUiThread([reply = owned->reply, userData = owned->userData, bytes = std::move(bytes), weakAlive] {
        auto a = weakAlive.lock();
        if (!a || !*a) return;
        reply(bytes.empty() ? nullptr : bytes.data(), bytes.size(), userData);
    });
}

void solvMessengerSetCallback(SolvMessengerRef messenger, const char* channel, SolvMessageCallback callback,
                              void* userData) {
    if (!messenger || !channel) return;
    if (!callback) {
        messenger->handlers.erase(channel);
        return;
    }
    messenger->handlers[channel] = SolvMessenger::Handler{callback, userData};
}

// ---------------------------------------------------------------- plug-in registrar

SolvMessengerRef solvPluginRegistrarGetMessenger(SolvPluginRegistrarRef registrar) {
    return registrar ? registrar->engine->messenger.get() : nullptr;
}

SolvEngineRef solvPluginRegistrarGetEngine(SolvPluginRegistrarRef registrar) {
    return registrar ? registrar->engine : nullptr;
}

const char* solvPluginRegistrarGetKey(SolvPluginRegistrarRef registrar) {
    return registrar ? registrar->key.c_str() : nullptr;
}

void solvPluginRegistrarSetDestructionCallback(SolvPluginRegistrarRef registrar, void (*callback)(void*),
                                               void* userData) {
    if (!registrar) return;
    registrar->destructionCallback = callback;
    registrar->destructionUserData = userData;
}

// ---------------------------------------------------------------- application side

namespace solv::engine {

namespace {

SolvEngine& bindingEngine() {
    if (g_currentEngine) return *g_currentEngine;
    if (!g_headlessEngine) g_headlessEngine = solvEngineCreate(nullptr);
    return *g_headlessEngine;
}

}  // namespace

UiBinding& UiBinding::ensureInitialized() {
    static UiBinding binding;
    ensureApplication();
    bindingEngine();
    return binding;
}

BinaryMessenger& UiBinding::messenger() {
    return *bindingEngine().binaryMessenger;
}

QQmlEngine* UiBinding::qmlEngine() {
    return bindingEngine().ensureQmlEngine();
}

QQuickWindow* UiBinding::window() {
    SolvEngine& engine = bindingEngine();
    return engine.view ? engine.view->window.get() : nullptr;
}

QQuickItem* UiBinding::rootItem() const {
    return bindingEngine().rootItem;
}

void UiBinding::showPlaceholder(QQuickItem* placeholder) {
    SolvEngine& engine = bindingEngine();
    if (engine.placeholderItem && engine.placeholderItem != placeholder) delete engine.placeholderItem.data();
    engine.placeholderItem = placeholder;
    QQuickWindow* window = engine.view ? engine.view->window.get() : nullptr;
    if (!placeholder || !window) return;
    engine.placeInView(placeholder);
    engine.requestFrame();
}

QQuickItem* UiBinding::placeholder() const {
    return bindingEngine().placeholderItem;
}

void UiBinding::runApp(QQuickItem* root) {
    SolvEngine& engine = bindingEngine();
    if (engine.rootItem && engine.rootItem != root) delete engine.rootItem.data();
    engine.rootItem = root;
    if (root && engine.placeholderItem != root) delete engine.placeholderItem.data();
    QQuickWindow* window = engine.view ? engine.view->window.get() : nullptr;
    if (!root || !window) return;
    engine.placeInView(root);
    engine.requestFrame();
}

void UiBinding::afterNextFrame(QObject* context, std::function<void()> callback) {
    SolvEngine& engine = bindingEngine();
    engine.frameWaiters.push_back({context, std::move(callback)});
    engine.requestFrame();
}

}  // namespace solv::engine
