// The per-account library: favourites and recent playback of one linked account at a time, kept
// in the preferences store under keys derived from the account. Every read and write of the lists
// runs through one serial queue and re-checks its binding, so an answer that arrives after the
// owner changed can never land in the next owner's lists.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/async/serial_chain.h"
#include "platform/async/staleness.h"
#include "platform/async/stream.h"

namespace solv::preferences {
class PreferencesStore;
}

namespace solv::library {

inline constexpr const char* kRecentsListName = "recents";
inline constexpr const char* kFavoritesListName = "favorites";
// Written as "" when absent; nothing reads its value.
inline constexpr const char* kLegacyOwnerMarkerKey = "accountLibrary.legacyOwner.v1";

// An error of the library with its user text as what().
class LibraryException : public std::runtime_error {
public:
    static constexpr const char* kOwnerRequired = "A bound library owner is required.";
    static constexpr const char* kNotSaved = "Could not save this account library.";
    static constexpr const char* kOwnerNotPreserved = "Could not preserve the library owner.";

    explicit LibraryException(const char* text) : std::runtime_error(text) {}
    [[nodiscard]] QString text() const { return QString::fromUtf8(what()); }
};

class AccountLibrary;

namespace detail {
struct LibraryCore;
}

// One owner binding of a library. Copies are the same binding; a binding made by a later change
// of owner is never the same, even for an equal owner.
class LibraryBinding {
public:
    // Belongs to no library and is never current.
    LibraryBinding() = default;

    [[nodiscard]] const std::optional<QString>& ownerId() const;
    [[nodiscard]] qint64 generation() const;
    [[nodiscard]] bool belongsTo(const AccountLibrary& library) const;

    friend bool operator==(const LibraryBinding& a, const LibraryBinding& b) { return a.d_ == b.d_; }

private:
    friend class AccountLibrary;
    friend struct detail::LibraryCore;
    struct Data {
        const detail::LibraryCore* library = nullptr;
        std::optional<QString> ownerId;
        qint64 generation = 0;
    };
    explicit LibraryBinding(std::shared_ptr<const Data> data) : d_(std::move(data)) {}
    std::shared_ptr<const Data> d_;
};

namespace detail {

// Shared with the queued operations, so a step never outlives what it checks against.
struct LibraryCore {
    using PreferencesAccess = std::function<preferences::PreferencesStore&()>;

    explicit LibraryCore(PreferencesAccess access);

    [[nodiscard]] bool isCurrent(const LibraryBinding& candidate) const;

    PreferencesAccess preferences;
    LibraryBinding binding;
    async::SerialChain queue;
    async::StreamController<LibraryBinding> changes;
};

}  // namespace detail

class AccountLibrary {
public:
    using PreferencesAccess = detail::LibraryCore::PreferencesAccess;

    // A library reaching its preferences store through `preferences`.
    explicit AccountLibrary(PreferencesAccess preferences);
    // A library over `store`, which must outlive it.
    explicit AccountLibrary(preferences::PreferencesStore& store);
    AccountLibrary(const AccountLibrary&) = delete;
    AccountLibrary& operator=(const AccountLibrary&) = delete;
    // Leaves every binding stale, so operations still waiting on the store drop their results.
    ~AccountLibrary();

    // Trimmed; blank unbinds. The same owner again changes nothing; any other makes a new binding
    // and tells the listeners before this returns.
    void bindOwner(const std::optional<QString>& owner);

    [[nodiscard]] LibraryBinding binding() const { return core_->binding; }
    // Has an owner, belongs here and is the present binding itself.
    [[nodiscard]] bool isCurrent(const LibraryBinding& binding) const { return core_->isCurrent(binding); }

    // "accountLibrary.v1." + the owner in unpadded base64url + "." + the list name. Throws
    // LibraryException (kOwnerRequired) for a binding without owner or of another library.
    [[nodiscard]] QString storageKey(const LibraryBinding& binding, const QString& listName) const;

    [[nodiscard]] preferences::PreferencesStore& preferences() const { return core_->preferences(); }

    // Called with each new binding, synchronously inside bindOwner.
    [[nodiscard]] async::Subscription onBindingChanged(
        std::function<void(const LibraryBinding&)> listener) const;

    // Queues `operation` behind every earlier one; a failing operation does not stop the queue.
    // When its turn comes under a stale binding it is dropped (none). Its error reaches the
    // caller only while the binding is still current; after the owner changed it is swallowed.
    // A void operation gives a void task.
    template <typename T>
    using Serialized = std::conditional_t<std::is_void_v<T>, void, std::optional<T>>;
    template <typename T>
    QCoro::Task<Serialized<T>> runSerialized(LibraryBinding binding,
                                             std::function<QCoro::Task<T>()> operation) {
        auto core = core_;
        return core->queue.enqueue<Serialized<T>>(
            [core, binding = std::move(binding), operation = std::move(operation)] {
                return runTurn<T>(core, binding, operation);
            });
    }

    // Checks the session token now, then queues (with no binding check) writing the legacy-owner
    // marker, checking the token before and after. Fails with the token's error once it is stale,
    // or with kOwnerNotPreserved.
    QCoro::Task<void> prepareLegacyOwner(async::StalenessToken session);

    // The texts stored under the list's key (empty when nothing is), none when the binding is not
    // current. Makes sure the legacy-owner marker exists first. `store` must outlive the task.
    [[nodiscard]] QCoro::Task<std::optional<QStringList>> readList(preferences::PreferencesStore& store,
                                                                   const LibraryBinding& binding,
                                                                   const QString& listName) const;
    // False, writing nothing, when the binding is not current; else, once the write is on disk,
    // whether the binding still is current. A refused write reloads the store and throws
    // LibraryException (kNotSaved).
    [[nodiscard]] QCoro::Task<bool> writeList(preferences::PreferencesStore& store,
                                              const LibraryBinding& binding, const QString& listName,
                                              const QStringList& texts) const;

private:
    friend class LibraryBinding;

    template <typename T>
    static QCoro::Task<Serialized<T>> runTurn(std::shared_ptr<detail::LibraryCore> core,
                                              LibraryBinding binding,
                                              std::function<QCoro::Task<T>()> operation) {
        if (!core->isCurrent(binding)) co_return Serialized<T>();
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                co_return;
            } else {
                co_return co_await operation();
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (core->isCurrent(binding)) std::rethrow_exception(error);
        co_return Serialized<T>();
    }

    std::shared_ptr<detail::LibraryCore> core_;
};

}  // namespace solv::library
