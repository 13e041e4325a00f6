// The login screen's rules and the state machine's races, over a backend the test answers call
// by call.
#include <QSignalSpy>
#include <QTest>

#include "app/telegram/telegram_login.h"
#include "platform/firebase/firebase_core.h"
#include "platform/http/http_client.h"
#include "tests/app/telegram/scripted_login_backend.h"

// Checks the login controller's pure rules through QTest data tables, then its races over a
// scripted backend. In the scripted tests the test takes each pending backend call and answers it
// by hand, then waits with QTRY for the controller's queued continuation to run. Every flow test
// builds a Screen, answers the status check that the controller starts on construction, and only
// then drives the form. The metatype declarations let exception pointers and the two status
// structs be stored in QTest data columns and QVariant.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(solv::telegram::TelegramAuthStatus)
Q_DECLARE_METATYPE(solv::telegram::QrLoginStatus)

using namespace solv::telegram;
using solv::testing::ScriptedLoginBackend;
using Step = TelegramLoginController::Step;

namespace {

// Builds an authorised status whose id, name and phone default to the values the completion rows
// expect, joined as "42|Ada L|+95911".
TelegramAuthStatus authorized(QString id = QStringLiteral("42"), QString name = QStringLiteral("Ada L"),
                              QString phone = QStringLiteral("+95911")) {
    return {true, std::move(id), std::move(name), std::move(phone)};
}

// Wraps an HTTP status error with no headers and the given body, so describeLoginError sees it
// exactly as if the helper request had thrown it.
std::exception_ptr httpDetail(int status, const QByteArray& body) {
    return std::make_exception_ptr(solv::http::HttpException::statusError(status, {}, body));
}

// A controller over a scripted backend whose initial status check is answered `initial`.
struct Screen {
    // Shared with the controller, so the test keeps seeing the calls the controller makes and can
    // answer them.
    std::shared_ptr<ScriptedLoginBackend> backend = std::make_shared<ScriptedLoginBackend>();
    std::unique_ptr<TelegramLoginController> login;
    std::unique_ptr<QSignalSpy> notices;
    std::unique_ptr<QSignalSpy> closes;

    // The spies are made after the controller, which already has its status check pending at that
    // point; setCanPop(true) lets a completion ask to close.
    explicit Screen(std::chrono::milliseconds initialCheckWait = kInitialCheckWait) {
        login = std::make_unique<TelegramLoginController>(backend, initialCheckWait);
        login->setCanPop(true);
        notices = std::make_unique<QSignalSpy>(login.get(), &TelegramLoginController::notice);
        closes = std::make_unique<QSignalSpy>(login.get(), &TelegramLoginController::closeRequested);
    }

    // Answers the initial check as not authorised and waits for the form.
    void formShown() {
        // Removes the one pending status call and answers it with a default, not-authorised
        // status; the wait covers the continuation running on the event loop.
        ScriptedLoginBackend::take(backend->statusCalls).answer.setValue(TelegramAuthStatus{});
        QTRY_VERIFY_WITH_TIMEOUT(!login->checking(), 10000);
    }

    // Returns an empty string when no notice was emitted, so a row expecting no notice can compare
    // against QString().
    QString lastNotice() const { return notices->isEmpty() ? QString() : notices->last().at(0).toString(); }
};

}  // namespace

class TelegramLoginTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a thrown value with the text the user sees, covering each exception kind in
    // turn and a value that is not an exception at all.
    void describeLoginErrorTexts_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused access write")
            << std::make_exception_ptr(solv::firebase::FirebaseException(QStringLiteral("permission-denied"),
                                                                         QStringLiteral("Missing permissions")))
            << QString::fromUtf8(kLoginPermissionDenied);
        QTest::newRow("other Firebase error keeps its text")
            << std::make_exception_ptr(solv::firebase::FirebaseException(QStringLiteral("unavailable"),
                                                                         QStringLiteral("Service down")))
            << QStringLiteral("Service down");
        // The word "Telegram" and its following space are dropped from a login exception's
        // message, leaving "session expired.".
        QTest::newRow("login error, service word hidden")
            << std::make_exception_ptr(TelegramAuthException(QStringLiteral("Telegram session expired.")))
            << QStringLiteral("session expired.");
        // The JSON detail is trimmed and the word "Telegram" becomes "service", giving "Too many
        // attempts from service".
        QTest::newRow("helper detail")
            << httpDetail(400, R"({"detail": " Too many attempts from Telegram "})")
            << QStringLiteral("Too many attempts from service");
        // A body that is not JSON carries no detail, so only the status number reaches the text.
        QTest::newRow("status without detail")
            << httpDetail(500, "oops") << QStringLiteral("The server answered with status 500.");
        QTest::newRow("helper silent")
            << std::make_exception_ptr(solv::http::HttpException(solv::http::HttpErrorKind::ReceiveTimeout,
                                                                 QStringLiteral("Receiving timed out.")))
            << QString::fromUtf8(kLoginTookTooLong);
        // The message after the first field is taken and trimmed, dropping the leading double
        // space and the trailing null fields.
        QTest::newRow("platform error cut")
            << std::make_exception_ptr(std::runtime_error(
                   "PlatformException(MEDIA_SOURCE,  No stream for this post, null, null)"))
            << QStringLiteral("No stream for this post");
        // Unlike the row above, this input lacks the trailing pair of nulls and comes back
        // unchanged.
        QTest::newRow("platform prefix kept without the markers")
            << std::make_exception_ptr(std::runtime_error("PlatformException(OTHER, text, null)"))
            << QStringLiteral("PlatformException(OTHER, text, null)");
        QTest::newRow("not an exception") << std::make_exception_ptr(42) << QString::fromUtf8(kLoginFailed);
    }
    void describeLoginErrorTexts() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, text);
        QCOMPARE(describeLoginError(error), text);
    }

    // Matching ignores case, as the all-capitals class name shows, and an expired match takes
    // priority when a text holds both kinds of word.
    void classifiesCodeErrors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::newRow("expired class") << "PhoneCodeExpiredError: gone" << int(CodeError::expired);
        QTest::newRow("expired words") << "The confirmation code has expired" << int(CodeError::expired);
        QTest::newRow("expired wins over invalid")
            << "Invalid code: code has expired" << int(CodeError::expired);
        QTest::newRow("invalid class") << "PHONECODEINVALIDERROR" << int(CodeError::invalid);
        QTest::newRow("invalid words") << "Invalid code entered" << int(CodeError::invalid);
        QTest::newRow("other") << "Flood wait of 30 seconds" << int(CodeError::none);
    }
    void classifiesCodeErrors() {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QCOMPARE(int(classifyCodeError(text)), kind);
    }

    // The countdown is the remaining milliseconds rounded up to whole seconds and held between 0
    // and 30; 12001 ms gives 13, 600000 ms gives 30, and 0 means no expiry.
    void qrCountdown_data() {
        QTest::addColumn<qint64>("expiresAt");
        QTest::addColumn<int>("seconds");
        const qint64 now = 1'700'000'000'000;
        QTest::newRow("no expiry") << qint64(0) << 0;
        QTest::newRow("past") << now - 5000 << 0;
        QTest::newRow("now") << now << 0;
        QTest::newRow("a fraction is a second") << now + 1 << 1;
        QTest::newRow("whole seconds") << now + 12000 << 12;
        QTest::newRow("part of the next") << now + 12001 << 13;
        QTest::newRow("at the ceiling") << now + 30000 << 30;
        QTest::newRow("far ahead") << now + 600000 << 30;
    }
    void qrCountdown() {
        QFETCH(qint64, expiresAt);
        QFETCH(int, seconds);
        QCOMPARE(qrSecondsRemaining(expiresAt, 1'700'000'000'000), seconds);
    }

    // Only a tg scheme, in either case, or https with a host is launchable; surrounding spaces are
    // trimmed first, while http, file, javascript and bare commands are refused.
    void launchesOnlyTelegramAndHttpsLinks_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("launch");
        QTest::newRow("tg") << "tg://login?token=abc" << true;
        QTest::newRow("tg upper case") << "TG://login?token=abc" << true;
        QTest::newRow("https") << " https://t.example/login?token=abc " << true;
        QTest::newRow("https without host") << "https:///x" << false;
        QTest::newRow("http") << "http://t.example/login" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("command") << "calc.exe" << false;
    }
    void launchesOnlyTelegramAndHttpsLinks() {
        QFETCH(QString, link);
        QFETCH(bool, launch);
        QCOMPARE(isLaunchableQrLink(link), launch);
    }

    // A field that is empty or only whitespace falls back to the trimmed phone text, so the second
    // row gets "+95 9 123" three times.
    void completionFallsBackToThePhoneField_data() {
        QTest::addColumn<TelegramAuthStatus>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own values") << authorized() << "42|Ada L|+95911";
        QTest::newRow("blank values") << TelegramAuthStatus{true, QStringLiteral(" "), {}, QStringLiteral("\t")}
                                      << "+95 9 123|+95 9 123|+95 9 123";
    }
    void completionFallsBackToThePhoneField() {
        QFETCH(TelegramAuthStatus, status);
        QFETCH(QString, expected);
        const CompletionValues values = completionValues(status, QStringLiteral("  +95 9 123 "));
        QCOMPARE(QStringList({values.accountId, values.displayName, values.phone}).join('|'), expected);
    }

    // The helper may hold a session already; it is used only while the user has not begun.
    void initialCheckCompletesOnlyAnUntouchedForm_data() {
        // The table holds three cases: authorised and untouched completes, while not authorised,
        // or authorised after the user typed, leaves the form on the phone step.
        QTest::addColumn<bool>("authorised");
        QTest::addColumn<bool>("typedFirst");
        QTest::addColumn<bool>("completes");
        QTest::newRow("authorised") << true << false << true;
        QTest::newRow("not authorised") << false << false << false;
        QTest::newRow("user typed first") << true << true << false;
    }
    void initialCheckCompletesOnlyAnUntouchedForm() {
        QFETCH(bool, authorised);
        QFETCH(bool, typedFirst);
        QFETCH(bool, completes);
        Screen screen;
        QVERIFY(screen.login->checking());
        // Editing the phone before the answer arrives marks the form as begun, which must stop an
        // authorised answer from completing it.
        if (typedFirst) screen.login->phoneEdited(QStringLiteral("+959"));
        ScriptedLoginBackend::take(screen.backend->statusCalls)
            .answer.setValue(authorised ? authorized() : TelegramAuthStatus{});
        if (completes) {
            // A completion is one void call whose text carries the id, name and phone joined by
            // bars; completing() stays true until that call is answered.
            QTRY_COMPARE_WITH_TIMEOUT(screen.backend->voidCalls.size(), std::size_t(1), 10000);
            QCOMPARE(screen.backend->voidCalls.front().call, QStringLiteral("complete 42|Ada L|+95911"));
            QVERIFY(screen.login->completing());
            ScriptedLoginBackend::take(screen.backend->voidCalls).answer.setValue();
            // The close is requested only after the completion call succeeds, and the controller
            // then reports closing().
            QTRY_COMPARE_WITH_TIMEOUT(screen.closes->size(), 1, 10000);
            QVERIFY(screen.login->closing());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!screen.login->checking(), 10000);
        {
            QVERIFY(screen.backend->voidCalls.empty());
            QCOMPARE(screen.closes->size(), 0);
            QCOMPARE(screen.login->step(), Step::Phone);
        }
    }

    // The status check waits at most its limit, then the form shows; an answer that comes later
    // still completes an untouched form, but not one the user has begun with, even when the phone
    // text is as it was.
    void lateInitialAnswer_data() {
        // Each action leaves the phone text at its pre-filled "+95", so the only difference
        // between the rows is whether the user began.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("completes");
        QTest::newRow("untouched") << "" << true;
        QTest::newRow("send with the pre-filled phone") << "send" << false;
        QTest::newRow("QR start that failed") << "qr" << false;
    }
    void lateInitialAnswer() {
        QFETCH(QString, action);
        QFETCH(bool, completes);
        // A 50 ms limit makes the check give up long before the test answers it, so the answer
        // below arrives late.
        Screen screen(std::chrono::milliseconds(50));
        QVERIFY(screen.login->checking());
        QTRY_VERIFY_WITH_TIMEOUT(!screen.login->checking(), 10000);
        // Giving up on the wait does not drop the request: the status call is still pending and
        // can be answered later.
        QCOMPARE(screen.backend->statusCalls.size(), std::size_t(1));  // still unanswered
        if (action == QLatin1String("send")) {
            // The pre-filled prefix is too short, so the send is refused with the phone prompt,
            // yet the attempt still counts as beginning.
            screen.login->submitPhone();
            QCOMPARE(screen.lastNotice(), QString::fromUtf8(kEnterPhone));
        } else if (action == QLatin1String("qr")) {
            screen.login->startQr();
            // A QR start that fails with a login exception shows its message unchanged and still
            // counts as beginning.
            ScriptedLoginBackend::take(screen.backend->qrCalls)
                .answer.setException(std::make_exception_ptr(TelegramAuthException(QStringLiteral("No QR today."))));
            QTRY_VERIFY_WITH_TIMEOUT(!screen.login->busy(), 10000);
            QCOMPARE(screen.lastNotice(), QStringLiteral("No QR today."));
        }
        QCOMPARE(screen.login->phone(), QStringLiteral("+95"));
        ScriptedLoginBackend::take(screen.backend->statusCalls).answer.setValue(authorized());
        if (completes) {
            QTRY_COMPARE_WITH_TIMEOUT(screen.backend->voidCalls.size(), std::size_t(1), 10000);
            QCOMPARE(screen.backend->voidCalls.front().call, QStringLiteral("complete 42|Ada L|+95911"));
            return;
        }
        // The zero wait and event processing let any queued continuation of the late answer run
        // before the checks that nothing happened.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(screen.backend->voidCalls.empty());
        QVERIFY(!screen.login->completing());
        QCOMPARE(screen.closes->size(), 0);
    }

    // A QR approval whose user carries neither id nor phone: the status is asked again, and its id
    // names the account (not the phone field's "+95", which every such user would share).
    void qrUserWithoutIdentityAsksAgain() {
        Screen screen;
        screen.formShown();
        screen.login->startQr();
        ScriptedLoginBackend::take(screen.backend->qrCalls)
            .answer.setValue(QrLoginStatus{{}, 0, true, false, {}, TelegramAuthStatus{true, " ", "Mya", ""}});
        // With no usable identity, the controller asks for the status again instead of completing
        // with the phone field.
        QTRY_COMPARE_WITH_TIMEOUT(screen.backend->statusCalls.size(), std::size_t(1), 10000);
        ScriptedLoginBackend::take(screen.backend->statusCalls)
            .answer.setValue(authorized(QStringLiteral("1001"), QStringLiteral("Mya Thandar"), QStringLiteral("+15550001111")));
        QTRY_COMPARE_WITH_TIMEOUT(screen.backend->voidCalls.size(), std::size_t(1), 10000);
        QCOMPARE(screen.backend->voidCalls.front().call, QStringLiteral("complete 1001|Mya Thandar|+15550001111"));
    }

    void shortPhoneIsRefusedWithoutTheHelper() {
        Screen screen;
        screen.formShown();
        // Trimming leaves "+959123", seven characters, which is below the length the send accepts.
        screen.login->setPhone(QStringLiteral("  +959123  "));  // 7 characters once trimmed
        screen.login->submitPhone();
        QCOMPARE(screen.lastNotice(), QString::fromUtf8(kEnterPhone));
        QVERIFY(screen.login->touched());
        // Only the construction-time status check reached the backend; the refused send made no
        // call.
        QCOMPARE(screen.backend->calls, QStringList{QStringLiteral("fetchStatus")});
    }

    void busyRefusesASecondAction() {
        Screen screen;
        screen.formShown();
        screen.login->setPhone(QStringLiteral("+95912345678"));
        // The send stays pending, so the controller is busy and its primary button shows the
        // waiting label.
        screen.login->submitPhone();
        QVERIFY(screen.login->busy());
        QCOMPARE(screen.login->primaryLabel(), QStringLiteral("Please wait..."));
        screen.login->startQr();
        screen.login->submitPhone();
        // The two calls are the status check and the first send; the QR start and the second send
        // made while busy were both dropped.
        QCOMPARE(screen.backend->calls.size(), 2);
        ScriptedLoginBackend::take(screen.backend->voidCalls).answer.setValue();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.login->busy(), 10000);
        QCOMPARE(screen.login->step(), Step::Code);
        QCOMPARE(screen.lastNotice(), QString::fromUtf8(kCodeSent));
    }

    // A sign-out while the completion waits makes it end quietly: no notice, no close.
    void staleCompletionEndsQuietly() {
        Screen screen;
        screen.formShown();
        screen.login->setPhone(QStringLiteral("+95912345678"));
        // The code is submitted without an earlier send, and the controller still issues the
        // sign-in call with the phone and code.
        screen.login->setCode(QStringLiteral("12345"));
        screen.login->submitCode();
        ScriptedLoginBackend::take(screen.backend->codeCalls).answer.setValue(CodeSignInResult{true, authorized()});
        QTRY_COMPARE_WITH_TIMEOUT(screen.backend->voidCalls.size(), std::size_t(1), 10000);
        // Bumping the backend's generation before the completion answers makes that completion
        // stale, so its success must neither notify nor close.
        ++screen.backend->generation;
        ScriptedLoginBackend::take(screen.backend->voidCalls).answer.setValue();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.login->busy(), 10000);
        QVERIFY(!screen.login->completing());
        QCOMPARE(screen.closes->size(), 0);
        QVERIFY(screen.notices->isEmpty());
    }

    // Leaving stops the QR login on the helper, unless a completion still needs it.
    void leavingTheQrStep_data() {
        QTest::addColumn<bool>("whileCompleting");
        QTest::newRow("showing the code") << false;
        QTest::newRow("while completing") << true;
    }
    void leavingTheQrStep() {
        QFETCH(bool, whileCompleting);
        Screen screen;
        screen.formShown();
        screen.login->startQr();
        ScriptedLoginBackend::take(screen.backend->qrCalls)
            .answer.setValue(QrLoginStatus{QStringLiteral("tg://login?token=a"), 0, false, false, {}, {}});
        QTRY_COMPARE_WITH_TIMEOUT(screen.login->step(), Step::Qr, 10000);
        QVERIFY(screen.login->qrTimerActive());
        if (whileCompleting) {
            // The timer's first tick sends a poll; answering it as done with an authorised user
            // starts the completion and stops the timer.
            QTRY_COMPARE_WITH_TIMEOUT(screen.backend->qrCalls.size(), std::size_t(1), 10000);  // a poll
            ScriptedLoginBackend::take(screen.backend->qrCalls)
                .answer.setValue(QrLoginStatus{{}, 0, true, false, {}, authorized()});
            QTRY_VERIFY_WITH_TIMEOUT(screen.login->completing(), 10000);
            QVERIFY(!screen.login->qrTimerActive());
        }
        QVERIFY(screen.login->leave());
        // Clearing before destruction means any notice emitted while the controller is torn down
        // would show up in the final check.
        screen.notices->clear();
        screen.login.reset();
        // Destroying the controller cancels the QR login on the backend only when no completion is
        // waiting on it.
        QCOMPARE(screen.backend->calls.contains(QStringLiteral("cancelQrLogin")), !whileCompleting);
        // The completion is answered after its controller is gone, and that late answer must not
        // produce a notice.
        if (whileCompleting) ScriptedLoginBackend::take(screen.backend->voidCalls).answer.setValue();
        QVERIFY(screen.notices->isEmpty());
    }

    // What each QR poll answer does to the shown code.
    void qrPollAnswers_data() {
        QTest::addColumn<QrLoginStatus>("answer");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("notice");
        const QString first = QStringLiteral("tg://login?token=first");
        // A fresh link replaces the shown one and adds no notice.
        QTest::newRow("fresh code") << QrLoginStatus{QStringLiteral("tg://login?token=next"), 0, false, false, {}, {}}
                                    << int(Step::Qr) << "tg://login?token=next" << QString();
        // An error answer keeps the current code and shows the error with "Telegram" turned into
        // "service".
        QTest::newRow("error, code kept")
            << QrLoginStatus{first, 0, false, false, QStringLiteral("Telegram is busy"), {}} << int(Step::Qr) << first
            << "service is busy";
        // A password request moves to the password step, stops the timer and marks the QR password
        // flow.
        QTest::newRow("password needed")
            << QrLoginStatus{first, 0, false, true, {}, {}} << int(Step::Password) << first
            << QString::fromUtf8(kQrPasswordNeeded);
    }
    void qrPollAnswers() {
        QFETCH(QrLoginStatus, answer);
        QFETCH(int, step);
        QFETCH(QString, url);
        QFETCH(QString, notice);
        Screen screen;
        screen.formShown();
        screen.login->startQr();
        ScriptedLoginBackend::take(screen.backend->qrCalls)
            .answer.setValue(QrLoginStatus{QStringLiteral("tg://login?token=first"), 0, false, false, {}, {}});
        // The QR start's answer shows the code; the next pending call, after the first tick, is a
        // poll and not another start.
        QTRY_COMPARE_WITH_TIMEOUT(screen.backend->qrCalls.size(), std::size_t(1), 10000);  // the first tick
        QCOMPARE(screen.backend->qrCalls.front().call, QStringLiteral("pollQrLogin"));
        ScriptedLoginBackend::take(screen.backend->qrCalls).answer.setValue(answer);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.login->polling(), 10000);
        QCOMPARE(int(screen.login->step()), step);
        QCOMPARE(screen.login->qrUrl(), url);
        QCOMPARE(screen.lastNotice(), notice);
        // The timer keeps running only while the QR step stays shown; the QR password flow is set
        // only when the poll moved to the password step.
        QCOMPARE(screen.login->qrTimerActive(), step == int(Step::Qr));
        QCOMPARE(screen.login->qrPasswordFlow(), step == int(Step::Password));
    }

    // A QR login that wants the password at once belongs to the plain password call.
    void qrStartNeedingAPasswordUsesThePlainCall() {
        Screen screen;
        screen.formShown();
        screen.login->startQr();
        // A start answer that asks for a password at once goes straight to the password step
        // without starting the timer.
        ScriptedLoginBackend::take(screen.backend->qrCalls).answer.setValue(QrLoginStatus{{}, 0, false, true, {}, {}});
        QTRY_COMPARE_WITH_TIMEOUT(screen.login->step(), Step::Password, 10000);
        QVERIFY(!screen.login->qrTimerActive());
        screen.login->setPassword(QStringLiteral(" secret "));
        screen.login->submitPassword();
        // The password is passed untrimmed: the double space is the separator followed by the
        // password's own leading space.
        QCOMPARE(screen.backend->calls.last(), QStringLiteral("submitPassword  secret "));
    }

    void unopenedQrLinkGoesToTheClipboard() {
        Screen screen;
        screen.formShown();
        // With the launcher reporting failure, opening the link falls back to copying it.
        screen.backend->launcherOpens = false;
        screen.login->startQr();
        ScriptedLoginBackend::take(screen.backend->qrCalls)
            .answer.setValue(QrLoginStatus{QStringLiteral(" tg://login?token=b "), 0, false, false, {}, {}});
        QTRY_COMPARE_WITH_TIMEOUT(screen.login->step(), Step::Qr, 10000);
        screen.login->openTelegramLink();
        QTRY_COMPARE_WITH_TIMEOUT(screen.backend->clipboard, QStringList{QStringLiteral("tg://login?token=b")}, 10000);
        // The launcher was still tried once, with the trimmed link, before the copy.
        QCOMPARE(screen.backend->opened, QList<QUrl>{QUrl(QStringLiteral("tg://login?token=b"))});
        QCOMPARE(screen.lastNotice(), QString::fromUtf8(kQrLinkCopied));
    }
};

// Runs the slots under a non-GUI application, since none of these tests draws anything.
QTEST_GUILESS_MAIN(TelegramLoginTest)
#include "telegram_login_test.moc"
