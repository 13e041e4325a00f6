// One attempt of a download: continue what the bridge already holds for a source with an HTTP
// range request guarded by the stored entity tag, check that the answer really continues the
// stored bytes, and hand the body to the bridge in slices of at most 1 MiB. The application never
// writes the video bytes itself.
#pragma once

#include "app/downloads/vault_bridge.h"
#include "platform/http/http_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace solv::downloads {

// The download engine's own failures. what() is the message without the service's name.
class DownloadException : public std::runtime_error {
public:
    explicit DownloadException(const QString& message);
    [[nodiscard]] const QString& message() const { return message_; }

private:
    QString message_;
};

inline constexpr qsizetype kMaxUploadSlice = 1024 * 1024;

struct ResumableFetch {
    http::HttpClient http{http::HttpClientOptions{}};
    std::shared_ptr<VaultBridge> bridge{};
    QString url{};
    // The target vault path followed by ".part".
    QString partPath{};
    http::CancelToken cancelToken{};
    // From downloadFileName; names the media type too.
    QString fileName{};
    std::function<void(qint64 received, qint64 total)> onProgress{};
    // Restart notices for the download's status line.
    std::function<void(const QString& status)> onStatus{};
};

// Completes when the bridge holds the whole source. Fails with DownloadException, the HTTP
// client's HttpException (a pause or remove: HttpErrorKind::Cancelled) or the bridge's failures.
[[nodiscard]] QCoro::Task<void> fetchResumable(ResumableFetch fetch);

// The number after the final "/" or "*/" of "Content-Range"; -1 without one.
[[nodiscard]] qint64 contentRangeTotal(const http::HttpHeaders& headers);
// contentRangeTotal when above 0, else `offset` plus a positive "Content-Length", else -1.
[[nodiscard]] qint64 expectedTotalBytes(const http::HttpHeaders& headers, qint64 offset);

// `block` cut, in order, into pieces of at most kMaxUploadSlice bytes.
[[nodiscard]] QList<QByteArray> uploadSlices(const QByteArray& block);

// Throws the HTTP client's cancellation failure when `token` has been cancelled.
void throwIfCancelled(const http::CancelToken& token);

}  // namespace solv::downloads
