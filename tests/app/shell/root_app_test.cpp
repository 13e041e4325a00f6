// The root frame: first page, theme switching with its transition, the root navigator and its
// route table, and start-up reaching the root view in demo mode.
#include <QtQml/qqmlextensionplugin.h>
#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/catalogue/home_sections.h"
#include "app/media/link_rules.h"
#include "app/shell/app_services.h"
#include "app/shell/menu_drawer.h"
#include "app/shell/root_app.h"
#include "app/shell/route_table.h"
#include "app/shell/startup.h"
#include "app/ui/app_theme.h"
#include "app/ui/view_helpers.h"
#include "platform/async/promise.h"
#include "platform/engine/ui_binding.h"
#include "tests/support/app_view_test.h"
#include "tests/support/coro_wait.h"

Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_Shell_StartPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_DownloadsPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_PlaybackPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_TelegramPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_QrCodePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_VideoPlugin)

using namespace solv::shell;
using namespace solv::ui;
namespace routes = solv::media::routes;

Q_DECLARE_METATYPE(routes::Route)

namespace {

QColor pixelAt(QQuickWindow& window, int x, int y) {
    return window.grabWindow().pixelColor(x, y);
}

// How many items inside `frame` a screen reader is offered: those with an accessible interface
// that is not marked invisible.
int readableInside(QQuickItem* frame) {
    int count = 0;
    for (QQuickItem* item : solv::testing::itemsBelow(frame)) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
        if (node && node->isValid() && !node->state().invisible && !node->text(QAccessible::Name).isEmpty())
            ++count;
    }
    return count;
}

QStringList g_messages;
void captureMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg) g_messages << text;
}

// A film with one web source, which plays without a resolve.
solv::media::MediaItem playableFilm() {
    solv::media::MediaItem item;
    item.id = QStringLiteral("silent-horizon");
    item.title = QStringLiteral("Silent Horizon");
    item.watchLinks = {{QStringLiteral("HD"), QStringLiteral("http://127.0.0.1:9/film.mp4")}};
    return item;
}

// The application's services over a preferences file of their own, and the root frame shown with
// them in a window of its own.
struct ShownRootApp {
    QTemporaryDir dataHome;
    AppServices services{solv::engine::UiBinding::ensureInitialized().messenger(),
                         dataHome.filePath(QStringLiteral("shared_preferences.json"))};
    solv::testing::ViewFixture view;

    ShownRootApp(bool firebaseReady, QSize size) {
        services.provideTo(view.engine);
        view.show(createRootApp(&view.engine, firebaseReady), size);
    }
};

// Resolves every post to a stream that refuses connections once the test lets it go, showing
// "Preparing video" meanwhile when it has the dialogs.
class HeldResolver final : public solv::playback::StreamResolver {
public:
    solv::playback::ProgressDialogs* dialogs = nullptr;
    solv::async::Promise<void> release;
    int calls = 0;

    QCoro::Task<std::optional<solv::telegram::ResolvedStream>> resolve(QPointer<QObject>, QString,
                                                                       bool showProgress) override {
        ++calls;
        std::unique_ptr<solv::playback::ShownDialog> shown;
        if (showProgress && dialogs) shown = dialogs->showPreparingVideo();
        co_await release.wait();
        const QString url = QStringLiteral("http://127.0.0.1:9/film.mp4");
        co_return solv::telegram::ResolvedStream{url, url};
    }
};

// The visible item named `name` anywhere in the window, popups included, or null.
QQuickItem* findVisible(const ShownRootApp& app, const char* name) {
    for (QQuickItem* item : solv::testing::itemsBelow(app.view.window()->contentItem(), QLatin1String(name)))
        if (item->isVisible()) return item;
    return nullptr;
}

}  // namespace

class RootAppTest : public QObject {
    Q_OBJECT

private slots:
    void themesSwitchWithTheirTransition() {
        ShownRootApp app(false, {640, 400});
        QVERIFY(app.view.window());
        QQuickWindow& window = *app.view.window();
        QQuickItem* root = app.view.root();

        QVERIFY(root->findChild<QQuickItem*>(QStringLiteral("homeShell")));
        QCOMPARE(app.services.navigator.depth(), 1);

        auto& notifier = ThemeModeNotifier::instance();
        QCOMPARE(notifier.value(), ThemeMode::dark);
        QTRY_COMPARE(pixelAt(window, 5, 5), darkTheme().pageBackground);
        QVERIFY(app.view.screenshot("root_app_dark"));

        notifier.setValue(ThemeMode::light);
        // The colour moves over the transition instead of jumping.
        QCOMPARE(root->property("pageBackground").value<QColor>(), darkTheme().pageBackground);
        QTRY_COMPARE(pixelAt(window, 5, 5), lightTheme().pageBackground);
        QVERIFY(app.view.screenshot("root_app_light"));

        notifier.setValue(ThemeMode::dark);
        QTRY_COMPARE(pixelAt(window, 5, 5), darkTheme().pageBackground);
        QVERIFY(app.view.screenshot("root_app_dark_again"));
    }

    // The "Preparing video" dialog covers the routes while a resolve shows it, and only then.
    void preparingVideoDialog() {
        ShownRootApp app(false, {640, 400});
        QVERIFY(app.view.window());
        QObject* dialog = app.view.root()->findChild<QObject*>(QStringLiteral("preparingVideoDialog"));
        QVERIFY(dialog);
        QVERIFY(!dialog->property("visible").toBool());
        auto shown = app.services.preparingVideo.showPreparingVideo();
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(app.view.screenshot("root_app_preparing_video"));
        shown->remove();
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // While it is shown the dialog holds the keyboard: Space and Enter do not press the button
    // that had the focus under it.
    void preparingVideoDialogTakesTheKeys() {
        ShownRootApp app(false, {720, 860});
        QVERIFY(app.view.window());
        RootNavigator& navigator = app.services.navigator;
        QTRY_COMPARE(navigator.depth(), 1);
        QCoro::Task<void> closed = navigator.open(routes::TitleDetails{playableFilm()});
        QQuickItem* watch = nullptr;
        QTRY_VERIFY((watch = findVisible(app, "titleDetailsPrimary")));
        watch->forceActiveFocus();
        QVERIFY(watch->hasActiveFocus());

        auto shown = app.services.preparingVideo.showPreparingVideo();
        auto* dialog = app.view.root()->findChild<QObject*>(QStringLiteral("preparingVideoDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(!watch->hasActiveFocus());
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            QTest::keyPress(app.view.window(), key);
            QVERIFY(!watch->property("pressed").toBool());
            QTest::keyRelease(app.view.window(), key);
        }
        shown->remove();
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(navigator.depth(), 2);
    }

    // A second press of "Watch now" while the first resolves its post opens no second player:
    // "Preparing video" keeps the key from the button, and without the dialog the second action
    // finds its page covered by the first one's player.
    void watchNowPressedTwiceOpensOnePlayer_data() {
        QTest::addColumn<bool>("dialogShown");
        QTest::newRow("under the dialog") << true;
        QTest::newRow("without the dialog") << false;
    }
    void watchNowPressedTwiceOpensOnePlayer() {
        QFETCH(bool, dialogShown);
        ShownRootApp app(false, {720, 860});
        QVERIFY(app.view.window());
        HeldResolver resolver;
        if (dialogShown) resolver.dialogs = &app.services.preparingVideo;
        TitleMediaActions actions([&app, &resolver] {
            solv::playback::MediaActionServices services = app.services.mediaAction();
            services.resolver = &resolver;
            return services;
        });
        app.services.catalogueViews.mediaActions = &actions;
        RootNavigator& navigator = app.services.navigator;
        QTRY_COMPARE(navigator.depth(), 1);

        solv::media::MediaItem film = playableFilm();
        film.watchLinks = {{QStringLiteral("Telegram"),
                            QStringLiteral("https://%1/solvantine_samples/3")
                                .arg(solv::media::linkHosts().telegramPrimary())}};
        QCoro::Task<void> closed = navigator.open(routes::TitleDetails{film});
        QQuickItem* watch = nullptr;
        QTRY_VERIFY((watch = findVisible(app, "titleDetailsPrimary")) && watch->isEnabled());
        QQuickItem* stack = app.view.root()->findChild<QQuickItem*>(QStringLiteral("rootNavigator"));
        QTRY_VERIFY(!stack->property("busy").toBool());
        watch->forceActiveFocus();
        QSignalSpy clicks(watch, SIGNAL(clicked()));
        QTest::keyClick(app.view.window(), Qt::Key_Return);
        QTRY_COMPARE(resolver.calls, 1);
        QTest::keyClick(app.view.window(), Qt::Key_Return);
        // Under the dialog the key never reaches the button; without it, the second action runs
        // (the saved-copy check before the resolve answers from a worker, so it arrives later).
        QCOMPARE(clicks.count(), dialogShown ? 1 : 2);
        if (!dialogShown) QTRY_COMPARE(resolver.calls, 2);
        QCOMPARE(resolver.calls, dialogShown ? 1 : 2);

        resolver.release.setValue();
        QTRY_COMPARE(navigator.depth(), 3);
        // The player has tried its stream and given up: both actions are long over.
        QTRY_VERIFY(findVisible(app, "playerPanelTitle") &&
                    findVisible(app, "playerPanelTitle")->property("text").toString() ==
                        QStringLiteral("Playback interrupted"));
        QCOMPARE(navigator.depth(), 3);
        QCOMPARE(solv::testing::itemsBelow(app.view.root(), QStringLiteral("playerScreen")).size(), 1);
    }

    // Demo mode opens the home shell itself; a ready Firebase the sign-in gate, which here has no
    // Firebase user to be had and opens the home shell with the connection problem.
    void firstPageFollowsFirebase_data() {
        QTest::addColumn<bool>("firebaseReady");
        QTest::addColumn<QString>("status");
        QTest::newRow("demo mode") << false << "Demo mode";
        QTest::newRow("Firebase ready") << true << "Connection problem";
    }
    void firstPageFollowsFirebase() {
        QFETCH(bool, firebaseReady);
        QFETCH(QString, status);
        ShownRootApp app(firebaseReady, {480, 360});
        QVERIFY(app.view.window());
        QQuickItem* gate = app.view.root()->findChild<QQuickItem*>(QStringLiteral("signInGate"));
        QCOMPARE(gate != nullptr, firebaseReady);
        QQuickItem* shell = nullptr;
        QTRY_VERIFY((shell = solv::testing::itemBelow(app.view.root(), QStringLiteral("homeShell"))));
        QCOMPARE(shell->property("firebaseReady").toBool(), firebaseReady);
        // The menu is built after the shell's first frame.
        QObject* drawer = nullptr;
        QTRY_VERIFY((drawer = shell->findChild<QObject*>(QStringLiteral("menuDrawer"))));
        auto* menu = drawer->property("model").value<MenuDrawerModel*>();
        QVERIFY(menu);
        QTRY_COMPARE(menu->statusText(), status);
        QCOMPARE(app.services.navigator.depth(), 1);
    }

    void navigatorPushesAndPops() {
        ShownRootApp app(true, {320, 200});
        QVERIFY(app.view.window());
        auto* navigator = &app.services.navigator;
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

    // Every route has its page (a route the table leaves out fails here before any open), which
    // closes with its Back button and ends the wait of whoever opened it.
    void eachRouteOpensItsPage_data() {
        QTest::addColumn<routes::Route>("route");
        QTest::addColumn<QString>("title");
        // The page's object name, and its Back button's.
        QTest::addColumn<QString>("pageName");
        QTest::addColumn<QString>("backName");
        QTest::newRow("listing") << routes::Route(routes::CatalogListing{QStringLiteral("Drama"), {}, {}})
                                 << "Drama" << "catalogListingScreen" << "pageBack";
        QTest::newRow("category")
            << routes::Route(routes::Category{QStringLiteral("Movies"), solv::media::MediaType::movie})
            << "Movies" << "categoryPage" << "pageBack";
        QTest::newRow("favourites") << routes::Route(routes::Favorites{}) << "Favorites" << "favoritesPage"
                                    << "pageBack";
        QTest::newRow("search") << routes::Route(routes::CatalogSearch{}) << "Search" << "catalogSearchScreen"
                                << "pageBack";
    }
    void eachRouteOpensItsPage() {
        QFETCH(routes::Route, route);
        QFETCH(QString, title);
        QFETCH(QString, pageName);
        QFETCH(QString, backName);
        ShownRootApp app(false, {480, 360});
        QVERIFY(app.view.window());
        for (int kind = 0; kind < routes::kRouteKindCount; ++kind)
            QVERIFY(app.services.navigator.hasRoute(routes::RouteKind(kind)));
        RootNavigator& navigator = app.services.navigator;
        QTRY_COMPARE(navigator.depth(), 1);

        QCoro::Task<void> closed = navigator.open(route);
        QTRY_COMPARE(navigator.depth(), 2);
        QQuickItem* page = nullptr;
        QTRY_VERIFY((page = app.view.root()->findChild<QQuickItem*>(pageName)) && page->isVisible());
        QCOMPARE(page->property("title").toString(), title);
        QVERIFY(!closed.isReady());

        // Once the page has slid in.
        QQuickItem* stack = app.view.root()->findChild<QQuickItem*>(QStringLiteral("rootNavigator"));
        QTRY_VERIFY(!stack->property("busy").toBool());
        QQuickItem* back = page->findChild<QQuickItem*>(backName);
        app.view.click(back);
        QTRY_COMPARE(navigator.depth(), 1);
        QTRY_VERIFY(closed.isReady());
    }

    // The player and the recent-playback page are their own pages; Back closes them and ends the
    // wait of whoever opened them.
    void playbackRoutesOpenTheirPages_data() {
        QTest::addColumn<routes::Route>("route");
        QTest::addColumn<QString>("pageName");
        QTest::addColumn<QString>("backName");
        routes::Player player;
        player.source.title = QStringLiteral("Neon Harbor");
        player.url = QStringLiteral("http://127.0.0.1:9/film.mp4");
        QTest::newRow("recents") << routes::Route(routes::RecentPlayback{}) << "recentPlaybackPage" << "recentBack";
        QTest::newRow("player") << routes::Route(player) << "playerScreen" << "playerPanelBack";
    }
    void playbackRoutesOpenTheirPages() {
        QFETCH(routes::Route, route);
        QFETCH(QString, pageName);
        QFETCH(QString, backName);
        ShownRootApp app(false, {480, 360});
        QVERIFY(app.view.window());
        RootNavigator& navigator = app.services.navigator;
        QTRY_COMPARE(navigator.depth(), 1);
        QCoro::Task<void> closed = navigator.open(route);
        QTRY_COMPARE(navigator.depth(), 2);
        QQuickItem* page = nullptr;
        QTRY_VERIFY((page = app.view.root()->findChild<QQuickItem*>(pageName)) && page->isVisible());
        QQuickItem* stack = app.view.root()->findChild<QQuickItem*>(QStringLiteral("rootNavigator"));
        QTRY_VERIFY(!stack->property("busy").toBool());
        QQuickItem* back = nullptr;
        QTRY_VERIFY((back = solv::testing::itemBelow(page, backName)) && back->isVisible());
        app.view.click(back);
        QTRY_COMPARE(navigator.depth(), 1);
        QTRY_VERIFY(closed.isReady());
    }

    // A title opens its details page with the record it was given; Back closes it.
    void titleDetailsRouteOpensTheDetailsPage() {
        ShownRootApp app(false, {720, 860});
        RootNavigator& navigator = app.services.navigator;
        QTRY_COMPARE(navigator.depth(), 1);
        solv::media::MediaItem item;
        item.id = QStringLiteral("silent-horizon");
        item.title = QStringLiteral("Silent Horizon");
        QCoro::Task<void> closed = navigator.open(routes::TitleDetails{item});
        QQuickItem* page = nullptr;
        QTRY_VERIFY((page = app.view.root()->findChild<QQuickItem*>(QStringLiteral("titleDetailsPage"))) &&
                    page->isVisible());
        QCOMPARE(solv::testing::itemBelow(page, QStringLiteral("titleDetailsName"))->property("text").toString(),
                 item.title);
        QQuickItem* stack = app.view.root()->findChild<QQuickItem*>(QStringLiteral("rootNavigator"));
        QTRY_VERIFY(!stack->property("busy").toBool());
        app.view.click(solv::testing::itemBelow(page, QStringLiteral("titleDetailsBack")));
        QTRY_COMPARE(navigator.depth(), 1);
        QTRY_VERIFY(closed.isReady());
    }

    // The drawer's route to the downloads: nothing saved yet, and Back closes it.
    void downloadsRouteOpensTheDownloadsPage() {
        ShownRootApp app(false, {720, 860});
        RootNavigator& navigator = app.services.navigator;
        QTRY_COMPARE(navigator.depth(), 1);
        QCoro::Task<void> closed = navigator.open(routes::Downloads{});
        QQuickItem* page = nullptr;
        QTRY_VERIFY((page = app.view.root()->findChild<QQuickItem*>(QStringLiteral("downloadsPage"))) &&
                    page->isVisible());
        QTRY_VERIFY(solv::testing::itemBelow(page, QStringLiteral("savedEmpty"))->isVisible());
        QQuickItem* stack = app.view.root()->findChild<QQuickItem*>(QStringLiteral("rootNavigator"));
        QTRY_VERIFY(!stack->property("busy").toBool());
        app.view.click(solv::testing::itemBelow(page, QStringLiteral("downloadsBack")));
        QTRY_COMPARE(navigator.depth(), 1);
        QTRY_VERIFY(closed.isReady());
    }

    // The chooser route shows its dialog; its answer reaches whoever opened it once it has closed.
    void chooserRouteOpensTheDialog() {
        ShownRootApp app(false, {720, 860});
        RootNavigator& navigator = app.services.navigator;
        QTRY_COMPARE(navigator.depth(), 1);
        routes::SavedVideoChooser route;
        route.title = QStringLiteral("Silent Horizon");
        route.candidates = {{QStringLiteral("/v/a.vesk"), route.title, QString(64, u'a'), 5000}};
        route.isRequestCurrent = [] { return true; };
        QCoro::Task<void> closed = navigator.open(route);
        QQuickItem* online = nullptr;
        QTRY_VERIFY((online = solv::testing::itemBelow(app.view.window()->contentItem(),
                                                        QStringLiteral("savedVideoChooserOnline"))) &&
                    online->isVisible());
        QQuickItem* stack = app.view.root()->findChild<QQuickItem*>(QStringLiteral("rootNavigator"));
        QTRY_VERIFY(!stack->property("busy").toBool());
        app.view.click(online);
        QTRY_COMPARE(navigator.depth(), 1);
        QTRY_VERIFY(closed.isReady());
        QVERIFY(route.choice->has_value());
        QCOMPARE((*route.choice)->match, std::nullopt);
    }

    // The login route shows the login screen, which its Back button closes.
    void loginRouteOpensTheLoginScreen() {
        ShownRootApp app(false, {720, 860});
        RootNavigator& navigator = app.services.navigator;
        QTRY_COMPARE(navigator.depth(), 1);
        QCoro::Task<void> closed = navigator.open(routes::TelegramLogin{});
        QQuickItem* page = nullptr;
        QTRY_VERIFY((page = app.view.root()->findChild<QQuickItem*>(QStringLiteral("telegramLoginScreen"))) &&
                    page->isVisible());
        QQuickItem* stack = app.view.root()->findChild<QQuickItem*>(QStringLiteral("rootNavigator"));
        QTRY_VERIFY(!stack->property("busy").toBool());
        QQuickItem* back = solv::testing::itemBelow(page, QStringLiteral("account-login-back"));
        QVERIFY(back && back->isVisible());
        app.view.window()->grabWindow();
        app.view.click(back);
        QTRY_COMPARE(navigator.depth(), 1);
        QTRY_VERIFY(closed.isReady());
    }

    // A route without an entry opens nothing and is reported; release builds log it (debug builds
    // stop the process instead).
    void aMissingRouteIsReported() {
        RootNavigator navigator(nullptr);
        navigator.setRoute<routes::Favorites>([](const routes::Favorites&) { return RoutePage{}; });
        navigator.setMissingRoutePolicy(RootNavigator::MissingRoutePolicy::logError);
        QSignalSpy pushes(&navigator, &RootNavigator::pushRequested);
        g_messages.clear();
        auto previous = qInstallMessageHandler(captureMessages);
        QCoro::Task<void> opened = navigator.open(routes::TitleDetails{});
        qInstallMessageHandler(previous);
        QVERIFY(opened.isReady());
        QCOMPARE(pushes.size(), 0);
        QCOMPARE(g_messages.size(), 1);
        QVERIFY(g_messages.first().contains(QStringLiteral("titleDetails")));

        navigator.open(routes::Favorites{});
        QCOMPARE(pushes.size(), 1);
    }

    // The start scene draws the page background and the home's skeleton without the controls.
    void theStartSceneShowsTheSkeletonOnThePageBackground() {
        solv::testing::ViewFixture view;
        QVERIFY(view.show(createStartScene(&view.engine), {1280, 720}));
        QQuickItem* scene = view.root();
        QCOMPARE(scene->objectName(), QStringLiteral("startScene"));
        QCOMPARE(view.pixel(scene, {5, 5}), darkTheme().pageBackground);
        // The middle of the hero block, where the home's skeleton puts it.
        QCOMPARE(view.pixel(scene, {640, 290}), solv::catalogue::shimmerColours(true).base);
        QVERIFY(view.screenshot("start_scene"));
        // Rows below the window's edge are left out; they appear when the window grows (the
        // engine keeps the scene at the window's size). The middle of the third row's first poster:
        const QPoint thirdRowPoster{128, 1040};
        view.window()->resize(1280, 1200);
        scene->setSize({1280, 1200});
        QTRY_COMPARE(view.pixel(scene, thirdRowPoster), solv::catalogue::shimmerColours(true).base);
        QVERIFY(view.screenshot("start_scene_grown"));
        // The skeleton keeps the page's side padding (the home's) as the width changes, and the
        // page its colour as the theme changes.
        for (const qreal width : {1000.0, 1800.0}) {
            view.window()->resize(static_cast<int>(width), 720);
            scene->setSize({width, 720});
            const qreal padding = solv::ui::pageSidePadding(width);
            QTRY_COMPARE(view.pixel(scene, {padding - 1, 290}), darkTheme().pageBackground);
            QCOMPARE(view.pixel(scene, {padding + 1, 290}), solv::catalogue::shimmerColours(true).base);
            QCOMPARE(view.pixel(scene, {width - padding - 2, 290}), solv::catalogue::shimmerColours(true).base);
            QCOMPARE(view.pixel(scene, {width - padding + 1, 290}), darkTheme().pageBackground);
        }
        auto& notifier = ThemeModeNotifier::instance();
        QCOMPARE(notifier.value(), ThemeMode::dark);
        notifier.setValue(ThemeMode::light);
        QTRY_COMPARE(view.pixel(scene, {5, 5}), lightTheme().pageBackground);
        notifier.setValue(ThemeMode::dark);
        QTRY_COMPARE(view.pixel(scene, {5, 5}), darkTheme().pageBackground);
    }

    void startUpWithoutFirebaseRunsTheFrameInDemoMode() {
        // This build has no Firebase options, so the initialisation fails and the frame opens in
        // demo mode.
        auto& binding = solv::engine::UiBinding::ensureInitialized();
        binding.qmlEngine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QVERIFY(!binding.rootItem());
        runMain({});
        // The start scene stands in for the root frame, which is built only after its frame.
        QVERIFY(binding.placeholder());
        QCOMPARE(binding.placeholder()->objectName(), QStringLiteral("startScene"));
        QVERIFY(!binding.rootItem());
        QTRY_VERIFY(binding.rootItem());
        QVERIFY(!binding.placeholder());
        QCOMPARE(binding.rootItem()->property("firebaseReady").toBool(), false);
        QCOMPARE(binding.rootItem()->objectName(), QStringLiteral("rootApp"));
    }

    // The root's helper manager is what a helper-session reset stops.
    // A sign-out closes the pages and every dialog above the first page at once, and the locked
    // frame is hidden from accessibility, its children included.
    void signOutClosesEveryDialog() {
        QAccessible::setActive(true);
        ShownRootApp app(false, {720, 860});
        QVERIFY(app.view.window());
        RootNavigator& navigator = app.services.navigator;
        QTRY_COMPARE(navigator.depth(), 1);
        QQuickItem* frame = app.view.root()->findChild<QQuickItem*>(QStringLiteral("sessionOverlayFrame"));
        QCoro::Task<void> closed = navigator.open(routes::Downloads{});
        QQuickItem* page = nullptr;
        QTRY_VERIFY((page = app.view.root()->findChild<QQuickItem*>(QStringLiteral("downloadsPage"))) &&
                    page->isVisible());
        QObject* preparing = app.view.root()->findChild<QObject*>(QStringLiteral("preparingVideoDialog"));
        auto shown = app.services.preparingVideo.showPreparingVideo();
        QTRY_VERIFY(preparing->property("opened").toBool());
        // A notice stays through the sign-out, and must not be read out while it runs.
        app.services.notices.show(QStringLiteral("Tide deleted"));
        QTRY_VERIFY(readableInside(frame) > 0);

        app.services.shellViews.signOut();
        QTRY_COMPARE(navigator.depth(), 1);
        QTRY_VERIFY(!preparing->property("visible").toBool());
        QVERIFY(closed.isReady());
        QObject* termination = nullptr;
        for (QQuickItem* item : solv::testing::itemsBelow(app.view.window()->contentItem())) {
            if (item->objectName() == QStringLiteral("session-termination-screen")) termination = item;
        }
        QVERIFY(termination && qobject_cast<QQuickItem*>(termination)->isVisible());
        // Only the termination screen is read out: nothing of the first page beneath it.
        QCOMPARE(readableInside(frame), 0);
        QVERIFY(app.view.screenshot("root_app_signed_out_over_dialogs"));
        QAccessible::setActive(false);
    }

    // The drawer used and closed leaves the keyboard to the page opened next: Escape closes it.
    void escapeAfterTheDrawer() {
        ShownRootApp app(false, {640, 860});
        QQuickWindow* window = app.view.window();
        QVERIFY(window);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        RootNavigator& navigator = app.services.navigator;
        QTRY_COMPARE(navigator.depth(), 1);
        QQuickItem* shell = solv::testing::itemBelow(app.view.root(), QStringLiteral("homeShell"));
        QObject* drawer = nullptr;
        QTRY_VERIFY((drawer = shell->findChild<QObject*>(QStringLiteral("menuDrawer"))));
        QQuickItem* bar = solv::testing::itemBelow(shell, QStringLiteral("homeNavigationBar"));
        app.view.click(solv::testing::itemBelow(bar, QStringLiteral("homeNavItem-Menu")));
        QTRY_COMPARE(drawer->property("position").toReal(), 1.0);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(drawer->property("position").toReal(), 0.0);
        QTRY_VERIFY(!drawer->property("visible").toBool());

        app.view.click(solv::testing::itemBelow(bar, QStringLiteral("homeNavItem-Movies")));
        QTRY_COMPARE(navigator.depth(), 2);
        QQuickItem* stack = app.view.root()->findChild<QQuickItem*>(QStringLiteral("rootNavigator"));
        QTRY_VERIFY(!stack->property("busy").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(navigator.depth(), 1);
    }

    void aSessionResetStopsTheHelper() {
        QTemporaryDir dataHome;
        AppServices services(solv::engine::UiBinding::ensureInitialized().messenger(),
                             dataHome.filePath(QStringLiteral("shared_preferences.json")));
        const int before = services.helperManager.generation();
        try {
            solv::testing::waitFor(services.helperSession.reset());
        } catch (...) {
            // No host answers the secure session here; the stop runs all the same.
        }
        QCOMPARE(services.helperManager.generation(), before + 1);
    }
};

SOLV_APP_VIEW_TEST_MAIN(RootAppTest)

#include "root_app_test.moc"
