// The helper's login endpoints as this application calls them, the records they return, and the
// hand-over of a new Telegram session from the helper into the secure store.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

#include "app/services/firebase_app.h"

namespace solv::services {
class HelperSession;
class SecureSessionStore;
class VpsDocumentMirror;
}  // namespace solv::services

namespace solv::telegram {

class TelegramHelperManager;

struct TelegramAuthStatus {
    bool authorized = false;
    QString id;
    QString displayName;
    QString phone;

    static TelegramAuthStatus notAuthorized() { return {}; }
    friend bool operator==(const TelegramAuthStatus&, const TelegramAuthStatus&) = default;
};

struct CodeSignInResult {
    bool completed = false;  // false while a two-step password is still needed
    TelegramAuthStatus status;
    friend bool operator==(const CodeSignInResult&, const CodeSignInResult&) = default;
};

struct QrLoginStatus {
    QString url;  // the login link shown as a QR code
    qint64 expiresAtMs = 0;  // epoch milliseconds, 0 when not given
    bool complete = false;
    bool passwordNeeded = false;
    QString error;
    TelegramAuthStatus user;
    friend bool operator==(const QrLoginStatus&, const QrLoginStatus&) = default;
};

// What the login road uses; all owned by the start-up and outliving every client.
struct HelperLoginServices {
    services::FirebaseAccess firebase;
    services::VpsDocumentMirror* documentMirror = nullptr;
    services::SecureSessionStore* secureSession = nullptr;
    services::HelperSession* helperSession = nullptr;
    TelegramHelperManager* helperManager = nullptr;
};

struct HelperAuthClientOptions {
    // The helper's login calls wait for Telegram; a helper that hangs must still end the wait.
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds receiveTimeout{60000};
};

// Holds no login state: every call finds (or starts) the helper anew, and the helper keeps the
// login between calls. A failing call throws TelegramAuthException with its text, or passes the
// helper's HTTP failure on (http::HttpException); a helper silent past the time-outs gives a
// TelegramAuthException.
class HelperAuthClient {
public:
    explicit HelperAuthClient(HelperLoginServices services, HelperAuthClientOptions options = {});

    // Signs in anonymously when no Firebase user is signed in.
    QCoro::Task<void> ensureFirebaseUser();
    QCoro::Task<QString> helperBaseUrl();

    // Never fails after its first checks: trouble gives the not-authorized status.
    QCoro::Task<TelegramAuthStatus> fetchStatus();
    QCoro::Task<void> sendLoginCode(QString phone);
    QCoro::Task<CodeSignInResult> signInWithCode(QString phone, QString code);
    QCoro::Task<TelegramAuthStatus> submitPassword(QString password);
    QCoro::Task<QrLoginStatus> startQrLogin();
    QCoro::Task<QrLoginStatus> pollQrLogin();
    QCoro::Task<TelegramAuthStatus> submitQrPassword(QString password);
    // Never fails.
    QCoro::Task<void> cancelQrLogin();

private:
    HelperLoginServices services_;
    HelperAuthClientOptions options_;
};

// True while no helper-session reset runs, the login generation is still `loginGeneration` and
// `baseUrl` still names the helper of generation `helperGeneration`.
bool isHelperLoginCurrent(const HelperLoginServices& services, int loginGeneration, const QString& baseUrl,
                          int helperGeneration);

// Hands a non-empty "sessionString" of `reply` to the running helper and the secure store.
// Throws TelegramAuthException "Account session changed. Please sign in again." after a reset
// and "Account login changed. Please try again." when the helper refuses the session.
QCoro::Task<void> recordHelperSessionString(HelperLoginServices services, QVariantMap reply, int loginGeneration,
                                            QString baseUrl, int helperGeneration);

QString formatTelegramDisplayName(const QVariantMap& reply);
QrLoginStatus parseQrLoginStatus(const QVariantMap& reply);
// The user of a status reply ("/auth/status", "/auth/password").
TelegramAuthStatus parseTelegramAuthStatus(const QVariantMap& reply);

}  // namespace solv::telegram
