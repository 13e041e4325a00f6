/*
 * Forwards every native call to an invoke stub that answers at once with an empty map, and
 * brackets clearSession with the shared busy flag.
 */
#include "app/services/native_bridge.h"

namespace solv::services {

QCoro::Task<QVariantMap> NativeBridge::invoke(QString method, QVariantMap arguments) {
    Q_UNUSED(method);
    Q_UNUSED(arguments);
    co_return QVariantMap();
}

namespace {

QCoro::Task<void> clearSessionWith(std::shared_ptr<NativeBridge::State> state, QCoro::Task<QVariantMap> call) {
    try {
        co_await std::move(call);
    } catch (...) {
        // The flag is cleared on failure too, before the error reaches the caller.
        state->busy = false;
        throw;
    }
    state->busy = false;
}

}  // namespace

QCoro::Task<void> NativeBridge::clearSession() {
    ++state_->clearSessionCalls;
    state_->busy = true;
    return clearSessionWith(state_, invoke(QStringLiteral("clearSession")));
}

}  // namespace solv::services
