// Coroutines that nobody awaits.
#pragma once

#include <QCoroTask>

#include <exception>
#include <utility>

namespace solv::async {

namespace detail {

// One warning line: the label and the error's what(). Error texts of this code base never carry
// secrets; the label is a fixed text for the same reason.
void logFailure(const char* label, std::exception_ptr error);

template <typename T>
QCoro::Task<void> watch(QCoro::Task<T> task, const char* label) {
    try {
        co_await std::move(task);
    } catch (...) {
        logFailure(label, std::current_exception());
    }
}

}  // namespace detail

// Lets a started task run on to its end with nobody awaiting it; a failure is logged under `label`
// instead of being dropped. The task's own coroutine decides whether its result still matters
// (see the lifetime rule in DESIGN.md).
template <typename T>
void detach(QCoro::Task<T> task, const char* label) {
    // The watcher's own task is released here; its frame ends with the watched task.
    [[maybe_unused]] QCoro::Task<void> watcher = detail::watch<T>(std::move(task), label);
}

// Awaits `task` and turns its failure into a logged line: for steps whose failure the caller
// goes on without (a list that fails to load stays empty).
template <typename T>
QCoro::Task<void> ignoreFailure(QCoro::Task<T> task, const char* label) {
    return detail::watch<T>(std::move(task), label);
}

}  // namespace solv::async
