/*
 * Keeps the shared State behind every AccountService copy: the Firebase user seen through an auth
 * subscription, the linked Telegram name and phone, the locally-signed-out preference and two
 * generation counters. Sign-in completion checks a staleness token built from those counters
 * around each await. It writes the account document, binds the library and runs the hook loads
 * before it clears the flag. Sign-out advances the session generation, unbinds the library, queues
 * the flag write, resets the helper session and signs out of Firebase, then advances the
 * generation again. Flag writes pass through one serial chain, and every change to a status part
 * republishes AccountStatus.
 */
#include "app/services/account_service.h"

#include <QVariant>
#include <QVariantMap>

#include "app/services/helper_session.h"
#include "app/services/sign_out_coordinator.h"
#include "platform/async/detach.h"
#include "platform/async/serial_chain.h"
#include "platform/async/single_flight.h"
#include "platform/firebase/firestore.h"
#include "platform/preferences/preferences_store.h"

namespace solv::services {

using firebase::FirebaseAuth;
using firebase::FirebaseFirestore;
using firebase::User;
using preferences::PreferencesStore;

// Held in a shared_ptr, so coroutines that capture it keep it alive after every handle is gone.
struct AccountService::State {
    State(FirebaseAccess firebase, PreferencesStore& preferences, SignOutCoordinator& signOutCoordinator,
          HelperSession& helperSession, AccountHooks hooks)
        : firebase(std::move(firebase)),
          preferences(preferences),
          signOutCoordinator(signOutCoordinator),
          helperSession(helperSession),
          hooks(std::move(hooks)) {}

    FirebaseAccess firebase;
    PreferencesStore& preferences;
    SignOutCoordinator& signOutCoordinator;
    HelperSession& helperSession;
    const AccountHooks hooks;

    // Advanced when a sign-out starts and when it ends.
    async::Generation session;
    // Advanced when the Firebase user changes.
    async::Generation user;
    // Lets signOutOnce callers share one running sign-out, and completeSignIn reads it so that a
    // sign-in started during a sign-out is stale from the start.
    async::SingleFlight<void> signOut;
    async::SerialChain flagWrites;
    // Bumped by writeFlag only when the stored flag value actually changes.
    async::ObservableValue<int> revision{0};

    // What the status is made of; published whenever a part changes.
    std::optional<QString> uid;
    QString telegramDisplayName;
    QString telegramPhone;
    bool checkingSavedLogin = false;
    async::ObservableValue<std::optional<AccountStatus>> status;
    // Remembers the subscribed auth instance, so watchAuth subscribes only once for each instance.
    FirebaseAuth* watchedAuth = nullptr;
    async::Subscription authWatch;
};

namespace {

using State = AccountService::State;
using StatePtr = std::shared_ptr<State>;

// Without a uid the status is none even when Telegram fields are set. Here disabled is always
// false and its reason empty.
void publishStatus(State& s) {
    if (!s.uid) {
        s.status.set(std::nullopt);
        return;
    }
    s.status.set(AccountStatus{*s.uid, false, QString(), s.telegramDisplayName, s.telegramPhone,
                               s.checkingSavedLogin});
}

void forgetTelegramAccount(State& s) {
    s.telegramDisplayName.clear();
    s.telegramPhone.clear();
    publishStatus(s);
}

void noteUser(State& s, const std::optional<User>& user) {
    std::optional<QString> uid;
    if (user) uid = user->uid;
    // An unchanged uid returns early, so a repeated auth event keeps the Telegram fields and the
    // user generation.
    if (uid == s.uid) return;
    // A linked Telegram account belongs to the user that linked it.
    s.uid = uid;
    // Advancing makes stale any sign-in token that includes the user generation.
    s.user.advance();
    s.telegramDisplayName.clear();
    s.telegramPhone.clear();
    publishStatus(s);
}

// Follows the app's user once its authentication exists.
void watchAuth(State& s) {
    FirebaseAuth* auth = s.firebase.auth();
    // Called from the constructor and from several entry points because auth may appear only after
    // the service is built; a different auth instance replaces the subscription.
    if (!auth || auth == s.watchedAuth) return;
    s.watchedAuth = auth;
    // Records the current user at once, before any change event arrives.
    noteUser(s, auth->currentUser());
    // The subscription belongs to the state, so it never outlives it.
    State* state = &s;
    s.authWatch =
        auth->authStateChanges().listen([state](const std::optional<User>& user) { noteUser(*state, user); });
}

std::optional<User> signedInUser(const State& s) {
    FirebaseAuth* auth = s.firebase.auth();
    return auth ? auth->currentUser() : std::nullopt;
}

void bindLibrary(const State& s, const std::optional<QString>& owner) {
    if (const auto& bind = s.hooks.bindOwner) bind(owner);
}

QCoro::Task<void> writeFlag(StatePtr s, bool value, async::StalenessToken session) {
    // The token is checked before the store is touched and again after the write, so a stale
    // caller fails even though its value was stored.
    session.check();
    PreferencesStore& preferences = s->preferences;
    const QString key = QString::fromLatin1(kLocallySignedOutPreference);
    // Reading the old value first makes revision count only real changes: writing true over true
    // leaves it as it is.
    const bool previous = preferences.getBool(key).value_or(false);
    auto writing = preferences.setBool(key, value);
    // A false result from setBool becomes kStateNotSaved.
    if (!co_await std::move(writing)) throw AccountException(AccountException::kStateNotSaved);
    session.check();
    if (value != previous) s->revision.set(s->revision.value() + 1);
}

QCoro::Task<void> enqueueFlagWrite(StatePtr s, bool value, async::StalenessToken session) {
    // The lambda captures the shared state, so the queued write keeps it alive until it runs.
    return s->flagWrites.enqueue<void>([s, value, session] { return writeFlag(s, value, session); });
}

QCoro::Task<void> signOutSequence(StatePtr state) {
    State& s = *state;
    // This first advance makes stale every token of a sign-in still in progress, before anything
    // is torn down.
    s.session.advance();
    std::exception_ptr error;
    try {
        bindLibrary(s, std::nullopt);
        forgetTelegramAccount(s);
        // The empty token means the sign-out's own flag write is never cancelled as stale.
        co_await enqueueFlagWrite(state, true, {});
    } catch (...) {
        error = std::current_exception();
    }
    // The session is torn down even when the flag could not be stored.
    std::exception_ptr finalError;
    // Each phase catches its own error, so the helper reset and the Firebase sign-out still run
    // after an unbinding or flag-write failure.
    try {
        co_await s.helperSession.reset();
        if (FirebaseAuth* auth = s.firebase.auth()) co_await auth->signOut();
    } catch (...) {
        finalError = std::current_exception();
    }
    // Runs on every path that reaches the end, so each finished sequence, failing or not, raises
    // the generation by two.
    s.session.advance();
    if (finalError) std::rethrow_exception(finalError);
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> nothing() {
    co_return;
}

// A missing hook is replaced by a finished task, so both loads can be awaited the same way.
QCoro::Task<void> startOrNothing(const std::function<QCoro::Task<void>()>& start) {
    return start ? start() : nothing();
}

QCoro::Task<void> completeSignIn(StatePtr state, QString accountId, QString displayName, QString phone) {
    State& s = *state;
    watchAuth(s);
    const std::optional<User> user = signedInUser(s);
    if (!user) throw AccountException(AccountException::kSignInFirst);

    const QString key = AccountService::accountKey(accountId, phone);
    // A key containing '/' would name a nested path rather than one document in the collection,
    // and an empty key names none. Example: id "" and phone "+1 555-0100" give "15550100".
    if (key.isEmpty() || key.contains(QLatin1Char('/'))) {
        throw AccountException(AccountException::kIdentityMissing);
    }

    // Stale once a sign-out starts or the Firebase user changes; born stale during a sign-out.
    const async::StalenessToken session =
        (s.signOut.isRunning() ? async::StalenessToken::stale() : s.session.token().also(s.user.token()))
            .failingWith(std::make_exception_ptr(AccountException(AccountException::kSignInCancelled)));
    // The token combines the session and user generations, so either one advancing cancels this
    // sign-in. During a running sign-out the token starts stale and this check fails at once.
    session.check();

    // The hook gets the same token, so it can fail with the cancellation error itself.
    if (const auto& prepare = s.hooks.prepareLegacyOwner) co_await prepare(session);
    session.check();

    FirebaseFirestore* firestore = s.firebase.firestore();
    // A missing Firestore is reported as kSignInFirst, the same as having no user.
    if (!firestore) throw AccountException(AccountException::kSignInFirst);
    const QVariant now = QVariant::fromValue(firebase::Timestamp::now());
    const QVariantMap document{
        {QStringLiteral("accountId"), accountId}, {QStringLiteral("accountKey"), key},
        {QStringLiteral("phone"), phone},         {QStringLiteral("displayName"), displayName},
        {QStringLiteral("updatedAt"), now},       {QStringLiteral("lastSeenAt"), now},
    };
    // A refused write fails the completion with Firestore's own error: the login screen words it,
    // and a saved sign-in restore shows no notice for it.
    auto batch = firestore->batch();
    batch.set(firestore->collection(QString::fromLatin1(kTelegramAccountsCollection)).doc(key), document,
              firebase::SetOptions{true});
    // A sign-out during this commit still leaves the document written, but the check below stops
    // the binding.
    co_await batch.commit();

    session.check();
    // The library is bound and the name shown only once the document is stored and the token is
    // still current.
    bindLibrary(s, key);
    s.telegramDisplayName = displayName;
    s.telegramPhone = phone;
    publishStatus(s);

    // Both loads run together; a list that fails to load stays empty.
    QCoro::Task<void> favorites = startOrNothing(s.hooks.loadFavorites);
    QCoro::Task<void> recents = startOrNothing(s.hooks.loadRecents);
    // Favourites is awaited first, but recents has already started. Neither failure stops the
    // sign-in.
    co_await async::ignoreFailure(std::move(favorites), "Favourites load");
    co_await async::ignoreFailure(std::move(recents), "Recents load");

    session.check();
    // The locally-signed-out flag is cleared last, so a sign-in cancelled at any earlier step
    // leaves the device marked as signed out.
    co_await enqueueFlagWrite(state, false, session);
    session.check();
}

}  // namespace

AccountService::AccountService(FirebaseAccess firebase, PreferencesStore& preferences,
                               SignOutCoordinator& signOutCoordinator, HelperSession& helperSession,
                               AccountHooks hooks)
    : state_(std::make_shared<State>(std::move(firebase), preferences, signOutCoordinator, helperSession,
                                     std::move(hooks))) {
    // Subscribes at once if the app already exists; later calls retry when it does not.
    watchAuth(*state_);
}

async::Stream<std::optional<User>> AccountService::authStateChanges() const {
    FirebaseAuth* auth = state_->firebase.auth();
    if (!auth) return {};
    return auth->authStateChanges();
}

int AccountService::sessionGeneration() const {
    // The generation counter is narrowed to int here.
    return int(state_->session.value());
}

bool AccountService::isSessionCurrent(int generation) const {
    // Any coordinator phase other than idle makes every generation, even the latest, not current.
    return state_->signOutCoordinator.phase() == SessionTerminationPhase::idle &&
           generation == sessionGeneration();
}

bool AccountService::isLocallySignedOut() const {
    // Read straight from preferences, so it does not yet reflect a queued write that has not run.
    return state_->preferences.getBool(QString::fromLatin1(kLocallySignedOutPreference)).value_or(false);
}

QCoro::Task<void> AccountService::setLocallySignedOut(bool value, async::StalenessToken session) {
    return enqueueFlagWrite(state_, value, std::move(session));
}

const async::ObservableValue<int>& AccountService::signInStateRevision() const {
    return state_->revision;
}

QCoro::Task<void> AccountService::completeTelegramSignIn(QString accountId, QString displayName,
                                                         QString phone) {
    return completeSignIn(state_, std::move(accountId), std::move(displayName), std::move(phone));
}

QCoro::Task<void> AccountService::signOut() {
    return signOutSequence(state_);
}

QCoro::Task<void> AccountService::signOutOnce() {
    return state_->signOut.run([state = state_] { return signOutSequence(state); });
}

bool AccountService::isSignOutInFlight() const {
    return state_->signOut.isRunning();
}

const async::ObservableValue<std::optional<AccountStatus>>& AccountService::accountStatus() const {
    // Calls watchAuth first so the status starts following the user once the app appears.
    watchAuth(*state_);
    return state_->status;
}

void AccountService::setCheckingSavedLogin(bool checking) {
    State& s = *state_;
    watchAuth(s);
    // An unchanged value publishes nothing.
    if (s.checkingSavedLogin == checking) return;
    s.checkingSavedLogin = checking;
    publishStatus(s);
}

QString AccountService::accountKey(const QString& accountId, const QString& phone) {
    // Example: id " 42 " gives "42", and the phone is ignored.
    const QString id = accountId.trimmed();
    if (!id.isEmpty()) return id;
    QString digits;
    for (const QChar c : phone.trimmed()) {
        // Only ASCII digits count; '+', spaces and digits of other scripts are dropped.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    return digits;
}

}  // namespace solv::services
