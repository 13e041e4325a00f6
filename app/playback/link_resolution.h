// Asking the Telegram helper for a post's stream links: through the process-wide resolve cache,
// under the "Preparing video" dialog, with failures turned into notices. Results that arrive
// after the session ended are dropped.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/media/link_rules.h"
#include "app/media/routes.h"
#include "app/playback/stream_resolve_cache.h"
#include "app/telegram/playback_resolve_client.h"

namespace solv::playback {

[[nodiscard]] QString playbackNotReadyText();

inline constexpr const char* kSignInToPlayText = "Sign in to your account to play or download this video.";

// A dialog on the root navigator; remove() takes it away when it is still shown.
class ShownDialog {
public:
    virtual ~ShownDialog() = default;
    virtual void remove() = 0;
};

class ProgressDialogs {
public:
    virtual ~ProgressDialogs() = default;
    // "Preparing video" with a spinner and "Preparing playback..."; a tap outside does not close it.
    virtual std::unique_ptr<ShownDialog> showPreparingVideo() = 0;
};

// What the resolve works with; one per process, built by the start-up.
struct StreamResolveServices {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    std::function<int()> sessionGeneration;
    std::function<bool(int generation)> isSessionCurrent;
    // The stored session's fingerprint ("" signed out); a change empties the cache.
    std::function<QCoro::Task<QString>()> sessionFingerprint;
    // The playback helper's base URL, starting it when needed; "" without a stored session.
    std::function<QCoro::Task<QString>()> helperBaseUrl;
    StreamResolveCache* cache = nullptr;
    Clock clock;  // empty: std::chrono::steady_clock::now
};

// The screen asking. It counts as mounted while `view` lives.
struct ResolveContext {
    QPointer<QObject> view;
    std::function<void(const QString&)> showNotice;
    media::routes::Navigator* navigator = nullptr;  // where the login screen opens
    ProgressDialogs* dialogs = nullptr;
};

// The post's stream links, or none after a notice (or silently when the session ended). Texts
// that speak of login, session or sign-in also open the login screen.
QCoro::Task<std::optional<telegram::ResolvedStream>> resolveTelegramStream(StreamResolveServices services,
                                                                 ResolveContext context, QString link,
                                                                 bool forceRefresh = false,
                                                                 bool showProgress = true);

// Whether a notice text sends the user to the login screen.
[[nodiscard]] bool speaksOfLogin(const QString& text);

}  // namespace solv::playback
