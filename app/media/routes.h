// The pages one part of the application opens in another. A feature asks the root navigator for
// a page by its route and never includes another feature; the shell owns the table that gives
// each route its page.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "app/media/media_records.h"
#include "app/media/series_playback_context.h"
#include "app/media/vault_lease.h"
#include "platform/async/observable_value.h"

namespace solv::routes {

// A title's details page.
struct TitleDetails {
    catalogue::MediaItem title;
};

// A paged grid of one section: its heading, the titles it starts with and the loader of further
// pages.
struct CatalogListing {
    QString title;
    QList<catalogue::MediaItem> initialItems;
    std::function<QCoro::Task<catalogue::CatalogPage>(qint64 offset, int limit)> loader;
};

// The "Movies" or "Series" page.
struct Category {
    QString title;
    catalogue::MediaType mediaType = catalogue::MediaType::movie;
};

struct Favorites {};

using LiveTitles = async::ObservableValue<QList<catalogue::MediaItem>>;
using CatalogSearchFunction =
    std::function<QCoro::Task<catalogue::CatalogPage>(QString query, qint64 offset, int limit)>;

// The search page: typed text is matched against the live titles at once, then sent to `search`.
struct CatalogSearch {
    std::shared_ptr<LiveTitles> liveTitles;
    CatalogSearchFunction search;
};

struct RecentPlayback {};

// Linking a Telegram account.
struct TelegramLogin {};

// A saved file opened for the player: the vault file, its lease, and the session generation it was
// opened under.
struct LocalSourceHandle {
    QString path;
    std::shared_ptr<downloads::VaultPlaybackLease> lease;
    int generation = 0;
};
// The source of another episode, found by the media action.
struct EpisodeSourceResult {
    playback::SeriesPlaybackContext seriesPlayback;
    QString url;  // a stream URL or a local path
    QString telegramLink;
    bool isLocalFile = false;
};
struct Player {
    QString url;
    QString title;
    QString thumbnailUrl;
    QString thumbnailBase64;
    QString sourceUrl;
    QString telegramLink;
    QString ingestBaseUrl;
    bool isLocalFile = false;
    std::optional<playback::SeriesPlaybackContext> seriesPlayback;
    // Set exactly when isLocalFile: opens the saved file's lease, none when nothing may open.
    std::function<QCoro::Task<std::optional<LocalSourceHandle>>()> openLocalSource;
    // Set exactly when seriesPlayback is: another episode's source, none when it has none.
    std::function<QCoro::Task<std::optional<EpisodeSourceResult>>(playback::SeriesPlaybackContext)>
        resolveEpisodeSource;
    std::function<bool(const playback::SeriesPlaybackContext&)> hasEpisodeSource;
    // A lease on a saved vault file, for a local episode reached by switching.
    std::function<QCoro::Task<std::shared_ptr<downloads::VaultPlaybackLease>>(QString path)> openPlaybackLease;
};

// Without a download URL: the list of downloads and saved videos only.
struct Downloads {
    std::optional<QString> downloadUrl;
    std::optional<QString> title;
    QString thumbnailUrl;
    QString thumbnailBase64;
    QString telegramPostLink;
    QString mediaId;
    QString sourceUrl;
    std::optional<int> sessionGeneration;
    std::optional<playback::SeriesPlaybackContext> seriesPlayback;
};

// Picking an old saved video for a request that matched none.
struct SavedVideoChooser {
    QString title;
};

using Route = std::variant<TitleDetails, CatalogListing, Category, Favorites, CatalogSearch, RecentPlayback,
                           TelegramLogin, Player, Downloads, SavedVideoChooser>;

// One per alternative of Route, in the same order.
enum class RouteKind {
    titleDetails,
    catalogListing,
    category,
    favorites,
    catalogSearch,
    recentPlayback,
    telegramLogin,
    player,
    downloads,
    savedVideoChooser,
};
inline constexpr int kRouteKindCount = int(std::variant_size_v<Route>);
static_assert(int(RouteKind::savedVideoChooser) == kRouteKindCount - 1);

namespace detail {
template <typename R, typename... Alternatives>
constexpr std::size_t indexIn(const std::variant<Alternatives...>*) {
    std::size_t index = 0;
    const bool found = ((std::is_same_v<R, Alternatives> ? true : (++index, false)) || ...);
    return found ? index : sizeof...(Alternatives);
}
}  // namespace detail

// The kind of a route type, and of a route.
template <typename R>
inline constexpr RouteKind kRouteKindOf = RouteKind(detail::indexIn<R>(static_cast<const Route*>(nullptr)));
[[nodiscard]] inline RouteKind routeKind(const Route& route) {
    return RouteKind(route.index());
}

// For messages: "titleDetails", "catalogListing", ...
[[nodiscard]] const char* routeName(RouteKind kind);

class Navigator {
public:
    virtual ~Navigator() = default;

    // Shows the route's page above the present one; completes once that page has closed, or at
    // once when the route has no page.
    virtual QCoro::Task<void> open(Route route) = 0;
};

}  // namespace solv::routes
