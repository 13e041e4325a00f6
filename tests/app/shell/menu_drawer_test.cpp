// The side menu: the account tile's status line, "Account Login", the version footer, and the
// drawer in a real window (offscreen, software scene graph) with a Firebase user of the Firebase
// stand-in: its entries, the pages they open, and screenshots linked and unlinked.
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include "app/shell/app_services.h"
#include "app/shell/home_shell.h"
#include "app/shell/menu_drawer.h"
#include "app/ui/view_services.h"
#include "platform/engine/ui_binding.h"
#include "platform/firebase/firebase_auth.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"
#include "tests/support/qml_scene.h"
#include "tests/support/recording_navigator.h"

// Pulls in the statically linked QML modules that the drawer's QML imports.
Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv;
using namespace solv::shell;
using namespace solv::ui;
using services::AccountStatus;
using testing::itemBelow;

// Lets the statusText rows carry an optional status as a test column.
Q_DECLARE_METATYPE(std::optional<services::AccountStatus>)

namespace {

constexpr int kWaitMs = 15000;

// The id is fixed; the name and phone are the Telegram ones the tile shows. Setting checking marks
// a saved login as still being restored.
AccountStatus account(const QString& name, const QString& phone, bool checking = false) {
    AccountStatus s;
    s.id = QStringLiteral("uid-1");
    s.telegramDisplayName = name;
    s.telegramPhone = phone;
    s.checkingSavedLogin = checking;
    return s;
}

// Entry titles in row order, so comparisons also check the menu's order.
QStringList entryTitles(const solv::ui::KeyedListModel* entries) {
    QStringList titles;
    for (const QVariantMap& entry : entries->rows()) titles << entry.value("title").toString();
    return titles;
}

}  // namespace

class MenuDrawerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;
    // Created only by drawerOpensItsPages and kept until the end of the test case.
    std::unique_ptr<testing::FirebaseStandin> standin_;

private slots:
    // Sends the data that each test keeps under its own preferences file into the temporary
    // directory.
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
    }

    void cleanupTestCase() { standin_.reset(); }

    // When not ready, it is "Demo mode" whatever the status. With no status, it is "Checking...",
    // or "Connection problem" if there is a start-up message. A saved login being restored comes
    // before the name. The name is trimmed, a blank name falls back to the trimmed phone, and both
    // blank gives "Not connected".
    void statusText_data() {
        QTest::addColumn<bool>("firebaseReady");
        QTest::addColumn<std::optional<AccountStatus>>("status");
        QTest::addColumn<QString>("startupMessage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accountLogin");
        const auto none = std::optional<AccountStatus>();
        const QString problem = QStringLiteral("Could not connect to sign-in. Check your connection and retry.");
        QTest::newRow("demo mode") << false << none << "" << "Demo mode" << false;
        QTest::newRow("demo mode ignores a status") << false << std::optional(account("Mya", "")) << ""
                                                    << "Demo mode" << false;
        QTest::newRow("status not known yet") << true << none << "" << "Checking..." << true;
        QTest::newRow("connection problem") << true << none << problem << "Connection problem" << true;
        QTest::newRow("restoring a saved login") << true << std::optional(account("Mya", "+95 9 1", true)) << ""
                                                 << "Checking saved login..." << true;
        QTest::newRow("linked, name trimmed") << true << std::optional(account("  Mya Thandar ", "+95 9 1")) << ""
                                              << "Mya Thandar" << false;
        QTest::newRow("blank name gives the phone") << true << std::optional(account("   ", " +95 9 1 ")) << ""
                                                    << "+95 9 1" << false;
        QTest::newRow("name and phone blank") << true << std::optional(account(" ", "  ")) << ""
                                              << "Not connected" << true;
        QTest::newRow("Myanmar name") << true << std::optional(account(QString::fromUtf8("မောင်မောင်"), ""))
                                      << "" << QString::fromUtf8("မောင်မောင်") << false;
    }
    void statusText() {
        QFETCH(bool, firebaseReady);
        QFETCH(std::optional<AccountStatus>, status);
        QFETCH(QString, startupMessage);
        QFETCH(QString, text);
        QFETCH(bool, accountLogin);
        // Both are plain functions of their inputs; no window or model is involved.
        QCOMPARE(accountTileStatusText(firebaseReady, status, startupMessage), text);
        QCOMPARE(showsAccountLogin(firebaseReady, status), accountLogin);
    }

    // A known version and build are joined with a middle dot. No package info, or an empty version
    // even with a build, leaves just "App Version".
    void versionFooter_data() {
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("known") << true << "1.2.3" << "45" << QString::fromUtf8("App Version 1.2.3 · Build 45");
        QTest::newRow("unknown") << false << "" << "" << "App Version";
        QTest::newRow("no version") << true << "" << "45" << "App Version";
    }
    void versionFooter() {
        QFETCH(bool, known);
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, text);
        std::optional<system::PackageInfo> info;
        // App name, id, version and build, in that order.
        if (known) info = system::PackageInfo{"Solvantine", "id", version, build};
        QCOMPARE(versionFooterText(info), text);
    }

    // Demo mode: no "Account Login" and no "Logout"; the other entries are there.
    void demoModeHasNoAccountEntries() {
        // Each test uses its own preferences file, so one test's account state does not reach
        // another.
        AppServices app(engine::UiBinding::ensureInitialized().messenger(),
                        dataHome_.filePath(QStringLiteral("demo_preferences.json")));
        testing::ViewFixture view;
        app.provideTo(view.engine);
        // firebaseReady keeps its default here, and the status reads "Demo mode".
        QVERIFY(view.show("import QtQuick\nimport Solvantine.Shell\n"
                          "Item { MenuDrawer { objectName: 'drawer'; width: 330; height: 720 } }\n",
                          {430, 720}));
        auto* model = view.item<QObject>("drawer")->property("model").value<MenuDrawerModel*>();
        QVERIFY(model);
        QCOMPARE(model->statusText(), QStringLiteral("Demo mode"));
        QVERIFY(!model->accountLoginVisible());
        // Four entries: "Logout" is absent as well as "Account Login".
        QCOMPARE(entryTitles(model->entries()),
                 (QStringList{"Recent", "Favorites", "Downloads", "Contact admin"}));
    }

    // The entry the keyboard is on keeps its focus while the account's state changes under it (the
    // tile and "Account Login" change), and Return still opens its page.
    void focusedEntryOutlivesStateChanges() {
        AppServices app(engine::UiBinding::ensureInitialized().messenger(),
                        dataHome_.filePath(QStringLiteral("focus_preferences.json")));
        testing::RecordingNavigator navigator;
        ShellViewServices views{navigator, app.account, app.firebase};
        testing::ViewFixture view;
        app.provideTo(view.engine);
        provideViewServices(view.engine, views);
        QVERIFY(view.show("import QtQuick\nimport Solvantine.Shell\n"
                          "Item { MenuDrawer { objectName: 'drawer'; width: 330; height: 720; firebaseReady: true } }\n",
                          {430, 720}, {}, true));
        QObject* drawer = view.item<QObject>("drawer");
        auto* model = drawer->property("model").value<MenuDrawerModel*>();
        QVERIFY(model);
        // No status means "Checking..." with "Account Login" shown, by the statusText rows.
        model->setAccountStatus(std::nullopt);
        QMetaObject::invokeMethod(drawer, "open");
        QTRY_COMPARE(drawer->property("opened").toBool(), true);
        auto* content = drawer->property("contentItem").value<QQuickItem*>();
        // A QPointer turns null if the entry is destroyed, so the later check catches an entry
        // rebuilt under the focus.
        const QPointer<QQuickItem> downloads = itemBelow(content, "menuEntry-downloads");
        QVERIFY(downloads);
        // At most twelve Tabs, so a focus chain that never reaches the entry fails the check
        // instead of looping.
        for (int i = 0; i < 12 && !downloads->hasActiveFocus(); ++i) QTest::keyClick(view.window(), Qt::Key_Tab);
        QVERIFY(downloads->hasActiveFocus());

        // Linked hides "Account Login"; blank name and phone bring it back, changing the tile
        // above the focused entry.
        model->setAccountStatus(account(QStringLiteral("Mya Thandar"), QStringLiteral("+95 9 1234")));
        QVERIFY(!itemBelow(content, "accountLoginButton")->isVisible());
        model->setAccountStatus(account(QStringLiteral(" "), QStringLiteral(" ")));
        QVERIFY(itemBelow(content, "accountLoginButton")->isVisible());
        // Lets any queued rebuild of the entries run before focus is checked.
        QCoreApplication::processEvents();
        QVERIFY(downloads);
        // The very same item, not a new entry with the same name.
        QCOMPARE(itemBelow(content, "menuEntry-downloads"), downloads.data());
        QVERIFY(downloads->hasActiveFocus());

        // Return on the still-focused entry must push the downloads route.
        QTest::keyClick(view.window(), Qt::Key_Return);
        QVERIFY(!navigator.opened.empty());
        QCOMPARE(media::routes::routeKind(navigator.opened.back()), media::routes::RouteKind::downloads);
    }

    // A Firebase user without a linked account, then a linked one: the tile, the entries, the pages
    // they open once the drawer has closed, and "Contact admin", which keeps it open.
    void drawerOpensItsPages() {
        standin_ = std::make_unique<testing::FirebaseStandin>();
        firebase::FirebaseApp* firebaseApp = standin_->initializeDefaultApp();
        AppServices app(engine::UiBinding::ensureInitialized().messenger(),
                        dataHome_.filePath(QStringLiteral("drawer_preferences.json")));
        app.firebase.setApp(firebaseApp);
        // An anonymous sign-in gives a Firebase user with no linked account, hence "Not
        // connected".
        testing::waitFor(app.firebase.auth()->signInAnonymously());
        testing::RecordingNavigator navigator;
        ShellViewServices views{navigator, app.account, app.firebase};
        // Uses the app's own sign-out, so "Logout" starts a real sign-out.
        views.signOut = app.shellViews.signOut;
        testing::ViewFixture view;
        app.provideTo(view.engine);
        provideViewServices(view.engine, views);

        QVERIFY(view.show("import QtQuick\nimport Solvantine.Shell\n"
                          "Rectangle { color: '#050812'\n"
                          "  MenuDrawer { objectName: 'drawer'; width: 330; height: 760; firebaseReady: true } }\n",
                          {430, 760}));
        QObject* drawer = view.item<QObject>("drawer");
        auto* model = drawer->property("model").value<MenuDrawerModel*>();
        QVERIFY(model);
        // The status arrives after the sign-in settles, so it is polled.
        QTRY_COMPARE_WITH_TIMEOUT(model->statusText(), QStringLiteral("Not connected"), kWaitMs);
        QVERIFY(model->accountLoginVisible());
        QCOMPARE(entryTitles(model->entries()),
                 (QStringList{"Recent", "Favorites", "Downloads", "Contact admin", "Logout"}));

        auto* content = drawer->property("contentItem").value<QQuickItem*>();
        // Opens the drawer and waits until it reports itself opened.
        const auto openDrawer = [&] {
            QMetaObject::invokeMethod(drawer, "open");
            QTRY_COMPARE(drawer->property("opened").toBool(), true);
        };
        openDrawer();
        QQuickItem* login = itemBelow(content, "accountLoginButton");
        QVERIFY(login && login->isVisible());
        QCOMPARE(itemBelow(content, "accountStatusText")->property("text").toString(),
                 QStringLiteral("Not connected"));
        QCOMPARE(itemBelow(content, "versionFooter")->property("text").toString(), model->versionText());
        QVERIFY(model->versionText().startsWith(QStringLiteral("App Version ")));
        QVERIFY(view.screenshot("menu_drawer_not_linked"));

        // Each page opens after the drawer has been asked to close.
        const QList<QPair<const char*, media::routes::RouteKind>> pages{
            {"menuEntry-recent", media::routes::RouteKind::recentPlayback},
            {"menuEntry-favorites", media::routes::RouteKind::favorites},
            {"menuEntry-downloads", media::routes::RouteKind::downloads},
        };
        // The drawer is reopened whenever the last click closed it. Each click must push exactly
        // one route of the listed kind at once, and the drawer then becomes invisible.
        for (const auto& [name, kind] : pages) {
            if (!drawer->property("opened").toBool()) openDrawer();
            QQuickItem* entry = itemBelow(content, QString::fromLatin1(name));
            QVERIFY2(entry, name);
            const std::size_t before = navigator.opened.size();
            view.click(entry);
            QCOMPARE(navigator.opened.size(), before + 1);
            QCOMPARE(media::routes::routeKind(navigator.opened.back()), kind);
            QTRY_COMPARE(drawer->property("visible").toBool(), false);
        }
        const std::vector<media::routes::Downloads> downloads = navigator.openedOf<media::routes::Downloads>();
        // The downloads route opened from the menu carries no download URL.
        QVERIFY(!downloads.back().downloadUrl);

        openDrawer();
        view.click(itemBelow(content, "accountLoginButton"));
        // "Account Login" opens the Telegram login route and closes the drawer.
        QVERIFY(std::holds_alternative<media::routes::TelegramLogin>(navigator.opened.back()));
        QTRY_COMPARE(drawer->property("visible").toBool(), false);

        // The support chat leaves the drawer open.
        openDrawer();
        const std::size_t opened = navigator.opened.size();
        view.click(itemBelow(content, "menuEntry-contactAdmin"));
        // Lets queued events run, so a close that had been asked for would already show.
        QTest::qWait(0);
        QCOMPARE(drawer->property("opened").toBool(), true);
        // The support chat pushes no route.
        QCOMPARE(navigator.opened.size(), opened);

        // Linked: the name, and no "Account Login".
        model->setAccountStatus(account(QStringLiteral("Mya Thandar"), QStringLiteral("+95 9 1234")));
        QCOMPARE(itemBelow(content, "accountStatusText")->property("text").toString(),
                 QStringLiteral("Mya Thandar"));
        QVERIFY(!itemBelow(content, "accountLoginButton")->isVisible());
        QVERIFY(view.screenshot("menu_drawer_linked"));

        // "Logout" closes the drawer and starts the sign-out.
        const int generation = app.account.sessionGeneration();
        view.click(itemBelow(content, "menuEntry-logout"));
        // The generation rises at once on click, while the local sign-out itself finishes later.
        QVERIFY(app.account.sessionGeneration() > generation);
        QTRY_COMPARE(drawer->property("visible").toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(app.account.isLocallySignedOut(), kWaitMs);
    }
};

SOLV_VIEW_TEST_MAIN(MenuDrawerTest)

#include "menu_drawer_test.moc"
