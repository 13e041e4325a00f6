// The switch to the next episode in place. The picture holds still while the old episode's
// position is saved, its player and lease are let go and the new one opens; a switch that fails
// before the old player was let go leaves the old episode playing.
#pragma once

#include <QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

#include "app/playback/player_controller.h"

namespace solv::playback {

struct PlayerController::EpisodeSwitch {
    using Self = QPointer<PlayerController>;

    // Runs the switch to `target` for the screen; the screen holds the running task.
    static QCoro::Task<void> run(Self self, media::SeriesPlaybackContext target);

private:
    struct State;
    using StateRef = std::shared_ptr<State>;

    static StateRef freezeScreen(PlayerController& screen, media::SeriesPlaybackContext target);
    static QCoro::Task<void> steps(StateRef state);
    static QCoro::Task<void> saveOldPosition(StateRef state);
    static QCoro::Task<bool> letGoOfOldEpisode(StateRef state);
    static QCoro::Task<std::optional<QString>> leaseNewEpisode(StateRef state);
    static void adoptNewEpisode(PlayerController& screen, State& state, const QString& url);
    static void finish(const State& state);
};

}  // namespace solv::playback
