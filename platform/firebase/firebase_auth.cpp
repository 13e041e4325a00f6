#include "platform/firebase/firebase_auth.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <chrono>
#include <functional>

#include "platform/async/single_flight.h"
#include "platform/async/observable_value.h"
#include "platform/firebase/firebase_rest.h"
#include "platform/http/http_client.h"
#include "platform/system/app_folders.h"
#include "platform/system/private_file.h"

namespace solv::firebase {

namespace {

// A token this close to its expiry is refreshed before use, so it does not lapse in flight.
constexpr qint64 kRefreshMarginMs = 5 * 60 * 1000;
constexpr qint64 kMaxStoredFileSize = 64 * 1024;

struct Session {
    User user;
    QString idToken;
    QString refreshToken;
    qint64 expiresAtMs = 0;
};

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}


FirebaseException noCurrentUser() {
    return FirebaseException(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
}

FirebaseException incompleteReply() {
    return FirebaseException(QStringLiteral("internal-error"),
                             QStringLiteral("The authentication service sent an incomplete reply."));
}

// "3600" or 3600.
qint64 secondsOf(const QJsonValue& value) {
    if (value.isDouble()) return qint64(value.toDouble());
    bool ok = false;
    const qint64 seconds = value.toString().toLongLong(&ok);
    return ok ? seconds : -1;
}

QByteArray encodeSession(const Session& session) {
    const QJsonObject object{
        {"version", 1},
        {"uid", session.user.uid},
        {"isAnonymous", session.user.isAnonymous},
        {"idToken", session.idToken},
        {"refreshToken", session.refreshToken},
        {"expiresAt", double(session.expiresAtMs)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Session> decodeSession(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue uid = object.value(QLatin1String("uid"));
    const QJsonValue refreshToken = object.value(QLatin1String("refreshToken"));
    const QJsonValue idToken = object.value(QLatin1String("idToken"));
    const QJsonValue expiresAt = object.value(QLatin1String("expiresAt"));
    const QJsonValue isAnonymous = object.value(QLatin1String("isAnonymous"));
    if (!uid.isString() || uid.toString().isEmpty() || !refreshToken.isString() ||
        refreshToken.toString().isEmpty() || !idToken.isString() || !expiresAt.isDouble() ||
        !isAnonymous.isBool()) {
        return std::nullopt;
    }
    return Session{User{uid.toString(), isAnonymous.toBool()}, idToken.toString(), refreshToken.toString(),
                   qint64(expiresAt.toDouble())};
}

std::optional<Session> readSession(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxStoredFileSize) return std::nullopt;
    return decodeSession(file.read(kMaxStoredFileSize));
}

QString storageFileFor(const FirebaseApp* app) {
    // Keyed by app and API key: another project's user is never picked up.
    const QByteArray key = app->name().toUtf8() + '\n' + app->options().apiKey.toUtf8();
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    return QDir(system::applicationSupportDirectory())
        .filePath(QStringLiteral("firebase_auth_%1.json").arg(hash));
}

http::HttpRequest authRequest(const QString& url, const FirebaseApp* app) {
    http::HttpRequest request = http::HttpRequest::post(url);
    request.query = {{QStringLiteral("key"), app->options().apiKey}};
    request.validateStatus = [](int) { return true; };
    return request;
}

}  // namespace

struct FirebaseAuth::Private {
    explicit Private(FirebaseApp* owner)
        : app(owner),
          path(storageFileFor(owner)),
          session(readSession(path)),
          state(session ? std::optional<User>(session->user) : std::nullopt),
          client(http::HttpClientOptions{{},
                                         {},
                                         std::chrono::seconds(15),
                                         std::chrono::seconds(30),
                                         std::chrono::seconds(30),
                                         http::bodyLimits(http::BodyKind::AuthReply).maxBytes,
                                         http::bodyLimits(http::BodyKind::AuthReply).totalDeadline}) {}

    // A new user (or none): observers hear of it, and requests under way for the old one are
    // recognised as stale by the generation.
    void adopt(const Session& next) {
        const bool sameUser = session && session->user == next.user;
        session = next;
        if (!sameUser) ++generation;
        // Best effort: the user stays signed in for this run either way.
        system::writePrivateFile(path, encodeSession(next));
        state.set(next.user);
    }

    void forget() {
        if (QFile::exists(path) && !QFile::remove(path)) {
            throw FirebaseException(
                QStringLiteral("internal-error"),
                QStringLiteral("The signed-in user could not be removed from this device."));
        }
        session.reset();
        ++generation;
        state.set(std::nullopt);
    }

    FirebaseApp* app;
    QString path;
    std::optional<Session> session;
    quint64 generation = 0;
    async::ObservableValue<std::optional<User>> state;
    async::SingleFlight<User> signUp;
    async::SingleFlight<QString> refresh;
    http::HttpClient client;
};

namespace {

using Private = FirebaseAuth::Private;

QCoro::Task<User> signUpRequest(std::shared_ptr<Private> d) {
    http::HttpRequest request =
        authRequest(d->app->endpoints().auth + QStringLiteral("/v1/accounts:signUp"), d->app);
    request.setJsonBody(QJsonObject{{"returnSecureToken", true}});
    std::optional<http::HttpResponse> response;
    try {
        response = co_await d->client.request(std::move(request));
    } catch (const http::HttpException& error) {
        throw rest::authTransportFailure(error);
    }
    if (response->status < 200 || response->status > 299) {
        throw rest::authStatusFailure(response->status, response->body);
    }
    const QJsonObject reply = QJsonDocument::fromJson(response->body).object();
    const QString uid = reply.value(QLatin1String("localId")).toString();
    const QString idToken = reply.value(QLatin1String("idToken")).toString();
    const QString refreshToken = reply.value(QLatin1String("refreshToken")).toString();
    const qint64 expiresIn = secondsOf(reply.value(QLatin1String("expiresIn")));
    if (uid.isEmpty() || idToken.isEmpty() || refreshToken.isEmpty() || expiresIn < 0)
        throw incompleteReply();
    Session next;
    next.user.uid = uid;
    next.user.isAnonymous = true;
    next.idToken = idToken;
    next.refreshToken = refreshToken;
    next.expiresAtMs = nowMs() + expiresIn * 1000;
    d->adopt(next);
    co_return next.user;
}

QCoro::Task<QString> refreshRequest(std::shared_ptr<Private> d) {
    if (!d->session) throw noCurrentUser();
    const quint64 generation = d->generation;
    const User user = d->session->user;
    http::HttpRequest request = authRequest(d->app->endpoints().token + QStringLiteral("/v1/token"), d->app);
    request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    request.body =
        "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(d->session->refreshToken);
    std::optional<http::HttpResponse> response;
    try {
        response = co_await d->client.request(std::move(request));
    } catch (const http::HttpException& error) {
        throw rest::authTransportFailure(error);
    }
    if (d->generation != generation) {
        // The user changed meanwhile; this answer belongs to the old one.
        if (!d->session) throw noCurrentUser();
        co_return QString(d->session->idToken);
    }
    if (response->status < 200 || response->status > 299) {
        const FirebaseException failure = rest::authStatusFailure(response->status, response->body);
        if (rest::isRefusedRefresh(failure.code())) {
            try {
                d->forget();
            } catch (const FirebaseException&) {
                // The in-memory sign-out stands even when the file stays; the refresh token in it
                // is refused anyway.
                d->session.reset();
                ++d->generation;
                d->state.set(std::nullopt);
            }
        }
        throw failure;
    }
    const QJsonObject reply = QJsonDocument::fromJson(response->body).object();
    const QString idToken = reply.value(QLatin1String("id_token")).toString();
    const QString refreshToken = reply.value(QLatin1String("refresh_token")).toString();
    const qint64 expiresIn = secondsOf(reply.value(QLatin1String("expires_in")));
    if (idToken.isEmpty() || expiresIn < 0) throw incompleteReply();
    Session next = *d->session;
    next.idToken = idToken;
    if (!refreshToken.isEmpty()) next.refreshToken = refreshToken;
    next.expiresAtMs = nowMs() + expiresIn * 1000;
    d->adopt(next);
    co_return idToken;
}

QCoro::Task<User> signInAnonymouslyImpl(std::shared_ptr<Private> d) {
    // Copies: QCoro 0.8 moves from a non-const lvalue handed to co_return, which would empty the
    // stored session.
    if (d->session && d->session->user.isAnonymous) co_return User(d->session->user);
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    std::function<QCoro::Task<User>()> start = [d] { return signUpRequest(d); };
    QCoro::Task<User> shared = d->signUp.run(std::move(start));
    co_return co_await std::move(shared);
}

QCoro::Task<QString> getIdTokenImpl(std::shared_ptr<Private> d, bool forceRefresh) {
    if (!d->session) throw noCurrentUser();
    if (!forceRefresh && !d->session->idToken.isEmpty() &&
        nowMs() + kRefreshMarginMs < d->session->expiresAtMs) {
        co_return QString(d->session->idToken);
    }
    std::function<QCoro::Task<QString>()> start = [d] { return refreshRequest(d); };
    QCoro::Task<QString> shared = d->refresh.run(std::move(start));
    co_return co_await std::move(shared);
}

QCoro::Task<void> signOutImpl(std::shared_ptr<Private> d) {
    d->forget();
    co_return;
}

QHash<FirebaseApp*, FirebaseAuth*>& instances() {
    static QHash<FirebaseApp*, FirebaseAuth*> registry;
    return registry;
}

}  // namespace

FirebaseAuth* FirebaseAuth::instanceFor(FirebaseApp* app) {
    if (!app) return nullptr;
    FirebaseAuth*& instance = instances()[app];
    if (!instance) instance = new FirebaseAuth(app);  // lives as long as its app: the process
    return instance;
}

FirebaseAuth* FirebaseAuth::instance() {
    return instanceFor(FirebaseApp::app());
}

FirebaseAuth::FirebaseAuth(FirebaseApp* app) : d(std::make_shared<Private>(app)) {}

FirebaseAuth::~FirebaseAuth() = default;

FirebaseApp* FirebaseAuth::app() const {
    return d->app;
}

std::optional<User> FirebaseAuth::currentUser() const {
    if (!d->session) return std::nullopt;
    return d->session->user;
}

async::Stream<std::optional<User>> FirebaseAuth::authStateChanges() const {
    return d->state.stream();
}

QCoro::Task<User> FirebaseAuth::signInAnonymously() {
    return signInAnonymouslyImpl(d);
}

QCoro::Task<QString> FirebaseAuth::getIdToken(bool forceRefresh) {
    return getIdTokenImpl(d, forceRefresh);
}

QCoro::Task<void> FirebaseAuth::signOut() {
    return signOutImpl(d);
}

QString FirebaseAuth::storagePath() const {
    return d->path;
}

}  // namespace solv::firebase
