#include "app/services/native_bridge.h"

namespace solv::services {

QCoro::Task<QVariantMap> NativeBridge::invoke(QString method, QVariantMap arguments) {
    Q_UNUSED(method);
    Q_UNUSED(arguments);
    co_return QVariantMap();
}

QCoro::Task<void> NativeBridge::clearSession() {
    ++clearSessionCalls_;
    busy_ = true;
    try {
        co_await invoke(QStringLiteral("clearSession"));
    } catch (...) {
        busy_ = false;
        throw;
    }
    busy_ = false;
}

}  // namespace solv::services
