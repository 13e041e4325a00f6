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

#include "app/library/account_library.h"
#include "app/library/library_stores.h"
#include "app/services/account_hooks.h"
#include "app/services/firebase_app.h"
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

void connectAccountLibrary() {
    using catalogue::AccountLibrary;
    services::AccountHooks& hooks = services::accountHooks();
    hooks.prepareLegacyOwner = [](async::StalenessToken session) {
        return AccountLibrary::instance().prepareLegacyOwner(std::move(session));
    };
    hooks.bindOwner = [](const std::optional<QString>& owner) {
        AccountLibrary::instance().bindOwner(owner);
    };
    hooks.loadFavorites = [] { return catalogue::FavoritesStore::instance().load(); };
    hooks.loadRecents = [] { return catalogue::RecentPlaybackStore::instance().load(); };
}

namespace {

// Getting the store counts as part of its load: either may fail without stopping start-up.
QCoro::Task<void> loadStore(QCoro::Task<void> (*load)()) {
    co_await load();
}

}  // namespace

QCoro::Task<void> preloadAccountLibrary() {
    // Both start before either is awaited.
    QCoro::Task<void> recents = async::ignoreFailure(
        loadStore([] { return catalogue::RecentPlaybackStore::instance().load(); }), "Recents preload");
    QCoro::Task<void> favorites = async::ignoreFailure(
        loadStore([] { return catalogue::FavoritesStore::instance().load(); }), "Favourites preload");
    co_await std::move(recents);
    co_await std::move(favorites);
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

    connectAccountLibrary();
    auto firebase = services::initializeFirebase();
    initializeMediaPlayback();
    co_await preloadAccountLibrary();
    const bool firebaseReady = co_await firebase;

    QQuickItem* root = createRootApp(binding.qmlEngine(), firebaseReady);
    if (root) binding.runApp(root);
}

}  // namespace solv::shell
