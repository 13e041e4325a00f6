#include "app/shell/route_table.h"

#include "app/playback/player_controller.h"

namespace solv::shell {

RoutePage telegramLoginPage(const routes::TelegramLogin&) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Playback/TelegramLoginScreen.qml")),
            {{QStringLiteral("signInGatePage"), RootFrame().firstPage(true)}}};
}

RoutePage titleDetailsPage(const routes::TitleDetails& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Catalogue/TitleDetailsPage.qml")),
            {{QStringLiteral("record"), QVariant::fromValue(route.title)}},
            PageTransition{360, 260, 0.04}};
}

RoutePage downloadsPage(const routes::Downloads& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Downloads/DownloadsPage.qml")),
            {{QStringLiteral("request"), QVariant::fromValue(route)}}};
}

RoutePage savedVideoChooserPage(const routes::SavedVideoChooser& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Downloads/SavedVideoChooserPage.qml")),
            {{QStringLiteral("request"), QVariant::fromValue(route)}}};
}

RoutePage catalogListingPage(const routes::CatalogListing& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Catalogue/CatalogListingScreen.qml")),
            {{QStringLiteral("listing"), QVariant::fromValue(route)}},
            PageTransition{320, 260, 0.05}};
}

RoutePage categoryPage(const routes::Category& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Catalogue/CategoryPage.qml")),
            {{QStringLiteral("categoryTitle"), route.title},
             {QStringLiteral("mediaType"), catalogue::mediaTypeName(route.mediaType)}}};
}

RoutePage favoritesPage(const routes::Favorites&) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Catalogue/FavoritesPage.qml")), {}};
}

RoutePage catalogSearchPage(const routes::CatalogSearch& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Catalogue/CatalogSearchScreen.qml")),
            {{QStringLiteral("search"), QVariant::fromValue(route)}}};
}

RoutePage playerPage(const routes::Player& route) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Playback/PlayerScreen.qml")),
            {{QStringLiteral("route"), QVariant::fromValue(route)}}};
}

RoutePage recentPlaybackPage(const routes::RecentPlayback&) {
    return {QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Playback/RecentPlaybackPage.qml")), {}};
}

void installRoutes(RootNavigator& navigator) {
    navigator.setRoute<routes::TelegramLogin>(&telegramLoginPage);
    navigator.setRoute<routes::TitleDetails>(&titleDetailsPage);
    navigator.setRoute<routes::Downloads>(&downloadsPage);
    navigator.setRoute<routes::SavedVideoChooser>(&savedVideoChooserPage);
    navigator.setRoute<routes::CatalogListing>(&catalogListingPage);
    navigator.setRoute<routes::Category>(&categoryPage);
    navigator.setRoute<routes::Favorites>(&favoritesPage);
    navigator.setRoute<routes::CatalogSearch>(&catalogSearchPage);
    navigator.setRoute<routes::Player>(&playerPage);
    navigator.setRoute<routes::RecentPlayback>(&recentPlaybackPage);
}

}  // namespace solv::shell
