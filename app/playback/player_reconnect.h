// Reconnecting the stream in place: on the watchdog's word (automatic, counted against the reload
// limit) or on the viewer's Retry stream (which starts the count again). The picture goes black
// for a frame, a Telegram post's stream gets a fresh URL, and a new player opens at the position
// the old one had reached.
#pragma once

#include <QCoroTask>
#include <QPointer>

#include <optional>

#include "app/playback/player_controller.h"

namespace solv::playback {

struct PlayerController::Reconnect {
    using Self = QPointer<PlayerController>;

    static QCoro::Task<void> run(Self self, bool automatic);

private:
    static QCoro::Task<std::optional<QString>> freshStreamUrl(Self self);
};

}  // namespace solv::playback
