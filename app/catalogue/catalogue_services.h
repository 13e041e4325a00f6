// What the catalogue's views work with. The start-up attaches one to the QML engine
// (app/ui/view_services.h); everything it names must outlive the views.
#pragma once

#include "app/services/firebase_app.h"

namespace solv::routes {
class Navigator;
}
namespace solv::services {
class VpsDocumentMirror;
}

namespace solv::catalogue {

class MediaActionStarter;
class RecentPlaybackStore;
class SavedCopyFinder;

struct CatalogueViewServices {
    routes::Navigator& navigator;
    services::FirebaseAccess firebase;
    services::VpsDocumentMirror& documentMirror;
    RecentPlaybackStore& recents;
    // Filled in by the start-up; none in views that neither play nor show saved copies.
    MediaActionStarter* mediaActions = nullptr;
    SavedCopyFinder* savedCopies = nullptr;
};

}  // namespace solv::catalogue
