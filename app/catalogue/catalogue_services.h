// What the catalogue's views work with. The start-up attaches one to the QML engine
// (app/ui/view_services.h); everything it names must outlive the views.
#pragma once

#include <memory>

#include "app/services/firebase_app.h"

namespace solv::media::routes {
class Navigator;
}
namespace solv::services {
class VpsDocumentMirror;
}

namespace solv::library {
class RecentPlaybackStore;
}

namespace solv::catalogue {

class CatalogCache;
class MediaActionStarter;
class SavedCopyFinder;

struct CatalogueViewServices {
    media::routes::Navigator& navigator;
    services::FirebaseAccess firebase;
    services::VpsDocumentMirror& documentMirror;
    library::RecentPlaybackStore& recents;
    // Filled in by the start-up. The live lists stream through the process's one cache; none in
    // views that neither play nor show saved copies.
    std::shared_ptr<CatalogCache> catalogCache{};
    // None in views that neither play nor show saved copies.
    MediaActionStarter* mediaActions = nullptr;
    SavedCopyFinder* savedCopies = nullptr;
};

}  // namespace solv::catalogue
