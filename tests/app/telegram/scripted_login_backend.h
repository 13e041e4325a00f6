// A login backend whose answers the test hands out one by one: every call waits for the test to
// settle it, so the order of events is the test's, never the machine's speed.
#pragma once

#include <QStringList>

#include <deque>
#include <utility>

#include "app/telegram/telegram_login.h"
#include "platform/async/promise.h"

namespace solv::testing {

// Each awaited call is recorded in calls with its arguments and queued as a Pending in the deque
// for its result type; the call finishes only when the test takes that entry with take() and
// settles its promise. ensureFirebaseUser, cancelQrLogin, openExternal and copyToClipboard answer
// at once and queue nothing.
class ScriptedLoginBackend : public telegram::LoginBackend {
public:
    template <typename T>
    struct Pending {
        QString call;
        async::Promise<T> answer;
    };

    // Returned unchanged by sessionGeneration(), so the test decides when the session counts as
    // changed.
    int generation = 0;
    QString uid = QStringLiteral("uid-1");
    QStringList calls;  // every call, with its arguments
    QStringList clipboard;
    QList<QUrl> opened;
    // The result that openExternal reports after recording the URL.
    bool launcherOpens = true;

    // fetchStatus, submitPassword and submitQrPassword all queue here, so the test tells them
    // apart by the call text of the entry it takes.
    std::deque<Pending<telegram::TelegramAuthStatus>> statusCalls;
    // sendLoginCode and completeTelegramSignIn share this queue.
    std::deque<Pending<void>> voidCalls;
    std::deque<Pending<telegram::CodeSignInResult>> codeCalls;
    std::deque<Pending<telegram::QrLoginStatus>> qrCalls;

    int sessionGeneration() const override { return generation; }
    QString signedInUid() const override { return uid; }
    QCoro::Task<void> ensureFirebaseUser() override {
        calls << QStringLiteral("ensureFirebaseUser");
        // A uid already set is kept; only an empty one becomes the anonymous one.
        if (uid.isEmpty()) uid = QStringLiteral("uid-anonymous");
        co_return;
    }
    QCoro::Task<telegram::TelegramAuthStatus> fetchStatus() override {
        return wait(statusCalls, QStringLiteral("fetchStatus"));
    }
    QCoro::Task<void> sendLoginCode(QString phone) override {
        return wait(voidCalls, QStringLiteral("sendLoginCode ") + phone);
    }
    QCoro::Task<telegram::CodeSignInResult> signInWithCode(QString phone, QString code) override {
        return wait(codeCalls, QStringLiteral("signInWithCode %1 %2").arg(phone, code));
    }
    QCoro::Task<telegram::TelegramAuthStatus> submitPassword(QString password) override {
        return wait(statusCalls, QStringLiteral("submitPassword ") + password);
    }
    QCoro::Task<telegram::TelegramAuthStatus> submitQrPassword(QString password) override {
        return wait(statusCalls, QStringLiteral("submitQrPassword ") + password);
    }
    QCoro::Task<telegram::QrLoginStatus> startQrLogin() override {
        return wait(qrCalls, QStringLiteral("startQrLogin"));
    }
    QCoro::Task<telegram::QrLoginStatus> pollQrLogin() override {
        return wait(qrCalls, QStringLiteral("pollQrLogin"));
    }
    QCoro::Task<void> cancelQrLogin() override {
        calls << QStringLiteral("cancelQrLogin");
        co_return;
    }
    QCoro::Task<void> completeTelegramSignIn(QString accountId, QString displayName, QString phone) override {
        return wait(voidCalls, QStringLiteral("complete %1|%2|%3").arg(accountId, displayName, phone));
    }
    QCoro::Task<bool> openExternal(QUrl url) override {
        opened << url;
        co_return launcherOpens;
    }
    void copyToClipboard(const QString& text) override { clipboard << text; }

    // The oldest unanswered call of that kind.
    template <typename T>
    static Pending<T> take(std::deque<Pending<T>>& queue) {
        // The queue must hold at least one call, so the test first waits until the call it expects
        // has been made.
        Pending<T> pending = std::move(queue.front());
        queue.pop_front();
        return pending;
    }

private:
    template <typename T>
    QCoro::Task<T> wait(std::deque<Pending<T>>& queue, QString call) {
        calls << call;
        // wait is not itself a coroutine, so the call text and its entry are in place as soon as
        // the override is called, before anyone awaits the returned task.
        queue.push_back({call, {}});
        return queue.back().answer.wait();
    }
};

}  // namespace solv::testing
