/*
 * Runs protected downloads through one queue shared by every service handle. A start builds an
 * entry, enqueueDownload records a task, and startQueuedDownloads grants up to kSlots slots in
 * arrival order. The granted worker retries the resumable fetch, checks the size and has the
 * bridge finish or seal the vault file. runStart then registers the result and drops its row. A
 * stop marks the task, cancels its token, waits for its finished promise, then pauses or removes
 * it, with one shared stop run per task. Every row change replaces the whole entries list and
 * recomputes the current download.
 */
#include "app/downloads/download_service.h"

#include "app/downloads/saved_download_history.h"

#include "app/media/link_rules.h"
#include "app/ui/text_helpers.h"
#include "platform/async/promise.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <vector>

namespace solv::downloads {

using http::HttpErrorKind;
using http::HttpException;

namespace {

constexpr int kSlots = 3;
constexpr int kAttempts = 3;
// After the fetch, fewer bytes than this count as no video: the data is removed and the start
// fails.
constexpr qint64 kMinPlayableBytes = 1024;

QString errorTextOf(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        // Non-std exceptions get a fixed text; a null pointer gives "".
        return QStringLiteral("Download failed");
    }
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpException& failure) {
        return failure.kind() == HttpErrorKind::Cancelled;
    } catch (...) {
        return false;
    }
}

QString targetKey(const QString& path) {
    return pathKey(path);
}

// Ends after `duration`, or at once when `token` is cancelled.
QCoro::Task<void> waitUnlessCancelled(std::chrono::milliseconds duration, http::CancelToken token) {
    async::Promise<void> woken;
    // Whichever fires first, the timer or the token, wakes the wait. The subscription is dropped
    // afterwards, while the timer is left to run out.
    QTimer::singleShot(duration, [woken] { woken.setValue(); });
    const quint64 subscription = token.subscribe([woken] { woken.setValue(); });
    co_await woken.wait();
    token.unsubscribe(subscription);
}

}  // namespace

DownloadEntry DownloadEntry::copyWith(const Changes& changes) const {
    // Fields outside Changes, such as progress and the byte counts, carry over unchanged.
    DownloadEntry copy = *this;
    if (changes.id) copy.id = *changes.id;
    if (changes.queued) copy.queued = *changes.queued;
    if (changes.statusText) copy.statusText = *changes.statusText;
    if (changes.completed) copy.completed = *changes.completed;
    if (changes.paused) copy.paused = *changes.paused;
    copy.error = changes.error;
    return copy;
}

QString DownloadEntry::errorText() const {
    return errorTextOf(error);
}

// One download that is waiting or running.
struct DownloadTask {
    // Replaced on every progress or status change; the list row mirrors it.
    DownloadEntry entry;
    std::shared_ptr<VaultBridge> bridge;
    http::CancelToken cancelToken;
    async::Promise<void> slotGranted;
    async::Promise<void> finished;
    // True only between the grant in startQueuedDownloads and release; it is counted in
    // runningCount.
    bool holdsSlot = false;
    // Set by runStop or runStopAll. It silences progress and status updates and makes
    // startQueuedDownloads skip the task.
    bool stopRequested = false;
    bool removeRequested = false;
    // The one stop run, shared by every caller.
    std::optional<async::Promise<void>> stopRun;
};

using TaskPtr = std::shared_ptr<DownloadTask>;

struct DownloadState::Queue {
    // A task stays in active from enqueue until it is forgotten. waiting holds only the tasks not
    // yet granted, in arrival order.
    std::vector<TaskPtr> active;
    std::deque<TaskPtr> waiting;
    // Only grows, so an id is never reused within one process.
    qint64 nextDownloadNumber = 0;
    int runningCount = 0;

    TaskPtr find(const QString& id) const {
        const auto found = std::find_if(active.begin(), active.end(), [&](const TaskPtr& t) { return t->entry.id == id; });
        return found == active.end() ? nullptr : *found;
    }
    // Only active is touched; waiting is trimmed by startQueuedDownloads or runStop.
    void forget(const TaskPtr& task) { std::erase(active, task); }
};

DownloadState::DownloadState() : queue_(std::make_unique<Queue>()) {}
DownloadState::~DownloadState() = default;

struct DownloadService::Shared {
    std::shared_ptr<DownloadState> state;
    std::shared_ptr<VaultBridge> bridge;
    std::shared_ptr<SavedDownloadRegistrar> registrar;
    QString folder;
    DownloadTimings timings;
    http::HttpClient http;

    DownloadState::Queue& queue() const { return state->queue(); }

    void refreshCurrentDownload() const {
        const QList<DownloadEntry>& entries = state->entries.value();
        // The first entry that is neither paused, completed nor failed wins, otherwise the last
        // entry. [paused A, running B] gives B; [paused A, failed C] gives C.
        const auto running = std::find_if(entries.begin(), entries.end(), [](const DownloadEntry& e) {
            return !e.paused && !e.completed && !e.error;
        });
        if (running != entries.end()) {
            state->current.set(*running);
        } else if (!entries.isEmpty()) {
            state->current.set(entries.last());
        } else {
            state->current.set(std::nullopt);
        }
    }

    void replaceDownloadEntry(const TaskPtr& task, DownloadEntry entry) const {
        task->entry = entry;
        // The list is copied, edited and set back whole, so observers see one change.
        QList<DownloadEntry> entries = state->entries.value();
        for (DownloadEntry& listed : entries) {
            if (listed.id == entry.id) listed = entry;
        }
        state->entries.set(entries);
        refreshCurrentDownload();
    }

    void removeDownloadEntry(const QString& id) const {
        QList<DownloadEntry> entries = state->entries.value();
        entries.removeIf([&](const DownloadEntry& e) { return e.id == id; });
        state->entries.set(entries);
        refreshCurrentDownload();
    }

    // A worker's status line; dropped once a stop was asked for, so that "Pausing..." stays.
    void updateTaskStatus(const TaskPtr& task, const QString& text, std::exception_ptr error = {}) const {
        if (task->stopRequested) return;
        replaceDownloadEntry(task, task->entry.copyWith({.statusText = text, .error = std::move(error)}));
    }

    void startQueuedDownloads() const {
        DownloadState::Queue& q = queue();
        // A task stopped while waiting is popped without taking a slot, and the loop goes on
        // filling slots. With 2 running and [stopped X, Y, Z] waiting, only Y starts.
        while (q.runningCount < kSlots && !q.waiting.empty()) {
            const TaskPtr task = q.waiting.front();
            q.waiting.pop_front();
            if (task->stopRequested) continue;
            task->holdsSlot = true;
            ++q.runningCount;
            replaceDownloadEntry(task, task->entry.copyWith({.queued = false, .statusText = QStringLiteral("Preparing download...")}));
            // Setting the promise wakes the runStart that is waiting on it.
            task->slotGranted.setValue();
        }
    }

    // Runs in the same pass as the start that named the target: no stop-all can come between them.
    TaskPtr enqueueDownload(const DownloadEntry& built) const {
        DownloadState::Queue& q = queue();
        // Comparing pathKey of the vault path makes a second start for the same inputs fail while
        // the first is still active. Otherwise two workers would share one part file.
        const QString key = targetKey(built.targetPath);
        for (const TaskPtr& task : q.active) {
            if (targetKey(task->entry.targetPath) == key) {
                throw DownloadException(QStringLiteral("This video is already downloading. Use its download controls."));
            }
        }
        // Only when nothing is active and no current download is held is the list reset before the
        // new row goes in.
        if (q.active.empty() && !state->current.value()) state->entries.set({});

        ++q.nextDownloadNumber;
        auto task = std::make_shared<DownloadTask>();
        task->entry = built.copyWith({.id = QStringLiteral("download-%1").arg(q.nextDownloadNumber),
                                      .queued = true,
                                      .statusText = QStringLiteral("Queued")});
        task->bridge = bridge;
        q.active.push_back(task);

        QList<DownloadEntry> entries = state->entries.value();
        // An earlier row for the same target, such as a paused or failed attempt, is replaced, so
        // a resume or retry shows one card.
        entries.removeIf([&](const DownloadEntry& e) { return targetKey(e.targetPath) == key; });
        entries.append(task->entry);
        state->entries.set(entries);

        q.waiting.push_back(task);
        startQueuedDownloads();
        // A task that got a slot was already refreshed through replaceDownloadEntry.
        if (!task->holdsSlot) refreshCurrentDownload();
        return task;
    }

    void release(const TaskPtr& task) const {
        DownloadState::Queue& q = queue();
        if (task->holdsSlot) {
            task->holdsSlot = false;
            --q.runningCount;
        }
        // finished is set before forgetting, so a waiting stop run can go on. With a stop run, the
        // task stays in active and runStop forgets it after settling, so find(id) keeps working
        // meanwhile.
        task->finished.setValue();
        if (!task->stopRun) q.forget(task);
        startQueuedDownloads();
    }

    void settleStopped(const TaskPtr& task) const {
        if (task->removeRequested) {
            removeDownloadEntry(task->entry.id);
        } else {
            replaceDownloadEntry(task, task->entry.copyWith({.queued = false,
                                                             .statusText = QStringLiteral("Download paused"),
                                                             .completed = false,
                                                             .paused = true}));
        }
    }

    // A remove that could not delete the partial data keeps the entry, stopped, with the failure
    // on it; the failure is passed on as well.
    [[noreturn]] void keepWithRemoveFailure(const QString& id, std::exception_ptr failure) const {
        QList<DownloadEntry> entries = state->entries.value();
        for (DownloadEntry& listed : entries) {
            if (listed.id != id) continue;
            listed = listed.copyWith({.queued = false,
                                      .statusText = QStringLiteral("Download paused"),
                                      .completed = false,
                                      .paused = true,
                                      .error = failure});
            // The live task's copy is updated too, so later replaceDownloadEntry calls start from
            // the failed state.
            if (const TaskPtr task = queue().find(id)) task->entry = listed;
        }
        state->entries.set(entries);
        refreshCurrentDownload();
        std::rethrow_exception(failure);
    }

    void stopInactiveDownload(const QString& id, bool remove) const {
        QList<DownloadEntry> entries = state->entries.value();
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const DownloadEntry& e) { return e.id == id; });
        // Completed rows and unknown ids are left as they are.
        if (found == entries.end() || found->completed) return;
        if (remove) {
            try {
                // A row with no task may still have partial data on disk, so a remove deletes it
                // before dropping the row.
                if (!found->targetPath.isEmpty()) deletePartialFiles(found->targetPath);
            } catch (...) {
                keepWithRemoveFailure(id, std::current_exception());
            }
            removeDownloadEntry(id);
            return;
        }
        *found = found->copyWith({.queued = false, .statusText = QStringLiteral("Download paused"), .paused = true});
        state->entries.set(entries);
        refreshCurrentDownload();
    }

    // Reached from runStopAll only when there are neither active tasks nor rows, but a current
    // download may still be held.
    void stopLoneCurrentDownload(bool remove) const {
        const auto& current = state->current.value();
        if (!current || current->completed) return;
        if (remove) {
            try {
                if (!current->targetPath.isEmpty()) deletePartialFiles(current->targetPath);
            } catch (...) {
                state->current.set(current->copyWith({.statusText = QStringLiteral("Download paused"),
                                                      .paused = true,
                                                      .error = std::current_exception()}));
                throw;
            }
            state->current.set(std::nullopt);
        } else {
            state->current.set(current->copyWith({.statusText = QStringLiteral("Download paused"), .paused = true}));
        }
    }
};

namespace {

using Shared = std::shared_ptr<const DownloadService::Shared>;

QCoro::Task<CompletedDownload> runDownloadWorker(Shared d, TaskPtr task) {
    // entry refers to task->entry, which the callbacks below reassign, so the values needed later
    // are copied up front.
    const DownloadEntry& entry = task->entry;
    const QString targetPath = entry.targetPath;
    const QString url = entry.url;
    const QString folder = QFileInfo(targetPath).absolutePath();
    if (!QDir().mkpath(folder)) throw std::runtime_error("The download folder could not be written.");
    ensureVaultMarker(folder);
    const QString partPath = targetPath + QStringLiteral(".part");
    const QString fileName = downloadFileName(url, entry.source.title);

    const auto onProgress = [d, task](qint64 received, qint64 total) {
        if (task->stopRequested) return;
        const DownloadEntry& old = task->entry;
        // A fresh entry drops any earlier error and the queued, paused and completed flags.
        // Progress stays none unless the total is positive; 5 MiB of 20 MiB gives 0.25.
        DownloadEntry next{.source = old.source,
                           .id = old.id,
                           .url = old.url,
                           .targetPath = old.targetPath,
                           .receivedBytes = received,
                           .totalBytes = total};
        if (total > 0) {
            next.progress = double(received) / double(total);
            next.statusText = ui::formatByteSize(received) + QStringLiteral(" / ") + ui::formatByteSize(total);
        } else {
            next.statusText = ui::formatByteSize(received);
        }
        d->replaceDownloadEntry(task, next);
    };
    const auto onStatus = [d, task](const QString& text) { d->updateTaskStatus(task, text); };

    // Success breaks out, and a cancellation is rethrown at once. The kAttempts-th failure is
    // shown and thrown. Otherwise the loop waits attempt × retryWaitUnit (2 s, then 4 s with the
    // default timings), then checks for a stop. Each attempt builds a new ResumableFetch over the
    // same partPath.
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            ResumableFetch fetch{d->http, task->bridge, url, partPath, task->cancelToken, fileName, onProgress, onStatus};
            co_await fetchResumable(std::move(fetch));
            break;
        } catch (...) {
            failure = std::current_exception();
        }
        if (isCancellation(failure)) std::rethrow_exception(failure);
        if (attempt == kAttempts) {
            d->updateTaskStatus(task, QStringLiteral("Download failed"), failure);
            std::rethrow_exception(failure);
        }
        d->updateTaskStatus(task, QStringLiteral("Connection interrupted. Retrying %1/%2...").arg(attempt).arg(kAttempts));
        co_await waitUnlessCancelled(attempt * d->timings.retryWaitUnit, task->cancelToken);
        throwIfCancelled(task->cancelToken);
    }

    // A value means the bridge holds the data as a stream; otherwise the size comes from partInfo
    // on the part file.
    const auto stream = co_await task->bridge->streamInfo(partPath, url);
    const bool streamMode = stream.has_value();
    const qint64 size = streamMode ? stream->size : co_await task->bridge->partInfo(partPath, url);
    if (size < kMinPlayableBytes) {
        if (streamMode) {
            co_await task->bridge->removeStream(partPath, url);
        } else {
            deleteFileIfPresent(partPath);
        }
        throw DownloadException(QStringLiteral("The server did not return a playable video."));
    }
    // A stop that came in during the size check ends the work here, before finishing or sealing
    // starts.
    throwIfCancelled(task->cancelToken);
    d->updateTaskStatus(task, streamMode ? QStringLiteral("Finishing download...") : QStringLiteral("Protecting video..."));
    if (streamMode) {
        co_await task->bridge->finishStream(partPath, url);
    } else {
        // Named: g++ 12 miscompiles braced lists inside co_await.
        const QStringList parts{partPath};
        co_await task->bridge->seal(parts, targetPath, fileName, size);
    }
    // The part file was the seal's input and is no longer needed once the vault file exists.
    deleteFileIfPresent(partPath);
    co_return CompletedDownload{targetPath, size};
}

QCoro::Task<CompletedDownload> runStart(Shared d, DownloadRequest request) {
    media::TitleSource source = request.source;
    // A source URL of only blanks counts as missing, and the download URL stands in for it.
    const bool hasSource = !source.sourceUrl.trimmed().isEmpty();
    if (!hasSource) source.sourceUrl = request.url;
    // With no source, media id or series context there is no identity, so the vault path has no
    // digest.
    const QString identity =
        (hasSource || !source.mediaId.isEmpty() || source.seriesPlayback)
            ? downloadIdentityJson(source.sourceUrl, source.mediaId, source.seriesPlayback)
            : QString();
    const DownloadEntry built{.source = source,
                              .url = request.url,
                              .targetPath = vaultTargetPath(d->folder, request.url, source.title, identity),
                              .statusText = QStringLiteral("Preparing protected download...")};
    // A duplicate target throws here, before any task exists, so nothing needs releasing.
    const TaskPtr task = d->enqueueDownload(built);

    std::optional<CompletedDownload> result;
    std::exception_ptr failure;
    try {
        co_await task->slotGranted.wait();
        throwIfCancelled(task->cancelToken);
        result = co_await runDownloadWorker(d, task);
        // Marked before registration, so a stop that arrives now finds the task completed and
        // leaves it alone.
        task->entry.completed = true;
        QString scope;
        if (source.seriesPlayback) {
            scope = QStringLiteral("episode");
        } else if (!source.mediaId.isEmpty()) {
            scope = QStringLiteral("movie");
        }
        FinishedDownload record{.source = source,
                                .path = result->path,
                                .savedAt = QDateTime::currentDateTime(),
                                .fileSize = result->size,
                                .contentScope = scope};
        co_await d->registrar->registerSavedDownload(std::move(record));
        // The row goes only once the history holds the record; a registration failure takes the
        // failure path and shows "Download failed".
        d->removeDownloadEntry(task->entry.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A cancelled token marks the failure as a stop, whatever exception actually ended the
        // run.
        if (task->cancelToken.isCancelled()) {
            // A remove settles in its stop run, once the partial data is gone (or could not be).
            if (!task->removeRequested) d->settleStopped(task);
        } else {
            d->replaceDownloadEntry(task, task->entry.copyWith({.queued = false,
                                                                .statusText = QStringLiteral("Download failed"),
                                                                .completed = false,
                                                                .error = failure}));
        }
    }
    // Runs on success and failure alike, giving back the slot and setting finished.
    d->release(task);
    if (failure) std::rethrow_exception(failure);
    co_return *result;
}

QCoro::Task<void> runStop(Shared d, TaskPtr task) {
    // The order matters. Marking comes first so worker updates stop. The token is cancelled and
    // the task is pulled from waiting. slotGranted is set so a waiting start wakes into
    // throwIfCancelled. A running transfer is cancelled at the bridge. Settling happens only after
    // finished.
    task->stopRequested = true;
    d->replaceDownloadEntry(task, task->entry.copyWith({.statusText = task->removeRequested
                                                                          ? QStringLiteral("Removing download...")
                                                                          : QStringLiteral("Pausing...")}));
    task->cancelToken.cancel(QString::fromLatin1(http::kDefaultCancelReason));
    std::erase(d->queue().waiting, task);
    task->slotGranted.setValue();
    if (task->holdsSlot) {
        try {
            co_await task->bridge->cancel(task->entry.targetPath);
        } catch (...) {
            // The bridge may have finished or gone; the cancelled transfer ends either way.
        }
    }
    co_await task->finished.wait();

    std::exception_ptr failure;
    bool removeFailed = false;
    // A download that completed before the cancel took effect is left as it is.
    if (!task->entry.completed) {
        try {
            if (task->removeRequested && !task->entry.targetPath.isEmpty()) {
                // The flag stays true only if deletePartialFiles throws, so a settleStopped
                // failure is not treated as a failed remove.
                removeFailed = true;
                deletePartialFiles(task->entry.targetPath);
                removeFailed = false;
            }
            d->settleStopped(task);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Forgotten only after settling, so another stopDownload for this id until now finds the task
    // and joins its stop run.
    d->queue().forget(task);
    if (removeFailed) d->keepWithRemoveFailure(task->entry.id, failure);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> runStopDownload(Shared d, QString id, bool remove) {
    const TaskPtr task = d->queue().find(id);
    if (!task) {
        d->stopInactiveDownload(id, remove);
        co_return;
    }
    if (task->entry.completed) co_return;
    // A remove that joins a running pause still takes effect, because runStop reads
    // removeRequested only after finished.
    if (remove) task->removeRequested = true;
    if (!task->stopRun) {
        task->stopRun = async::Promise<void>();
        task->stopRun->settleFrom(runStop(d, task));
    }
    co_await task->stopRun->wait();
}

QCoro::Task<void> runStopAll(Shared d, bool remove) {
    DownloadState::Queue& q = d->queue();
    QStringList ids;
    for (const TaskPtr& task : q.active) {
        ids.append(task->entry.id);
        // Every active task is marked first, so none is granted a slot while the stops are being
        // set up.
        task->stopRequested = true;
    }
    for (const DownloadEntry& entry : d->state->entries.value()) {
        if (!ids.contains(entry.id)) ids.append(entry.id);
    }
    if (ids.isEmpty()) {
        d->stopLoneCurrentDownload(remove);
        co_return;
    }
    QList<async::Promise<void>> stops;
    // Each stop starts at once; all are awaited, and the first failure is rethrown only after
    // every stop has ended.
    for (const QString& id : ids) {
        stops.append(async::Promise<void>());
        stops.last().settleFrom(runStopDownload(d, id, remove));
    }
    std::exception_ptr first;
    for (const auto& stop : stops) {
        try {
            co_await stop.wait();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace

DownloadService::DownloadService(std::shared_ptr<DownloadState> state, std::shared_ptr<VaultBridge> bridge,
                                 std::shared_ptr<SavedDownloadRegistrar> registrar, QString folder,
                                 DownloadTimings timings)
    : d_(std::make_shared<const Shared>(Shared{std::move(state), std::move(bridge), std::move(registrar),
                                               std::move(folder), timings, http::HttpClient()})) {}

QCoro::Task<CompletedDownload> DownloadService::startProtectedDownload(DownloadRequest request) const {
    return runStart(d_, std::move(request));
}

QCoro::Task<void> DownloadService::stopDownload(QString id, bool remove) const {
    return runStopDownload(d_, std::move(id), remove);
}

QCoro::Task<void> DownloadService::stopAllDownloads(bool remove) const {
    return runStopAll(d_, remove);
}

const async::ObservableValue<QList<DownloadEntry>>& DownloadService::downloadEntries() const {
    return d_->state->entries;
}

const async::ObservableValue<std::optional<DownloadEntry>>& DownloadService::currentDownload() const {
    return d_->state->current;
}

const QString& DownloadService::folder() const {
    return d_->folder;
}

QCoro::Task<void> startDownloadFromPage(DownloadService service, DownloadRequest request, int requestGeneration,
                                        DownloadPage page) {
    // A stale request generation or a busy page drops the request before anything starts.
    if (page.view.isNull() || page.isBusy() || !page.isSessionCurrent(requestGeneration)) co_return;
    page.setBusy(true);
    page.setBusy(false);
    if (request.source.sourceUrl.isEmpty()) request.source.sourceUrl = request.url;
    const QString url = request.url;
    const QString title = request.source.title;

    std::exception_ptr failure;
    try {
        co_await service.startProtectedDownload(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    // Once the page is gone or the session has changed, the outcome is dropped without a notice.
    if (page.view.isNull() || !page.isSessionCurrent(requestGeneration)) co_return;
    if (!failure) {
        page.refreshSavedList();
        co_return;
    }
    const auto& entries = service.downloadEntries().value();
    // The entry id is unknown here, so the card is matched by URL and title.
    const bool onCard = std::any_of(entries.begin(), entries.end(), [&](const DownloadEntry& e) {
        return e.url == url && e.source.title == title;
    });
    QString notice;
    try {
        std::rethrow_exception(failure);
    } catch (const HttpException& error) {
        // A pause or remove stopped it: the card says so, or is gone as asked.
        if (error.kind() != HttpErrorKind::Cancelled) notice = media::normalizePlaybackError(error);
    } catch (const DownloadException& error) {
        // A DownloadException whose text mentions "cancel" is treated like a cancellation and
        // gives no notice.
        if (!QString::fromUtf8(error.what()).toLower().contains(QLatin1String("cancel"))) {
            notice = media::normalizePlaybackError(error);
        }
    } catch (const std::exception& error) {
        notice = media::normalizePlaybackError(error);
    } catch (...) {
        notice = media::normalizePlaybackError(QStringLiteral("Download failed"));
    }
    if (!onCard && !notice.isEmpty()) page.showNotice(notice);
}

}  // namespace solv::downloads
