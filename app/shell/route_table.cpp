/*
 * Pairs each route type with a RoutePage, meaning a QML page URL, the page's initial properties
 * and, for two kinds, a custom transition. installRoutes registers every builder on the navigator
 * through setRoute<R>, which wraps each builder so that it takes the route variant and extracts
 * the alternative with std::get. Ten route kinds are installed.
 */
#include "app/shell/route_table.h"

#include "app/playback/player_controller.h"

namespace solv::shell {

// The login screen receives the URL that RootFrame::firstPage(true) gives. A temporary RootFrame
// is enough because firstPage is const and reads no state. The screen uses this URL when it cannot
// pop.
RoutePage telegramLoginPage(const media::routes::TelegramLogin&) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Telegram/TelegramLoginScreen.qml")),
            {{QStringLiteral("signInGatePage"), RootFrame().firstPage(true)}}};
}

// The transition lasts 360 ms forward and 260 ms back, and the page slides up from 4% of its
// height. On an 800-pixel page it starts 32 px low.
RoutePage titleDetailsPage(const media::routes::TitleDetails& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Catalogue/TitleDetailsPage.qml")),
            {{QStringLiteral("record"), QVariant::fromValue(route.title)}},
            PageTransition{360, 260, 0.04}};
}

RoutePage downloadsPage(const media::routes::Downloads& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Downloads/DownloadsPage.qml")),
            {{QStringLiteral("request"), QVariant::fromValue(route)}}};
}

RoutePage savedVideoChooserPage(const media::routes::SavedVideoChooser& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Downloads/SavedVideoChooserPage.qml")),
            {{QStringLiteral("request"), QVariant::fromValue(route)}}};
}

// This transition uses 320 ms forward and 260 ms back, with a 5% slide. A 1000-pixel page starts
// 50 px below its place.
RoutePage catalogListingPage(const media::routes::CatalogListing& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Catalogue/CatalogListingScreen.qml")),
            {{QStringLiteral("listing"), QVariant::fromValue(route)}},
            PageTransition{320, 260, 0.05}};
}

// Only the title and the media type's name reach the page, not the whole route, so the QML side
// sees plain strings.
RoutePage categoryPage(const media::routes::Category& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Catalogue/CategoryPage.qml")),
            {{QStringLiteral("categoryTitle"), route.title},
             {QStringLiteral("mediaType"), media::mediaTypeName(route.mediaType)}}};
}

// There are no properties and no transition, so the style's own push and pop apply.
RoutePage favoritesPage(const media::routes::Favorites&) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Catalogue/FavoritesPage.qml")), {}};
}

RoutePage catalogSearchPage(const media::routes::CatalogSearch& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Catalogue/CatalogSearchScreen.qml")),
            {{QStringLiteral("search"), QVariant::fromValue(route)}}};
}

RoutePage playerPage(const media::routes::Player& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Playback/PlayerScreen.qml")),
            {{QStringLiteral("route"), QVariant::fromValue(route)}}};
}

RoutePage recentPlaybackPage(const media::routes::RecentPlayback&) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Playback/RecentPlaybackPage.qml")), {}};
}

// Each call fills the entry for one route kind. A kind not listed here stays empty, and open()
// then falls to the navigator's missing-route policy.
void installRoutes(RootNavigator& navigator) {
    navigator.setRoute<media::routes::TelegramLogin>(&telegramLoginPage);
    navigator.setRoute<media::routes::TitleDetails>(&titleDetailsPage);
    navigator.setRoute<media::routes::Downloads>(&downloadsPage);
    navigator.setRoute<media::routes::SavedVideoChooser>(&savedVideoChooserPage);
    navigator.setRoute<media::routes::CatalogListing>(&catalogListingPage);
    navigator.setRoute<media::routes::Category>(&categoryPage);
    navigator.setRoute<media::routes::Favorites>(&favoritesPage);
    navigator.setRoute<media::routes::CatalogSearch>(&catalogSearchPage);
    navigator.setRoute<media::routes::Player>(&playerPage);
    navigator.setRoute<media::routes::RecentPlayback>(&recentPlaybackPage);
}

}  // namespace solv::shell
