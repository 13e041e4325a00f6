// Runs a sign-out at most once at a time and keeps the application locked while it runs and after
// it failed, until a retry succeeds.
#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

#include "platform/async/observable_value.h"

namespace solv::services {

enum class SessionTerminationPhase { idle, terminating, failed };

class SignOutCoordinator {
public:
    // A synchronous first step, then the asynchronous work; either failing fails the run.
    using Prepare = std::function<void()>;
    using Work = std::function<QCoro::Task<void>()>;

    SignOutCoordinator();
    SignOutCoordinator(const SignOutCoordinator&) = delete;
    SignOutCoordinator& operator=(const SignOutCoordinator&) = delete;

    SessionTerminationPhase phase() const;
    bool isRunning() const;

    // Every phase change, as it happens.
    [[nodiscard]] async::Subscription listen(std::function<void(SessionTerminationPhase)> onChange) const;
    // The current phase first, then every change.
    async::Stream<SessionTerminationPhase> phases() const;

    // True when the sign-out completed. A run in flight is joined (the new steps are ignored); after
    // a failure nothing runs (false at once) until retry.
    QCoro::Task<bool> run(Work work, Prepare prepare = {});
    // Repeats both steps of a failed run; joins a run in flight; true at once when idle.
    QCoro::Task<bool> retry();

private:
    struct State;
    static QCoro::Task<bool> start(std::shared_ptr<State> state);
    static QCoro::Task<void> drive(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace solv::services
