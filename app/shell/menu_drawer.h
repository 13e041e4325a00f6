// The home shell's side menu: the account tile with the Telegram sign-in state, "Account Login",
// the library pages, the support contact, "Logout" and the version footer.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>

#include <optional>

#include "app/media/routes.h"
#include "app/services/account_service.h"
#include "app/ui/keyed_list_model.h"
#include "platform/async/stream.h"
#include "platform/system/package_info.h"

namespace solv::shell {

struct ShellViewServices;

inline constexpr const char* kAccountLoginLabel = "Account Login";
inline constexpr const char* kUserAccountLabel = "User account";

// A Telegram account counts as linked once it has a name or a phone and no restore is running.
[[nodiscard]] bool isAccountLinked(const services::AccountStatus& status);

// The account tile's status line.
[[nodiscard]] QString accountTileStatusText(bool firebaseReady, const std::optional<services::AccountStatus>& status,
                                            const QString& startupMessage);

// "Account Login" is offered while no account is linked; demo mode has no accounts.
[[nodiscard]] bool showsAccountLogin(bool firebaseReady, const std::optional<services::AccountStatus>& status);

// "App Version 1.2.3 · Build 45", or just "App Version" while the information is unknown.
[[nodiscard]] QString versionFooterText(const std::optional<system::PackageInfo>& info);

// The installed application's information, read on first use and shared afterwards; none when it
// could not be read.
[[nodiscard]] const std::optional<system::PackageInfo>& installedApplicationInfo();

enum class MenuEntry { recent, favorites, downloads, contactAdmin, logout };

// The page an entry opens; none for those that open no page.
[[nodiscard]] std::optional<media::routes::Route> menuEntryRoute(MenuEntry entry);

// MenuDrawer's model. It follows the account service's status itself (none in demo mode), so the
// tile and the entries track the latest account and Firebase user without a rebuild.
class MenuDrawerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool firebaseReady READ firebaseReady WRITE setFirebaseReady NOTIFY firebaseReadyChanged)
    Q_PROPERTY(
        QString startupMessage READ startupMessage WRITE setStartupMessage NOTIFY startupMessageChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(bool accountLoginVisible READ accountLoginVisible NOTIFY stateChanged)
    // Roles key, title, subtitle and icon, in their order in the menu; an entry keeps its row (and
    // its focus) while the account's state changes.
    Q_PROPERTY(solv::ui::KeyedListModel* entries READ entries CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString accountLoginLabel READ accountLoginLabel CONSTANT)
    Q_PROPERTY(QString userAccountLabel READ userAccountLabel CONSTANT)

public:
    explicit MenuDrawerModel(QObject* parent = nullptr);
    ~MenuDrawerModel() override;

    [[nodiscard]] bool firebaseReady() const { return firebaseReady_; }
    void setFirebaseReady(bool ready);
    [[nodiscard]] QString startupMessage() const { return startupMessage_; }
    void setStartupMessage(const QString& message);

    [[nodiscard]] QString statusText() const;
    [[nodiscard]] bool accountLoginVisible() const;
    [[nodiscard]] bool logoutVisible() const;
    [[nodiscard]] ui::KeyedListModel* entries() { return &entries_; }
    [[nodiscard]] static QString versionText() { return versionFooterText(installedApplicationInfo()); }
    [[nodiscard]] static QString accountLoginLabel() { return QString::fromUtf8(kAccountLoginLabel); }
    [[nodiscard]] static QString userAccountLabel() { return QString::fromUtf8(kUserAccountLabel); }

    // Runs an entry by its key; every entry but "Contact admin" asks for the drawer to close first.
    Q_INVOKABLE void activate(const QString& key);
    Q_INVOKABLE void openAccountLogin();

    // Tests hand the model states the service has no source for; the service's next change wins.
    void setAccountStatus(const std::optional<services::AccountStatus>& status);

    void classBegin() override;
    void componentComplete() override;

signals:
    void firebaseReadyChanged();
    void startupMessageChanged();
    void stateChanged();
    // Emitted before the page opens or the sign-out starts.
    void closeRequested();

private:
    void follow();
    void refreshUser();
    void refreshEntries();

    bool firebaseReady_ = false;
    QString startupMessage_;
    bool completed_ = false;
    bool userSignedIn_ = false;
    ShellViewServices* services_ = nullptr;
    std::optional<services::AccountStatus> status_;
    async::Subscription statusSubscription_;
    ui::KeyedListModel entries_{{"key", "title", "subtitle", "icon"}};
};

}  // namespace solv::shell
