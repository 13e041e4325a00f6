/*
 * Turns a Telegram post link into a playable stream. Results are cached under the session
 * fingerprint, the helper's base URL and the link. A result is dropped when the session generation
 * or fingerprint changes during the awaits, or when the view is gone. A failure becomes a notice,
 * and a failure that speaks of login also opens the login route.
 */
#include "app/playback/link_resolution.h"

#include "app/telegram/helper_errors.h"
#include "platform/async/detach.h"

namespace solv::playback {

namespace {

// Removes the dialog once, on every way out of the resolve.
class DialogGuard {
public:
    explicit DialogGuard(std::unique_ptr<ShownDialog> dialog) : dialog_(std::move(dialog)) {}
    DialogGuard(const DialogGuard&) = delete;
    DialogGuard& operator=(const DialogGuard&) = delete;
    // Runs on every exit of the coroutine, including the co_returns inside the try.
    ~DialogGuard() { remove(); }

    void remove() {
        // exchange empties the pointer first, so a second remove, including the destructor's, does
        // nothing.
        if (dialog_) std::exchange(dialog_, nullptr)->remove();
    }

private:
    std::unique_ptr<ShownDialog> dialog_;
};

std::chrono::steady_clock::time_point nowOf(const StreamResolveServices& services) {
    // An injected clock lets the cache's freshness be tested; without one the steady clock is
    // used.
    return services.clock ? services.clock() : std::chrono::steady_clock::now();
}

bool mounted(const ResolveContext& context) {
    return !context.view.isNull();
}

}  // namespace

QString playbackNotReadyText() {
    return QString::fromLatin1(media::kPlaybackNotReadyText);
}

bool speaksOfLogin(const QString& text) {
    // Case-insensitive substring match: "Session expired" and "Please Sign In" both count.
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("login")) || lower.contains(QLatin1String("session")) ||
           lower.contains(QLatin1String("sign in"));
}

QCoro::Task<std::optional<telegram::ResolvedStream>> resolveTelegramStream(StreamResolveServices services,
                                                                 ResolveContext context, QString link,
                                                                 bool forceRefresh, bool showProgress) {
    // The generation is taken before any await, so a session change during any later await is
    // detected.
    const int generation = services.sessionGeneration();
    if (!services.isSessionCurrent(generation)) co_return std::nullopt;
    const QString fingerprint = co_await services.sessionFingerprint();
    if (!mounted(context) || !services.isSessionCurrent(generation)) co_return std::nullopt;
    const QString trimmedLink = link.trimmed();
    // The entry is removed before the lookup, so a forced refresh always asks the helper.
    if (forceRefresh) services.cache->removeLink(trimmedLink);

    // A null dialog, when progress is not wanted or no dialogs are given, makes the guard do
    // nothing.
    DialogGuard dialog(showProgress && context.dialogs ? context.dialogs->showPreparingVideo() : nullptr);
    QString failure;
    try {
        if (fingerprint.isEmpty()) throw telegram::PlaybackException(QString::fromLatin1(kSignInToPlayText));
        const QString base = co_await services.helperBaseUrl();
        if (base.isEmpty()) throw telegram::PlaybackException(playbackNotReadyText());
        // The fingerprint is part of the key, so another account never reuses this entry.
        const QString key = StreamResolveCache::keyOf(fingerprint, base, trimmedLink);
        // A fresh cached result returns without the second fingerprint check.
        if (auto cached = services.cache->fresh(key, nowOf(services))) co_return cached;

        const telegram::ResolvedStream result = co_await telegram::PlaybackResolveClient().resolve(base, trimmedLink);
        // Not inside the condition: g++ 12 destroys a co_await's result twice there.
        const QString fingerprintNow = co_await services.sessionFingerprint();
        // Nothing is cached or returned when the account changed while the helper was resolving.
        if (!services.isSessionCurrent(generation) || fingerprintNow != fingerprint) co_return std::nullopt;
        services.cache->store(key, {result, nowOf(services)});
        co_return result;
    } catch (const std::exception& error) {
        failure = media::normalizePlaybackError(error);
    } catch (...) {
        failure = media::normalizePlaybackError(QString());
    }
    // The dialog is removed before the notice is shown.
    dialog.remove();
    // No notice is shown once the view is gone or the session has moved on.
    if (!mounted(context) || !services.isSessionCurrent(generation)) co_return std::nullopt;
    if (context.showNotice) context.showNotice(failure);
    if (speaksOfLogin(failure) && context.navigator) {
        // Detached, so the resolve returns none without waiting for the login screen.
        async::detach(context.navigator->open(media::routes::TelegramLogin{}), "Account login");
    }
    co_return std::nullopt;
}

}  // namespace solv::playback
