#include "app/services/helper_session.h"

#include <exception>

#include "app/services/native_bridge.h"
#include "app/services/secure_session_store.h"

namespace solv::services {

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

}  // namespace

HelperSession::HelperSession(NativeBridge& bridge, SecureSessionStore& store, StopHelper stopHelper)
    : bridge_(bridge), store_(store), stopHelper_(std::move(stopHelper)) {}

QCoro::Task<void> HelperSession::reset() {
    ++generation_;
    ResettingScope resetting(activeResets_);
    std::exception_ptr error;
    try {
        co_await bridge_.clearSession();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        co_await store_.clearSession();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        if (stopHelper_) stopHelper_();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace solv::services
