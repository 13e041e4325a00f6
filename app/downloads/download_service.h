// The download manager: turns a request to download one source of a title into a protected vault
// file. One process-wide DownloadState holds the list the downloads page shows, the current
// download and the queue; any number of DownloadService handles work on it. At most three
// downloads run at once, the others wait in arrival order; each runs up to three attempts of the
// resumable fetch, has the bridge finish the vault file and hands the result to the history.
#pragma once

#include "app/downloads/download_names.h"
#include "app/downloads/resumable_fetch.h"
#include "app/downloads/vault_bridge.h"
#include "app/media/series_playback_context.h"
#include "app/media/title_source.h"
#include "platform/async/observable_value.h"
#include "platform/http/http_client.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace solv::downloads {

using media::SeriesPlaybackContext;

// One row of the downloads list. Progress changes build a whole new entry; copyWith changes only
// the id, the queue flag, the status, the completion, the pause and the error.
struct DownloadEntry {
    // Its source URL is the request's, or the download URL when the request named none.
    media::TitleSource source{};
    QString id{};  // "download-<n>", "" until queued
    bool queued = false;
    QString url{};
    QString targetPath{};
    std::optional<double> progress{};  // none while the total is unknown
    qint64 receivedBytes = 0;
    qint64 totalBytes = -1;
    QString statusText{};
    std::exception_ptr error{};
    bool completed = false;
    bool paused = false;

    struct Changes {
        std::optional<QString> id{};
        std::optional<bool> queued{};
        std::optional<QString> statusText{};
        std::optional<bool> completed{};
        std::optional<bool> paused{};
        // Taken as given: a copy without one clears the error.
        std::exception_ptr error{};
    };
    [[nodiscard]] DownloadEntry copyWith(const Changes& changes) const;

    // The failure's text, "" without one.
    [[nodiscard]] QString errorText() const;

    friend bool operator==(const DownloadEntry&, const DownloadEntry&) = default;
};

// What to download.
struct DownloadRequest {
    QString url{};
    // Its source URL is the source the request came from (a post link); "" when it is `url` itself.
    media::TitleSource source{};
};

struct CompletedDownload {
    QString path;
    qint64 size = 0;  // bytes the bridge held before finishing
};

// A finished download as the saved history records it.
struct FinishedDownload {
    media::TitleSource source;
    QString path;
    QDateTime savedAt;
    qint64 fileSize = 0;
    QString contentScope;  // "episode", "movie" or ""
};

// The download manager's only view of the saved history.
class SavedDownloadRegistrar {
public:
    virtual ~SavedDownloadRegistrar() = default;
    // Completes once the record is stored; throws when it cannot be.
    [[nodiscard]] virtual QCoro::Task<void> registerSavedDownload(FinishedDownload download) = 0;
};

struct DownloadTimings {
    // Attempt j's failure waits j times this before the next attempt.
    std::chrono::milliseconds retryWaitUnit = std::chrono::seconds(2);
};

// The process-wide download state: one instance, owned by the composition root. Nothing of it is
// stored; after a restart only the bridge's partial files remain.
class DownloadState {
public:
    DownloadState();
    ~DownloadState();
    DownloadState(const DownloadState&) = delete;
    DownloadState& operator=(const DownloadState&) = delete;

    // In the order added; every change replaces the whole list.
    async::ObservableValue<QList<DownloadEntry>> entries;
    async::ObservableValue<std::optional<DownloadEntry>> current;

    // The service's own bookkeeping: tasks, the queue and slots.
    struct Queue;
    [[nodiscard]] Queue& queue() const { return *queue_; }

private:
    std::unique_ptr<Queue> queue_;
};

class DownloadService {
public:
    DownloadService(std::shared_ptr<DownloadState> state, std::shared_ptr<VaultBridge> bridge,
                    std::shared_ptr<SavedDownloadRegistrar> registrar, QString folder = downloadsDirectory(),
                    DownloadTimings timings = {});

    // Completes with the finished vault file once the history holds it; fails with the
    // download's failure (a pause or remove: the HTTP client's cancellation).
    [[nodiscard]] QCoro::Task<CompletedDownload> startProtectedDownload(DownloadRequest request) const;
    // Completes when the download is paused, or removed with its partial data.
    [[nodiscard]] QCoro::Task<void> stopDownload(QString id, bool remove) const;
    // Stops every download, and any start already on its way.
    [[nodiscard]] QCoro::Task<void> stopAllDownloads(bool remove = false) const;

    [[nodiscard]] const async::ObservableValue<QList<DownloadEntry>>& downloadEntries() const;
    [[nodiscard]] const async::ObservableValue<std::optional<DownloadEntry>>& currentDownload() const;
    [[nodiscard]] const QString& folder() const;

    // Held by every copy of the handle and by its running coroutines.
    struct Shared;

private:
    std::shared_ptr<const Shared> d_;
};

// What the downloads page lends to a start it runs.
struct DownloadPage {
    // The page; once it is gone, results are dropped silently.
    QPointer<QObject> view;
    std::function<bool()> isBusy;
    std::function<void(bool)> setBusy;
    std::function<bool(int generation)> isSessionCurrent;
    std::function<void()> refreshSavedList;
    // A 4-second notice.
    std::function<void(const QString& text)> showNotice;
};

// The downloads page's start of a new request, a resume or a retry. A failure shown on its card,
// or one that only says the download was cancelled, gives no notice; failures are never passed on.
[[nodiscard]] QCoro::Task<void> startDownloadFromPage(DownloadService service, DownloadRequest request,
                                                      int requestGeneration, DownloadPage page);

}  // namespace solv::downloads
