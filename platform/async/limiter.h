// At most a given number of operations at once; the others wait their turn in order.
#pragma once

#include <deque>
#include <memory>
#include <utility>

#include "platform/async/promise.h"

namespace solv::async {

class Limiter {
    struct State {
        int capacity = 1;
        int held = 0;
        std::deque<Promise<void>> waiting;
    };

public:
    // A place among the running operations, given back when destroyed.
    class Slot {
    public:
        Slot() = default;
        explicit Slot(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Slot(Slot&& other) noexcept : state_(std::move(other.state_)) {}
        Slot& operator=(Slot&& other) noexcept {
            if (this != &other) {
                release();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { release(); }

    private:
        // The place passes straight to the first waiter, so nobody can overtake it.
        void release() {
            auto state = std::exchange(state_, nullptr);
            if (!state) return;
            if (state->waiting.empty()) {
                --state->held;
                return;
            }
            const Promise<void> next = std::move(state->waiting.front());
            state->waiting.pop_front();
            next.setValue();
        }

        std::shared_ptr<State> state_;
    };

    // `capacity` below 1 counts as 1.
    explicit Limiter(int capacity) : state_(std::make_shared<State>()) {
        state_->capacity = capacity < 1 ? 1 : capacity;
    }

    QCoro::Task<Slot> acquire() { return acquireFrom(state_); }

    int running() const { return state_->held; }
    int waiting() const { return int(state_->waiting.size()); }

private:
    static QCoro::Task<Slot> acquireFrom(std::shared_ptr<State> state) {
        if (state->held < state->capacity) {
            ++state->held;
            co_return Slot(std::move(state));
        }
        const Promise<void> turn;
        state->waiting.push_back(turn);
        co_await turn.wait();
        co_return Slot(std::move(state));
    }

    std::shared_ptr<State> state_;
};

}  // namespace solv::async
