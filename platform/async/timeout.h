// Waits with a limit, and plain delays.
#pragma once

#include <QTimer>

#include <chrono>
#include <exception>

#include "platform/async/promise.h"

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
    Promise<T> outcome;
    outcome.settleFrom(std::move(work));
    if (!outcome.isDone()) {
        QTimer::singleShot(limit, [outcome] { outcome.setException(std::make_exception_ptr(TimeoutException())); });
    }
    return outcome.wait();
}

}  // namespace solv::async
