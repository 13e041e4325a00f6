#include "app/services/account_service.h"

#include <QVariant>
#include <QVariantMap>

#include "app/services/account_hooks.h"
#include "app/services/helper_session.h"
#include "app/services/sign_out_coordinator.h"
#include "platform/async/serial_chain.h"
#include "platform/async/single_flight.h"
#include "platform/firebase/firestore.h"
#include "platform/preferences/preferences_store.h"

namespace solv::services {

using firebase::FirebaseAuth;
using firebase::FirebaseFirestore;
using firebase::User;
using preferences::PreferencesStore;

namespace {

struct State {
    int sessionGeneration = 0;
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

QCoro::Task<void> writeFlag(bool value, AccountService::Guard guard) {
    if (guard) guard();
    PreferencesStore& preferences = PreferencesStore::instance();
    if (guard) guard();
    const QString key = QString::fromLatin1(kLocallySignedOutPreference);
    const bool previous = preferences.getBool(key).value_or(false);
    if (!preferences.setBool(key, value)) throw AccountException(AccountException::kStateNotSaved);
    if (guard) guard();
    if (value != previous) state().revision.set(state().revision.value() + 1);
    co_return;
}

QCoro::Task<void> signOutSequence() {
    State& s = state();
    ++s.sessionGeneration;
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
    ++s.sessionGeneration;
    if (finalError) std::rethrow_exception(finalError);
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> awaitIgnoringErrors(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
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
    const int generation = s.sessionGeneration;
    const std::optional<User> user = signedInUser();
    if (!user) throw AccountException(AccountException::kSignInFirst);

    const QString key = AccountService::accountKey(accountId, phone);
    if (key.isEmpty() || key.contains(QLatin1Char('/'))) {
        throw AccountException(AccountException::kIdentityMissing);
    }

    const QString uid = user->uid;
    const AccountService::Guard guard = [generation, uid] {
        const State& now = state();
        const std::optional<User> current = signedInUser();
        if (now.sessionGeneration != generation || now.signOut.isRunning() || !current ||
            current->uid != uid) {
            throw AccountException(AccountException::kSignInCancelled);
        }
    };
    guard();

    if (const auto& prepare = accountHooks().prepareLegacyOwner) co_await prepare(guard);
    guard();

    FirebaseFirestore* firestore = FirebaseFirestore::instance();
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
    co_await batch.commit();

    guard();
    bindLibrary(key);
    s.telegramDisplayName = displayName;
    s.telegramPhone = phone;
    publishStatus();

    // Both loads run together; a list that fails to load stays empty.
    QCoro::Task<void> favorites = startOrNothing(accountHooks().loadFavorites);
    QCoro::Task<void> recents = startOrNothing(accountHooks().loadRecents);
    co_await awaitIgnoringErrors(std::move(favorites));
    co_await awaitIgnoringErrors(std::move(recents));

    guard();
    co_await AccountService().setLocallySignedOut(false, guard);
    guard();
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
    return state().sessionGeneration;
}

bool AccountService::isSessionCurrent(int generation) const {
    return SignOutCoordinator::instance().phase() == SessionTerminationPhase::idle &&
           generation == state().sessionGeneration;
}

bool AccountService::isLocallySignedOut() const {
    return PreferencesStore::instance()
        .getBool(QString::fromLatin1(kLocallySignedOutPreference))
        .value_or(false);
}

QCoro::Task<void> AccountService::setLocallySignedOut(bool value, Guard guard) {
    return state().flagWrites.enqueue<void>(
        [value, guard = std::move(guard)] { return writeFlag(value, guard); });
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
