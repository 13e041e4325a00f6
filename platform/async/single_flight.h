// One in-flight operation shared by every caller.
#pragma once

#include <functional>

#include "platform/async/completion.h"

namespace solv::async {

template <typename T>
class SingleFlight {
public:
    using Operation = std::function<QCoro::Task<T>()>;

    // Joins the running operation, or starts `start` when none runs. Every caller gets the same
    // result or error; the slot clears when the operation ends, however it ends.
    QCoro::Task<T> run(Operation start) {
        auto state = slot_->current;
        if (!state) {
            state = std::make_shared<detail::Completion<T>>();
            slot_->current = state;
            drive(std::move(start), state, slot_);
        }
        return detail::awaitCompletion<T>(state);
    }

    bool isRunning() const { return slot_->current != nullptr; }

private:
    struct Slot {
        std::shared_ptr<detail::Completion<T>> current;
    };

    static QCoro::Task<void> drive(Operation start, std::shared_ptr<detail::Completion<T>> state,
                                   std::shared_ptr<Slot> slot) {
        std::exception_ptr error;
        std::optional<typename detail::Completion<T>::Stored> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await start();
                value.emplace();
            } else {
                value.emplace(co_await start());
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Cleared before the waiters resume, so a caller reacting to the result starts afresh.
        if (slot->current == state) slot->current.reset();
        if (error) {
            state->fail(error);
        } else if constexpr (std::is_void_v<T>) {
            state->complete();
        } else {
            state->complete(std::move(*value));
        }
    }

    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

}  // namespace solv::async
