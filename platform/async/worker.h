// Pure work handed to the thread pool, its result (or error) handed back on the caller's thread.
// The work must touch no object of the caller's thread: it runs while the event loop goes on.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <type_traits>

#include "platform/async/promise.h"

namespace solv::async {

template <typename T>
QCoro::Task<T> onWorker(std::function<T()> work) {
    const Promise<T> done;
    QThreadPool::globalInstance()->start([done, work = std::move(work)]() mutable {
        std::function<void()> finish;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                finish = [done] { done.setValue(); };
            } else {
                finish = [done, value = work()]() mutable { done.setValue(std::move(value)); };
            }
        } catch (...) {
            finish = [done, error = std::current_exception()] { done.setException(error); };
        }
        // What the work holds goes before the caller resumes, not whenever the pool drops the job.
        work = nullptr;
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(finish), Qt::QueuedConnection);
    });
    return done.wait();
}

}  // namespace solv::async
