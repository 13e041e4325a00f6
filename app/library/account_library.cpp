/*
 * Keeps per-account string lists in a preferences store, under keys derived from the bound owner.
 * A LibraryCore, shared by the library and its queued tasks, holds the current binding: an
 * immutable shared record of core pointer, trimmed owner id and generation. bindOwner swaps in a
 * new record and notifies listeners, and the destructor swaps in an ownerless one. Reads and
 * writes check the binding before and after awaiting the store, so a replaced binding yields
 * nullopt or false instead of data.
 */
#include "app/library/account_library.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>

#include "platform/preferences/preferences_store.h"

namespace solv::library {

using preferences::PreferencesStore;

namespace {

// A store that refuses a write is reloaded, so its memory matches the file again; the store's own
// failure is passed on, a plain refusal becomes `refused`.
QCoro::Task<void> writeOrReload(PreferencesStore& store, QCoro::Task<bool> writing, const char* refused) {
    bool written = false;
    // The error is kept and handled after the try block because co_await may not appear inside a
    // catch handler.
    std::exception_ptr error;
    try {
        written = co_await std::move(writing);
    } catch (...) {
        error = std::current_exception();
    }
    if (error || !written) {
        // Reloading comes before the rethrow so the store's memory matches its file whichever way
        // the write failed.
        co_await store.reload();
        if (error) std::rethrow_exception(error);
        throw LibraryException(refused);
    }
}

// Writes the marker "" when it is absent.
QCoro::Task<void> ensureLegacyOwnerMarker(PreferencesStore& store, async::StalenessToken session) {
    session.check();
    const QString key = QString::fromLatin1(kLegacyOwnerMarkerKey);
    // Any existing value, even a non-empty one, counts as the marker and is left as it is.
    if (store.containsKey(key)) co_return;
    auto writing = writeOrReload(store, store.setString(key, QString()), LibraryException::kOwnerNotPreserved);
    co_await std::move(writing);
    // Checked again because the session can go stale while the write is awaited.
    session.check();
}

QCoro::Task<void> legacyOwnerStep(std::shared_ptr<detail::LibraryCore> core, async::StalenessToken session) {
    session.check();
    PreferencesStore& store = core->preferences();
    co_await ensureLegacyOwnerMarker(store, std::move(session));
}

QCoro::Task<std::optional<QStringList>> readListOf(std::shared_ptr<detail::LibraryCore> core,
                                                   PreferencesStore& store, LibraryBinding binding,
                                                   QString key) {
    // Checked on both sides of the marker write, since the binding can be replaced while it is
    // awaited.
    if (!core->isCurrent(binding)) co_return std::nullopt;
    const async::StalenessToken unguarded;
    co_await ensureLegacyOwnerMarker(store, unguarded);
    if (!core->isCurrent(binding)) co_return std::nullopt;
    // An absent list reads as empty; nullopt is kept for a binding that is no longer current.
    co_return store.getStringList(key).value_or(QStringList());
}

QCoro::Task<bool> writeListOf(std::shared_ptr<detail::LibraryCore> core, PreferencesStore& store,
                              LibraryBinding binding, QString key, QStringList texts) {
    auto writing = writeOrReload(store, store.setStringList(key, texts), LibraryException::kNotSaved);
    co_await std::move(writing);
    // The write has already happened; the result only tells whether the binding was still current
    // afterwards.
    co_return core->isCurrent(binding);
}

QCoro::Task<bool> answered(bool value) {
    co_return value;
}

// Turns an exception caught at call time into a task that fails when awaited.
QCoro::Task<void> failed(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return;
}

}  // namespace

const std::optional<QString>& LibraryBinding::ownerId() const {
    // A static empty value keeps the returned reference valid for a binding with no data.
    static const std::optional<QString> none;
    return d_ ? d_->ownerId : none;
}

qint64 LibraryBinding::generation() const {
    return d_ ? d_->generation : 0;
}

bool LibraryBinding::belongsTo(const AccountLibrary& library) const {
    return d_ && d_->library == library.core_.get();
}

namespace detail {


LibraryCore::LibraryCore(PreferencesAccess access)
    : preferences(std::move(access)),
      binding(std::make_shared<const LibraryBinding::Data>(LibraryBinding::Data{this, std::nullopt, 0})) {}

bool LibraryCore::isCurrent(const LibraryBinding& candidate) const {
    // Requires the very same record object, not equal fields, and an owner, so ownerless bindings
    // are never current.
    return candidate.d_ && candidate.d_ == binding.d_ && candidate.d_->library == this &&
           candidate.d_->ownerId.has_value();
}

}  // namespace detail

AccountLibrary::AccountLibrary(PreferencesAccess preferences)
    : core_(std::make_shared<detail::LibraryCore>(std::move(preferences))) {}

AccountLibrary::AccountLibrary(PreferencesStore& store)
    : AccountLibrary([&store]() -> PreferencesStore& { return store; }) {}

AccountLibrary::~AccountLibrary() {
    // Bumping the generation with no owner makes bindings still held by tasks that share the core
    // stale.
    core_->binding = LibraryBinding(std::make_shared<const LibraryBinding::Data>(
        LibraryBinding::Data{core_.get(), std::nullopt, core_->binding.generation() + 1}));
}

void AccountLibrary::bindOwner(const std::optional<QString>& owner) {
    std::optional<QString> trimmed;
    // An absent or whitespace-only owner becomes nullopt, and any other is stored trimmed, so " a
    // " binds "a".
    if (owner && !owner->trimmed().isEmpty()) trimmed = owner->trimmed();
    const LibraryBinding& present = core_->binding;
    // Rebinding the same owner changes nothing: no new generation and no notification.
    if (trimmed == present.ownerId()) return;
    core_->binding = LibraryBinding(std::make_shared<const LibraryBinding::Data>(
        LibraryBinding::Data{core_.get(), std::move(trimmed), present.generation() + 1}));
    // A listener may bind again; it gets that binding in a delivery of its own.
    const LibraryBinding changed = core_->binding;
    core_->changes.add(changed);
}

QString AccountLibrary::storageKey(const LibraryBinding& binding, const QString& listName) const {
    // For owner "ab" and list "favorites" the key is "accountLibrary.v1.YWI.favorites"; base64url
    // output holds no '.', so the separators stay unambiguous.
    if (!binding.belongsTo(*this) || !binding.ownerId())
        throw LibraryException(LibraryException::kOwnerRequired);
    const QByteArray owner =
        binding.ownerId()->toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("accountLibrary.v1.") + QString::fromLatin1(owner) + u'.' + listName;
}

async::Subscription AccountLibrary::onBindingChanged(
    std::function<void(const LibraryBinding&)> listener) const {
    return core_->changes.stream().listen(std::move(listener));
}

QCoro::Task<void> AccountLibrary::prepareLegacyOwner(async::StalenessToken session) {
    // Not a coroutine: g++ 12 miscompiles a capturing lambda made inside a co_await expression.
    try {
        session.check();
    } catch (...) {
        return failed(std::current_exception());
    }
    // The copied pointer keeps the core alive for the queued step even if the library is destroyed
    // first.
    auto core = core_;
    return core->queue.enqueue<void>([core, session] { return legacyOwnerStep(core, session); });
}

QCoro::Task<std::optional<QStringList>> AccountLibrary::readList(PreferencesStore& store,
                                                                 const LibraryBinding& binding,
                                                                 const QString& listName) const {
    if (!isCurrent(binding)) {
        return []() -> QCoro::Task<std::optional<QStringList>> { co_return std::nullopt; }();
    }
    return readListOf(core_, store, binding, storageKey(binding, listName));
}

QCoro::Task<bool> AccountLibrary::writeList(PreferencesStore& store, const LibraryBinding& binding,
                                            const QString& listName, const QStringList& texts) const {
    // A stale binding answers false without writing anything.
    if (!isCurrent(binding)) return answered(false);
    return writeListOf(core_, store, binding, storageKey(binding, listName), texts);
}

}  // namespace solv::library
