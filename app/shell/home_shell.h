// The home shell: the main page once start-up is settled. It feeds the catalogue home from the
// repository's live lists and holds the bottom bar and the header's rules.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "app/catalogue/home_sections.h"
#include "app/media/routes.h"
#include "app/services/account_service.h"
#include "app/services/sign_out_coordinator.h"
#include "app/shell/update_notice.h"
#include "app/ui/app_theme.h"
#include "platform/async/stream.h"

namespace solv::catalogue {
class CatalogCache;
class CatalogRepository;
}  // namespace solv::catalogue

namespace solv::shell {

// ---- The first screen --------------------------------------------------------------------------

enum class HomeScreen { home, accountBlocked };

// A disabled account of a ready backend sees only the blocked screen; demo mode has no accounts.
[[nodiscard]] HomeScreen chooseHomeScreen(bool firebaseReady,
                                          const std::optional<services::AccountStatus>& status);

// What the shell's views work with. The start-up attaches one to the QML engine
// (app/ui/view_services.h); the navigator must outlive the views.
struct ShellViewServices {
    media::routes::Navigator& navigator;
    services::AccountService account;
    services::FirebaseAccess firebase;
    UpdateNoticeServices updates{};
    // The coordinator the termination screen follows, and the sign-out the "Logout" buttons start.
    services::SignOutCoordinator* signOutCoordinator = nullptr;
    std::function<void()> signOut{};
    // The process's catalogue cache, which the home's live lists stream through.
    std::shared_ptr<catalogue::CatalogCache> catalogCache{};
};

// ---- The home's data ---------------------------------------------------------------------------

// Where the home's three live lists come from.
struct HomeStreams {
    std::function<async::Stream<QList<media::MediaItem>>()> titles;
    std::function<async::Stream<QList<media::PromoBanner>>()> promos;
    std::function<async::Stream<QList<media::GenreSection>>()> sections;

    // The repository's streams; the factories keep the repository alive.
    [[nodiscard]] static HomeStreams fromRepository(
        std::shared_ptr<const catalogue::CatalogRepository> repository);
};

// Three nested subscriptions, outermost first: titles, promos, sections. Whenever one delivers,
// the listener gets the new HomeData, and every subscription inside the one that delivered is
// made anew (the repository hands each new subscription its cached list at once). A list keeps
// its last value until its new subscription delivers; an error counts as a delivery that keeps it.
class HomeFeed {
public:
    using Listener = std::function<void(const catalogue::HomeData&)>;

    HomeFeed(HomeStreams streams, bool backendReady, Listener listener);
    HomeFeed(const HomeFeed&) = delete;
    HomeFeed& operator=(const HomeFeed&) = delete;

    [[nodiscard]] const catalogue::HomeData& data() const { return data_; }

private:
    void subscribeTitles();
    void subscribePromos();
    void subscribeSections();
    void publish();

    HomeStreams streams_;
    Listener listener_;
    catalogue::HomeData data_;
    // Declared last: they are cancelled first when the feed goes.
    async::Subscription titles_;
    async::Subscription promos_;
    async::Subscription sections_;
};

// ---- The views' models -------------------------------------------------------------------------

// HomeShell's model: which screen it shows and the HomeData of its body.
class HomeShellModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Set once, before the component completes.
    Q_PROPERTY(bool firebaseReady READ firebaseReady WRITE setFirebaseReady NOTIFY firebaseReadyChanged)
    // A sign-in connection problem, shown by the drawer's account tile.
    Q_PROPERTY(
        QString startupMessage READ startupMessage WRITE setStartupMessage NOTIFY startupMessageChanged)
    Q_PROPERTY(bool blocked READ blocked NOTIFY accountChanged)
    Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY accountChanged)
    // A HomeData value; undefined while blocked.
    Q_PROPERTY(QVariant homeData READ homeData NOTIFY homeDataChanged)
    // The catalogue home, loaded by address: the catalogue's views build on the shell's.

public:
    explicit HomeShellModel(QObject* parent = nullptr);
    ~HomeShellModel() override;

    [[nodiscard]] bool firebaseReady() const { return firebaseReady_; }
    void setFirebaseReady(bool ready);
    [[nodiscard]] QString startupMessage() const { return startupMessage_; }
    void setStartupMessage(const QString& message);
    [[nodiscard]] bool blocked() const;
    [[nodiscard]] QString blockedReason() const;
    [[nodiscard]] QVariant homeData() const;

    // Where the titles, promos and sections come from; by default a repository of the shell's own.
    void setStreams(HomeStreams streams);

    // The blocked screen's "Logout".
    Q_INVOKABLE void logout();

    // The account as the account service reports it. The shell follows the service by itself;
    // tests hand it states the service has no source for yet (a disabled account).
    void setAccountStatus(const std::optional<services::AccountStatus>& status);

    void classBegin() override;
    void componentComplete() override;

signals:
    void firebaseReadyChanged();
    void startupMessageChanged();
    void accountChanged();
    void homeDataChanged();

private:
    void updateFeed();

    bool firebaseReady_ = false;
    QString startupMessage_;
    bool completed_ = false;
    std::optional<ShellViewServices> services_;
    std::optional<services::AccountStatus> status_;
    std::optional<HomeStreams> streams_;
    std::unique_ptr<HomeFeed> feed_;
    async::Subscription statusSubscription_;
};

// The bottom bar's destinations, in their order on the bar.
enum class HomeDestination { home, movies, series, favorite, menu };

// The page a destination opens: the "Movies" and "Series" categories and the favourites; none for
// home and menu.
[[nodiscard]] std::optional<media::routes::Route> homeDestinationRoute(HomeDestination destination);

// HomeNavigationBar's model: five items of equal width, "Home" selected.
class HomeNavigationModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // {label, icon, selected}
    Q_PROPERTY(QVariantList items READ items CONSTANT)

public:
    // Made by QML: the navigator comes from the engine.
    explicit HomeNavigationModel(QObject* parent = nullptr) : QObject(parent) {}
    explicit HomeNavigationModel(media::routes::Navigator& navigator, QObject* parent = nullptr)
        : QObject(parent), navigator_(&navigator) {}

    [[nodiscard]] static QVariantList items();

    Q_INVOKABLE void activate(int index);

signals:
    // "Menu" opens the side drawer of the enclosing page.
    void menuRequested();
    void pageRequested(const QString& label);

private:
    media::routes::Navigator* navigator_ = nullptr;
};

}  // namespace solv::shell
