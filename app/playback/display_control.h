// The player window's display states that the host controls: exclusion from screen capture
// (reference-counted across players, one request at a time), fullscreen and keep-screen-on.
#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/engine/standard_codec.h"

namespace solv::engine {
class BinaryMessenger;
class MethodChannel;
}  // namespace solv::engine

namespace solv::services {
class NativeBridge;
}

namespace solv::playback {

inline constexpr const char* kPlayerDisplayChannel = "solvantine/player_display";

class CaptureProtectionUnavailableException : public std::runtime_error {
public:
    static constexpr const char* kText = "Screen capture protection is unavailable on this Windows device.";
    CaptureProtectionUnavailableException() : std::runtime_error(kText) {}
};

// The host refused to switch protection off again.
class CaptureProtectionReleaseException : public std::runtime_error {
public:
    static constexpr const char* kText = "Screen capture protection could not be released.";
    CaptureProtectionReleaseException() : std::runtime_error(kText) {}
};

// An error reply or a missing handler on the display channel.
class DisplayChannelException : public std::runtime_error {
public:
    explicit DisplayChannelException(const std::string& text) : std::runtime_error(text) {}
};

// The host's side: a method called with {"enabled": enabled} and its reply.
class PlayerDisplayChannel {
public:
    virtual ~PlayerDisplayChannel() = default;
    virtual QCoro::Task<engine::MethodReply> call(std::string method, bool enabled) = 0;
};

// Over the engine's method channel "solvantine/player_display".
class MethodPlayerDisplayChannel : public PlayerDisplayChannel {
public:
    explicit MethodPlayerDisplayChannel(engine::BinaryMessenger& messenger);
    ~MethodPlayerDisplayChannel() override;
    QCoro::Task<engine::MethodReply> call(std::string method, bool enabled) override;

private:
    std::unique_ptr<engine::MethodChannel> channel_;
};

// Held by a player while its picture must stay out of screen captures. Releasing runs once; a
// second release shares the first one's outcome.
class CaptureProtectionLease {
public:
    explicit CaptureProtectionLease(std::function<QCoro::Task<void>()> release);
    [[nodiscard]] QCoro::Task<void> release();

private:
    struct State;
    std::shared_ptr<State> state_;
};

class CaptureProtectionManager {
public:
    static constexpr std::chrono::milliseconds kCaptureRequestLimit{3000};

    // Without `required` every acquire succeeds at once and the host is never asked: for
    // desktops that cannot keep a window out of captures. The channel and the bridge must
    // outlive the manager and every lease.
    CaptureProtectionManager(PlayerDisplayChannel& channel, services::NativeBridge& nativeBridge,
                             bool required, std::chrono::milliseconds captureRequestLimit = kCaptureRequestLimit);
    CaptureProtectionManager(const CaptureProtectionManager&) = delete;
    CaptureProtectionManager& operator=(const CaptureProtectionManager&) = delete;
    ~CaptureProtectionManager();

    [[nodiscard]] bool required() const;
    [[nodiscard]] int holders() const;

    // Throws CaptureProtectionUnavailableException when protection could not be switched on.
    QCoro::Task<std::shared_ptr<CaptureProtectionLease>> acquireCaptureProtection();

    // True only for a reply of exactly true; a time-out, an error reply or a missing handler
    // throws.
    QCoro::Task<bool> setCaptureProtection(bool enabled);
    // True only for a reply of exactly true; false for an error reply or a missing handler.
    QCoro::Task<bool> setFullscreen(bool enabled);
    QCoro::Task<void> setKeepScreenOn(bool enabled);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace solv::playback
