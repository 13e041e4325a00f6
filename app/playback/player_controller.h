// The player screen's state and everything behind the picture: opening a stream or a saved file,
// resuming where the viewer stopped, saving the position to the recents, the viewer's operations,
// and tearing down in order. It composes the jobs kept in files of their own: the watchdog that
// decides when to reconnect (player_watchdog), the reconnection (player_reconnect), the switch to
// the next episode (player_episode_switch) and what the screen says (player_texts). The screen
// (PlayerScreen.qml) only shows what this says.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/library/library_stores.h"
#include "app/media/routes.h"
#include "app/playback/player_texts.h"
#include "app/playback/player_watchdog.h"
#include "platform/async/promise.h"
#include "platform/async/stream.h"
#include "platform/video/video_player.h"
#include "platform/video/video_surface.h"

namespace solv::services {
class SignOutCoordinator;
}

namespace solv::playback {

class CaptureProtectionLease;
class CaptureProtectionManager;

using std::chrono::milliseconds;

struct PlayerTimings {
    milliseconds controlsHide{3000};
    milliseconds recentsEvery{5000};
    milliseconds errorRetry{4000};
    milliseconds stall{18000};
    milliseconds slowLoading{25000};
    milliseconds initializeLimit{120000};
    milliseconds seekFeedback{850};
    milliseconds switchSaveLimit{1000};
    milliseconds switchDisposeLimit{5000};
    milliseconds leaseReleaseLimit{10000};
    // Healthy playing after an automatic reconnection that resets the count.
    milliseconds recoveryHealthy{15000};
};

// What a player works with; one set per process, built by the start-up.
struct PlayerServices {
    video::VideoPlayerFactory* videoFactory = nullptr;
    CaptureProtectionManager* display = nullptr;
    library::AccountLibrary* library = nullptr;
    // RecentPlaybackStore::find and ::record; empty: no recents.
    std::function<QCoro::Task<std::optional<library::RecentPlaybackEntry>>(QString url, library::LibraryBinding)>
        findRecent;
    std::function<QCoro::Task<void>(library::RecentPlaybackEntry, library::LibraryBinding)> recordRecent;
    // None: never signing out.
    services::SignOutCoordinator* signOut = nullptr;
    std::function<int()> sessionGeneration;
    std::function<bool(int generation)> isSessionCurrent;
    // A fresh stream URL for a Telegram post, without the progress dialog; none when there is none.
    std::function<QCoro::Task<std::optional<QString>>(QObject* view, QString link)> refreshTelegramStream;
    std::function<void(const QString&)> showNotice;
    // Ends after the view's next frame; empty: the next turn of the event loop.
    std::function<QCoro::Task<void>()> nextFrame;
    // Monotonic milliseconds for the recovery stopwatch; empty: a steady clock.
    std::function<qint64()> clock;
    PlayerTimings timings;
};

class PlayerController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The routes::Player the page was opened with.
    Q_PROPERTY(QVariant route READ route WRITE setRoute NOTIFY routeChanged)
    // Set by the page: it is the navigator's top page.
    Q_PROPERTY(bool routeCurrent READ routeCurrent WRITE setRouteCurrent NOTIFY routeCurrentChanged)
    // Shows the live player's picture.
    Q_PROPERTY(solv::video::VideoSurface* surface READ surface WRITE setSurface NOTIFY surfaceChanged)

    // Each group of properties has its own change signal, sent only when a value in it changed:
    // a position tick re-evaluates the timeline's bindings and nothing else.

    // Which view: "loading", "error" or "player", and the panel over a screen without a picture.
    Q_PROPERTY(QString view READ view NOTIFY viewChanged)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY viewChanged)
    Q_PROPERTY(QString panelMessage READ panelMessage NOTIFY viewChanged)
    Q_PROPERTY(bool panelRetry READ panelRetry NOTIFY viewChanged)
    Q_PROPERTY(bool surfaceBlack READ surfaceBlack NOTIFY viewChanged)

    // What plays.
    Q_PROPERTY(QString title READ title NOTIFY sourceChanged)
    Q_PROPERTY(QString badge READ badge NOTIFY sourceChanged)
    Q_PROPERTY(bool isLocalFile READ isLocalFile NOTIFY sourceChanged)
    Q_PROPERTY(bool canRetryStream READ canRetryStream NOTIFY sourceChanged)

    // Position, duration and what is buffered: they change on every tick.
    Q_PROPERTY(QString positionText READ positionText NOTIFY timelineChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY timelineChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY timelineChanged)
    Q_PROPERTY(double timelineMax READ timelineMax NOTIFY timelineChanged)
    Q_PROPERTY(double timelineValue READ timelineValue NOTIFY timelineChanged)
    Q_PROPERTY(double timelineBuffered READ timelineBuffered NOTIFY timelineChanged)

    // The controls and which of the indicators over the picture are up.
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY indicatorsChanged)
    Q_PROPERTY(bool chromeShown READ chromeShown NOTIFY indicatorsChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY indicatorsChanged)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY indicatorsChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY indicatorsChanged)
    Q_PROPERTY(bool bufferingIndicator READ bufferingIndicator NOTIFY indicatorsChanged)
    Q_PROPERTY(bool showBuffering READ showBuffering NOTIFY indicatorsChanged)
    Q_PROPERTY(bool showStatus READ showStatus NOTIFY indicatorsChanged)
    Q_PROPERTY(bool showFeedback READ showFeedback NOTIFY indicatorsChanged)
    Q_PROPERTY(QString feedbackText READ feedbackText NOTIFY indicatorsChanged)
    Q_PROPERTY(bool feedbackForward READ feedbackForward NOTIFY indicatorsChanged)
    Q_PROPERTY(bool showNextEpisode READ showNextEpisode NOTIFY indicatorsChanged)
    Q_PROPERTY(QString nextEpisodeLabel READ nextEpisodeLabel NOTIFY indicatorsChanged)
    Q_PROPERTY(bool switchingEpisode READ switchingEpisode NOTIFY indicatorsChanged)
    Q_PROPERTY(QString handoffText READ handoffText NOTIFY indicatorsChanged)

    // The viewer's settings: speed, volume, fit and fullscreen.
    Q_PROPERTY(double speed READ speed NOTIFY settingsChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY settingsChanged)
    Q_PROPERTY(QVariantList speedOptions READ speedOptions NOTIFY settingsChanged)
    Q_PROPERTY(double volume READ volume NOTIFY settingsChanged)
    Q_PROPERTY(double volumeSliderValue READ volumeSliderValue NOTIFY settingsChanged)
    Q_PROPERTY(QString volumeAccessibleText READ volumeAccessibleText NOTIFY settingsChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY settingsChanged)
    Q_PROPERTY(QString muteLabel READ muteLabel NOTIFY settingsChanged)
    Q_PROPERTY(bool soundOn READ soundOn NOTIFY settingsChanged)
    Q_PROPERTY(bool fillMode READ fillMode NOTIFY settingsChanged)
    Q_PROPERTY(QString fitLabel READ fitLabel NOTIFY settingsChanged)
    Q_PROPERTY(bool inFullscreen READ inFullscreen NOTIFY settingsChanged)
    Q_PROPERTY(QString fullscreenTooltip READ fullscreenTooltip NOTIFY settingsChanged)

public:
    explicit PlayerController(QObject* parent = nullptr);
    // Runs the dispose steps: everything it holds is released in order, after this returns.
    ~PlayerController() override;

    // Outside QML: what the view takes from its engine. Before start().
    void useServices(PlayerServices services);
    void classBegin() override {}
    void componentComplete() override;

    [[nodiscard]] QVariant route() const { return QVariant::fromValue(route_); }
    void setRoute(const QVariant& value);
    // Starts the screen: keeps the display on, opens the source, follows the sign-out.
    void start(media::routes::Player route);

    [[nodiscard]] video::VideoSurface* surface() const { return surface_; }
    void setSurface(video::VideoSurface* surface);
    [[nodiscard]] bool routeCurrent() const { return routeCurrent_; }
    void setRouteCurrent(bool current);

    // The state, for tests and the view.
    enum class OpenState { pending, succeeded, failed };
    [[nodiscard]] OpenState openState() const { return openState_; }
    [[nodiscard]] video::VideoPlayer* controller() const { return controller_.get(); }
    [[nodiscard]] bool controllerLive() const { return controllerLive_; }
    [[nodiscard]] video::VideoValue liveValue() const;
    [[nodiscard]] video::VideoValue shownValue() const;
    [[nodiscard]] qint64 shownPosition() const;
    [[nodiscard]] int automaticReloads() const { return watchdog_.automaticReloads(); }
    [[nodiscard]] bool reloading() const { return reloading_; }
    [[nodiscard]] bool reconnecting() const { return reconnecting_; }
    [[nodiscard]] bool closing() const { return closing_; }
    [[nodiscard]] bool playbackWanted() const { return playbackWanted_; }
    [[nodiscard]] bool slowLoading() const { return slowLoading_; }
    [[nodiscard]] const QString& currentUrl() const { return currentUrl_; }
    [[nodiscard]] const QString& sourceUrl() const { return sourceUrl_; }
    [[nodiscard]] std::optional<qint64> dragPosition() const { return dragPosition_; }
    [[nodiscard]] bool errorRetryArmed() const { return watchdog_.errorRetryArmed(); }
    [[nodiscard]] bool stallArmed() const { return watchdog_.stallArmed(); }
    [[nodiscard]] bool recentsSaving() const { return recentsTimer_.isActive(); }
    [[nodiscard]] bool hasLease() const { return lease_ != nullptr; }
    [[nodiscard]] const library::LibraryBinding& libraryBinding() const { return libraryBinding_; }
    [[nodiscard]] const std::optional<media::SeriesPlaybackContext>& seriesPlayback() const {
        return seriesPlayback_;
    }

    [[nodiscard]] QString view() const;
    [[nodiscard]] QString panelTitle() const;
    [[nodiscard]] QString panelMessage() const;
    [[nodiscard]] bool panelRetry() const;
    [[nodiscard]] video::VideoPlayer* livePlayer() const { return controllerLive_ ? controller_.get() : nullptr; }
    [[nodiscard]] bool surfaceBlack() const;
    [[nodiscard]] QString title() const { return title_; }
    [[nodiscard]] QString badge() const { return sourceBadgeText(isLocalFile_); }
    [[nodiscard]] bool isLocalFile() const { return isLocalFile_; }
    [[nodiscard]] bool controlsVisible() const { return controlsVisible_; }
    [[nodiscard]] bool chromeShown() const { return controlsVisible_ || switchingEpisode_; }
    [[nodiscard]] bool playing() const { return shownValue().isPlaying; }
    [[nodiscard]] QString playLabel() const { return playButtonLabel(playing()); }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] bool bufferingIndicator() const;
    [[nodiscard]] bool showBuffering() const {
        return bufferingIndicator() && feedbackText_.isEmpty() && !switchingEpisode_;
    }
    [[nodiscard]] bool showStatus() const { return !statusText().isEmpty() && !switchingEpisode_; }
    [[nodiscard]] bool showFeedback() const { return !feedbackText_.isEmpty() && !switchingEpisode_; }
    [[nodiscard]] bool showNextEpisode() const { return !nextEpisodeLabel().isEmpty() && !switchingEpisode_; }
    [[nodiscard]] QString positionText() const;
    [[nodiscard]] QString durationText() const;
    [[nodiscard]] QString remainingText() const;
    [[nodiscard]] double timelineMax() const;
    [[nodiscard]] double timelineValue() const;
    [[nodiscard]] double timelineBuffered() const;
    [[nodiscard]] double speed() const { return speed_; }
    [[nodiscard]] QString speedText() const { return speedButtonText(speed_); }
    [[nodiscard]] QVariantList speedOptions() const { return speedMenuOptions(speed_); }
    [[nodiscard]] double volume() const { return volume_; }
    [[nodiscard]] double volumeSliderValue() const { return muted_ ? 0.0 : volume_; }
    [[nodiscard]] QString volumeAccessibleText() const { return volumeSliderText(volume_); }
    [[nodiscard]] bool muted() const { return muted_; }
    [[nodiscard]] QString muteLabel() const { return muteButtonLabel(muted_); }
    [[nodiscard]] bool soundOn() const { return !muted_ && volume_ > 0; }
    [[nodiscard]] bool fillMode() const { return fillMode_; }
    [[nodiscard]] QString fitLabel() const { return fitButtonLabel(fillMode_); }
    [[nodiscard]] bool inFullscreen() const { return inFullscreen_; }
    [[nodiscard]] QString fullscreenTooltip() const { return fullscreenButtonTooltip(inFullscreen_); }
    [[nodiscard]] bool canRetryStream() const { return !isLocalFile_; }
    [[nodiscard]] QString nextEpisodeLabel() const;
    [[nodiscard]] bool switchingEpisode() const { return switchingEpisode_; }
    [[nodiscard]] QString handoffText() const { return episodeHandoffText(switchTargetLabel_); }
    [[nodiscard]] QString feedbackText() const { return feedbackText_; }
    [[nodiscard]] bool feedbackForward() const { return feedbackForward_; }

    // The next episode when one is offered.
    [[nodiscard]] std::optional<media::SeriesPlaybackContext> nextEpisodeContext() const;

    // Operations; each does nothing when the screen's state does not allow it. The tasks are for
    // callers that wait; the view calls the invokables below.
    QCoro::Task<void> togglePlayPause();
    QCoro::Task<void> seekBy(qint64 deltaMs);
    QCoro::Task<void> beginTimelineDrag(double ms);
    void updateTimelineDrag(double ms);
    QCoro::Task<void> endTimelineDrag(double ms);
    QCoro::Task<void> setVolume(double volume);
    QCoro::Task<void> toggleMute();
    void setSpeed(double speed);
    void toggleFitMode();
    QCoro::Task<void> toggleFullscreen(bool target);
    QCoro::Task<void> reloadStream(bool automatic = false);
    QCoro::Task<void> seekWithFeedback(qint64 deltaMs);
    // The running episode switch, when one was started.
    QCoro::Task<void> playNextEpisode();
    QCoro::Task<void> saveRecentPosition();

    Q_INVOKABLE void playPause();
    Q_INVOKABLE void seek(double deltaMs);
    Q_INVOKABLE void seekWithBubble(double deltaMs);
    Q_INVOKABLE void dragBegin(double ms);
    Q_INVOKABLE void dragUpdate(double ms) { updateTimelineDrag(ms); }
    Q_INVOKABLE void dragEnd(double ms);
    Q_INVOKABLE void changeVolume(double volume);
    Q_INVOKABLE void mute();
    Q_INVOKABLE void chooseSpeed(double speed) { setSpeed(speed); }
    Q_INVOKABLE void toggleFit() { toggleFitMode(); }
    Q_INVOKABLE void fullscreen();
    Q_INVOKABLE void retryStream();
    Q_INVOKABLE void nextEpisode();
    Q_INVOKABLE void setControlsVisible(bool visible);
    Q_INVOKABLE void cancelControlsTimer() { controlsTimer_.stop(); }
    Q_INVOKABLE void restartControlsTimer();
    Q_INVOKABLE void exit();
    Q_INVOKABLE void doubleTap(double x, double width);
    // Runs what the key does on the player view and returns the name of its PlayerKeyAction, for
    // the focus moves that the view makes itself ("none": the key is not the player's).
    Q_INVOKABLE QString handleKey(int key, const QString& text, bool surfaceFocused);

signals:
    void routeChanged();
    void surfaceChanged();
    void routeCurrentChanged();
    void viewChanged();
    void sourceChanged();
    void timelineChanged();
    void indicatorsChanged();
    void settingsChanged();
    // The screen leaves: the page pops itself.
    void popRequested();
    // A switched episode plays: the video surface takes the focus.
    void focusSurfaceRequested();

private:
    struct Statics;
    friend struct Statics;
    // The switch to the next episode, in player_episode_switch.cpp.
    struct EpisodeSwitch;
    friend struct EpisodeSwitch;
    // Reconnecting the stream, in player_reconnect.cpp.
    struct Reconnect;
    friend struct Reconnect;

    // What each group of properties showed when its signal was last sent.
    struct ViewShown {
        QString view, panelTitle, panelMessage;
        bool panelRetry = false, surfaceBlack = false;
        bool operator==(const ViewShown&) const = default;
    };
    struct SourceShown {
        QString title;
        bool isLocalFile = false;
        bool operator==(const SourceShown&) const = default;
    };
    struct TimelineShown {
        QString position, duration, remaining;
        double max = 0, value = 0, buffered = 0;
        bool operator==(const TimelineShown&) const = default;
    };
    struct IndicatorsShown {
        bool controlsVisible = false, playing = false, bufferingIndicator = false, feedbackForward = false,
             switchingEpisode = false;
        QString statusText, feedbackText, nextEpisodeLabel, switchTargetLabel;
        bool operator==(const IndicatorsShown&) const = default;
    };
    struct SettingsShown {
        double speed = 0, volume = 0;
        bool muted = false, fillMode = false, inFullscreen = false;
        bool operator==(const SettingsShown&) const = default;
    };
    struct Shown {
        ViewShown view;
        SourceShown source;
        TimelineShown timeline;
        IndicatorsShown indicators;
        SettingsShown settings;
    };
    [[nodiscard]] Shown shown() const;

    [[nodiscard]] bool signOutIdle() const;
    [[nodiscard]] bool viewerMayAct() const;
    [[nodiscard]] bool isControllerCurrent(const video::VideoPlayer* controller) const;
    [[nodiscard]] bool isStillCurrent(const video::VideoPlayer* controller, int generation) const;
    [[nodiscard]] bool isAttemptCurrent(const video::VideoPlayer* controller, int generation, int attempt) const;
    [[nodiscard]] int sessionGeneration() const;
    [[nodiscard]] bool isSessionCurrent(int generation) const;
    [[nodiscard]] QString recentKey() const;

    void rebuild();
    async::Promise<void> trackOpen(QCoro::Task<void> open);
    [[nodiscard]] PlaybackWatchdog::Situation watchSituation() const;
    QCoro::Task<void> openPlayer(std::optional<qint64> startAt);
    void onValueChanged();
    void onSignOutPhase();
    void restartSlowTimer();
    void cancelSlowTimer();
    void startRecentSaving();
    async::Promise<void> disposeController();
    async::Promise<void> releaseLeaseTracked(std::shared_ptr<media::VaultPlaybackLease> lease);
    void pauseIgnoringErrors();
    void notice(const char* text);

    PlayerServices services_;
    bool hasServices_ = false;
    bool completed_ = false;
    bool hasRoute_ = false;
    bool started_ = false;
    media::routes::Player route_;
    bool routeCurrent_ = true;
    QPointer<video::VideoSurface> surface_;

    library::LibraryBinding libraryBinding_;
    QString url_;
    QString title_;
    QString sourceUrl_;
    QString telegramLink_;
    bool isLocalFile_ = false;
    std::optional<media::SeriesPlaybackContext> seriesPlayback_;
    QString currentUrl_;
    std::shared_ptr<media::VaultPlaybackLease> lease_;

    std::shared_ptr<video::VideoPlayer> controller_;
    bool controllerLive_ = false;
    std::optional<async::Promise<void>> controllerDisposal_;
    QMetaObject::Connection valueConnection_;

    OpenState openState_ = OpenState::pending;
    QString openErrorText_;
    async::Promise<void> openFuture_;
    int openSerial_ = 0;

    int attempt_ = 0;
    bool playbackWanted_ = true;
    bool reloading_ = false;
    bool reconnecting_ = false;
    bool switchingEpisode_ = false;
    bool closing_ = false;
    bool protectedOpenFailed_ = false;
    std::optional<QString> fatalErrorText_;
    bool slowLoading_ = false;
    bool controlsVisible_ = true;
    bool fillMode_ = false;
    bool inFullscreen_ = false;
    int fullscreenRequests_ = 0;
    double volume_ = 1.0;
    double lastAudibleVolume_ = 1.0;
    double speed_ = 1.0;
    bool muted_ = false;
    std::optional<qint64> dragPosition_;  // microseconds
    bool wasPlayingBeforeDrag_ = false;
    // Between drag begin and drag end: a begin whose pause answers late must not bring back a
    // drag that has ended, nor undo the moves made meanwhile.
    bool timelineHeld_ = false;
    std::optional<video::VideoValue> frozenValue_;
    QString switchTargetLabel_;
    std::optional<async::Promise<std::shared_ptr<CaptureProtectionLease>>> captureLease_;
    std::vector<async::Promise<void>> pendingLeaseReleases_;
    std::optional<async::Promise<void>> episodeSwitch_;
    QString feedbackText_;
    bool feedbackForward_ = true;

    QTimer controlsTimer_;
    QTimer recentsTimer_;
    QTimer slowLoadingTimer_;
    QTimer feedbackTimer_;
    PlaybackWatchdog watchdog_;
    Shown shown_;
    async::Subscription signOutSubscription_;
};

}  // namespace solv::playback

Q_DECLARE_METATYPE(solv::media::routes::Player)
