/*
 * Keeps the favourites grid in step with the favourites store. It subscribes to the store's
 * stream, either at construction or when QML starts building the object. For each list it copies
 * the titles out of the entries and passes them to the poster model only when they differ from the
 * last list.
 */
#include "app/catalogue/favorites_grid.h"

#include "app/library/favorite_toggle.h"
#include "app/library/library_stores.h"
#include "app/ui/view_services.h"

namespace solv::catalogue {

FavoritesGridModel::FavoritesGridModel(QObject* parent) : QObject(parent) {}

FavoritesGridModel::FavoritesGridModel(library::FavoritesStore& favorites, QObject* parent) : QObject(parent) {
    follow(favorites);
}

void FavoritesGridModel::classBegin() {
    // A QML-made instance finds the store through the view services attached to the engine;
    // classBegin runs before its bindings are applied.
    follow(ui::viewServices<library::LibraryViewServices>(this).favorites);
}

void FavoritesGridModel::follow(library::FavoritesStore& favorites) {
    // The stream hands over the current list first, then every change.
    subscription_ = favorites.entries().stream().listen(
        [this](const QList<library::FavoriteEntry>& entries) {
            QList<media::MediaItem> items;
            items.reserve(entries.size());
            for (const library::FavoriteEntry& entry : entries) items.append(entry.media);
            // An identical list causes no model update and no signal, so the grid is not rebuilt.
            if (items == items_) return;
            items_ = std::move(items);
            // The poster model gets the titles in the order the store's entries come in.
            titles_.setTitles(items_);
            emit changed();
        },
        {});
}

}  // namespace solv::catalogue
