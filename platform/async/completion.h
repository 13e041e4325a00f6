// A result that several coroutines can wait for: the building block of the shared and serial
// operations. Single-threaded: everything runs on the UI thread's event loop.
#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace solv::async::detail {

// Resumes a suspended coroutine from the event loop rather than from the caller's stack, so long
// chains of hand-overs never nest. Without an application object it resumes at once.
void resumeSoon(std::coroutine_handle<> handle);

template <typename T>
class Completion {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool isDone() const { return done_; }

    template <typename... Args>
    void complete(Args&&... args) {
        if (done_) return;
        value_.emplace(std::forward<Args>(args)...);
        finish();
    }

    void fail(std::exception_ptr error) {
        if (done_) return;
        error_ = std::move(error);
        finish();
    }

    struct Awaiter {
        std::shared_ptr<Completion> state;
        bool await_ready() const noexcept { return state->done_; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters_.push_back(handle); }
        T await_resume() const {
            if (state->error_) std::rethrow_exception(state->error_);
            if constexpr (!std::is_void_v<T>) return *state->value_;
        }
    };

private:
    void finish() {
        done_ = true;
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto handle : waiters) resumeSoon(handle);
    }

    bool done_ = false;
    std::optional<Stored> value_;
    std::exception_ptr error_;
    std::vector<std::coroutine_handle<>> waiters_;
};

// Waits for the state and hands its value (a copy) or its error to this caller.
template <typename T>
QCoro::Task<T> awaitCompletion(std::shared_ptr<Completion<T>> state) {
    // A named awaiter: g++ 12 releases the members of a temporary awaiter twice.
    typename Completion<T>::Awaiter wait{std::move(state)};
    if constexpr (std::is_void_v<T>) {
        co_await wait;
    } else {
        co_return co_await wait;
    }
}

// Runs a task to its end and stores its outcome in the state (unless the state is already done).
template <typename T>
QCoro::Task<void> completeFrom(QCoro::Task<T> work, std::shared_ptr<Completion<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            state->complete();
        } else {
            state->complete(co_await std::move(work));
        }
    } catch (...) {
        state->fail(std::current_exception());
    }
}

}  // namespace solv::async::detail
