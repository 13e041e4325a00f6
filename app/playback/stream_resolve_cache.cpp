/*
 * Keeps resolved stream links in a hash keyed by session fingerprint, helper base URL and trimmed
 * link, joined with '|', and ties that cache to the stored session through SessionFingerprint.
 * Callers build a key with keyOf and read it back with fresh, which checks the entry's age, or
 * with find, which does not. Storing an entry also prunes the stale ones.
 * SessionFingerprint::current reads the session, hashes it and empties the cache whenever the hash
 * differs from the one it remembered, and forget empties both on sign-out. The remembered value
 * and an alive flag sit behind shared pointers, so a reading still suspended can finish after its
 * owner is gone.
 */
#include "app/playback/stream_resolve_cache.h"

#include <QCryptographicHash>

#include "app/services/secure_session_store.h"

namespace solv::playback {

QString StreamResolveCache::keyOf(const QString& fingerprint, const QString& baseUrl, const QString& link) {
    // Only the link is trimmed; the fingerprint and base URL go in as given. Example: "f", "B" and
    // " x " give "f|B|x".
    return fingerprint + QLatin1Char('|') + baseUrl + QLatin1Char('|') + link.trimmed();
}

std::optional<telegram::ResolvedStream> StreamResolveCache::fresh(const QString& key,
                                                        std::chrono::steady_clock::time_point now) const {
    const auto found = entries_.constFind(key);
    // The test is >=, so an entry exactly 180 s old already counts as stale.
    if (found == entries_.constEnd() || now - found->storedAt >= kFreshness) return std::nullopt;
    return found->stream;
}

void StreamResolveCache::removeLink(const QString& link) {
    const QString suffix = QLatin1Char('|') + link.trimmed();
    // Matching the "|link" ending removes the link under every fingerprint and helper base URL in
    // one pass.
    entries_.removeIf([&suffix](const auto& entry) { return entry.key().endsWith(suffix); });
}

std::optional<StreamResolveCache::Entry> StreamResolveCache::find(const QString& key) const {
    const auto found = entries_.constFind(key);
    if (found == entries_.constEnd()) return std::nullopt;
    return *found;
}

void StreamResolveCache::store(const QString& key, Entry entry) {
    // Stale entries are never served again (nor are those of an ended helper once stale): without
    // this, every link ever played would stay until a sign-out.
    const auto storedAt = entry.storedAt;
    // Age is measured against the incoming entry's storedAt, not against a clock read here: an
    // entry stored at 10 s is dropped when one arrives at 190 s. The insert then replaces any
    // entry already under the same key.
    entries_.removeIf([storedAt](const auto& old) { return storedAt - old.value().storedAt >= kFreshness; });
    entries_.insert(key, std::move(entry));
}

void StreamResolveCache::remove(const QString& key) {
    entries_.remove(key);
}

void StreamResolveCache::clear() {
    entries_.clear();
}

qsizetype StreamResolveCache::size() const {
    return entries_.size();
}

SessionFingerprint::SessionFingerprint(services::SecureSessionStore& store, StreamResolveCache& cache)
    : store_(store), cache_(cache), remembered_(std::make_shared<QString>()) {}

namespace {

QCoro::Task<QString> currentFingerprint(QCoro::Task<QString> session, StreamResolveCache* cache,
                                        std::shared_ptr<QString> remembered, std::shared_ptr<bool> alive) {
    // The cache is compared and cleared only after the session arrives, and by then the owner may
    // already have been destroyed.
    const QString fingerprint = SessionFingerprint::of(co_await std::move(session));
    if (!*alive) co_return fingerprint;  // the cache went with it
    // The remembered value starts empty, so the first non-empty fingerprint clears the cache once,
    // while an empty fingerprint (no session) matches it and clears nothing.
    if (fingerprint != *remembered) {
        cache->clear();
        *remembered = fingerprint;
    }
    co_return fingerprint;
}

}  // namespace

QCoro::Task<QString> SessionFingerprint::current() {
    return currentFingerprint(store_.readSession(), &cache_, remembered_, alive_);
}

SessionFingerprint::~SessionFingerprint() {
    *alive_ = false;
}

QString SessionFingerprint::remembered() const {
    return *remembered_;
}

void SessionFingerprint::forget() {
    cache_.clear();
    remembered_->clear();
}

QString SessionFingerprint::of(const QString& sessionString) {
    const QString trimmed = sessionString.trimmed();
    if (trimmed.isEmpty()) return {};
    // A 32-byte digest gives 64 hex characters, and whitespace around the session does not change
    // it.
    return QString::fromLatin1(QCryptographicHash::hash(trimmed.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace solv::playback
