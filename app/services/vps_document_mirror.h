// Settings documents read through the studio API's document mirror, with a short per-user cache
// and a Firestore read supplied by the caller for when the mirror cannot answer. Also replays the
// mirror writes queued in the preferences store.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/firebase_app.h"
#include "platform/http/body_limits.h"

namespace solv::preferences {
class PreferencesStore;
}

namespace solv::services {

// Preference key of the queued mirror writes: a list of JSON texts {"uid", "path", "fields", "merge"}.
inline constexpr const char* kPendingDocumentWritesKey = "vpsDocumentPendingWrites.v1";

struct DocumentMirrorSettings {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A cached document younger than this is answered without a request.
    std::chrono::milliseconds cacheLifetime{30000};
    Clock clock;  // empty: std::chrono::steady_clock::now
    // For tests: another size limit and total deadline than a settings read's.
    std::optional<http::BodyLimits> readLimits;
};

class VpsDocumentMirror {
public:
    using FirestoreFallback = std::function<QCoro::Task<QVariantMap>()>;

    // Reads as the app's signed-in user; the queued writes live in `preferences`, which must
    // outlive the mirror. Its HTTP client takes the studio origin current now.
    VpsDocumentMirror(FirebaseAccess firebase, preferences::PreferencesStore& preferences);
    VpsDocumentMirror(const VpsDocumentMirror&) = delete;
    VpsDocumentMirror& operator=(const VpsDocumentMirror&) = delete;

    // The document's fields from the cache, the mirror or the fallback (whose result is cached
    // like the mirror's). A mirror reply with a status below 500 other than 404 fails with that
    // HttpException and caches nothing; so does a failing fallback. The map is the caller's own.
    QCoro::Task<QVariantMap> readDocument(QString path, FirestoreFallback firestoreFallback);

    // Sends the current user's queued writes one after another; entries of other users, and
    // entries that cannot be sent, stay queued in their order.
    QCoro::Task<void> flushPendingWrites();
    // Joins the running flush or starts one.
    QCoro::Task<void> ensurePendingWritesFlushed();

    // Drops the cached copies of exactly this document, for every user.
    void invalidatePath(const QString& path);

    // The cache keys held now ("<uid or anonymous>:<path>"), for diagnostics and tests.
    QStringList cachedKeys() const;

    // For tests: a shorter lifetime or a clock of their own; and an empty cache.
    void setSettings(DocumentMirrorSettings settings);
    void clearCache();

    struct Private;

private:
    std::shared_ptr<Private> d;
};

}  // namespace solv::services
