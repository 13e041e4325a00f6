// Signing out from a button: the coordinator runs it once at a time and keeps the application
// locked behind the termination screen while it runs or after it failed.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>

#include <functional>
#include <optional>

#include "app/services/account_service.h"
#include "app/services/sign_out_coordinator.h"
#include "platform/async/observable_value.h"

namespace solv::shell {

struct SignOutSteps {
    services::SignOutCoordinator& coordinator;
    services::AccountService account;
    // Empties the resolve cache and forgets the session fingerprint.
    std::function<void()> clearPlaybackCaches;
    // Pops the root navigator to its first route; nothing when it is gone.
    std::function<void()> popToFirstRoute;
    // Pauses every download and completes once all have stopped; empty when there are none.
    std::function<QCoro::Task<void>()> pauseAllDownloads;
};

// The prepare step: nothing resolved for this account is reused, and every pushed page closes.
void clearPlaybackCachesForSignOut(const SignOutSteps& steps);

// Runs the coordinator with the caches cleared first, then the downloads paused and the account
// signed out together. True when the sign-out completed.
[[nodiscard]] QCoro::Task<bool> signOutFromUi(SignOutSteps steps);

// The termination screen's state and texts.
class SessionTerminationModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool active READ active NOTIFY phaseChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY phaseChanged)
    Q_PROPERTY(QString title READ title NOTIFY phaseChanged)
    Q_PROPERTY(QString text READ text NOTIFY phaseChanged)

public:
    explicit SessionTerminationModel(QObject* parent = nullptr);
    // Tests give the coordinator directly; QML-built models take it from the shell's view services.
    SessionTerminationModel(services::SignOutCoordinator& coordinator, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] bool active() const { return phase_ != services::SessionTerminationPhase::idle; }
    [[nodiscard]] bool failed() const { return phase_ == services::SessionTerminationPhase::failed; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString text() const;

    Q_INVOKABLE void retry();

Q_SIGNALS:
    void phaseChanged();

private:
    void attach(services::SignOutCoordinator& coordinator);

    services::SignOutCoordinator* coordinator_ = nullptr;
    services::SessionTerminationPhase phase_ = services::SessionTerminationPhase::idle;
    async::Subscription subscription_;
};

}  // namespace solv::shell
