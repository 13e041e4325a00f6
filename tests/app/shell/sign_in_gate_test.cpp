// The sign-in gate against the Firebase stand-in over real HTTP: the first screen's choice, the
// anonymous sign-in with its retry, and the saved sign-in restore with its outcomes and its
// currency checks. The helper's answers and the stored-session check are the test's own.
#include <QDir>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

#include "app/services/account_service.h"
#include "app/services/helper_session.h"
#include "app/services/native_bridge.h"
#include "app/services/secure_session_store.h"
#include "app/services/sign_out_coordinator.h"
#include "app/shell/app_services.h"
#include "app/shell/menu_drawer.h"
#include "app/shell/sign_in_gate.h"
#include "platform/async/promise.h"
#include "platform/engine/ui_binding.h"
#include "platform/firebase/firebase_auth.h"
#include "platform/preferences/preferences_store.h"
#include "tests/app/services/session_hosts.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"

using namespace solv;
using namespace solv::shell;
using telegram::TelegramAuthStatus;
using services::AccountStatus;

// Lets the optional account status be a QTest column, so chooseScreen_data can store it and QFETCH
// can read it back.
Q_DECLARE_METATYPE(std::optional<services::AccountStatus>)

namespace {

constexpr int kWaitMs = 15000;

// Picks the branch answerStatus takes: not authorised; authorised with id "777001" and a name;
// authorised with a blank id; or a thrown error.
enum class HelperAnswer { notAuthorized, authorized, authorizedWithoutIdentity, fails };
// Picks answerStored's result: false, true, or a thrown error, which the restore treats like
// nothing stored.
enum class StoredAnswer { none, stored, fails };

// What the restore asks of the outside, answered as each test says.
struct Script {
    bool locallySignedOut = false;
    StoredAnswer stored = StoredAnswer::none;
    HelperAnswer helper = HelperAnswer::notAuthorized;
    // loginScreenOpen returns the negation, so false stands for a login screen opened above the
    // gate.
    bool gateOnTop = true;
    // When set, the helper's answer waits for it.
    std::optional<async::Promise<void>> helperGate;

    // storedChecks and statusFetches count calls on entry. statusAnswers counts only fetches that
    // got past helperGate, so statusFetches minus statusAnswers is the number still held.
    int storedChecks = 0;
    int statusFetches = 0;
    int statusAnswers = 0;
    // Counts unbindLibrary calls, which resetForUserOnlyOnAChange uses to tell a change of user
    // from a repeated one.
    int unbinds = 0;
};

// The call is counted before the throw, so a failing check still shows in storedChecks.
QCoro::Task<bool> answerStored(std::shared_ptr<Script> script) {
    ++script->storedChecks;
    if (script->stored == StoredAnswer::fails) throw std::runtime_error("the host did not answer");
    co_return script->stored == StoredAnswer::stored;
}

// Counts the fetch before waiting on helperGate and the answer after it, so a test can see a
// restore that has started but not yet been answered.
QCoro::Task<TelegramAuthStatus> answerStatus(std::shared_ptr<Script> script) {
    ++script->statusFetches;
    if (script->helperGate) co_await script->helperGate->wait();
    ++script->statusAnswers;
    switch (script->helper) {
        case HelperAnswer::notAuthorized:
            co_return TelegramAuthStatus::notAuthorized();
        case HelperAnswer::authorized:
            // The id 777001 is where restoreOutcomes expects the link document, at
            // telegram_accounts/777001.
            co_return TelegramAuthStatus{true, QStringLiteral("777001"), QStringLiteral("Mya Thandar"),
                                         QStringLiteral("+95 9 1234")};
        case HelperAnswer::authorizedWithoutIdentity:
            // The id holds only spaces; the "account identity missing" row expects this to produce
            // the kIdentityMissing notice.
            co_return TelegramAuthStatus{true, QStringLiteral("  "), QStringLiteral("Nameless"), QString()};
        case HelperAnswer::fails:
            break;
    }
    // Reached only from the fails case, whose break leaves the switch.
    throw std::runtime_error("the helper did not start");
}

// The account service and what it stands on, built as the start-up builds them.
struct Services {
    // Initialisers run in the order the fields are declared, not the order listed here. Each
    // object is built only after the ones it is handed, and bridge and coordinator are
    // default-constructed.
    explicit Services(const QString& preferencesFile)
        : preferences(preferencesFile),
          firebase(firebase::FirebaseApp::app()),
          secureSession(engine::UiBinding::ensureInitialized().messenger(), preferences),
          helper(bridge, secureSession),
          account(firebase, preferences, coordinator, helper) {}

    // Starts from the real account and Firebase access with the six other slots empty, then fills
    // four with script lambdas. Each lambda holds its own shared_ptr to the Script, so the script
    // lives as long as the gate's callbacks.
    SignInGateServices gateServices(const std::shared_ptr<Script>& script) {
        SignInGateServices s{account, firebase, {}, {}, {}, {}, {}, {}};
        s.unbindLibrary = [script] { ++script->unbinds; };
        s.hasStoredSession = [script] { return answerStored(script); };
        s.fetchStatus = [script] { return answerStatus(script); };
        s.loginScreenOpen = [script] { return !script->gateOnTop; };
        return s;
    }

    // Declaration order matters: secureSession needs preferences, helper needs bridge and
    // secureSession, and account needs all of them, so reordering these fields would hand over
    // unbuilt objects.
    preferences::PreferencesStore preferences;
    services::FirebaseAccess firebase;
    services::NativeBridge bridge;
    services::SecureSessionStore secureSession;
    services::HelperSession helper;
    services::SignOutCoordinator coordinator;
    services::AccountService account;
};

// A session string of the helper stand-in's fake Telegram: it names its account.
std::string helperSessionFor(const QString& phone) {
    // Compact JSON of the phone and a fixed nonce, base64url-encoded without padding and prefixed
    // "fake1:". A different phone, as in the unknown-account row, gives a different session.
    const QByteArray payload =
        QJsonDocument(QJsonObject{{"phone", phone}, {"nonce", "0123456789abcdef"}}).toJson(QJsonDocument::Compact);
    return "fake1:" + payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// Builds a status with the fixed id "uid" and only the disabled flag and reason set; every other
// field keeps its default.
AccountStatus status(bool disabled, const QString& reason = {}) {
    AccountStatus s;
    s.id = QStringLiteral("uid");
    s.disabled = disabled;
    s.disabledReason = reason;
    return s;
}

}  // namespace

// Registers the two answer enums so restoreOutcomes can use them as data columns.
Q_DECLARE_METATYPE(StoredAnswer)
Q_DECLARE_METATYPE(HelperAnswer)

class SignInGateTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;
    // XDG_RUNTIME_DIR points here for the whole run, next to the data home.
    QTemporaryDir runtimeDir_;
    std::unique_ptr<testing::FirebaseStandin> standin_;
    std::unique_ptr<testing::ScriptedSessionHost> host_;
    std::unique_ptr<Services> services_;
    // Numbers each preferences file, so a preference written in one test, such as the signed-out
    // flag, never reaches the next.
    int preferencesFiles_ = 0;

    firebase::FirebaseAuth* auth() { return services_->firebase.auth(); }
    // Empty when nobody is signed in, which lets checks compare users without a null test.
    QString uid() { return auth()->currentUser() ? auth()->currentUser()->uid : QString(); }
    // The current value of the account status, or nullopt when none has been published yet.
    std::optional<AccountStatus> accountStatus() { return services_->account.accountStatus().value(); }

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid() && runtimeDir_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir_.path()));
        standin_ = std::make_unique<testing::FirebaseStandin>();
        standin_->initializeDefaultApp();
        host_ = std::make_unique<testing::ScriptedSessionHost>();
    }

    // Each test starts with a service state of its own and a signed-in anonymous user.
    void init() {
        // Removes rules and injected failures left by the previous test, such as restoreOutcomes'
        // deny rule or dropped signUp connections.
        standin_->setRules(QJsonObject{});
        standin_->clearFailures();
        services_ = std::make_unique<Services>(
            dataHome_.filePath(QStringLiteral("preferences_%1.json").arg(++preferencesFiles_)));
        // The Firebase user outlives each test's services, so a sign-in is made only when the last
        // test left nobody signed in.
        if (!auth()->currentUser()) testing::waitFor(auth()->signInAnonymously());
    }

    void cleanup() { services_.reset(); }

    // Torn down in the reverse order they were made.
    void cleanupTestCase() {
        host_.reset();
        standin_.reset();
    }

    // The rows trace the rules: with no status the home shows and a given message becomes the
    // startup message. A disabled account goes to blocked with its reason, and any message is
    // dropped, as the "disabled account" row shows.
    void chooseScreen_data() {
        QTest::addColumn<std::optional<AccountStatus>>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("startupMessage");
        const QString problem = QString::fromUtf8(kSignInConnectionProblem);
        QTest::newRow("no status yet") << std::optional<AccountStatus>() << QString() << int(GateScreen::home)
                                       << QString() << QString();
        QTest::newRow("no status after a connection problem")
            << std::optional<AccountStatus>() << problem << int(GateScreen::home) << QString() << problem;
        QTest::newRow("active account") << std::optional(status(false)) << QString() << int(GateScreen::home)
                                        << QString() << QString();
        QTest::newRow("disabled account") << std::optional(status(true, "Shared with strangers")) << problem
                                          << int(GateScreen::blocked) << "Shared with strangers" << QString();
        QTest::newRow("disabled without a reason") << std::optional(status(true)) << QString()
                                                   << int(GateScreen::blocked) << QString() << QString();
    }
    void chooseScreen() {
        QFETCH(std::optional<AccountStatus>, status);
        QFETCH(QString, message);
        QFETCH(int, screen);
        QFETCH(QString, reason);
        QFETCH(QString, startupMessage);
        // An empty message in the table stands for none given.
        const std::optional<QString> given = message.isEmpty() ? std::nullopt : std::optional(message);
        QCOMPARE(chooseGateScreen(status, given), (GateChoice{GateScreen(screen), reason, startupMessage}));
    }

    // Nobody signed in: a progress page, then the home shell once the anonymous user exists.
    void firstStartSignsInAnonymously() {
        // Signing out first makes the gate start with no user, so it must sign up.
        testing::waitFor(auth()->signOut());
        // Earlier tests also sign up, so the count is taken as a baseline and exactly one more
        // request is expected.
        const int signUps = standin_->countRequests(QStringLiteral("accounts:signUp"));
        auto script = std::make_shared<Script>();
        SignInGate gate(services_->gateServices(script));
        // Read right after construction, before the event loop runs, so the progress page must be
        // set up synchronously.
        QCOMPARE(gate.screen(), GateScreen::signingIn);
        QTRY_COMPARE_WITH_TIMEOUT(gate.screen(), GateScreen::home, kWaitMs);
        QVERIFY(!uid().isEmpty());
        QCOMPARE(gate.startupMessage(), QString());
        QCOMPARE(standin_->countRequests(QStringLiteral("accounts:signUp")), signUps + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!gate.restoring(), kWaitMs);
        // The restore after the anonymous sign-in asks the helper exactly once.
        QCOMPARE(script->statusFetches, 1);
    }

    // No network: the home shell with the connection message; the next rebuild tries again.
    void failedAnonymousSignInIsTriedAgain() {
        testing::waitFor(auth()->signOut());
        // Only signUp requests are dropped, so the failure is the connection problem rather than a
        // refusal.
        standin_->dropConnections(QStringLiteral("accounts:signUp"));
        auto script = std::make_shared<Script>();
        SignInGate gate(services_->gateServices(script));
        QTRY_COMPARE_WITH_TIMEOUT(gate.screen(), GateScreen::home, kWaitMs);
        QCOMPARE(gate.startupMessage(), QString::fromUtf8(kSignInConnectionProblem));
        QVERIFY(!auth()->currentUser());
        // The menu tile turns the startup message into "Connection problem" while no user exists.
        QCOMPARE(accountTileStatusText(true, accountStatus(), gate.startupMessage()),
                 QStringLiteral("Connection problem"));

        standin_->clearFailures();
        gate.rebuild();
        // rebuild goes back to the progress page synchronously, before the new attempt answers.
        QCOMPARE(gate.screen(), GateScreen::signingIn);
        QTRY_VERIFY_WITH_TIMEOUT(gate.screen() == GateScreen::home && gate.startupMessage().isEmpty(), kWaitMs);
        QVERIFY(auth()->currentUser());
    }

    // The menu opened over a failed sign-in tries it again in place: the home stays, the tile reads
    // "Checking..." meanwhile, then the user's status; another failure brings the message back.
    void menuRetriesAFailedSignIn() {
        testing::waitFor(auth()->signOut());
        standin_->dropConnections(QStringLiteral("accounts:signUp"));
        auto script = std::make_shared<Script>();
        SignInGate gate(services_->gateServices(script));
        QTRY_COMPARE_WITH_TIMEOUT(gate.startupMessage(), QString::fromUtf8(kSignInConnectionProblem), kWaitMs);
        // Created after the first failure, so it counts only what the two retries emit.
        QSignalSpy screens(&gate, &SignInGate::screenChanged);

        gate.retrySignIn();  // still without a connection
        QCOMPARE(gate.screen(), GateScreen::home);
        // Read synchronously after the retry: the tile shows "Checking..." while the attempt is in
        // flight, even though the message is still the old one.
        QCOMPARE(accountTileStatusText(true, accountStatus(), gate.startupMessage()), QStringLiteral("Checking..."));
        QTRY_COMPARE_WITH_TIMEOUT(gate.startupMessage(), QString::fromUtf8(kSignInConnectionProblem), kWaitMs);

        standin_->clearFailures();
        gate.retrySignIn();
        QTRY_VERIFY_WITH_TIMEOUT(auth()->currentUser() && accountStatus(), kWaitMs);
        // "Not connected" follows from the script's default helper answer, not authorised.
        QTRY_COMPARE_WITH_TIMEOUT(accountTileStatusText(true, accountStatus(), gate.startupMessage()),
                                  QStringLiteral("Not connected"), kWaitMs);
        QCOMPARE(gate.screen(), GateScreen::home);
        // An empty spy shows that retrySignIn never changes the screen.
        QCOMPARE(screens.size(), 0);  // the home was never taken down
    }

    // Rows where a stored session exists but the helper is not authorised, or fails, get the
    // restore-failed notice. With nothing stored the same answer ends silently, and when signed
    // out on this device the helper is never asked, so 0 fetches are expected.
    void restoreOutcomes_data() {
        QTest::addColumn<bool>("locallySignedOut");
        QTest::addColumn<StoredAnswer>("stored");
        QTest::addColumn<HelperAnswer>("helper");
        QTest::addColumn<bool>("gateOnTop");
        QTest::addColumn<bool>("denyAccountWrites");
        QTest::addColumn<int>("statusFetches");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("linkedName");
        const QString refused = QString::fromUtf8(kRestoreFailedNotice);
        using S = StoredAnswer;
        using H = HelperAnswer;
        QTest::newRow("signed out on this device: the helper is not asked")
            << true << S::stored << H::authorized << true << false << 0 << "" << "";
        QTest::newRow("nothing stored, not authorised") << false << S::none << H::notAuthorized << true << false
                                                        << 1 << "" << "";
        QTest::newRow("stored session not authorised")
            << false << S::stored << H::notAuthorized << true << false << 1 << refused << "";
        QTest::newRow("helper failure counts as not authorised")
            << false << S::stored << H::fails << true << false << 1 << refused << "";
        QTest::newRow("failed stored check counts as nothing stored")
            << false << S::fails << H::notAuthorized << true << false << 1 << "" << "";
        QTest::newRow("authorised without a stored session")
            << false << S::none << H::authorized << true << false << 1 << "" << "Mya Thandar";
        QTest::newRow("authorised: the account is linked")
            << false << S::stored << H::authorized << true << false << 1 << "" << "Mya Thandar";
        QTest::newRow("authorised under the login screen: left to it")
            << false << S::stored << H::authorized << false << false << 1 << "" << "";
        QTest::newRow("account identity missing")
            << false << S::stored << H::authorizedWithoutIdentity << true << false << 1
            << QString::fromUtf8(services::AccountException::kIdentityMissing) << "";
        QTest::newRow("refused account write ends without a notice")
            << false << S::stored << H::authorized << true << true << 1 << "" << "";
    }
    void restoreOutcomes() {
        QFETCH(bool, locallySignedOut);
        QFETCH(StoredAnswer, stored);
        QFETCH(HelperAnswer, helper);
        QFETCH(bool, gateOnTop);
        QFETCH(bool, denyAccountWrites);
        QFETCH(int, statusFetches);
        QFETCH(QString, notice);
        QFETCH(QString, linkedName);
        // Written and awaited before the gate exists, since the restore starts as the gate is
        // built.
        QVERIFY(solv::testing::waitFor(services_->preferences.setBool(
            QString::fromLatin1(services::kLocallySignedOutPreference), locallySignedOut)));
        // Denies writes under telegram_accounts/, so linking the account fails; that row expects
        // neither a notice nor a name.
        if (denyAccountWrites) {
            standin_->setRules(QJsonObject{
                {"deny", QJsonArray{QJsonObject{{"prefix", "telegram_accounts/"}, {"ops", QJsonArray{"write"}}}}}});
        }
        auto script = std::make_shared<Script>();
        script->stored = stored;
        script->helper = helper;
        script->gateOnTop = gateOnTop;

        SignInGate gate(services_->gateServices(script));
        // init already signed a user in, so the gate goes straight to home and the restore runs
        // behind it.
        QCOMPARE(gate.screen(), GateScreen::home);
        testing::waitFor(gate.restoreFinished());
        QVERIFY(!gate.restoring());
        QCOMPARE(script->statusFetches, statusFetches);
        QCOMPARE(gate.restoreNotice(), notice);
        const std::optional<AccountStatus> status = accountStatus();
        QVERIFY(status);
        QVERIFY(!status->checkingSavedLogin);
        QCOMPARE(status->telegramDisplayName, linkedName);
        // Linking and the display name agree: linked exactly when the expected name is not empty.
        QCOMPARE(isAccountLinked(*status), !linkedName.isEmpty());
        if (!linkedName.isEmpty()) {
            QCOMPARE(standin_->document(QStringLiteral("telegram_accounts/777001"))
                         .value("exists").toBool(), true);
            QVERIFY(!services_->account.isLocallySignedOut());
        }
        // One restore per user: further states of the same user start none.
        gate.resetForUser(auth()->currentUser());
        // The fetch count is unchanged, because resetting for the same user must not start a
        // second restore.
        QCOMPARE(script->statusFetches, statusFetches);
    }

    // While the helper is asked, the account shows "Checking saved login..."; whatever makes the
    // restore stale meanwhile leaves the account as it was.
    void staleRestoreChangesNothing_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << "";
        QTest::newRow("sign-out") << "sign-out";
        QTest::newRow("another Firebase user") << "user";
        QTest::newRow("the gate goes") << "gate";
    }
    void staleRestoreChangesNothing() {
        QFETCH(QString, meanwhile);
        auto script = std::make_shared<Script>();
        script->stored = StoredAnswer::stored;
        script->helper = HelperAnswer::authorized;
        // An unresolved promise holds every status fetch after it is counted, keeping the restore
        // in progress.
        script->helperGate = async::Promise<void>();
        auto gate = std::make_unique<SignInGate>(services_->gateServices(script));
        // Waits until the restore has reached the helper, so the checks below see it mid-flight.
        QTRY_COMPARE_WITH_TIMEOUT(script->statusFetches, 1, kWaitMs);
        QVERIFY(gate->restoring());
        QVERIFY(accountStatus() && accountStatus()->checkingSavedLogin);
        QCOMPARE(accountTileStatusText(true, accountStatus(), {}), QStringLiteral("Checking saved login..."));
        QVERIFY(showsAccountLogin(true, accountStatus()));
        const QString firstUid = uid();

        if (meanwhile == "sign-out") {
            QCoro::Task<void> signOut = services_->account.signOutOnce();
            testing::waitFor(std::move(signOut));
        } else if (meanwhile == "user") {
            testing::waitFor(auth()->signOut());
            testing::waitFor(auth()->signInAnonymously());
            QVERIFY(uid() != firstUid);
            // Both restores now wait on the same held promise.
            QTRY_COMPARE_WITH_TIMEOUT(script->statusFetches, 2, kWaitMs);  // the new user's own restore
        } else if (meanwhile == "gate") {
            gate.reset();
            // Destroying the gate clears the checking flag at once, without waiting for the held
            // answer.
            QVERIFY(accountStatus() && !accountStatus()->checkingSavedLogin);
        }
        // Resolving the promise lets every held fetch answer, the stale ones included.
        script->helperGate->setValue();
        // Every restore has had its answer; what follows it needs no other wait but the account write.
        QTRY_COMPARE_WITH_TIMEOUT(script->statusAnswers, script->statusFetches, kWaitMs);
        if (gate) testing::waitFor(gate->restoreFinished());

        // Only the untouched restore and the new user's own restore may link the name; the
        // sign-out and gate-gone cases must leave it empty.
        if (meanwhile.isEmpty() || meanwhile == "user") {
            QTRY_VERIFY_WITH_TIMEOUT(accountStatus() && accountStatus()->telegramDisplayName == "Mya Thandar",
                                     kWaitMs);
        } else {
            QVERIFY(!accountStatus() || accountStatus()->telegramDisplayName.isEmpty());
        }
        QVERIFY(!accountStatus() || !accountStatus()->checkingSavedLogin);
        if (gate) {
            QVERIFY(!gate->restoring());
            QCOMPARE(gate->restoreNotice(), QString());
        }
    }

    // The application's own wiring: the helper stand-in started through the real discovery and
    // start contract with the stored session, asked for its status.
    // A page the user opened during start-up does not make the saved sign-in unused; only a login
    // screen does, which completes its own.
    void restoreThroughTheHelper_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("above");
        QTest::addColumn<QString>("linkedName");
        QTest::addColumn<QString>("notice");
        QTest::newRow("sample account") << "+15550001111" << "" << "Mya Thandar" << "";
        QTest::newRow("a title's details open") << "+15550001111" << "details" << "Mya Thandar" << "";
        QTest::newRow("the login screen open") << "+15550001111" << "login" << "" << "";
        QTest::newRow("session of an unknown account")
            << "+15550008888" << "" << "" << QString::fromUtf8(kRestoreFailedNotice);
    }
    void restoreThroughTheHelper() {
        QFETCH(QString, phone);
        QFETCH(QString, above);
        QFETCH(QString, linkedName);
        QFETCH(QString, notice);
        // Discovery finds the stand-in's "telegram_ingest" folder under the current folder.
        const QString previousFolder = QDir::currentPath();
        // If this fails the test returns before the guard exists, so there is no folder to
        // restore.
        QVERIFY(QDir::setCurrent(qEnvironmentVariable("SOLVANTINE_SOURCE_DIR") + QStringLiteral("/tests/fakes")));
        // Restores the working folder on every exit from the test, QVERIFY failures included.
        const auto restoreFolder = qScopeGuard([&] { QDir::setCurrent(previousFolder); });
        // Seeds the app_settings/telegram document with the API values the real wiring reads.
        standin_->seedData(QStringLiteral("app_settings/telegram"),
                           {{"apiId", 10101}, {"apiHash", "5a1b0c7e9d3f4a6b8c2e1d0f9a7b6c5d"}});
        // The host holds a session naming the row's phone; the unknown phone leads to the
        // restore-failed notice.
        host_->seed(helperSessionFor(phone));
        shell::AppServices app(engine::UiBinding::ensureInitialized().messenger(),
                               dataHome_.filePath(QStringLiteral("app_preferences_%1.json").arg(++preferencesFiles_)));
        app.firebase.setApp(firebase::FirebaseApp::app());
        // The frame shows the gate, and the page the user opened above it.
        app.navigator.reportDepth(1);
        // Keeps the navigation task alive until the test ends, so the page stays open during the
        // restore.
        std::optional<QCoro::Task<void>> page;
        if (above == QLatin1String("details")) {
            media::MediaItem title;
            title.id = QStringLiteral("film-1");
            title.title = QStringLiteral("Midnight Ferry");
            page.emplace(app.navigator.open(media::routes::TitleDetails{title}));
        } else if (above == QLatin1String("login")) {
            page.emplace(app.navigator.open(media::routes::TelegramLogin{}));
        }
        if (page) app.navigator.reportDepth(2);

        SignInGate gate(app.gateServices);
        testing::waitFor(gate.restoreFinished());
        QCOMPARE(gate.restoreNotice(), notice);
        const std::optional<AccountStatus> status = app.account.accountStatus().value();
        QVERIFY(status);
        QCOMPARE(status->telegramDisplayName, linkedName);
        QVERIFY(!status->checkingSavedLogin);
        // A base URL shows the helper was found and started through the real discovery.
        QCOMPARE(app.helperManager.baseUrl().has_value(), true);
        // Clears the host's session so later tests do not find this one.
        host_->seed(std::nullopt);
    }

    // The unbinding of the per-account library and the forgetting of the restore follow a change of
    // user, not a repeated state of the same one.
    void resetForUserOnlyOnAChange() {
        auto script = std::make_shared<Script>();
        SignInGate gate(services_->gateServices(script));
        testing::waitFor(gate.restoreFinished());
        // The restore for init's user unbinds once.
        QCOMPARE(script->unbinds, 1);
        gate.resetForUser(auth()->currentUser());
        QCOMPARE(script->unbinds, 1);
        // A different uid counts as a change, unbinding a second time.
        gate.resetForUser(firebase::User{QStringLiteral("someone-else"), true});
        QCOMPARE(script->unbinds, 2);
        gate.resetForUser(std::nullopt);
        // The second nullopt repeats the first, so only one more unbind follows, giving 3.
        gate.resetForUser(std::nullopt);
        QCOMPARE(script->unbinds, 3);
    }
};

int main(int argc, char** argv) {
    // The GUI application must exist before the test object and the UI binding it reaches; qExec
    // then runs initTestCase, each test between init and cleanup, and cleanupTestCase.
    QGuiApplication app(argc, argv);
    SignInGateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "sign_in_gate_test.moc"
