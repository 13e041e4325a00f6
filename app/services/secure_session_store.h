// The Telegram session text, kept by the host in protected storage and reached through its
// "solvantine/secure_session" channel. The text logs in to the user's Telegram account: nothing
// here logs it or puts it in an error text.
#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

#include "platform/async/serial_chain.h"
#include "platform/async/staleness.h"
#include "platform/engine/method_channel.h"

namespace solv::preferences {
class PreferencesStore;
}

namespace solv::services {

inline constexpr const char* kSecureSessionChannel = "solvantine/secure_session";
// Where earlier versions kept the session in plain preferences.
inline constexpr const char* kLegacySessionPreference = "telegramSessionString";

// Every failure a user can meet, with its one text.
class SecureSessionException : public std::exception {
public:
    static constexpr const char* kText = "Your sign-in could not be secured on this device. Please retry.";
    const char* what() const noexcept override { return kText; }
    QString message() const { return QString::fromUtf8(kText); }
};

class SecureSessionStore {
public:
    // Talks to the host over `messenger`; `preferences` may hold a plain copy from an earlier
    // version. Both must outlive the store and the operations it started.
    SecureSessionStore(engine::BinaryMessenger& messenger, preferences::PreferencesStore& preferences);
    // Operations still under way end with the store's error at their next step; the preferences
    // may be gone by then.
    ~SecureSessionStore();
    SecureSessionStore(const SecureSessionStore&) = delete;
    SecureSessionStore& operator=(const SecureSessionStore&) = delete;

    // Operations run one after another in call order, each after the previous one has ended
    // whatever its outcome, so none sees another half done.

    // The stored text, "" when nothing is stored. A copy left in plain preferences by an earlier
    // version is moved into the host's storage and deleted.
    QCoro::Task<QString> readSession();
    // Stores `value` exactly as given and verifies it by reading it back. The request token is
    // checked before and after each step; once it is stale the write stops there with the
    // store's error (what the host already stored stays stored).
    QCoro::Task<void> writeSession(QString value, async::StalenessToken request = {});
    // Completes when nothing is stored. The plain copy is removed even when the host fails.
    QCoro::Task<void> clearSession();
    // Whether a non-blank text is stored.
    QCoro::Task<bool> hasSession();

    // True from a failed removal of the plain copy until one succeeds; the next operation then
    // removes it again even if the preferences no longer show it.
    bool legacyRemovalPending() const;

    // The channel and the removal flag, shared with the queued steps, which never reach back
    // into the store.
    struct State;

private:
    std::shared_ptr<State> state_;
    async::SerialChain chain_;
};

}  // namespace solv::services
