/*
 * Keeps one shared state holding the phase, the promise of the run in flight and the two steps.
 * run and retry both lead into start, which publishes terminating, detaches drive and hands back a
 * wait on the new promise; callers arriving meanwhile wait on that same promise. drive runs the
 * steps, sets the phase to failed or idle, and only then clears inFlight and sets the promise.
 */
#include "app/services/sign_out_coordinator.h"

#include "platform/async/detach.h"
#include "platform/async/promise.h"

namespace solv::services {

struct SignOutCoordinator::State {
    async::ObservableValue<SessionTerminationPhase> phase{SessionTerminationPhase::idle};
    std::optional<async::Promise<bool>> inFlight;
    // Kept after a failure so that a retry repeats them.
    Prepare prepare;
    Work work;
};

namespace {

QCoro::Task<bool> answer(bool value) {
    co_return value;
}

}  // namespace

SignOutCoordinator::SignOutCoordinator() : state_(std::make_shared<State>()) {}

SessionTerminationPhase SignOutCoordinator::phase() const {
    return state_->phase.value();
}

bool SignOutCoordinator::isRunning() const {
    return state_->inFlight.has_value();
}

async::Stream<SessionTerminationPhase> SignOutCoordinator::phases() const {
    return state_->phase.stream();
}

async::Subscription SignOutCoordinator::listen(std::function<void(SessionTerminationPhase)> onChange) const {
    return state_->phase.listen(std::move(onChange));
}

QCoro::Task<bool> SignOutCoordinator::run(Work work, Prepare prepare) {
    // Joining returns the running call's answer; the steps passed with this call are dropped.
    if (state_->inFlight) return state_->inFlight->wait();
    // A failed run blocks new runs, so its kept steps can only be repeated through retry.
    if (state_->phase.value() == SessionTerminationPhase::failed) return answer(false);
    state_->prepare = std::move(prepare);
    state_->work = std::move(work);
    return start(state_);
}

QCoro::Task<bool> SignOutCoordinator::retry() {
    if (state_->inFlight) return state_->inFlight->wait();
    if (state_->phase.value() == SessionTerminationPhase::idle) return answer(true);
    return start(state_);
}

QCoro::Task<bool> SignOutCoordinator::start(std::shared_ptr<State> state) {
    const async::Promise<bool> run;
    state->inFlight = run;
    state->phase.set(SessionTerminationPhase::terminating);
    async::detach(drive(state), "Sign-out");
    return run.wait();
}

QCoro::Task<void> SignOutCoordinator::drive(std::shared_ptr<State> state) {
    // Copies: a listener may not replace the steps under a running call.
    const Prepare prepare = state->prepare;
    const Work work = state->work;
    std::exception_ptr error;
    try {
        if (prepare) prepare();
    } catch (...) {
        error = std::current_exception();
    }
    // Work runs even when prepare threw; only whether some step failed reaches the phase and the
    // answer.
    try {
        if (work) co_await work();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    if (error) {
        state->phase.set(SessionTerminationPhase::failed);
    } else {
        state->prepare = nullptr;
        state->work = nullptr;
        state->phase.set(SessionTerminationPhase::idle);
    }
    // inFlight is cleared before the promise is set, so isRunning is already false when any waiter
    // gets the answer.
    const async::Promise<bool> run = *std::exchange(state->inFlight, std::nullopt);
    run.setValue(!error);
}

}  // namespace solv::services
