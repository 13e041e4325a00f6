// One in-flight operation shared by every caller (per key, or for the whole object).
#pragma once

#include <functional>
#include <map>

#include "platform/async/promise.h"

namespace solv::async {

template <typename Key, typename T>
class KeyedSingleFlight {
public:
    using Operation = std::function<QCoro::Task<T>()>;

    // Joins the operation running for `key`, or starts `start` when none runs. Every caller gets
    // the same result or error; the key's slot clears when the operation ends, however it ends.
    QCoro::Task<T> run(const Key& key, Operation start) {
        if (const auto found = slots_->find(key); found != slots_->end()) return found->second.wait();
        const Promise<T> outcome;
        slots_->emplace(key, outcome);
        [[maybe_unused]] QCoro::Task<void> driver = drive(std::move(start), outcome, slots_, key);
        return outcome.wait();
    }

    bool isRunning(const Key& key) const { return slots_->contains(key); }

private:
    using Slots = std::map<Key, Promise<T>>;

    // Cannot fail: whatever the operation throws goes to its callers.
    static QCoro::Task<void> drive(Operation start, Promise<T> outcome, std::shared_ptr<Slots> table, Key key) {
        std::exception_ptr error;
        std::optional<typename Promise<T>::Stored> value;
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
        if (const auto it = table->find(key); it != table->end() && it->second == outcome) table->erase(it);
        if (error) {
            outcome.setException(error);
        } else if constexpr (std::is_void_v<T>) {
            outcome.setValue();
        } else {
            outcome.setValue(std::move(*value));
        }
    }

    std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

template <typename T>
class SingleFlight {
public:
    using Operation = std::function<QCoro::Task<T>()>;

    // Joins the running operation, or starts `start` when none runs.
    QCoro::Task<T> run(Operation start) { return flights_.run(0, std::move(start)); }
    bool isRunning() const { return flights_.isRunning(0); }

private:
    KeyedSingleFlight<int, T> flights_;
};

}  // namespace solv::async
