/*
 * Reconnects the stream in place. run checks that the screen is idle, then either spends one of
 * the watchdog's automatic reloads or restarts the count for a manual retry. It marks the screen
 * reloading, asks freshStreamUrl for a new URL, shows the reconnecting state for one frame,
 * disposes the old player and opens a new one at the last position. After each await, current()
 * checks that the same controller, session generation and attempt still hold, and the run stops
 * quietly when they do not.
 */
#include "app/playback/player_reconnect.h"

#include "app/media/link_rules.h"
#include "app/playback/player_tasks.h"

namespace solv::playback {

// A Telegram post's stream URL expires: its post gives a fresh one. None for other sources.
QCoro::Task<std::optional<QString>> PlayerController::Reconnect::freshStreamUrl(Self self) {
    QString link = self->telegramLink_.trimmed();
    // Without a Telegram link, the source URL itself is checked as a post link.
    if (link.isEmpty()) link = self->sourceUrl_.trimmed();
    if (!media::isTelegramPostLink(link) || !self->services_.refreshTelegramStream) co_return std::nullopt;
    const auto refresh = self->services_.refreshTelegramStream;
    auto refreshing = refresh(self.data(), link);
    co_return co_await std::move(refreshing);
}

QCoro::Task<void> PlayerController::Reconnect::run(Self self, bool automatic) {
    // Any of these states means another flow owns the player, so nothing happens.
    if (!self || self->closing_ || self->switchingEpisode_ || !self->controllerLive_ || self->isLocalFile_ ||
        self->reloading_ || !self->signOutIdle())
        co_return;
    // These captures let current() notice a newer controller, session or attempt after any await.
    const auto controller = self->controller_;
    const int generation = self->sessionGeneration();
    const int attempt = self->attempt_;
    if (automatic) {
        // takeAutomaticReload counts this run, so only an automatic run that got a free slot goes
        // on.
        if (!self->playbackWanted_ || !self->watchdog_.takeAutomaticReload()) co_return;
    } else {
        self->watchdog_.reset();
        self->playbackWanted_ = true;
    }
    self->reloading_ = true;
    // The watches stop so they cannot ask for another reload while this one runs.
    self->watchdog_.standDown();
    self->rebuild();
    const auto current = [&] { return self && self->isAttemptCurrent(controller.get(), generation, attempt); };
    const auto nextFrame = self->services_.nextFrame ? self->services_.nextFrame : &nextTurn;
    // Out of the try block: g++ 12 destroys its locals twice when a co_return leaves it.
    std::optional<QString> fresh;
    qint64 lastPosition = 0;
    try {
        fresh = co_await freshStreamUrl(self);
        if (!current() || !self->controllerLive_) co_return;
        if (fresh) self->currentUrl_ = *fresh;
        // Read before disposing, because the new player opens at this position.
        lastPosition = controller->value().position;
        self->recentsTimer_.stop();
        self->reconnecting_ = true;
        self->rebuild();
        // Yields so the reconnecting state is drawn before the old player goes away.
        co_await nextFrame();
        if (!current()) co_return;
        co_await self->disposeController().wait();
        if (!current()) co_return;
        self->trackOpen(self->openPlayer(lastPosition));
    } catch (...) {
        // A stale run leaves the screen alone. Otherwise a dead controller shows the restart
        // failure, and a live one is shown again from its value.
        if (!current()) co_return;
        self->reloading_ = false;
        if (!self->controllerLive_) {
            self->fatalErrorText_ = QString::fromUtf8(kRestartFailedText);
        } else {
            self->onValueChanged();
        }
        self->rebuild();
    }
}


}  // namespace solv::playback
