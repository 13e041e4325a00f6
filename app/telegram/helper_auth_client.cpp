/*
 * Drives the login endpoints of a local helper process over HTTP. Each login call runs the same
 * chain: make sure a Firebase user exists, load the helper config, have the helper manager find or
 * start the helper, send one request, then hand any returned session string to the manager and the
 * secure store. A login generation is read before the first await and compared again after each
 * await. A reset in progress or a changed generation becomes a TelegramAuthException with the
 * session-changed text, so a reply from before a reset never stores its session. The parsers at
 * the end turn the helper's JSON maps into status records.
 */
#include "app/telegram/helper_auth_client.h"

#include <QJsonObject>
#include <QJsonValue>

#include "app/services/helper_session.h"
#include "app/services/secure_session_store.h"
#include "app/services/vps_document_mirror.h"
#include "app/telegram/helper_errors.h"
#include "app/telegram/telegram_helper_manager.h"
#include "platform/firebase/firebase_auth.h"
#include "platform/http/http_client.h"
#include "platform/json/lenient.h"

namespace solv::telegram {

namespace {

QString textOf(const QVariantMap& reply, const char* key) {
    return json::textOf(reply, QString::fromLatin1(key));
}

// Only the JSON value true counts.
bool flagOf(const QVariantMap& reply, const char* key) {
    // A string "true" or the number 1 gives false.
    const QVariant value = reply.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

[[noreturn]] void failSessionChanged() {
    throw TelegramAuthException(QString::fromLatin1(texts::kSessionChanged));
}

bool sessionMoved(const HelperLoginServices& services, int loginGeneration) {
    // Callers must read the generation before their first co_await, or a reset during that await
    // goes unnoticed.
    return services.helperSession->resetting() || services.helperSession->generation() != loginGeneration;
}

struct HelperCall {
    QByteArray method;
    QString path;
    // Absent for GETs and bodyless POSTs. Only a present body is set as JSON, empty object or not.
    std::optional<QJsonObject> body;
};

// Made outside the coroutines: g++ 12 rejects a braced literal initialiser in a coroutine's call.
HelperCall getCall(const char* path) {
    return {QByteArrayLiteral("GET"), QString::fromLatin1(path), std::nullopt};
}

HelperCall postCall(const char* path, std::optional<QJsonObject> body = std::nullopt) {
    return {QByteArrayLiteral("POST"), QString::fromLatin1(path), std::move(body)};
}

HelperCall postField(const char* path, const char* key, const QString& value) {
    QJsonObject body;
    body.insert(QString::fromLatin1(key), value);
    return postCall(path, std::move(body));
}

// One request to the helper; the reply as a map (an empty body is an empty map). A helper that
// stays silent past the time-outs ends in a clear text instead of a network message.
QCoro::Task<QVariantMap> callHelper(HelperAuthClientOptions options, QString baseUrl, HelperCall call) {
    // A fresh client for each call, with the options' time-outs and the size limits for helper
    // replies.
    http::HttpClientOptions clientOptions;
    clientOptions.connectTimeout = options.connectTimeout;
    clientOptions.receiveTimeout = options.receiveTimeout;
    clientOptions.setLimits(http::BodyKind::HelperReply);
    const http::HttpClient client(std::move(clientOptions));
    http::HttpRequest request;
    request.method = call.method;
    request.path = baseUrl + call.path;
    if (call.body) request.setJsonBody(*call.body);
    http::HttpResponse response;
    try {
        response = co_await client.request(std::move(request));
    } catch (const http::HttpException& failure) {
        // Only the three time-out kinds are mapped. Every other HTTP failure is rethrown
        // unchanged.
        if (failure.kind() == http::HttpErrorKind::ConnectTimeout ||
            failure.kind() == http::HttpErrorKind::ReceiveTimeout || failure.kind() == http::HttpErrorKind::Deadline) {
            throw TelegramAuthException(QString::fromLatin1(texts::kHelperNotAnswering));
        }
        throw;
    }
    const QJsonValue json = response.json();
    if (json.isNull()) co_return QVariantMap();
    // Arrays and scalars are turned into an InvalidResponse failure instead of being read as an
    // empty map.
    if (!json.isObject()) {
        throw http::HttpException(http::HttpErrorKind::InvalidResponse,
                                  QStringLiteral("The response body is not a JSON object."));
    }
    co_return json.toObject().toVariantMap();
}

QCoro::Task<void> ensureFirebaseUserOf(services::FirebaseAccess firebase) {
    firebase::FirebaseAuth* auth = firebase.auth();
    // Demo mode: no Firebase, so no settings to sign in with.
    if (!auth) throw TelegramAuthException(QString::fromLatin1(texts::kLoginSettingsMissing));
    // Signs in only when no user is current. An existing user is kept.
    if (!auth->currentUser()) co_await auth->signInAnonymously();
}

QCoro::Task<QString> helperBaseUrlOf(HelperLoginServices services) {
    // The config load can await for a while, so the generation is rechecked after it. The URL from
    // ensureForLogin is returned without another check.
    if (services.helperSession->resetting()) failSessionChanged();
    const int loginGeneration = services.helperSession->generation();
    co_await ensureFirebaseUserOf(services.firebase);
    const TelegramHelperConfig config =
        co_await loadHelperConfigForLogin(*services.secureSession, *services.documentMirror, services.firebase);
    if (sessionMoved(services, loginGeneration)) failSessionChanged();
    if (!config.hasApiCredentials()) {
        throw TelegramAuthException(QString::fromLatin1(texts::kLoginSettingsMissing));
    }
    co_return co_await services.helperManager->ensureForLogin(config);
}

// The frame every login call shares: find the helper, send, re-check the session, hand a new
// session string over. `checkAfterReply` is false only for sending a code.
QCoro::Task<QVariantMap> loginCall(HelperLoginServices services, HelperAuthClientOptions options, HelperCall call,
                                   bool checkAfterReply = true) {
    // The generation is read here, before helperBaseUrlOf, which keeps its own copy. A reset while
    // the helper is being found therefore fails here too.
    if (services.helperSession->resetting()) failSessionChanged();
    const int loginGeneration = services.helperSession->generation();
    const QString baseUrl = co_await helperBaseUrlOf(services);
    // Captures which helper instance answers this base URL before the request.
    // recordHelperSessionString can then refuse a session from a helper that was restarted in
    // between.
    const int helperGeneration = requireHelperGeneration(*services.helperManager, baseUrl);
    QVariantMap reply;
    try {
        reply = co_await callHelper(options, baseUrl, std::move(call));
    } catch (...) {
        // A reset kills the helper under the request: the failure is the reset's, not the network's.
        if (checkAfterReply && sessionMoved(services, loginGeneration)) failSessionChanged();
        throw;
    }
    // With checkAfterReply false, a session string is still recorded, and
    // recordHelperSessionString runs its own generation check.
    if (checkAfterReply && sessionMoved(services, loginGeneration)) failSessionChanged();
    co_await recordHelperSessionString(services, reply, loginGeneration, baseUrl, helperGeneration);
    co_return reply;
}

QCoro::Task<TelegramAuthStatus> fetchStatusOf(HelperLoginServices services, HelperAuthClientOptions options) {
    // A reset in progress reports "not authorized" without an error. After this point, a session
    // move during the Firebase or config step still throws, because those steps sit outside the
    // try.
    if (services.helperSession->resetting()) co_return TelegramAuthStatus::notAuthorized();
    const int loginGeneration = services.helperSession->generation();
    co_await ensureFirebaseUserOf(services.firebase);
    if (sessionMoved(services, loginGeneration)) failSessionChanged();
    const TelegramHelperConfig config =
        co_await loadHelperConfigForLogin(*services.secureSession, *services.documentMirror, services.firebase);
    if (sessionMoved(services, loginGeneration)) failSessionChanged();
    if (!config.hasApiCredentials()) co_return TelegramAuthStatus::notAuthorized();
    // Everything from here on, including the session-changed failure of the next check and a
    // refused session string, is folded into "not authorized".
    try {
        const QString baseUrl = co_await services.helperManager->ensureForLogin(config);
        const int helperGeneration = requireHelperGeneration(*services.helperManager, baseUrl);
        const QVariantMap reply =
            co_await callHelper(options, baseUrl, getCall("/auth/status"));
        if (sessionMoved(services, loginGeneration)) failSessionChanged();
        // A session string is stored only from a reply whose "authorized" is the JSON value true.
        if (flagOf(reply, "authorized")) {
            co_await recordHelperSessionString(services, reply, loginGeneration, baseUrl, helperGeneration);
        }
        co_return parseTelegramAuthStatus(reply);
    } catch (...) {
        co_return TelegramAuthStatus::notAuthorized();
    }
}

QCoro::Task<void> sendLoginCodeOf(HelperLoginServices services, HelperAuthClientOptions options, HelperCall call) {
    try {
        co_await loginCall(services, options, std::move(call), false);
    } catch (const http::HttpException& failure) {
        // The helper's own error text, once trimmed, becomes the message. An empty detail rethrows
        // the HTTP failure as it was.
        const QString detail = failure.detail().value_or(QString()).trimmed();
        if (!detail.isEmpty()) throw TelegramAuthException(detail);
        throw;
    }
}

QCoro::Task<CodeSignInResult> signInWithCodeOf(HelperLoginServices services, HelperAuthClientOptions options,
                                               HelperCall call) {
    const QVariantMap reply = co_await loginCall(services, options, std::move(call));
    // When a password is still needed, the status is left empty. Otherwise the status is marked
    // authorized whatever the reply's own "authorized" field says.
    if (flagOf(reply, "passwordNeeded")) co_return CodeSignInResult{false, TelegramAuthStatus::notAuthorized()};
    co_return CodeSignInResult{
        true, TelegramAuthStatus{true, textOf(reply, "id"), formatTelegramDisplayName(reply), textOf(reply, "phone")}};
}

QCoro::Task<TelegramAuthStatus> submitPasswordOf(HelperLoginServices services, HelperAuthClientOptions options,
                                                 HelperCall call) {
    const QVariantMap reply = co_await loginCall(services, options, std::move(call));
    co_return parseTelegramAuthStatus(reply);
}

QCoro::Task<QrLoginStatus> qrCallOf(HelperLoginServices services, HelperAuthClientOptions options, HelperCall call) {
    co_return parseQrLoginStatus(co_await loginCall(services, options, std::move(call)));
}

QCoro::Task<TelegramAuthStatus> submitQrPasswordOf(HelperLoginServices services, HelperAuthClientOptions options,
                                                   HelperCall call) {
    // Only the user part of the QR reply is kept. URL, expiry and error are dropped.
    const QrLoginStatus status = co_await qrCallOf(services, options, std::move(call));
    co_return status.user;
}

// Makes no session checks and records no session string. Every failure is swallowed,
// session-changed ones included.
QCoro::Task<void> cancelQrLoginOf(HelperLoginServices services, HelperAuthClientOptions options) {
    try {
        const QString baseUrl = co_await helperBaseUrlOf(services);
        co_await callHelper(options, baseUrl, postCall("/auth/qr/cancel"));
    } catch (...) {
        // Leaving the QR step must not fail over a helper that is gone.
    }
}

}  // namespace

HelperAuthClient::HelperAuthClient(HelperLoginServices services, HelperAuthClientOptions options)
    : services_(std::move(services)), options_(options) {}

QCoro::Task<void> HelperAuthClient::ensureFirebaseUser() {
    return ensureFirebaseUserOf(services_.firebase);
}

QCoro::Task<QString> HelperAuthClient::helperBaseUrl() {
    return helperBaseUrlOf(services_);
}

QCoro::Task<TelegramAuthStatus> HelperAuthClient::fetchStatus() {
    return fetchStatusOf(services_, options_);
}

QCoro::Task<void> HelperAuthClient::sendLoginCode(QString phone) {
    // The phone is trimmed here, and signInWithCode trims phone and code too. Passwords are never
    // trimmed.
    return sendLoginCodeOf(services_, options_, postField("/auth/send_code", "phone", phone.trimmed()));
}

QCoro::Task<CodeSignInResult> HelperAuthClient::signInWithCode(QString phone, QString code) {
    QJsonObject body;
    body.insert(QStringLiteral("phone"), phone.trimmed());
    body.insert(QStringLiteral("code"), code.trimmed());
    return signInWithCodeOf(services_, options_, postCall("/auth/sign_in", std::move(body)));
}

QCoro::Task<TelegramAuthStatus> HelperAuthClient::submitPassword(QString password) {
    // Sent exactly as typed.
    return submitPasswordOf(services_, options_, postField("/auth/password", "password", password));
}

QCoro::Task<QrLoginStatus> HelperAuthClient::startQrLogin() {
    return qrCallOf(services_, options_, postCall("/auth/qr/start"));
}

QCoro::Task<QrLoginStatus> HelperAuthClient::pollQrLogin() {
    return qrCallOf(services_, options_, getCall("/auth/qr/poll"));
}

QCoro::Task<TelegramAuthStatus> HelperAuthClient::submitQrPassword(QString password) {
    return submitQrPasswordOf(services_, options_, postField("/auth/qr/password", "password", password));
}

QCoro::Task<void> HelperAuthClient::cancelQrLogin() {
    return cancelQrLoginOf(services_, options_);
}

bool isHelperLoginCurrent(const HelperLoginServices& services, int loginGeneration, const QString& baseUrl,
                          int helperGeneration) {
    // generationFor gives no value when no helper runs at baseUrl. That compares unequal, so the
    // result is false.
    return !sessionMoved(services, loginGeneration) &&
           services.helperManager->generationFor(baseUrl) == std::optional<int>(helperGeneration);
}

QCoro::Task<void> recordHelperSessionString(HelperLoginServices services, QVariantMap reply, int loginGeneration,
                                            QString baseUrl, int helperGeneration) {
    const QString session = textOf(reply, "sessionString");
    // Nothing is recorded and nothing is checked when the reply carries no session string.
    if (session.isEmpty()) co_return;
    if (sessionMoved(services, loginGeneration)) failSessionChanged();
    // The manager records the session before the store is written. A refusal therefore leaves the
    // store untouched.
    if (!services.helperManager->recordSession(baseUrl, helperGeneration, session)) {
        throw TelegramAuthException(QString::fromLatin1(texts::kLoginChanged));
    }
    // Stale at the next session reset or helper stop: exactly when isHelperLoginCurrent turns false.
    const async::StalenessToken current =
        services.helperSession->generationToken().also(services.helperManager->generationToken());
    try {
        co_await services.secureSession->writeSession(session, current);
    } catch (...) {
        // After a failed write, the session-changed and login-changed explanations take precedence
        // over the store's own error, in that order.
        if (sessionMoved(services, loginGeneration)) failSessionChanged();
        if (!isHelperLoginCurrent(services, loginGeneration, baseUrl, helperGeneration)) {
            throw TelegramAuthException(QString::fromLatin1(texts::kLoginChanged));
        }
        throw;
    }
    // A reset that lands during the write still fails the call, even though the write went
    // through.
    if (sessionMoved(services, loginGeneration)) failSessionChanged();
}

QString formatTelegramDisplayName(const QVariantMap& reply) {
    // Example: first name "Ana" and an empty last name give "Ana". With both empty, a username
    // "ana" gives "@ana". Otherwise the phone is used, which may be empty.
    const QString full = (textOf(reply, "firstName") + QLatin1Char(' ') + textOf(reply, "lastName")).trimmed();
    if (!full.isEmpty()) return full;
    const QString user = textOf(reply, "username");
    if (!user.isEmpty()) return QLatin1Char('@') + user;
    return textOf(reply, "phone");
}

TelegramAuthStatus parseTelegramAuthStatus(const QVariantMap& reply) {
    return {flagOf(reply, "authorized"), textOf(reply, "id"), formatTelegramDisplayName(reply), textOf(reply, "phone")};
}

QrLoginStatus parseQrLoginStatus(const QVariantMap& reply) {
    QrLoginStatus status;
    status.url = textOf(reply, "url");
    // A missing "expiresAt" reads as "0", and text that is not a decimal integer also gives 0.
    status.expiresAtMs = json::parseDecimalInteger(json::textOf(reply, QStringLiteral("expiresAt"), QStringLiteral("0")))
                             .value_or(0);
    status.complete = flagOf(reply, "complete");
    status.passwordNeeded = flagOf(reply, "passwordNeeded");
    status.error = textOf(reply, "error");
    QStringList names;
    // Joins only non-blank names, with no username or phone fallback, unlike
    // formatTelegramDisplayName.
    for (const char* key : {"firstName", "lastName"}) {
        const QString name = textOf(reply, key);
        if (!name.trimmed().isEmpty()) names << name;
    }
    status.user = {flagOf(reply, "authorized"), textOf(reply, "id"), names.join(QLatin1Char(' ')), textOf(reply, "phone")};
    return status;
}

}  // namespace solv::telegram
