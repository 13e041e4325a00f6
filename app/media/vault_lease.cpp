#include "app/media/vault_lease.h"

#include <optional>

#include "platform/async/promise.h"

namespace solv::media {

struct VaultPlaybackLease::State {
    std::function<QCoro::Task<void>()> close;
    std::optional<async::Promise<void>> closed;
};

VaultPlaybackLease::VaultPlaybackLease(QString url, std::function<QCoro::Task<void>()> close)
    : url_(std::move(url)), state_(std::make_shared<State>()) {
    state_->close = std::move(close);
}

QCoro::Task<void> VaultPlaybackLease::release() {
    // The first call sends the close; every caller waits for that one run, whose failures are swallowed.
    if (!state_->closed) {
        state_->closed.emplace();
        state_->closed->settleFrom([](std::function<QCoro::Task<void>()> close) -> QCoro::Task<void> {
            try {
                if (close) co_await close();
            } catch (...) {
            }
        }(std::move(state_->close)));
    }
    return state_->closed->wait();
}

}  // namespace solv::media
