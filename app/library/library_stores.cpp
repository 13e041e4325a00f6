/*
 * Keeps the recents and favourites of the bound account in observable lists that views follow, and
 * changes them only through the library's serial queue. Each public operation queues a step that
 * reads the stored texts, works on the decoded entries and writes the result. It publishes that
 * result only when the write reports the binding still current. The per-store state is owned by
 * the store and by queued steps, and held weakly by the binding listener, so a destroyed store
 * stops reacting to owner changes. On an owner change both lists are emptied at once; recents
 * reload for a new owner right away, favourites wait for load().
 */
#include "app/library/library_stores.h"

#include <QSet>

#include <algorithm>

#include "platform/async/detach.h"
#include "platform/preferences/preferences_store.h"

namespace solv::library {

using preferences::PreferencesStore;

// Behind a shared_ptr so queued steps can outlive the store object; the library itself is held by
// reference.
struct RecentPlaybackStore::State {
    explicit State(AccountLibrary& lib) : library(lib) {}
    AccountLibrary& library;
    async::ObservableValue<QList<RecentPlaybackEntry>> entries;
    async::Subscription bindingChanges;
};

struct FavoritesStore::State {
    explicit State(AccountLibrary& lib) : library(lib) {}
    AccountLibrary& library;
    async::ObservableValue<QList<FavoriteEntry>> entries;
    async::Subscription bindingChanges;
};

namespace {

const QString kRecents = QString::fromLatin1(kRecentsListName);
const QString kFavorites = QString::fromLatin1(kFavoritesListName);

using RecentState = RecentPlaybackStore::State;
using FavoriteState = FavoritesStore::State;

// The steps below run inside the library's queue, where their binding was current when their
// turn came; the binding is re-checked after each wait on the store.

QCoro::Task<void> loadRecentsStep(std::shared_ptr<RecentState> state, LibraryBinding binding) {
    AccountLibrary& library = state->library;
    PreferencesStore& store = library.preferences();
    // None means the binding was stale at the read; the second check covers an owner change while
    // the read waited.
    const std::optional<QStringList> stored = co_await library.readList(store, binding, kRecents);
    if (!stored || !library.isCurrent(binding)) co_return;
    const QList<RecentPlaybackEntry> entries = decodeRecentList(*stored);
    // Fewer decoded than stored means unreadable or duplicate texts, so the cleaned list is
    // written back. If the write reports a stale binding, nothing is published.
    if (entries.size() < stored->size()) {
        auto writing = library.writeList(store, binding, kRecents, entryTexts(entries));
        if (!co_await std::move(writing)) co_return;
    }
    if (library.isCurrent(binding)) state->entries.set(entries);
}

QCoro::Task<void> recordRecentStep(std::shared_ptr<RecentState> state, RecentPlaybackEntry entry,
                                   LibraryBinding binding) {
    AccountLibrary& library = state->library;
    PreferencesStore& store = library.preferences();
    const std::optional<QStringList> stored = co_await library.readList(store, binding, kRecents);
    if (!stored || !library.isCurrent(binding)) co_return;

    // The new entry goes first. Older ones follow in stored order, skipping any that
    // sameRecentPlayback matches or whose identity is taken, until 30 are kept. With 30 stored
    // entries none matching, the oldest is dropped; with one matching, it is replaced by the new
    // entry.
    QList<RecentPlaybackEntry> next{entry};
    QSet<QString> seen{recentIdentityKey(entry)};
    for (const RecentPlaybackEntry& old : decodeRecentList(*stored)) {
        if (next.size() >= kRecentPlaybackLimit) break;
        if (sameRecentPlayback(old, entry)) continue;
        const QString key = recentIdentityKey(old);
        if (seen.contains(key)) continue;
        seen.insert(key);
        next.append(old);
    }
    auto writing = library.writeList(store, binding, kRecents, entryTexts(next));
    // A throwing write leaves the published list unchanged; its error reaches the caller through
    // runSerialized only while the binding is current.
    if (co_await std::move(writing)) state->entries.set(next);
}

QCoro::Task<void> loadRecents(std::shared_ptr<RecentState> state, LibraryBinding binding) {
    AccountLibrary& library = state->library;
    // Returns the queued task, so the load runs in turn behind earlier writes.
    return library.runSerialized<void>(binding, [state, binding] { return loadRecentsStep(state, binding); });
}

QCoro::Task<std::optional<RecentPlaybackEntry>> findRecent(std::shared_ptr<RecentState> state, QString url,
                                                           LibraryBinding binding) {
    AccountLibrary& library = state->library;
    if (!library.isCurrent(binding)) co_return std::nullopt;
    // Runs outside the queue and queues a load only when the published list is empty. An owner
    // with no recents therefore reloads on every lookup.
    if (state->entries.value().isEmpty()) co_await loadRecents(state, binding);
    if (!library.isCurrent(binding)) co_return std::nullopt;
    // A blank URL or source has a blank key, which would match any other blank one.
    const QString key = normalizeMediaUrlKey(url);
    if (key.isEmpty()) co_return std::nullopt;
    // Matches the entry's url or its non-blank Telegram source; the first match in list order is
    // returned as a copy.
    for (const RecentPlaybackEntry& entry : state->entries.value()) {
        if (normalizeMediaUrlKey(entry.url) == key ||
            (!entry.telegramSourceUrl.trimmed().isEmpty() &&
             normalizeMediaUrlKey(entry.telegramSourceUrl) == key)) {
            co_return RecentPlaybackEntry(entry);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<void> loadFavoritesStep(std::shared_ptr<FavoriteState> state, LibraryBinding binding) {
    AccountLibrary& library = state->library;
    const std::optional<QStringList> stored =
        co_await library.readList(library.preferences(), binding, kFavorites);
    // Unlike recents, favourites are not cleaned on load: unreadable texts leave the published
    // list but stay stored until a toggle writes the decoded list.
    if (stored && library.isCurrent(binding)) state->entries.set(decodeFavoriteList(*stored));
}

QCoro::Task<void> toggleFavoriteStep(std::shared_ptr<FavoriteState> state, media::MediaItem title,
                                     LibraryBinding binding) {
    AccountLibrary& library = state->library;
    PreferencesStore& store = library.preferences();
    const std::optional<QStringList> stored = co_await library.readList(store, binding, kFavorites);
    if (!stored || !library.isCurrent(binding)) co_return;

    QList<FavoriteEntry> entries = decodeFavoriteList(*stored);
    // Every entry with the title's id is removed, so duplicates go together. When there was none,
    // the title is added at the front with the current local time.
    const qsizetype removed =
        entries.removeIf([&title](const FavoriteEntry& entry) { return entry.media.id == title.id; });
    if (removed == 0) entries.prepend(FavoriteEntry{std::move(title), QDateTime::currentDateTime()});
    auto writing = library.writeList(store, binding, kFavorites, entryTexts(entries));
    if (co_await std::move(writing)) state->entries.set(entries);
}

}  // namespace

RecentPlaybackStore::RecentPlaybackStore(AccountLibrary& library) : state_(std::make_shared<State>(library)) {
    std::weak_ptr<State> weak = state_;
    // Runs inside bindOwner. Emptying first keeps views from showing the previous owner's list.
    // The reload is detached and only started for a binding with an owner.
    state_->bindingChanges = library.onBindingChanged([weak](const LibraryBinding& binding) {
        auto state = weak.lock();
        if (!state) return;
        state->entries.set({});
        if (binding.ownerId()) async::detach(loadRecents(state, binding), "Recents load");
    });
}

RecentPlaybackStore::~RecentPlaybackStore() = default;

const async::ObservableValue<QList<RecentPlaybackEntry>>& RecentPlaybackStore::entries() const {
    return state_->entries;
}

QCoro::Task<void> RecentPlaybackStore::load() {
    return load(state_->library.binding());
}

QCoro::Task<void> RecentPlaybackStore::load(LibraryBinding binding) {
    return loadRecents(state_, std::move(binding));
}

QCoro::Task<void> RecentPlaybackStore::record(RecentPlaybackEntry entry, LibraryBinding binding) {
    auto state = state_;
    return state->library.runSerialized<void>(binding, [state, entry = std::move(entry), binding] {
        return recordRecentStep(state, entry, binding);
    });
}

QCoro::Task<std::optional<RecentPlaybackEntry>> RecentPlaybackStore::find(QString url,
                                                                          LibraryBinding binding) {
    return findRecent(state_, std::move(url), std::move(binding));
}

FavoritesStore::FavoritesStore(AccountLibrary& library) : state_(std::make_shared<State>(library)) {
    std::weak_ptr<State> weak = state_;
    // Favourites are only emptied here; they come back after load() for the new binding.
    state_->bindingChanges = library.onBindingChanged([weak](const LibraryBinding&) {
        if (auto state = weak.lock()) state->entries.set({});
    });
}

FavoritesStore::~FavoritesStore() = default;

const async::ObservableValue<QList<FavoriteEntry>>& FavoritesStore::entries() const {
    return state_->entries;
}

// Reads only the published list, so it answers false until a load has finished.
bool FavoritesStore::contains(const QString& mediaId) const {
    const QList<FavoriteEntry>& entries = state_->entries.value();
    return std::any_of(entries.begin(), entries.end(),
                       [&mediaId](const FavoriteEntry& entry) { return entry.media.id == mediaId; });
}

QCoro::Task<void> FavoritesStore::load() {
    // Uses the binding current at the call; if the owner changes before its turn, the queued load
    // is dropped.
    return load(state_->library.binding());
}

QCoro::Task<void> FavoritesStore::load(LibraryBinding binding) {
    auto state = state_;
    return state->library.runSerialized<void>(binding,
                                              [state, binding] { return loadFavoritesStep(state, binding); });
}

QCoro::Task<void> FavoritesStore::toggle(media::MediaItem title, LibraryBinding binding) {
    auto state = state_;
    // Whether to add or remove is decided from the stored list at the step's turn, not from the
    // published one.
    return state->library.runSerialized<void>(binding, [state, title = std::move(title), binding] {
        return toggleFavoriteStep(state, title, binding);
    });
}

AccountLibrary& FavoritesStore::library() const {
    return state_->library;
}

}  // namespace solv::library
