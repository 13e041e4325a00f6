/*
 * Watches the player's values for breaks. observe arms or stops two single-shot timers on each
 * value. When a timer fires, it reads the current state through the reader and emits reloadDue or
 * recheckDue. followRecovery clears the automatic count after healthy play, and
 * takeAutomaticReload spends one slot of the count. A reader must be set, or firing timers do
 * nothing.
 */
#include "app/playback/player_watchdog.h"

#include <QElapsedTimer>

#include <cstdlib>

namespace solv::playback {

namespace {

// Less movement than this while buffering is a stall.
constexpr qint64 kStallMoveUs = 1'000'000;
// Progress that, with the healthy time, forgives the automatic reconnections.
constexpr qint64 kRecoveryProgressUs = 10'000'000;

}  // namespace

PlaybackWatchdog::PlaybackWatchdog(QObject* parent) : QObject(parent) {
    errorRetryTimer_.setSingleShot(true);
    stallTimer_.setSingleShot(true);
    connect(&errorRetryTimer_, &QTimer::timeout, this, [this] {
        if (!read_) return;
        const Reading now = read_();
        // An error that is gone, or playback no longer wanted, ends the wait without a signal.
        if (now.situation.playbackWanted && now.value.errorDescription) emit reloadDue();
    });
    connect(&stallTimer_, &QTimer::timeout, this, [this] {
        if (!read_) return;
        const Reading now = read_();
        // A stall means still buffering, not dragging, and moved less than 1 s since the watch was
        // armed.
        if (now.situation.playbackWanted && !now.situation.dragging && now.value.isBuffering &&
            std::abs(now.value.position - stallCaptured_) < kStallMoveUs) {
            emit reloadDue();
        } else {
            // With no stall, the screen looks at the value again and may re-arm the watch through
            // observe.
            emit recheckDue();
        }
    });
}

void PlaybackWatchdog::setTimings(std::chrono::milliseconds errorRetry, std::chrono::milliseconds stall,
                                  std::chrono::milliseconds recoveryHealthy) {
    errorRetryTimer_.setInterval(errorRetry);
    stallTimer_.setInterval(stall);
    recoveryHealthy_ = recoveryHealthy;
}

void PlaybackWatchdog::setClock(std::function<qint64()> clock) {
    clock_ = std::move(clock);
}

void PlaybackWatchdog::setReader(std::function<Reading()> read) {
    read_ = std::move(read);
}

void PlaybackWatchdog::observe(const video::VideoValue& v, const Situation& s) {
    // A known duration with the position at or past it is the end, which never counts as a stall.
    const bool atEnd = v.duration > 0 && v.position >= v.duration;
    const bool canAutoRetry = !s.localFile && s.playbackWanted && !s.dragging && !s.reloading && !exhausted();

    followRecovery(v, s);

    if (v.errorDescription && canAutoRetry) {
        // A running timer is not restarted, so repeated error values do not push its deadline
        // back.
        if (!errorRetryTimer_.isActive()) errorRetryTimer_.start();
    } else {
        errorRetryTimer_.stop();
    }

    if (v.isInitialized && v.isBuffering && !v.errorDescription && !atEnd && canAutoRetry) {
        // Progress of 1 s or more restarts the watch: with a reference of 4,000,000 and a position
        // of 5,200,000 it re-arms from 5.2 s.
        if (stallTimer_.isActive() && std::abs(v.position - stallReference_) >= kStallMoveUs) stallTimer_.stop();
        if (!stallTimer_.isActive()) {
            stallReference_ = v.position;
            stallCaptured_ = v.position;
            stallTimer_.start();
        }
    } else {
        stallTimer_.stop();
    }
}

// After an automatic reconnection, playing on without trouble for the healthy time and the
// progress forgives the count; any trouble or pause starts the stopwatch over.
void PlaybackWatchdog::followRecovery(const video::VideoValue& v, const Situation& s) {
    const bool healthy = automaticReloads_ >= 1 && s.playbackWanted && v.isPlaying && !v.isBuffering &&
                         !v.errorDescription && !s.reloading && !s.dragging;
    if (!healthy) {
        recoveryStopwatchStart_.reset();
        return;
    }
    // A position that went backward, for example after a seek, starts the stopwatch over.
    if (!recoveryStopwatchStart_ || v.position < recoveryStart_) {
        recoveryStart_ = v.position;
        recoveryStopwatchStart_ = nowMs();
    } else if (nowMs() - *recoveryStopwatchStart_ >= recoveryHealthy_.count() &&
               v.position - recoveryStart_ >= kRecoveryProgressUs) {
        automaticReloads_ = 0;
        recoveryStopwatchStart_.reset();
    }
}

void PlaybackWatchdog::standDown() {
    recoveryStopwatchStart_.reset();
    disarm();
}

void PlaybackWatchdog::disarm() {
    errorRetryTimer_.stop();
    stallTimer_.stop();
}

void PlaybackWatchdog::afterSeek() {
    recoveryStopwatchStart_.reset();
    stallTimer_.stop();
}

void PlaybackWatchdog::reset() {
    automaticReloads_ = 0;
    recoveryStopwatchStart_.reset();
    // The timers are left as they are; only the counts and the reference change.
    stallReference_ = 0;
}

bool PlaybackWatchdog::takeAutomaticReload() {
    if (exhausted()) return false;
    automaticReloads_ += 1;
    return true;
}

qint64 PlaybackWatchdog::nowMs() const {
    if (clock_) return clock_();
    // Started on first use and shared by every watchdog in the process.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

}  // namespace solv::playback
