// The session fingerprint and the resolve cache it empties, beside link resolution. One of each
// per process, owned by the start-up.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "app/telegram/playback_resolve_client.h"

namespace solv::services {
class SecureSessionStore;
}  // namespace solv::services

namespace solv::playback {

// Resolved stream links by fingerprint | helper base URL | link. Storing an entry drops every stale
// one. A session change empties it.
class StreamResolveCache {
public:
    static constexpr std::chrono::seconds kFreshness{180};

    struct Entry {
        telegram::ResolvedStream stream;
        std::chrono::steady_clock::time_point storedAt;
    };

    static QString keyOf(const QString& fingerprint, const QString& baseUrl, const QString& link);

    std::optional<Entry> find(const QString& key) const;
    // The entry's stream while it is younger than kFreshness at `now`.
    std::optional<telegram::ResolvedStream> fresh(const QString& key, std::chrono::steady_clock::time_point now) const;
    void store(const QString& key, Entry entry);
    void remove(const QString& key);
    // Every entry of `link` (trimmed), whatever its helper and session.
    void removeLink(const QString& link);
    void clear();
    qsizetype size() const;

private:
    QHash<QString, Entry> entries_;
};

// The stored session as a 64-character SHA-256 fingerprint ("" when there is none). A change
// from the remembered one empties the resolve cache.
class SessionFingerprint {
public:
    SessionFingerprint(services::SecureSessionStore& store, StreamResolveCache& cache);
    // A reading still under way no longer touches the cache.
    ~SessionFingerprint();
    SessionFingerprint(const SessionFingerprint&) = delete;
    SessionFingerprint& operator=(const SessionFingerprint&) = delete;

    QCoro::Task<QString> current();
    QString remembered() const;
    // The sign-out clean-up: empty cache, nothing remembered.
    void forget();

    static QString of(const QString& sessionString);

private:
    services::SecureSessionStore& store_;
    StreamResolveCache& cache_;
    std::shared_ptr<QString> remembered_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace solv::playback
