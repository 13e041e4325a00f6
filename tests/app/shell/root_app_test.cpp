// The root frame: first page, theme switching with its transition, the root navigator, and
// start-up reaching the root view in demo mode.
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "app/shell/app_theme.h"
#include "app/shell/root_app.h"
#include "app/shell/startup.h"
#include "platform/engine/ui_binding.h"

Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)

using namespace solv::shell;

namespace {

void saveScreenshot(QQuickWindow& window, const QString& name) {
    const QString dir = qEnvironmentVariable("SOLVANTINE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    QVERIFY(window.grabWindow().save(dir + "/" + name + ".png"));
}

QColor pixelAt(QQuickWindow& window, int x, int y) { return window.grabWindow().pixelColor(x, y); }

}  // namespace

class RootAppTest : public QObject {
    Q_OBJECT

private slots:
    void themesSwitchWithTheirTransition() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickWindow window;
        window.resize(640, 400);
        std::unique_ptr<QQuickItem> root(createRootApp(&engine, false));
        QVERIFY(root);
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(root->findChild<QQuickItem*>(QStringLiteral("startPage")));
        QCOMPARE(RootNavigator::instance()->depth(), 1);

        auto& notifier = ThemeModeNotifier::instance();
        QCOMPARE(notifier.value(), ThemeMode::dark);
        QTRY_COMPARE(pixelAt(window, 5, 5), darkTheme().pageBackground);
        saveScreenshot(window, "root_app_dark");

        notifier.setValue(ThemeMode::light);
        // The colour moves over the transition instead of jumping.
        QCOMPARE(root->property("pageBackground").value<QColor>(), darkTheme().pageBackground);
        QTRY_COMPARE(pixelAt(window, 5, 5), lightTheme().pageBackground);
        saveScreenshot(window, "root_app_light");

        notifier.setValue(ThemeMode::dark);
        QTRY_COMPARE(pixelAt(window, 5, 5), darkTheme().pageBackground);
        saveScreenshot(window, "root_app_dark_again");
    }

    void navigatorPushesAndPops() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickWindow window;
        window.resize(320, 200);
        std::unique_ptr<QQuickItem> root(createRootApp(&engine, true));
        QVERIFY(root);
        root->setParentItem(window.contentItem());
        auto* navigator = RootNavigator::instance();
        QTRY_COMPARE(navigator->depth(), 1);
        navigator->push(QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Shell/StartPage.qml")));
        navigator->push(QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Shell/StartPage.qml")));
        QTRY_COMPARE(navigator->depth(), 3);
        navigator->pop();
        QTRY_COMPARE(navigator->depth(), 2);
        navigator->popToFirst();
        QTRY_COMPARE(navigator->depth(), 1);
        navigator->pop();  // never below the first page
        QTest::qWait(20);
        QCOMPARE(navigator->depth(), 1);
    }

    void startUpWithoutFirebaseRunsTheFrameInDemoMode() {
        // This build has no Firebase options, so the initialisation fails and the frame opens in
        // demo mode.
        auto& binding = solv::engine::UiBinding::ensureInitialized();
        binding.qmlEngine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QVERIFY(!binding.rootItem());
        runMain({});
        QTRY_VERIFY(binding.rootItem());
        QCOMPARE(binding.rootItem()->property("firebaseReady").toBool(), false);
        QCOMPARE(binding.rootItem()->objectName(), QStringLiteral("rootApp"));
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    RootAppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "root_app_test.moc"
