// The Telegram helper's session as a whole: the native one, the stored one and the helper process.
#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

#include "platform/async/staleness.h"

namespace solv::services {

class NativeBridge;
class SecureSessionStore;

class HelperSession {
public:
    // Stops the Telegram helper process (without waiting for it to exit).
    using StopHelper = std::function<void()>;

    // All three must outlive the session; an empty `stopHelper` skips that step.
    HelperSession(NativeBridge& bridge, SecureSessionStore& store, StopHelper stopHelper = {});
    // A reset still under way stops at its next step: its bridge, store and stop step may be gone.
    ~HelperSession();
    HelperSession(const HelperSession&) = delete;
    HelperSession& operator=(const HelperSession&) = delete;

    // Raised by every reset. A helper login call notes it before it waits and gives up when it
    // changed, or when a reset is under way.
    int generation() const;
    bool resetting() const;
    // Goes stale when the next reset starts.
    async::StalenessToken generationToken() const;

    // Clears the native session and the stored session and stops the helper. Every step runs even
    // when an earlier one failed; the error of the last failing step is reported.
    QCoro::Task<void> reset();

    // Shared with the resets under way, which never reach back into the session.
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace solv::services
