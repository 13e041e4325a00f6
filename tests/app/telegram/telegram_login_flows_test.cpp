// The login screen's flows against the helper stand-in (tests/fakes/telegram_ingest), found and
// started through the application's own discovery and start contract, and the Firebase stand-in.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/services/studio_clients.h"
#include "app/shell/app_services.h"
#include "app/telegram/helper_errors.h"
#include "app/telegram/login_backend.h"
#include "platform/engine/ui_binding.h"
#include "tests/app/services/session_hosts.h"
#include "tests/app/telegram/helper_standin.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"

using namespace solv::telegram;
using Step = TelegramLoginController::Step;

namespace {

constexpr char kMyaPhone[] = "+15550001111";
constexpr char kHlaPhone[] = "+15550002222";
constexpr char kKyawPhone[] = "+15550003333";

// The application's backend, with the launcher and the clipboard recorded instead.
class RecordingBackend : public AppLoginBackend {
public:
    using AppLoginBackend::AppLoginBackend;
    QList<QUrl> opened;
    QStringList copied;
    QCoro::Task<bool> openExternal(QUrl url) override {
        opened << url;
        co_return false;
    }
    void copyToClipboard(const QString& text) override { copied << text; }
};

// One screen: its controller over the application's services, with what it showed.
struct LoginRun {
    std::shared_ptr<RecordingBackend> backend;
    std::unique_ptr<TelegramLoginController> login;
    QStringList notices;
    int closes = 0;

    explicit LoginRun(solv::shell::AppServices& services, HelperAuthClientOptions options = {})
        : backend(std::make_shared<RecordingBackend>(services.helperLogin(), services.account, options)) {
        login = std::make_unique<TelegramLoginController>(backend);
        login->setCanPop(true);
        QObject::connect(login.get(), &TelegramLoginController::notice, [this](const QString& t) { notices << t; });
        QObject::connect(login.get(), &TelegramLoginController::successNotice,
                         [this](const QString& t, int) { notices << t; });
        QObject::connect(login.get(), &TelegramLoginController::closeRequested, [this] { ++closes; });
    }
    QString lastNotice() const { return notices.value(notices.size() - 1); }
};

}  // namespace

class TelegramLoginFlowsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;
    QTemporaryDir runtimeDir_;
    solv::testing::HelperStandinFolder helperFolder_;
    std::unique_ptr<solv::testing::FirebaseStandin> firebase_;
    std::unique_ptr<solv::testing::ScriptedSessionHost> host_;
    std::unique_ptr<solv::shell::AppServices> services_;

    // The helper's control endpoint, under its token path.
    QJsonValue helperControl(const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
        return solv::testing::helperControl(services_->helperManager.baseUrl().value_or(QString()), method, path,
                                            method == "GET" ? QJsonValue() : QJsonValue(body));
    }

    QStringList helperPaths() {
        QStringList paths;
        for (const QJsonValue& request : helperControl("GET", QStringLiteral("requests")).toArray())
            paths << request.toObject().value(QStringLiteral("path")).toString();
        return paths;
    }

    // A screen whose status check has ended with the form shown.
    std::unique_ptr<LoginRun> openScreen(HelperAuthClientOptions options = {}) {
        auto run = std::make_unique<LoginRun>(*services_, options);
        if (!QTest::qWaitFor([&] { return !run->login->checking(); }, 30000)) return nullptr;
        return run;
    }

    // Sends the phone's code and waits for the code step.
    static bool sendCode(LoginRun& run, const char* phone) {
        run.login->phoneEdited(QString::fromLatin1(phone));
        run.login->submitPhone();
        const bool sent =
            QTest::qWaitFor([&] { return !run.login->busy(); }, 30000) && run.login->step() == Step::Code;
        if (!sent) qWarning().noquote() << "Notices:" << run.notices;
        return sent;
    }

    static bool settle(LoginRun& run) { return QTest::qWaitFor([&] { return !run.login->busy(); }, 30000); }

private slots:
    void initTestCase() {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir_.path()));
        // The real discovery finds the stand-in's "telegram_ingest" under the current folder.
        QVERIFY(QDir::setCurrent(helperFolder_.path()));
        firebase_ = std::make_unique<solv::testing::FirebaseStandin>();
        firebase_->seedData(QStringLiteral("app_settings/telegram"),
                            {{QStringLiteral("apiId"), 12345}, {QStringLiteral("apiHash"), QStringLiteral("0123abcd")}});
        // The document mirror finds nothing there and falls back to Firestore.
        solv::services::setStudioApiOriginOverride(firebase_->origin());
        host_ = std::make_unique<solv::testing::ScriptedSessionHost>();
        services_ = std::make_unique<solv::shell::AppServices>(
            solv::engine::UiBinding::ensureInitialized().messenger(), dataHome_.filePath(QStringLiteral("prefs.json")));
        services_->firebase.setApp(firebase_->initializeDefaultApp());
    }

    // Every screen starts on a helper without a session.
    void cleanup() {
        firebase_->setRules(QJsonObject{});
        solv::testing::waitFor(services_->helperSession.reset());
    }

    void cleanupTestCase() {
        services_.reset();
        host_.reset();
        firebase_.reset();
    }

    // Phone, code, then the completion links the account and closes the screen.
    void signsInWithACode() {
        auto run = openScreen();
        QVERIFY(run);
        QVERIFY(sendCode(*run, kMyaPhone));
        QCOMPARE(run->lastNotice(), QString::fromUtf8(kCodeSent));
        run->login->setCode(QStringLiteral(" 12345 "));
        run->login->submitCode();
        QTRY_COMPARE_WITH_TIMEOUT(run->closes, 1, 30000);
        QCOMPARE(run->lastNotice(), QString::fromUtf8(kAccountConnected));
        const QJsonObject account = firebase_->document(QStringLiteral("telegram_accounts/1001"));
        QVERIFY(account.value(QStringLiteral("exists")).toBool());
        QVERIFY(QJsonDocument(account).toJson().contains("Mya Thandar"));
        // The helper's new session went to the secure store.
        QVERIFY(host_->stored().has_value());
        QVERIFY(!host_->stored()->empty());
    }

    // Refused codes keep the user on the code step with their own texts; other refusals show
    // the helper's reason.
    void refusedCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("notice");
        QTest::newRow("expired") << "00000" << QString::fromUtf8(kCodeExpired);
        QTest::newRow("invalid") << "99999" << QString::fromUtf8(kCodeInvalid);
    }
    void refusedCodes() {
        QFETCH(QString, code);
        QFETCH(QString, notice);
        auto run = openScreen();
        QVERIFY(run);
        QVERIFY(sendCode(*run, kMyaPhone));
        run->login->setCode(code);
        run->login->submitCode();
        QVERIFY(settle(*run));
        QCOMPARE(run->lastNotice(), notice);
        QCOMPARE(run->login->step(), Step::Code);
        QCOMPARE(run->login->code(), QString());
        QCOMPARE(run->closes, 0);
    }

    // A two-step account: the code leads to the password; a wrong one is refused with the
    // helper's reason, the right one completes.
    void signsInWithATwoStepPassword() {
        auto run = openScreen();
        QVERIFY(run);
        QVERIFY(sendCode(*run, kHlaPhone));
        run->login->setCode(QStringLiteral("22222"));
        run->login->submitCode();
        QVERIFY(settle(*run));
        QCOMPARE(run->login->step(), Step::Password);
        QVERIFY(!run->login->qrPasswordFlow());

        run->login->setPassword(QStringLiteral("wrong"));
        run->login->submitPassword();
        QVERIFY(settle(*run));
        QVERIFY(run->lastNotice().startsWith(QStringLiteral("PasswordHashInvalidError")));
        QCOMPARE(run->login->step(), Step::Password);

        run->login->setPassword(QStringLiteral("hunter22"));
        run->login->submitPassword();
        QTRY_COMPARE_WITH_TIMEOUT(run->closes, 1, 30000);
        QVERIFY(firebase_->document(QStringLiteral("telegram_accounts/1002")).value(QStringLiteral("exists")).toBool());
        QVERIFY(helperPaths().contains(QStringLiteral("/auth/password")));
    }

    // A helper that never answers a login call: the notice says so in plain words, as shown.
    void hungHelperNotice() {
        HelperAuthClientOptions impatient;
        impatient.receiveTimeout = std::chrono::milliseconds(800);
        auto run = openScreen(impatient);
        QVERIFY(run);
        helperControl("POST", QStringLiteral("failures"), {{"path", "/auth/send_code"}, {"hang", true}});
        run->login->phoneEdited(QString::fromLatin1(kMyaPhone));
        run->login->submitPhone();
        QVERIFY(settle(*run));
        QCOMPARE(run->lastNotice(), QStringLiteral("Account login took too long. Please try again."));
        QCOMPARE(run->login->step(), Step::Phone);
    }

    // A sign-out's helper reset while the code is being checked: the reply is the reset's, and
    // nothing is linked.
    void resetBetweenRequestAndReply() {
        auto run = openScreen();
        QVERIFY(run);
        QVERIFY(sendCode(*run, kKyawPhone));
        helperControl("POST", QStringLiteral("failures"), {{"path", "/auth/sign_in"}, {"hang", true}});
        run->login->setCode(QStringLiteral("33333"));
        run->login->submitCode();
        QTRY_VERIFY_WITH_TIMEOUT(helperPaths().contains(QStringLiteral("/auth/sign_in")), 30000);
        solv::testing::waitFor(services_->helperSession.reset());
        QVERIFY(settle(*run));
        QCOMPARE(run->lastNotice(), QString::fromLatin1(texts::kSessionChanged));
        QCOMPARE(run->closes, 0);
        QVERIFY(!firebase_->document(QStringLiteral("telegram_accounts/1003")).value(QStringLiteral("exists")).toBool());
        const auto status = services_->account.accountStatus().value();
        QVERIFY(!status || status->telegramDisplayName != QStringLiteral("@kyaw"));
        QVERIFY(!host_->stored().has_value() || host_->stored()->empty());
    }

    // A refused write of the account link gets its own sentence, and the screen stays.
    void refusedAccessWrite() {
        firebase_->setRules(QJsonObject{
            {"deny", QJsonArray{QJsonObject{{"prefix", "telegram_accounts/"}, {"ops", QJsonArray{"write"}}}}}});
        auto run = openScreen();
        QVERIFY(run);
        QVERIFY(sendCode(*run, kMyaPhone));
        run->login->setCode(QStringLiteral("12345"));
        run->login->submitCode();
        QVERIFY(settle(*run));
        QCOMPARE(run->lastNotice(), QString::fromUtf8(kLoginPermissionDenied));
        QCOMPARE(run->closes, 0);
        QVERIFY(!run->login->completing());
    }

    // Scanned on a phone with two-step verification: the password goes to the QR password call.
    void qrLoginWithAPassword() {
        auto run = openScreen();
        QVERIFY(run);
        helperControl("POST", QStringLiteral("qr"), {{"autoApproveSeconds", 0}});
        run->login->startQr();
        QVERIFY(settle(*run));
        QCOMPARE(run->login->step(), Step::Qr);
        QVERIFY(run->login->qrUrl().startsWith(QStringLiteral("tg://login?token=")));
        QVERIFY(run->login->qrSeconds() > 0 && run->login->qrSeconds() <= 30);

        helperControl("POST", QStringLiteral("qr/approve"), {{"phone", kHlaPhone}});
        QTRY_COMPARE_WITH_TIMEOUT(run->login->step(), Step::Password, 30000);
        QCOMPARE(run->lastNotice(), QString::fromUtf8(kQrPasswordNeeded));
        QVERIFY(run->login->qrPasswordFlow());
        QVERIFY(!run->login->qrTimerActive());

        run->login->setPassword(QStringLiteral("hunter22"));
        run->login->submitPassword();
        QTRY_COMPARE_WITH_TIMEOUT(run->closes, 1, 30000);
        QVERIFY(helperPaths().contains(QStringLiteral("/auth/qr/password")));
        QVERIFY(!helperPaths().contains(QStringLiteral("/auth/password")));
    }

    // A QR link of another scheme is neither opened nor copied; a Telegram link that does not
    // open goes to the clipboard.
    void qrLinkOpening_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("launched");
        QTest::addColumn<QString>("notice");
        QTest::newRow("telegram link") << QString() << true << QString::fromUtf8(kQrLinkCopied);
        QTest::newRow("file link") << "file:///etc/passwd" << false << QString::fromUtf8(kQrLinkRefused);
        QTest::newRow("web link") << "http://login.example/approve" << false << QString::fromUtf8(kQrLinkRefused);
    }
    void qrLinkOpening() {
        QFETCH(QString, url);
        QFETCH(bool, launched);
        QFETCH(QString, notice);
        auto run = openScreen();
        QVERIFY(run);
        helperControl("POST", QStringLiteral("qr"), {{"autoApproveSeconds", 0}});
        if (!url.isEmpty()) {
            helperControl("POST", QStringLiteral("failures"),
                          {{"path", "/auth/qr/start"},
                           {"status", 200},
                           {"body", QJsonObject{{"url", url}, {"expiresAt", 0}}}});
        }
        run->login->startQr();
        QVERIFY(settle(*run));
        QCOMPARE(run->login->step(), Step::Qr);
        const QString shown = run->login->qrUrl();
        run->login->openTelegramLink();
        QTRY_COMPARE_WITH_TIMEOUT(run->lastNotice(), notice, 10000);
        QCOMPARE(run->backend->opened.size(), launched ? 1 : 0);
        QCOMPARE(run->backend->copied, launched ? QStringList{shown} : QStringList());
    }

    // Leaving on the QR step stops the QR login on the helper.
    void leavingTheQrStepCancelsIt() {
        auto run = openScreen();
        QVERIFY(run);
        helperControl("POST", QStringLiteral("qr"), {{"autoApproveSeconds", 0}});
        run->login->startQr();
        QVERIFY(settle(*run));
        QCOMPARE(run->login->step(), Step::Qr);
        QVERIFY(run->login->leave());
        run.reset();
        QTRY_VERIFY_WITH_TIMEOUT(helperPaths().contains(QStringLiteral("/auth/qr/cancel")), 30000);
    }
};

QTEST_MAIN(TelegramLoginFlowsTest)
#include "telegram_login_flows_test.moc"
