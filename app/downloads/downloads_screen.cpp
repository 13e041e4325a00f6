#include "app/downloads/downloads_screen.h"

#include "app/ui/notices.h"
#include "app/ui/text_helpers.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"

#include <QRegularExpression>

#include <algorithm>

namespace solv::downloads {

QString normalizeSavedTitle(const QString& text) {
    static const QRegularExpression episodeTail(QStringLiteral("\\s+-\\s+episode\\s+\\d+.*$"));
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    QString normalized = text.toLower();
    normalized.remove(episodeTail);
    normalized.remove(other);
    return normalized;
}

std::optional<catalogue::MediaItem> findCatalogueItemForTitle(const QString& title,
                                                              const QList<catalogue::MediaItem>& items) {
    const QString wanted = normalizeSavedTitle(title);
    if (wanted.isEmpty()) return std::nullopt;
    for (const catalogue::MediaItem& item : items) {
        const QString candidate = normalizeSavedTitle(item.title);
        if (candidate.isEmpty()) continue;
        if (candidate == wanted || wanted.contains(candidate) || candidate.contains(wanted)) return item;
    }
    return std::nullopt;
}

bool hasThumbnail(const SavedDownload& record) {
    return !record.thumbnailBase64.trimmed().isEmpty() || !record.thumbnailUrl.trimmed().isEmpty();
}

QList<SavedDownload> withCatalogueThumbnails(QList<SavedDownload> records, const QList<catalogue::MediaItem>& items) {
    for (SavedDownload& record : records) {
        if (hasThumbnail(record)) continue;
        if (const auto item = findCatalogueItemForTitle(record.title, items)) {
            record.thumbnailUrl = item->posterUrl;
            record.thumbnailBase64 = item->posterBase64;
        }
    }
    return records;
}

DownloadsScreenModel::DownloadsScreenModel(QObject* parent) : QObject(parent) {}

DownloadsScreenModel::~DownloadsScreenModel() = default;

void DownloadsScreenModel::componentComplete() {
    if (!services_) services_ = &shell::viewServices<DownloadsViewServices>(this);
    refreshSavedList();
}

QVariantList DownloadsScreenModel::savedVideos() const {
    QVariantList list;
    int number = 0;
    for (const SavedDownload& record : saved_) {
        list.append(QVariantMap{
            {QStringLiteral("number"), ++number},
            {QStringLiteral("title"), record.title},
            {QStringLiteral("infoText"),
             shell::formatByteSize(record.fileSize) + QStringLiteral(" • ") + shell::formatDate(record.savedAt)},
            {QStringLiteral("protectedVault"), record.path.toLower().endsWith(QLatin1String(".vesk"))},
            {QStringLiteral("thumbnailUrl"), record.thumbnailUrl.trimmed()},
            {QStringLiteral("thumbnailBase64"), record.thumbnailBase64.trimmed()},
            {QStringLiteral("path"), record.path},
        });
    }
    return list;
}

void DownloadsScreenModel::refreshSavedList() {
    if (!services_) return;
    async::detach(refresh(this, services_, ++refreshSerial_), "saved videos refresh");
}

QCoro::Task<void> DownloadsScreenModel::refresh(QPointer<DownloadsScreenModel> self, DownloadsViewServices* services,
                                                int serial) {
    QList<SavedDownload> records;
    bool failed = false;
    try {
        records = co_await services->history.loadSavedDownloads();
        if (std::any_of(records.cbegin(), records.cend(), [](const auto& r) { return !hasThumbnail(r); })) {
            const QList<catalogue::MediaItem> titles = co_await services->catalogueTitles();
            records = withCatalogueThumbnails(std::move(records), titles);
        }
    } catch (...) {
        failed = true;
    }
    if (!self || serial != self->refreshSerial_) co_return;
    self->loadingSaved_ = false;
    self->savedFailed_ = failed;
    if (!failed) self->saved_ = std::move(records);
    emit self->savedChanged();
}

void DownloadsScreenModel::playSaved(int index) {
    if (!services_ || index < 0 || index >= saved_.size()) return;
    const SavedDownload& record = saved_.at(index);
    routes::Player player;
    player.url = record.path;
    player.title = record.title;
    player.thumbnailUrl = record.thumbnailUrl;
    player.thumbnailBase64 = record.thumbnailBase64;
    player.isLocalFile = true;
    player.seriesPlayback = record.seriesPlayback;
    async::detach(services_->navigator.open(std::move(player)), "saved video playback");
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
    auto refreshing = refresh(self, services, ++self->refreshSerial_);
    co_await std::move(refreshing);
    if (!self) co_return;
    services->notices.show(record.title + QStringLiteral(" deleted"));
}

}  // namespace solv::downloads
