// A completer: a result set once, by whoever holds the promise, that any number of coroutines wait
// for. Single-threaded: settle it on the UI thread (hand a worker's result over with a queued call).
#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace solv::async {

namespace detail {

// Resumes a suspended coroutine from the event loop rather than from the caller's stack, so long
// chains of hand-overs never nest and nobody resumes inside a destructor. Without an application
// object it resumes at once.
void resumeSoon(std::coroutine_handle<> handle);
// Runs `work` from the event loop (at once without an application object).
void runSoon(std::function<void()> work);

}  // namespace detail

// Copies are the same promise. The first value or exception wins; later ones are ignored.
template <typename T>
class Promise {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    Promise() : state_(std::make_shared<State>()) {}

    bool isDone() const { return state_->done; }
    friend bool operator==(const Promise& a, const Promise& b) { return a.state_ == b.state_; }

    template <typename... Args>
    void setValue(Args&&... args) const {
        if (state_->done) return;
        state_->value.emplace(std::forward<Args>(args)...);
        finish(state_);
    }

    void setException(std::exception_ptr error) const {
        if (state_->done) return;
        state_->error = std::move(error);
        finish(state_);
    }

    // The value (a copy) or the exception, once set. Each call is a waiter of its own.
    QCoro::Task<T> wait() const { return waitFor(state_); }

    // Runs `work` to its end and settles the promise with its outcome.
    void settleFrom(QCoro::Task<T> work) const {
        [[maybe_unused]] QCoro::Task<void> runner = settle(std::move(work), state_);
    }

private:
    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        T await_resume() const {
            if (state->error) std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>) return *state->value;
        }
    };

    static void finish(const std::shared_ptr<State>& state) {
        state->done = true;
        auto waiters = std::exchange(state->waiters, {});
        for (auto handle : waiters) detail::resumeSoon(handle);
    }

    static QCoro::Task<T> waitFor(std::shared_ptr<State> state) {
        // A named awaiter: g++ 12 releases the members of a temporary awaiter twice.
        Awaiter wait{std::move(state)};
        if constexpr (std::is_void_v<T>) {
            co_await wait;
        } else {
            co_return co_await wait;
        }
    }

    explicit Promise(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Cannot fail: whatever the work throws goes into the promise.
    static QCoro::Task<void> settle(QCoro::Task<T> work, std::shared_ptr<State> state) {
        const Promise promise(std::move(state));
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(work);
                promise.setValue();
            } else {
                promise.setValue(co_await std::move(work));
            }
        } catch (...) {
            promise.setException(std::current_exception());
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace solv::async
