/*
 * Feeds the Downloads page with two keyed row models: one for downloads in progress, built from
 * the download service's entries and current download, and one for saved videos, loaded from the
 * history. componentComplete must run before anything else. It picks the services, records the
 * current entry keys, subscribes to both download streams, builds the rows, starts a saved-list
 * load and, when a request came with the page, starts that download. Later entry changes rebuild
 * the active rows, and a key that disappears triggers a saved-list reload. Start, stop, refresh
 * and delete run detached and reach the model through a QPointer, so they do nothing once the
 * model is gone.
 */
#include "app/downloads/downloads_screen.h"

#include "app/media/link_rules.h"
#include "app/ui/notices.h"
#include "app/ui/text_helpers.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"

#include <QRegularExpression>

#include <algorithm>

namespace solv::downloads {

QString normalizeSavedTitle(const QString& text) {
    // Both patterns expect lower case, so the text is lowered first. For example, "Show - Episode
    // 3 (HD)" becomes "show - episode 3 (hd)", then "show" once the tail is removed.
    static const QRegularExpression episodeTail(QStringLiteral("\\s+-\\s+episode\\s+\\d+.*$"));
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    QString normalized = text.toLower();
    normalized.remove(episodeTail);
    normalized.remove(other);
    return normalized;
}

std::optional<media::MediaItem> findCatalogueItemForTitle(const QString& title,
                                                              const QList<media::MediaItem>& items) {
    const QString wanted = normalizeSavedTitle(title);
    // An empty wanted title would be contained in every candidate, so it matches nothing instead.
    if (wanted.isEmpty()) return std::nullopt;
    for (const media::MediaItem& item : items) {
        const QString candidate = normalizeSavedTitle(item.title);
        // Empty candidates are skipped for the same reason: "" is contained in any wanted title.
        if (candidate.isEmpty()) continue;
        // Containment works in both directions and the first item in list order wins. For example,
        // wanted "showseason2" takes the first candidate "show".
        if (candidate == wanted || wanted.contains(candidate) || candidate.contains(wanted)) return item;
    }
    return std::nullopt;
}

bool hasThumbnail(const SavedDownload& record) {
    return !record.source.thumbnailBase64.trimmed().isEmpty() ||
           !record.source.thumbnailUrl.trimmed().isEmpty();
}

// Records are taken by value and the changed copy is returned. Only records with neither a base64
// nor a URL thumbnail are changed, and both fields are overwritten from the matched item.
QList<SavedDownload> withCatalogueThumbnails(QList<SavedDownload> records, const QList<media::MediaItem>& items) {
    for (SavedDownload& record : records) {
        if (hasThumbnail(record)) continue;
        if (const auto item = findCatalogueItemForTitle(record.source.title, items)) {
            record.source.thumbnailUrl = item->posterUrl;
            record.source.thumbnailBase64 = item->posterBase64;
        }
    }
    return records;
}

namespace {

QString entryKey(const DownloadEntry& entry) {
    // Entries without an id fall back to their target path, so rows and the key lookups in
    // shownEntry still have a key.
    return entry.id.isEmpty() ? entry.targetPath : entry.id;
}

QString stateIcon(const DownloadEntry& entry) {
    // Checks run in priority order: error, then queued, then paused. An unpaused entry counts as
    // "done" only at a progress of exactly 1.0; a missing progress gives "downloading".
    if (entry.error) return QStringLiteral("error");
    if (entry.queued) return QStringLiteral("queued");
    if (!entry.paused) return entry.progress == 1.0 ? QStringLiteral("done") : QStringLiteral("downloading");
    return QStringLiteral("paused");
}

}  // namespace

QString downloadStatusLine(const DownloadEntry& entry) {
    static const QString protecting = QStringLiteral("Protecting video...");
    // Queued wins. The protecting text passes through unchanged. With no bytes yet, the service's
    // own status text is shown. With an unknown total, only the received size is shown. Otherwise
    // the line is "received / total", with a completed or paused suffix.
    if (entry.queued) return QStringLiteral("Waiting for a download slot...");
    if (entry.statusText == protecting) return protecting;
    if (entry.receivedBytes <= 0) return entry.statusText;
    if (entry.totalBytes < 1) return ui::formatByteSize(entry.receivedBytes) + QStringLiteral(" downloaded");
    QString line = ui::formatByteSize(entry.receivedBytes) + QStringLiteral(" / ") +
                   ui::formatByteSize(entry.totalBytes);
    if (entry.completed) line += QStringLiteral(" complete");
    else if (entry.paused) line += QStringLiteral(" • Paused");
    return line;
}

QString downloadPercentText(const DownloadEntry& entry) {
    if (entry.queued) return QStringLiteral("Queued");
    if (!entry.progress) return QStringLiteral("--");
    // For example, a progress of 0.456 gives 45.6, which rounds to "46%". A progress of 1.2 is
    // clamped to "100%".
    return QString::number(qRound(std::clamp(*entry.progress * 100.0, 0.0, 100.0))) + u'%';
}

DownloadsScreenModel::DownloadsScreenModel(QObject* parent) : QObject(parent) {}

DownloadsScreenModel::~DownloadsScreenModel() = default;

void DownloadsScreenModel::componentComplete() {
    // useServices may already have set services_; otherwise they are taken from the view.
    if (!services_) services_ = &ui::viewServices<DownloadsViewServices>(this);
    // Keys are seeded before subscribing, so the first entriesChanged compares against the list as
    // it was at start.
    for (const DownloadEntry& entry : services_->downloads.downloadEntries().value()) entryKeys_.insert(entryKey(entry));
    entriesSubscription_ =
        services_->downloads.downloadEntries().listen([this](const QList<DownloadEntry>&) { entriesChanged(); });
    currentSubscription_ =
        services_->downloads.currentDownload().listen([this](const std::optional<DownloadEntry>&) { updateActive(); });
    updateActive();
    refreshSavedList();
    // The request starts after the subscriptions, so its entries reach the rows. The request's own
    // session generation is preferred over the current one.
    if (request_.downloadUrl) {
        start({*request_.downloadUrl, request_.source},
              request_.sessionGeneration.value_or(services_->sessionGeneration()));
    }
}

void DownloadsScreenModel::setRequest(const QVariant& value) {
    // Values of any other type are ignored and no signal is emitted.
    if (!value.canConvert<media::routes::Downloads>()) return;
    request_ = value.value<media::routes::Downloads>();
    emit requestChanged();
}

void DownloadsScreenModel::entriesChanged() {
    QSet<QString> keys;
    for (const DownloadEntry& entry : services_->downloads.downloadEntries().value()) keys.insert(entryKey(entry));
    // A download that left the list finished or was removed: the saved list may have grown.
    const bool someLeft = !entryKeys_.subtract(keys).isEmpty();
    entryKeys_ = keys;
    updateActive();
    if (someLeft) refreshSavedList();
}

QList<DownloadEntry> DownloadsScreenModel::shownEntries() const {
    QList<DownloadEntry> entries;
    if (!services_) return entries;
    entries = services_->downloads.downloadEntries().value();
    // The current download is used only when the entries list is empty, and completed entries are
    // always removed from what is shown.
    if (entries.isEmpty()) {
        if (const auto& current = services_->downloads.currentDownload().value()) entries.append(*current);
    }
    entries.removeIf([](const DownloadEntry& entry) { return entry.completed; });
    return entries;
}

bool DownloadsScreenModel::canResume(const DownloadEntry& entry) const {
    // Resuming also requires a non-blank URL, because start needs it to request the download
    // again.
    return !busy_ && !entry.queued && !entry.url.trimmed().isEmpty() && (entry.paused || entry.error);
}

void DownloadsScreenModel::updateActive() {
    QList<QVariantMap> rows;
    for (const DownloadEntry& entry : shownEntries()) {
        rows.append(QVariantMap{
            {QStringLiteral("key"), entryKey(entry)},
            {QStringLiteral("title"), entry.source.title},
            {QStringLiteral("percentText"), downloadPercentText(entry)},
            {QStringLiteral("progress"), entry.progress ? std::clamp(*entry.progress, 0.0, 1.0) : -1.0},
            {QStringLiteral("indeterminate"), !entry.progress && !entry.queued && !entry.paused},
            {QStringLiteral("statusLine"), downloadStatusLine(entry)},
            {QStringLiteral("errorText"),
             entry.error ? media::normalizePlaybackError(entry.errorText()) : QString()},
            {QStringLiteral("stateIcon"), stateIcon(entry)},
            {QStringLiteral("resumeText"), entry.paused ? QStringLiteral("Resume") : QStringLiteral("Retry")},
            {QStringLiteral("canResume"), canResume(entry)},
            {QStringLiteral("canPause"), !entry.completed && !entry.paused},
            {QStringLiteral("thumbnailUrl"), entry.source.thumbnailUrl.trimmed()},
            {QStringLiteral("thumbnailBase64"), entry.source.thumbnailBase64.trimmed()},
        });
    }
    // Rows are rebuilt in full each time; setRows matches them by "key".
    active_.setRows(rows);
    emit activeChanged();
}

std::optional<DownloadEntry> DownloadsScreenModel::shownEntry(const QString& key) const {
    for (const DownloadEntry& entry : shownEntries()) {
        if (entryKey(entry) == key) return entry;
    }
    return std::nullopt;
}

void DownloadsScreenModel::start(DownloadRequest request, int generation) {
    // Every callback goes through the QPointer, so callbacks that arrive after the model is
    // destroyed do nothing.
    QPointer<DownloadsScreenModel> self(this);
    DownloadPage page{
        this,
        [self] { return self && self->busy_; },
        [self](bool busy) {
            // Nothing happens when the busy value is unchanged, so repeated reports do not rebuild
            // the rows.
            if (!self || self->busy_ == busy) return;
            self->busy_ = busy;
            self->updateActive();
        },
        services_->isSessionCurrent,
        [self] {
            if (self) self->refreshSavedList();
        },
        [notices = &services_->notices](const QString& text) { notices->show(text); },
    };
    async::detach(startDownloadFromPage(services_->downloads, std::move(request), generation, std::move(page)),
                  "download start");
}

void DownloadsScreenModel::resumeDownload(const QString& key) {
    const std::optional<DownloadEntry> entry = shownEntry(key);
    // Only shown entries can be resumed, so a key of a completed or vanished download is ignored.
    // The restart uses the current session generation, not the one the download started with.
    if (!entry || !canResume(*entry)) return;
    start({entry->url, entry->source}, services_->sessionGeneration());
}

void DownloadsScreenModel::pauseDownload(const QString& key) {
    if (const std::optional<DownloadEntry> entry = shownEntry(key))
        async::detach(stop(this, services_->downloads, *entry, false), "download pause");
}

void DownloadsScreenModel::removeDownload(const QString& key) {
    if (const std::optional<DownloadEntry> entry = shownEntry(key))
        async::detach(stop(this, services_->downloads, *entry, true), "download removal");
}

QCoro::Task<void> DownloadsScreenModel::stop(QPointer<DownloadsScreenModel> self, DownloadService downloads,
                                             DownloadEntry entry, bool remove) {
    // An entry without an id stops every download instead of one.
    auto stopping = entry.id.isEmpty() ? downloads.stopAllDownloads(remove) : downloads.stopDownload(entry.id, remove);
    co_await std::move(stopping);
    // Only a removal reloads the saved list; a pause leaves it as it is.
    if (remove && self) self->refreshSavedList();
}

namespace {

QList<QVariantMap> savedVideoRows(const QList<SavedDownload>& saved) {
    QList<QVariantMap> list;
    int number = 0;
    for (const SavedDownload& record : saved) {
        list.append(QVariantMap{
            {QStringLiteral("number"), ++number},
            {QStringLiteral("title"), record.source.title},
            {QStringLiteral("infoText"),
             ui::formatByteSize(record.fileSize) + QStringLiteral(" • ") + ui::formatDate(record.savedAt)},
            {QStringLiteral("protectedVault"), record.path.toLower().endsWith(QLatin1String(".vesk"))},
            {QStringLiteral("thumbnailUrl"), record.source.thumbnailUrl.trimmed()},
            {QStringLiteral("thumbnailBase64"), record.source.thumbnailBase64.trimmed()},
            {QStringLiteral("path"), record.path},
        });
    }
    return list;
}

}  // namespace

void DownloadsScreenModel::refreshSavedList() {
    if (!services_) return;
    // Each call raises the serial, so only the newest refresh writes its results.
    async::detach(refresh(this, services_, ++refreshSerial_), "saved videos refresh");
}

QCoro::Task<void> DownloadsScreenModel::refresh(QPointer<DownloadsScreenModel> self, DownloadsViewServices* services,
                                                int serial) {
    QList<SavedDownload> records;
    bool failed = false;
    try {
        records = co_await services->history.loadSavedDownloads();
        // The catalogue is fetched only when at least one record lacks a thumbnail.
        if (std::any_of(records.cbegin(), records.cend(), [](const auto& r) { return !hasThumbnail(r); })) {
            const QList<media::MediaItem> titles = co_await services->catalogueTitles();
            records = withCatalogueThumbnails(std::move(records), titles);
        }
    } catch (...) {
        // Any failure, from the history or the catalogue, marks the load as failed; the rows
        // already shown stay.
        failed = true;
    }
    // Results from a destroyed model or an older refresh are dropped and do not change loading or
    // failure state.
    if (!self || serial != self->refreshSerial_) co_return;
    // Loading ends even on failure, so the view can show its retry text.
    self->loadingSaved_ = false;
    self->savedFailed_ = failed;
    if (!failed) {
        self->saved_ = std::move(records);
        self->savedVideos_.setRows(savedVideoRows(self->saved_));
    }
    emit self->savedChanged();
}

void DownloadsScreenModel::playSaved(int index) {
    // playSaved is an optional callback, so a missing one or an index outside the list does
    // nothing.
    if (!services_ || !services_->playSaved || index < 0 || index >= saved_.size()) return;
    async::detach(services_->playSaved(this, saved_.at(index), saved_), "saved video playback");
}

void DownloadsScreenModel::deleteSaved(int index) {
    if (!services_ || index < 0 || index >= saved_.size()) return;
    async::detach(remove(this, services_, saved_.at(index)), "saved video deletion");
}

QCoro::Task<void> DownloadsScreenModel::remove(QPointer<DownloadsScreenModel> self, DownloadsViewServices* services,
                                               SavedDownload record) {
    // A failure ends the action here: no refresh, no notice.
    auto deletion = services->history.deleteSavedDownload(record);
    co_await std::move(deletion);
    if (!self) co_return;
    // The refresh gets a new serial and is awaited here, so the notice appears only after the
    // reloaded list is in.
    auto refreshing = refresh(self, services, ++self->refreshSerial_);
    co_await std::move(refreshing);
    // The model may be destroyed during the refresh, so it is checked again before the notice.
    if (!self) co_return;
    services->notices.show(record.source.title + QStringLiteral(" deleted"));
}

}  // namespace solv::downloads
