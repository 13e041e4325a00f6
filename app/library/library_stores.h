// The recent-playback list and the favourites of the bound account, each published as an
// observable list for the screens. Every change goes through the library's serial queue and is
// published only while its binding is current.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "app/library/account_library.h"
#include "app/library/library_entries.h"
#include "platform/async/observable_value.h"

namespace solv::library {

class RecentPlaybackStore {
public:
    // The library must outlive the store.
    explicit RecentPlaybackStore(AccountLibrary& library);
    RecentPlaybackStore(const RecentPlaybackStore&) = delete;
    RecentPlaybackStore& operator=(const RecentPlaybackStore&) = delete;
    ~RecentPlaybackStore();

    // Newest first. Emptied at every change of owner, then refilled by a load of its own.
    [[nodiscard]] const async::ObservableValue<QList<RecentPlaybackEntry>>& entries() const;

    // Reads and publishes the stored list; a list with unreadable or repeated entries is written
    // back without them first.
    QCoro::Task<void> load();
    QCoro::Task<void> load(LibraryBinding binding);
    // Puts the entry in front, replacing every stored play of the same video, keeps the newest
    // 30, writes and publishes. The player passes the binding it captured when playback began.
    QCoro::Task<void> record(RecentPlaybackEntry entry, LibraryBinding binding);
    // The newest published entry whose URL or Telegram source has the URL's key; loads first
    // while nothing is published.
    QCoro::Task<std::optional<RecentPlaybackEntry>> find(QString url, LibraryBinding binding);

    struct State;

private:
    std::shared_ptr<State> state_;
};

class FavoritesStore {
public:
    // The library must outlive the store.
    explicit FavoritesStore(AccountLibrary& library);
    FavoritesStore(const FavoritesStore&) = delete;
    FavoritesStore& operator=(const FavoritesStore&) = delete;
    ~FavoritesStore();

    // Newest first. Emptied at every change of owner; refilled only by a load.
    [[nodiscard]] const async::ObservableValue<QList<FavoriteEntry>>& entries() const;
    [[nodiscard]] bool contains(const QString& mediaId) const;

    QCoro::Task<void> load();
    QCoro::Task<void> load(LibraryBinding binding);
    // Removes every stored entry of the title's id, or puts the title in front when there is
    // none; writes and publishes.
    QCoro::Task<void> toggle(media::MediaItem title, LibraryBinding binding);

    [[nodiscard]] AccountLibrary& library() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace solv::library
