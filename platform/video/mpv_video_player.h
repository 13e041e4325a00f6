// The video player component over libmpv: one mpv handle per player. The handle is started and torn
// down on worker threads; mpv's events arrive through its wakeup callback and are read on the UI thread.
#pragma once

#include <QPointer>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/video/video_player.h"

struct mpv_handle;
struct mpv_event;
struct mpv_event_property;

namespace solv::video {

class MpvVideoPlayer : public VideoPlayer {
    Q_OBJECT

public:
    explicit MpvVideoPlayer(VideoSource source, QObject* parent = nullptr);
    ~MpvVideoPlayer() override;

    [[nodiscard]] const VideoSource& source() const override { return source_; }
    [[nodiscard]] const VideoValue& value() const override { return value_; }

    [[nodiscard]] QCoro::Task<void> initialize() override;
    [[nodiscard]] QCoro::Task<void> play() override;
    [[nodiscard]] QCoro::Task<void> pause() override;
    [[nodiscard]] QCoro::Task<void> seekTo(qint64 position) override;
    [[nodiscard]] QCoro::Task<void> setSpeed(double speed) override;
    [[nodiscard]] QCoro::Task<void> setVolume(double volume) override;
    [[nodiscard]] QCoro::Task<void> dispose() override;

    // The handle a view draws from; empty once disposed. Whoever holds it keeps mpv alive, so a
    // view drops it (after freeing its render context) when `released` fires.
    [[nodiscard]] std::shared_ptr<mpv_handle> handle() const { return handle_; }
    // Its handle is still being started (none yet, and it was neither disposed nor failed).
    [[nodiscard]] bool isStarting() const { return starting_; }
    // Called by a view once its render context exists: mpv decodes into a null output until then,
    // so the media loads (and its size is known) with or without a view.
    static void attachVideoOutput(mpv_handle* handle);
    // Called on the UI thread by a view that will attach its output, before initialize() loads: the
    // load then waits for that output (a short while at most), so mpv starts the video once, on it,
    // instead of on the null output and again at the switch.
    void expectVideoOutput();
    // How long that load waits for the output at most (a slow machine's tests wait longer).
    void setOutputWait(std::chrono::milliseconds wait) { outputWait_ = wait; }

Q_SIGNALS:
    void released();
    // The handle exists from now on (it is started on a worker after construction).
    void handleReady();

public:
    // One outstanding request to mpv or wait for the media; resumed on the UI thread.
    struct Pending {
        std::coroutine_handle<> waiter;
        int error = 0;
        bool done = false;
        void finish(int result);
    };

private:
    QCoro::Task<void> whenStarted();
    void adopt(mpv_handle* handle, const QString& error);
    QCoro::Task<void> awaitReply(std::uint64_t id, int submitted);
    QCoro::Task<void> setFlag(const char* name, bool on);
    QCoro::Task<void> setDouble(const char* name, double value);
    void ensureUsable() const;
    void scheduleDrain();
    void drainEvents();
    void handleEvent(const mpv_event& event, std::vector<std::shared_ptr<Pending>>& finished);
    void handleProperty(const mpv_event_property& property);
    void settleInitialization(std::vector<std::shared_ptr<Pending>>& finished);
    int startLoad();
    void outputAttached();
    void failAll(int error);
    void release();

    VideoSource source_;
    VideoValue value_;
    std::shared_ptr<mpv_handle> handle_;
    std::atomic_bool drainQueued_{false};
    std::uint64_t nextReplyId_ = 1;
    std::map<std::uint64_t, std::shared_ptr<Pending>> replies_;
    std::vector<std::shared_ptr<Pending>> initWaiters_;
    std::vector<std::shared_ptr<Pending>> startWaiters_;
    bool starting_ = true;
    enum class Load { idle, loading, loaded, failed } load_ = Load::idle;
    QString loadError_;
    QByteArray target_;
    bool loadSent_ = false;
    bool outputExpected_ = false;
    bool outputAttached_ = false;
    std::chrono::milliseconds outputWait_{250};
    bool fileLoaded_ = false;
    bool noVideoTrack_ = false;
    bool durationKnown_ = false;
    bool paused_ = true;
    bool pausedForCache_ = false;
    bool seeking_ = false;
    bool eofReached_ = false;
    bool disposed_ = false;
};

class MpvVideoPlayerFactory : public VideoPlayerFactory {
public:
    MpvVideoPlayerFactory();
    [[nodiscard]] std::unique_ptr<VideoPlayer> create(VideoSource source) override;
};

}  // namespace solv::video
