/*
 * Keeps, for each cache key and value type, the last loaded value, its load time and the load that
 * new callers join, and builds live streams on top of them. Both loadDeduplicated and each stream
 * refresh go through joinLoad, which runs the loader inside the key's SingleFlight; loadAndStore
 * writes the result into the cache under a rising load number, so an older load never overwrites a
 * newer one. Each stream owns one CatalogSubscription, and refresh either serves a fresh cached
 * value or waits up to loadLimit for a load. On failure it answers with the cached value, else the
 * fallback stream, else errors, then arms a timer for the next round. Timers and listeners hold
 * weak pointers to the subscription, so a dropped or closed one stops.
 */
#include "app/catalogue/catalog_cache.h"

#include <QDebug>
#include <QTimer>

#include <utility>

#include "app/catalogue/catalog_repository.h"
#include "platform/async/detach.h"
#include "platform/async/timeout.h"

namespace solv::catalogue {

using Clock = CatalogCache::Clock;
using CachePtr = std::shared_ptr<CatalogCache>;

namespace {

template <typename T>
using Flight = std::shared_ptr<async::SingleFlight<T>>;

template <typename T>
Flight<T> flightFor(CatalogCache& cache, const QString& key) {
    // operator[] inserts an empty slot the first time a key is asked for. The slot is filled when
    // empty, or after abandonLoad erased it, and the flight then stays in the map once its load
    // ends, so every later caller for the key gets the same flight.
    Flight<T>& slot = cache.entries<T>().loads[key];
    if (!slot) slot = std::make_shared<async::SingleFlight<T>>();
    return slot;
}

// A load a wait gave up on takes no new callers: the next refresh starts its own instead of
// joining one that a trickling server may hold until its deadline. The old one runs on.
template <typename T>
void abandonLoad(CatalogCache& cache, const QString& key, const Flight<T>& flight) {
    auto& loads = cache.entries<T>().loads;
    const auto it = loads.find(key);
    // The flight is erased only if it is still the one under the key: a newer refresh may already
    // have put its own there, and that one must keep taking callers.
    if (it != loads.end() && *it == flight) loads.erase(it);
}

// An absent key gives nullopt. For T = std::optional<MediaItem>, a stored empty title is still a
// present value, so the outer optional is set.
template <typename T>
std::optional<T> cachedValue(CatalogCache& cache, const QString& key) {
    const auto& values = cache.entries<T>().lastValue;
    const auto it = values.constFind(key);
    if (it == values.constEnd()) return std::nullopt;
    return *it;
}

template <typename T>
std::optional<Clock::time_point> cachedLoadTime(CatalogCache& cache, const QString& key) {
    const auto& times = cache.entries<T>().loadTime;
    const auto it = times.constFind(key);
    if (it == times.constEnd()) return std::nullopt;
    return *it;
}

template <typename T>
QCoro::Task<T> loadAndStore(CachePtr cache, QString key, CatalogLoader<T> loader, quint64 number) {
    // If the loader throws, the exception leaves through the co_await below and nothing is stored,
    // so a failed load leaves the cache as it was.
    auto loading = loader();
    T value = co_await std::move(loading);
    // An abandoned load that ends after a newer one has stored its value does not replace it.
    auto& entries = cache->entries<T>();
    // storedLoad.value(key) is 0 for a key never stored, and numbers start at 1, so the first load
    // always stores. Example: load 3 is abandoned and load 4 stores; when 3 ends, 3 > 4 is false,
    // and its value goes only to its own waiters.
    if (number > entries.storedLoad.value(key)) {
        entries.lastValue.insert(key, value);
        entries.loadTime.insert(key, cache->now());
        entries.storedLoad.insert(key, number);
    }
    co_return value;
}

// The load number is drawn inside the lambda that run is given, so it is taken when that lambda is
// called rather than when joinLoad is.
template <typename T>
QCoro::Task<T> joinLoad(const CachePtr& cache, const Flight<T>& flight, QString key,
                        CatalogLoader<T> loader) {
    // The load stores its value itself, so it lands in the cache even when every waiter gave up.
    return flight->run(
        [cache, key, loader] { return loadAndStore<T>(cache, key, loader, cache->nextLoadNumber()); });
}

// ---- streams ---------------------------------------------------------------------------------------

template <typename T>
struct CatalogSubscription : std::enable_shared_from_this<CatalogSubscription<T>> {
    CachePtr cache;
    QString key;
    FallbackStreamFactory<T> fallbackFactory;
    CatalogLoader<T> loader;
    // Empty unless the stream was given one; loaderFor then uses loader.
    ProgressiveCatalogLoader<T> progressiveLoader;

    // Held while listened to, so the listener's handle alone keeps the stream going.
    async::StreamSink<T> sink;
    // Set for the whole of one refresh, so a timer that fires while a refresh is still waiting
    // starts no second one.
    bool refreshing = false;
    // Set only by close and never cleared; add, addError, scheduleRefresh and refresh all check
    // it.
    bool closed = false;
    // Raised by every new timer and by the cancel, so a pending timer of an older round is a no-op.
    quint64 timerGeneration = 0;
    // Kept beside its listen handle and cleared with it once a load succeeds.
    async::Stream<T> fallbackStream;
    // The handle of the running fallback; its isActive decides whether a failing refresh starts a
    // new fallback.
    async::Subscription fallback;

    void add(const T& value) {
        if (!closed) sink.add(value);
    }
    void addError(const std::exception_ptr& error) {
        if (!closed) sink.addError(error);
    }
    // Raising timerGeneration voids any pending timer; cancelling the fallback and emptying sink
    // stop every further value to the listener.
    void close() {
        closed = true;
        ++timerGeneration;
        fallback.cancel();
        fallbackStream = {};
        sink = {};
    }
};

// Declared ahead because scheduleRefresh starts refresh and refresh schedules again.
template <typename T>
QCoro::Task<void> refresh(std::shared_ptr<CatalogSubscription<T>> subscription);

template <typename T>
void scheduleRefresh(const std::shared_ptr<CatalogSubscription<T>>& subscription,
                     std::chrono::milliseconds after) {
    if (subscription->closed) return;
    // Each call supersedes every earlier timer of this subscription. Example: a timer armed with
    // generation 5 is pending and a new call makes it 6; when the old timer fires, 5 != 6, so it
    // does nothing.
    const quint64 generation = ++subscription->timerGeneration;
    std::weak_ptr<CatalogSubscription<T>> weak = subscription;
    // The timer holds only a weak pointer, so a pending refresh does not keep a dropped
    // subscription alive.
    QTimer::singleShot(after, [weak, generation] {
        auto target = weak.lock();
        if (target && !target->closed && target->timerGeneration == generation)
            async::detach(refresh<T>(target), "Catalog refresh");
    });
}

template <typename T>
CatalogLoader<T> loaderFor(const std::shared_ptr<CatalogSubscription<T>>& subscription,
                           bool partialsAllowed) {
    // Without a progressive loader, partial values are never published.
    if (!subscription->progressiveLoader) return subscription->loader;
    std::weak_ptr<CatalogSubscription<T>> weak = subscription;
    // partialsAllowed is fixed when the refresh starts. refresh passes !last.has_value(), so
    // partial lists reach the listener only if nothing was cached at that moment; a listener that
    // already shows a list is not set back to a partial one.
    CatalogPublisher<T> publish = [weak, partialsAllowed](const T& value) {
        auto target = weak.lock();
        if (target && partialsAllowed) target->add(value);
    };
    ProgressiveCatalogLoader<T> progressive = subscription->progressiveLoader;
    // The returned loader holds the progressive loader by copy and the subscription only weakly,
    // through publish.
    return [progressive, publish] { return progressive(publish); };
}

template <typename T>
QCoro::Task<void> refresh(std::shared_ptr<CatalogSubscription<T>> subscription) {
    // A second refresh while one runs, or any refresh after close, returns at once.
    if (subscription->refreshing || subscription->closed) co_return;
    subscription->refreshing = true;
    // The guard's destructor clears the flag on every way out of the coroutine, the early
    // co_returns included.
    struct ClearRefreshing {
        CatalogSubscription<T>* target;
        ~ClearRefreshing() { target->refreshing = false; }
    } clearRefreshing{subscription.get()};

    const CachePtr cache = subscription->cache;
    // The settings are copied, so a setSettings during the wait takes effect from the next round.
    const CatalogCacheSettings settings = cache->settings();
    const QString key = subscription->key;
    const std::optional<T> last = cachedValue<T>(*cache, key);
    const std::optional<Clock::time_point> loadedAt = cachedLoadTime<T>(*cache, key);

    std::optional<T> value;
    std::exception_ptr loadError;
    // With freshFor 30000 ms, a value loaded 10 s ago is served without a load; one loaded 40 s
    // ago, or a key with no value yet, goes to the flight.
    if (last && loadedAt && cache->now() - *loadedAt < settings.freshFor) {
        value = last;
    } else {
        const Flight<T> flight = flightFor<T>(*cache, key);
        try {
            auto waiting = async::withTimeout(
                joinLoad<T>(cache, flight, key, loaderFor(subscription, !last.has_value())),
                settings.loadLimit);
            value = co_await std::move(waiting);
        } catch (const async::TimeoutException&) {
            // After a timeout the flight is dropped from the map but runs on; if it ends later it
            // still stores its value, as long as no newer load has stored one.
            abandonLoad<T>(*cache, key, flight);
            loadError = std::current_exception();
        } catch (...) {
            // Other failures leave the flight in the map.
            loadError = std::current_exception();
        }
    }

    if (value) {
        if (subscription->closed) co_return;
        // A good value ends the fallback: from now on the loads feed the listener.
        subscription->fallback.cancel();
        subscription->fallbackStream = {};
        subscription->add(*value);
        scheduleRefresh(subscription, settings.refreshAfter);
        co_return;
    }

    qDebug().noquote() << QStringLiteral("VPS catalog load failed (") + key + QStringLiteral("): ") +
                              catalogErrorText(loadError);
    if (subscription->closed) co_return;
    // The cache is read again rather than using last, so a value that another load stored during
    // the wait is sent.
    if (const std::optional<T> cached = cachedValue<T>(*cache, key)) {
        subscription->add(*cached);
    } else if (!subscription->fallback.isActive()) {
        try {
            // A missing factory is thrown so that it takes the same path as a factory that fails.
            if (!subscription->fallbackFactory) throw CatalogException(QStringLiteral("No fallback."));
            async::Stream<T> stream = subscription->fallbackFactory();
            std::weak_ptr<CatalogSubscription<T>> weak = subscription;
            subscription->fallbackStream = stream;
            subscription->fallback = stream.listen(
                [weak](const T& fallbackValue) {
                    if (auto target = weak.lock()) target->add(fallbackValue);
                },
                [weak](std::exception_ptr error) {
                    if (auto target = weak.lock()) target->addError(error);
                });
        } catch (...) {
            const std::exception_ptr fallbackError = std::current_exception();
            qDebug().noquote() << QStringLiteral("Catalog fallback failed (") + key + QStringLiteral("): ") +
                                      catalogErrorText(fallbackError);
            subscription->fallbackStream = {};
            subscription->addError(loadError);
            subscription->addError(fallbackError);
        }
    }
    scheduleRefresh(subscription, settings.retryAfter);
    // Only when neither a cached value nor a running fallback can answer does the listener also
    // get the load's error.
    if (!cachedValue<T>(*cache, key) && !subscription->fallback.isActive()) subscription->addError(loadError);
}

}  // namespace

template <typename T>
QCoro::Task<T> CatalogCache::loadDeduplicated(QString cacheKey, CatalogLoader<T> loader) {
    // shared_from_this throws std::bad_weak_ptr unless the cache is owned by a std::shared_ptr.
    return joinLoad<T>(shared_from_this(), flightFor<T>(*this, cacheKey), cacheKey, std::move(loader));
}

template <typename T>
async::Stream<T> CatalogCache::stream(QString cacheKey, FallbackStreamFactory<T> fallbackFactory,
                                      CatalogLoader<T> loader,
                                      ProgressiveCatalogLoader<T> progressiveLoader) {
    // One subscription is shared by the stream's start and cancel callbacks, and both hold it
    // strongly.
    auto subscription = std::make_shared<CatalogSubscription<T>>();
    subscription->cache = shared_from_this();
    subscription->key = std::move(cacheKey);
    subscription->fallbackFactory = std::move(fallbackFactory);
    subscription->loader = std::move(loader);
    subscription->progressiveLoader = std::move(progressiveLoader);
    return async::makeStream<T>(
        [subscription](async::StreamSink<T> sink) {
            // A stream cancelled before it was listened to stays closed, and its later start is
            // ignored.
            if (subscription->closed) return;
            subscription->sink = std::move(sink);
            // The first refresh runs from the event loop, after listen() has handed out its handle.
            scheduleRefresh(subscription, std::chrono::milliseconds(0));
        },
        [subscription] { subscription->close(); });
}

// Explicit instantiations for the four value types that entries_ has stores for; any other T fails
// at std::get.
#define SOLV_CATALOG_VALUE_TYPE(T)                                                                         \
    template QCoro::Task<T> CatalogCache::loadDeduplicated<T>(QString, CatalogLoader<T>);                  \
    template async::Stream<T> CatalogCache::stream<T>(QString, FallbackStreamFactory<T>, CatalogLoader<T>, \
                                                      ProgressiveCatalogLoader<T>);
SOLV_CATALOG_VALUE_TYPE(QList<media::MediaItem>)
SOLV_CATALOG_VALUE_TYPE(QList<media::PromoBanner>)
SOLV_CATALOG_VALUE_TYPE(QList<media::GenreSection>)
SOLV_CATALOG_VALUE_TYPE(std::optional<media::MediaItem>)
#undef SOLV_CATALOG_VALUE_TYPE

}  // namespace solv::catalogue
