// Pure work handed to the thread pool, its result (or error) handed back on the caller's thread.
// The work must touch no object of the caller's thread: it runs while the event loop goes on.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include "platform/async/completion.h"

namespace solv::async {

template <typename T>
QCoro::Task<T> onWorker(std::function<T()> work) {
    auto state = std::make_shared<detail::Completion<T>>();
    QThreadPool::globalInstance()->start([state, work = std::move(work)]() mutable {
        std::function<void()> finish;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                finish = [state] { state->complete(); };
            } else {
                finish = [state, value = work()]() mutable { state->complete(std::move(value)); };
            }
        } catch (...) {
            finish = [state, error = std::current_exception()] { state->fail(error); };
        }
        // What the work holds goes before the caller resumes, not whenever the pool drops the job.
        work = nullptr;
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(finish), Qt::QueuedConnection);
    });
    if constexpr (std::is_void_v<T>) {
        co_await detail::awaitCompletion<T>(std::move(state));
    } else {
        co_return co_await detail::awaitCompletion<T>(std::move(state));
    }
}

}  // namespace solv::async
