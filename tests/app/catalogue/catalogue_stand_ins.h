// The catalogue's view services for its tests, built the way the start-up builds them over a
// preferences file of the test, with a navigator that records what it opens. Made after the test
// has pointed the studio origin at its stand-in: the document mirror takes it when it is built.
#pragma once

#include <QQmlEngine>
#include <QString>

#include "app/catalogue/catalog_cache.h"
#include "app/catalogue/catalogue_services.h"
#include "app/library/account_library.h"
#include "app/library/favorite_toggle.h"
#include "app/library/library_stores.h"
#include "app/media/poster_images.h"
#include "app/media/poster_url_resolver.h"
#include "app/media/poster_view_services.h"
#include "app/services/vps_document_mirror.h"
#include "app/ui/notices.h"
#include "app/ui/view_services.h"
#include "platform/firebase/firebase_core.h"
#include "platform/imagecache/image_cache.h"
#include "platform/preferences/preferences_store.h"
#include "tests/support/recording_navigator.h"

namespace solv::testing {

struct CatalogueStandIns {
    // Firebase is the default app, when there is one.
    explicit CatalogueStandIns(const QString& preferencesFile)
        : preferences(preferencesFile), firebase(firebase::FirebaseApp::app()) {}
    CatalogueStandIns(const CatalogueStandIns&) = delete;
    CatalogueStandIns& operator=(const CatalogueStandIns&) = delete;

    void provideTo(QQmlEngine& engine) {
        ui::provideViewServices(engine, notices);
        ui::provideViewServices(engine, libraryViews);
        ui::provideViewServices(engine, views);
        ui::provideViewServices(engine, posterViews);
    }

    RecordingNavigator navigator;
    preferences::PreferencesStore preferences;
    services::FirebaseAccess firebase;
    services::VpsDocumentMirror documentMirror{firebase, preferences};
    library::AccountLibrary library{preferences};
    library::RecentPlaybackStore recents{library};
    library::FavoritesStore favorites{library};
    ui::Notices notices{nullptr};
    media::PosterMemoryCache posterMemory;
    media::PosterUrlResolver posterUrls{media::posterSettingsReader(documentMirror, firebase)};
    imagecache::CacheManager posterCache{media::posterCacheConfig()};
    library::LibraryViewServices libraryViews{favorites, notices};
    std::shared_ptr<catalogue::CatalogCache> catalogCache = std::make_shared<catalogue::CatalogCache>();
    catalogue::CatalogueViewServices views{navigator, firebase, documentMirror, recents, catalogCache};
    media::PosterViewServices posterViews{posterMemory, posterUrls, posterCache};
};

}  // namespace solv::testing
