// The heart button in a real window (offscreen, software scene graph), the root frame's notice,
// and the start-up wiring of the library into the account service.
#include <QtQml/qqmlextensionplugin.h>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "app/library/account_library.h"
#include "app/library/favorite_toggle.h"
#include "app/library/library_stores.h"
#include "app/services/account_hooks.h"
#include "app/shell/app_services.h"
#include "app/shell/startup.h"
#include "app/ui/notices.h"
#include "platform/engine/ui_binding.h"
#include "platform/preferences/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qml_scene.h"

// Each Solvantine QML module used by the button and the root app is brought in as a static plugin
// here, so that their imports resolve in the test's engines.
Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv::library;
using namespace solv::media;
using solv::preferences::PreferencesStore;
using solv::shell::AppServices;
using solv::ui::Notices;

namespace {

// The application's services over a preferences file of the test.
std::unique_ptr<AppServices> g_app;

// The heart button over a backdrop, in a window of its own.
std::unique_ptr<solv::testing::ViewFixture> showButton() {
    // The backdrop is not pink, so the outlined heart shows it at its centre. The title map gives
    // the id 'm1' and the type 'series' that heartFollowsTheFavorites reads back from the model.
    const QByteArray qml =
        "import QtQuick\nimport Solvantine.Library\n"
        "Rectangle { color: '#41546B'\n"
        "  FavoriteToggleButton { anchors.centerIn: parent; title: ({ id: 'm1', title: 'Tide', type: "
        "'series' }) }\n"
        "}\n";
    auto shown = std::make_unique<solv::testing::ViewFixture>();
    // The services are provided before show() so that the QML finds them when it is created. This
    // also means showButton needs g_app, which initTestCase builds.
    g_app->provideTo(shown->engine);
    shown->show(qml, QSize(120, 80));
    return shown;
}

// Accepts a band rather than one exact colour: red above 200, green below 140, blue from 101 to
// 189. The backdrop #41546B has red 0x41 = 65, so it never passes.
bool isPink(const QColor& color) {
    return color.red() > 200 && color.green() < 140 && color.blue() > 100 && color.blue() < 190;
}

// QStringList::filter keeps keys containing the prefix anywhere, case-sensitively. An empty result
// means nothing was stored for any owner.
QStringList libraryKeys() {
    return g_app->preferences.keys().filter(QStringLiteral("accountLibrary.v1."));
}

}  // namespace

// All tests share g_app. cleanup() unbinds the owner and dismisses the notice, so each test starts
// signed out with no notice showing.
class LibraryViewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Set before AppServices is built, so that anything placed under the data location goes
        // into the temporary directory.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
        // The preferences file lives in the fresh temporary directory, so the run starts with no
        // stored library keys.
        g_app = std::make_unique<AppServices>(solv::engine::UiBinding::ensureInitialized().messenger(),
                                              m_dir.filePath(QStringLiteral("shared_preferences.json")));
    }
    // Runs while m_dir still exists, so the services are destroyed before their directory is
    // removed.
    void cleanupTestCase() { g_app.reset(); }

    void cleanup() {
        g_app->library.bindOwner(std::nullopt);
        g_app->notices.dismiss();
    }

    void withoutOwnerTheHeartOnlyAsksToSignIn() {
        auto shown = showButton();
        auto* button = shown->item("favoriteToggleButton");
        QVERIFY(button);
        QVERIFY(shown->window());
        shown->click(button);
        QTRY_COMPARE(g_app->notices.text(), QStringLiteral("Sign in to save favorites."));
        QVERIFY(g_app->notices.isShown());
        // Gives a late asynchronous toggle time to land, so the check below would catch a heart
        // that turned on after the notice.
        QTest::qWait(50);
        QCOMPARE(button->property("favorite").toBool(), false);
        QVERIFY(libraryKeys().isEmpty());
    }

    // The owner is bound and the favorites loaded first, so the button starts from a loaded, empty
    // list.
    void heartFollowsTheFavorites() {
        g_app->library.bindOwner(QStringLiteral("viewer"));
        solv::testing::waitFor(g_app->favorites.load());
        auto shown = showButton();
        auto* button = shown->item("favoriteToggleButton");
        QVERIFY(button);
        QVERIFY(shown->window());
        // The button keeps its FavoriteToggleModel as a child object, which is how the test
        // reaches the title the QML passed in.
        auto* model = button->findChild<FavoriteToggleModel*>();
        QVERIFY(model);
        QCOMPARE(model->media().id, QStringLiteral("m1"));
        QCOMPARE(model->media().type, MediaType::series);

        // In the button's own coordinates, as pixel() takes them.
        const QPointF heartCentre(button->width() / 2, button->height() / 2);
        QCOMPARE(model->toolTip(), QStringLiteral("Add favorite"));
        QVERIFY(!isPink(shown->pixel(button, heartCentre)));  // outlined: the backdrop shows
        QVERIFY(shown->screenshot("favorite_toggle_off"));

        shown->click(button);
        // Toggling completes asynchronously, hence the QTRY forms for the property, the notice and
        // the colour.
        QTRY_VERIFY(button->property("favorite").toBool());
        QTRY_COMPARE(g_app->notices.text(), QStringLiteral("Saved to favorites"));
        QCOMPARE(model->toolTip(), QStringLiteral("Remove favorite"));
        QTRY_VERIFY(isPink(shown->pixel(button, heartCentre)));
        QVERIFY(shown->screenshot("favorite_toggle_on"));
        // The stored entry carries the whole title from the QML map, not just its id.
        QCOMPARE(g_app->favorites.entries().value().first().media.title, QStringLiteral("Tide"));

        shown->click(button);
        QTRY_VERIFY(!button->property("favorite").toBool());
        QTRY_COMPARE(g_app->notices.text(), QStringLiteral("Removed from favorites"));

        // A change made elsewhere reaches the button too.
        MediaItem title;
        // A title with only an id, toggled through the store directly. The heart was just turned
        // off, so this toggle adds it again, and the button must follow without being clicked.
        title.id = QStringLiteral("m1");
        solv::testing::waitFor(
            g_app->favorites.toggle(title, g_app->library.binding()));
        QTRY_VERIFY(button->property("favorite").toBool());
        // Unbinding the owner empties the favorites, which turns the heart off with no toggle at
        // all.
        g_app->library.bindOwner(std::nullopt);
        QTRY_VERIFY(!button->property("favorite").toBool());
    }

    void rootFrameShowsOneNoticeAtATime() {
        solv::testing::ViewFixture shown;
        g_app->provideTo(shown.engine);
        QVERIFY(shown.show(solv::shell::createRootApp(&shown.engine, false), QSize(480, 320)));
        auto* notice = shown.item("notice");
        auto* text = shown.item("noticeText");
        QVERIFY(notice && text);
        QVERIFY(!notice->isVisible());

        // The second show replaces the first at once; the text is read without waiting.
        g_app->notices.show(QStringLiteral("First notice"));
        g_app->notices.show(QStringLiteral("Saved to favorites"));
        QElapsedTimer sinceShown;
        sinceShown.start();
        QCOMPARE(text->property("text").toString(), QStringLiteral("Saved to favorites"));
        // The notice fades in, so its opacity reaches 1.0 only after an animation.
        QTRY_COMPARE(notice->opacity(), 1.0);
        QVERIFY(notice->isVisible());
        // Near the bottom, above the routes.
        QVERIFY(notice->mapToScene(QPointF(0, notice->height())).y() > shown.window()->height() - 40);
        QVERIFY(shown.screenshot("root_app_notice"));

        // The notice hides itself. The elapsed check proves it stayed up at least 3.5 seconds; the
        // 15-second timeout only bounds the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!g_app->notices.isShown(), 15000);
        QVERIFY(sinceShown.elapsed() >= 3500);
        // Visibility ends after hiding, once the fade-out is done.
        QTRY_VERIFY(!notice->isVisible());
    }

    void startUpWiresTheLibrary() {
        // The preloads run with the binding of the moment, which has no owner: nothing loads.
        solv::testing::waitFor(solv::shell::preloadAccountLibrary(g_app->recents, g_app->favorites));
        QVERIFY(g_app->recents.entries().value().isEmpty());

        const solv::services::AccountHooks hooks =
            solv::shell::accountLibraryHooks(g_app->library, g_app->favorites, g_app->recents);
        // Every hook must be set; an empty std::function here would throw when called below.
        QVERIFY(hooks.prepareLegacyOwner && hooks.bindOwner && hooks.loadFavorites && hooks.loadRecents);

        const auto cancelled = std::make_exception_ptr(std::runtime_error("sign-in cancelled"));
        // With a stale token, prepareLegacyOwner fails with the exception the token carries. The
        // same exception with a current token does not.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 solv::testing::waitFor(hooks.prepareLegacyOwner(
                                     solv::async::StalenessToken::stale().failingWith(cancelled))));
        solv::async::Generation session;
        // A current session's token completes and leaves the legacy-owner key as an empty string.
        solv::testing::waitFor(hooks.prepareLegacyOwner(session.token().failingWith(cancelled)));
        QCOMPARE(g_app->preferences.getString(QStringLiteral("accountLibrary.legacyOwner.v1")),
                 QString(""));

        MediaItem title;
        title.id = QStringLiteral("hooked-title");
        const FavoriteEntry stored{title, QDateTime::currentDateTimeUtc()};
        // Written straight to preferences under the favorites key that owner "42" loads, as the
        // count of one below shows.
        QVERIFY(solv::testing::waitFor(g_app->preferences.setStringList(
            QStringLiteral("accountLibrary.v1.NDI.favorites"), {stored.toJsonText()})));
        hooks.bindOwner(QStringLiteral("42"));
        // bindOwner takes effect at once; only the loads are awaited.
        QCOMPARE(g_app->library.binding().ownerId(), QStringLiteral("42"));
        solv::testing::waitFor(hooks.loadFavorites());
        solv::testing::waitFor(hooks.loadRecents());
        QCOMPARE(g_app->favorites.entries().value().size(), 1);
        hooks.bindOwner(std::nullopt);
        // Unbinding clears the loaded favorites synchronously, with no wait.
        QVERIFY(g_app->favorites.entries().value().isEmpty());
    }
};

SOLV_VIEW_TEST_MAIN(LibraryViewsTest)

#include "library_views_test.moc"
