/*
 * Reads documents through the studio mirror with a per-user in-memory cache and a caller-given
 * fallback, and replays a queue of document writes kept in preferences. readDocument first starts
 * a flush of that queue without waiting, then tries the cache keyed by uid (or "anonymous") and
 * path, then the mirror, then the fallback; each result it gets is cached with its load time. A
 * flush sends each queued write of the signed-in user, drops the cached copies of each path it
 * sent and writes back the entries not sent.
 */
#include "app/services/vps_document_mirror.h"

#include <QHash>

#include <exception>
#include <optional>
#include <stdexcept>

#include "app/services/studio_clients.h"
#include "platform/async/detach.h"
#include "platform/async/single_flight.h"
#include "platform/firebase/firebase_auth.h"
#include "platform/http/http_client.h"
#include "platform/json/json_value.h"
#include "platform/json/lenient.h"
#include "platform/preferences/preferences_store.h"

namespace solv::services {

using Clock = std::chrono::steady_clock;

struct VpsDocumentMirror::Private {
    Private(FirebaseAccess firebase, preferences::PreferencesStore& preferences)
        : firebase(std::move(firebase)), preferences(preferences) {}

    FirebaseAccess firebase;
    preferences::PreferencesStore& preferences;
    http::HttpClient mirrorHttpClient{documentMirrorClientOptions()};
    QHash<QString, QVariantMap> documentCache;
    QHash<QString, Clock::time_point> documentLoadedAt;
    async::SingleFlight<void> pendingFlush;
    DocumentMirrorSettings settings;

    // A clock from the settings replaces the steady clock, so cache ages can be driven without
    // waiting.
    Clock::time_point now() const { return settings.clock ? settings.clock() : Clock::now(); }

    void store(const QString& key, const QVariantMap& fields) {
        documentCache.insert(key, fields);
        documentLoadedAt.insert(key, now());
    }

    void invalidate(const QString& path) {
        // Keys are "<uid>:<path>", so this suffix drops the path for every user: "users/u1"
        // removes both "u1:users/u1" and "anonymous:users/u1".
        const QString suffix = u':' + path;
        QStringList stale;
        for (auto it = documentCache.cbegin(); it != documentCache.cend(); ++it) {
            if (it.key().endsWith(suffix)) stale.append(it.key());
        }
        for (const QString& key : stale) {
            documentCache.remove(key);
            documentLoadedAt.remove(key);
        }
    }
};

namespace {

using Private = VpsDocumentMirror::Private;

// Why the mirror was not used; every such failure takes the fallback.
class MirrorUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::optional<firebase::User> signedInUser(firebase::FirebaseAuth* auth) {
    return auth ? auth->currentUser() : std::nullopt;
}

// Statuses the caller must see (the request itself was refused), as opposed to a mirror that
// does not have the document or is unwell.
bool propagates(const http::HttpException& error) {
    // Only status errors that carry a status count; a transport error or timeout takes the
    // fallback.
    if (error.kind() != http::HttpErrorKind::Status || !error.status()) return false;
    const int status = *error.status();
    // 401 or 403 propagates; 404 and every 5xx take the fallback.
    return status < 500 && status != 404;
}

http::HttpRequest authorized(http::HttpRequest request, const QString& token) {
    request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    return request;
}

QCoro::Task<QVariantMap> readFromMirror(std::shared_ptr<Private> d,
                                        firebase::FirebaseAuth* auth, QString path) {
    const std::optional<QString> requestPath = documentRequestPath(path);
    if (!requestPath) throw MirrorUnavailable("not a document path");
    // auth is non-null here: readDocumentWith calls this only with a signed-in user, which needs
    // an auth object.
    const QString token = co_await auth->getIdToken(false);
    if (token.isEmpty()) throw MirrorUnavailable("no ID token");
    http::HttpRequest request = authorized(http::HttpRequest::get(*requestPath), token);
    if (d->settings.readLimits) {
        request.maxBodyBytes = d->settings.readLimits->maxBytes;
        request.totalDeadline = d->settings.readLimits->totalDeadline;
    }
    const http::HttpResponse response = co_await d->mirrorHttpClient.request(std::move(request));
    const std::optional<QVariant> body = json::parseJson(response.body);
    const std::optional<QVariantMap> map = body ? json::asMap(*body) : std::nullopt;
    if (!map) throw MirrorUnavailable("reply is not an object");
    const QVariant exists = map->value(QStringLiteral("exists"));
    const std::optional<QVariantMap> fields = json::asMap(map->value(QStringLiteral("fields")));
    // exists must be a JSON boolean true and fields an object; a missing or false exists, or
    // "true" as text, counts as no document.
    if (exists.typeId() != QMetaType::Bool || !exists.toBool() || !fields)
        throw MirrorUnavailable("no document");
    co_return *fields;
}

QCoro::Task<QVariantMap> readDocumentWith(std::shared_ptr<Private> d, QString path,
                                           VpsDocumentMirror::FirestoreFallback firestoreFallback) {
    firebase::FirebaseAuth* auth = d->firebase.auth();
    const std::optional<firebase::User> user = signedInUser(auth);
    const QString key = (user ? user->uid : QStringLiteral("anonymous")) + u':' + path;

    const auto loadedAt = d->documentLoadedAt.constFind(key);
    // A hit needs both a load time and a document, and an age strictly below the lifetime; with
    // the steady clock a zero lifetime never hits.
    if (loadedAt != d->documentLoadedAt.constEnd() && d->documentCache.contains(key) &&
        d->now() - *loadedAt < d->settings.cacheLifetime) {
        co_return QVariantMap(d->documentCache.value(key));
    }

    if (user) {
        // Only a refused request leaves this step; every other mirror failure, of any type, is
        // swallowed so the fallback runs.
        std::exception_ptr refused;
        std::optional<QVariantMap> fields;
        try {
            fields = co_await readFromMirror(d, auth, path);
        } catch (const http::HttpException& error) {
            if (propagates(error)) refused = std::current_exception();
        } catch (...) {
        }
        if (refused) std::rethrow_exception(refused);
        if (fields) {
            d->store(key, *fields);
            co_return QVariantMap(*fields);
        }
    }

    // Without a fallback, a read the mirror could not answer, or any read while signed out, fails
    // with invalid_argument.
    if (!firestoreFallback) throw std::invalid_argument("readDocument needs a Firestore fallback");
    QVariantMap result = co_await firestoreFallback();
    // The fallback's answer is cached under the same key, so the next read within the lifetime
    // reaches neither source.
    d->store(key, result);
    co_return result;
}

QCoro::Task<void> flushPendingWritesWith(std::shared_ptr<Private> d) {
    firebase::FirebaseAuth* auth = d->firebase.auth();
    const std::optional<firebase::User> user = signedInUser(auth);
    // Signed out, or without a token, the flush does nothing and the queue stays as it is.
    if (!user) co_return;
    const QString token = co_await auth->getIdToken(false);
    if (token.isEmpty()) co_return;

    preferences::PreferencesStore& store = d->preferences;
    const QString queueKey = QString::fromLatin1(kPendingDocumentWritesKey);
    const QStringList entries = store.getStringList(queueKey).value_or(QStringList());
    if (entries.isEmpty()) co_return;

    QStringList kept;
    for (const QString& entry : entries) {
        const std::optional<QVariant> parsed = json::parseJson(entry.toUtf8());
        const std::optional<QVariantMap> write = parsed ? json::asMap(*parsed) : std::nullopt;
        // Entries that do not parse, or that belong to another user, are kept untouched.
        if (!write || json::asText(write->value(QStringLiteral("uid"))) != user->uid) {
            kept.append(entry);
            continue;
        }
        const std::optional<QString> path = json::asText(write->value(QStringLiteral("path")));
        const std::optional<QString> requestPath = path ? documentRequestPath(*path) : std::nullopt;
        // An entry with no path, or a path with an empty, "." or ".." segment, is kept and never
        // sent.
        if (!requestPath) {
            kept.append(entry);
            continue;
        }
        const QVariant merge = write->value(QStringLiteral("merge"));
        const json::OrderedJsonObject body{
            {QStringLiteral("fields"), write->value(QStringLiteral("fields"))},
            {QStringLiteral("merge"), merge.typeId() == QMetaType::Bool && merge.toBool()}};
        http::HttpRequest request = authorized(http::HttpRequest::put(*requestPath), token);
        request.body = body.toJsonText();
        request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        bool sent = false;
        try {
            co_await d->mirrorHttpClient.request(std::move(request));
            sent = true;
        } catch (...) {
        }
        // A failed PUT keeps the entry for the next flush; a sent one drops the path's cached
        // copies so later reads fetch the new fields.
        if (sent) {
            d->invalidate(*path);
        } else {
            kept.append(entry);
        }
    }
    // The list is rewritten once, at the end, with only the entries not sent; when all were sent
    // it becomes empty.
    co_await store.setStringList(queueKey, kept);
}

}  // namespace

VpsDocumentMirror::VpsDocumentMirror(FirebaseAccess firebase, preferences::PreferencesStore& preferences)
    : d(std::make_shared<Private>(std::move(firebase), preferences)) {}

QCoro::Task<QVariantMap> VpsDocumentMirror::readDocument(QString path, FirestoreFallback firestoreFallback) {
    async::detach(ensurePendingWritesFlushed(), "Pending document writes");  // readers never wait for it
    return readDocumentWith(d, std::move(path), std::move(firestoreFallback));
}

QCoro::Task<void> VpsDocumentMirror::flushPendingWrites() {
    return flushPendingWritesWith(d);
}

QCoro::Task<void> VpsDocumentMirror::ensurePendingWritesFlushed() {
    // Calls made while a flush runs join that one flush; flushPendingWrites starts a separate
    // flush on each call.
    return d->pendingFlush.run([d = d] { return flushPendingWritesWith(d); });
}

void VpsDocumentMirror::invalidatePath(const QString& path) {
    d->invalidate(path);
}

QStringList VpsDocumentMirror::cachedKeys() const {
    QStringList keys = d->documentCache.keys();
    keys.sort();
    return keys;
}

void VpsDocumentMirror::setSettings(DocumentMirrorSettings settings) {
    d->settings = std::move(settings);
}

// Only the cache goes; the queued writes in preferences stay.
void VpsDocumentMirror::clearCache() {
    d->documentCache.clear();
    d->documentLoadedAt.clear();
}

}  // namespace solv::services
