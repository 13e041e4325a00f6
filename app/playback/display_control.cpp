/*
 * Sends display requests to the host for the player window. Capture protection is shared by
 * players through one State, which holds the holder count and a serial queue. Acquires and
 * releases run one at a time on that queue, so only the first holder switches protection on and
 * only the last release switches it off. Leases keep the State alive through shared_ptr.
 * Fullscreen goes over the channel directly, and keep-screen-on goes through the native bridge.
 */
#include "app/playback/display_control.h"

#include <QVariantMap>

#include "app/services/native_bridge.h"
#include "platform/async/promise.h"
#include "platform/async/serial_chain.h"
#include "platform/async/timeout.h"
#include "platform/engine/method_channel_async.h"

namespace solv::playback {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;

MethodPlayerDisplayChannel::MethodPlayerDisplayChannel(engine::BinaryMessenger& messenger)
    : channel_(std::make_unique<engine::MethodChannel>(&messenger, kPlayerDisplayChannel)) {}

MethodPlayerDisplayChannel::~MethodPlayerDisplayChannel() = default;

QCoro::Task<MethodReply> MethodPlayerDisplayChannel::call(std::string method, bool enabled) {
    // The host receives {"enabled": enabled} for every method.
    EncodableValue arguments(EncodableMap{{EncodableValue(std::string("enabled")), EncodableValue(enabled)}});
    co_return co_await engine::invokeMethodAsync(*channel_, std::move(method), std::move(arguments));
}

struct CaptureProtectionLease::State {
    std::function<QCoro::Task<void>()> release;
    std::optional<async::Promise<void>> released;
};

CaptureProtectionLease::CaptureProtectionLease(std::function<QCoro::Task<void>()> release)
    : state_(std::make_shared<State>()) {
    state_->release = std::move(release);
}

QCoro::Task<void> CaptureProtectionLease::release() {
    // Only the first call runs the release function; later calls wait on the same promise.
    if (!state_->released) {
        state_->released.emplace();
        state_->released->settleFrom(state_->release());
    }
    return state_->released->wait();
}

struct CaptureProtectionManager::State {
    PlayerDisplayChannel& channel;
    services::NativeBridge& nativeBridge;
    bool required;
    std::chrono::milliseconds captureRequestLimit;
    async::SerialChain queue;
    // The number of leases handed out and not yet released; it changes only inside queued turns.
    int holders = 0;
};

namespace {

using State = CaptureProtectionManager::State;

bool isExactlyTrue(const MethodReply& reply) {
    const bool* value = reply.value.getIf<bool>();
    return value && *value;
}

// An error reply or a missing handler throws. A success whose value is not a bool, or is false,
// gives false.
QCoro::Task<bool> askCaptureProtection(std::shared_ptr<State> state, bool enabled) {
    const MethodReply reply = co_await state->channel.call("setCaptureProtection", enabled);
    if (reply.kind == MethodReply::Kind::error) throw DisplayChannelException(reply.error.message);
    if (reply.kind == MethodReply::Kind::notImplemented)
        throw DisplayChannelException("setCaptureProtection is not handled.");
    co_return isExactlyTrue(reply);
}

QCoro::Task<bool> setProtection(std::shared_ptr<State> state, bool enabled) {
    // Read before the call, because `state` is moved into an argument of the same call.
    const auto limit = state->captureRequestLimit;
    co_return co_await async::withTimeout(askCaptureProtection(std::move(state), enabled), limit);
}

QCoro::Task<void> releaseTurn(std::shared_ptr<State> state) {
    // Only the release that takes the count from 1 to 0 asks the host. For example, with two
    // holders the first release only lowers the count to 1. The count drops even when switching
    // off fails.
    const int before = state->holders;
    state->holders -= 1;
    if (before != 1) co_return;
    if (!co_await setProtection(state, false)) throw CaptureProtectionReleaseException();
}

QCoro::Task<void> queueRelease(std::shared_ptr<State> state) {
    // Started apart from the co_await: g++ 12 destroys a lambda's captures twice inside one.
    auto queued = state->queue.enqueue<void>([state] { return releaseTurn(state); });
    co_await std::move(queued);
}

QCoro::Task<std::shared_ptr<CaptureProtectionLease>> acquireTurn(std::shared_ptr<State> state) {
    // Only the first holder asks the host. A time-out or error is caught and reported as
    // unavailable, and the count is raised only on success.
    if (state->holders == 0) {
        bool on = false;
        try {
            on = co_await setProtection(state, true);
        } catch (...) {
        }
        if (!on) throw CaptureProtectionUnavailableException();
    }
    state->holders += 1;
    // The lease's release goes back through the queue.
    co_return std::make_shared<CaptureProtectionLease>([state] { return queueRelease(state); });
}

QCoro::Task<void> invokeBridge(std::shared_ptr<State> state, QString method, QVariantMap arguments) {
    co_await state->nativeBridge.invoke(std::move(method), std::move(arguments));
}

QCoro::Task<void> doNothing() {
    co_return;
}

}  // namespace

CaptureProtectionManager::CaptureProtectionManager(PlayerDisplayChannel& channel, services::NativeBridge& nativeBridge,
                                                   bool required, std::chrono::milliseconds captureRequestLimit)
    : state_(std::make_shared<State>(State{channel, nativeBridge, required, captureRequestLimit, {}, 0})) {}

CaptureProtectionManager::~CaptureProtectionManager() = default;

bool CaptureProtectionManager::required() const {
    return state_->required;
}

int CaptureProtectionManager::holders() const {
    return state_->holders;
}

QCoro::Task<std::shared_ptr<CaptureProtectionLease>> CaptureProtectionManager::acquireCaptureProtection() {
    // Without `required`, the lease's release does nothing and holders stays at 0.
    if (!state_->required) co_return std::make_shared<CaptureProtectionLease>(&doNothing);
    // A copy is captured so the queued turn keeps the State alive.
    auto state = state_;
    auto queued = state->queue.enqueue<std::shared_ptr<CaptureProtectionLease>>(
        [state] { return acquireTurn(state); });
    co_return co_await std::move(queued);
}

QCoro::Task<bool> CaptureProtectionManager::setCaptureProtection(bool enabled) {
    // Not queued, and the holder count is left alone.
    return setProtection(state_, enabled);
}

QCoro::Task<bool> CaptureProtectionManager::setFullscreen(bool enabled) {
    auto state = state_;
    const MethodReply reply = co_await state->channel.call("setFullscreen", enabled);
    // Error and notImplemented replies give false here instead of throwing, and no time limit
    // applies.
    co_return reply.kind == MethodReply::Kind::success && isExactlyTrue(reply);
}

QCoro::Task<void> CaptureProtectionManager::setKeepScreenOn(bool enabled) {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("enabled"), enabled);
    return invokeBridge(state_, QStringLiteral("setKeepScreenOn"), std::move(arguments));
}

}  // namespace solv::playback
