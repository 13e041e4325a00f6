// Ties a Telegram account to this installation's Firebase user and tells every asynchronous step
// whether the session it started in is still the current one.
#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/account_hooks.h"
#include "app/services/firebase_app.h"
#include "platform/async/observable_value.h"
#include "platform/async/staleness.h"
#include "platform/async/stream.h"
#include "platform/firebase/firebase_auth.h"

namespace solv::preferences {
class PreferencesStore;
}

namespace solv::services {

class HelperSession;
class SignOutCoordinator;

// The account service's error: one user-facing text, which is also its string form.
class AccountException : public std::exception {
public:
    static constexpr const char* kSignInFirst = "Please sign in first.";
    static constexpr const char* kSignInCancelled = "This sign-in was cancelled. Please sign in again.";
    static constexpr const char* kStateNotSaved = "Could not save the local sign-in state.";
    static constexpr const char* kIdentityMissing = "The account identity is missing.";

    explicit AccountException(const char* text) : text_(text) {}
    const char* what() const noexcept override { return text_; }
    QString message() const { return QString::fromUtf8(text_); }

private:
    const char* text_;
};

// The account as the screens show it.
struct AccountStatus {
    QString id;  // the Firebase uid
    bool disabled = false;
    QString disabledReason;
    QString telegramDisplayName;
    QString telegramPhone;
    bool checkingSavedLogin = false;

    friend bool operator==(const AccountStatus&, const AccountStatus&) = default;
};

inline constexpr const char* kLocallySignedOutPreference = "accessLocallySignedOut";
inline constexpr const char* kTelegramAccountsCollection = "telegram_accounts";

// A handle: the start-up builds the service once, and every copy works on the same state. No
// operation depends on the handle outliving it.
class AccountService {
public:
    // The preferences store, the coordinator and the helper session must outlive every copy.
    AccountService(FirebaseAccess firebase, preferences::PreferencesStore& preferences,
                   SignOutCoordinator& signOutCoordinator, HelperSession& helperSession,
                   AccountHooks hooks = {});

    // Firebase users of the app: the current one (or none) first, then every change. Delivers
    // nothing while there is no app.
    async::Stream<std::optional<firebase::User>> authStateChanges() const;

    // Rises by 1 when a sign-out starts and again when it ends; never falls.
    int sessionGeneration() const;
    // Whether work started under `generation` may still show, play, save or download anything:
    // no sign-out is running or locked after a failure, and none has started since.
    bool isSessionCurrent(int generation) const;

    // True after the user signed out on this device: a saved Telegram sign-in is not restored.
    bool isLocallySignedOut() const;
    // Writes queue behind each other and complete in call order. Fails with the session token's
    // error once it is stale (checked before and after the write), or with
    // "Could not save the local sign-in state.".
    QCoro::Task<void> setLocallySignedOut(bool value, async::StalenessToken session = {});
    // +1 whenever a write changes the stored flag; readers compare it across a wait.
    const async::ObservableValue<int>& signInStateRevision() const;

    // Links the Telegram account to the signed-in Firebase user and binds the per-account library to
    // it. Fails with AccountException, or with the Firestore write's error. A sign-out or a change of
    // Firebase user meanwhile makes it fail with "This sign-in was cancelled. Please sign in again.".
    QCoro::Task<void> completeTelegramSignIn(QString accountId, QString displayName, QString phone);

    // Signs the account out of everything on this device; fails with the first failing step's error
    // after the remaining steps have run.
    QCoro::Task<void> signOut();
    // The same, shared by every caller while one runs.
    QCoro::Task<void> signOutOnce();
    bool isSignOutInFlight() const;

    // None until the Firebase user is known; then its uid, and after a Telegram sign-in the linked
    // account's name and phone.
    const async::ObservableValue<std::optional<AccountStatus>>& accountStatus() const;
    // Shown while a saved sign-in is being restored.
    void setCheckingSavedLogin(bool checking);

    // The document id of an account: the trimmed id, else the phone's ASCII digits.
    static QString accountKey(const QString& accountId, const QString& phone);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace solv::services
