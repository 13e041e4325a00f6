// `co_await invokeMethodAsync(channel, "method", args)` for coroutine callers.
#pragma once

#include <coroutine>
#include <memory>
#include <optional>

#include "platform/engine/method_channel.h"

namespace solv::engine {

// Sends one method call when the awaiting coroutine suspends, and yields the reply as the result
// of co_await.
class MethodCallAwaitable {
public:
    MethodCallAwaitable(MethodChannel& channel, std::string method, EncodableValue arguments)
        : channel_(channel), method_(std::move(method)), arguments_(std::move(arguments)) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        auto state = state_;
        // While invokeMethod runs, inSuspend is true, so a reply delivered during that call is
        // only stored. await_suspend then returns false and the coroutine continues without a
        // nested resume from inside the callback.
        state->inSuspend = true;
        channel_.invokeMethod(method_, arguments_, [state, handle](MethodReply reply) {
            state->reply = std::move(reply);
            if (!state->inSuspend) handle.resume();
        });
        state->inSuspend = false;
        // A reply that came back synchronously resumes at once.
        return !state->reply.has_value();
    }

    // Relies on reply being set, which holds on both paths that lead here: the synchronous return
    // and the callback's resume.
    MethodReply await_resume() { return std::move(*state_->reply); }

private:
    struct State {
        bool inSuspend = false;
        std::optional<MethodReply> reply;
    };
    MethodChannel& channel_;
    std::string method_;
    EncodableValue arguments_;
    // The reply callback holds its own reference to this state, so the state stays valid for as
    // long as the callback does.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline MethodCallAwaitable invokeMethodAsync(MethodChannel& channel, std::string method,
                                             EncodableValue arguments = {}) {
    return MethodCallAwaitable(channel, std::move(method), std::move(arguments));
}

}  // namespace solv::engine
