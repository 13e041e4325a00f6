/*
 * Puts the async layer's deferred work onto the Qt event loop through zero-delay single-shot
 * timers, and turns a failed task's exception into one warning line under the solv.async category.
 * It also gives the timeout error its text and provides a plain sleep as a task.
 */
#include <QCoreApplication>
#include <QCoroTimer>
#include <QLoggingCategory>

#include "platform/async/detach.h"
#include "platform/async/timeout.h"

namespace solv::async {

namespace {

Q_LOGGING_CATEGORY(lcAsync, "solv.async")

}  // namespace

namespace detail {

void runSoon(std::function<void()> work) {
    if (QCoreApplication::instance() == nullptr) {
        work();
        return;
    }
    QTimer::singleShot(0, std::move(work));
}

void resumeSoon(std::coroutine_handle<> handle) {
    runSoon([handle] { handle.resume(); });
}

void logFailure(const char* label, std::exception_ptr error) {
    // Stays "unknown error" when the thrown object does not derive from std::exception, because
    // the catch-all branch leaves it unchanged.
    QString text = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    qCWarning(lcAsync).noquote() << QString::fromUtf8(label) + QStringLiteral(" failed: ") + text;
}

}  // namespace detail

const char* TimeoutException::what() const noexcept {
    return "The operation timed out.";
}

QCoro::Task<void> delay(std::chrono::milliseconds duration) {
    co_await QCoro::sleepFor(duration);
}

}  // namespace solv::async
