// Signing out from a button: the steps in their order, one run for quick double presses, a failed
// run that locks the window until a retry succeeds, and the termination screen above everything.
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "app/shell/app_services.h"
#include "app/shell/sign_out.h"
#include "platform/async/promise.h"
#include "platform/engine/ui_binding.h"
#include "tests/support/firebase_standin.h"
#include "tests/app/services/session_hosts.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qml_scene.h"

Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv;
using namespace solv::shell;
using services::SessionTerminationPhase;

class SignOutTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        qputenv("XDG_DATA_HOME", dataHome_.path().toUtf8());
    }

    // Caches cleared and the navigator popped first, then downloads paused and the account signed
    // out together; a failed pause fails the run and the retry repeats every step.
    void stepsRunInOrderAndRetry() {
        testing::FirebaseStandin standin;
        testing::RealSessionHost host;
        host.seed(std::string("telegram-session"));
        AppServices app(engine::UiBinding::ensureInitialized().messenger(),
                        dataHome_.filePath(QStringLiteral("sign_out_preferences.json")));
        app.firebase.setApp(standin.initializeDefaultApp());
        testing::waitFor(app.firebase.auth()->signInAnonymously());

        QStringList steps;
        bool failPause = true;
        async::Promise<void> pauseGate;
        SignOutSteps signOut = app.signOutSteps();
        signOut.clearPlaybackCaches = [&] { steps << "clear"; };
        signOut.popToFirstRoute = [&] { steps << "pop"; };
        signOut.pauseAllDownloads = [&]() -> QCoro::Task<void> {
            steps << "pause";
            co_await pauseGate.wait();
            if (failPause) throw std::runtime_error("A download did not stop.");
        };

        const int generation = app.account.sessionGeneration();
        QCoro::Task<bool> first = signOutFromUi(signOut);
        QCoro::Task<bool> second = signOutFromUi(signOut);  // a second press joins the first
        QCOMPARE(app.signOutCoordinator.phase(), SessionTerminationPhase::terminating);
        QVERIFY(!app.account.isSessionCurrent(generation));
        pauseGate.setValue();
        QCOMPARE(testing::waitFor(std::move(first)), false);
        QCOMPARE(testing::waitFor(std::move(second)), false);
        QCOMPARE(steps, (QStringList{"clear", "pop", "pause"}));
        QCOMPARE(app.signOutCoordinator.phase(), SessionTerminationPhase::failed);
        QVERIFY(app.account.isLocallySignedOut());  // the account's own sign-out went through

        // Nothing new runs until the retry, which repeats both steps.
        QCOMPARE(testing::waitFor(signOutFromUi(signOut)), false);
        QCOMPARE(steps.size(), 3);
        failPause = false;
        QCOMPARE(testing::waitFor(app.signOutCoordinator.retry()), true);
        QCOMPARE(steps, (QStringList{"clear", "pop", "pause", "clear", "pop", "pause"}));
        QCOMPARE(app.signOutCoordinator.phase(), SessionTerminationPhase::idle);
        QVERIFY(!app.account.isSessionCurrent(generation));
        QCOMPARE(host.stored(), std::nullopt);
    }

    // The application quits while the sign-out waits for the host: the services go first, the host
    // answers after, and the sign-out ends without reaching into anything that is gone.
    void quitDuringSignOut() {
        testing::FirebaseStandin standin;
        testing::ScriptedSessionHost host;
        host.seed(std::string("telegram-session"));
        host.holdClear = true;
        auto app = std::make_unique<AppServices>(engine::UiBinding::ensureInitialized().messenger(),
                                                 dataHome_.filePath(QStringLiteral("quit_preferences.json")));
        app->firebase.setApp(standin.newApp());
        testing::waitFor(app->firebase.auth()->signInAnonymously());

        QCoro::Task<bool> signOut = signOutFromUi(app->signOutSteps());
        QTRY_VERIFY(bool(host.releaseClear));
        app.reset();
        std::exchange(host.releaseClear, nullptr)();
        QCOMPARE(testing::waitFor(std::move(signOut)), false);
    }

    // The screen covers the window while locked: clicks and Escape reach nothing beneath it.
    void screenLocksTheWindow() {
        services::SignOutCoordinator coordinator;
        SessionTerminationModel model(coordinator);
        testing::ViewFixture view;
        const QByteArray qml =
            "import QtQuick\nimport QtQuick.Controls\nimport Solvantine.Shell\n"
            "Rectangle { id: scene; color: '#101418'\n"
            "  required property SessionTerminationModel termination\n"
            "  property int clicks: 0\n"
            "  property int escapes: 0\n"
            "  focus: true\n"
            "  Keys.onEscapePressed: escapes++\n"
            "  Button { objectName: 'under'; anchors.fill: parent; text: 'Beneath'; onClicked: scene.clicks++ }\n"
            "  SessionTerminationScreen { objectName: 'screen'; model: scene.termination }\n"
            "}\n";
        QVERIFY(view.show(qml, QSize(480, 640), {{"termination", QVariant::fromValue(&model)}}, true));
        QQuickItem* under = view.item("under");
        view.click(under);
        QCOMPARE(view.root()->property("clicks").toInt(), 1);

        // Replaced before the retry, which runs the same stored step again.
        auto work = std::make_shared<async::Promise<void>>();
        QCoro::Task<bool> run = coordinator.run([work]() { return work->wait(); });
        QTRY_VERIFY(view.item<QObject>("screen")->property("opened").toBool());
        QVERIFY(model.active());
        QCOMPARE(model.title(), QStringLiteral("Signing out..."));
        view.click(under);
        QTest::keyClick(view.window(), Qt::Key_Escape);
        QCOMPARE(view.root()->property("clicks").toInt(), 1);
        QCOMPARE(view.root()->property("escapes").toInt(), 0);
        QVERIFY(view.screenshot(QStringLiteral("sign_out_terminating")));

        work->setException(std::make_exception_ptr(std::runtime_error("Sign-out failed")));
        QCOMPARE(testing::waitFor(std::move(run)), false);
        QTRY_VERIFY(model.failed());
        QCOMPARE(model.title(), QStringLiteral("Sign-out needs to finish"));
        QCOMPARE(model.text(), QStringLiteral("Your session stays locked. Retry to finish signing out."));
        QQuickItem* retry = testing::itemBelow(view.window()->contentItem(), "sessionTerminationRetry");
        QVERIFY(retry && retry->isVisible());
        QVERIFY(view.screenshot(QStringLiteral("sign_out_failed")));

        // The retry runs the stored work again; this time it succeeds and the window unlocks.
        *work = {};
        view.click(retry);
        QTRY_COMPARE(coordinator.phase(), SessionTerminationPhase::terminating);
        work->setValue();
        QTRY_VERIFY(!model.active());
        QTRY_VERIFY(!view.item<QObject>("screen")->property("visible").toBool());
        view.click(under);
        QCOMPARE(view.root()->property("clicks").toInt(), 2);
    }
};

SOLV_VIEW_TEST_MAIN(SignOutTest)
#include "sign_out_test.moc"
