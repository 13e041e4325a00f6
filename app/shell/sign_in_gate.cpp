/*
 * Drives the sign-in gate's screen from two sources: the Firebase auth stream and the account
 * status. start() subscribes to both. A present user leads to showUser, which resets per-user
 * state, starts notifications and runs the saved-sign-in restore once. No user leads to an
 * anonymous sign-in, which is shared through one promise. The counters uidGeneration_ and
 * restoreGeneration_, together with QPointer, let detached coroutines find out that the user
 * changed or the gate was destroyed, and stop. show() emits signals only when the choice actually
 * differs.
 */
#include "app/shell/sign_in_gate.h"

#include <QPointer>

#include "app/shell/account_blocked.h"
#include "app/shell/home_shell.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"

namespace solv::shell {

using firebase::User;
using services::AccountException;
using services::AccountStatus;

// The disabledReason is read only when chooseHomeScreen reports a blocked account. Otherwise the
// result is the home choice, carrying the message or an empty string.
GateChoice chooseGateScreen(const std::optional<AccountStatus>& status, const std::optional<QString>& message) {
    if (chooseHomeScreen(true, status) == HomeScreen::accountBlocked)
        return {GateScreen::blocked, status->disabledReason, {}};
    return {GateScreen::home, {}, message.value_or(QString())};
}

namespace {

// Returns nothing when there is no auth object or no signed-in user.
std::optional<QString> uidOf(const services::FirebaseAccess& firebase) {
    const firebase::FirebaseAuth* auth = firebase.auth();
    if (!auth) return std::nullopt;
    const std::optional<User> user = auth->currentUser();
    if (!user) return std::nullopt;
    return user->uid;
}

// If auth is missing, the function throws a "no-app" FirebaseException, which makes the shared
// sign-in promise fail.
QCoro::Task<void> signUpAnonymously(services::FirebaseAccess firebase) {
    firebase::FirebaseAuth* auth = firebase.auth();
    if (!auth) {
        throw firebase::FirebaseException(QStringLiteral("no-app"),
                                          QStringLiteral("Firebase is not initialised."));
    }
    co_await auth->signInAnonymously();
}

// An unset function and any exception both count as "no stored session".
QCoro::Task<bool> storedSessionOrNone(std::function<QCoro::Task<bool>()> hasStoredSession) {
    if (!hasStoredSession) co_return false;
    try {
        co_return co_await hasStoredSession();
    } catch (...) {
        co_return false;
    }
}

// An unset function and any exception both count as notAuthorized.
QCoro::Task<telegram::TelegramAuthStatus> statusOrNotAuthorized(
    std::function<QCoro::Task<telegram::TelegramAuthStatus>()> fetchStatus) {
    if (!fetchStatus) co_return telegram::TelegramAuthStatus::notAuthorized();
    try {
        co_return co_await fetchStatus();
    } catch (...) {
        co_return telegram::TelegramAuthStatus::notAuthorized();
    }
}

}  // namespace

SignInGate::SignInGate(QObject* parent) : QObject(parent) {}

// This constructor starts at once. The QML-made gate instead waits for componentComplete.
SignInGate::SignInGate(SignInGateServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    start();
}

// Bumping the generation makes waiting coroutines give up. Cancelling the watches stops callbacks
// into this object. A restore still running will not clear the checking flag itself, because its
// mounted() check fails, so the flag is cleared here.
SignInGate::~SignInGate() {
    ++uidGeneration_;
    authWatch_.cancel();
    statusWatch_.cancel();
    if (restoring_ && services_) services_->account.setCheckingSavedLogin(false);
}

// Services are fetched here, but the gate starts only in componentComplete.
void SignInGate::classBegin() {
    services_.emplace(ui::viewServices<SignInGateServices>(this));
}

void SignInGate::componentComplete() {
    start();
}

// The started_ flag makes repeated calls harmless, and without services the gate never starts.
void SignInGate::start() {
    if (started_ || !services_) return;
    started_ = true;
    // A status change can make the account blocked (or no longer blocked).
    statusWatch_ = services_->account.accountStatus().listen([this](const std::optional<AccountStatus>&) {
        // While the gate is signing in, status changes are ignored, so the signing-in screen
        // stays.
        if (choice_.screen != GateScreen::signingIn) show(chooseScreen(message_));
    });
    firebase::FirebaseAuth* auth = services_->firebase.auth();
    // The stream first repeats the user signed in now, which is taken here at once.
    onAuthState(auth ? auth->currentUser() : std::nullopt);
    if (auth) {
        // A stream error goes to onAuthError, which clears the user and shows the connection
        // problem.
        authWatch_ = auth->authStateChanges().listen([this](const std::optional<User>& user) { onAuthState(user); },
                                                     [this](std::exception_ptr) { onAuthError(); });
    }
}

void SignInGate::onAuthState(const std::optional<User>& user) {
    authError_ = false;
    user_ = user;
    if (user) {
        showUser();
        return;
    }
    // When the last uid was already none, this call does nothing, so a sign-in still in progress
    // is kept.
    resetForUser(std::nullopt);
    // One sign-in at a time: a repeated "no user" while it runs keeps waiting for it.
    if (anonymousSignIn_ && !anonymousSignIn_->isDone()) {
        message_.reset();
        show({GateScreen::signingIn, {}, {}});
        return;
    }
    signInAnonymouslyAndWait();
}

// The error clears the user and sets the connection message. chooseScreen then shows home with it,
// unless the account is blocked.
void SignInGate::onAuthError() {
    authError_ = true;
    user_.reset();
    resetForUser(std::nullopt);
    message_ = QString::fromUtf8(kSignInConnectionProblem);
    show(chooseScreen(message_));
}

// startNotifications runs on every auth event that carries a user. The restore runs only once per
// uid, because only resetForUser clears restoreFuture_.
void SignInGate::showUser() {
    resetForUser(user_);
    if (services_->startNotifications) services_->startNotifications();
    if (!restoreFuture_) {
        // restoreFuture_ is set before the restore is handed to the promise. This lets
        // restoreFinished wait on it and stops a repeated user event from starting a second
        // restore.
        async::Promise<void> done;
        restoreFuture_ = done;
        done.settleFrom(restoreSavedSignIn());
    }
    message_.reset();
    show(chooseScreen());
}

void SignInGate::signInAnonymouslyAndWait() {
    message_.reset();
    show({GateScreen::signingIn, {}, {}});
    // The task is not kept. The coroutine reaches the gate only through its QPointer and the
    // captured generation.
    [[maybe_unused]] QCoro::Task<void> waiting = waitForAnonymousSignIn(this, uidGeneration_);
}

// The generation passed in is compared after the wait, so a user change in the meantime makes this
// wait end silently.
QCoro::Task<void> SignInGate::waitForAnonymousSignIn(QPointer<SignInGate> gate, int uidGeneration) {
    QCoro::Task<void> signIn = gate->ensureAnonymousSignIn();
    bool failed = false;
    try {
        co_await std::move(signIn);
    } catch (...) {
        failed = true;
    }
    // A user arrived meanwhile, or the gate went.
    if (!gate || gate->uidGeneration_ != uidGeneration || gate->user_ || gate->authError_) co_return;
    // A failure shows home with the connection message, and retrySignIn can start from there.
    if (failed) {
        gate->message_ = QString::fromUtf8(kSignInConnectionProblem);
        gate->show(gate->chooseScreen(gate->message_));
        co_return;
    }
    // Normally the stream reports the new user; one it has not reported yet is taken from the source.
    if (gate->services_) {
        firebase::FirebaseAuth* auth = gate->services_->firebase.auth();
        if (auth && auth->currentUser()) gate->onAuthState(auth->currentUser());
    }
}

// Every caller waits on the same promise and so sees the same outcome.
QCoro::Task<void> SignInGate::ensureAnonymousSignIn() {
    if (anonymousSignIn_) return anonymousSignIn_->wait();
    const async::Promise<void> promise;
    anonymousSignIn_ = promise;
    // May fail at once, and forget the promise before it is waited for.
    [[maybe_unused]] QCoro::Task<void> running = signInAnonymously(this, promise);
    return promise.wait();
}

// The Firebase access is copied before the first await, because the gate may be gone afterwards.
QCoro::Task<void> SignInGate::signInAnonymously(QPointer<SignInGate> gate, async::Promise<void> promise) {
    const services::FirebaseAccess firebase = gate->services_->firebase;
    try {
        co_await signUpAnonymously(firebase);
        promise.setValue();
    } catch (...) {
        // The next build tries again.
        if (gate && gate->anonymousSignIn_ == promise) gate->anonymousSignIn_.reset();
        promise.setException(std::current_exception());
    }
}

void SignInGate::rebuild() {
    // A rebuild acts only after a failed sign-in has cleared anonymousSignIn_ and while there is
    // no user and no error.
    if (!started_ || user_ || authError_ || anonymousSignIn_) return;
    signInAnonymouslyAndWait();
}

void SignInGate::retrySignIn() {
    // A retry also needs the failure message. Home stays on screen without it, instead of the
    // signing-in screen, while a new sign-in runs.
    if (!started_ || user_ || authError_ || anonymousSignIn_ || !message_) return;
    message_.reset();
    show(chooseScreen());
    [[maybe_unused]] QCoro::Task<void> waiting = waitForAnonymousSignIn(this, uidGeneration_);
}

// The same uid twice does nothing. A change unbinds the library, bumps both generations so running
// waits and restores stop, drops both promises, and clears the notice and the restoring state.
void SignInGate::resetForUser(const std::optional<User>& user) {
    std::optional<QString> uid;
    if (user) uid = user->uid;
    if (uid == lastUid_) return;
    if (services_ && services_->unbindLibrary) services_->unbindLibrary();
    lastUid_ = uid;
    ++uidGeneration_;
    ++restoreGeneration_;
    anonymousSignIn_.reset();
    restoreFuture_.reset();
    setRestoreNotice(std::nullopt);
    setRestoring(false);
}

// With no restore started, the function returns the wait of a promise that is already settled.
QCoro::Task<void> SignInGate::restoreFinished() const {
    if (restoreFuture_) return restoreFuture_->wait();
    async::Promise<void> none;
    none.setValue();
    return none.wait();
}

QCoro::Task<void> SignInGate::restoreSavedSignIn() {
    return restore(this);
}

// Every wait is followed by the currency check: a change of user, a sign-out, a newer restore or
// the gate's end make the restore stop without changing anything.
QCoro::Task<void> SignInGate::restore(QPointer<SignInGate> gate) {
    if (!gate || !gate->services_) co_return;
    // The services are copied so the restore keeps them even after the gate is gone.
    const SignInGateServices services = *gate->services_;
    services::AccountService account = services.account;
    const int uidGeneration = gate->uidGeneration_;
    // The pre-increment makes mounted() false in any older restore that is still running.
    const int restoreGeneration = ++gate->restoreGeneration_;
    const int sessionGeneration = account.sessionGeneration();
    const std::optional<QString> uid = uidOf(services.firebase);
    const auto mounted = [&] {
        return gate && gate->uidGeneration_ == uidGeneration && gate->restoreGeneration_ == restoreGeneration;
    };
    // current() adds two more checks to mounted(): the account session is the same one, and the
    // uid has not changed.
    const auto current = [&] {
        return mounted() && account.sessionGeneration() == sessionGeneration && uidOf(services.firebase) == uid;
    };

    if (uid && current()) {
        gate->setRestoring(true);
        const int revision = account.signInStateRevision().value();
        const bool locallySignedOut = account.isLocallySignedOut();
        // After "Logout" on this device the saved sign-in is not used.
        if (current() && account.signInStateRevision().value() == revision && !locallySignedOut) {
            // The two checks run one after the other, and neither can throw here.
            const bool stored = co_await storedSessionOrNone(services.hasStoredSession);
            const telegram::TelegramAuthStatus status = co_await statusOrNotAuthorized(services.fetchStatus);
            if (current()) {
                // Without authorisation, a notice is shown only when a session was stored, meaning
                // a restore was expected but failed.
                if (!status.authorized) {
                    if (stored) gate->setRestoreNotice(QString::fromUtf8(kRestoreFailedNotice));
                } else if (!services.loginScreenOpen || !services.loginScreenOpen()) {
                    // With the login screen open above the gate, the login screen completes the sign-in.
                    try {
                        co_await account.completeTelegramSignIn(status.id, status.displayName, status.phone);
                    } catch (const AccountException& error) {
                        // An AccountException's message becomes the notice. Every other failure is
                        // swallowed, so the restore never fails.
                        if (mounted()) gate->setRestoreNotice(error.message());
                    } catch (...) {
                    }
                }
            }
        }
    }
    // When the gate is no longer mounted, resetForUser or the destructor has already handled the
    // restoring state.
    if (!mounted()) co_return;
    gate->setRestoring(false);
    // The choice is taken again because completing the sign-in may have changed the account
    // status.
    if (gate->user_) gate->show(gate->chooseScreen(gate->message_));
}

// Without services, the status is none, which gives home.
GateChoice SignInGate::chooseScreen(const std::optional<QString>& message) const {
    std::optional<AccountStatus> status;
    if (services_) status = services_->account.accountStatus().value();
    return chooseGateScreen(status, message);
}

void SignInGate::logout() {
    if (services_ && services_->signOut) services_->signOut();
}

// Moving from home with a message to home without one emits only choiceChanged. A different screen
// emits both signals.
void SignInGate::show(const GateChoice& choice) {
    if (choice == choice_) return;
    const bool screenChanged = choice.screen != choice_.screen;
    choice_ = choice;
    if (screenChanged) emit this->screenChanged();
    emit choiceChanged();
}

void SignInGate::setRestoring(bool restoring) {
    if (restoring_ == restoring) return;
    restoring_ = restoring;
    // The account status shows "Checking saved login..." meanwhile.
    if (services_) services_->account.setCheckingSavedLogin(restoring);
    emit restoringChanged();
}

void SignInGate::setRestoreNotice(std::optional<QString> notice) {
    if (restoreNotice_ == notice) return;
    restoreNotice_ = std::move(notice);
    emit restoreNoticeChanged();
}

}  // namespace solv::shell
