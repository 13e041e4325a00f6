/*
 * Runs a UI sign-out through the sign-out coordinator. The prepare step clears playback caches and
 * pops to the first route. The work step pauses downloads while the account signs out, with the
 * two overlapping. SessionTerminationModel mirrors the coordinator's phase for QML, picks its
 * title and text by whether the sign-out failed, and retries a failed sign-out.
 */
#include "app/shell/sign_out.h"

#include <exception>

#include "app/shell/home_shell.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"

namespace solv::shell {

using services::SessionTerminationPhase;

// Caches are cleared before the pop, and either step is skipped when it is unset.
void clearPlaybackCachesForSignOut(const SignOutSteps& steps) {
    if (steps.clearPlaybackCaches) steps.clearPlaybackCaches();
    if (steps.popToFirstRoute) steps.popToFirstRoute();
}

namespace {

// Both steps start before either is awaited, so they overlap; the first failure is reported.
QCoro::Task<void> pauseDownloadsAndSignOut(std::function<QCoro::Task<void>()> pauseAllDownloads,
                                           services::AccountService account) {
    std::optional<QCoro::Task<void>> pausing;
    std::exception_ptr error;
    try {
        // Starting the pause may itself throw. Catching that error still lets the sign-out start.
        if (pauseAllDownloads) pausing.emplace(pauseAllDownloads());
    } catch (...) {
        error = std::current_exception();
    }
    QCoro::Task<void> signingOut = account.signOutOnce();
    if (pausing) {
        try {
            co_await std::move(*pausing);
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    try {
        co_await std::move(signingOut);
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    // The first error is rethrown only after both steps have ended. If the pause throws and the
    // sign-out succeeds, the pause error surfaces. If both fail, it is still the pause error.
    if (error) std::rethrow_exception(error);
}

}  // namespace

QCoro::Task<bool> signOutFromUi(SignOutSteps steps) {
    services::SignOutCoordinator& coordinator = steps.coordinator;
    // prepare copies all the steps, while work copies only the pause function and the account that
    // it needs.
    auto prepare = [steps] { clearPlaybackCachesForSignOut(steps); };
    auto work = [pause = steps.pauseAllDownloads, account = steps.account] {
        return pauseDownloadsAndSignOut(pause, account);
    };
    co_return co_await coordinator.run(std::move(work), std::move(prepare));
}

SessionTerminationModel::SessionTerminationModel(QObject* parent) : QObject(parent) {}

SessionTerminationModel::SessionTerminationModel(services::SignOutCoordinator& coordinator, QObject* parent)
    : QObject(parent) {
    attach(coordinator);
}

void SessionTerminationModel::classBegin() {
    // A model built with a coordinator keeps it. One made by QML takes the coordinator from the
    // shell's view services.
    if (!coordinator_) attach(*ui::viewServices<ShellViewServices>(this).signOutCoordinator);
}

void SessionTerminationModel::attach(services::SignOutCoordinator& coordinator) {
    coordinator_ = &coordinator;
    phase_ = coordinator.phase();
    // The phase is read once at attach time. Later, phaseChanged is emitted only when the phase
    // differs.
    subscription_ = coordinator.listen([this](SessionTerminationPhase phase) {
        if (phase == phase_) return;
        phase_ = phase;
        Q_EMIT phaseChanged();
    });
}

// The title and the text both switch on failed().
QString SessionTerminationModel::title() const {
    return failed() ? QStringLiteral("Sign-out needs to finish") : QStringLiteral("Signing out...");
}

QString SessionTerminationModel::text() const {
    return failed() ? QStringLiteral("Your session stays locked. Retry to finish signing out.")
                    : QStringLiteral("Stopping playback and securing your session.");
}

void SessionTerminationModel::retry() {
    // A retry is made only after a failure and only with a coordinator. The task goes to
    // async::detach under the name "Sign-out retry".
    if (coordinator_ && failed()) async::detach(coordinator_->retry(), "Sign-out retry");
}

}  // namespace solv::shell
