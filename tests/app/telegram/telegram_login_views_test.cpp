// The login screen's pages: each step drawn (screenshots for people to look at), the keys, and
// leaving through the navigator.
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "app/telegram/telegram_login.h"
#include "app/ui/view_services.h"
#include "tests/app/telegram/scripted_login_backend.h"
#include "tests/support/page_measures.h"
#include "tests/support/qml_scene.h"

// Drives the login screen's QML pages over a scripted backend: the screen is pushed onto a
// StackView or shown alone, the test answers each backend call, and keys and clicks move it
// through the phone, code, password and QR steps. LoginView holds the backend, records every
// notice, provides both to the engine, and finds items by objectName under the screen. Each step
// waits until the named item is visible and the navigator's transition has ended before acting or
// taking a screenshot. The plugins are imported statically so the QML modules the scenes name can
// be resolved.
Q_IMPORT_QML_PLUGIN(Solvantine_TelegramPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_QrCodePlugin)

using namespace solv::telegram;
using solv::testing::ScriptedLoginBackend;
using Step = TelegramLoginController::Step;

namespace {

// The screen pushed above a first page, as the root navigator shows it.
constexpr char kScene[] = R"(
import QtQuick
import QtQuick.Controls
StackView {
    initialItem: Item { objectName: "firstPage" }
    Component.onCompleted: push("qrc:/qt/qml/Solvantine/Telegram/TelegramLoginScreen.qml", {}, StackView.Immediate)
}
)";

// Each character is sent as a Latin-1 key click, so only text in that range types correctly.
void typeText(QWindow* window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// The screen alone, in no navigator.
constexpr char kLoneScene[] = R"(
import QtQuick
import Solvantine.Telegram
Item {
    TelegramLoginScreen { anchors.fill: parent }
}
)";

// The services' backend provider and both notice sinks capture this; the second sink drops its
// integer and records the text the same way as the first.
struct LoginView {
    std::shared_ptr<ScriptedLoginBackend> backend = std::make_shared<ScriptedLoginBackend>();
    QStringList notices;
    LoginViewServices services{[this] { return backend; }, [this](const QString& text) { notices << text; },
                               [this](const QString& text, int) { notices << text; }};
    solv::testing::ViewFixture view;

    // The services are provided to the engine before the scene loads, so the screen can find them
    // while it is being built.
    bool show(const char* scene = kScene, QSize size = {720, 860}) {
        solv::ui::provideViewServices(view.engine, services);
        return view.show(scene, size, {}, true);
    }
    // Returns null once the screen has been popped, which is how the tests detect leaving.
    QQuickItem* screen() const { return view.root()->findChild<QQuickItem*>(QStringLiteral("telegramLoginScreen")); }
    // The controller is read from the screen's property, so it is null whenever the screen is.
    TelegramLoginController* login() const {
        return screen() ? screen()->property("controller").value<TelegramLoginController*>() : nullptr;
    }
    QQuickItem* named(const char* name) const { return solv::testing::itemBelow(screen(), QLatin1String(name)); }
    // The StackView's transition is over and the named item can be seen.
    bool settled(const char* name) const {
        // A scene root with no busy property reads false, so the lone scene is settled as soon as
        // the item is visible.
        QQuickItem* item = named(name);
        return item && item->isVisible() && !view.root()->property("busy").toBool();
    }
    // Clicks after the layouts have placed what the last change showed.
    void click(const char* name) {
        // Grabbing the window renders a frame first, so the click goes to where the item is now
        // placed.
        view.window()->grabWindow();
        view.click(named(name));
    }
    QString text(const char* name) const { return named(name)->property("text").toString(); }
};

}  // namespace

class TelegramLoginViewsTest : public QObject {
    Q_OBJECT

private slots:
    // Through every step as a user goes, with a picture of each.
    void eachStepIsShown() {
        LoginView v;
        QVERIFY(v.show());
        // While the status check is pending, only the checking page shows and the form stays
        // hidden.
        QTRY_VERIFY(v.settled("loginChecking"));
        QVERIFY(!v.named("loginForm")->isVisible());
        QVERIFY(v.view.screenshot("login_checking"));

        ScriptedLoginBackend::take(v.backend->statusCalls).answer.setValue(TelegramAuthStatus{});
        QTRY_VERIFY(v.settled("loginPhoneField"));
        // The phone field starts with the "+95" prefix, and the first step chip is selected.
        QCOMPARE(v.text("loginPhoneField"), QStringLiteral("+95"));
        QCOMPARE(v.text("loginPrimaryButton"), QStringLiteral("Send Login Code"));
        QVERIFY(v.named("loginStepChip0")->property("selected").toBool());
        QVERIFY(v.named("account-login-back")->isVisible());
        QVERIFY(v.view.screenshot("login_phone"));

        // Typing marks the form touched; Enter sends the code.
        QQuickItem* phone = v.named("loginPhoneField");
        phone->forceActiveFocus();
        // Typed digits follow the prefix, giving "+95912345678" in the send call below.
        typeText(v.view.window(), QStringLiteral("912345678"));
        QVERIFY(v.login()->touched());
        QTest::keyClick(v.view.window(), Qt::Key_Return);
        QTRY_COMPARE(v.backend->voidCalls.size(), std::size_t(1));
        QCOMPARE(v.backend->voidCalls.front().call, QStringLiteral("sendLoginCode +95912345678"));
        // While the send is pending, the primary button shows the waiting label and both buttons
        // are disabled.
        QCOMPARE(v.text("loginPrimaryButton"), QStringLiteral("Please wait..."));
        QVERIFY(!v.named("loginPrimaryButton")->isEnabled());
        QVERIFY(!v.named("loginQrButton")->isEnabled());
        ScriptedLoginBackend::take(v.backend->voidCalls).answer.setValue();
        QTRY_VERIFY(v.settled("loginCodeField"));
        QVERIFY(v.named("loginStepChip1")->property("selected").toBool());
        QCOMPARE(v.notices.last(), QString::fromUtf8(kCodeSent));
        QVERIFY(v.view.screenshot("login_code"));

        v.named("loginCodeField")->forceActiveFocus();
        typeText(v.view.window(), QStringLiteral("12345"));
        // The keypad Enter submits the code just as Return sends the phone.
        QTest::keyClick(v.view.window(), Qt::Key_Enter);
        QTRY_COMPARE(v.backend->codeCalls.size(), std::size_t(1));
        QCOMPARE(v.backend->codeCalls.front().call, QStringLiteral("signInWithCode +95912345678 12345"));
        // A result that is not signed in moves the screen to the password step.
        ScriptedLoginBackend::take(v.backend->codeCalls).answer.setValue(CodeSignInResult{false, {}});
        QTRY_VERIFY(v.settled("loginPasswordField"));
        QCOMPARE(v.named("loginPasswordField")->property("echoMode").toInt(), 2 /* Password */);
        QVERIFY(v.named("loginStepChip2")->property("selected").toBool());
        QVERIFY(v.view.screenshot("login_password"));

        // "Sign in with QR code" lives on the phone step.
        v.login()->changePhoneNumber();
        QTRY_VERIFY(v.settled("loginQrButton"));
        v.click("loginQrButton");
        QTRY_COMPARE(v.backend->qrCalls.size(), std::size_t(1));
        ScriptedLoginBackend::take(v.backend->qrCalls)
            .answer.setValue(QrLoginStatus{QStringLiteral("tg://login?token=c2FtcGxl"),
                                           QDateTime::currentMSecsSinceEpoch() + 25'000, false, false, {}, {}});
        QTRY_VERIFY(v.settled("loginQrCode"));
        // A module count above zero shows that the link was drawn as a code.
        QVERIFY(v.named("loginQrCode")->property("moduleCount").toInt() > 0);
        QVERIFY(!v.named("loginPrimaryButton")->isVisible());
        QVERIFY(v.named("loginOpenTelegramButton")->isVisible());
        // No step chip is selected on the QR step.
        for (int chip = 0; chip < 3; ++chip)
            QVERIFY(!v.named(QStringLiteral("loginStepChip%1").arg(chip).toLatin1())->property("selected").toBool());
        QVERIFY(v.text("loginQrExpiry").endsWith(QStringLiteral("s · refreshes automatically")));
        QVERIFY(v.view.screenshot("login_qr"));

        // Escape leaves, and the QR login is cancelled on the way out.
        QTest::keyClick(v.view.window(), Qt::Key_Escape);
        QTRY_VERIFY(!v.screen());
        // Leaving from the QR step cancels the QR login on the backend.
        QTRY_VERIFY(v.backend->calls.contains(QStringLiteral("cancelQrLogin")));
    }

    // On a window 720 high the QR card fits whole, its buttons included, with nothing cut off.
    void qrCardFitsShortWindows_data() {
        // The three sizes include a 1280x720 window, the height the fit check is about.
        QTest::addColumn<QSize>("size");
        QTest::newRow("900x700") << QSize(900, 700);
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1600x900") << QSize(1600, 900);
    }
    void qrCardFitsShortWindows() {
        QFETCH(QSize, size);
        LoginView v;
        QVERIFY(v.show(kScene, size));
        ScriptedLoginBackend::take(v.backend->statusCalls).answer.setValue(TelegramAuthStatus{});
        QTRY_VERIFY(v.settled("loginQrButton"));
        v.click("loginQrButton");
        QTRY_COMPARE(v.backend->qrCalls.size(), std::size_t(1));
        ScriptedLoginBackend::take(v.backend->qrCalls)
            .answer.setValue(QrLoginStatus{QStringLiteral("tg://login?token=c2FtcGxl"),
                                           QDateTime::currentMSecsSinceEpoch() + 25'000, false, false, {}, {}});
        QTRY_VERIFY(v.settled("loginOpenTelegramButton"));
        // A fresh frame puts the layouts in their final places before the screenshot and the
        // measurements.
        v.view.window()->grabWindow();
        QVERIFY(v.view.screenshot(QStringLiteral("login-qr-%1x%2").arg(size.width()).arg(size.height())));
        const QRectF window(QPointF(0, 0), size);
        for (const char* name : {"loginCard", "loginQrBox", "loginNewQrButton", "loginOpenTelegramButton"}) {
            QQuickItem* item = v.named(name);
            // Each item's box is mapped into scene coordinates and must lie wholly within the
            // window rectangle.
            const QRectF box = item->mapRectToScene(item->boundingRect());
            QVERIFY2(window.contains(box), name);
        }
        // Any text cut off anywhere in the scene fails the test, and the failure message lists
        // each cut text on its own line.
        const QStringList clipped = solv::testing::clippedTexts(v.view.root());
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
    }

    // Leaving from the phone step pops the screen without cancelling a QR login, since none was
    // started.
    void backButtonLeaves() {
        LoginView v;
        QVERIFY(v.show());
        ScriptedLoginBackend::take(v.backend->statusCalls).answer.setValue(TelegramAuthStatus{});
        QTRY_VERIFY(v.settled("account-login-back"));
        v.click("account-login-back");
        QTRY_VERIFY(!v.screen());
        QVERIFY(!v.backend->calls.contains(QStringLiteral("cancelQrLogin")));
    }

    // A completed sign-in shows the green notice and closes the screen.
    void completionCloses() {
        LoginView v;
        QVERIFY(v.show());
        // An authorised status on arrival completes at once, with a single complete call.
        ScriptedLoginBackend::take(v.backend->statusCalls).answer.setValue(TelegramAuthStatus{true, "7", "Mya", "+95"});
        QTRY_COMPARE(v.backend->voidCalls.size(), std::size_t(1));
        ScriptedLoginBackend::take(v.backend->voidCalls).answer.setValue();
        QTRY_VERIFY(!v.screen());
        // The only notice is the connected one, and the screen is popped after it.
        QCOMPARE(v.notices, QStringList{QString::fromUtf8(kAccountConnected)});
    }

    // With nowhere to go after a completed sign-in, the screen stays and still answers the user.
    void completionWithoutANavigatorStaysUsable() {
        LoginView v;
        // The lone scene has no navigator, so the completed screen cannot be popped.
        QVERIFY(v.show(kLoneScene));
        ScriptedLoginBackend::take(v.backend->statusCalls).answer.setValue(TelegramAuthStatus{true, "7", "Mya", "+95"});
        QTRY_COMPARE(v.backend->voidCalls.size(), std::size_t(1));
        ScriptedLoginBackend::take(v.backend->voidCalls).answer.setValue();
        // The form comes back after the completion, and the QR button still starts a new login.
        QTRY_VERIFY(v.settled("loginQrButton"));
        QCOMPARE(v.notices, QStringList{QString::fromUtf8(kAccountConnected)});
        v.click("loginQrButton");
        QTRY_COMPARE(v.backend->qrCalls.size(), std::size_t(1));
        QCOMPARE(v.backend->qrCalls.front().call, QStringLiteral("startQrLogin"));
    }
};

SOLV_VIEW_TEST_MAIN(TelegramLoginViewsTest)
#include "telegram_login_views_test.moc"
