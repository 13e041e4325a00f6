// Blocking waits on coroutines for tests. QCoro::waitFor never returns when the task throws, so
// the task runs inside a wrapper that catches and the exception is rethrown here.
#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace solv::testing {

template <typename T>
T waitFor(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr& e) -> QCoro::Task<> {
            try {
                co_await t;
            } catch (...) {
                e = std::current_exception();
            }
        }(std::move(task), error));
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        QCoro::waitFor([](QCoro::Task<T> t, std::optional<T>& r, std::exception_ptr& e) -> QCoro::Task<> {
            try {
                r = co_await t;
            } catch (...) {
                e = std::current_exception();
            }
        }(std::move(task), result, error));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace solv::testing
