// The catalogue's cache of live lists: one per process, made by the start-up and handed to the
// repositories that stream through it. Per key it holds the last value with its load time and the
// load new callers join; each value type has a store of its own.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "app/media/media_records.h"
#include "platform/async/single_flight.h"
#include "platform/async/stream.h"

namespace solv::catalogue {

// Timing of the cache and its streams, and the bounds of one collection load.
struct CatalogCacheSettings {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    std::chrono::milliseconds freshFor{30000};      // a value younger than this is served as it is
    std::chrono::milliseconds refreshAfter{30000};  // next refresh after a success
    std::chrono::milliseconds retryAfter{10000};    // next refresh after a failure
    std::chrono::milliseconds loadLimit{25000};     // a stream waits this long for one load
    Clock clock;                                    // empty: std::chrono::steady_clock::now
    // Far above any real catalogue: a server answering "more" forever ends here, with what it sent.
    int maxPagesPerLoad = 200;
    qsizetype maxItemsPerLoad = 20000;
};

template <typename T>
using CatalogLoader = std::function<QCoro::Task<T>()>;
template <typename T>
using CatalogPublisher = std::function<void(const T&)>;
template <typename T>
using ProgressiveCatalogLoader = std::function<QCoro::Task<T>(CatalogPublisher<T>)>;
template <typename T>
using FallbackStreamFactory = std::function<async::Stream<T>()>;

// Made with std::make_shared: loads and streams hold it, so one that ends after its owner is gone
// stores into a cache that still exists.
class CatalogCache : public std::enable_shared_from_this<CatalogCache> {
public:
    using Clock = std::chrono::steady_clock;

    explicit CatalogCache(CatalogCacheSettings settings = {}) : settings_(std::move(settings)) {}
    CatalogCache(const CatalogCache&) = delete;
    CatalogCache& operator=(const CatalogCache&) = delete;

    [[nodiscard]] const CatalogCacheSettings& settings() const { return settings_; }
    // Streams read them at each refresh.
    void setSettings(CatalogCacheSettings settings) { settings_ = std::move(settings); }
    [[nodiscard]] Clock::time_point now() const { return settings_.clock ? settings_.clock() : Clock::now(); }

    // One load per cache key at a time: a caller finding a load under way waits for it. A
    // successful load becomes the key's cached value; a failed one leaves the cache alone.
    template <typename T>
    QCoro::Task<T> loadDeduplicated(QString cacheKey, CatalogLoader<T> loader);

    // A live stream over the cache key. Each listen makes one subscription that refreshes at once,
    // then after each success and each failure; while loads fail the listener gets the cached
    // value, else the values of the fallback stream, else errors. The progressive loader, when
    // given, may publish partial values, which reach this listener only while nothing was cached.
    template <typename T>
    async::Stream<T> stream(QString cacheKey, FallbackStreamFactory<T> fallbackFactory,
                            CatalogLoader<T> loader, ProgressiveCatalogLoader<T> progressiveLoader = {});

    // The store of one value type; a type without one does not compile.
    template <typename T>
    struct Entries {
        QHash<QString, T> lastValue;
        QHash<QString, Clock::time_point> loadTime;
        // The number of the load whose value is cached.
        QHash<QString, quint64> storedLoad;
        // The load new callers join, if any.
        QHash<QString, std::shared_ptr<async::SingleFlight<T>>> loads;
    };
    template <typename T>
    Entries<T>& entries() {
        return std::get<Entries<T>>(entries_);
    }
    // Numbers loads in the order they start.
    quint64 nextLoadNumber() { return ++lastLoad_; }

private:
    CatalogCacheSettings settings_;
    quint64 lastLoad_ = 0;
    std::tuple<Entries<QList<media::MediaItem>>, Entries<QList<media::PromoBanner>>, Entries<QList<media::GenreSection>>,
               Entries<std::optional<media::MediaItem>>>
        entries_;
};

}  // namespace solv::catalogue
