// The first screen when Firebase is ready: it keeps one Firebase user for this installation (an
// anonymous one when nobody is signed in), restores a Telegram sign-in an earlier run left behind,
// and then shows the account-blocked screen or the home shell.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include <functional>
#include <optional>

#include "app/services/account_service.h"
#include "app/services/firebase_app.h"
#include "app/telegram/helper_auth_client.h"
#include "platform/async/promise.h"
#include "platform/async/stream.h"
#include "platform/firebase/firebase_auth.h"

namespace solv::shell {

inline constexpr const char* kSignInConnectionProblem =
    "Could not connect to sign-in. Check your connection and retry.";
inline constexpr const char* kRestoreFailedNotice = "Could not restore your sign-in. Please try again.";

// What the gate works with. The start-up fills it from the application's services; tests put
// their own steps in.
struct SignInGateServices {
    services::AccountService account;
    services::FirebaseAccess firebase;
    // Unbinds the per-account library.
    std::function<void()> unbindLibrary;
    // Whether a Telegram session is stored; a failure counts as none.
    std::function<QCoro::Task<bool>()> hasStoredSession;
    // The helper's view of the Telegram sign-in (starting the helper when needed); every failure
    // counts as not authorised.
    std::function<QCoro::Task<telegram::TelegramAuthStatus>()> fetchStatus;
    // Whether a login screen is open above the gate: it completes the sign-in itself, so the
    // restore leaves it alone. Other pages above the gate (a title opened during start-up) do not
    // stop the restore.
    std::function<bool()> loginScreenOpen;
    // Run for each signed-in user.
    std::function<void()> startNotifications;
    // The blocked screen's "Logout".
    std::function<void()> signOut;
};

enum class GateScreen { signingIn, home, blocked };

struct GateChoice {
    GateScreen screen = GateScreen::home;
    QString blockedReason;
    QString startupMessage;

    friend bool operator==(const GateChoice&, const GateChoice&) = default;
};

// A disabled account gets the blocked screen with its reason; anything else the home shell with
// the message.
[[nodiscard]] GateChoice chooseGateScreen(const std::optional<services::AccountStatus>& status,
                                          const std::optional<QString>& message);

class SignInGate : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(SignInGateModel)
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(Screen screen READ screenValue NOTIFY screenChanged)
    Q_PROPERTY(QString startupMessage READ startupMessage NOTIFY choiceChanged)
    Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY choiceChanged)
    Q_PROPERTY(bool restoring READ restoring NOTIFY restoringChanged)
    Q_PROPERTY(QString restoreNotice READ restoreNotice NOTIFY restoreNoticeChanged)

public:
    enum class Screen { SigningIn, Home, Blocked };
    Q_ENUM(Screen)

    // Made by QML: the services come from the engine.
    explicit SignInGate(QObject* parent = nullptr);
    // Starts at once.
    explicit SignInGate(SignInGateServices services, QObject* parent = nullptr);
    // A restore still running ends without changing anything.
    ~SignInGate() override;

    [[nodiscard]] GateScreen screen() const { return choice_.screen; }
    [[nodiscard]] Screen screenValue() const { return Screen(int(choice_.screen)); }
    [[nodiscard]] QString startupMessage() const { return choice_.startupMessage; }
    [[nodiscard]] QString blockedReason() const { return choice_.blockedReason; }
    [[nodiscard]] bool restoring() const { return restoring_; }
    [[nodiscard]] QString restoreNotice() const { return restoreNotice_.value_or(QString()); }

    // Completes when a Firebase user exists; one sign-in at a time, tried again after a failure.
    QCoro::Task<void> ensureAnonymousSignIn();
    // Forgets everything that belonged to the previous user when the user changes.
    void resetForUser(const std::optional<firebase::User>& user);
    // Completes when the restore has ended; never fails.
    QCoro::Task<void> restoreSavedSignIn();
    // The restore of the current user, once it has ended; at once when none was started.
    QCoro::Task<void> restoreFinished() const;
    [[nodiscard]] GateChoice chooseScreen(const std::optional<QString>& message = std::nullopt) const;

    // What a rebuild of the gate does (the frame rebuilds on a change of theme): a failed anonymous
    // sign-in is tried again.
    Q_INVOKABLE void rebuild();
    // The menu opened over a failed anonymous sign-in: it is tried again, with the home kept in
    // place ("Checking..." meanwhile, the user's status or "Connection problem" after).
    Q_INVOKABLE void retrySignIn();
    // The blocked screen's "Logout".
    Q_INVOKABLE void logout();

    void classBegin() override;
    void componentComplete() override;

signals:
    void screenChanged();
    void choiceChanged();
    void restoringChanged();
    void restoreNoticeChanged();

private:
    void start();
    void onAuthState(const std::optional<firebase::User>& user);
    void onAuthError();
    void showUser();
    void signInAnonymouslyAndWait();
    void show(const GateChoice& choice);
    void setRestoring(bool restoring);
    void setRestoreNotice(std::optional<QString> notice);

    static QCoro::Task<void> signInAnonymously(QPointer<SignInGate> gate, async::Promise<void> promise);
    static QCoro::Task<void> waitForAnonymousSignIn(QPointer<SignInGate> gate, int uidGeneration);
    static QCoro::Task<void> restore(QPointer<SignInGate> gate);

    std::optional<SignInGateServices> services_;
    bool started_ = false;
    // The stream's latest state: a user, none, or an error.
    std::optional<firebase::User> user_;
    bool authError_ = false;

    std::optional<QString> lastUid_;
    int uidGeneration_ = 0;
    std::optional<async::Promise<void>> anonymousSignIn_;
    std::optional<async::Promise<void>> restoreFuture_;
    int restoreGeneration_ = 0;
    bool restoring_ = false;
    std::optional<QString> restoreNotice_;

    GateChoice choice_{GateScreen::signingIn, {}, {}};
    std::optional<QString> message_;
    async::Subscription authWatch_;
    async::Subscription statusWatch_;
};

}  // namespace solv::shell
