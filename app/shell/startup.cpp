#include "app/shell/startup.h"

#include <QDebug>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQuickItem>

#include <clocale>
#include <exception>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/catalogue/home_sections.h"
#include "app/library/library_stores.h"
#include "app/services/firebase_app.h"
#include "app/shell/app_services.h"
#include "app/ui/app_font.h"
#include "app/ui/app_theme.h"
#include "app/ui/button_keys.h"
#include "app/ui/view_helpers.h"
#include "platform/async/detach.h"
#include "platform/async/promise.h"
#include "platform/engine/ui_binding.h"
#include "platform/launcher/url_launcher.h"

namespace solv::shell {

std::vector<PlatformPluginRegistration> platformPluginRegistrations() {
    // Each platform layer adds its entry here, in this order: device information, package
    // information, application folders, preferences, URL launcher, keep-screen-on.
    return {
        {"url_launcher", [] { launcher::registerUrlLauncher(); }},
    };
}

void runPlatformPluginRegistrations(const std::vector<PlatformPluginRegistration>& registrations) {
    for (const auto& registration : registrations) {
        try {
            registration.registerPlugin();
        } catch (const std::exception& error) {
            qDebug().noquote() << QStringLiteral("Failed to register plug-in %1: %2")
                                      .arg(QString::fromUtf8(registration.name),
                                           QString::fromUtf8(error.what()));
        } catch (...) {
            qDebug().noquote() << QStringLiteral("Failed to register plug-in %1: unknown error")
                                      .arg(QString::fromUtf8(registration.name));
        }
    }
}

void registerPlatformPlugins() {
    runPlatformPluginRegistrations(platformPluginRegistrations());
}

void initializeMediaPlayback() {
    // The player library parses numbers with the C locale and refuses to start under any other.
    std::setlocale(LC_NUMERIC, "C");
}

void returnLargeBlocksToTheSystem() {
#if defined(__GLIBC__)
    // Setting the bound also stops glibc from raising it.
    mallopt(M_MMAP_THRESHOLD, kLargeHeapBlock);
#endif
}

namespace {

// Starting a load counts as part of it: either may fail without stopping start-up.
QCoro::Task<void> loadStore(std::function<QCoro::Task<void>()> load) {
    co_await load();
}

}  // namespace

QCoro::Task<void> preloadAccountLibrary(library::RecentPlaybackStore& recents,
                                        library::FavoritesStore& favorites) {
    // Both start before either is awaited.
    QCoro::Task<void> recentsLoaded =
        async::ignoreFailure(loadStore([&recents] { return recents.load(); }), "Recents preload");
    QCoro::Task<void> favoritesLoaded =
        async::ignoreFailure(loadStore([&favorites] { return favorites.load(); }), "Favourites preload");
    co_await std::move(recentsLoaded);
    co_await std::move(favoritesLoaded);
}

namespace {

QUrl rootAppUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Shell/RootApp.qml"));
}

QVariantMap rootAppProperties(bool firebaseReady) {
    return {{QStringLiteral("firebaseReady"), firebaseReady}};
}

// `object` as an item; otherwise null, with the component's errors printed.
QQuickItem* itemOrErrors(const QQmlComponent& component, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        for (const auto& error : component.errors()) qWarning().noquote() << error.toString();
        delete object;
    }
    return item;
}

QQuickItem* createItem(QQmlEngine* engine, const QUrl& url, const QVariantMap& properties) {
    QQmlComponent component(engine, url);
    return itemOrErrors(component, component.createWithInitialProperties(properties));
}

class RootAppIncubator : public QQmlIncubator {
public:
    // Not asynchronous: see incubateRootApp.
    RootAppIncubator() : QQmlIncubator(QQmlIncubator::Synchronous) {}
    async::Promise<void> finished;

protected:
    void statusChanged(Status status) override {
        if (status != Loading) finished.setValue();
    }
};

// Settles once `component` has left its loading state (at once when it has).
async::Promise<void> whenLoaded(QQmlComponent* component) {
    async::Promise<void> loaded;
    if (!component->isLoading()) {
        loaded.setValue();
    } else {
        QObject::connect(component, &QQmlComponent::statusChanged, component,
                         [loaded](QQmlComponent::Status status) {
                             if (status != QQmlComponent::Loading) loaded.setValue();
                         });
    }
    return loaded;
}

}  // namespace

QQuickItem* createRootApp(QQmlEngine* engine, bool firebaseReady) {
    return createItem(engine, rootAppUrl(), rootAppProperties(firebaseReady));
}

QQuickItem* createStartScene(QQmlEngine* engine) {
    // What the scene would otherwise read from our modules, given and kept from here.
    const ui::AppTheme& theme = ui::AppTheme::instance();
    QQuickItem* scene =
        createItem(engine, QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Shell/Start/StartScene.qml")),
                   {{QStringLiteral("skeletonColor"), catalogue::shimmerColours(theme.dark()).base},
                    {QStringLiteral("color"), theme.pageBackground()},
                    {QStringLiteral("sidePadding"), ui::pageSidePadding(0)}});
    if (!scene) return nullptr;
    QObject::connect(scene, &QQuickItem::widthChanged, scene, [scene] {
        scene->setProperty("sidePadding", ui::pageSidePadding(scene->width()));
    });
    QObject::connect(&theme, &ui::AppTheme::pageBackgroundChanged, scene,
                     [scene, &theme] { scene->setProperty("color", theme.pageBackground()); });
    return scene;
}

QQmlComponent* preloadRootApp(QQmlEngine* engine) {
    auto* rootApp = new QQmlComponent(engine, rootAppUrl(), QQmlComponent::Asynchronous, engine);
    // The frame pushes its first page by address; while these live, its types stay loaded.
    const RootFrame frame;
    for (const QUrl& page : {frame.firstPage(true), frame.firstPage(false)})
        new QQmlComponent(engine, page, QQmlComponent::Asynchronous, rootApp);
    return rootApp;
}

QCoro::Task<QQuickItem*> incubateRootApp(QQmlComponent* component, bool firebaseReady) {
    // The engine, with the component, may go while this waits.
    const QPointer<QQmlComponent> guard(component);
    // The first pages too: the frame creates its first page at once, waiting for its types.
    std::vector<async::Promise<void>> loads{whenLoaded(component)};
    for (QQmlComponent* page : component->findChildren<QQmlComponent*>(Qt::FindDirectChildrenOnly))
        loads.push_back(whenLoaded(page));
    for (const async::Promise<void>& load : loads) co_await load.wait();
    if (!guard) co_return nullptr;
    RootAppIncubator incubator;
    incubator.setInitialProperties(rootAppProperties(firebaseReady));
    if (component->isReady()) component->create(incubator);
    if (incubator.isLoading()) co_await incubator.finished.wait();
    if (!guard) co_return nullptr;
    QQuickItem* root = nullptr;
    if (incubator.isReady()) {
        root = itemOrErrors(*component, incubator.object());
    } else {
        for (const auto& error : component->isError() ? component->errors() : incubator.errors())
            qWarning().noquote() << error.toString();
    }
    component->deleteLater();
    co_return root;
}

namespace {

void applyApplicationFont() {
    QGuiApplication::setFont(ui::withFontFallback(QGuiApplication::font(), ui::AppTheme::instance().fontFamilyFallback()));
}

}  // namespace

QCoro::Task<void> runMain(QStringList arguments) {
    Q_UNUSED(arguments);
    returnLargeBlocksToTheSystem();
    auto& binding = engine::UiBinding::ensureInitialized();
    QQmlEngine* engine = binding.qmlEngine();
    // The controls read their style when their types first load, on the loader thread. Through the
    // environment this library needs no link to the controls' library, whose loading would
    // otherwise stand before the first frame.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    // The interface speaks US English only.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ui::activateButtonsByEnter(*QCoreApplication::instance());

    // The first frame waits for nothing of the root frame, nor for the font database, which the
    // start scene (it has no text) never reads: reading the system's font set takes longer than
    // the frame.
    binding.showPlaceholder(createStartScene(engine));
    const async::Promise<void> startSceneDrawn;
    binding.afterNextFrame(engine, [startSceneDrawn] { startSceneDrawn.setValue(); });
    co_await startSceneDrawn.wait();

    // The application font is in place before the controls' types load: their style reads it.
    applyApplicationFont();
    QQmlComponent* rootApp = preloadRootApp(engine);

    // Never released: views and late callbacks may use the services until the process ends.
    auto* app = new AppServices(binding.messenger(), preferences::PreferencesStore::defaultFilePath());
    auto firebase = services::initializeFirebase();
    initializeMediaPlayback();
    co_await preloadAccountLibrary(app->recents, app->favorites);
    const bool firebaseReady = co_await firebase;
    if (firebaseReady) app->firebase.setApp(firebase::FirebaseApp::app());

    app->provideTo(*engine);
    QQuickItem* root = co_await incubateRootApp(rootApp, firebaseReady);
    if (root) binding.runApp(root);
}

}  // namespace solv::shell
