/*
 * Drives one player screen. From a Player route it opens the video (through a vault lease when the
 * route supplies openLocalSource), creates and initializes a VideoPlayer, and restores a saved
 * position. It then turns the player's values into grouped signals for the view. The asynchronous
 * steps are Statics coroutines holding a QPointer to the controller; after each await they check
 * that the player, the session generation and, for user actions, the attempt counter are still the
 * ones they began with. Exit, sign-out and destruction bump attempt_, so pending work goes quiet.
 * The destructor hands leases, display settings and the player's disposal to a detached task,
 * which ends them all and releases the capture-protection lease last.
 */
#include "app/playback/player_controller.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "app/media/link_rules.h"
#include "app/media/series_titles.h"
#include "app/playback/display_control.h"
#include "app/playback/player_episode_switch.h"
#include "app/playback/player_reconnect.h"
#include "app/playback/player_tasks.h"
#include "app/services/sign_out_coordinator.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"
#include "platform/async/timeout.h"

namespace solv::playback {

using video::VideoPlayer;
using video::VideoValue;

namespace {

// Microseconds, like the player's values. A saved position is resumed only past 5 s and more than
// 8 s before the end.
constexpr qint64 kResumeAfterUs = 5'000'000;
constexpr qint64 kResumeBeforeEndUs = 8'000'000;
// The next-episode label appears in the last 120 s of the video.
constexpr qint64 kNextEpisodeOfferUs = 120'000'000;

// Lets the fullscreen call's bool result join the destructor's list of void work.
QCoro::Task<void> asVoid(QCoro::Task<bool> work) {
    co_await std::move(work);
}

std::shared_ptr<VideoPlayer> shareController(std::unique_ptr<VideoPlayer> player) {
    // Deleted from the event loop: its own signal may be on the stack when the last owner lets go.
    return std::shared_ptr<VideoPlayer>(player.release(), [](VideoPlayer* p) {
        if (p) p->deleteLater();
    });
}

// A plain file plays from its path; everything else, leased vault files too, over the network.
video::VideoSource videoSourceFor(bool plainFile, const QString& url) {
    if (plainFile) {
        const QUrl parsed(url);
        return video::VideoSource::file(parsed.isLocalFile() ? parsed.toLocalFile() : url);
    }
    return video::VideoSource::network(url, {{"Accept-Encoding", "identity"}, {"Connection", "keep-alive"}});
}

}  // namespace

// Static members with access to the controller's private state. Each coroutine takes a QPointer,
// so a controller deleted during an await is seen as null afterwards.
struct PlayerController::Statics {
    using Self = QPointer<PlayerController>;

    static QCoro::Task<void> watchOpen(Self self, int serial, async::Promise<void> future) {
        bool failed = false;
        QString text;
        try {
            co_await future.wait();
        } catch (const std::exception& error) {
            failed = true;
            // Errors are turned into user text here, while the exception is at hand.
            text = media::normalizePlaybackError(error);
        } catch (...) {
            failed = true;
            text = media::normalizePlaybackError(QString());
        }
        // A newer trackOpen has bumped openSerial_, so an older attempt's outcome is dropped.
        if (!self || serial != self->openSerial_) co_return;
        self->openState_ = failed ? OpenState::failed : OpenState::succeeded;
        self->openErrorText_ = text;
        self->rebuild();
    }

    static QCoro::Task<void> openSource(Self self) {
        if (!self) co_return;
        // A remote route opens the player directly; a local route first gets a handle and its
        // lease.
        if (!self->route_.openLocalSource) {
            co_await openController(self, std::nullopt);
            co_return;
        }
        const int generation = self->sessionGeneration();
        self->restartSlowTimer();
        const auto open = self->route_.openLocalSource;
        // Reads self by reference, so it sees the QPointer turn null if the controller is
        // destroyed during the open.
        const auto stillHere = [&self](int g) {
            return self && !self->closing_ && self->isSessionCurrent(g) && self->routeCurrent_;
        };
        std::shared_ptr<media::VaultPlaybackLease> orphan;
        // Out of the try block: g++ 12 destroys its locals twice when a co_return leaves it.
        std::optional<media::routes::LocalSourceHandle> handle;
        try {
            handle = co_await open();
            if (!handle) co_return;
            // Tests the handle's own generation. A handle from an ended session is not adopted,
            // and its lease is released after the try.
            if (!stillHere(handle->generation)) {
                orphan = handle->lease;
            } else {
                if (self->services_.library) self->libraryBinding_ = self->services_.library->binding();
                self->lease_ = handle->lease;
                // With a lease, the player streams from the lease's URL instead of reading the
                // path (see videoSourceFor).
                if (self->lease_) self->currentUrl_ = self->lease_->url();
                self->sourceUrl_ = handle->path;
                self->rebuild();
                co_await openController(self, std::nullopt);
            }
        } catch (...) {
            if (!stillHere(generation)) co_return;
            // The protected-open message is marked only when no player had come up. The error is
            // rethrown so trackOpen records it as well.
            self->protectedOpenFailed_ = !self->controllerLive_;
            self->cancelSlowTimer();
            self->rebuild();
            throw;
        }
        if (orphan) co_await orphan->release();
    }

    static QCoro::Task<void> openController(Self self, std::optional<qint64> startAt) {
        if (!self) co_return;
        self->restartSlowTimer();
        self->watchdog_.standDown();
        if (!self->services_.videoFactory) throw video::VideoException("Video playback is not available.");
        auto controller = shareController(self->services_.videoFactory->create(
            videoSourceFor(self->isLocalFile_ && !self->lease_, self->currentUrl_)));
        // The previous player's value signal is cut, so only the new player drives the screen.
        QObject::disconnect(self->valueConnection_);
        self->controller_ = controller;
        self->controllerLive_ = true;
        // A newly live player has no pending disposal.
        self->controllerDisposal_.reset();
        const int generation = self->sessionGeneration();
        self->valueConnection_ =
            QObject::connect(controller.get(), &VideoPlayer::valueChanged, self.data(), [raw = self.data()] {
                raw->onValueChanged();
            });
        self->rebuild();
        // True only while this is still the live player and the session is unchanged; a newer
        // openController or a disposal makes it false.
        const auto stillCurrent = [&] { return self && self->isStillCurrent(controller.get(), generation); };
        try {
            co_await initController(self, controller, generation, startAt);
        } catch (...) {
            // Only the current attempt clears its loading states; the error is rethrown to the
            // caller either way.
            if (stillCurrent()) {
                self->cancelSlowTimer();
                self->reloading_ = false;
                self->onValueChanged();
            }
            throw;
        }
        if (!stillCurrent()) co_return;
        self->reconnecting_ = false;
        self->cancelSlowTimer();
        self->startRecentSaving();
        self->restartControlsTimer();
        if (stillCurrent()) {
            self->reloading_ = false;
            self->rebuild();
        }
    }

    static QCoro::Task<void> initController(Self self, std::shared_ptr<VideoPlayer> controller, int generation,
                                            std::optional<qint64> startAt) {
        const auto current = [&] { return self && self->isStillCurrent(controller.get(), generation); };

        // Capture protection is asked for once and the promise is reused by later opens of the
        // same controller.
        if (!self->captureLease_) {
            async::Promise<std::shared_ptr<CaptureProtectionLease>> lease;
            if (self->services_.display) {
                lease.settleFrom(self->services_.display->acquireCaptureProtection());
            } else {
                lease.setValue(nullptr);
            }
            self->captureLease_ = lease;
        }
        const auto captureLease = *self->captureLease_;
        try {
            co_await captureLease.wait();
        } catch (...) {
            // A failed request is forgotten only if it is still the stored one, so the next open
            // asks again.
            if (self && self->captureLease_ && *self->captureLease_ == captureLease) self->captureLease_.reset();
            throw;
        }
        if (!current()) co_return;

        auto initializing = async::withTimeout(controller->initialize(), self->services_.timings.initializeLimit);
        co_await std::move(initializing);
        if (!current()) co_return;

        std::optional<library::RecentPlaybackEntry> entry;
        if (const auto find = self->services_.findRecent) {
            // Started apart from the co_await: g++ 12 destroys an awaited expression's temporaries twice.
            auto found = find(self->recentKey(), self->libraryBinding_);
            entry = co_await std::move(found);
            if (!current()) co_return;
        }

        // An explicit startAt wins; otherwise the recent's millisecond position is converted to
        // µs; otherwise 0.
        const qint64 start = startAt ? *startAt : entry ? entry->positionMs * 1000 : 0;
        const qint64 duration = controller->value().duration;
        // With startAt, any point inside the video is sought. Without it, take a 600 s video: a
        // saved 3 s is not sought (not past 5 s), a saved 595 s is not sought (within 8 s of the
        // end), and a saved 300 s is.
        const bool seek = startAt ? (0 < start && start < duration)
                                  : (kResumeAfterUs < start && start < duration - kResumeBeforeEndUs);
        if (seek) {
            co_await controller->seekTo(start);
            if (!current()) co_return;
        }
        co_await controller->setSpeed(self->speed_);
        if (!current()) co_return;
        // No system volume hook exists here: the player's own volume applies.
        co_await controller->setVolume(self->muted_ ? 0.0 : self->volume_);
        if (!current()) co_return;
        // Plays only when playback is wanted and the page is on top.
        if (self->playbackWanted_ && self->routeCurrent_) co_await controller->play();
    }

    static QCoro::Task<void> saveRecentPosition(Self self) {
        if (!self || !self->controllerLive_ || !self->services_.recordRecent) co_return;
        const VideoValue value = self->liveValue();
        if (!value.isInitialized) co_return;
        const media::routes::Player& route = self->route_;
        library::RecentPlaybackEntry entry;
        // The title and the episode as they are now; a recent keeps no media id or source URL.
        entry.source = {.title = self->title_,
                        .thumbnailUrl = route.source.thumbnailUrl,
                        .thumbnailBase64 = route.source.thumbnailBase64,
                        .seriesPlayback = self->seriesPlayback_};
        // Keyed by recentKey, the source URL or else the route URL, so the lookup in
        // initController finds the same entry.
        entry.url = self->recentKey();
        entry.savedAt = QDateTime::currentDateTime();
        entry.ingestBaseUrl = route.ingestBaseUrl;
        entry.telegramSourceUrl = self->telegramLink_;
        // µs to ms.
        entry.positionMs = value.position / 1000;
        entry.durationMs = value.duration / 1000;
        entry.localFile = self->isLocalFile_;
        const auto record = self->services_.recordRecent;
        auto recording = record(std::move(entry), self->libraryBinding_);
        co_await std::move(recording);
    }

    static QCoro::Task<void> exit(Self self) {
        // Waits for the next frame, or for one event-loop turn when no frame hook is given.
        const auto nextFrame = self->services_.nextFrame ? self->services_.nextFrame : &nextTurn;
        co_await nextFrame();
        if (!self) co_return;
        // Only the page on top asks to be popped. Otherwise the close is called off and the screen
        // stays usable.
        if (self->routeCurrent_) {
            emit self->popRequested();
            co_return;
        }
        self->closing_ = false;
        if (self->switchingEpisode_) self->switchingEpisode_ = false;
        self->rebuild();
    }

    static QCoro::Task<void> togglePlayPause(Self self) {
        if (!self || !self->viewerMayAct()) co_return;
        const auto controller = self->controller_;
        if (!controller->value().isPlaying) {
            // Marked wanted before play, so the watchdog and initController treat playing as
            // intended.
            self->playbackWanted_ = true;
            co_await controller->play();
            if (self) self->restartControlsTimer();
            co_return;
        }
        co_await pause(self);
    }

    static QCoro::Task<void> pause(Self self) {
        if (!self || !self->viewerMayAct()) co_return;
        const auto controller = self->controller_;
        if (!controller->value().isPlaying) co_return;
        self->controlsTimer_.stop();
        // Controls stay pinned while paused, so the hide timer is stopped.
        self->controlsVisible_ = true;
        self->playbackWanted_ = false;
        self->watchdog_.standDown();
        self->rebuild();
        co_await controller->pause();
    }

    // Seeks and drags: a failure counts only while the controller and attempt they began with
    // are still the current ones.
    struct Capture {
        std::shared_ptr<VideoPlayer> controller;
        int generation = 0;
        int attempt = 0;
        bool current(const Self& self) const {
            return self && self->isAttemptCurrent(controller.get(), generation, attempt) && self->controllerLive_;
        }
    };
    // Taken before the step starts, so a replaced player or a bumped attempt is noticed
    // afterwards.
    static Capture capture(const Self& self) { return {self->controller_, self->sessionGeneration(), self->attempt_}; }

    // Answers whether the capture is still current after the step. A failure is rethrown only when
    // it is, so errors from a replaced player or an earlier attempt are swallowed.
    static QCoro::Task<bool> guarded(Self self, Capture captured, QCoro::Task<void> work) {
        try {
            co_await std::move(work);
        } catch (...) {
            if (captured.current(self)) throw;
            co_return false;
        }
        co_return captured.current(self);
    }

    static QCoro::Task<void> seekBy(Self self, qint64 deltaMs) {
        if (!self || !self->viewerMayAct()) co_return;
        const Capture captured = capture(self);
        self->watchdog_.afterSeek();
        const VideoValue value = captured.controller->value();
        // A drag in progress is the base. With the handle at 30 s, a delta of -10,000 ms gives
        // 20,000,000 µs.
        qint64 target = self->dragPosition_.value_or(value.position) + deltaMs * 1000;
        target = std::max<qint64>(target, 0);
        // An unknown duration (0) sets no end to seek against.
        if (value.duration > 0) target = std::min(target, value.duration);
        auto step = guarded(self, captured, captured.controller->seekTo(target));
        if (!co_await std::move(step)) co_return;
        self->dragPosition_.reset();
        self->restartControlsTimer();
        self->rebuild();
    }

    static QCoro::Task<void> beginTimelineDrag(Self self, double ms) {
        if (!self || !self->viewerMayAct()) co_return;
        const Capture captured = capture(self);
        // Remembers the wish, not the live state, so endTimelineDrag resumes only when playback
        // was wanted.
        self->wasPlayingBeforeDrag_ = self->playbackWanted_;
        self->playbackWanted_ = false;
        self->timelineHeld_ = true;
        self->watchdog_.standDown();
        if (self->wasPlayingBeforeDrag_) {
            auto step = guarded(self, captured, captured.controller->pause());
            if (!co_await std::move(step)) co_return;
        }
        // Moves made while the pause was under way already placed the handle.
        if (self->timelineHeld_ && !self->dragPosition_) self->updateTimelineDrag(ms);
    }

    static QCoro::Task<void> endTimelineDrag(Self self, double ms) {
        if (!self || !self->viewerMayAct()) co_return;
        const Capture captured = capture(self);
        const bool wanted = self->wasPlayingBeforeDrag_;
        self->timelineHeld_ = false;
        self->updateTimelineDrag(ms);
        // Seeks to the handle, or to where the player is when no move was recorded.
        const qint64 target = self->dragPosition_.value_or(captured.controller->value().position);
        auto step = guarded(self, captured, captured.controller->seekTo(target));
        if (!co_await std::move(step)) co_return;
        self->dragPosition_.reset();
        self->playbackWanted_ = wanted;
        self->rebuild();
        if (wanted) {
            auto resumed = guarded(self, captured, captured.controller->play());
            if (!co_await std::move(resumed)) co_return;
        }
        self->restartControlsTimer();
        self->rebuild();
    }

    static QCoro::Task<void> setVolume(Self self, double volume) {
        if (!self || self->switchingEpisode_ || !self->controllerLive_ || self->closing_) co_return;
        volume = std::clamp(volume, 0.0, 1.0);
        self->volume_ = volume;
        // Volume 0 counts as muted; any audible value is remembered for unmuting.
        self->muted_ = volume == 0.0;
        if (volume > 0) self->lastAudibleVolume_ = volume;
        self->rebuild();
        const auto controller = self->controller_;
        co_await controller->setVolume(volume);
        if (self) self->restartControlsTimer();
    }

    static QCoro::Task<void> toggleFullscreen(Self self, bool target) {
        // Each request gets a number; only the latest may roll back or show the notice.
        const int request = ++self->fullscreenRequests_;
        const bool saved = self->inFullscreen_;
        // Shown at once and rolled back if the display refuses.
        self->inFullscreen_ = target;
        self->rebuild();
        bool ok = false;
        if (auto* display = self->services_.display) {
            // A failed call leaves the window as it was, the same as a refusal.
            try {
                ok = co_await display->setFullscreen(target);
            } catch (...) {
                ok = false;
            }
        }
        if (!self || request != self->fullscreenRequests_) co_return;
        if (!ok) {
            self->inFullscreen_ = saved;
            self->rebuild();
            self->notice(kFullscreenFailedText);
        }
        self->restartControlsTimer();
    }

    static QCoro::Task<void> seekWithFeedback(Self self, qint64 deltaMs) {
        if (!self) co_return;
        // Taken before the seek, so the bubble text starts from the position seen at the press.
        const qint64 current = self->shownPosition();
        const qint64 duration = self->shownValue().duration;
        co_await seekBy(self, deltaMs);
        if (!self) co_return;
        self->feedbackForward_ = deltaMs > 0;
        self->feedbackText_ = seekFeedbackText(current, duration, deltaMs);
        self->feedbackTimer_.start(self->services_.timings.seekFeedback);
        self->rebuild();
    }

    // Drops the release from the pending list once it settles, so the destructor waits only on
    // releases still running.
    static QCoro::Task<void> forgetRelease(Self self, async::Promise<void> release) {
        co_await release.wait();
        if (!self) co_return;
        auto& pending = self->pendingLeaseReleases_;
        pending.erase(std::remove(pending.begin(), pending.end(), release), pending.end());
    }

    // After the screen is gone: everything it held ends, the capture lease last.
    static QCoro::Task<void> finishDispose(std::vector<async::Promise<void>> work,
                                           std::optional<async::Promise<std::shared_ptr<CaptureProtectionLease>>> capture) {
        // Each step's error is ignored, so one failure does not stop the rest.
        for (const auto& each : work) {
            try {
                co_await each.wait();
            } catch (...) {
            }
        }
        if (!capture) co_return;
        // One more turn after all other work before capture protection ends.
        co_await nextTurn();
        try {
            const auto lease = co_await capture->wait();
            if (lease) co_await lease->release();
        } catch (...) {
            // Refused protection or a refused release: nothing is left to undo.
        }
    }
};

PlayerController::PlayerController(QObject* parent) : QObject(parent) {
    // The recents timer is left repeating, so the position keeps being saved.
    for (QTimer* timer : {&controlsTimer_, &slowLoadingTimer_, &feedbackTimer_}) timer->setSingleShot(true);
    connect(&controlsTimer_, &QTimer::timeout, this, [this] {
        controlsVisible_ = false;
        rebuild();
    });
    connect(&recentsTimer_, &QTimer::timeout, this,
            [this] { async::detach(saveRecentPosition(), "Saving the playback position"); });
    // The watchdog reads the live value and situation on demand.
    watchdog_.setReader([this] { return PlaybackWatchdog::Reading{liveValue(), watchSituation()}; });
    connect(&watchdog_, &PlaybackWatchdog::reloadDue, this,
            [this] { async::detach(reloadStream(true), "Reconnecting playback"); });
    connect(&watchdog_, &PlaybackWatchdog::recheckDue, this, &PlayerController::onValueChanged);
    connect(&slowLoadingTimer_, &QTimer::timeout, this, [this] {
        slowLoading_ = true;
        rebuild();
    });
    connect(&feedbackTimer_, &QTimer::timeout, this, [this] {
        feedbackText_.clear();
        rebuild();
    });
    // Seeds the snapshot, so the first rebuild emits only real changes.
    shown_ = shown();
}

PlayerController::~PlayerController() {
    // A controller that never started holds nothing to end.
    if (!started_) return;
    // Bumping attempt_ makes every captured seek or drag no longer current.
    attempt_ += 1;
    signOutSubscription_.cancel();
    for (QTimer* timer : {&controlsTimer_, &recentsTimer_, &slowLoadingTimer_, &feedbackTimer_}) timer->stop();
    watchdog_.disarm();
    closing_ = true;

    std::vector<async::Promise<void>> work;
    const auto startWork = [&work](QCoro::Task<void> task) {
        async::Promise<void> promise;
        promise.settleFrom(std::move(task));
        work.push_back(promise);
    };
    if (auto* display = services_.display) {
        // Leaves fullscreen only if any fullscreen request was made.
        if (fullscreenRequests_ > 0) startWork(asVoid(display->setFullscreen(false)));
        startWork(display->setKeepScreenOn(false));
    }
    if (lease_) startWork(lease_->release());
    // Releases already under way are waited on too.
    for (const auto& release : pendingLeaseReleases_) work.push_back(release);
    work.push_back(disposeController());
    if (episodeSwitch_) work.push_back(*episodeSwitch_);
    // The capture lease is passed on separately, so it ends after everything else.
    async::detach(Statics::finishDispose(std::move(work), captureLease_), "Closing the player");
}

void PlayerController::useServices(PlayerServices services) {
    services_ = std::move(services);
    hasServices_ = true;
    for (auto [timer, interval] : {std::pair{&controlsTimer_, services_.timings.controlsHide},
                                   {&recentsTimer_, services_.timings.recentsEvery},
                                   {&slowLoadingTimer_, services_.timings.slowLoading},
                                   {&feedbackTimer_, services_.timings.seekFeedback}})
        timer->setInterval(interval);
    watchdog_.setTimings(services_.timings.errorRetry, services_.timings.stall, services_.timings.recoveryHealthy);
    watchdog_.setClock(services_.clock);
}

void PlayerController::componentComplete() {
    completed_ = true;
    // Services come from the view tree unless useServices gave them. start runs once both
    // completion and a route exist, whichever comes last.
    if (!hasServices_) useServices(ui::viewServices<PlayerServices>(this));
    if (hasRoute_) start(route_);
}

void PlayerController::setRoute(const QVariant& value) {
    // Ignored once started, or for a value that is not a Player route.
    if (started_ || !value.canConvert<media::routes::Player>()) return;
    route_ = value.value<media::routes::Player>();
    hasRoute_ = true;
    emit routeChanged();
    if (completed_) start(route_);
}

void PlayerController::start(media::routes::Player route) {
    if (started_) return;
    started_ = true;
    route_ = std::move(route);
    if (services_.library) libraryBinding_ = services_.library->binding();
    if (services_.display) async::detach(services_.display->setKeepScreenOn(true), "Keeping the screen on");
    url_ = route_.url;
    title_ = route_.source.title;
    sourceUrl_ = route_.source.sourceUrl;
    telegramLink_ = route_.telegramLink;
    isLocalFile_ = route_.isLocalFile;
    seriesPlayback_ = route_.source.seriesPlayback;
    // currentUrl_ may later become a lease URL, while url_ keeps the route's own.
    currentUrl_ = url_;
    lease_.reset();
    trackOpen(Statics::openSource(this));
    if (services_.signOut) {
        signOutSubscription_ = services_.signOut->listen([this](services::SessionTerminationPhase) { onSignOutPhase(); });
    }
    // Checked once at the start, so a sign-out already under way pauses at once.
    onSignOutPhase();
}

void PlayerController::setSurface(video::VideoSurface* surface) {
    if (surface_ == surface) return;
    surface_ = surface;
    if (surface_) surface_->setPlayer(livePlayer());
    emit surfaceChanged();
}

// Sends the signal of each group whose shown values changed since its last one.
void PlayerController::rebuild() {
    // Repoints the surface to whatever livePlayer() answers now.
    if (surface_ && surface_->player() != livePlayer()) surface_->setPlayer(livePlayer());
    const Shown now = shown();
    const Shown before = std::exchange(shown_, now);
    if (now.view != before.view) emit viewChanged();
    if (now.source != before.source) emit sourceChanged();
    if (now.timeline != before.timeline) emit timelineChanged();
    if (now.indicators != before.indicators) emit indicatorsChanged();
    if (now.settings != before.settings) emit settingsChanged();
}

PlayerController::Shown PlayerController::shown() const {
    Shown s;
    s.view = {view(), panelTitle(), panelMessage(), panelRetry(), surfaceBlack()};
    s.source = {title_, isLocalFile_};
    s.timeline = {positionText(), durationText(), remainingText(), timelineMax(), timelineValue(), timelineBuffered()};
    s.indicators.controlsVisible = controlsVisible_;
    s.indicators.playing = playing();
    s.indicators.bufferingIndicator = bufferingIndicator();
    s.indicators.feedbackForward = feedbackForward_;
    s.indicators.switchingEpisode = switchingEpisode_;
    s.indicators.statusText = statusText();
    s.indicators.feedbackText = feedbackText_;
    s.indicators.nextEpisodeLabel = nextEpisodeLabel();
    s.indicators.switchTargetLabel = switchTargetLabel_;
    s.settings = {speed_, volume_, muted_, fillMode_, inFullscreen_};
    return s;
}

void PlayerController::setRouteCurrent(bool current) {
    if (routeCurrent_ == current) return;
    routeCurrent_ = current;
    emit routeCurrentChanged();
    rebuild();
}

QCoro::Task<void> PlayerController::openPlayer(std::optional<qint64> startAt) {
    return Statics::openController(this, startAt);
}

// Each open gets a serial and the state reads pending until watchOpen records the outcome of the
// latest one.
async::Promise<void> PlayerController::trackOpen(QCoro::Task<void> open) {
    const int serial = ++openSerial_;
    openState_ = OpenState::pending;
    openErrorText_.clear();
    async::Promise<void> future;
    openFuture_ = future;
    future.settleFrom(std::move(open));
    async::detach(Statics::watchOpen(this, serial, future), "Opening the player");
    rebuild();
    return future;
}

// --- currency -------------------------------------------------------------------------------

bool PlayerController::signOutIdle() const {
    return !services_.signOut || services_.signOut->phase() == services::SessionTerminationPhase::idle;
}

// User actions need no sign-out under way, no episode switch, a live player and no close.
bool PlayerController::viewerMayAct() const {
    return signOutIdle() && !switchingEpisode_ && controllerLive_ && !closing_;
}

bool PlayerController::isControllerCurrent(const VideoPlayer* controller) const {
    return !closing_ && controllerLive_ && controller == controller_.get();
}

bool PlayerController::isStillCurrent(const VideoPlayer* controller, int generation) const {
    return isControllerCurrent(controller) && isSessionCurrent(generation);
}

// Unlike isStillCurrent, this ignores controllerLive_ but requires the attempt counter to be
// unchanged; Capture adds the liveness test.
bool PlayerController::isAttemptCurrent(const VideoPlayer* controller, int generation, int attempt) const {
    return !closing_ && !switchingEpisode_ && controller == controller_.get() && attempt == attempt_ &&
           isSessionCurrent(generation);
}

// Without session services the generation is 0 and every generation counts as current.
int PlayerController::sessionGeneration() const {
    return services_.sessionGeneration ? services_.sessionGeneration() : 0;
}

bool PlayerController::isSessionCurrent(int generation) const {
    return !services_.isSessionCurrent || services_.isSessionCurrent(generation);
}

QString PlayerController::recentKey() const {
    const QString source = sourceUrl_.trimmed();
    return source.isEmpty() ? url_ : source;
}

// --- watchdog, timers, recents --------------------------------------------------------------

PlaybackWatchdog::Situation PlayerController::watchSituation() const {
    return {isLocalFile_, playbackWanted_, dragPosition_.has_value(), reloading_};
}

void PlayerController::onValueChanged() {
    watchdog_.observe(liveValue(), watchSituation());
    rebuild();
}

void PlayerController::onSignOutPhase() {
    if (signOutIdle()) return;
    // Called for each non-idle phase: it voids pending user actions, stops wanting playback and
    // releases the lease.
    attempt_ += 1;
    playbackWanted_ = false;
    watchdog_.disarm();
    if (controllerLive_) pauseIgnoringErrors();
    if (lease_) async::detach(ignoringErrors(lease_->release()), "Releasing the saved video");
}

void PlayerController::restartSlowTimer() {
    slowLoadingTimer_.stop();
    slowLoading_ = false;
    slowLoadingTimer_.start();
}

void PlayerController::cancelSlowTimer() {
    slowLoadingTimer_.stop();
}

void PlayerController::restartControlsTimer() {
    controlsTimer_.stop();
    // The hide timer runs only while playing, so paused controls stay shown.
    if (!switchingEpisode_ && controllerLive_ && liveValue().isPlaying) controlsTimer_.start();
}

void PlayerController::setControlsVisible(bool visible) {
    controlsVisible_ = visible;
    rebuild();
    if (visible) {
        restartControlsTimer();
    } else {
        controlsTimer_.stop();
    }
}

// Saves at once, then every recentsEvery.
void PlayerController::startRecentSaving() {
    recentsTimer_.stop();
    async::detach(saveRecentPosition(), "Saving the playback position");
    recentsTimer_.start();
}

QCoro::Task<void> PlayerController::saveRecentPosition() {
    return Statics::saveRecentPosition(this);
}

async::Promise<void> PlayerController::disposeController() {
    // Repeat calls return the same pending disposal, or an already settled promise when nothing
    // was live.
    if (!controllerLive_) {
        if (controllerDisposal_) return *controllerDisposal_;
        async::Promise<void> done;
        done.setValue();
        return done;
    }
    controllerLive_ = false;
    QObject::disconnect(valueConnection_);
    async::Promise<void> disposal;
    controllerDisposal_ = disposal;
    // The dispose task holds the player until it has let go of it.
    disposal.settleFrom([](std::shared_ptr<VideoPlayer> controller) -> QCoro::Task<void> {
        co_await controller->dispose();
    }(controller_));
    return disposal;
}

async::Promise<void> PlayerController::releaseLeaseTracked(std::shared_ptr<media::VaultPlaybackLease> lease) {
    async::Promise<void> release;
    // Bounded by leaseReleaseLimit with errors ignored, so a stuck or failing release does not
    // hold up whoever waits on it.
    release.settleFrom(ignoringErrors(async::withTimeout(lease->release(), services_.timings.leaseReleaseLimit)));
    pendingLeaseReleases_.push_back(release);
    async::detach(Statics::forgetRelease(this, release), "Releasing the saved video");
    return release;
}

void PlayerController::pauseIgnoringErrors() {
    if (controller_) async::detach(ignoringErrors(controller_->pause()), "Pausing the player");
}

void PlayerController::notice(const char* text) {
    if (services_.showNotice) services_.showNotice(QString::fromUtf8(text));
}

// --- operations -----------------------------------------------------------------------------

QCoro::Task<void> PlayerController::togglePlayPause() {
    return Statics::togglePlayPause(this);
}

QCoro::Task<void> PlayerController::seekBy(qint64 deltaMs) {
    return Statics::seekBy(this, deltaMs);
}

QCoro::Task<void> PlayerController::beginTimelineDrag(double ms) {
    return Statics::beginTimelineDrag(this, ms);
}

void PlayerController::updateTimelineDrag(double ms) {
    if (switchingEpisode_ || !controllerLive_ || closing_) return;
    // Rounded and clamped to the duration, then stored in µs: 61,234.6 ms on a 60 s video gives
    // 60,000,000.
    qint64 m = std::llround(ms);
    const qint64 durationMs = liveValue().duration / 1000;
    if (durationMs > 0) m = std::clamp<qint64>(m, 0, durationMs);
    dragPosition_ = m * 1000;
    rebuild();
}

QCoro::Task<void> PlayerController::endTimelineDrag(double ms) {
    return Statics::endTimelineDrag(this, ms);
}

QCoro::Task<void> PlayerController::setVolume(double volume) {
    return Statics::setVolume(this, volume);
}

QCoro::Task<void> PlayerController::toggleMute() {
    // Unmuting restores the last audible volume, at least 0.05.
    return setVolume(muted_ ? std::clamp(lastAudibleVolume_, 0.05, 1.0) : 0.0);
}

void PlayerController::setSpeed(double speed) {
    // !(speed > 0) also rejects NaN along with zero and negative values.
    if (switchingEpisode_ || !controllerLive_ || closing_ || !(speed > 0)) return;
    speed_ = speed;
    rebuild();
    async::detach(controller_->setSpeed(speed), "Setting the playback speed");
    restartControlsTimer();
}

void PlayerController::toggleFitMode() {
    fillMode_ = !fillMode_;
    rebuild();
    restartControlsTimer();
}

QCoro::Task<void> PlayerController::toggleFullscreen(bool target) {
    return Statics::toggleFullscreen(this, target);
}

QCoro::Task<void> PlayerController::reloadStream(bool automatic) {
    return Reconnect::run(this, automatic);
}

QCoro::Task<void> PlayerController::seekWithFeedback(qint64 deltaMs) {
    return Statics::seekWithFeedback(this, deltaMs);
}

std::optional<media::SeriesPlaybackContext> PlayerController::nextEpisodeContext() const {
    // A next episode is offered only when the route can resolve episodes and, where it can tell,
    // the episode has a source.
    if (!seriesPlayback_ || !route_.resolveEpisodeSource) return std::nullopt;
    std::optional<media::SeriesPlaybackContext> next = seriesPlayback_->next();
    if (!next) return std::nullopt;
    if (route_.hasEpisodeSource && !route_.hasEpisodeSource(*next)) return std::nullopt;
    return next;
}

QCoro::Task<void> PlayerController::playNextEpisode() {
    const std::optional<media::SeriesPlaybackContext> next = nextEpisodeContext();
    // A switch starts only when nothing blocks it. Otherwise this waits on the last switch
    // started, or on one turn when there is none.
    if (next && !switchingEpisode_ && !reloading_ && controllerLive_ && !closing_ && signOutIdle()) {
        async::Promise<void> running;
        running.settleFrom(EpisodeSwitch::run(this, *next));
        episodeSwitch_ = running;
    }
    if (!episodeSwitch_) return nextTurn();
    return episodeSwitch_->wait();
}

void PlayerController::playPause() {
    async::detach(togglePlayPause(), "Play or pause");
}

void PlayerController::seek(double deltaMs) {
    async::detach(seekBy(std::llround(deltaMs)), "Seeking");
}

void PlayerController::seekWithBubble(double deltaMs) {
    async::detach(seekWithFeedback(std::llround(deltaMs)), "Seeking");
}

void PlayerController::dragBegin(double ms) {
    // Stopped at once, so the controls stay up while the drag begins.
    controlsTimer_.stop();
    async::detach(beginTimelineDrag(ms), "Dragging the timeline");
}

void PlayerController::dragEnd(double ms) {
    async::detach(endTimelineDrag(ms), "Dragging the timeline");
}

void PlayerController::changeVolume(double volume) {
    async::detach(setVolume(volume), "Setting the volume");
}

void PlayerController::mute() {
    async::detach(toggleMute(), "Muting");
}

void PlayerController::fullscreen() {
    async::detach(toggleFullscreen(!inFullscreen_), "Fullscreen");
}

void PlayerController::retryStream() {
    async::detach(reloadStream(false), "Reconnecting playback");
}

void PlayerController::nextEpisode() {
    async::detach(playNextEpisode(), "Next episode");
}

void PlayerController::exit() {
    // A second exit is ignored while closing; Statics::exit clears closing_ when the page is not
    // on top.
    if (closing_) return;
    closing_ = true;
    attempt_ += 1;
    playbackWanted_ = false;
    watchdog_.disarm();
    if (controllerLive_) pauseIgnoringErrors();
    rebuild();
    async::detach(Statics::exit(this), "Leaving the player");
}

void PlayerController::doubleTap(double x, double width) {
    seekWithBubble(double(doubleTapSeekMs(x, width)));
}

QString PlayerController::handleKey(int key, const QString& text, bool surfaceFocused) {
    const PlayerKeyAction action =
        playerKeyAction(key, text, {surfaceFocused, controlsVisible_, switchingEpisode_, inFullscreen_});
    switch (action) {
    case PlayerKeyAction::togglePlayPause:
        playPause();
        break;
    case PlayerKeyAction::pause:
        async::detach(Statics::pause(this), "Pausing");
        break;
    case PlayerKeyAction::seekBack:
        // The arrow seeks move 10 s either way.
        seek(-10'000);
        break;
    case PlayerKeyAction::seekForward:
        seek(10'000);
        break;
    case PlayerKeyAction::moveFocusLeft:
    case PlayerKeyAction::moveFocusRight:
    case PlayerKeyAction::moveFocusUp:
    case PlayerKeyAction::moveFocusDown:
    case PlayerKeyAction::focusNext:
    case PlayerKeyAction::focusPlay:
        controlsTimer_.stop();
        break;
    case PlayerKeyAction::showControlsAndFocusPlay:
        controlsTimer_.stop();
        controlsVisible_ = true;
        rebuild();
        break;
    case PlayerKeyAction::leaveFullscreen:
        async::detach(toggleFullscreen(false), "Fullscreen");
        break;
    case PlayerKeyAction::exit:
        exit();
        break;
    case PlayerKeyAction::toggleFullscreen:
        fullscreen();
        break;
    case PlayerKeyAction::none:
        break;
    }
    // Answers the chosen action's name; focus moves only stop the hide timer here.
    return QString::fromLatin1(playerKeyActionName(action));
}

// --- what the screen shows ------------------------------------------------------------------

VideoValue PlayerController::liveValue() const {
    return controller_ ? controller_->value() : VideoValue{};
}

VideoValue PlayerController::shownValue() const {
    VideoValue live = liveValue();
    // During an episode switch, the last frozen value stays shown while the new player reconnects
    // or is not yet initialized.
    if (switchingEpisode_ && frozenValue_ && (reconnecting_ || !live.isInitialized)) return *frozenValue_;
    return live;
}

qint64 PlayerController::shownPosition() const {
    const VideoValue value = shownValue();
    // Below 1 ms of duration the raw position is shown. Otherwise it is cut to whole ms and
    // clamped: 1,234,567 µs shows as 1,234,000.
    if (value.duration < 1000) return value.position;
    return std::clamp<qint64>(value.position / 1000, 0, value.duration / 1000) * 1000;
}

QString PlayerController::view() const {
    if (switchingEpisode_) return QStringLiteral("player");
    // Order matters: a switch always shows the player, errors outrank loading, and loading lasts
    // until the open settles and a player is live.
    if (fatalErrorText_ || openState_ == OpenState::failed) return QStringLiteral("error");
    if (openState_ == OpenState::pending || !controllerLive_) return QStringLiteral("loading");
    return QStringLiteral("player");
}

QString PlayerController::panelTitle() const {
    return playerPanelTitle(view());
}

QString PlayerController::panelMessage() const {
    const QString shown = view();
    if (shown == QStringLiteral("error")) {
        if (fatalErrorText_) return *fatalErrorText_;
        if (protectedOpenFailed_) return QString::fromUtf8(kProtectedOpenFailedText);
        const VideoValue live = liveValue();
        if (controllerLive_ && live.errorDescription) return media::normalizePlaybackError(*live.errorDescription);
        return openErrorText_;
    }
    if (shown == QStringLiteral("loading")) return loadingPanelMessage(isLocalFile_, slowLoading_);
    return {};
}

bool PlayerController::panelRetry() const {
    // Retry is offered only for a stream error without a fatal text; local files get no retry.
    return view() == QStringLiteral("error") && !fatalErrorText_ && !isLocalFile_;
}

bool PlayerController::surfaceBlack() const {
    return reconnecting_ || !controllerLive_ || !liveValue().isInitialized;
}

QString PlayerController::statusText() const {
    const VideoValue value = shownValue();
    return playerStatusText({.reloading = reloading_,
                             .failed = value.errorDescription.has_value(),
                             .buffering = value.isBuffering,
                             .playbackWanted = playbackWanted_,
                             .reloadsExhausted = watchdog_.exhausted()});
}

bool PlayerController::bufferingIndicator() const {
    // The spinner hides whenever a status text is already shown.
    return shownValue().isBuffering && playbackWanted_ && statusText().isEmpty();
}

QString PlayerController::positionText() const {
    return formatPlaybackPosition(shownPosition());
}

QString PlayerController::durationText() const {
    return durationLabelText(shownValue().duration);
}

QString PlayerController::remainingText() const {
    return remainingLabelText(shownValue().duration - shownPosition());
}

double PlayerController::timelineMax() const {
    return double(timelineValues(shownValue(), shownPosition()).max);
}

// The handle stays where the viewer drags it; the position it would snap back to is not yet
// the one asked for.
double PlayerController::timelineValue() const {
    return double(timelineValues(shownValue(), dragPosition_.value_or(shownPosition())).value);
}

double PlayerController::timelineBuffered() const {
    return double(timelineValues(shownValue(), shownPosition()).buffered);
}

QString PlayerController::nextEpisodeLabel() const {
    const std::optional<media::SeriesPlaybackContext> next = nextEpisodeContext();
    if (!next) return {};
    const VideoValue value = shownValue();
    // No label for an unknown duration, an error or a reload, nor during a close that is not an
    // episode switch.
    if (!value.isInitialized || value.duration <= 0 || value.errorDescription || reloading_) return {};
    if (closing_ && !switchingEpisode_) return {};
    const qint64 at = dragPosition_.value_or(shownPosition());
    // Within the last 120 s: a 1,500 s video at 1,400 s shows the label, at 1,300 s it does not.
    if (value.duration - at > kNextEpisodeOfferUs) return {};
    return media::episodeDisplayLabel(*next);
}

}  // namespace solv::playback
