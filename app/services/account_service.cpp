#include "app/services/account_service.h"

#include <QVariant>
#include <QVariantMap>

#include "app/services/account_hooks.h"
#include "app/services/helper_session.h"
#include "app/services/sign_out_coordinator.h"
#include "platform/async/detach.h"
#include "platform/async/serial_chain.h"
#include "platform/async/single_flight.h"
#include "platform/firebase/firestore.h"
#include "platform/preferences/preferences_store.h"

namespace solv::services {

using firebase::FirebaseAuth;
using firebase::FirebaseException;
using firebase::FirebaseFirestore;
using firebase::User;
using preferences::PreferencesStore;

namespace {

struct State {
    // Advanced when a sign-out starts and when it ends.
    async::Generation session;
    // Advanced when the Firebase user changes.
    async::Generation user;
    async::SingleFlight<void> signOut;
    async::SerialChain flagWrites;
    async::ObservableValue<int> revision{0};

    // What the status is made of; published whenever a part changes.
    std::optional<QString> uid;
    QString telegramDisplayName;
    QString telegramPhone;
    bool checkingSavedLogin = false;
    async::ObservableValue<std::optional<AccountStatus>> status;
    FirebaseAuth* watchedAuth = nullptr;
    async::Subscription authWatch;
};

State& state() {
    static State s;
    return s;
}

void publishStatus() {
    State& s = state();
    if (!s.uid) {
        s.status.set(std::nullopt);
        return;
    }
    s.status.set(AccountStatus{*s.uid, false, QString(), s.telegramDisplayName, s.telegramPhone,
                               s.checkingSavedLogin});
}

void forgetTelegramAccount() {
    State& s = state();
    s.telegramDisplayName.clear();
    s.telegramPhone.clear();
    publishStatus();
}

void noteUser(const std::optional<User>& user) {
    State& s = state();
    std::optional<QString> uid;
    if (user) uid = user->uid;
    if (uid == s.uid) return;
    // A linked Telegram account belongs to the user that linked it.
    s.uid = uid;
    s.user.advance();
    s.telegramDisplayName.clear();
    s.telegramPhone.clear();
    publishStatus();
}

// Follows the default app's user once its authentication exists.
void watchAuth() {
    State& s = state();
    FirebaseAuth* auth = FirebaseAuth::instance();
    if (!auth || auth == s.watchedAuth) return;
    s.watchedAuth = auth;
    noteUser(auth->currentUser());
    s.authWatch = auth->authStateChanges().listen([](const std::optional<User>& user) { noteUser(user); });
}

std::optional<User> signedInUser() {
    FirebaseAuth* auth = FirebaseAuth::instance();
    return auth ? auth->currentUser() : std::nullopt;
}

void bindLibrary(const std::optional<QString>& owner) {
    if (const auto& bind = accountHooks().bindOwner) bind(owner);
}

QCoro::Task<void> writeFlag(bool value, async::StalenessToken session) {
    session.check();
    PreferencesStore& preferences = PreferencesStore::instance();
    const QString key = QString::fromLatin1(kLocallySignedOutPreference);
    const bool previous = preferences.getBool(key).value_or(false);
    if (!preferences.setBool(key, value)) throw AccountException(AccountException::kStateNotSaved);
    // Counted before the token is checked again: the stored value has changed whatever it says.
    if (value != previous) state().revision.set(state().revision.value() + 1);
    session.check();
    co_return;
}

QCoro::Task<void> signOutSequence() {
    State& s = state();
    s.session.advance();
    std::exception_ptr error;
    try {
        bindLibrary(std::nullopt);
        forgetTelegramAccount();
        co_await AccountService().setLocallySignedOut(true);
    } catch (...) {
        error = std::current_exception();
    }
    // The session is torn down even when the flag could not be stored.
    std::exception_ptr finalError;
    try {
        co_await resetHelperSession();
        if (FirebaseAuth* auth = FirebaseAuth::instance()) co_await auth->signOut();
    } catch (...) {
        finalError = std::current_exception();
    }
    s.session.advance();
    if (finalError) std::rethrow_exception(finalError);
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> nothing() {
    co_return;
}

QCoro::Task<void> startOrNothing(const std::function<QCoro::Task<void>()>& start) {
    return start ? start() : nothing();
}

QCoro::Task<void> completeSignIn(QString accountId, QString displayName, QString phone) {
    watchAuth();
    State& s = state();
    const std::optional<User> user = signedInUser();
    if (!user) throw AccountException(AccountException::kSignInFirst);

    const QString key = AccountService::accountKey(accountId, phone);
    if (key.isEmpty() || key.contains(QLatin1Char('/'))) {
        throw AccountException(AccountException::kIdentityMissing);
    }

    // Stale once a sign-out starts or the Firebase user changes; born stale during a sign-out.
    const async::StalenessToken session =
        (s.signOut.isRunning() ? async::StalenessToken::stale() : s.session.token().also(s.user.token()))
            .failingWith(std::make_exception_ptr(AccountException(AccountException::kSignInCancelled)));
    session.check();

    if (const auto& prepare = accountHooks().prepareLegacyOwner) co_await prepare(session);
    session.check();

    FirebaseFirestore* firestore = FirebaseFirestore::instance();
    if (!firestore) throw AccountException(AccountException::kSignInFirst);
    const QVariant now = QVariant::fromValue(firebase::Timestamp::now());
    const QVariantMap document{
        {QStringLiteral("accountId"), accountId}, {QStringLiteral("accountKey"), key},
        {QStringLiteral("phone"), phone},         {QStringLiteral("displayName"), displayName},
        {QStringLiteral("updatedAt"), now},       {QStringLiteral("lastSeenAt"), now},
    };
    try {
        auto batch = firestore->batch();
        batch.set(firestore->collection(QString::fromLatin1(kTelegramAccountsCollection)).doc(key), document,
                  firebase::SetOptions{true});
        co_await batch.commit();
    } catch (const FirebaseException& e) {
        // A write refused because the sign-in was overtaken reports the cancellation.
        session.check();
        if (e.code() == QLatin1String("permission-denied")) {
            throw AccountException(AccountException::kAccessNotSaved);
        }
        throw;
    }

    session.check();
    bindLibrary(key);
    s.telegramDisplayName = displayName;
    s.telegramPhone = phone;
    publishStatus();

    // Both loads run together; a list that fails to load stays empty.
    QCoro::Task<void> favorites = startOrNothing(accountHooks().loadFavorites);
    QCoro::Task<void> recents = startOrNothing(accountHooks().loadRecents);
    co_await async::ignoreFailure(std::move(favorites), "Favourites load");
    co_await async::ignoreFailure(std::move(recents), "Recents load");

    session.check();
    co_await AccountService().setLocallySignedOut(false, session);
    session.check();
}

}  // namespace

AccountService::AccountService() {
    watchAuth();
}

async::Stream<std::optional<User>> AccountService::authStateChanges() const {
    FirebaseAuth* auth = FirebaseAuth::instance();
    if (!auth) return {};
    return auth->authStateChanges();
}

int AccountService::sessionGeneration() const {
    return int(state().session.value());
}

bool AccountService::isSessionCurrent(int generation) const {
    return SignOutCoordinator::instance().phase() == SessionTerminationPhase::idle &&
           generation == sessionGeneration();
}

bool AccountService::isLocallySignedOut() const {
    return PreferencesStore::instance()
        .getBool(QString::fromLatin1(kLocallySignedOutPreference))
        .value_or(false);
}

QCoro::Task<void> AccountService::setLocallySignedOut(bool value, async::StalenessToken session) {
    return state().flagWrites.enqueue<void>([value, session] { return writeFlag(value, session); });
}

const async::ObservableValue<int>& AccountService::signInStateRevision() const {
    return state().revision;
}

QCoro::Task<void> AccountService::completeTelegramSignIn(QString accountId, QString displayName,
                                                         QString phone) {
    return completeSignIn(std::move(accountId), std::move(displayName), std::move(phone));
}

QCoro::Task<void> AccountService::signOut() {
    return signOutSequence();
}

QCoro::Task<void> AccountService::signOutOnce() {
    return state().signOut.run([] { return signOutSequence(); });
}

bool AccountService::isSignOutInFlight() const {
    return state().signOut.isRunning();
}

const async::ObservableValue<std::optional<AccountStatus>>& AccountService::accountStatus() const {
    watchAuth();
    return state().status;
}

void AccountService::setCheckingSavedLogin(bool checking) {
    watchAuth();
    State& s = state();
    if (s.checkingSavedLogin == checking) return;
    s.checkingSavedLogin = checking;
    publishStatus();
}

QString AccountService::accountKey(const QString& accountId, const QString& phone) {
    const QString id = accountId.trimmed();
    if (!id.isEmpty()) return id;
    QString digits;
    for (const QChar c : phone.trimmed()) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    return digits;
}

}  // namespace solv::services
