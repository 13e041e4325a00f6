/*
 * Pure text and key rules for the player screen: time labels, seek feedback, speed labels,
 * timeline numbers, key mapping and status lines. None of these functions keep state, so each
 * result depends only on its arguments.
 */
#include "app/playback/player_texts.h"

#include <QVariantMap>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace solv::playback {

QString formatPlaybackPosition(qint64 durationUs) {
    // Negative values clamp to 0, and microseconds truncate to whole seconds: 3,725,000,000 gives
    // 3725 s, which prints as "1:02:05".
    const qint64 totalSeconds = std::max<qint64>(durationUs, 0) / 1'000'000;
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = (totalSeconds / 60) % 60;
    const qint64 seconds = totalSeconds % 60;
    const auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // Under an hour only minutes and seconds show, and hours are never zero-padded.
    if (hours == 0) return twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
    return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
}

QString seekFeedbackText(qint64 positionUs, qint64 durationUs, qint64 deltaMs) {
    const qint64 currentMs = positionUs / 1000;
    // The target clamps at 0 on the left: position 5 s with delta -10000 gives target 0.
    qint64 targetMs = std::max<qint64>(currentMs + deltaMs, 0);
    // An unknown duration (0) sets no end, as in the seek itself.
    if (durationUs > 0) targetMs = std::min(targetMs, durationUs / 1000);
    // moved is the distance actually covered. In the example above it is -5000, which shows as "5s
    // back".
    const qint64 moved = targetMs - currentMs;
    const bool forward = deltaMs > 0;
    // Nothing moved means the seek hit a bound, and the delta's sign picks which one; a zero delta
    // reads "Start of video".
    if (moved == 0) return forward ? QStringLiteral("End of video") : QStringLiteral("Start of video");
    // Seconds truncate, so 3500 ms moved shows as "3s".
    const qint64 seconds = std::abs(moved) / 1000;
    return QStringLiteral("%1s %2").arg(seconds).arg(forward ? QStringLiteral("forward") : QStringLiteral("back"));
}

QString speedButtonText(double speed) {
    // Only 1 drops the decimal, giving "1x" instead of the menu's "1.0x".
    if (qFuzzyCompare(speed, 1.0)) return QStringLiteral("1x");
    return speedMenuText(speed);
}

QString speedMenuText(double speed) {
    // One decimal at least: "1.0x", "2.0x", "1.25x".
    QString number = QString::number(speed, 'f', 2);
    // At most one trailing zero is chopped: 2 gives "2.00", then "2.0"; 1.5 gives "1.5"; 1.25 and
    // 0.75 keep both digits.
    if (number.endsWith(QLatin1Char('0'))) number.chop(1);
    return number + QLatin1Char('x');
}

TimelineValues timelineValues(const video::VideoValue& value, qint64 positionUs) {
    TimelineValues timeline;
    // The end is at least 1 ms, so an unknown or zero duration still gives the slider a nonzero
    // range.
    timeline.max = std::max<qint64>(value.duration / 1000, 1);
    timeline.value = std::clamp<qint64>(positionUs / 1000, 0, timeline.max);
    timeline.buffered = timeline.value;
    // buffered takes the furthest range end, capped at max. Ranges that end before the value never
    // lower it below the value.
    for (const video::BufferedRange& range : value.buffered) {
        const qint64 end = range.end / 1000;
        if (end > timeline.buffered) timeline.buffered = std::min(end, timeline.max);
    }
    return timeline;
}

qint64 doubleTapSeekMs(double x, double width) {
    // The exact middle counts as the right half and seeks forward.
    return x < width / 2 ? -10'000 : 10'000;
}

const char* playerKeyActionName(PlayerKeyAction action) {
    switch (action) {
    case PlayerKeyAction::none: return "none";
    case PlayerKeyAction::togglePlayPause: return "togglePlayPause";
    case PlayerKeyAction::pause: return "pause";
    case PlayerKeyAction::seekBack: return "seekBack";
    case PlayerKeyAction::seekForward: return "seekForward";
    case PlayerKeyAction::moveFocusLeft: return "moveFocusLeft";
    case PlayerKeyAction::moveFocusRight: return "moveFocusRight";
    case PlayerKeyAction::moveFocusUp: return "moveFocusUp";
    case PlayerKeyAction::moveFocusDown: return "moveFocusDown";
    case PlayerKeyAction::focusNext: return "focusNext";
    case PlayerKeyAction::showControlsAndFocusPlay: return "showControlsAndFocusPlay";
    case PlayerKeyAction::focusPlay: return "focusPlay";
    case PlayerKeyAction::leaveFullscreen: return "leaveFullscreen";
    case PlayerKeyAction::exit: return "exit";
    case PlayerKeyAction::toggleFullscreen: return "toggleFullscreen";
    }
    // Reached only for a value outside the enumerators.
    return "none";
}

PlayerKeyAction playerKeyAction(int key, const QString& text, PlayerKeyState state) {
    switch (key) {
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Without surface focus these keys return none, so the focused control handles them.
        return state.surfaceFocused ? PlayerKeyAction::togglePlayPause : PlayerKeyAction::none;
    // The keyboard's play/pause key arrives as either, depending on the keyboard and the system.
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
        return PlayerKeyAction::togglePlayPause;
    case Qt::Key_MediaPause:
        return PlayerKeyAction::pause;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool right = key == Qt::Key_Right;
        // Arrows seek when the picture has focus or the controls are hidden; otherwise they move
        // focus between controls.
        if (state.surfaceFocused || !state.controlsVisible)
            return right ? PlayerKeyAction::seekForward : PlayerKeyAction::seekBack;
        return right ? PlayerKeyAction::moveFocusRight : PlayerKeyAction::moveFocusLeft;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The checks go in order: an episode switch first, then hidden controls, then surface
        // focus.
        if (state.switchingEpisode) return PlayerKeyAction::focusNext;
        if (!state.controlsVisible) return PlayerKeyAction::showControlsAndFocusPlay;
        if (state.surfaceFocused) return PlayerKeyAction::focusPlay;
        return key == Qt::Key_Up ? PlayerKeyAction::moveFocusUp : PlayerKeyAction::moveFocusDown;
    case Qt::Key_Escape:
        return state.inFullscreen ? PlayerKeyAction::leaveFullscreen : PlayerKeyAction::exit;
    case Qt::Key_F11:
        return PlayerKeyAction::toggleFullscreen;
    default:
        break;
    }
    // Checked only when no key case returned. The match is case-sensitive, so "F" gives none.
    if (text == QStringLiteral("f")) return PlayerKeyAction::toggleFullscreen;
    return PlayerKeyAction::none;
}

QString playerPanelTitle(const QString& view) {
    if (view == QStringLiteral("error")) return QStringLiteral("Playback interrupted");
    if (view == QStringLiteral("loading")) return QStringLiteral("Preparing your video");
    return {};
}

QString loadingPanelMessage(bool localFile, bool slow) {
    if (localFile) return QStringLiteral("Opening the video saved on your device.");
    if (slow) return QStringLiteral("Your connection is taking a little longer. The video is still being prepared.");
    return QStringLiteral("Getting your stream ready. Settle in and enjoy the show.");
}

QString playerStatusText(const PlayerStatus& status) {
    // Reloading wins over every other state.
    if (status.reloading) return QString::fromUtf8(kReconnectingText);
    if (status.failed) {
        if (status.reloadsExhausted) return QString::fromUtf8(kUseRetryText);
        // With retries left, the text depends on whether the viewer still wants playback: retrying
        // or paused.
        return QString::fromUtf8(status.playbackWanted ? kRetryingText : kPausedErrorText);
    }
    // With no error but a stream stuck buffering and no automatic retries left, the viewer is
    // pointed to Retry.
    if (status.reloadsExhausted && status.buffering && status.playbackWanted) return QString::fromUtf8(kUseRetryText);
    return {};
}

QString sourceBadgeText(bool localFile) {
    return localFile ? QStringLiteral("OFFLINE") : QStringLiteral("LIVE");
}

QString playButtonLabel(bool playing) {
    return playing ? QStringLiteral("Pause") : QStringLiteral("Play");
}

QString muteButtonLabel(bool muted) {
    return muted ? QStringLiteral("Unmute") : QStringLiteral("Mute");
}

QString fitButtonLabel(bool fillMode) {
    return fillMode ? QStringLiteral("Fit screen") : QStringLiteral("Fill screen");
}

QString fullscreenButtonTooltip(bool inFullscreen) {
    return inFullscreen ? QStringLiteral("Exit fullscreen") : QStringLiteral("Enter fullscreen");
}

QString volumeSliderText(double volume) {
    // Rounded to a whole percent: 0.456 gives "Volume 46 percent".
    return QStringLiteral("Volume %1 percent").arg(std::lround(volume * 100));
}

QString durationLabelText(qint64 durationUs) {
    return QStringLiteral("/  ") + formatPlaybackPosition(durationUs);
}

QString remainingLabelText(qint64 remainingUs) {
    return QLatin1Char('-') + formatPlaybackPosition(remainingUs);
}

QString episodeHandoffText(const QString& episodeLabel) {
    return QStringLiteral("Opening %1\u2026").arg(episodeLabel);
}

QVariantList speedMenuOptions(double current) {
    QVariantList options;
    for (const double speed : kPlaybackSpeeds) {
        options.append(QVariantMap{{QStringLiteral("speed"), speed},
                                   {QStringLiteral("text"), speedMenuText(speed)},
                                   {QStringLiteral("checked"), qFuzzyCompare(speed, current)}});
    }
    return options;
}

}  // namespace solv::playback
