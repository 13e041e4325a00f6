// The update notice: version and release rules, the dialog's states over fake host and page
// openers, the gate's single check, and the card drawn in a window.
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

#include "app/shell/update_notice.h"
#include "platform/async/promise.h"
#include "tests/support/outside_text.h"
#include "tests/support/qml_scene.h"

// Links the statically registered QML modules, so the scene's Solvantine.Shell import resolves in
// this binary.
Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv::shell;

// Lets std::optional<VersionParts> be a QTest data column; an empty optional is the expected
// result for text that is not a version.
Q_DECLARE_METATYPE(std::optional<solv::shell::VersionParts>)

namespace {

// The host's answers and the page opener, scripted by the test.
struct FakeHost {
    // The installed build is 2033 with version 1.0.22 on linux. The release rows either offer
    // build 2040 or are measured against these numbers.
    InstalledAppInfo installed{QStringLiteral("1.0.22"), 2033, QStringLiteral("linux")};
    // When set, readInstalledAppInfo throws after waiting on hostAnswers, so the model still
    // passes through its waiting state first.
    bool failRead = false;
    // When set, openUpdatePage throws before recording, so a failed open leaves opened unchanged.
    bool failOpen = false;
    QVariantMap document;
    // URLs handed to openUpdatePage, in call order. Tests count them to prove a page was, or was
    // not, opened.
    QStringList opened;
    // Every host read waits for this, so a test sees the steps in between.
    solv::async::Promise<void> hostAnswers;

    // Settled from the start so reads answer at once. Tests that need to see the state in between
    // assign a fresh, unsettled promise and settle it later.
    FakeHost() { hostAnswers.setValue(); }

    // The lambdas capture this, so the FakeHost must outlive every model built from these
    // services. Each test declares it before the model for that reason.
    UpdateNoticeServices services() {
        UpdateNoticeServices s;
        s.readInstalledAppInfo = [this]() -> QCoro::Task<InstalledAppInfo> {
            co_await hostAnswers.wait();
            if (failRead) throw UpdateNoticeException("Installed app version is unavailable.");
            // QCoro moves from a named value it returns: hand it a copy.
            co_return InstalledAppInfo(installed);
        };
        // Only the installed-info read waits on hostAnswers; the document read answers at once.
        s.readUpdateDocument = [this]() -> QCoro::Task<QVariantMap> { co_return QVariantMap(document); };
        s.openUpdatePage = [this](QString url) -> QCoro::Task<void> {
            if (failOpen) throw UpdateNoticeException("The device could not open the update page.");
            opened << url;
            co_return;
        };
        return s;
    }
};

// Builds an enabled release. With the defaults it is optional and has an https link with a host,
// so isUpdateOffered accepts it whenever the build is above the installed 2033 and the version
// parses and is not older.
UpdateInfo release(QString version, qint64 build, bool required = false,
                   QString url = QStringLiteral("https://example.org/get")) {
    UpdateInfo info;
    info.enabled = true;
    info.version = std::move(version);
    info.buildNumber = build;
    info.downloadUrl = std::move(url);
    info.required = required;
    return info;
}

}  // namespace

class UpdateNoticeTest : public QObject {
    Q_OBJECT

    solv::testing::ViewFixture view;

    // The dialog over a plain scene, opened.
    bool showOpenDialog(UpdateNoticeModel* notice) {
        // The notice reaches the scene as a required property through the initial properties, and
        // the dialog is found again by its objectName.
        const QByteArray qml =
            "import QtQuick\nimport QtQuick.Controls\nimport Solvantine.Shell\n"
            "Rectangle { id: scene; color: '#202020'\n"
            "  required property UpdateNoticeModel notice\n"
            "  UpdateNoticeDialog { objectName: 'dialog'; notice: scene.notice }\n"
            "}\n";
        // Starts at 700×820; cardShowsItsStates later shrinks the window to test the compact
        // layout.
        if (!view.show(qml, QSize(700, 820), {{"notice", QVariant::fromValue(notice)}})) return false;
        auto* dialog = view.item<QObject>("dialog");
        if (!dialog || !QMetaObject::invokeMethod(dialog, "open")) return false;
        // Opening may not take effect at once, so this polls the dialog's opened property instead
        // of reading it right after open.
        return QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); });
    }

private slots:
    // Closes the shown scene after every test, so the next test's show starts from nothing.
    void cleanup() { view.close(); }

    // A leading v, surrounding blanks and a +build suffix are dropped, and two parts give patch 0.
    // A -pre-release suffix, a single number, a part past 64 bits, or non-ASCII digits all give no
    // version.
    void parseVersion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<VersionParts>>("parts");
        QTest::newRow("three parts") << "1.0.22" << std::optional(VersionParts{1, 0, 22});
        QTest::newRow("two parts read as patch 0") << "1.1" << std::optional(VersionParts{1, 1, 0});
        QTest::newRow("v and build suffix") << " v1.0.23+7 " << std::optional(VersionParts{1, 0, 23});
        QTest::newRow("pre-release suffix") << "1.0.23-beta" << std::optional<VersionParts>();
        QTest::newRow("one part") << "7" << std::optional<VersionParts>();
        QTest::newRow("past 64 bits") << "99999999999999999999.1" << std::optional<VersionParts>();
        QTest::newRow("non-ASCII digits") << "\u0661.\u0662" << std::optional<VersionParts>();
    }
    void parseVersion() {
        QFETCH(QString, text);
        QFETCH(std::optional<VersionParts>, parts);
        QCOMPARE(solv::shell::parseVersion(text), parts);
    }

    // Only a non-negative integer, or its decimal text, is kept. Negative, missing, real or word
    // values all read as 0, the build that isUpdateOffered refuses.
    void parseBuildNumber_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint64>("number");
        QTest::newRow("integer") << QVariant(qint64(2040)) << qint64(2040);
        QTest::newRow("numeric text") << QVariant(QStringLiteral("2040")) << qint64(2040);
        QTest::newRow("zero") << QVariant(0) << qint64(0);
        QTest::newRow("negative") << QVariant(-3) << qint64(0);
        QTest::newRow("missing") << QVariant() << qint64(0);
        QTest::newRow("real") << QVariant(2040.0) << qint64(0);
        QTest::newRow("words") << QVariant(QStringLiteral("new")) << qint64(0);
    }
    void parseBuildNumber() {
        QFETCH(QVariant, value);
        QFETCH(qint64, number);
        QCOMPARE(solv::shell::parseBuildNumber(value), number);
    }

    // Measured against installed 1.0.22 build 2033: only a higher build is offered, and a higher
    // build with an older version (1.0.21, 3000) is not. The rows also refuse an unparsable
    // version, build 0, a link with a space, a non-http scheme or no host, and a disabled release.
    void isUpdateOffered_data() {
        QTest::addColumn<UpdateInfo>("published");
        QTest::addColumn<bool>("offered");
        QTest::newRow("next build") << release("1.0.22", 2034) << true;
        QTest::newRow("same build") << release("1.0.22", 2033) << false;
        QTest::newRow("older version, higher build") << release("1.0.21", 3000) << false;
        QTest::newRow("two-part version") << release("1.1", 2040) << true;
        QTest::newRow("unparsable version") << release("1.0.23-beta", 2040) << false;
        QTest::newRow("build 0") << release("1.0.23", 0) << false;
        QTest::newRow("space in link") << release("1.0.23", 2040, false, "https://example.org/a b") << false;
        QTest::newRow("ftp link") << release("1.0.23", 2040, false, "ftp://example.org/get") << false;
        QTest::newRow("no host") << release("1.0.23", 2040, false, "https:///get") << false;
        UpdateInfo disabled = release("1.0.23", 2040);
        disabled.enabled = false;
        QTest::newRow("disabled") << disabled << false;
    }
    void isUpdateOffered() {
        QFETCH(UpdateInfo, published);
        QFETCH(bool, offered);
        const InstalledAppInfo installed{QStringLiteral("1.0.22"), 2033, QStringLiteral("linux")};
        QCOMPARE(solv::shell::isUpdateOffered(published, installed), offered);
    }

    void parseUpdateInfo_data() {
        QTest::addColumn<QVariantMap>("document");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("build");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("enabled");
        // Top-level fields only. The padded linuxDownloadUrl must come back trimmed, and it is
        // preferred over downloadUrl for linux.
        const QVariantMap top{{"enabled", true}, {"version", "1.0.22"}, {"buildNumber", 2034},
                              {"downloadUrl", "https://example.org/phone"},
                              {"linuxDownloadUrl", " https://example.org/linux "}};
        QTest::newRow("top level, own key for the link")
            << top << "linux" << "1.0.22" << qint64(2034) << "https://example.org/linux" << true;
        QVariantMap bare = top;
        bare.remove("linuxDownloadUrl");
        // Without linuxDownloadUrl the linux link is empty, because the plain downloadUrl serves
        // only the phone platforms.
        QTest::newRow("top-level downloadUrl is only for phones")
            << bare << "linux" << "1.0.22" << qint64(2034) << "" << true;
        // The platform name is trimmed, and android takes the phone link.
        QTest::newRow("android reads as phone")
            << bare << " Android " << "1.0.22" << qint64(2034) << "https://example.org/phone" << true;
        QVariantMap entry = top;
        // A linux entry under platforms overrides version, build and link. Its text build "2100"
        // reads as 2100, and its enabled false beats the top-level true.
        entry["platforms"] = QVariantMap{
            {"linux", QVariantMap{{"version", "1.1.0"}, {"buildNumber", "2100"},
                                  {"downloadUrl", "https://example.org/entry"}, {"enabled", false}}}};
        QTest::newRow("platform entry wins")
            << entry << "linux" << "1.1.0" << qint64(2100) << "https://example.org/entry" << false;
        QVariantMap nullLink = top;
        // An entry whose link is null still decides the link, which comes out empty. Version and
        // build, absent from the entry, keep their top-level values.
        nullLink["platforms"] = QVariantMap{{"linux", QVariantMap{{"downloadUrl", QVariant()}}}};
        QTest::newRow("entry's null link still wins")
            << nullLink << "linux" << "1.0.22" << qint64(2034) << "" << true;
        QVariantMap notMap = top;
        // A platform entry that is not a map is skipped entirely, so every top-level value holds.
        notMap["platforms"] = QVariantMap{{"linux", "soon"}};
        QTest::newRow("entry that is not a map is ignored")
            << notMap << "linux" << "1.0.22" << qint64(2034) << "https://example.org/linux" << true;
    }
    void parseUpdateInfo() {
        QFETCH(QVariantMap, document);
        QFETCH(QString, platform);
        const UpdateInfo info = solv::shell::parseUpdateInfo(document, platform);
        QTEST(info.version, "version");
        QTEST(info.buildNumber, "build");
        QTEST(info.downloadUrl, "url");
        QTEST(info.enabled, "enabled");
    }

    // An unsettled promise stalls the installed-info read inside open(), so the opening state can
    // be inspected before settling it.
    void openLeadsToThePage() {
        FakeHost host;
        host.hostAnswers = {};
        UpdateNoticeModel notice(release("1.0.23", 2040), host.services());
        QCOMPARE(notice.statusMessage(), QStringLiteral("Open the update page for this device."));
        notice.open();
        QVERIFY(notice.opening());
        QVERIFY(!notice.primaryEnabled());
        QCOMPARE(notice.statusTitle(), QStringLiteral("Opening update page"));
        // A second open while the first runs must not start another page open: opened ends up
        // holding a single URL.
        notice.open();  // ignored while the first attempt runs
        host.hostAnswers.setValue();
        QTRY_VERIFY(!notice.opening());
        QCOMPARE(host.opened, QStringList{QStringLiteral("https://example.org/get")});
        QCOMPARE(notice.statusTitle(), QStringLiteral("Ready when you are"));
        QCOMPARE(notice.statusMessage(),
                 QStringLiteral("Update page opened. Download the update there, then reopen the app."));

        // Back in the app with the old build still installed, then with the new one.
        notice.applicationResumed();
        // Resuming rereads the installed info. Build 2033 is still below the release's 2040, so
        // the notice invites another try.
        QTRY_COMPARE(notice.statusMessage(),
                     QStringLiteral("The update is not installed yet. Open the update page again when ready."));
        QSignalSpy closing(&notice, &UpdateNoticeModel::closeRequested);
        notice.open();
        QTRY_COMPARE(host.opened.size(), 2);
        // The installed build now equals the release's, so this resume must ask the dialog to
        // close.
        host.installed.buildNumber = 2040;
        notice.applicationResumed();
        QTRY_COMPARE(closing.size(), 1);
    }

    // A required release starts with no dismiss, no outside-tap close and no later option. Once
    // opening fails it gains a close button and becomes dismissible, yet outside taps still do not
    // close it.
    void failuresAndRequiredReleases() {
        FakeHost host;
        host.failOpen = true;
        UpdateNoticeModel notice(release("1.0.23", 2040, true), host.services());
        QVERIFY(!notice.dismissible());
        QVERIFY(!notice.closesOnOutsideTap());
        QVERIFY(!notice.showLater());
        notice.open();
        QTRY_VERIFY(notice.failed());
        QCOMPARE(notice.statusTitle(), QStringLiteral("Update needs attention"));
        QCOMPARE(notice.statusMessage(),
                 QStringLiteral("Could not open the update page. Check the published OS link and try again."));
        QVERIFY(notice.showClose());
        QVERIFY(notice.dismissible());
        QVERIFY(!notice.closesOnOutsideTap());

        // The small button opens without leaving the failed state.
        host.failOpen = false;
        // openDirectly reaches openUpdatePage while the notice stays in its failed state, as the
        // check below requires.
        notice.openDirectly();
        QTRY_COMPARE(host.opened.size(), 1);
        QVERIFY(notice.failed());

        // A recheck that fails after returning.
        notice.open();
        QTRY_VERIFY(!notice.opening());
        // The read is broken only after the open succeeded, so only the resume's recheck fails.
        // The message then falls back to the neutral return text.
        host.failRead = true;
        notice.applicationResumed();
        QTRY_COMPARE(notice.statusMessage(), QStringLiteral("You can return to the update page to finish updating."));
    }

    // The installed build already matches the release, so open asks to close without opening the
    // page; the check reads the installed info first.
    void installedMeanwhileCloses() {
        FakeHost host;
        host.installed.buildNumber = 2040;
        UpdateNoticeModel notice(release("1.0.23", 2040), host.services());
        QSignalSpy closing(&notice, &UpdateNoticeModel::closeRequested);
        notice.open();
        QTRY_COMPARE(closing.size(), 1);
        QVERIFY(host.opened.isEmpty());
    }

    // Closing while the read is stalled must leave the late answer without effect: no page opens,
    // and stateChanged fires only the once, from open.
    void closedDialogIgnoresLateAnswers() {
        FakeHost host;
        host.hostAnswers = {};
        UpdateNoticeModel notice(release("1.0.23", 2040), host.services());
        QSignalSpy changes(&notice, &UpdateNoticeModel::stateChanged);
        notice.open();
        notice.closed();
        host.hostAnswers.setValue();
        QTRY_VERIFY(host.hostAnswers.isDone());
        // Events are pumped twice after the promise settles, so continuations queued by the settle
        // get a chance to run before the checks.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(host.opened.isEmpty());
        QCOMPARE(changes.size(), 1);
    }

    // check() offers the release once, and a second call emits no further noticeChanged. A gate
    // whose read fails reports checked straight after check() and never builds a notice.
    void gateChecksOnce() {
        FakeHost host;
        // Uses the linux link key, matching the linux platform that FakeHost reports.
        host.document = {{"enabled", true}, {"version", "1.0.23"}, {"buildNumber", 2040},
                         {"linuxDownloadUrl", "https://example.org/get"}};
        UpdateGateModel gate(host.services());
        QSignalSpy offered(&gate, &UpdateGateModel::noticeChanged);
        gate.check();
        QTRY_VERIFY(gate.notice());
        QCOMPARE(gate.notice()->version(), QStringLiteral("1.0.23"));
        gate.check();
        QCOMPARE(offered.size(), 1);

        FakeHost failing;
        failing.failRead = true;
        UpdateGateModel quiet(failing.services());
        quiet.check();
        QVERIFY(quiet.checked());
        QCoreApplication::processEvents();
        QCOMPARE(quiet.notice(), nullptr);
    }

    void cardShowsItsStates() {
        FakeHost host;
        UpdateInfo info = release("1.0.23", 2040);
        // Padded notes with non-Latin script, drawn in the screenshots below.
        info.notes = QStringLiteral("  Faster start.\nSubtitles in Myanmar: မြန်မာ  ");
        // Owned by the test object rather than the stack, so the model lives as long as the shown
        // scene that refers to it.
        auto* notice = new UpdateNoticeModel(info, host.services(), this);
        QVERIFY(showOpenDialog(notice));
        QVERIFY(solv::testing::itemBelow(view.window()->contentItem(), "app-update-card"));
        QVERIFY(view.screenshot(QStringLiteral("update_notice_ready")));

        host.failOpen = true;
        notice->open();
        QTRY_VERIFY(notice->failed());
        QVERIFY(view.screenshot(QStringLiteral("update_notice_failed")));
        QVERIFY(solv::testing::itemBelow(view.window()->contentItem(), "app-update-close"));

        // Both the window and the root are resized; the card must then become narrower than 420
        // before the compact screenshot is taken.
        view.window()->resize(380, 420);
        view.root()->setSize(QSize(380, 420));
        auto* card = solv::testing::itemBelow(view.window()->contentItem(), "app-update-card");
        QTRY_VERIFY(card->width() < 420);
        QVERIFY(view.screenshot(QStringLiteral("update_notice_compact")));
    }

    // The release's version and notes come from the settings document: markup in them shows as
    // characters, and an <img> fetches nothing.
    void releaseTextsDrawMarkupAsText() {
        // A local server that counts requests per path; its markup() wraps text in tags that point
        // back at it.
        solv::testing::RequestCounter server;
        QVERIFY(server.listening());
        FakeHost host;
        UpdateInfo info = release("1.0.23", 2040);
        info.version = server.markup(QStringLiteral("1.0.23"));
        info.notes = server.markup(QStringLiteral("Faster start"));
        auto* notice = new UpdateNoticeModel(info, host.services(), this);
        QVERIFY(showOpenDialog(notice));

        int found = 0;
        QStringList drawn;
        // The comma expression refreshes drawn and found on each retry and passes once at least
        // two texts containing <b> exist. drawn must then be empty, meaning none of them was
        // rendered as markup.
        QTRY_VERIFY((drawn = solv::testing::markupDrawnTexts(view.window()->contentItem(), QStringLiteral("<b>"), found),
                     found >= 2));
        QVERIFY2(drawn.isEmpty(), qPrintable(drawn.join(u'\n')));
        // Checked before the hit count is read, so a zero for the image path reflects the notice
        // texts fetching nothing.
        QVERIFY(server.markupFetchArrives(view.engine, view.root()));
        QCOMPARE(server.hits.value(QStringLiteral("/page.png")), 0);
    }
};

// The macro supplies main for this view test.
SOLV_VIEW_TEST_MAIN(UpdateNoticeTest)
#include "update_notice_test.moc"
