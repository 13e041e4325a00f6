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
#include "app/media/saved_video_choice.h"
#include "app/media/series_playback_context.h"
#include "app/media/title_source.h"
#include "app/media/vault_lease.h"
#include "platform/async/observable_value.h"

namespace solv::media::routes {

// A title's details page.
struct TitleDetails {
    media::MediaItem title;
};

// A paged grid of one section: its heading, the titles it starts with and the loader of further
// pages.
struct CatalogListing {
    QString title;
    QList<media::MediaItem> initialItems;
    std::function<QCoro::Task<media::CatalogPage>(qint64 offset, int limit)> loader;
};

// The "Movies" or "Series" page.
struct Category {
    QString title;
    media::MediaType mediaType = media::MediaType::movie;
};

struct Favorites {};

using LiveTitles = async::ObservableValue<QList<media::MediaItem>>;
using CatalogSearchFunction =
    std::function<QCoro::Task<media::CatalogPage>(QString query, qint64 offset, int limit)>;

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
    std::shared_ptr<media::VaultPlaybackLease> lease;
    int generation = 0;
};
// The source of another episode, found by the media action.
struct EpisodeSourceResult {
    media::SeriesPlaybackContext seriesPlayback;
    QString url;  // a stream URL or a local path
    QString telegramLink;
    bool isLocalFile = false;
};
struct Player {
    QString url;
    media::TitleSource source;
    QString telegramLink;
    QString ingestBaseUrl;
    bool isLocalFile = false;
    // Present exactly when isLocalFile: opens the saved file through a vault lease; none when the
    // player's page is no longer current.
    std::function<QCoro::Task<std::optional<LocalSourceHandle>>()> openLocalSource;
    // Present exactly when the source's series context is: the source of another episode, or none.
    std::function<QCoro::Task<std::optional<EpisodeSourceResult>>(media::SeriesPlaybackContext)>
        resolveEpisodeSource;
    std::function<bool(const media::SeriesPlaybackContext&)> hasEpisodeSource;
    std::function<QCoro::Task<std::shared_ptr<media::VaultPlaybackLease>>(QString vaultPath)> openPlaybackLease;
};

// Without a download URL: the list of downloads and saved videos only.
struct Downloads {
    std::optional<QString> downloadUrl;
    media::TitleSource source;
    QString telegramPostLink;
    std::optional<int> sessionGeneration;
};

// Picking an old saved video for a request that matched none. The chooser sets `choice` before
// it closes; it stays empty when the user went back or dismissed it.
struct SavedVideoChooser {
    using UseCandidate = std::function<QCoro::Task<std::optional<media::SavedCopyMatch>>(
        media::LegacySavedVideo candidate, std::function<bool()> isActive)>;

    QString title;
    QList<media::LegacySavedVideo> candidates;
    // Links and verifies a candidate for the request: none when it cannot be linked to it.
    UseCandidate onUse;
    // True while the request that opened the chooser is still wanted.
    std::function<bool()> isRequestCurrent;
    std::shared_ptr<std::optional<media::SavedVideoChoice>> choice =
        std::make_shared<std::optional<media::SavedVideoChoice>>();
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

}  // namespace solv::media::routes
