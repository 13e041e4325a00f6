/*
 * Drives the home screen. chooseHomeScreen decides between the home and the account-blocked
 * screen; HomeFeed listens to the catalogue's title, promo and section streams and reports the
 * accumulated HomeData after every event. HomeShellModel follows the QML object lifecycle:
 * classBegin fetches the shell's services, componentComplete reads and then follows the account
 * status, and updateFeed builds the feed or drops it while the account is blocked. The navigation
 * model turns the bottom bar's items into signals and routes.
 */
#include "app/shell/home_shell.h"

#include <QCoroTask>

#include <array>

#include "app/catalogue/catalog_repository.h"
#include "app/shell/account_blocked.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"

namespace solv::shell {

using media::GenreSection;
using catalogue::HomeData;
using media::MediaItem;
using media::PromoBanner;

HomeScreen chooseHomeScreen(bool firebaseReady, const std::optional<services::AccountStatus>& status) {
    // For example, a disabled status while Firebase is not ready still gives the home screen: demo
    // mode never blocks.
    return firebaseReady && status && status->disabled ? HomeScreen::accountBlocked : HomeScreen::home;
}

// ---- HomeStreams, HomeFeed ------------------------------------------------------------------------

HomeStreams HomeStreams::fromRepository(std::shared_ptr<const catalogue::CatalogRepository> repository) {
    // Each stream factory keeps the repository alive through its captured shared_ptr for as long
    // as any copy of the streams exists.
    return {[repository] { return repository->watchMediaList(); },
            [repository] { return repository->watchPromoBanners(); },
            [repository] { return repository->watchGenreSections(); }};
}

HomeFeed::HomeFeed(HomeStreams streams, bool backendReady, Listener listener)
    : streams_(std::move(streams)), listener_(std::move(listener)) {
    // Set before subscribing, so even the first published data carries it.
    data_.backendReady = backendReady;
    subscribeTitles();
}

void HomeFeed::subscribeTitles() {
    // Assigning replaces the held subscription; every title event or error subscribes promos
    // again, and thereby sections.
    titles_ = streams_.titles().listen(
        [this](const QList<MediaItem>& items) {
            // The list is replaced whole; loading turns false on the first list and stays false.
            data_.items = items;
            data_.loading = false;
            subscribePromos();
            publish();
        },
        [this](std::exception_ptr) {
            // Nothing more is coming for now: the home stops waiting and shows what it has.
            data_.loading = false;
            subscribePromos();
            publish();
        });
    // Promos are subscribed at once, without waiting for the first titles.
    subscribePromos();
}

void HomeFeed::subscribePromos() {
    promos_ = streams_.promos().listen(
        [this](const QList<PromoBanner>& promos) {
            data_.promos = promos;
            subscribeSections();
            publish();
        },
        [this](std::exception_ptr) {
            subscribeSections();
            publish();
        });
    // Sections likewise start at once, and again after every promo event or error.
    subscribeSections();
}

void HomeFeed::subscribeSections() {
    sections_ = streams_.sections().listen(
        [this](const QList<GenreSection>& sections) {
            data_.sections = sections;
            publish();
        },
        [this](std::exception_ptr) { publish(); });
}

void HomeFeed::publish() {
    // With no listener nothing is reported, but data_ keeps accumulating.
    if (listener_) listener_(data_);
}

// ---- HomeShellModel -------------------------------------------------------------------------------

HomeShellModel::HomeShellModel(QObject* parent) : QObject(parent) {}

HomeShellModel::~HomeShellModel() = default;

// Before componentComplete only the flag changes; afterwards the feed is dropped and completion
// runs again, so the status subscription and the feed are rebuilt for the new mode.
void HomeShellModel::setFirebaseReady(bool ready) {
    if (firebaseReady_ == ready) return;
    firebaseReady_ = ready;
    emit firebaseReadyChanged();
    if (!completed_) return;
    feed_.reset();
    componentComplete();
}

void HomeShellModel::setStartupMessage(const QString& message) {
    if (startupMessage_ == message) return;
    startupMessage_ = message;
    emit startupMessageChanged();
}

bool HomeShellModel::blocked() const {
    return chooseHomeScreen(firebaseReady_, status_) == HomeScreen::accountBlocked;
}

QString HomeShellModel::blockedReason() const {
    return status_ ? status_->disabledReason : QString();
}

QVariant HomeShellModel::homeData() const {
    return feed_ ? QVariant::fromValue(feed_->data()) : QVariant();
}

// Injected streams replace the repository's; after completion the feed is rebuilt on them at once,
// before it they are used by the first updateFeed.
void HomeShellModel::setStreams(HomeStreams streams) {
    streams_ = std::move(streams);
    if (!completed_) return;
    feed_.reset();
    updateFeed();
}

void HomeShellModel::logout() {
    // Relies on classBegin having filled services_.
    if (services_->signOut) services_->signOut();
}

void HomeShellModel::classBegin() {
    // Looked up at classBegin, before any property binding can call into the model.
    services_.emplace(ui::viewServices<ShellViewServices>(this));
}

void HomeShellModel::componentComplete() {
    completed_ = true;
    // Cancelled first, so a rerun from setFirebaseReady does not leave two status listeners.
    statusSubscription_.cancel();
    // Demo mode has no accounts.
    const services::AccountService& account = services_->account;
    // Reading the current value first makes blocked() right before the stream sends anything.
    status_ = firebaseReady_ ? account.accountStatus().value() : std::nullopt;
    if (firebaseReady_) {
        statusSubscription_ = account.accountStatus().listen(
            [this](const std::optional<services::AccountStatus>& status) { setAccountStatus(status); });
    }
    emit accountChanged();
    updateFeed();
}

void HomeShellModel::setAccountStatus(const std::optional<services::AccountStatus>& status) {
    const bool wasBlocked = blocked();
    const QString oldReason = blockedReason();
    status_ = status;
    // Emits only when the blocked state or the reason changed; updateFeed still runs on every
    // status, building or dropping the feed.
    if (wasBlocked != blocked() || oldReason != blockedReason()) emit accountChanged();
    updateFeed();
}

void HomeShellModel::updateFeed() {
    if (blocked()) {
        // Nothing but the blocked screen: the catalogue is not watched.
        if (!feed_) return;
        feed_.reset();
        emit homeDataChanged();
        return;
    }
    // An existing feed is kept; only a reset by a caller forces a new one.
    if (feed_) return;
    HomeStreams streams =
        streams_ ? *streams_
                 : HomeStreams::fromRepository(std::make_shared<const catalogue::CatalogRepository>(
                       services_->firebase, services_->catalogCache));
    feed_ = std::make_unique<HomeFeed>(std::move(streams), firebaseReady_,
                                       [this](const HomeData&) { emit homeDataChanged(); });
    emit homeDataChanged();
}

// ---- HomeNavigationModel --------------------------------------------------------------------------

namespace {

struct NavigationItem {
    HomeDestination destination;
    const char* label;
    const char* icon;
};

// Array order is bar order: activate's index and the list from items() both index this array.
constexpr std::array<NavigationItem, 5> kNavigationItems{{
    {HomeDestination::home, "Home", "icons/home.svg"},
    {HomeDestination::movies, "Movies", "icons/movie.svg"},
    {HomeDestination::series, "Series", "icons/tv.svg"},
    {HomeDestination::favorite, "Favorite", "icons/favorite.svg"},
    {HomeDestination::menu, "Menu", "icons/menu.svg"},
}};

}  // namespace

std::optional<media::routes::Route> homeDestinationRoute(HomeDestination destination) {
    switch (destination) {
        case HomeDestination::movies:
            return media::routes::Category{QStringLiteral("Movies"), media::MediaType::movie};
        case HomeDestination::series:
            return media::routes::Category{QStringLiteral("Series"), media::MediaType::series};
        case HomeDestination::favorite:
            return media::routes::Favorites{};
        case HomeDestination::home:
        case HomeDestination::menu:
            break;
    }
    // Home and menu have no route: home is the current screen and menu only raises a signal.
    return std::nullopt;
}

QVariantList HomeNavigationModel::items() {
    QVariantList items;
    for (const NavigationItem& item : kNavigationItems) {
        // Only the home item is selected, since this bar is shown on the home screen.
        items.append(QVariantMap{{QStringLiteral("label"), QString::fromLatin1(item.label)},
                                 {QStringLiteral("icon"), QString::fromLatin1(item.icon)},
                                 {QStringLiteral("selected"), item.destination == HomeDestination::home}});
    }
    return items;
}

void HomeNavigationModel::activate(int index) {
    // Out-of-range indexes such as -1 or 5 are ignored.
    if (index < 0 || index >= int(kNavigationItems.size())) return;
    const NavigationItem& item = kNavigationItems.at(index);
    switch (item.destination) {
        case HomeDestination::home:
            return;  // already here
        case HomeDestination::menu:
            emit menuRequested();
            return;
        default:
            // The signal carries the label, then the route opens; for index 1 that is "Movies" and
            // the movie category.
            emit pageRequested(QString::fromLatin1(item.label));
            if (auto route = homeDestinationRoute(item.destination)) {
                media::routes::Navigator& navigator =
                    navigator_ ? *navigator_ : ui::viewServices<ShellViewServices>(this).navigator;
                async::detach(navigator.open(std::move(*route)), "Home destination");
            }
            return;
    }
}

}  // namespace solv::shell
