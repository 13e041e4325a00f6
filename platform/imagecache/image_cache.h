// Disk cache of downloaded files (posters), keyed by URL, with an age limit, a file-count limit
// and a total size limit. Downloads are written to disk block by block on the thread pool, each
// capped in size, and only a few run at once so that they never take all of the host's
// connections.
//
// Files live in QDir::tempPath() + "/" + key, next to an index "<key>.json" of
// {url hash, file name, stored at, last used}. File names are the SHA-256 of the URL plus ".img",
// so neither the folder nor the index holds the URL itself (URLs may carry tokens).
#pragma once

#include "platform/async/limiter.h"
#include "platform/async/single_flight.h"
#include "platform/http/http_client.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace solv::imagecache {

struct CacheConfig {
    // Folder and index name; a plain name, not a path.
    QString key;
    // An entry this old (counted from when it was stored) is fetched again.
    std::chrono::milliseconds stalePeriod{0};
    // The least recently used entries go first beyond this count; 0 or less: no limit.
    int maxFiles = 0;
    // ... and beyond this many bytes in all; 0 or less: no limit.
    qint64 maxTotalBytes = kDefaultMaxTotalBytes;
    // A download longer than this fails (http::HttpErrorKind::BodyTooLarge) and leaves nothing.
    qint64 maxFileBytes = http::bodyLimits(http::BodyKind::Poster).maxBytes;
    // Downloads beyond this many at once wait for one to end.
    int maxConcurrentDownloads = kDefaultMaxConcurrentDownloads;

    static constexpr qint64 kDefaultMaxTotalBytes = 200 * http::kMiB;
    static constexpr int kDefaultMaxConcurrentDownloads = 4;
};

// One manager per key in a process: the index is this object's own. Used on one thread. A download
// still under way when the manager is destroyed fails (std::runtime_error) and stores nothing.
class CacheManager {
public:
    // Time-outs so that a stalled server does not hold a download forever.
    static http::HttpClientOptions defaultHttpOptions();

    // Throws std::invalid_argument for an empty key or one that is not a plain name.
    explicit CacheManager(CacheConfig config, http::HttpClientOptions httpOptions = defaultHttpOptions());
    ~CacheManager();
    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;

    QString folder() const;

    // The local path of the URL's file, downloaded first when it is missing or stale. Concurrent
    // calls for one URL share one download. A failed download (http::HttpException, or
    // std::runtime_error when the file cannot be written) leaves no file and no entry.
    QCoro::Task<QString> getFile(QString url, http::HeaderList headers = {});
    void removeFile(const QString& url);
    void emptyCache();

    // The index and the downloads' shared state, which the downloads hold only weakly.
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace solv::imagecache
