#include "app/services/helper_session.h"

#include <exception>

#include "app/services/account_hooks.h"
#include "app/services/native_bridge.h"
#include "app/services/secure_session_store.h"

namespace solv::services {

namespace {

int g_generation = 0;
// Resets under way; counted so that overlapping resets keep the flag up until the last one ends.
int g_activeResets = 0;

// Lowers the flag however the reset ends, also when its coroutine is destroyed mid-way.
struct ResettingScope {
    ResettingScope() { ++g_activeResets; }
    ~ResettingScope() { --g_activeResets; }
    ResettingScope(const ResettingScope&) = delete;
    ResettingScope& operator=(const ResettingScope&) = delete;
};

}  // namespace

int helperSessionGeneration() {
    return g_generation;
}

bool helperSessionResetting() {
    return g_activeResets > 0;
}

QCoro::Task<void> resetHelperSession() {
    ++g_generation;
    ResettingScope resetting;
    std::exception_ptr error;
    try {
        co_await NativeBridge::instance().clearSession();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        co_await SecureSessionStore::instance().clearSession();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        if (const auto& stop = accountHooks().stopTelegramHelper) stop();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace solv::services
