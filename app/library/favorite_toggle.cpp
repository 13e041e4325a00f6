/*
 * Backs the QML heart button. The model turns its title property into a MediaItem and follows the
 * favourites store to keep its favorite flag. A click starts a detached coroutine that toggles the
 * title and shows a notice. Services come from the constructor or, for an instance QML makes, from
 * the engine in classBegin; until then the button shows not favourite and ignores clicks.
 */
#include "app/library/favorite_toggle.h"

#include <QJSValue>

#include "app/library/library_stores.h"
#include "app/ui/notices.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"
#include "platform/json/lenient.h"

namespace solv::library {

namespace {

// A MediaItem is used as it is. A QJSValue from QML is first turned into a plain variant, and a
// value that is not a map is read as an empty map.
media::MediaItem mediaFromValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<media::MediaItem>()) return value.value<media::MediaItem>();
    const QVariant plain =
        value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    const QVariantMap map = json::asMap(plain).value_or(QVariantMap());
    return media::MediaItem::fromMap(json::textOf(map, QStringLiteral("id")), map);
}

}  // namespace

QCoro::Task<void> toggleFavoriteWithNotice(LibraryViewServices services, QPointer<QObject> screen,
                                           media::MediaItem title, bool wasFavorite) {
    FavoritesStore& favorites = services.favorites;
    // Taken before the toggle is queued, so the later check compares with the owner at the moment
    // of the click.
    const LibraryBinding binding = favorites.library().binding();
    if (!binding.ownerId()) {
        services.notices.show(QString::fromUtf8(kSignInToSaveFavoritesText));
        co_return;
    }
    co_await favorites.toggle(std::move(title), binding);
    if (!screen || !favorites.library().isCurrent(binding)) co_return;
    services.notices.show(
        QString::fromUtf8(wasFavorite ? kRemovedFromFavoritesText : kSavedToFavoritesText));
}

FavoriteToggleModel::FavoriteToggleModel(QObject* parent) : QObject(parent) {}

FavoriteToggleModel::FavoriteToggleModel(LibraryViewServices services, QObject* parent) : QObject(parent) {
    useServices(services);
}

void FavoriteToggleModel::classBegin() {
    useServices(ui::viewServices<LibraryViewServices>(this));
}

void FavoriteToggleModel::useServices(LibraryViewServices services) {
    services_.emplace(services);
    // Each change of the published favourites re-checks this title; the direct refresh covers
    // entries that were already loaded.
    favorites_ = services.favorites.entries().listen([this](const auto&) { refresh(); });
    refresh();
}

void FavoriteToggleModel::setTitle(const QVariant& title) {
    title_ = title;
    media_ = mediaFromValue(title);
    emit titleChanged();
    refresh();
}

QString FavoriteToggleModel::toolTip() const {
    return favorite_ ? QStringLiteral("Remove favorite") : QStringLiteral("Add favorite");
}

void FavoriteToggleModel::toggle() {
    if (services_) async::detach(toggleFavoriteWithNotice(*services_, this, media_, favorite_), "Favourite toggle");
}

void FavoriteToggleModel::refresh() {
    // Compares ids only. The signal fires only on a real change and also serves toolTip.
    const bool favorite = services_ && services_->favorites.contains(media_.id);
    if (favorite == favorite_) return;
    favorite_ = favorite;
    emit favoriteChanged();
}

}  // namespace solv::library
