#include "app/services/helper_session.h"

#include <exception>
#include <stdexcept>

#include "app/services/native_bridge.h"
#include "app/services/secure_session_store.h"

namespace solv::services {

struct HelperSession::State {
    State(NativeBridge& bridge, SecureSessionStore& store, StopHelper stopHelper)
        : bridge(bridge), store(store), stopHelper(std::move(stopHelper)) {}

    NativeBridge& bridge;
    SecureSessionStore& store;
    StopHelper stopHelper;
    async::Generation resets;
    // Resets under way; counted so that overlapping resets keep the flag up until the last one ends.
    int activeResets = 0;
    // False once the session is destroyed: the references above may dangle from then on.
    bool alive = true;
};

namespace {

// Lowers the flag however the reset ends, also when its coroutine is destroyed mid-way.
struct ResettingScope {
    explicit ResettingScope(int& count) : count_(count) { ++count_; }
    ~ResettingScope() { --count_; }
    ResettingScope(const ResettingScope&) = delete;
    ResettingScope& operator=(const ResettingScope&) = delete;

private:
    int& count_;
};

[[noreturn]] void failGone() {
    throw std::runtime_error("The helper session was closed during its reset.");
}

QCoro::Task<void> resetSession(std::shared_ptr<HelperSession::State> state) {
    state->resets.advance();
    ResettingScope resetting(state->activeResets);
    std::exception_ptr error;
    try {
        co_await state->bridge.clearSession();
    } catch (...) {
        error = std::current_exception();
    }
    if (!state->alive) failGone();
    try {
        co_await state->store.clearSession();
    } catch (...) {
        error = std::current_exception();
    }
    if (!state->alive) failGone();
    try {
        if (state->stopHelper) state->stopHelper();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace

HelperSession::HelperSession(NativeBridge& bridge, SecureSessionStore& store, StopHelper stopHelper)
    : state_(std::make_shared<State>(bridge, store, std::move(stopHelper))) {}

HelperSession::~HelperSession() {
    state_->alive = false;
}

int HelperSession::generation() const {
    return static_cast<int>(state_->resets.value());
}

async::StalenessToken HelperSession::generationToken() const {
    return state_->resets.token();
}

bool HelperSession::resetting() const {
    return state_->activeResets > 0;
}

QCoro::Task<void> HelperSession::reset() {
    return resetSession(state_);
}

}  // namespace solv::services
