#include "app/shell/startup.h"

#include <QDebug>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>

#include <clocale>
#include <exception>

#include "app/library/library_stores.h"
#include "app/services/firebase_app.h"
#include "app/shell/app_services.h"
#include "app/ui/app_theme.h"
#include "platform/async/detach.h"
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

namespace {

// Starting a load counts as part of it: either may fail without stopping start-up.
QCoro::Task<void> loadStore(std::function<QCoro::Task<void>()> load) {
    co_await load();
}

}  // namespace

QCoro::Task<void> preloadAccountLibrary(catalogue::RecentPlaybackStore& recents,
                                        catalogue::FavoritesStore& favorites) {
    // Both start before either is awaited.
    QCoro::Task<void> recentsLoaded =
        async::ignoreFailure(loadStore([&recents] { return recents.load(); }), "Recents preload");
    QCoro::Task<void> favoritesLoaded =
        async::ignoreFailure(loadStore([&favorites] { return favorites.load(); }), "Favourites preload");
    co_await std::move(recentsLoaded);
    co_await std::move(favoritesLoaded);
}

QQuickItem* createRootApp(QQmlEngine* engine, bool firebaseReady) {
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Shell/RootApp.qml")));
    QObject* object =
        component.createWithInitialProperties({{QStringLiteral("firebaseReady"), firebaseReady}});
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        for (const auto& error : component.errors()) qWarning().noquote() << error.toString();
        delete object;
        return nullptr;
    }
    return item;
}

namespace {

void applyApplicationFont() {
    QFont font = QGuiApplication::font();
    QStringList families{font.family()};
    families << AppTheme::instance().fontFamilyFallback();
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

}  // namespace

QCoro::Task<void> runMain(QStringList arguments) {
    Q_UNUSED(arguments);
    auto& binding = engine::UiBinding::ensureInitialized();
    if (QQuickStyle::name() != QStringLiteral("Material")) QQuickStyle::setStyle(QStringLiteral("Material"));
    // The interface speaks US English only.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    applyApplicationFont();

    // Never released: views and late callbacks may use the services until the process ends.
    auto* app = new AppServices(binding.messenger(), preferences::PreferencesStore::defaultFilePath());
    auto firebase = services::initializeFirebase();
    initializeMediaPlayback();
    co_await preloadAccountLibrary(app->recents, app->favorites);
    const bool firebaseReady = co_await firebase;
    if (firebaseReady) app->firebase.setApp(firebase::FirebaseApp::app());

    app->provideTo(*binding.qmlEngine());
    QQuickItem* root = createRootApp(binding.qmlEngine(), firebaseReady);
    if (root) binding.runApp(root);
}

}  // namespace solv::shell
