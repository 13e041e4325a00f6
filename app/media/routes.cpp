/*
 * Gives each route kind a fixed name for messages.
 */
#include "app/media/routes.h"

namespace solv::media::routes {

// The switch has no default, so compilers that check switches can warn when a kind lacks a case;
// "unknown" covers values outside the enum.
const char* routeName(RouteKind kind) {
    switch (kind) {
        case RouteKind::titleDetails:
            return "titleDetails";
        case RouteKind::catalogListing:
            return "catalogListing";
        case RouteKind::category:
            return "category";
        case RouteKind::favorites:
            return "favorites";
        case RouteKind::catalogSearch:
            return "catalogSearch";
        case RouteKind::recentPlayback:
            return "recentPlayback";
        case RouteKind::telegramLogin:
            return "telegramLogin";
        case RouteKind::player:
            return "player";
        case RouteKind::downloads:
            return "downloads";
        case RouteKind::savedVideoChooser:
            return "savedVideoChooser";
    }
    return "unknown";
}

}  // namespace solv::media::routes
