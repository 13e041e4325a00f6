// Operations that must not interleave: each starts once the previous one has ended.
#pragma once

#include <functional>
#include <optional>

#include "platform/async/promise.h"

namespace solv::async {

class SerialChain {
public:
    // Queues `op` behind everything queued before it. The previous operation's outcome never
    // stops this one; each caller gets its own result or error.
    template <typename T>
    QCoro::Task<T> enqueue(std::function<QCoro::Task<T>()> op) {
        auto previous = std::exchange(tail_, Promise<void>());
        return runAfter<T>(std::move(previous), *tail_, std::move(op));
    }

    // True while an operation is queued or running.
    bool isBusy() const { return tail_ && !tail_->isDone(); }

private:
    template <typename T>
    static QCoro::Task<T> runAfter(std::optional<Promise<void>> previous, Promise<void> mine,
                                   std::function<QCoro::Task<T>()> op) {
        if (previous) co_await previous->wait();
        // Outcome kept aside so the next operation is released before this caller resumes.
        std::exception_ptr error;
        std::optional<typename Promise<T>::Stored> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await op();
                value.emplace();
            } else {
                value.emplace(co_await op());
            }
        } catch (...) {
            error = std::current_exception();
        }
        mine.setValue();
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>) co_return std::move(*value);
    }

    std::optional<Promise<void>> tail_;
};

}  // namespace solv::async
