// The playback watchdog: it notices a stream that broke (an error that stays for the retry wait)
// or stands still while buffering (a stall), and asks for an automatic reconnection, at most
// kMaxAutomaticReloads in a row. Healthy playing after one forgives the count. The watchdog only
// decides when; the reconnection itself is in player_reconnect.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

#include "platform/video/video_player.h"

namespace solv::playback {

// Automatic reconnections in a row; after them only the viewer's Retry stream reconnects.
inline constexpr int kMaxAutomaticReloads = 3;

class PlaybackWatchdog : public QObject {
    Q_OBJECT

public:
    // What the screen does with the stream at the moment.
    struct Situation {
        bool localFile = false;  // a saved file never reconnects
        bool playbackWanted = false;
        bool dragging = false;
        bool reloading = false;
    };
    struct Reading {
        video::VideoValue value;
        Situation situation;
    };

    explicit PlaybackWatchdog(QObject* parent = nullptr);

    void setTimings(std::chrono::milliseconds errorRetry, std::chrono::milliseconds stall,
                    std::chrono::milliseconds recoveryHealthy);
    // Monotonic milliseconds for the recovery stopwatch; empty: a steady clock.
    void setClock(std::function<qint64()> clock);
    // Where a timer that fires reads the player's value and the screen's situation.
    void setReader(std::function<Reading()> read);

    // Follows a new value of the player: arms or disarms the error retry and the stall watch,
    // and runs the recovery stopwatch.
    void observe(const video::VideoValue& value, const Situation& situation);
    // The viewer or the screen took over (pause, drag, reopen): no watch runs and the recovery
    // stopwatch starts over.
    void standDown();
    // Only the watches stop (sign-out, leaving).
    void disarm();
    // A seek moves the position on purpose: a stall and the stopwatch start over.
    void afterSeek();
    // A manual retry or a new episode: the count starts again from zero.
    void reset();

    // Counts one automatic reconnection; false when none is left.
    [[nodiscard]] bool takeAutomaticReload();
    [[nodiscard]] int automaticReloads() const { return automaticReloads_; }
    [[nodiscard]] bool exhausted() const { return automaticReloads_ >= kMaxAutomaticReloads; }
    [[nodiscard]] bool errorRetryArmed() const { return errorRetryTimer_.isActive(); }
    [[nodiscard]] bool stallArmed() const { return stallTimer_.isActive(); }

signals:
    // Reconnect now.
    void reloadDue();
    // The stall watch ended without a stall: the value is looked at again.
    void recheckDue();

private:
    [[nodiscard]] qint64 nowMs() const;
    void followRecovery(const video::VideoValue& value, const Situation& situation);

    std::function<qint64()> clock_;
    std::function<Reading()> read_;
    std::chrono::milliseconds recoveryHealthy_{15000};
    int automaticReloads_ = 0;
    qint64 stallReference_ = 0;
    qint64 stallCaptured_ = 0;
    qint64 recoveryStart_ = 0;
    std::optional<qint64> recoveryStopwatchStart_;
    QTimer errorRetryTimer_;
    QTimer stallTimer_;
};

}  // namespace solv::playback
