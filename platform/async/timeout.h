// Waits with a limit, and plain delays.
#pragma once

#include <QTimer>

#include <chrono>
#include <exception>

#include "platform/async/completion.h"

namespace solv::async {

class TimeoutException : public std::exception {
public:
    const char* what() const noexcept override;
};

QCoro::Task<void> delay(std::chrono::milliseconds duration);

// Waits for `work` at most `limit`, then throws TimeoutException. Only the wait is abandoned:
// the work runs on to its end and may still store its result.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> work, std::chrono::milliseconds limit) {
    auto state = std::make_shared<detail::Completion<T>>();
    detail::completeFrom<T>(std::move(work), state);
    if (!state->isDone()) {
        QTimer::singleShot(limit, [state] { state->fail(std::make_exception_ptr(TimeoutException())); });
    }
    return detail::awaitCompletion<T>(state);
}

}  // namespace solv::async
