// The first value (or error) of a stream, as a task.
#pragma once

#include "platform/async/completion.h"
#include "platform/async/stream.h"

namespace solv::async {

template <typename T>
QCoro::Task<T> firstValue(Stream<T> stream) {
    auto state = std::make_shared<detail::Completion<T>>();
    auto subscription = std::make_shared<Subscription>();
    std::weak_ptr<Subscription> weakSubscription = subscription;
    *subscription = stream.listen(
        [state, weakSubscription](const T& value) {
            state->complete(value);
            if (auto s = weakSubscription.lock()) s->cancel();
        },
        [state, weakSubscription](std::exception_ptr error) {
            state->fail(error);
            if (auto s = weakSubscription.lock()) s->cancel();
        });
    // A named awaiter: g++ 12 releases a temporary awaiter's members twice.
    typename detail::Completion<T>::Awaiter wait{state};
    co_return co_await wait;
}

}  // namespace solv::async
