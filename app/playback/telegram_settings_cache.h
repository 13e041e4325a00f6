// The settings document "app_settings/telegram" for the playback road, the session fingerprint
// and the resolve cache it empties. One of each per process, owned by the start-up.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/playback/playback_resolve_client.h"

namespace solv::services {
class FirebaseAccess;
class SecureSessionStore;
class VpsDocumentMirror;
}  // namespace solv::services

namespace solv::playback {

inline constexpr const char* kTelegramSettingsDocument = "app_settings/telegram";

// Only the keys the helper's configuration reads; every other key is dropped.
QVariantMap filterTelegramSettings(const QVariantMap& settings);

class TelegramSettingsCache {
public:
    using Reader = std::function<QCoro::Task<QVariantMap>()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        std::chrono::milliseconds lifetime{300000};
        std::chrono::milliseconds firstWait{250};
        Clock clock;  // empty: std::chrono::steady_clock::now
    };

    // The cache reader reads Firestore's local cache only; the server reader goes through the
    // document mirror. Both fail on any trouble; the cache never does.
    TelegramSettingsCache(Reader cacheReader, Reader serverReader, Options options);
    TelegramSettingsCache(Reader cacheReader, Reader serverReader);
    TelegramSettingsCache(const TelegramSettingsCache&) = delete;
    TelegramSettingsCache& operator=(const TelegramSettingsCache&) = delete;

    // The current values: the first call waits at most `firstWait` for the cached document; later
    // calls answer at once and refresh from the server in the background at most once per
    // `lifetime`. While no values are known, a call waits for the server's answer instead.
    QCoro::Task<QVariantMap> get();
    QVariantMap values() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The settings document through the mirror; its Firestore fallback reads the server only or,
// with `serverOnly` false, the default source, for at most 8 s.
QCoro::Task<QVariantMap> readTelegramSettings(services::VpsDocumentMirror& mirror, services::FirebaseAccess firebase,
                                              bool serverOnly);

// The readers over the application's Firestore and document mirror.
TelegramSettingsCache::Reader telegramSettingsCacheReader(services::FirebaseAccess firebase);
TelegramSettingsCache::Reader telegramSettingsServerReader(services::VpsDocumentMirror& mirror,
                                                           services::FirebaseAccess firebase);

// Resolved stream links by fingerprint | helper base URL | link. Storing an entry drops every stale
// one. A session change empties it.
class StreamResolveCache {
public:
    static constexpr std::chrono::seconds kFreshness{180};

    struct Entry {
        ResolvedStream stream;
        std::chrono::steady_clock::time_point storedAt;
    };

    static QString keyOf(const QString& fingerprint, const QString& baseUrl, const QString& link);

    std::optional<Entry> find(const QString& key) const;
    // The entry's stream while it is younger than kFreshness at `now`.
    std::optional<ResolvedStream> fresh(const QString& key, std::chrono::steady_clock::time_point now) const;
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
