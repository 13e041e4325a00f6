// A video player that plays nothing: tests set its value, gate its initialisation and read the
// calls it got.
#pragma once

#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "platform/async/promise.h"
#include "platform/video/video_player.h"

namespace solv::testing {

// A VideoPlayer that renders nothing. Each control method records a text in calls, and play, pause
// and seekTo change the value through update, so listeners get valueChanged as from a real player.
class FakeVideoPlayer : public video::VideoPlayer {
public:
    explicit FakeVideoPlayer(video::VideoSource source) : source_(std::move(source)) {}

    const video::VideoSource& source() const override { return source_; }
    const video::VideoValue& value() const override { return value_; }

    // Records the call before any waiting, so a test can see a gated initialise already started.
    // If initGate is set, it waits for that promise. If initError is set, it then throws and the
    // value stays uninitialised. Otherwise it fills in the duration and a fixed 1280x720 size and
    // emits once.
    QCoro::Task<void> initialize() override {
        calls << QStringLiteral("initialize");
        if (initGate) co_await initGate->wait();
        if (initError) throw video::VideoException(initError->toStdString());
        value_.isInitialized = true;
        value_.duration = duration;
        value_.size = QSize(1280, 720);
        emit valueChanged();
    }
    QCoro::Task<void> play() override {
        calls << QStringLiteral("play");
        update([](video::VideoValue& v) { v.isPlaying = true; });
        co_return;
    }
    QCoro::Task<void> pause() override {
        calls << QStringLiteral("pause");
        update([](video::VideoValue& v) { v.isPlaying = false; });
        co_return;
    }
    QCoro::Task<void> seekTo(qint64 position) override {
        calls << QStringLiteral("seek %1").arg(position);
        update([position](video::VideoValue& v) { v.position = position; });
        co_return;
    }
    // Only recorded: speed and volume leave the value untouched.
    QCoro::Task<void> setSpeed(double speed) override {
        calls << QStringLiteral("speed %1").arg(speed);
        co_return;
    }
    QCoro::Task<void> setVolume(double volume) override {
        calls << QStringLiteral("volume %1").arg(volume);
        co_return;
    }
    // Sets the player's own flag and then runs onDispose, which the factory uses to note the
    // disposal in its own vector.
    QCoro::Task<void> dispose() override {
        calls << QStringLiteral("dispose");
        disposed = true;
        if (onDispose) onDispose();
        co_return;
    }

    // Applies the change to the value, then emits valueChanged, so tests can push any state a real
    // player could report.
    void update(const std::function<void(video::VideoValue&)>& change) {
        change(value_);
        emit valueChanged();
    }
    // Every call that is not a seek's, speed's or volume's.
    [[nodiscard]] bool called(const QString& call) const { return calls.contains(call); }

    // Copied into the value's duration only when initialize succeeds.
    qint64 duration = 600'000'000;
    std::optional<async::Promise<void>> initGate;
    std::optional<QString> initError;
    QStringList calls;
    bool disposed = false;
    std::function<void()> onDispose;

private:
    video::VideoSource source_;
    video::VideoValue value_;
};

class FakeVideoFactory : public video::VideoPlayerFactory {
public:
    std::unique_ptr<video::VideoPlayer> create(video::VideoSource source) override {
        auto player = std::make_unique<FakeVideoPlayer>(std::move(source));
        // The player's index in created, and its slot in disposed, since both vectors grow by one
        // per player.
        const std::size_t index = created.size();
        disposed.push_back(false);
        // The flag lives in the factory, so it stays readable after the player is destroyed; the
        // factory must outlive any dispose call.
        player->onDispose = [this, index] { disposed[index] = true; };
        // Runs before the player is handed out, so gates and errors are in place before the
        // caller's first call.
        if (configure) configure(*player);
        created.push_back(player.get());
        return player;
    }
    // Returns null when nothing was created, or when the newest player was already destroyed,
    // since QPointer clears itself.
    [[nodiscard]] FakeVideoPlayer* last() const { return created.empty() ? nullptr : created.back().data(); }

    std::function<void(FakeVideoPlayer&)> configure;
    std::vector<QPointer<FakeVideoPlayer>> created;
    // Per player in order of creation: disposed players may be gone already.
    std::vector<bool> disposed;
};

}  // namespace solv::testing
