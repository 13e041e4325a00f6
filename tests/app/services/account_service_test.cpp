// The account service against the Firebase stand-in over real HTTP and the secure session channel
// with a scripted host: the flag's write chain, the sign-in completion, sign-out with its session
// generation, the helper-session reset and the account status.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/services/account_hooks.h"
#include "app/services/account_service.h"
#include "app/services/helper_session.h"
#include "app/services/native_bridge.h"
#include "app/services/secure_session_store.h"
#include "app/services/sign_out_coordinator.h"
#include "platform/engine/ui_binding.h"
#include "platform/firebase/firebase_auth.h"
#include "platform/preferences/preferences_store.h"
#include "tests/app/services/session_hosts.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"

using namespace solv::services;
using solv::firebase::FirebaseApp;
using solv::firebase::FirebaseAuth;
using solv::preferences::PreferencesStore;
using solv::testing::FirebaseStandin;
using solv::testing::ScriptedSessionHost;
using Answer = ScriptedSessionHost::Answer;

namespace {

constexpr int kWaitMs = 15000;

// Runs a task to its end and returns its result; an exception the task ended with comes out of
// this call.
template <typename T>
T finish(QCoro::Task<T> task) {
    return solv::testing::waitFor(std::move(task));
}

// The text of an AccountException the task ended with; "" when it succeeded.
QString accountFailure(QCoro::Task<void> task) {
    // Only an `AccountException` is caught here; any other exception leaves the function and fails
    // the test.
    try {
        finish(std::move(task));
    } catch (const AccountException& e) {
        return e.message();
    }
    return QString();
}

// Thrown from the helper's stop callback when `failStop` is set. This lets the reset test tell a
// failed stop apart from the `SecureSessionException` of a failed clear.
class HelperStopFailed : public std::runtime_error {
public:
    HelperStopFailed() : std::runtime_error("the helper did not stop") {}
};

// What the per-account library and the helper were asked to do, in order. One log serves the
// whole program; each test starts it afresh.
struct HookLog {
    // Entries are "prepare", "bind:" with the owner or "-" for none, "favorites", "recents" and
    // "stop".
    QStringList events;
    bool failStop = false;
    // Holds the value of `helper.resetting()` at the moment the stop callback ran.
    bool resettingDuringStop = false;
};

QCoro::Task<void> recordedLoad(std::shared_ptr<HookLog> log, QString name) {
    log->events.append(name);
    co_return;
}

// The entry is logged before `check()`, so a stale token still leaves "prepare" in the log while
// ending the task.
QCoro::Task<void> recordedPrepare(std::shared_ptr<HookLog> log, solv::async::StalenessToken session) {
    log->events.append(QStringLiteral("prepare"));
    session.check();
    co_return;
}

// Every hook writes into the same log. The lambdas hold the shared pointer, so the log outlives
// any copy of the hooks.
AccountHooks recordingHooks(const std::shared_ptr<HookLog>& log) {
    AccountHooks hooks;
    hooks.prepareLegacyOwner = [log](solv::async::StalenessToken session) {
        return recordedPrepare(log, std::move(session));
    };
    // An absent owner logs "bind:-". This is how a sign-out's unbinding appears in the expected
    // event lists.
    hooks.bindOwner = [log](const std::optional<QString>& owner) {
        log->events.append(QStringLiteral("bind:") + owner.value_or(QStringLiteral("-")));
    };
    hooks.loadFavorites = [log] { return recordedLoad(log, QStringLiteral("favorites")); };
    hooks.loadRecents = [log] { return recordedLoad(log, QStringLiteral("recents")); };
    return hooks;
}

// The services under test, built as the start-up builds them, over a preferences file of the test.
struct Services {
    // Members are built in declaration order, not in the order of this list. `bridge` and
    // `coordinator` are default-built before `helper` and `account` take them. The stop callback
    // reads `helper` through `this` only when it is called, after construction.
    Services(const QString& preferencesFile, const std::shared_ptr<HookLog>& log)
        : preferences(preferencesFile),
          firebase(FirebaseApp::app()),
          secureSession(solv::engine::UiBinding::ensureInitialized().messenger(), preferences),
          helper(bridge, secureSession,
                 [this, log] {
                     log->events.append(QStringLiteral("stop"));
                     log->resettingDuringStop = helper.resetting();
                     // With `failStop` set, the stop is logged first and then fails, so the log
                     // shows the stop was attempted.
                     if (log->failStop) throw HelperStopFailed();
                 }),
          hooks(recordingHooks(log)),
          account(accountOver(preferences)) {}

    // Another account service over the same services but `store`.
    AccountService accountOver(PreferencesStore& store) {
        // Shares Firebase, the coordinator, the helper and the hooks with the main service; only
        // the preferences store differs. The refusing-store tests use this.
        return AccountService(firebase, store, coordinator, helper, hooks);
    }

    // Declaration order here is the construction order the constructor above relies on.
    PreferencesStore preferences;
    FirebaseAccess firebase;
    NativeBridge bridge;
    SecureSessionStore secureSession;
    HelperSession helper;
    SignOutCoordinator coordinator;
    AccountHooks hooks;
    AccountService account;
};

// A preferences store of its own that refuses every write (a folder stands where its file belongs)
// until unblocked.
class RefusingPreferences {
public:
    // `dir_` is declared before `path_` and `store`, so the temporary folder exists when `blocked`
    // creates a directory at the file's path. The store is built last, over that path.
    RefusingPreferences() : path_(blocked(dir_.filePath(QStringLiteral("shared_preferences.json")))), store(path_) {}

    // `mkpath` left the directory empty, so `rmdir` can remove it. `reload` then lets the store
    // write to the freed path.
    void unblock() {
        QDir().rmdir(path_);
        solv::testing::waitFor(store.reload());
    }

private:
    static QString blocked(const QString& path) {
        // Without the blocking directory the store would accept writes and the refusal tests would
        // pass for the wrong reason, so failing here aborts the run.
        if (!QDir().mkpath(path)) qFatal("cannot block the preferences file");
        return path;
    }

    QTemporaryDir dir_;
    QString path_;

public:
    PreferencesStore store;
};

// How a completion ended: "" on success, else the AccountException's text or the Firebase error's
// code after "firebase:".
QString completionOutcome(QCoro::Task<void> task) {
    // A Firestore refusal comes out as "firebase:" plus its code, for example
    // "firebase:permission-denied".
    try {
        finish(std::move(task));
    } catch (const AccountException& e) {
        return e.message();
    } catch (const solv::firebase::FirebaseException& e) {
        return QStringLiteral("firebase:") + e.code();
    }
    return QString();
}

// Appends `index` to `order` when the task has ended, however it ended.
QCoro::Task<void> noteWhenDone(QCoro::Task<void> task, int index, std::shared_ptr<std::vector<int>> order) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    order->push_back(index);
}

}  // namespace

class AccountServiceTest : public QObject {
    Q_OBJECT

private:
    // These become `XDG_DATA_HOME` and `XDG_RUNTIME_DIR` for the whole run, so nothing the
    // services store escapes the temporary folders.
    QTemporaryDir dataHome_;
    QTemporaryDir runtimeDir_;
    std::unique_ptr<FirebaseStandin> standin_;
    std::unique_ptr<ScriptedSessionHost> host_;
    // The hooks inside `Services` hold this same pointer. `init` therefore clears the log in place
    // rather than replacing the pointer.
    std::shared_ptr<HookLog> hooks_ = std::make_shared<HookLog>();
    std::unique_ptr<Services> services_;
    // A copy of `services_->account`. The copies made in the tests act on the same state, as the
    // checks on `service_` after a copy signs out show.
    std::optional<AccountService> service_;

    FirebaseAuth* auth() { return services_->firebase.auth(); }
    QString uid() { return auth()->currentUser() ? auth()->currentUser()->uid : QString(); }
    // Writes the flag straight through the store, outside the service's write chain, to set up
    // each test's starting value.
    void setFlag(bool value) {
        QVERIFY(solv::testing::waitFor(
            services_->preferences.setBool(QString::fromLatin1(kLocallySignedOutPreference), value)));
    }

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid() && runtimeDir_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir_.path()));
        standin_ = std::make_unique<FirebaseStandin>();
        solv::firebase::FirebaseOptions options;
        options.apiKey = standin_->apiKey();
        options.projectId = standin_->projectId();
        FirebaseApp::initializeApp(options)->setEndpoints(standin_->endpoints());
        host_ = std::make_unique<ScriptedSessionHost>();
        services_ = std::make_unique<Services>(dataHome_.filePath(QStringLiteral("shared_preferences.json")),
                                               hooks_);
        service_.emplace(services_->account);
    }
    void init() {
        *hooks_ = HookLog();
        host_.reset();
        host_ = std::make_unique<ScriptedSessionHost>();
        standin_->setRules(QJsonObject{});
        if (!auth()->currentUser()) finish(auth()->signInAnonymously());
        QCOMPARE(services_->coordinator.phase(), SessionTerminationPhase::idle);
    }
    void cleanupTestCase() {
        service_.reset();
        services_.reset();
        host_.reset();
        standin_.reset();
    }

    // Writes run in call order; the revision counts only changes of the stored value.
    void flagWritesQueueInOrder_data() {
        QTest::addColumn<bool>("start");
        QTest::addColumn<QList<bool>>("writes");
        QTest::addColumn<int>("changes");
        QTest::newRow("same value") << false << QList<bool>{false} << 0;
        QTest::newRow("one change") << false << QList<bool>{true} << 1;
        QTest::newRow("back to back") << false << QList<bool>{true, false} << 2;
        QTest::newRow("repeated value") << true << QList<bool>{false, false, true} << 2;
    }
    void flagWritesQueueInOrder() {
        QFETCH(bool, start);
        QFETCH(QList<bool>, writes);
        QFETCH(int, changes);
        setFlag(start);
        // Captured after `setFlag`, so only the service's own writes are counted.
        const int before = service_->signInStateRevision().value();
        int notified = 0;
        auto subscription = service_->signInStateRevision().listen([&notified](int) { ++notified; });

        auto order = std::make_shared<std::vector<int>>();
        std::vector<QCoro::Task<void>> watchers;
        // All writes are started before any is awaited. Finishing in index order shows they are
        // queued in call order.
        for (int i = 0; i < writes.size(); ++i) {
            watchers.push_back(noteWhenDone(service_->setLocallySignedOut(writes[i]), i, order));
        }
        QTRY_COMPARE_WITH_TIMEOUT(int(order->size()), int(writes.size()), kWaitMs);
        std::vector<int> expected(writes.size());
        for (int i = 0; i < writes.size(); ++i) expected[i] = i;
        QCOMPARE(*order, expected);
        QCOMPARE(service_->isLocallySignedOut(), writes.last());
        QCOMPARE(service_->signInStateRevision().value() - before, changes);
        // The listener fires once per change of the stored value, never for a write of the same
        // value.
        QCOMPARE(notified, changes);
    }

    void flagWriteFailuresLeaveTheValue_data() {
        QTest::addColumn<bool>("storeRefuses");
        QTest::newRow("store refuses") << true;
        QTest::newRow("stale session") << false;
    }
    // A write can fail in two ways: the store refuses it, or its session token is stale. Either
    // way the value and the revision stay as they were.
    void flagWriteFailuresLeaveTheValue() {
        QFETCH(bool, storeRefuses);
        setFlag(false);
        RefusingPreferences refusing;
        // For the stale row the refusing store is unused, and the write goes through a copy of the
        // main service.
        AccountService service = storeRefuses ? services_->accountOver(refusing.store) : *service_;
        const int before = service.signInStateRevision().value();
        if (storeRefuses) {
            QCOMPARE(accountFailure(service.setLocallySignedOut(true)),
                     QString::fromUtf8(AccountException::kStateNotSaved));
        } else {
            // A stale token carrying `kSignInCancelled` makes the write end with that message
            // instead of touching the store.
            const auto stale = solv::async::StalenessToken::stale().failingWith(
                std::make_exception_ptr(AccountException(AccountException::kSignInCancelled)));
            QCOMPARE(accountFailure(service.setLocallySignedOut(true, stale)),
                     QString::fromUtf8(AccountException::kSignInCancelled));
        }
        QCOMPARE(service.isLocallySignedOut(), false);
        QCOMPARE(service.signInStateRevision().value(), before);
        // Later writes still run.
        refusing.unblock();
        // After a failure the next write still completes, so a failed write does not block the
        // ones queued after it.
        finish(service.setLocallySignedOut(true));
        QCOMPARE(service.isLocallySignedOut(), true);
    }

    void completionLinksTheAccount_data() {
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("key");  // empty: the identity is missing
        // "+95 9 12-34" becomes the key "9591234": only the phone's digits are kept when there is
        // no id.
        QTest::newRow("phone digits") << ""
                                      << "+95 9 12-34"
                                      << "9591234";
        QTest::newRow("id trimmed") << "  777000  "
                                    << "+95 1"
                                    << "777000";
        QTest::newRow("id wins over the phone") << "42"
                                                << "+95 9 12-34"
                                                << "42";
        // An id containing a slash gives no key at all, even though a phone is present. A blank id
        // with a slashed phone ("+95/1") falls back to the phone's digits, "951".
        QTest::newRow("id with a slash") << "12/34"
                                         << "+95 1"
                                         << "";
        QTest::newRow("phone with a slash and no id") << " "
                                                      << "+95/1"
                                                      << "951";
        QTest::newRow("nothing usable") << "   "
                                        << " + - "
                                        << "";
    }
    void completionLinksTheAccount() {
        QFETCH(QString, accountId);
        QFETCH(QString, phone);
        QFETCH(QString, key);
        // The flag starts set, so a successful completion shows by clearing it.
        setFlag(true);
        const int commits = standin_->countRequests(QStringLiteral(":commit"));
        const QString failure =
            accountFailure(service_->completeTelegramSignIn(accountId, QStringLiteral("Ko Aung"), phone));

        // With no usable identity nothing reaches Firestore, no hook runs and the flag stays set.
        if (key.isEmpty()) {
            QCOMPARE(failure, QString::fromUtf8(AccountException::kIdentityMissing));
            QCOMPARE(standin_->countRequests(QStringLiteral(":commit")), commits);
            QVERIFY(hooks_->events.isEmpty());
            QCOMPARE(service_->isLocallySignedOut(), true);
            return;
        }
        QCOMPARE(failure, QString());
        const QJsonObject document = standin_->document(QStringLiteral("telegram_accounts/") + key);
        QVERIFY(document.value("exists").toBool());
        const QJsonObject fields = document.value("fields").toObject();
        // The id is stored exactly as given, untrimmed; only the key is trimmed.
        QCOMPARE(fields["accountId"].toObject()["stringValue"].toString(), accountId);
        QCOMPARE(fields["accountKey"].toObject()["stringValue"].toString(), key);
        QCOMPARE(fields["phone"].toObject()["stringValue"].toString(), phone);
        QCOMPARE(fields["displayName"].toObject()["stringValue"].toString(), QStringLiteral("Ko Aung"));
        const QString updatedAt = fields["updatedAt"].toObject()["timestampValue"].toString();
        QVERIFY(!updatedAt.isEmpty());
        // Both timestamps carry the same value on a fresh link.
        QCOMPARE(fields["lastSeenAt"].toObject()["timestampValue"].toString(), updatedAt);

        // The hooks run in this order: prepare the legacy owner, bind the new key, then load
        // favourites and recents.
        QCOMPARE(hooks_->events,
                 (QStringList{"prepare", QStringLiteral("bind:") + key, "favorites", "recents"}));
        QCOMPARE(service_->isLocallySignedOut(), false);
        const std::optional<AccountStatus> status = service_->accountStatus().value();
        QVERIFY(status);
        // The status id is the Firebase user's uid, not the account key.
        QCOMPARE(status->id, uid());
        QCOMPARE(status->telegramDisplayName, QStringLiteral("Ko Aung"));
        QCOMPARE(status->telegramPhone, phone);
        QVERIFY(!status->disabled);
    }

    // The link is merged: a seeded field the completion does not write ("note") survives, while
    // `displayName` is overwritten.
    void completionMergesIntoTheDocument() {
        standin_->seedData(QStringLiteral("telegram_accounts/5005"),
                           {{QStringLiteral("note"), QStringLiteral("kept")},
                            {QStringLiteral("displayName"), QStringLiteral("Old")}});
        finish(service_->completeTelegramSignIn(QStringLiteral("5005"), QStringLiteral("New"),
                                               QStringLiteral("+1")));
        const QJsonObject fields =
            standin_->document(QStringLiteral("telegram_accounts/5005"))["fields"].toObject();
        QCOMPARE(fields["note"].toObject()["stringValue"].toString(), QStringLiteral("kept"));
        QCOMPARE(fields["displayName"].toObject()["stringValue"].toString(), QStringLiteral("New"));
    }

    // A refused write ends the completion with Firestore's own error, also when a sign-out started
    // while the write was under way: the screen that asked words it.
    void completionFailures_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("signOutDuringWrite");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no Firebase user")
            << false << false << QString::fromUtf8(AccountException::kSignInFirst);
        QTest::newRow("write refused") << true << false << "firebase:permission-denied";
        QTest::newRow("write refused during a sign-out") << true << true << "firebase:permission-denied";
    }
    void completionFailures() {
        QFETCH(bool, signedIn);
        QFETCH(bool, signOutDuringWrite);
        QFETCH(QString, expected);
        setFlag(true);
        // Without a Firebase user the completion stops with `kSignInFirst` before writing.
        if (!signedIn) finish(auth()->signOut());
        // Denies every write under `telegram_accounts/`, so the completion's commit is refused.
        standin_->setRules(QJsonObject{{"deny", QJsonArray{QJsonObject{{"prefix", "telegram_accounts/"},
                                                                       {"ops", QJsonArray{"write"}}}}}});
        const int commits = standin_->countRequests(QStringLiteral(":commit"));
        if (signOutDuringWrite) {
            // The first commit is held for 5 s, giving the sign-out room to start while the write
            // is under way.
            standin_->fail(QJsonObject{{"pathContains", ":commit"}, {"count", 1}, {"delayMs", 5000}});
        }
        QCoro::Task<void> completion =
            service_->completeTelegramSignIn(QStringLiteral("1"), QString(), QString());
        std::optional<QCoro::Task<void>> signOut;
        if (signOutDuringWrite) {
            QTRY_VERIFY_WITH_TIMEOUT(standin_->countRequests(QStringLiteral(":commit")) > commits, kWaitMs);
            signOut = service_->signOutOnce();
        }
        // Even with a sign-out running, the Firestore error is reported rather than
        // `kSignInCancelled`.
        QCOMPARE(completionOutcome(std::move(completion)), expected);
        if (signOut) finish(std::move(*signOut));
        QVERIFY(!hooks_->events.contains(QStringLiteral("bind:1")));
        QCOMPARE(service_->isLocallySignedOut(), true);
    }

    // The guard sees the sign-out in flight before anything is written, although the generation
    // it captured is already the sign-out's.
    void completionDuringASignOutWritesNothing() {
        setFlag(true);
        const int commits = standin_->countRequests(QStringLiteral(":commit"));
        // The sign-out is started but not awaited, so it is still in flight when the completion is
        // asked for.
        QCoro::Task<void> signOut = service_->signOutOnce();
        QVERIFY(service_->isSignOutInFlight());
        QCOMPARE(completionOutcome(service_->completeTelegramSignIn(QStringLiteral("9090"),
                                                                   QStringLiteral("Ma Hla"), QString())),
                 QString::fromUtf8(AccountException::kSignInCancelled));
        finish(std::move(signOut));
        // The completion is turned away before any commit, any prepare step or any document write.
        QCOMPARE(standin_->countRequests(QStringLiteral(":commit")), commits);
        QVERIFY(!standin_->document(QStringLiteral("telegram_accounts/9090")).value("exists").toBool());
        QVERIFY(!hooks_->events.contains(QStringLiteral("prepare")));
        QVERIFY(!hooks_->events.contains(QStringLiteral("bind:9090")));
    }

    // A sign-out, or a change of Firebase user, while the link is written cancels the sign-in.
    void overtakenDuringTheWriteCancelsTheCompletion_data() {
        QTest::addColumn<bool>("signOut");  // else the Firebase user signs out alone
        QTest::newRow("sign-out") << true;
        QTest::newRow("Firebase user gone") << false;
    }
    void overtakenDuringTheWriteCancelsTheCompletion() {
        QFETCH(bool, signOut);
        setFlag(true);
        const int commits = standin_->countRequests(QStringLiteral(":commit"));
        // The commit is held long enough for the sign-out to start while it is under way, even on a
        // slow machine; the wait for it to arrive at the stand-in is what keeps the order.
        standin_->fail(QJsonObject{{"pathContains", ":commit"}, {"count", 1}, {"delayMs", 5000}});
        // The commit is held as above. The wait for it to arrive keeps the sign-out, or the
        // Firebase sign-out, after the write has begun.
        QCoro::Task<void> completion =
            service_->completeTelegramSignIn(QStringLiteral("8080"), QStringLiteral("Ma Su"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(standin_->countRequests(QStringLiteral(":commit")) > commits, kWaitMs);

        if (signOut) {
            QCoro::Task<void> signingOut = service_->signOutOnce();
            QVERIFY(service_->isSignOutInFlight());
            QCOMPARE(accountFailure(std::move(completion)),
                     QString::fromUtf8(AccountException::kSignInCancelled));
            finish(std::move(signingOut));
            // Only the sign-out's unbinding reached the library.
            QVERIFY(hooks_->events.contains(QStringLiteral("bind:-")));
        } else {
            // Only Firebase signs out here, without the service's sign-out; the change of user
            // alone cancels the completion.
            finish(auth()->signOut());
            QCOMPARE(accountFailure(std::move(completion)),
                     QString::fromUtf8(AccountException::kSignInCancelled));
        }
        // The flag stays set.
        QVERIFY(!hooks_->events.contains(QStringLiteral("bind:8080")));
        QCOMPARE(service_->isLocallySignedOut(), true);
    }

    void sessionIsCurrentOnlyOutsideASignOut() {
        SignOutCoordinator& coordinator = services_->coordinator;
        // A stored session is seeded so the sign-out's clearing can be checked on the host
        // afterwards.
        host_->seed("stored-session");
        const int start = service_->sessionGeneration();
        const int helperStart = services_->helper.generation();
        const int bridgeCalls = services_->bridge.clearSessionCalls();
        QVERIFY(service_->isSessionCurrent(start));
        QVERIFY(!service_->accountStatus().value()->id.isEmpty());

        // Observed inside the steps: locked from the prepare step on, stale once the sign-out began.
        struct Seen {
            bool startCurrentInPrepare = true;
            int generationInWork = -1;
            bool newCurrentInWork = true;
        };
        auto seen = std::make_shared<Seen>();
        // `prepare` runs inside the coordinator before the work, and the work starts the sign-out.
        // Both capture copies of the service that observe the same generation.
        const auto prepare = [seen, start, service = *service_] {
            seen->startCurrentInPrepare = service.isSessionCurrent(start);
        };
        const auto work = [seen, service = *service_]() mutable {
            QCoro::Task<void> signOut = service.signOutOnce();
            seen->generationInWork = service.sessionGeneration();
            seen->newCurrentInWork = service.isSessionCurrent(service.sessionGeneration());
            return signOut;
        };
        // `run` returns true when the whole sign-out succeeded.
        QCOMPARE(finish(coordinator.run(work, prepare)), true);

        QVERIFY(!seen->startCurrentInPrepare);
        // A sign-out moves the generation twice, once on entry and once at the end. For example,
        // start 5 gives 6 during the work and 7 after, and only 7 is current.
        QCOMPARE(seen->generationInWork, start + 1);
        QVERIFY(!seen->newCurrentInWork);
        QCOMPARE(service_->sessionGeneration(), start + 2);
        QVERIFY(!service_->isSessionCurrent(start));
        QVERIFY(!service_->isSessionCurrent(start + 1));
        QVERIFY(service_->isSessionCurrent(start + 2));

        // The library is unbound and the helper stopped, with the helper marked as resetting
        // during the stop. The helper's generation rises by one and the bridge's stored session is
        // cleared once.
        QCOMPARE(hooks_->events, (QStringList{"bind:-", "stop"}));
        QVERIFY(hooks_->resettingDuringStop);
        QVERIFY(!services_->helper.resetting());
        QCOMPARE(services_->helper.generation(), helperStart + 1);
        QCOMPARE(services_->bridge.clearSessionCalls(), bridgeCalls + 1);
        QCOMPARE(host_->stored(), std::nullopt);
        QCOMPARE(service_->isLocallySignedOut(), true);
        QVERIFY(!auth()->currentUser());
        QVERIFY(!service_->accountStatus().value().has_value());
        QVERIFY(!service_->isSignOutInFlight());
    }

    void failedSignOutStaysLockedUntilRetry() {
        SignOutCoordinator& coordinator = services_->coordinator;
        // The host now refuses to clear the stored session, so the sign-out fails part-way.
        host_->clearAnswer = Answer::error;
        const QString signedInUid = uid();
        const int start = service_->sessionGeneration();
        const auto work = [service = *service_]() mutable { return service.signOutOnce(); };

        // The failed run reports false and leaves the coordinator in `failed`.
        QCOMPARE(finish(coordinator.run(work)), false);
        QCOMPARE(coordinator.phase(), SessionTerminationPhase::failed);
        // The helper is still stopped, Firebase is left signed in, the generation has moved on twice.
        QCOMPARE(hooks_->events, (QStringList{"bind:-", "stop"}));
        QCOMPARE(uid(), signedInUid);
        QCOMPARE(service_->sessionGeneration(), start + 2);
        // The generation has moved on twice but is not current, so sessions stay locked until a
        // retry succeeds.
        QVERIFY(!service_->isSessionCurrent(start + 2));
        QVERIFY(!services_->helper.resetting());
        QCOMPARE(service_->isLocallySignedOut(), true);

        host_->clearAnswer = Answer::normal;
        // The successful retry moves the generation two more steps, to start+4, signs Firebase out
        // and returns the coordinator to idle.
        QCOMPARE(finish(coordinator.retry()), true);
        QCOMPARE(coordinator.phase(), SessionTerminationPhase::idle);
        QVERIFY(!auth()->currentUser());
        QCOMPARE(service_->sessionGeneration(), start + 4);
        QVERIFY(service_->isSessionCurrent(start + 4));
    }

    // The flag write fails with `kStateNotSaved`, yet the unbinding, the helper stop, the Firebase
    // sign-out and both generation steps still happen.
    void flagFailureStillEndsTheSession() {
        RefusingPreferences refusing;
        AccountService service = services_->accountOver(refusing.store);
        const int start = service.sessionGeneration();
        QCOMPARE(accountFailure(service.signOut()), QString::fromUtf8(AccountException::kStateNotSaved));
        QCOMPARE(hooks_->events, (QStringList{"bind:-", "stop"}));
        QVERIFY(!auth()->currentUser());
        QCOMPARE(service.sessionGeneration(), start + 2);
    }

    // Every step runs; the last failure is the one reported; the flag is down afterwards.
    void helperSessionResetReportsTheLastFailure_data() {
        QTest::addColumn<bool>("clearFails");
        QTest::addColumn<bool>("stopFails");
        QTest::newRow("all succeed") << false << false;
        QTest::newRow("stored session not cleared") << true << false;
        QTest::newRow("helper not stopped") << false << true;
        QTest::newRow("both fail") << true << true;
    }
    // The stop is attempted whether or not the clear failed. When both fail, the stop's
    // `HelperStopFailed` is what reaches the caller.
    void helperSessionResetReportsTheLastFailure() {
        QFETCH(bool, clearFails);
        QFETCH(bool, stopFails);
        host_->clearAnswer = clearFails ? Answer::error : Answer::normal;
        hooks_->failStop = stopFails;
        const int generation = services_->helper.generation();
        QString failure = QStringLiteral("none");
        try {
            finish(services_->helper.reset());
        } catch (const HelperStopFailed&) {
            failure = QStringLiteral("stop");
        } catch (const SecureSessionException&) {
            failure = QStringLiteral("clear");
        }
        QCOMPARE(failure, stopFails ? QStringLiteral("stop") : clearFails ? QStringLiteral("clear") : "none");
        QCOMPARE(hooks_->events, QStringList{"stop"});
        QVERIFY(hooks_->resettingDuringStop);
        QVERIFY(!services_->helper.resetting());
        // The helper's generation rises by exactly one per reset, whether or not a step failed,
        // and `resetting` is false afterwards.
        QCOMPARE(services_->helper.generation(), generation + 1);
    }

    // The status follows the Firebase user: empty when signed out, and a new id with no linked
    // name after signing in again.
    void statusFollowsTheUser() {
        const std::optional<AccountStatus> before = service_->accountStatus().value();
        QVERIFY(before);
        QCOMPARE(before->id, uid());
        std::vector<std::optional<AccountStatus>> seen;
        auto subscription = service_->accountStatus().listen(
            [&seen](const std::optional<AccountStatus>& status) { seen.push_back(status); });
        service_->setCheckingSavedLogin(true);
        QVERIFY(service_->accountStatus().value()->checkingSavedLogin);
        service_->setCheckingSavedLogin(false);
        finish(auth()->signOut());
        QTRY_VERIFY_WITH_TIMEOUT(!service_->accountStatus().value().has_value(), kWaitMs);
        finish(auth()->signInAnonymously());
        QTRY_VERIFY_WITH_TIMEOUT(service_->accountStatus().value().has_value(), kWaitMs);
        QCOMPARE(service_->accountStatus().value()->id, uid());
        QVERIFY(service_->accountStatus().value()->telegramDisplayName.isEmpty());
        // At least four values are expected: checking on, checking off, signed out and signed in.
        QVERIFY(seen.size() >= 4);
    }
};

// The application object is created before `qExec`, so it exists when `initTestCase` builds the
// services.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    AccountServiceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "account_service_test.moc"
