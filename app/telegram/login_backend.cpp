/*
 * Implements the login screen's backend interface by passing each helper call to its own
 * HelperAuthClient, the final sign-in step to the AccountService, and link opening and clipboard
 * copies to platform helpers. The FirebaseAccess copy is used only to read the signed-in user. The
 * helper services themselves are moved into the client at construction, so the backend holds no
 * login state outside its three members.
 */
#include "app/telegram/login_backend.h"

#include "app/ui/external_link.h"
#include "platform/firebase/firebase_auth.h"
#include "platform/system/clipboard.h"

namespace solv::telegram {

// firebase_ is declared before client_, so it is copied from helper before helper is moved into
// the client. Reordering those members would copy from a moved-from value.
AppLoginBackend::AppLoginBackend(HelperLoginServices helper, services::AccountService account,
                                 HelperAuthClientOptions options)
    : firebase_(helper.firebase), client_(std::move(helper), options), account_(std::move(account)) {}

int AppLoginBackend::sessionGeneration() const {
    return account_.sessionGeneration();
}

QString AppLoginBackend::signedInUid() const {
    // Returns empty text both when there is no auth object and when no user is signed in, so
    // callers cannot tell the two apart.
    const firebase::FirebaseAuth* auth = firebase_.auth();
    if (!auth) return {};
    const std::optional<firebase::User> user = auth->currentUser();
    return user ? user->uid : QString();
}

QCoro::Task<void> AppLoginBackend::ensureFirebaseUser() {
    return client_.ensureFirebaseUser();
}

QCoro::Task<TelegramAuthStatus> AppLoginBackend::fetchStatus() {
    return client_.fetchStatus();
}

QCoro::Task<void> AppLoginBackend::sendLoginCode(QString phone) {
    return client_.sendLoginCode(std::move(phone));
}

QCoro::Task<CodeSignInResult> AppLoginBackend::signInWithCode(QString phone, QString code) {
    return client_.signInWithCode(std::move(phone), std::move(code));
}

QCoro::Task<TelegramAuthStatus> AppLoginBackend::submitPassword(QString password) {
    return client_.submitPassword(std::move(password));
}

QCoro::Task<TelegramAuthStatus> AppLoginBackend::submitQrPassword(QString password) {
    return client_.submitQrPassword(std::move(password));
}

QCoro::Task<QrLoginStatus> AppLoginBackend::startQrLogin() {
    return client_.startQrLogin();
}

QCoro::Task<QrLoginStatus> AppLoginBackend::pollQrLogin() {
    return client_.pollQrLogin();
}

QCoro::Task<void> AppLoginBackend::cancelQrLogin() {
    return client_.cancelQrLogin();
}

// Only this call reaches the account service; every other login step before it goes through the
// helper client.
QCoro::Task<void> AppLoginBackend::completeTelegramSignIn(QString accountId, QString displayName, QString phone) {
    return account_.completeTelegramSignIn(std::move(accountId), std::move(displayName), std::move(phone));
}

QCoro::Task<bool> AppLoginBackend::openExternal(QUrl url) {
    // Any exception from the launcher turns into false, so the screen only ever sees success or
    // failure.
    try {
        co_return co_await ui::launchExternal(std::move(url));
    } catch (...) {
        co_return false;
    }
}

void AppLoginBackend::copyToClipboard(const QString& text) {
    system::copyText(text);
}

}  // namespace solv::telegram
