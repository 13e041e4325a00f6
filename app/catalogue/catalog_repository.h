// The catalogue's access to its data: the studio API first, Firestore when the API fails.
//
// Live streams are backed by one process-wide cache with a freshness window, share in-flight
// loads per cache key, refresh themselves after each success and retry after each failure. The
// cache outlives every repository; a repository only owns its HTTP client.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/media/media_records.h"
#include "app/services/firebase_app.h"
#include "platform/async/stream.h"

namespace solv::http {
class HttpClient;
}

namespace solv::catalogue {

inline constexpr const char* kCatalogResponseInvalid = "The VPS catalog response was invalid.";
inline constexpr const char* kCatalogItemNotFound = "The VPS catalog item was not found.";
inline constexpr const char* kSearchResponseInvalid = "The VPS search response was invalid.";

// A catalogue failure with one user text.
class CatalogException : public std::runtime_error {
public:
    explicit CatalogException(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The text of any error a catalogue operation passes on.
[[nodiscard]] QString catalogErrorText(const std::exception_ptr& error);

// Timing of the process-wide cache and its streams.
struct CatalogCacheSettings {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    std::chrono::milliseconds freshFor{30000};      // a value younger than this is served as it is
    std::chrono::milliseconds refreshAfter{30000};  // next refresh after a success
    std::chrono::milliseconds retryAfter{10000};    // next refresh after a failure
    std::chrono::milliseconds loadLimit{25000};     // a stream waits this long for one load
    Clock clock;                                    // empty: std::chrono::steady_clock::now
};

[[nodiscard]] const CatalogCacheSettings& catalogCacheSettings();
// For tests: shorter intervals or a clock of their own.
void setCatalogCacheSettings(CatalogCacheSettings settings);
// For tests: forgets every cached value and load (loads under way still finish, into the new cache).
void clearCatalogCacheForTesting();

template <typename T>
using CatalogLoader = std::function<QCoro::Task<T>()>;
template <typename T>
using CatalogPublisher = std::function<void(const T&)>;
template <typename T>
using ProgressiveCatalogLoader = std::function<QCoro::Task<T>(CatalogPublisher<T>)>;
template <typename T>
using FallbackStreamFactory = std::function<async::Stream<T>()>;

// One load per cache key at a time in the whole process: a caller finding a load under way waits
// for it. A successful load becomes the key's cached value; a failed one leaves the cache alone.
// Instantiated for the value types of the repository's streams.
template <typename T>
QCoro::Task<T> loadDeduplicated(QString cacheKey, CatalogLoader<T> loader);

// A live stream over the cache key. Each listen makes one subscription that refreshes at once,
// then after each success and each failure; while loads fail the listener gets the cached value,
// else the values of the fallback stream, else errors. The progressive loader, when given, may
// publish partial values, which reach this listener only while nothing was cached.
template <typename T>
async::Stream<T> cachedCatalogStream(QString cacheKey, FallbackStreamFactory<T> fallbackFactory,
                                     CatalogLoader<T> loader,
                                     ProgressiveCatalogLoader<T> progressiveLoader = {});

// Titles from the three fixed sample titles, shown when the catalogue cannot be reached.
[[nodiscard]] QList<MediaItem> demoCatalog();

class CatalogRepository {
public:
    // The Firestore fallbacks read through `firebase`.
    explicit CatalogRepository(services::FirebaseAccess firebase);

    // Each call makes a new stream for one listener.
    [[nodiscard]] async::Stream<QList<MediaItem>> watchMediaList() const;         // "media"
    [[nodiscard]] async::Stream<QList<PromoBanner>> watchPromoBanners() const;    // "ads"
    [[nodiscard]] async::Stream<QList<GenreSection>> watchGenreSections() const;  // "genre_sections"
    [[nodiscard]] async::Stream<std::optional<MediaItem>> watchMediaItem(
        const QString& id) const;  // "media:<id>"

    // One page in reply order; following nextOffset is the caller's business.
    QCoro::Task<CatalogPage> search(int limit, qint64 offset, std::optional<MediaType> kind = {},
                                    std::optional<QString> genre = {},
                                    std::optional<QString> query = {}) const;

    // The map elements of a collection. "media" is read as one compact page of at most `limit`;
    // other collections follow the server's pages while it reports more at a later offset.
    QCoro::Task<QList<QVariantMap>> fetchCollection(QString collection, std::optional<MediaType> kind = {},
                                                    std::optional<QString> genre = {}, int limit = 200) const;

    // The loaders behind the streams.
    QCoro::Task<QList<MediaItem>> loadMediaList(CatalogPublisher<QList<MediaItem>> publish) const;
    QCoro::Task<QList<PromoBanner>> loadPromoBanners() const;
    QCoro::Task<QList<GenreSection>> loadGenreSections() const;
    QCoro::Task<std::optional<MediaItem>> loadMediaItem(QString id) const;

private:
    services::FirebaseAccess firebase_;
    // Shared with loads that outlive the repository.
    std::shared_ptr<const http::HttpClient> client_;
};

}  // namespace solv::catalogue
