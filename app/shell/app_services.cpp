#include "app/shell/app_services.h"

#include <QQmlEngine>

#include "app/shell/route_table.h"
#include "app/ui/view_services.h"

namespace solv::shell {

services::AccountHooks accountLibraryHooks(catalogue::AccountLibrary& library, catalogue::FavoritesStore& favorites,
                                           catalogue::RecentPlaybackStore& recents) {
    services::AccountHooks hooks;
    hooks.prepareLegacyOwner = [&library](async::StalenessToken session) {
        return library.prepareLegacyOwner(std::move(session));
    };
    hooks.bindOwner = [&library](const std::optional<QString>& owner) { library.bindOwner(owner); };
    hooks.loadFavorites = [&favorites] { return favorites.load(); };
    hooks.loadRecents = [&recents] { return recents.load(); };
    return hooks;
}

AppServices::AppServices(engine::BinaryMessenger& messenger, const QString& preferencesFile)
    : preferences(preferencesFile),
      secureSession(messenger, preferences),
      helperSession(nativeBridge, secureSession, [this] { helperManager.stop(); }),
      documentMirror(firebase, preferences),
      telegramSettings(playback::telegramSettingsCacheReader(firebase),
                       playback::telegramSettingsServerReader(documentMirror, firebase)),
      sessionFingerprint(secureSession, resolveCache),
      library(preferences),
      recents(library),
      favorites(library),
      account(firebase, preferences, signOutCoordinator, helperSession,
              accountLibraryHooks(library, favorites, recents)),
      posterUrls(catalogue::posterSettingsReader(documentMirror, firebase)),
      posterCache(catalogue::posterCacheConfig()),
      notices(nullptr),
      navigator(nullptr),
      libraryViews{favorites, notices},
      catalogueViews{navigator, firebase, documentMirror, recents, posterMemory, posterUrls, posterCache},
      shellViews{navigator, account, firebase} {
    installRoutes(navigator);
}

AppServices::~AppServices() = default;

playback::HelperLoginServices AppServices::helperLogin() {
    return {firebase, &documentMirror, &secureSession, &helperSession, &helperManager};
}

void AppServices::provideTo(QQmlEngine& engine) {
    provideViewServices(engine, notices);
    provideViewServices(engine, navigator);
    provideViewServices(engine, libraryViews);
    provideViewServices(engine, catalogueViews);
    provideViewServices(engine, shellViews);
}

}  // namespace solv::shell
