#include "app/catalogue/favorites_grid.h"

#include "app/library/favorite_toggle.h"
#include "app/library/library_stores.h"
#include "app/ui/view_services.h"

namespace solv::catalogue {

FavoritesGridModel::FavoritesGridModel(QObject* parent) : QObject(parent) {}

FavoritesGridModel::FavoritesGridModel(FavoritesStore& favorites, QObject* parent) : QObject(parent) {
    follow(favorites);
}

void FavoritesGridModel::classBegin() {
    follow(shell::viewServices<LibraryViewServices>(this).favorites);
}

void FavoritesGridModel::follow(FavoritesStore& favorites) {
    // The stream hands over the current list first, then every change.
    subscription_ = favorites.entries().stream().listen(
        [this](const QList<FavoriteEntry>& entries) {
            QList<MediaItem> items;
            items.reserve(entries.size());
            for (const FavoriteEntry& entry : entries) items.append(entry.media);
            if (items == items_) return;
            items_ = std::move(items);
            titles_.setTitles(items_);
            emit changed();
        },
        {});
}

}  // namespace solv::catalogue
