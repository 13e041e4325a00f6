/*
 * Holds the rules for the side menu's account tile and footer, and its QML model. The model gets
 * its services in classBegin and starts following the account in componentComplete. From then on
 * each status delivery refreshes the signed-in flag and emits stateChanged. The constructor
 * connects stateChanged to refreshEntries, so the entry list is rebuilt after every state change.
 * That is how "Logout" appears or goes as the Firebase user changes. Activation looks an entry up
 * by key, then closes the drawer and opens a page, starts the sign-out or opens the support chat.
 */
#include "app/shell/menu_drawer.h"

#include <QCoroTask>

#include <algorithm>
#include <array>

#include "app/shell/account_blocked.h"
#include "app/shell/home_shell.h"
#include "app/shell/support_chat.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"
#include "platform/firebase/firebase_auth.h"

namespace solv::shell {

using services::AccountStatus;

// A restore in progress overrides any name or phone. Whitespace-only values count as empty.
bool isAccountLinked(const AccountStatus& status) {
    return !status.checkingSavedLogin &&
           (!status.telegramDisplayName.trimmed().isEmpty() || !status.telegramPhone.trimmed().isEmpty());
}

QString accountTileStatusText(bool firebaseReady, const std::optional<AccountStatus>& status,
                              const QString& startupMessage) {
    if (!firebaseReady) return QStringLiteral("Demo mode");
    // With no status reported yet, a startup message turns "Checking..." into "Connection
    // problem".
    if (!status) {
        return startupMessage.isEmpty() ? QStringLiteral("Checking...") : QStringLiteral("Connection problem");
    }
    if (status->checkingSavedLogin) return QStringLiteral("Checking saved login...");
    if (isAccountLinked(*status)) {
        // The display name wins. A blank name with phone " 555 " shows "555".
        const QString name = status->telegramDisplayName.trimmed();
        return name.isEmpty() ? status->telegramPhone.trimmed() : name;
    }
    return QStringLiteral("Not connected");
}

bool showsAccountLogin(bool firebaseReady, const std::optional<AccountStatus>& status) {
    // A missing status also shows the entry, so sign-in stays reachable before the service
    // reports.
    return firebaseReady && (!status || !isAccountLinked(*status));
}

QString versionFooterText(const std::optional<system::PackageInfo>& info) {
    const QString label = QStringLiteral("App Version");
    // Both version and build must be non-blank; if either is missing, only the label is shown.
    if (!info || info->version.trimmed().isEmpty() || info->buildNumber.trimmed().isEmpty()) return label;
    return label + u' ' + info->version.trimmed() + QStringLiteral(" \u00B7 Build ") + info->buildNumber.trimmed();
}

const std::optional<system::PackageInfo>& installedApplicationInfo() {
    // A function-local static runs its initialiser once, even with several threads. A throwing
    // packageInfo is stored as none and is never retried.
    static const std::optional<system::PackageInfo> info = []() -> std::optional<system::PackageInfo> {
        try {
            return system::packageInfo();
        } catch (...) {
            return std::nullopt;
        }
    }();
    return info;
}

namespace {

struct EntryInfo {
    MenuEntry entry;
    const char* key;
    const char* title;
    const char* subtitle;
    const char* icon;
};

// The array order is the menu's order, and the key column is what activate matches against.
constexpr std::array<EntryInfo, 5> kEntries{{
    {MenuEntry::recent, "recent", "Recent", "Continue watching", "icons/history.svg"},
    {MenuEntry::favorites, "favorites", "Favorites", "Saved movies and series", "icons/favorite.svg"},
    {MenuEntry::downloads, "downloads", "Downloads", "Saved videos and active downloads", "icons/download.svg"},
    {MenuEntry::contactAdmin, "contactAdmin", "Contact admin", "Support message: Solvantine", "icons/send.svg"},
    {MenuEntry::logout, "logout", "Logout", "", "icons/logout.svg"},
}};

}  // namespace

std::optional<media::routes::Route> menuEntryRoute(MenuEntry entry) {
    switch (entry) {
        case MenuEntry::recent:
            return media::routes::RecentPlayback{};
        case MenuEntry::favorites:
            return media::routes::Favorites{};
        case MenuEntry::downloads:
            return media::routes::Downloads{};
        // These two entries act in the drawer itself, so they fall through to "no page".
        case MenuEntry::contactAdmin:
        case MenuEntry::logout:
            break;
    }
    return std::nullopt;
}

MenuDrawerModel::MenuDrawerModel(QObject* parent) : QObject(parent) {
    // Fills the list once before any signal can fire; from then on every stateChanged rebuilds it.
    refreshEntries();
    connect(this, &MenuDrawerModel::stateChanged, this, &MenuDrawerModel::refreshEntries);
}

MenuDrawerModel::~MenuDrawerModel() = default;

void MenuDrawerModel::setFirebaseReady(bool ready) {
    if (firebaseReady_ == ready) return;
    firebaseReady_ = ready;
    emit firebaseReadyChanged();
    // Before completion, following waits for componentComplete, which runs after classBegin has
    // found the services.
    if (completed_) follow();
}

void MenuDrawerModel::setStartupMessage(const QString& message) {
    if (startupMessage_ == message) return;
    startupMessage_ = message;
    emit startupMessageChanged();
    emit stateChanged();
}

QString MenuDrawerModel::statusText() const {
    return accountTileStatusText(firebaseReady_, status_, startupMessage_);
}

bool MenuDrawerModel::accountLoginVisible() const {
    return showsAccountLogin(firebaseReady_, status_);
}

bool MenuDrawerModel::logoutVisible() const {
    return firebaseReady_ && userSignedIn_;
}

void MenuDrawerModel::refreshEntries() {
    QList<QVariantMap> entries;
    for (const EntryInfo& info : kEntries) {
        // Logout shows only when Firebase is ready and a user is signed in; the other four entries
        // always show.
        if (info.entry == MenuEntry::logout && !logoutVisible()) continue;
        entries.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(info.key)},
                                   {QStringLiteral("title"), QString::fromUtf8(info.title)},
                                   {QStringLiteral("subtitle"), QString::fromUtf8(info.subtitle)},
                                   {QStringLiteral("icon"), QString::fromLatin1(info.icon)}});
    }
    entries_.setRows(entries);
}

void MenuDrawerModel::activate(const QString& key) {
    const auto found = std::find_if(kEntries.begin(), kEntries.end(),
                                    [&key](const EntryInfo& info) { return key == QLatin1String(info.key); });
    // An unknown key, or a model made outside an engine with shell services, does nothing.
    if (found == kEntries.end() || !services_) return;
    switch (found->entry) {
        case MenuEntry::contactAdmin:
            // The drawer stays open.
            async::detach(openSupportChat(), "Support chat");
            return;
        case MenuEntry::logout: {
            // Checked again because QML may still hold a row from before the user signed out.
            if (!logoutVisible()) return;
            // Held before the drawer closes: closing may take the drawer, and this model, with it.
            std::function<void()> signOut = services_->signOut;
            emit closeRequested();
            if (signOut) signOut();
            return;
        }
        default: {
            // Taken before closeRequested for the same reason as signOut below; the navigator
            // outlives the views.
            media::routes::Navigator& navigator = services_->navigator;
            emit closeRequested();
            if (auto route = menuEntryRoute(found->entry))
                async::detach(navigator.open(std::move(*route)), "Menu page");
            return;
        }
    }
}

void MenuDrawerModel::openAccountLogin() {
    if (!services_ || !accountLoginVisible()) return;
    media::routes::Navigator& navigator = services_->navigator;
    emit closeRequested();
    async::detach(navigator.open(media::routes::TelegramLogin{}), "Account login");
}

void MenuDrawerModel::setAccountStatus(const std::optional<AccountStatus>& status) {
    // The service subscription stays in place, so its next delivery replaces this value.
    status_ = status;
    refreshUser();
    emit stateChanged();
}

void MenuDrawerModel::classBegin() {
    services_ = &ui::viewServices<ShellViewServices>(this);
}

void MenuDrawerModel::componentComplete() {
    completed_ = true;
    follow();
}

void MenuDrawerModel::follow() {
    // Cancelled first so an earlier listener cannot deliver after the state is reset. In demo mode
    // the status stays empty.
    statusSubscription_.cancel();
    status_.reset();
    if (firebaseReady_ && services_) {
        const services::AccountService& account = services_->account;
        // The current value is read at once, so the tile is right before the first delivery
        // arrives.
        status_ = account.accountStatus().value();
        statusSubscription_ = account.accountStatus().listen(
            [this](const std::optional<AccountStatus>& status) { setAccountStatus(status); });
    }
    refreshUser();
    emit stateChanged();
}

// The account status changes with the Firebase user, so the user is looked at again with it.
void MenuDrawerModel::refreshUser() {
    const firebase::FirebaseAuth* auth = services_ ? services_->firebase.auth() : nullptr;
    userSignedIn_ = auth && auth->currentUser().has_value();
}

}  // namespace solv::shell
