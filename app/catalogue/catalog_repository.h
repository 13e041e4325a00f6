// The catalogue's access to its data: the studio API first, Firestore when the API fails.
//
// Live streams go through the catalogue cache (catalog_cache.h) the start-up owns: they share
// in-flight loads per cache key, refresh themselves after each success and retry after each
// failure. A repository owns its HTTP client and shares the cache.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <stdexcept>

#include "app/catalogue/catalog_cache.h"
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

class CatalogRepository {
public:
    // The Firestore fallbacks read through `firebase`; the streams and the load bounds are the
    // cache's. Without a cache a repository only searches and loads (with the default bounds).
    explicit CatalogRepository(services::FirebaseAccess firebase, std::shared_ptr<CatalogCache> cache = {});

    // Each call makes a new stream for one listener.
    [[nodiscard]] async::Stream<QList<media::MediaItem>> watchMediaList() const;         // "media"
    [[nodiscard]] async::Stream<QList<media::PromoBanner>> watchPromoBanners() const;    // "ads"
    [[nodiscard]] async::Stream<QList<media::GenreSection>> watchGenreSections() const;  // "genre_sections"
    [[nodiscard]] async::Stream<std::optional<media::MediaItem>> watchMediaItem(
        const QString& id) const;  // "media:<id>"

    // One page in reply order; following nextOffset is the caller's business.
    QCoro::Task<media::CatalogPage> search(int limit, qint64 offset, std::optional<media::MediaType> kind = {},
                                    std::optional<QString> genre = {},
                                    std::optional<QString> query = {}) const;

    // The map elements of a collection. "media" is read as one compact page of at most `limit`;
    // other collections follow the server's pages while it reports more at a later offset, up to
    // the settings' bounds. Elements of a page beyond `limit` are ignored.
    QCoro::Task<QList<QVariantMap>> fetchCollection(QString collection, std::optional<media::MediaType> kind = {},
                                                    std::optional<QString> genre = {}, int limit = 200) const;

    // The loaders behind the streams.
    QCoro::Task<QList<media::MediaItem>> loadMediaList(CatalogPublisher<QList<media::MediaItem>> publish) const;
    QCoro::Task<QList<media::PromoBanner>> loadPromoBanners() const;
    QCoro::Task<QList<media::GenreSection>> loadGenreSections() const;
    QCoro::Task<std::optional<media::MediaItem>> loadMediaItem(QString id) const;

private:
    CatalogCache& cache() const;

    services::FirebaseAccess firebase_;
    std::shared_ptr<CatalogCache> cache_;
    // Shared with loads that outlive the repository.
    std::shared_ptr<const http::HttpClient> client_;
};

}  // namespace solv::catalogue
