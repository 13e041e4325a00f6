// The settings document "app_settings/telegram" for the playback road. One per process, owned by
// the start-up.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace solv::services {
class FirebaseAccess;
class SecureSessionStore;
class VpsDocumentMirror;
}  // namespace solv::services

namespace solv::telegram {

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

}  // namespace solv::telegram
