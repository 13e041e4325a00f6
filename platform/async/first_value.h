// The first value (or error) of a stream, as a task.
#pragma once

#include "platform/async/promise.h"
#include "platform/async/stream.h"

namespace solv::async {

template <typename T>
QCoro::Task<T> firstValue(Stream<T> stream) {
    const Promise<T> first;
    auto subscription = std::make_shared<Subscription>();
    // Weak, so the listener's callbacks do not own the subscription that removes them.
    std::weak_ptr<Subscription> weakSubscription = subscription;
    *subscription = stream.listen(
        [first, weakSubscription](const T& value) {
            first.setValue(value);
            // Stops further deliveries once the first value is in; the promise keeps only its
            // first outcome in any case.
            if (auto s = weakSubscription.lock()) s->cancel();
        },
        [first, weakSubscription](std::exception_ptr error) {
            first.setException(error);
            if (auto s = weakSubscription.lock()) s->cancel();
        });
    // Suspends until a value or error arrives; an error is rethrown to this task's awaiter.
    co_return co_await first.wait();
}

}  // namespace solv::async
