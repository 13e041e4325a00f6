/*
 * Mirrors the recent-playback store as a flat list model. Services come either from useServices
 * or, in QML, from the engine at componentComplete. Each emission of the store's entries resets
 * the whole model, and resume hands a row to the resume service without waiting for it.
 */
#include "app/playback/recent_playback.h"


#include <algorithm>

#include "app/ui/view_services.h"
#include "platform/async/detach.h"

namespace solv::playback {

double recentProgress(const library::RecentPlaybackEntry& entry) {
    // Without a duration the result is 0. Otherwise 30000 of 120000 ms gives 0.25, and a position
    // past the duration clamps to 1.
    if (entry.durationMs <= 0) return 0.0;
    return std::clamp(double(entry.positionMs) / double(entry.durationMs), 0.0, 1.0);
}

RecentPlaybackList::RecentPlaybackList(QObject* parent) : QAbstractListModel(parent) {}

void RecentPlaybackList::useServices(RecentPlaybackViewServices services) {
    services_ = std::move(services);
    hasServices_ = true;
    // Without a store the list stays empty. hasServices_ is still set, so componentComplete does
    // not fetch services again.
    if (!services_.recents) return;
    // The current entries show first; the listener then follows later changes.
    show(services_.recents->entries().value());
    subscription_ = services_.recents->entries().listen(
        [this](const QList<library::RecentPlaybackEntry>& entries) { show(entries); });
}

void RecentPlaybackList::componentComplete() {
    if (!hasServices_) useServices(ui::viewServices<RecentPlaybackViewServices>(this));
}

void RecentPlaybackList::show(const QList<library::RecentPlaybackEntry>& entries) {
    const int before = count();
    beginResetModel();
    entries_ = entries;
    endResetModel();
    // countChanged fires only when the size differs, not on every reset.
    if (count() != before) emit countChanged();
}

int RecentPlaybackList::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no rows.
    return parent.isValid() ? 0 : count();
}

QVariant RecentPlaybackList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const library::RecentPlaybackEntry& entry = entries_.at(index.row());
    switch (role) {
    case TitleRole:
        return entry.source.title;
    case ProgressRole:
        return recentProgress(entry);
    // The thumbnail view decides which of the two it may draw.
    case ThumbnailBase64Role:
        return entry.source.thumbnailBase64;
    case ThumbnailUrlRole:
        return entry.source.thumbnailUrl;
    default:
        return {};
    }
}

QHash<int, QByteArray> RecentPlaybackList::roleNames() const {
    return {{TitleRole, "title"}, {ProgressRole, "progress"}, {ThumbnailBase64Role, "thumbnailBase64"},
            {ThumbnailUrlRole, "thumbnailUrl"}};
}

void RecentPlaybackList::resume(int row) {
    if (row < 0 || row >= count() || !services_.resumeRecentPlayback) return;
    // The task runs detached, and a row out of range or a missing service does nothing.
    async::detach(services_.resumeRecentPlayback(this, entries_.at(row)), "Resuming a recent video");
}

}  // namespace solv::playback
