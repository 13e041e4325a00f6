#include "platform/async/timeout.h"

#include <QCoreApplication>
#include <QCoroTimer>

namespace solv::async {

namespace detail {

void resumeSoon(std::coroutine_handle<> handle) {
    if (QCoreApplication::instance() == nullptr) {
        handle.resume();
        return;
    }
    QTimer::singleShot(0, [handle] { handle.resume(); });
}

}  // namespace detail

const char* TimeoutException::what() const noexcept {
    return "The operation timed out.";
}

QCoro::Task<void> delay(std::chrono::milliseconds duration) {
    co_await QCoro::sleepFor(duration);
}

}  // namespace solv::async
