// The login screen's calls as the application makes them: the helper through a HelperAuthClient of
// the screen's own, Firebase and the account service.
#pragma once

#include "app/services/account_service.h"
#include "app/telegram/helper_auth_client.h"
#include "app/telegram/telegram_login.h"

namespace solv::telegram {

// Each override forwards to one of the three members, or to a platform helper for links and the
// clipboard, and returns that call's task unchanged.
class AppLoginBackend : public LoginBackend {
public:
    // options reaches only the helper client; when omitted it is a value-initialised
    // HelperAuthClientOptions.
    AppLoginBackend(HelperLoginServices helper, services::AccountService account,
                    HelperAuthClientOptions options = {});

    int sessionGeneration() const override;
    QString signedInUid() const override;
    QCoro::Task<void> ensureFirebaseUser() override;

    QCoro::Task<TelegramAuthStatus> fetchStatus() override;
    QCoro::Task<void> sendLoginCode(QString phone) override;
    QCoro::Task<CodeSignInResult> signInWithCode(QString phone, QString code) override;
    QCoro::Task<TelegramAuthStatus> submitPassword(QString password) override;
    QCoro::Task<TelegramAuthStatus> submitQrPassword(QString password) override;
    QCoro::Task<QrLoginStatus> startQrLogin() override;
    QCoro::Task<QrLoginStatus> pollQrLogin() override;
    QCoro::Task<void> cancelQrLogin() override;

    QCoro::Task<void> completeTelegramSignIn(QString accountId, QString displayName, QString phone) override;

    QCoro::Task<bool> openExternal(QUrl url) override;
    void copyToClipboard(const QString& text) override;

private:
    // Kept beside client_ so signedInUid can still read the current user after the helper services
    // were moved into the client. It must stay declared before client_.
    services::FirebaseAccess firebase_;
    HelperAuthClient client_;
    services::AccountService account_;
};

}  // namespace solv::telegram
