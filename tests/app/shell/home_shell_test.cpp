// The home shell: the first-screen choice, the nested subscriptions that feed the home, the
// header's badge and theme toggle, the bottom bar, and the shell in the root frame in demo mode
// over tests/fakes/studio_standin.py (offscreen, software scene graph), with screenshots.
#include <QtQml/qqmlextensionplugin.h>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <vector>

#include "app/catalogue/catalog_repository.h"
#include "app/services/studio_clients.h"
#include "app/shell/app_services.h"
#include "app/shell/home_shell.h"
#include "app/shell/root_app.h"
#include "app/shell/startup.h"
#include "app/ui/app_theme.h"
#include "app/ui/home_header.h"
#include "platform/engine/ui_binding.h"
#include "tests/app/services/studio_standin.h"
#include "tests/support/qml_scene.h"
#include "tests/support/recording_navigator.h"

// Checks the home shell from its pure parts up to the running app: the first-screen choice, the
// HomeFeed that feeds the home, the header's badge and theme toggle, and the bottom bar's actions.
// FakeSource factories hand out a fresh StreamController on every call, so a test can count how
// often each list was subscribed and see which streams are still listened to. The QML tests build
// a HomeShell with beginCreate, swap in the fake streams and only then call completeCreate,
// because the shell starts watching its lists when it completes. The QML plugins are imported
// statically so that "import Solvantine.Shell" resolves. Each AppServices writes its own
// preferences file inside the temporary XDG_DATA_HOME. ThemeModeNotifier is a shared singleton, so
// tests that change it set it back to dark.
Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv;
using namespace solv::shell;
using namespace solv::ui;
using media::GenreSection;
using catalogue::HomeData;
using media::MediaItem;
using media::PromoBanner;
using services::AccountStatus;
using testing::itemBelow;

namespace {

// Upper bound for waits on data that travels through the studio standin in demo mode, three times
// QTRY's default of 5000 ms.
constexpr int kWaitMs = 15000;

// Each call of a factory makes a stream of its own, as the repository does; the test delivers
// to whichever it likes and sees which ones are still listened to.
template <typename T>
struct FakeSource {
    // One controller per factory call, in call order: index 0 is the first subscription and back()
    // the newest. The source owns them, so a stream stays deliverable after the feed has moved on.
    std::vector<std::unique_ptr<async::StreamController<T>>> made;

    // The lambda captures this, so the FakeSource must stay where it is for as long as any factory
    // it handed out can still be called.
    std::function<async::Stream<T>()> factory() {
        return [this] {
            made.push_back(std::make_unique<async::StreamController<T>>());
            return made.back()->stream();
        };
    }
    // Counts factory calls, not live listeners: a stream that has been replaced still counts.
    int subscriptions() const { return int(made.size()); }
    // Only valid once the factory has been called at least once.
    async::StreamController<T>& latest() { return *made.back(); }
    // Only the newest stream is listened to.
    bool onlyLatestListened() const {
        // Written as i + 1 < size so that an empty vector skips the loop instead of wrapping the
        // unsigned size. With three streams, indexes 0 and 1 must be idle.
        for (size_t i = 0; i + 1 < made.size(); ++i) {
            if (made[i]->hasListener()) return false;
        }
        // With no stream made at all the answer is false, since nothing is listened to.
        return !made.empty() && made.back()->hasListener();
    }
    // Used after teardown or blocking to prove every subscription, old or new, has been cancelled.
    bool anyListened() const {
        for (const auto& controller : made) {
            if (controller->hasListener()) return true;
        }
        return false;
    }
};

// One FakeSource per list the home needs, so each list's subscription count can be followed on its
// own.
struct FakeCatalogue {
    FakeSource<QList<MediaItem>> titles;
    FakeSource<QList<PromoBanner>> promos;
    FakeSource<QList<GenreSection>> sections;

    // Brace initialisation fills HomeStreams in declaration order, so this order has to match its
    // fields: titles, promos, sections.
    HomeStreams streams() { return {titles.factory(), promos.factory(), sections.factory()}; }
    // titles, promos, sections
    QList<int> subscriptions() const {
        return {titles.subscriptions(), promos.subscriptions(), sections.subscriptions()};
    }
};

// The title text equals the id, so a poster's visible title can be matched against the id the test
// chose, as the Tab test does with "Genre 12 title 2".
MediaItem title(const QString& id) {
    MediaItem item;
    item.id = id;
    item.title = id;
    return item;
}

// Sections are compared by value in the feed test, so id and title are both set from the one
// argument.
GenreSection section(const QString& id) {
    GenreSection s;
    s.id = id;
    s.title = id;
    return s;
}

// Builds one document of the standin's "media" collection; quality is always "HD".
QJsonObject titleJson(const QString& id, const QString& name, const QString& type, const QJsonArray& genres) {
    return {{"id", id}, {"title", name}, {"type", type}, {"genres", genres}, {"quality", "HD"}};
}

// A HomeShell over the engine's services whose lists are the test's own, shown in an active
// window (keyboard tests); null when it did not come up.
QQuickItem* showHomeShell(testing::ViewFixture& view, FakeCatalogue& catalogue, bool firebaseReady) {
    // The component uses the fixture's engine, so it sees whatever the test has provided to that
    // engine beforehand.
    QQmlComponent component(&view.engine);
    // The QML source is built inline with firebaseReady written in as a true or false literal. The
    // qrc URL names the component for relative lookups and error messages.
    component.setData(QByteArray("import Solvantine.Shell\nHomeShell { firebaseReady: ") +
                          (firebaseReady ? "true" : "false") + " }\n",
                      QUrl(QStringLiteral("qrc:/home_shell_test/Shown.qml")));
    // beginCreate leaves the shell incomplete, so its model can still be given the test's streams
    // before it starts watching.
    auto* shell = qobject_cast<QQuickItem*>(component.beginCreate(view.engine.rootContext()));
    if (!shell) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    // The HomeShellModel is a child object of the shell; after this, its subscriptions go to the
    // FakeCatalogue's factories.
    shell->findChild<HomeShellModel*>()->setStreams(catalogue.streams());
    component.completeCreate();
    // Shown at 430x760; the third argument asks for an active window, which the keyboard tests
    // need.
    return view.show(shell, {430, 760}, true) ? shell : nullptr;
}

}  // namespace

class HomeShellTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;
    // Kept as a member rather than a local, so the standin outlives the demo test function and is
    // torn down in cleanupTestCase.
    std::unique_ptr<testing::StudioStandin> studio_;

private slots:
    // Runs once before any test.
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        // Points XDG_DATA_HOME at the temporary directory, so preferences written by the app go
        // there and are removed with the directory.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
    }

    void cleanupTestCase() { studio_.reset(); }

    // A row expects the blocked screen only when the backend is ready and a disabled status is
    // known. Demo mode and an unknown status both keep the home.
    void chooseHomeScreen_data() {
        QTest::addColumn<bool>("firebaseReady");
        QTest::addColumn<bool>("hasStatus");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("demo mode") << false << false << false << false;
        QTest::newRow("demo mode ignores a disabled status") << false << true << true << false;
        QTest::newRow("status not known yet") << true << false << false << false;
        QTest::newRow("active account") << true << true << false << false;
        QTest::newRow("disabled account") << true << true << true << true;
    }

    void chooseHomeScreen() {
        QFETCH(bool, firebaseReady);
        QFETCH(bool, hasStatus);
        QFETCH(bool, disabled);
        QFETCH(bool, blocked);
        std::optional<AccountStatus> status;
        // Only the disabled flag differs between rows; the id and reason are fixed sample values.
        if (hasStatus) status = AccountStatus{"uid", disabled, "Too many devices", {}, {}, false};
        // Only the blocked-or-not outcome is checked; which other screen is chosen is not told
        // apart.
        QCOMPARE(solv::shell::chooseHomeScreen(firebaseReady, status) == HomeScreen::accountBlocked, blocked);
    }

    void feedResubscribesEverythingInsideTheStreamThatDelivered() {
        FakeCatalogue catalogue;
        QList<HomeData> published;
        // backendReady is false and every published snapshot is recorded. The feed sits in a
        // unique_ptr so it can be destroyed partway through the test.
        auto feed = std::make_unique<HomeFeed>(
            catalogue.streams(), false, [&published](const HomeData& data) { published.append(data); });
        // Construction subscribes each of the three lists exactly once.
        QCOMPARE(catalogue.subscriptions(), (QList<int>{1, 1, 1}));
        QVERIFY(feed->data().loading);
        QVERIFY(feed->data().items.isEmpty());
        QVERIFY(!feed->data().backendReady);

        // Sections deliver first: nothing inside them to renew. Titles are still loading.
        catalogue.sections.latest().add({section("g1")});
        QCOMPARE(catalogue.subscriptions(), (QList<int>{1, 1, 1}));
        QCOMPARE(published.size(), 1);
        QVERIFY(published.last().loading);
        QCOMPARE(published.last().sections, (QList<GenreSection>{section("g1")}));

        // Promos renew the sections, which keep their list until the new stream delivers.
        catalogue.promos.latest().add({PromoBanner{"Offer", "", ""}});
        // {1, 1, 2}: the promo delivery called the sections factory a second time, while titles
        // and promos kept their first streams.
        QCOMPARE(catalogue.subscriptions(), (QList<int>{1, 1, 2}));
        QVERIFY(catalogue.sections.onlyLatestListened());
        QCOMPARE(published.last().promos.size(), 1);
        QCOMPARE(published.last().sections, (QList<GenreSection>{section("g1")}));
        catalogue.sections.made.front()->add({section("stale")});  // the old stream no longer counts
        // Checked through data() as well as the published list: the delivery on the replaced
        // stream changed nothing.
        QCOMPARE(feed->data().sections, (QList<GenreSection>{section("g1")}));

        // Titles renew promos and sections.
        catalogue.titles.latest().add({title("t1"), title("t2")});
        // {1, 2, 3}: the titles delivery renewed promos once (1 to 2) and sections once (2 to 3),
        // and ended loading.
        QCOMPARE(catalogue.subscriptions(), (QList<int>{1, 2, 3}));
        QVERIFY(catalogue.promos.onlyLatestListened());
        QVERIFY(catalogue.sections.onlyLatestListened());
        QVERIFY(!published.last().loading);
        QCOMPARE(published.last().items, (QList<MediaItem>{title("t1"), title("t2")}));
        QCOMPARE(published.last().promos.size(), 1);

        // A delivery on the current sections stream renews nothing, and the titles are kept.
        catalogue.sections.latest().add({section("g2")});
        QCOMPARE(catalogue.subscriptions(), (QList<int>{1, 2, 3}));
        QCOMPARE(published.last().sections, (QList<GenreSection>{section("g2")}));
        QCOMPARE(published.last().items.size(), 2);

        // The subscriptions end with the home body.
        feed.reset();
        // Destroying the feed cancels every stream it ever held, old and current.
        QVERIFY(!catalogue.titles.anyListened());
        QVERIFY(!catalogue.promos.anyListened());
        QVERIFY(!catalogue.sections.anyListened());
    }

    void feedStopsLoadingWhenTheTitlesFail() {
        FakeCatalogue catalogue;
        // backendReady is true here, and an empty publish callback is accepted.
        HomeFeed feed(catalogue.streams(), true, {});
        QVERIFY(feed.data().backendReady);
        // A titles error ends loading with no items, and still renews promos and sections, giving
        // {1, 2, 2}.
        catalogue.titles.latest().addError(std::make_exception_ptr(std::runtime_error("offline")));
        QVERIFY(!feed.data().loading);
        QVERIFY(feed.data().items.isEmpty());
        QCOMPARE(catalogue.subscriptions(), (QList<int>{1, 2, 2}));

        // The titles stream is still taken after an error: a later value shows up, and a second
        // error leaves it shown.
        catalogue.titles.latest().add({title("t1")});
        catalogue.titles.latest().addError(std::make_exception_ptr(std::runtime_error("offline")));
        QCOMPARE(feed.data().items, (QList<MediaItem>{title("t1")}));  // a failure keeps what is shown
    }

    void headerBadge_data() {
        QTest::addColumn<bool>("backendReady");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("colour");
        // A connected badge uses the theme's primary colour; demo mode uses a fixed amber.
        QTest::newRow("connected") << true << "icons/cloud_done.svg" << AppTheme::instance().primary();
        QTest::newRow("demo mode") << false << "icons/cloud_off.svg" << QColor("#FFC857");
    }

    void headerBadge() {
        QFETCH(bool, backendReady);
        QFETCH(QString, icon);
        QFETCH(QColor, colour);
        HomeHeaderModel header;
        header.setBackendReady(backendReady);
        QCOMPARE(header.badgeIcon(), icon);
        QCOMPARE(header.badgeColor(), colour);
        // Background and border keep the badge colour's RGB at alpha 0.16 and 0.38. Alpha is
        // compared within 0.001 because alphaF comes back from QColor's integer storage.
        QCOMPARE(header.badgeBackground().rgb(), colour.rgb());
        QVERIFY(std::abs(header.badgeBackground().alphaF() - 0.16) < 0.001);
        QCOMPARE(header.badgeBorder().rgb(), colour.rgb());
        QVERIFY(std::abs(header.badgeBorder().alphaF() - 0.38) < 0.001);
    }

    // The label names the mode a click would switch to. System starts like light: its label is
    // "Dark mode" and one toggle gives dark.
    void themeToggle_data() {
        QTest::addColumn<ThemeMode>("start");
        QTest::addColumn<QString>("label");
        QTest::addColumn<ThemeMode>("afterOne");
        QTest::addColumn<QString>("labelAfterOne");
        QTest::newRow("dark") << ThemeMode::dark << "Light mode" << ThemeMode::light << "Dark mode";
        QTest::newRow("light") << ThemeMode::light << "Dark mode" << ThemeMode::dark << "Light mode";
        QTest::newRow("system") << ThemeMode::system << "Dark mode" << ThemeMode::dark << "Light mode";
    }

    void themeToggle() {
        QFETCH(ThemeMode, start);
        QFETCH(QString, label);
        QFETCH(ThemeMode, afterOne);
        QFETCH(QString, labelAfterOne);
        // The notifier is the process-wide singleton that the header reads.
        auto& notifier = ThemeModeNotifier::instance();
        notifier.setValue(start);
        HomeHeaderModel header;
        // Each toggle must emit exactly one themeChanged.
        QSignalSpy changes(&header, &HomeHeaderModel::themeChanged);
        QCOMPARE(header.themeToggleLabel(), label);
        header.toggleTheme();
        QCOMPARE(notifier.value(), afterOne);
        QCOMPARE(header.themeToggleLabel(), labelAfterOne);
        QCOMPARE(changes.size(), 1);
        header.toggleTheme();
        // Two toggles bring dark or light back to where they started, but system ends at light,
        // not system.
        QCOMPARE(notifier.value(), start == ThemeMode::system ? ThemeMode::light : start);
        // Reset so later tests start in dark mode.
        notifier.setValue(ThemeMode::dark);
    }

    void navigationBar() {
        QStringList labels;
        QList<bool> selected;
        // items() is static and needs no navigator; only "Home" is selected.
        for (const QVariant& item : HomeNavigationModel::items()) {
            labels.append(item.toMap().value("label").toString());
            selected.append(item.toMap().value("selected").toBool());
        }
        QCOMPARE(labels, (QStringList{"Home", "Movies", "Series", "Favorite", "Menu"}));
        QCOMPARE(selected, (QList<bool>{true, false, false, false, false}));

        testing::RecordingNavigator navigator;
        HomeNavigationModel bar(navigator);
        QSignalSpy menu(&bar, &HomeNavigationModel::menuRequested);
        QSignalSpy pages(&bar, &HomeNavigationModel::pageRequested);
        // Activating all five entries in turn gives: Home does nothing, Movies and Series open
        // Category routes, Favorite opens Favorites, and Menu emits menuRequested. That is 1 menu
        // request and 3 page requests.
        for (int i = 0; i < 5; ++i) bar.activate(i);
        QCOMPARE(menu.size(), 1);
        QCOMPARE(pages.size(), 3);
        QCOMPARE(navigator.opened.size(), std::size_t(3));
        const std::vector<media::routes::Category> categories = navigator.openedOf<media::routes::Category>();
        QCOMPARE(categories.size(), std::size_t(2));
        QCOMPARE(categories[0].title, QStringLiteral("Movies"));
        QCOMPARE(categories[0].mediaType, media::MediaType::movie);
        QCOMPARE(categories[1].title, QStringLiteral("Series"));
        QCOMPARE(categories[1].mediaType, media::MediaType::series);
        // Favorite is the last entry that navigates, so its route is the last one opened.
        QVERIFY(std::holds_alternative<media::routes::Favorites>(navigator.opened.back()));
    }

    // An account that becomes disabled while the drawer is open sees only the blocked screen.
    void blockingClosesTheDrawer() {
        // An AppServices with its own preferences file, so this test does not read settings left
        // by another.
        AppServices app(engine::UiBinding::ensureInitialized().messenger(),
                        dataHome_.filePath(QStringLiteral("blocking_preferences.json")));
        testing::ViewFixture view;
        // The engine gets the app's services before any shell component is created on it.
        app.provideTo(view.engine);
        QQmlComponent component(&view.engine);
        component.setData("import Solvantine.Shell\nHomeShell { firebaseReady: true }\n",
                          QUrl(QStringLiteral("qrc:/home_shell_test/Blocking.qml")));
        // The shell's lists are the test's own before the shell completes and starts watching.
        FakeCatalogue catalogue;
        auto* shell = qobject_cast<QQuickItem*>(component.beginCreate(view.engine.rootContext()));
        QVERIFY2(shell, qPrintable(component.errorString()));
        auto* model = shell->findChild<HomeShellModel*>();
        QVERIFY(model);
        model->setStreams(catalogue.streams());
        component.completeCreate();
        // The menu is not built with the shell: it follows the shell's first frame.
        QVERIFY(!shell->findChild<QObject*>("menuDrawer"));
        // Shown without the active-window flag, since no keys are sent here.
        QVERIFY(view.show(shell, {430, 900}));
        QVERIFY(!model->blocked());

        QObject* drawer = nullptr;
        // The double parentheses keep the assignment as the loop condition. QTRY polls until the
        // drawer has been built after the first frame.
        QTRY_VERIFY((drawer = shell->findChild<QObject*>("menuDrawer")));
        // The drawer is opened through its invokable QML method, as a user click would.
        QMetaObject::invokeMethod(drawer, "open");
        QTRY_COMPARE(drawer->property("opened").toBool(), true);

        AccountStatus status;
        status.id = QStringLiteral("uid-1");
        status.disabled = true;
        status.disabledReason = QStringLiteral("Blocked while the menu was open.");
        // blocked() turns true at once, while the drawer hides later, hence the QTRY on its
        // visibility.
        model->setAccountStatus(status);
        QVERIFY(model->blocked());
        QTRY_COMPARE(drawer->property("visible").toBool(), false);
        QQuickItem* blocked = itemBelow(shell, "accountBlockedScreen");
        QVERIFY(blocked);
        QVERIFY(blocked->isVisible());
        // Blocking also ends the home feed's subscriptions: no titles stream is listened to.
        QVERIFY(!catalogue.titles.anyListened());
    }

    // A newer build published: the home shows the update notice once, as a dialog over the home.
    // "Later" closes an optional one; a required one stays through Escape and opens the page.
    void updateNoticeOpensOnce_data() {
        QTest::addColumn<bool>("required");
        QTest::newRow("optional") << false;
        QTest::newRow("required") << true;
    }
    void updateNoticeOpensOnce() {
        QFETCH(bool, required);
        AppServices app(engine::UiBinding::ensureInitialized().messenger(),
                        dataHome_.filePath(QStringLiteral("update_preferences.json")));
        int reads = 0;
        QStringList opened;
        // The published build 2040 and version 1.0.23 are above the installed 2033 and 1.0.22, so
        // the notice applies.
        const QVariantMap release{{"enabled", true},
                                  {"version", "1.0.23"},
                                  {"buildNumber", 2040},
                                  {"required", required},
                                  {"linuxDownloadUrl", "https://example.org/get"}};
        // The update hooks are replaced before the services reach the engine, so the shell's check
        // uses these coroutines rather than real reads.
        app.shellViews.updates.readInstalledAppInfo = []() -> QCoro::Task<InstalledAppInfo> {
            co_return InstalledAppInfo{QStringLiteral("1.0.22"), 2033, QStringLiteral("linux")};
        };
        // The release map is copied into the lambda, and reads counts how often the shell fetched
        // the document.
        app.shellViews.updates.readUpdateDocument = [&reads, release]() -> QCoro::Task<QVariantMap> {
            ++reads;
            co_return QVariantMap(release);
        };
        // Records each URL the dialog asks to open instead of opening it.
        app.shellViews.updates.openUpdatePage = [&opened](QString url) -> QCoro::Task<void> {
            opened << url;
            co_return;
        };
        testing::ViewFixture view;
        app.provideTo(view.engine);
        FakeCatalogue catalogue;
        QQuickItem* shell = showHomeShell(view, catalogue, true);
        QVERIFY(shell);

        QObject* dialog = nullptr;
        // Polls until the dialog exists and reports opened.
        QTRY_VERIFY((dialog = shell->findChild<QObject*>(QStringLiteral("updateNoticeDialog"))) &&
                    dialog->property("opened").toBool());
        // The dialog's content is looked up under the window's content item rather than under the
        // shell, since popups are shown in the window's overlay.
        QQuickItem* overlay = view.window()->contentItem();
        QVERIFY(itemBelow(overlay, "app-update-card")->isVisible());
        QVERIFY(view.screenshot(required ? "home_update_required" : "home_update_optional"));
        // A required notice hides "Later", ignores Escape, and stays open after "Open" has passed
        // the download URL on.
        if (required) {
            QVERIFY(!itemBelow(overlay, "app-update-later")->isVisible());
            QTest::keyClick(view.window(), Qt::Key_Escape);
            QVERIFY(dialog->property("visible").toBool());
            view.click(itemBelow(overlay, "app-update-open"));
            QTRY_COMPARE(opened, QStringList{"https://example.org/get"});
            QVERIFY(dialog->property("visible").toBool());
        } else {
            view.click(itemBelow(overlay, "app-update-later"));
            QTRY_VERIFY(!dialog->property("visible").toBool());
            QVERIFY(opened.isEmpty());
        }
        // Later frames check nothing again and open nothing more.
        QSignalSpy frames(view.window(), &QQuickWindow::frameSwapped);
        view.window()->update();
        QTRY_VERIFY(!frames.isEmpty());
        QCOMPARE(reads, 1);
        QCOMPARE(shell->findChildren<QObject*>(QStringLiteral("updateNoticeDialog")).size(), 1);
    }

    // Tab walks the whole home: the header's buttons, the promos, every poster row (the list
    // builds rows only near its view, so the focused one scrolls into view) and the bottom bar.
    // Space on a poster opens its details.
    void tabReachesEveryTile() {
        AppServices app(engine::UiBinding::ensureInitialized().messenger(),
                        dataHome_.filePath(QStringLiteral("tab_preferences.json")));
        testing::ViewFixture view;
        app.provideTo(view.engine);
        FakeCatalogue catalogue;
        // Demo mode (firebaseReady false) is enough here, since the lists come from the fake
        // catalogue.
        QQuickItem* shell = showHomeShell(view, catalogue, false);
        QVERIFY(shell);
        // A row per genre, each of two titles: far more rows than a window holds.
        QList<MediaItem> titles;
        // Twelve genres of two series each give 24 titles and one row per genre, far more rows
        // than the 760-pixel window holds.
        for (int genre = 1; genre <= 12; ++genre) {
            for (int n = 1; n <= 2; ++n) {
                MediaItem item = title(QStringLiteral("Genre %1 title %2").arg(genre).arg(n));
                item.type = media::MediaType::series;
                item.genres = {QStringLiteral("Genre %1").arg(genre)};
                titles.append(item);
            }
        }
        catalogue.titles.latest().add(titles);
        catalogue.promos.latest().add({PromoBanner{"Offer", "New every Friday", "https://example.org"}});
        // Waits until at least one poster exists before tabbing.
        QTRY_VERIFY(itemBelow(shell, "posterCard"));

        QSignalSpy pushes(&app.navigator, &RootNavigator::pushRequested);
        QStringList reached;
        QQuickWindow* window = view.window();
        // Stops once the bar's Menu item is reached, or after 120 presses, so a focus chain that
        // never gets there ends rather than looping.
        while (!reached.contains("homeNavItem-Menu") && reached.size() < 120) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem* focused = window->activeFocusItem();
            QVERIFY(focused);
            reached << focused->objectName();
            // The last poster of the last row is the one that would be off screen if focus did not
            // scroll the list.
            if (focused->objectName() == "posterCard" &&
                itemBelow(focused, "posterCardTitle")->property("text").toString() == "Genre 12 title 2") {
                // What has the keyboard is in view, and Space opens it.
                const QRectF box = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
                QVERIFY(QRectF(0, 0, window->width(), window->height()).contains(box.center()));
                QTest::keyClick(window, Qt::Key_Space);
                // Space on the poster pushes one page; this is the only push expected in the whole
                // walk.
                QTRY_COMPARE(pushes.size(), 1);
            }
        }
        const QString chain = reached.join(", ");
        QVERIFY2(reached.contains("homeMenuButton"), qPrintable(chain));
        QVERIFY2(reached.contains("catalog-search-open"), qPrintable(chain));
        QVERIFY2(reached.contains("promoCard"), qPrintable(chain));
        QVERIFY2(pushes.size() == 1, qPrintable(chain));
        QVERIFY2(reached.contains("homeNavItem-Movies"), qPrintable(chain));
        // The first argument of the first push is the pushed page's URL, which names the title
        // details page.
        QVERIFY(pushes.first().first().toUrl().toString().contains("TitleDetails"));
    }

    // Demo mode: the root frame opens the home shell, which shows what the catalogue serves.
    void demoModeShowsTheCatalogue() {
        // Starts the standin and points the studio clients at its origin, so the app's catalogue
        // reads are served by it.
        studio_ = std::make_unique<testing::StudioStandin>();
        services::setStudioApiOriginOverride(studio_->origin());
        QJsonArray media;
        const QStringList names{"Silent Horizon", "Neon Harbor",   "Crimson Alley",
                                "Paper Moons",    "Iron Orchard",  "Glass Rivers",
                                "Northbound",     "The Long Tide", "Ember Falls"};
        // Nine titles: those with i % 3 == 1 (Neon Harbor, Iron Orchard, The Long Tide) are series
        // and the rest movies. Odd i are Drama, even i are Action and Sci-Fi.
        for (int i = 0; i < names.size(); ++i) {
            media.append(titleJson(QStringLiteral("m%1").arg(i), names.at(i), i % 3 == 1 ? "series" : "movie",
                                   i % 2 ? QJsonArray{"Drama"} : QJsonArray{"Action", "Sci-Fi"}));
        }
        studio_->setCollection("media", media);
        studio_->setCollection("ads", {QJsonObject{{"title", "Weekend premieres"},
                                                   {"subtitle", "New films every Friday"},
                                                   {"actionUrl", "https://example.org"}}});
        // One visible genre section, "scifi", at order 0.
        studio_->setCollection(
            "genre_sections",
            {QJsonObject{
                {"id", "scifi"}, {"kind", "genre"}, {"title", "Sci-Fi"}, {"order", 0}, {"visible", true}}});

        // Starts dark so the first screenshot and the later switch to light are predictable.
        ThemeModeNotifier::instance().setValue(ThemeMode::dark);
        AppServices app(engine::UiBinding::ensureInitialized().messenger(),
                        dataHome_.filePath(QStringLiteral("shared_preferences.json")));
        testing::ViewFixture view;
        app.provideTo(view.engine);
        // The root frame is shown at 430x900 and brings up the home shell on its own.
        QVERIFY(view.show(createRootApp(&view.engine, false), {430, 900}));
        QQuickWindow& window = *view.window();

        QQuickItem* shell = itemBelow(view.root(), "homeShell");
        QVERIFY(shell);
        QCOMPARE(shell->property("firebaseReady").toBool(), false);
        // Only the home is on the navigator's stack.
        QCOMPARE(app.navigator.depth(), 1);
        auto* model = shell->property("model").value<HomeShellModel*>();
        QVERIFY(model);
        // Waits for all nine served titles; the section and the promo each arrive on their own
        // streams and are waited for separately.
        QTRY_VERIFY_WITH_TIMEOUT(model->homeData().value<HomeData>().items.size() == names.size(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(model->homeData().value<HomeData>().sections.size() == 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(model->homeData().value<HomeData>().promos.size() == 1, kWaitMs);
        // Demo mode keeps backendReady false even though data arrives.
        QVERIFY(!model->homeData().value<HomeData>().backendReady);

        QQuickItem* homeView = shell->property("homeView").value<QQuickItem*>();
        QVERIFY(homeView);
        QTRY_VERIFY(itemBelow(homeView, "catalog-section-scifi"));
        // The newest-movies row is present although the standin serves no such section, so it is
        // built from the titles themselves.
        QVERIFY(itemBelow(homeView, "catalog-section-__newest_movies"));
        QVERIFY(itemBelow(homeView, "demoModeBanner")->isVisible());
        // Same amber as the demo-mode row of the badge test.
        QCOMPARE(itemBelow(homeView, "connectionBadgeIcon")->property("color").value<QColor>(),
                 QColor("#FFC857"));

        // Both "Menu" buttons open the one drawer; "Home" does nothing.
        QObject* drawer = nullptr;
        QTRY_VERIFY((drawer = shell->findChild<QObject*>("menuDrawer")));
        QQuickItem* bar = itemBelow(shell, "homeNavigationBar");
        view.click(itemBelow(bar, "homeNavItem-Home"));
        // A click that should change nothing cannot be waited for with QTRY, so a short fixed wait
        // comes before the checks.
        QTest::qWait(50);
        QCOMPARE(drawer->property("opened").toBool(), false);
        QCOMPARE(app.navigator.depth(), 1);
        view.click(itemBelow(homeView, "homeMenuButton"));
        QTRY_COMPARE(drawer->property("opened").toBool(), true);
        QMetaObject::invokeMethod(drawer, "close");
        QTRY_COMPARE(drawer->property("visible").toBool(), false);
        view.click(itemBelow(bar, "homeNavItem-Menu"));
        QTRY_COMPARE(drawer->property("opened").toBool(), true);
        QVERIFY(view.screenshot("home_shell_drawer"));
        QMetaObject::invokeMethod(drawer, "close");
        QTRY_COMPARE(drawer->property("visible").toBool(), false);

        // New lists rebuild the home's content, not the home, the bar or the drawer.
        studio_->setCollection("genre_sections", {});
        // New streams from a fresh repository with a cache of its own, now that the standin serves
        // no genre sections.
        model->setStreams(HomeStreams::fromRepository(std::make_shared<const catalogue::CatalogRepository>(
            app.firebase, std::make_shared<catalogue::CatalogCache>())));
        QTRY_VERIFY_WITH_TIMEOUT(model->homeData().value<HomeData>().items.size() == names.size(), kWaitMs);
        // The scifi row disappears once the new lists arrive.
        QTRY_VERIFY_WITH_TIMEOUT(!itemBelow(homeView, "catalog-section-scifi"), kWaitMs);
        // The same home view, bar and drawer objects remain: only the content under the home was
        // rebuilt.
        QCOMPARE(shell->property("homeView").value<QQuickItem*>(), homeView);
        QCOMPARE(itemBelow(shell, "homeNavigationBar"), bar);
        QCOMPARE(shell->findChild<QObject*>("menuDrawer"), drawer);

        QTest::qWait(600);  // the rows' entrance
        QVERIFY(view.screenshot("home_shell_demo_dark"));

        // The header's toggle switches the whole frame to the light theme.
        view.click(itemBelow(homeView, "themeToggle"));
        QCOMPARE(ThemeModeNotifier::instance().value(), ThemeMode::light);
        // The top-left pixel turning the light page background shows the whole frame repainted in
        // the light theme.
        QTRY_COMPARE(window.grabWindow().pixelColor(4, 4), lightTheme().pageBackground);
        QTest::qWait(300);
        QVERIFY(view.screenshot("home_shell_demo_light"));
        // Back to dark for whatever runs after.
        ThemeModeNotifier::instance().setValue(ThemeMode::dark);
    }
};

SOLV_VIEW_TEST_MAIN(HomeShellTest)

#include "home_shell_test.moc"
