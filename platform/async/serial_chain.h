// Operations that must not interleave: each starts once the previous one has ended.
#pragma once

#include <functional>

#include "platform/async/completion.h"

namespace solv::async {

class SerialChain {
public:
    // Queues `op` behind everything queued before it. The previous operation's outcome never
    // stops this one; each caller gets its own result or error.
    template <typename T>
    QCoro::Task<T> enqueue(std::function<QCoro::Task<T>()> op) {
        auto previous = std::exchange(tail_, std::make_shared<detail::Completion<void>>());
        return runAfter<T>(std::move(previous), tail_, std::move(op));
    }

    // True while an operation is queued or running.
    bool isBusy() const { return tail_ && !tail_->isDone(); }

private:
    template <typename T>
    static QCoro::Task<T> runAfter(std::shared_ptr<detail::Completion<void>> previous,
                                   std::shared_ptr<detail::Completion<void>> mine,
                                   std::function<QCoro::Task<T>()> op) {
        if (previous) {
            detail::Completion<void>::Awaiter wait{previous};  // named: see awaitCompletion
            co_await wait;
        }
        // Outcome kept aside so the next operation is released before this caller resumes.
        std::exception_ptr error;
        std::optional<typename detail::Completion<T>::Stored> value;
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
        mine->complete();
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>) co_return std::move(*value);
    }

    std::shared_ptr<detail::Completion<void>> tail_;
};

}  // namespace solv::async
