#include "app/playback/player_episode_switch.h"

#include <utility>

#include "app/media/series_titles.h"
#include "app/playback/player_tasks.h"
#include "platform/async/detach.h"
#include "platform/async/timeout.h"

namespace solv::playback {

using video::VideoPlayer;
using video::VideoValue;

// One switch: what it started with, and how far it got. Shared by its steps, so none of them
// holds a reference across a suspension.
struct PlayerController::EpisodeSwitch::State {
    explicit State(media::SeriesPlaybackContext to) : target(std::move(to)) {}

    Self self;
    media::SeriesPlaybackContext target;
    int generation = 0;
    int attempt = 0;
    // Whether the viewer wanted playback before the switch: a switch that ends early restores it.
    bool wantedBefore = false;
    // Taken at the start: the route's and the services' callbacks.
    decltype(media::routes::Player::resolveEpisodeSource) resolve;
    decltype(media::routes::Player::openPlaybackLease) openLease;
    std::function<QCoro::Task<void>()> nextFrame;
    PlayerTimings timings;
    std::shared_ptr<VideoPlayer> oldPlayer;

    std::optional<media::routes::EpisodeSourceResult> result;
    std::shared_ptr<media::VaultPlaybackLease> newLease;
    // The old episode's player is being let go: a failure from here on cannot fall back to it.
    bool replaced = false;
    // The new episode's fields are in place.
    bool started = false;
    bool success = false;

    // Still this switch of a screen that stays: no exit, newer attempt, sign-out or covering page.
    [[nodiscard]] bool current() const {
        return self && !self->closing_ && self->attempt_ == attempt && self->isSessionCurrent(generation) &&
               self->routeCurrent_;
    }
};

QCoro::Task<void> PlayerController::EpisodeSwitch::run(Self self, media::SeriesPlaybackContext target) {
    const StateRef state = freezeScreen(*self, std::move(target));
    try {
        co_await steps(state);
    } catch (...) {
        if (state->current() && !state->replaced) self->notice(kNextEpisodeFailedText);
    }
    if (state->newLease) async::detach(ignoringErrors(state->newLease->release()), "Episode lease");
    finish(*state);
}

// The picture stops where it is and the watches, the controls' timer and the recents pause.
PlayerController::EpisodeSwitch::StateRef PlayerController::EpisodeSwitch::freezeScreen(
    PlayerController& screen, media::SeriesPlaybackContext target) {
    auto state = std::make_shared<State>(std::move(target));
    state->self = &screen;
    state->generation = screen.sessionGeneration();
    state->attempt = ++screen.attempt_;
    state->wantedBefore = screen.playbackWanted_;

    VideoValue frozen = screen.liveValue();
    frozen.isPlaying = false;
    frozen.isBuffering = false;
    screen.switchingEpisode_ = true;
    screen.switchTargetLabel_ = media::episodeDisplayLabel(state->target);
    screen.fatalErrorText_.reset();
    screen.frozenValue_ = frozen;
    screen.playbackWanted_ = false;
    screen.watchdog_.disarm();
    screen.controlsTimer_.stop();
    screen.recentsTimer_.stop();
    screen.rebuild();

    state->resolve = screen.route_.resolveEpisodeSource;
    state->openLease = screen.route_.openPlaybackLease;
    state->nextFrame = screen.services_.nextFrame ? screen.services_.nextFrame : &nextTurn;
    state->timings = screen.services_.timings;
    state->oldPlayer = screen.controllerLive_ ? screen.controller_ : nullptr;
    return state;
}

QCoro::Task<void> PlayerController::EpisodeSwitch::steps(StateRef state) {
    // The old episode pauses while the new one's source is found; without one it plays on.
    if (state->oldPlayer) co_await state->oldPlayer->pause();
    auto resolving = state->resolve(state->target);
    state->result = co_await std::move(resolving);
    if (!state->current() || !state->result) co_return;

    co_await saveOldPosition(state);
    if (!state->current()) co_return;

    if (!co_await letGoOfOldEpisode(state)) co_return;

    const std::optional<QString> url = co_await leaseNewEpisode(state);
    if (!url || !state->current()) co_return;

    adoptNewEpisode(*state->self, *state, *url);
    // The new episode's own recent entry decides where it resumes.
    const async::Promise<void> open = state->self->trackOpen(state->self->openPlayer(std::nullopt));
    co_await open.wait();
    state->success = state->current();
}

// Saved within a short limit; a save that fails or is slow does not hold the switch.
QCoro::Task<void> PlayerController::EpisodeSwitch::saveOldPosition(StateRef state) {
    auto saving = async::withTimeout(state->self->saveRecentPosition(), state->timings.switchSaveLimit);
    try {
        co_await std::move(saving);
    } catch (...) {
    }
}

// The screen goes black for a frame, then the old player goes, and its lease with it. True when
// the switch goes on.
QCoro::Task<bool> PlayerController::EpisodeSwitch::letGoOfOldEpisode(StateRef state) {
    state->replaced = true;
    state->self->reconnecting_ = true;
    state->self->rebuild();
    auto frame = state->nextFrame();
    co_await std::move(frame);
    if (!state->self) co_return false;

    std::optional<async::Promise<void>> oldRelease;
    if (auto oldLease = std::exchange(state->self->lease_, nullptr))
        oldRelease = state->self->releaseLeaseTracked(std::move(oldLease));
    // Only a local episode waits for the old lease: the bridge may serve one at a time.
    if (!state->result->isLocalFile) oldRelease.reset();
    auto handOver =
        async::withTimeout(awaitBoth(state->self->disposeController(), oldRelease), state->timings.switchDisposeLimit);
    co_await std::move(handOver);
    co_return state->current();
}

// Where the new episode plays from: a local one through a lease of its own. None when the switch
// stopped meanwhile.
QCoro::Task<std::optional<QString>> PlayerController::EpisodeSwitch::leaseNewEpisode(StateRef state) {
    if (!state->result->isLocalFile) co_return state->result->url;
    if (!state->openLease) throw video::VideoException("Saved videos cannot be opened here.");
    auto opening = state->openLease(state->result->url);
    state->newLease = co_await std::move(opening);
    if (!state->current()) co_return std::nullopt;
    co_return state->newLease ? state->newLease->url() : state->result->url;
}

// The screen takes the new episode's source, title and lease, and starts it from a clean state.
void PlayerController::EpisodeSwitch::adoptNewEpisode(PlayerController& screen, State& state, const QString& url) {
    const media::routes::EpisodeSourceResult& result = *state.result;
    state.started = true;
    screen.url_ = result.url;
    screen.currentUrl_ = url;
    screen.title_ = media::seriesPlaybackTitle(result.seriesPlayback);
    if (result.isLocalFile) {
        screen.sourceUrl_ = result.url;
    } else {
        const auto source = result.seriesPlayback.selectedSource();
        screen.sourceUrl_ = source ? source->url : QString();
    }
    screen.telegramLink_ = result.telegramLink;
    screen.isLocalFile_ = result.isLocalFile;
    screen.lease_ = std::exchange(state.newLease, nullptr);
    screen.seriesPlayback_ = result.seriesPlayback;
    screen.dragPosition_.reset();
    screen.wasPlayingBeforeDrag_ = false;
    screen.timelineHeld_ = false;
    screen.watchdog_.reset();
    screen.reloading_ = false;
    screen.playbackWanted_ = true;
    screen.controlsVisible_ = true;
}

// The picture thaws. A switch that never let go of the old player resumes it as it was; one that
// let go and could not start the new episode says so; one that plays gives the picture the focus.
void PlayerController::EpisodeSwitch::finish(const State& state) {
    PlayerController* screen = state.self.data();
    if (!screen || screen->closing_) return;
    screen->switchingEpisode_ = false;
    screen->switchTargetLabel_.clear();
    screen->frozenValue_.reset();
    if (state.replaced && !state.started && screen->isSessionCurrent(state.generation))
        screen->fatalErrorText_ = QString::fromUtf8(kSwitchFailedText);
    screen->rebuild();
    if (!state.replaced && state.current() && screen->controllerLive_) {
        screen->playbackWanted_ = state.wantedBefore;
        screen->startRecentSaving();
        const VideoValue value = screen->liveValue();
        const bool beforeEnd = !(value.duration > 0 && value.position >= value.duration);
        if (state.wantedBefore && beforeEnd) {
            async::detach(screen->controller_->play(), "Player play");
            screen->restartControlsTimer();
        }
    } else if (state.success && state.current()) {
        emit screen->focusSurfaceRequested();
        screen->restartControlsTimer();
    }
}

}  // namespace solv::playback
