/*
 * Keeps an in-memory copy of the Telegram settings document, trimmed to a fixed set of keys, and
 * hands it out through coroutines. Two readers feed it: one reads only Firestore's local cache and
 * serves the first call within a short wait; the other goes through the document mirror with a
 * bounded Firestore fallback and refreshes in the background. All mutable data sits in a shared
 * State that each coroutine holds by shared_ptr, so a running load or refresh keeps it alive after
 * the cache object is gone. Concurrent callers share one promise for the first load and one for
 * the running refresh instead of starting reads of their own.
 */
#include "app/telegram/telegram_settings_cache.h"

#include "app/services/firebase_app.h"
#include "app/services/secure_session_store.h"
#include "app/services/vps_document_mirror.h"
#include "platform/async/promise.h"
#include "platform/async/timeout.h"
#include "platform/firebase/firestore.h"

namespace solv::telegram {

namespace {

// Cap on the Firestore fallback read in readTelegramSettings; a read still running after 8 s ends
// as a failure of that reader.
constexpr std::chrono::seconds kFirestoreFallbackLimit{8};

// Reads the settings document from the given source and returns its data as a map. With no limit
// it waits as long as the read takes; otherwise the read is wrapped in the timeout.
QCoro::Task<QVariantMap> readFromFirestore(services::FirebaseAccess firebase, firebase::Source source,
                                           std::optional<std::chrono::milliseconds> limit) {
    firebase::FirebaseFirestore* firestore = firebase.firestore();
    // Thrown inside the coroutine body, so the caller sees the error when it awaits the task
    // rather than at the call.
    if (!firestore) throw std::runtime_error("Firestore is not available");
    QCoro::Task<firebase::DocumentSnapshot> read =
        firestore->doc(QString::fromLatin1(kTelegramSettingsDocument)).get(source);
    // No co_await inside a conditional expression: g++ 12 destroys its result twice.
    if (!limit) {
        const firebase::DocumentSnapshot snapshot = co_await std::move(read);
        co_return QVariantMap(snapshot.data);
    }
    const firebase::DocumentSnapshot snapshot = co_await async::withTimeout(std::move(read), *limit);
    co_return QVariantMap(snapshot.data);
}

}  // namespace

// Copies each listed key that is present, with its value unchanged. Absent keys stay absent rather
// than becoming empty entries, so an input with none of them gives an empty map, which getSettings
// treats as nothing known yet.
QVariantMap filterTelegramSettings(const QVariantMap& settings) {
    static const char* const kKeys[] = {"apiId",       "apiHash",           "botProxyBaseUrl",
                                        "mediaCacheBaseUrl", "cloudflareMediaCacheUrl", "cloudflareBaseUrl",
                                        "botToken",    "telegramBotToken"};
    QVariantMap kept;
    for (const char* key : kKeys) {
        const auto found = settings.constFind(QString::fromLatin1(key));
        if (found != settings.constEnd()) kept.insert(found.key(), *found);
    }
    return kept;
}

// The mirror gets a fallback that reads Firestore's server only when serverOnly is true, and
// server and cache otherwise, each capped at kFirestoreFallbackLimit.
QCoro::Task<QVariantMap> readTelegramSettings(services::VpsDocumentMirror& mirror, services::FirebaseAccess firebase,
                                              bool serverOnly) {
    // Named first: g++ 12 miscompiles a capturing lambda made inside a co_await expression.
    services::VpsDocumentMirror::FirestoreFallback fallback = [firebase, serverOnly] {
        return readFromFirestore(firebase, serverOnly ? firebase::Source::server : firebase::Source::serverAndCache,
                                 kFirestoreFallbackLimit);
    };
    co_return co_await mirror.readDocument(QString::fromLatin1(kTelegramSettingsDocument), std::move(fallback));
}

// No timeout of its own: loadFirst bounds this read with firstWait.
TelegramSettingsCache::Reader telegramSettingsCacheReader(services::FirebaseAccess firebase) {
    return [firebase] { return readFromFirestore(firebase, firebase::Source::cache, std::nullopt); };
}

// The returned reader holds the mirror by reference, so the mirror must outlive every call of the
// reader and every refresh it starts.
TelegramSettingsCache::Reader telegramSettingsServerReader(services::VpsDocumentMirror& mirror,
                                                           services::FirebaseAccess firebase) {
    return [&mirror, firebase] { return readTelegramSettings(mirror, firebase, true); };
}

// Shared by the cache object and every coroutine it starts. firstLoad and refreshFuture are the
// promises that concurrent get() calls await.
struct TelegramSettingsCache::State {
    Reader cacheReader;
    Reader serverReader;
    Options options;
    QVariantMap values;
    // Set even when the first load fails or times out, so later calls skip the cache read
    // entirely.
    bool firstLoadDone = false;
    std::optional<async::Promise<void>> firstLoad;
    std::optional<async::Promise<void>> refreshFuture;
    // When the latest refresh began, not when it ended: lifetime is counted from here, so a slow
    // refresh does not stretch the interval.
    std::optional<std::chrono::steady_clock::time_point> lastRefreshStart;

    // An empty Options.clock falls back to steady_clock, so a clock is only needed to move time by
    // hand.
    std::chrono::steady_clock::time_point now() const {
        return options.clock ? options.clock() : std::chrono::steady_clock::now();
    }
};

namespace {

using CacheState = TelegramSettingsCache::State;

QCoro::Task<void> loadFirst(std::shared_ptr<CacheState> state) {
    try {
        // Caps the cache read at firstWait (250 ms by default). Any failure, including the
        // timeout, leaves values untouched.
        const QVariantMap values = co_await async::withTimeout(state->cacheReader(), state->options.firstWait);
        state->values = filterTelegramSettings(values);
    } catch (...) {
        // Not cached yet, or too slow: the refresh brings the values.
    }
    state->firstLoadDone = true;
}

QCoro::Task<void> refresh(std::shared_ptr<CacheState> state) {
    try {
        // Values are replaced only when the read and filter succeed; on failure the previous map
        // stays.
        state->values = filterTelegramSettings(co_await state->serverReader());
    } catch (...) {
        // The values stay; the next refresh tries again.
    }
}

// Once this refresh settles, it clears refreshFuture, but only if that still holds this refresh's
// promise. This lets the next stale call start a new refresh.
QCoro::Task<void> finishRefresh(std::shared_ptr<CacheState> state, async::Promise<void> running) {
    co_await running.wait();
    if (state->refreshFuture == running) state->refreshFuture.reset();
}

// Example with the default lifetime of 300000 ms: a call at 0 s starts a refresh. A call at 100 s
// with non-empty values returns a copy at once. A call at 301 s starts another refresh and still
// answers at once with the old values, unless they are empty.
QCoro::Task<QVariantMap> getSettings(std::shared_ptr<CacheState> state) {
    if (!state->firstLoadDone) {
        if (!state->firstLoad) {
            state->firstLoad.emplace();
            // Only the first caller starts loadFirst; callers arriving before it settles await the
            // same promise.
            state->firstLoad->settleFrom(loadFirst(state));
        }
        const async::Promise<void> firstLoad = *state->firstLoad;
        co_await firstLoad.wait();
    }
    std::optional<async::Promise<void>> refreshing = state->refreshFuture;
    if (!refreshing) {
        const auto now = state->now();
        // False when no refresh has ever started, so the first call after the first load always
        // refreshes.
        const bool recent = state->lastRefreshStart && now - *state->lastRefreshStart < state->options.lifetime;
        // Empty values force a refresh even within lifetime.
        if (recent && !state->values.isEmpty()) co_return QVariantMap(state->values);
        state->lastRefreshStart = now;
        const async::Promise<void> running;
        state->refreshFuture = running;
        refreshing = running;
        running.settleFrom(refresh(state));
        // This task waits for the refresh and then clears refreshFuture.
        [[maybe_unused]] QCoro::Task<void> finisher = finishRefresh(state, running);
    }
    // Nothing known yet: the settings are read through the document mirror, so Firestore's own
    // cache seldom holds them. Answering without them would give a configuration without the API
    // credentials, and the first play after a sign-in would fail as "not ready"; wait for the
    // server's answer instead (the refresh never fails).
    if (state->values.isEmpty()) {
        // Awaits whichever refresh is running, whether this call started it or found it.
        const async::Promise<void> answer = *refreshing;
        co_await answer.wait();
    }
    // A copy: QCoro moves from an lvalue handed to co_return.
    co_return QVariantMap(state->values);
}

}  // namespace

// Every State member is set here, before get() can start any coroutine that reads them.
TelegramSettingsCache::TelegramSettingsCache(Reader cacheReader, Reader serverReader, Options options)
    : state_(std::make_shared<State>()) {
    state_->cacheReader = std::move(cacheReader);
    state_->serverReader = std::move(serverReader);
    state_->options = std::move(options);
}

TelegramSettingsCache::TelegramSettingsCache(Reader cacheReader, Reader serverReader)
    : TelegramSettingsCache(std::move(cacheReader), std::move(serverReader), Options{}) {}

// Each call returns a new task over the same shared state.
QCoro::Task<QVariantMap> TelegramSettingsCache::get() {
    return getSettings(state_);
}

// The values held now, with no waiting or refresh; empty until some read succeeds.
QVariantMap TelegramSettingsCache::values() const {
    return state_->values;
}

}  // namespace solv::telegram
