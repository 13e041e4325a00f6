// The root frame: first page, theme switching with its transition, the root navigator, and
// start-up reaching the root view in demo mode.
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include "app/ui/app_theme.h"
#include "app/shell/root_app.h"
#include "app/shell/startup.h"
#include "platform/engine/ui_binding.h"

Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv::shell;

namespace {

void saveScreenshot(QQuickWindow& window, const QString& name) {
    const QString dir = qEnvironmentVariable("SOLVANTINE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    QVERIFY(window.grabWindow().save(dir + "/" + name + ".png"));
}

QColor pixelAt(QQuickWindow& window, int x, int y) {
    return window.grabWindow().pixelColor(x, y);
}

// The root frame shown in a window of its own.
struct ShownRootApp {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    ShownRootApp(bool firebaseReady, QSize size) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(size);
        root.reset(createRootApp(&engine, firebaseReady));
        if (!root) return;
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
    }
};

}  // namespace

class RootAppTest : public QObject {
    Q_OBJECT

private slots:
    void themesSwitchWithTheirTransition() {
        ShownRootApp app(false, {640, 400});
        QVERIFY(app.root);
        QQuickWindow& window = app.window;
        QQuickItem* root = app.root.get();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(root->findChild<QQuickItem*>(QStringLiteral("homeShell")));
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
        ShownRootApp app(true, {320, 200});
        QVERIFY(app.root);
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
