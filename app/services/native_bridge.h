// A generic native entry point. No native side answers on this platform: every call succeeds at
// once with an empty map.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace solv::services {

class NativeBridge {
public:
    NativeBridge() = default;
    NativeBridge(const NativeBridge&) = delete;
    NativeBridge& operator=(const NativeBridge&) = delete;

    QCoro::Task<QVariantMap> invoke(QString method, QVariantMap arguments = {});

    // Asks the native side to forget its session. Errors of the call propagate.
    QCoro::Task<void> clearSession();

    // Kept for platforms with a native side; nothing here depends on them.
    int clearSessionCalls() const { return state_->clearSessionCalls; }
    bool isBusy() const { return state_->busy; }

    // Shared with the calls under way.
    struct State {
        int clearSessionCalls = 0;
        bool busy = false;
    };

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace solv::services
