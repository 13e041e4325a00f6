#include "platform/firebase/firebase_auth.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <chrono>
#include <functional>

#include "platform/async/observable_value.h"
#include "platform/async/serial_chain.h"
#include "platform/async/single_flight.h"
#include "platform/async/worker.h"
#include "platform/firebase/firebase_rest.h"
#include "platform/http/http_client.h"
#include "platform/secrets/sealed_file.h"
#include "platform/system/app_folders.h"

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

// Where an app's user is kept: sealed under the user's key, and the plain file of earlier
// versions, which is moved into the sealed one once.
struct StoredUserFiles {
    QString sealed;
    QString plain;
    QByteArray context;  // authenticated with the sealed file: it opens under its own name only
};

StoredUserFiles storedUserFilesFor(const FirebaseApp* app) {
    // Keyed by app and API key: another project's user is never picked up.
    const QByteArray key = app->name().toUtf8() + '\n' + app->options().apiKey.toUtf8();
    const QString name =
        QStringLiteral("firebase_auth_") +
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    const QDir folder(system::applicationSupportDirectory());
    return {folder.filePath(name + QStringLiteral(".sealed")),
            folder.filePath(name + QStringLiteral(".json")), "Solvantine Firebase user " + name.toUtf8()};
}

// Seals the user in its file and, once that stands, drops the plain file of earlier versions.
bool sealSession(const StoredUserFiles& files, const QByteArray& encoded) {
    if (!secrets::writeSealedFile(files.sealed, encoded, files.context)) return false;
    QFile::remove(files.plain);
    return true;
}

// Both files gone (or never there).
bool removeStoredUser(const StoredUserFiles& files) {
    const auto gone = [](const QString& path) { return !QFileInfo::exists(path) || QFile::remove(path); };
    // Not a short-circuit: the plain file goes even when the sealed one stays.
    const bool sealedGone = gone(files.sealed);
    return gone(files.plain) && sealedGone;
}

struct StoredUser {
    std::optional<Session> session;
    // The sealed file could not be opened for want of the key: it may hold a sound user, so this
    // run neither replaces nor removes it.
    bool keepFile = false;
};

// Runs once per instance, at its start: the sealed file, else the plain file of earlier versions,
// moved into a sealed one (a failed move keeps the plain file and the user).
StoredUser readStoredUser(const StoredUserFiles& files) {
    QByteArray content;
    switch (secrets::readSealedFile(files.sealed, files.context, kMaxStoredFileSize, content)) {
        case secrets::SealedRead::opened: {
            StoredUser stored{decodeSession(content), false};
            // A plain file beside a sound sealed one is left over from a move that could not remove it.
            if (stored.session && QFileInfo::exists(files.plain)) QFile::remove(files.plain);
            return stored;
        }
        case secrets::SealedRead::damaged:
            return {};  // signed out; the next sign-in replaces it
        case secrets::SealedRead::unavailable:
            qWarning(
                "The signed-in Firebase user cannot be read now: the Secret Service key is unavailable.");
            return {std::nullopt, true};
        case secrets::SealedRead::absent:
            break;
    }
    QFile plain(files.plain);
    if (!plain.open(QIODevice::ReadOnly) || plain.size() > kMaxStoredFileSize) return {};
    std::optional<Session> session = decodeSession(plain.read(kMaxStoredFileSize));
    plain.close();
    if (session && !sealSession(files, encodeSession(*session)))
        qWarning("The Firebase user file could not be sealed yet; it stays as it is.");
    return {session, false};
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
          files(storedUserFilesFor(owner)),
          stored(readStoredUser(files)),
          session(stored.session),
          state(session ? std::optional<User>(session->user) : std::nullopt),
          client(http::HttpClientOptions{{},
                                         {},
                                         std::chrono::seconds(15),
                                         std::chrono::seconds(30),
                                         std::chrono::seconds(30),
                                         http::bodyLimits(http::BodyKind::AuthReply).maxBytes,
                                         http::bodyLimits(http::BodyKind::AuthReply).totalDeadline}) {}

    // Signed out here, whatever the file holds.
    void forgetInMemory() {
        session.reset();
        ++generation;
        state.set(std::nullopt);
    }

    FirebaseApp* app;
    StoredUserFiles files;
    StoredUser stored;
    std::optional<Session> session;
    quint64 generation = 0;
    async::ObservableValue<std::optional<User>> state;
    async::SingleFlight<User> signUp;
    async::SingleFlight<QString> refresh;
    // Writes and removals of the stored user, in order, on the thread pool: sealing asks the
    // Secret Service, which never holds up a frame.
    async::SerialChain fileWork;
    http::HttpClient client;
};

namespace {

using Private = FirebaseAuth::Private;

// False when the user could not be stored.
QCoro::Task<bool> storeIfCurrent(std::shared_ptr<Private> d, quint64 generation, QByteArray encoded) {
    // A write queued before a sign-out or a change of user must not bring the old one back.
    if (d->generation != generation) co_return true;
    if (d->stored.keepFile) co_return false;
    auto sealing = async::onWorker<bool>([files = d->files, encoded] { return sealSession(files, encoded); });
    co_return co_await std::move(sealing);
}

// A new user (or new tokens): observers hear of a new user at once, requests under way for the
// old one are recognised as stale by the generation, and the file is sealed before this returns.
// Best effort: without the Secret Service the user stays signed in for this run only, and nothing
// is written in the clear.
QCoro::Task<void> adopt(std::shared_ptr<Private> d, Session next) {
    const bool sameUser = d->session && d->session->user == next.user;
    d->session = next;
    if (!sameUser) ++d->generation;
    d->state.set(next.user);
    const quint64 generation = d->generation;
    std::function<QCoro::Task<bool>()> store = [d, generation, encoded = encodeSession(next)] {
        return storeIfCurrent(d, generation, encoded);
    };
    auto storing = d->fileWork.enqueue<bool>(std::move(store));
    const bool stored = co_await std::move(storing);
    if (!stored) qWarning("The signed-in Firebase user is kept for this run only.");
}

QCoro::Task<bool> removeStored(std::shared_ptr<Private> d) {
    if (d->stored.keepFile) co_return true;
    auto removing = async::onWorker<bool>([files = d->files] { return removeStoredUser(files); });
    co_return co_await std::move(removing);
}

// Removes the stored user, behind any write queued before; the sign-out in memory follows only
// when the file is gone, so the next start agrees with this one.
QCoro::Task<void> forget(std::shared_ptr<Private> d) {
    std::function<QCoro::Task<bool>()> remove = [d] { return removeStored(d); };
    auto removing = d->fileWork.enqueue<bool>(std::move(remove));
    const bool removed = co_await std::move(removing);
    if (!removed) {
        throw FirebaseException(QStringLiteral("internal-error"),
                                QStringLiteral("The signed-in user could not be removed from this device."));
    }
    d->forgetInMemory();
}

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
    auto adopting = adopt(d, next);
    co_await std::move(adopting);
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
                auto forgetting = forget(d);
                co_await std::move(forgetting);
            } catch (const FirebaseException&) {
                // The in-memory sign-out stands even when the file stays; the refresh token in it
                // is refused anyway.
                if (d->generation == generation) d->forgetInMemory();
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
    auto adopting = adopt(d, next);
    co_await std::move(adopting);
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
    auto forgetting = forget(d);
    co_await std::move(forgetting);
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
    return d->files.sealed;
}

QString FirebaseAuth::plainStoragePath() const {
    return d->files.plain;
}

QByteArray FirebaseAuth::storageContext() const {
    return d->files.context;
}

}  // namespace solv::firebase
