// Small coroutine helpers the player's files share.
#pragma once

#include <QCoroTask>

#include <chrono>
#include <optional>

#include "platform/async/promise.h"
#include "platform/async/timeout.h"

namespace solv::playback {

inline QCoro::Task<void> ignoringErrors(QCoro::Task<void> work) {
    try {
        co_await std::move(work);
    } catch (...) {
    }
}

// Both ends, the second only when there is one; the first failure is passed on.
inline QCoro::Task<void> awaitBoth(async::Promise<void> first, std::optional<async::Promise<void>> second) {
    co_await first.wait();
    if (second) co_await second->wait();
}

inline QCoro::Task<void> nextTurn() {
    co_await async::delay(std::chrono::milliseconds(0));
}

}  // namespace solv::playback
