// The root navigator's route table as the application installs it.
#pragma once

#include <QString>

#include "app/media/routes.h"
#include "app/shell/root_app.h"

namespace solv::shell {

// The login screen; a screen that cannot pop gives way to the sign-in gate.
[[nodiscard]] RoutePage telegramLoginPage(const media::routes::TelegramLogin& route);

// A title's details page, following the title live.
[[nodiscard]] RoutePage titleDetailsPage(const media::routes::TitleDetails& route);

// The downloads page; a download request in the route starts at once.
[[nodiscard]] RoutePage downloadsPage(const media::routes::Downloads& route);

// The "Use a saved video?" dialog over the request it carries.
[[nodiscard]] RoutePage savedVideoChooserPage(const media::routes::SavedVideoChooser& route);
// The catalogue's grids: a section's or a category's listing, the favourites and the search.
[[nodiscard]] RoutePage catalogListingPage(const media::routes::CatalogListing& route);
[[nodiscard]] RoutePage categoryPage(const media::routes::Category& route);
[[nodiscard]] RoutePage favoritesPage(const media::routes::Favorites& route);
[[nodiscard]] RoutePage catalogSearchPage(const media::routes::CatalogSearch& route);

// The full-window player, given the route's arguments.
[[nodiscard]] RoutePage playerPage(const media::routes::Player& route);

// The account's recently played videos.
[[nodiscard]] RoutePage recentPlaybackPage(const media::routes::RecentPlayback& route);

// Gives every route its page; a route left out is a wiring fault the navigator reports on open.
void installRoutes(RootNavigator& navigator);

}  // namespace solv::shell
