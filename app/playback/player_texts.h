// What the player screen says and which key does what: plain rules, kept apart from the
// screen so they can be checked case by case.
#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include "platform/video/video_player.h"

namespace solv::playback {

inline constexpr const char* kReconnectingText = "Reconnecting playback\u2026";
inline constexpr const char* kUseRetryText = "Connection interrupted. Use Retry stream to reconnect.";
inline constexpr const char* kRetryingText = "Connection interrupted. Retrying playback\u2026";
inline constexpr const char* kPausedErrorText = "Playback interrupted. Use Retry stream to reconnect.";
inline constexpr const char* kRestartFailedText = "Could not restart playback. Return and try again.";
inline constexpr const char* kProtectedOpenFailedText =
    "This protected video could not be opened. Keep it on the device that downloaded it.";
inline constexpr const char* kFullscreenFailedText = "Fullscreen could not be changed.";
inline constexpr const char* kNextEpisodeFailedText = "Could not open the next episode. Try again.";
inline constexpr const char* kSwitchFailedText = "Could not switch episodes. Return to Episodes and try again.";

// The panel shown instead of the picture: its title for the view "loading" or "error" (empty for
// "player"), and the loading panel's message.
[[nodiscard]] QString playerPanelTitle(const QString& view);
[[nodiscard]] QString loadingPanelMessage(bool localFile, bool slow);

// The line over the picture while the stream is in trouble; empty while it is not.
struct PlayerStatus {
    bool reloading = false;
    bool failed = false;  // the shown value carries an error
    bool buffering = false;
    bool playbackWanted = false;
    bool reloadsExhausted = false;  // no automatic reconnection is left
};
[[nodiscard]] QString playerStatusText(const PlayerStatus& status);

// The controls' labels and tooltips.
[[nodiscard]] QString sourceBadgeText(bool localFile);
[[nodiscard]] QString playButtonLabel(bool playing);
[[nodiscard]] QString muteButtonLabel(bool muted);
[[nodiscard]] QString fitButtonLabel(bool fillMode);
[[nodiscard]] QString fullscreenButtonTooltip(bool inFullscreen);
[[nodiscard]] QString volumeSliderText(double volume);
// "/  10:00" after the position, and "-09:58" for what is left.
[[nodiscard]] QString durationLabelText(qint64 durationUs);
[[nodiscard]] QString remainingLabelText(qint64 remainingUs);
// While the next episode opens: "Opening Episode 2…".
[[nodiscard]] QString episodeHandoffText(const QString& episodeLabel);
// The speed menu: one {speed, text, checked} map per offered speed.
[[nodiscard]] QVariantList speedMenuOptions(double current);

// Offered playback speeds, slowest first.
inline constexpr double kPlaybackSpeeds[] = {0.75, 1.0, 1.25, 1.5, 2.0};

// "00:00", "01:15", "1:02:05"; negative durations count as 0.
[[nodiscard]] QString formatPlaybackPosition(qint64 durationUs);

// The bubble after a seek by `deltaMs` from `positionUs` in a video of `durationUs`: "3s back",
// "10s forward", or "End of video" / "Start of video" when it could not move.
[[nodiscard]] QString seekFeedbackText(qint64 positionUs, qint64 durationUs, qint64 deltaMs);

// The speed button's text ("1x", "1.25x", "2.0x") and a menu entry's ("1.0x").
[[nodiscard]] QString speedButtonText(double speed);
[[nodiscard]] QString speedMenuText(double speed);

// The timeline in whole milliseconds: its end (at least 1), its value, and how far the media is
// buffered beyond the value (the value itself when nothing is).
struct TimelineValues {
    qint64 max = 1;
    qint64 value = 0;
    qint64 buffered = 0;
};
[[nodiscard]] TimelineValues timelineValues(const video::VideoValue& value, qint64 positionUs);

// A double tap seeks back on the left half and forward from the middle on.
[[nodiscard]] qint64 doubleTapSeekMs(double x, double width);

// What a key does on the player view.
enum class PlayerKeyAction {
    none,            // left to whatever has the focus
    togglePlayPause,
    pause,
    seekBack,
    seekForward,
    moveFocusLeft,
    moveFocusRight,
    moveFocusUp,
    moveFocusDown,
    focusNext,       // while an episode switch runs
    showControlsAndFocusPlay,
    focusPlay,
    leaveFullscreen,
    exit,
    toggleFullscreen,
};

struct PlayerKeyState {
    bool surfaceFocused = false;
    bool controlsVisible = true;
    bool switchingEpisode = false;
    bool inFullscreen = false;
};

[[nodiscard]] const char* playerKeyActionName(PlayerKeyAction action);
[[nodiscard]] PlayerKeyAction playerKeyAction(int key, const QString& text, PlayerKeyState state);

}  // namespace solv::playback
