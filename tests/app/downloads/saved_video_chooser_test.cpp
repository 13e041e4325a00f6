// The saved-video chooser: its choices and their late answers without a window, then the dialog
// itself in a window, with screenshots.
#include <QtQml/qqmlextensionplugin.h>
#include <QSignalSpy>
#include <QTest>

#include "app/downloads/saved_video_chooser.h"
#include "platform/async/promise.h"
#include "tests/support/qml_scene.h"

// Links the two statically built QML module plugins into the test binary, so the dialog scene's
// imports and the Downloads page's qrc path can be found.
Q_IMPORT_QML_PLUGIN(Solvantine_DownloadsPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv::downloads;
using namespace solv::media;
using solv::async::Promise;

namespace {

using Answer = std::optional<SavedCopyMatch>;

// A chooser whose link step waits for the test to answer it.
struct Harness {
    // Read through route.isRequestCurrent on every call. Tests set it false to act as if the page
    // no longer wants an answer, either before a try or while one is pending.
    bool requestCurrent = true;
    // Each candidate handed to onUse, in call order. Its size counts how many verifications
    // actually began, which is how the tests see an ignored click.
    QList<LegacySavedVideo> used;
    // The liveness callback the model passes with each use. The tests expect it to be true while
    // the model still waits on that answer, and false once back() has closed the chooser.
    std::function<bool()> isActive;
    // Holds only the promise of the latest onUse call; each call replaces it. A test finishes the
    // pending task with setValue or setException.
    std::optional<Promise<Answer>> answer;
    solv::media::routes::SavedVideoChooser route;
    SavedVideoChooserModel model;
    // Counts closeRequested signals. The tests expect exactly one per closing, even when back() is
    // called twice.
    QSignalSpy closes{&model, &SavedVideoChooserModel::closeRequested};

    // Two candidates share a title and differ in path, in a 64-character third field and in size.
    // Their sizes of 734003200 and 1572864 bytes are shown as 700.00 MB and 1.50 MB.
    explicit Harness(QList<LegacySavedVideo> candidates = {{"/v/a.vesk", "Tide", QString(64, u'a'), 734003200},
                                                            {"/v/b.vesk", "Tide", QString(64, u'b'), 1572864}}) {
        route.title = QStringLiteral("Tide");
        route.candidates = std::move(candidates);
        // The callbacks capture this, so they refer to this Harness for as long as the model may
        // call them.
        route.isRequestCurrent = [this] { return requestCurrent; };
        // Records the candidate, keeps the liveness callback and makes a fresh promise. It returns
        // a task that waits on that promise, so the verification stays pending until the test
        // answers it.
        route.onUse = [this](LegacySavedVideo candidate, std::function<bool()> active) -> QCoro::Task<Answer> {
            used.append(candidate);
            isActive = std::move(active);
            answer.emplace();
            return answer->wait();
        };
        // Comes last, after every callback has been set, so the model is handed a complete route.
        model.setRequest(route);
    }

    // Lets the verification coroutine run on after an answer.
    void settle() {
        // Runs queued events a fixed three times rather than waiting for a condition. A test that
        // expects nothing to happen therefore still returns.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // route.choice is dereferenced, so it must hold a value whenever this is called. The tests
    // read the model's choice through it, so the route given to setRequest writes to where this
    // copy reads. An empty result means no choice was made.
    std::optional<SavedVideoChoice> choice() const { return *route.choice; }
};

// A match on the first candidate's path, with its second field left empty.
const SavedCopyMatch kMatch{QStringLiteral("/v/a.vesk"), std::nullopt};

// Gives an empty string for a null item, so a missing item fails the comparison with a message
// instead of crashing.
QString textOf(QQuickItem* item, const char* property = "text") {
    return item ? item->property(property).toString() : QString();
}

}  // namespace

// Only the dialog test uses the view fixture. The other tests drive the model directly, without a
// window.
class SavedVideoChooserTest : public QObject {
    Q_OBJECT

    solv::testing::ViewFixture view;

private slots:
    // The size is divided by 1048576 and shown with two decimals. For example, 734003200 / 1048576
    // = 700 gives "700.00", 1572864 gives 1.5 and so "1.50", and 5000 gives about 0.0048, shown as
    // "0.00".
    void sizeTexts_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("700 MiB") << qint64(734003200) << "700.00 MB · Protected .vesk";
        QTest::newRow("1.5 MiB") << qint64(1572864) << "1.50 MB · Protected .vesk";
        QTest::newRow("a few bytes") << qint64(5000) << "0.00 MB · Protected .vesk";
    }

    // QTEST compares the result with the "text" column of the current row.
    void sizeTexts() {
        QFETCH(qint64, bytes);
        QTEST(savedVideoSizeText(bytes), "text");
    }

    // Only a match closes the chooser. An empty answer and an exception both keep it open, each
    // with its own error text.
    void answers_data() {
        QTest::addColumn<int>("outcome");  // 0: a match, 1: none, 2: failure
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("error");
        QTest::newRow("linked") << 0 << true << "";
        QTest::newRow("changed since listed") << 1 << false << kChooserChangedText;
        QTest::newRow("could not verify") << 2 << false << kChooserUnverifiedText;
    }

    // Uses the second candidate, so the first recorded use must carry the path /v/b.vesk.
    void answers() {
        QFETCH(int, outcome);
        QFETCH(bool, closed);
        Harness h;
        h.model.useCandidate(1);
        // busy() must already be true before the answer arrives.
        QVERIFY(h.model.busy());
        QCOMPARE(h.used.value(0).path, QString("/v/b.vesk"));
        // While the answer is pending, the model still reports this use as active.
        QVERIFY(h.isActive());
        if (outcome == 0) h.answer->setValue(kMatch);
        if (outcome == 1) h.answer->setValue(std::nullopt);
        // A thrown exception stands for a verification that failed. The model is expected to catch
        // it and show kChooserUnverifiedText.
        if (outcome == 2) h.answer->setException(std::make_exception_ptr(std::runtime_error("bridge down")));
        // The model's reaction to the answer only runs once events are processed.
        h.settle();

        QVERIFY(!h.model.busy());
        QCOMPARE(h.model.closed(), closed);
        // A match emits closeRequested exactly once; the other outcomes emit nothing.
        QCOMPARE(h.closes.count(), closed ? 1 : 0);
        QTEST(h.model.error(), "error");
        // A choice is recorded only when the chooser closed, and it then carries the match
        // unchanged.
        QCOMPARE(h.choice().has_value(), closed);
        if (closed) QCOMPARE(h.choice()->match, kMatch);
    }

    // While one verification is pending, a second candidate and the online source are both
    // ignored. Only back() still acts.
    void busyBlocksAllButBack() {
        Harness h;
        h.model.useCandidate(0);
        h.model.useCandidate(1);
        h.model.useOnlineSource();
        QCOMPARE(h.used.size(), 1);
        QVERIFY(!h.model.closed());

        // back() while busy closes the chooser and marks the pending use inactive.
        h.model.back();
        h.model.back();  // Escape twice: one close
        QCOMPARE(h.closes.count(), 1);
        QVERIFY(!h.isActive());
        // The match arrives after the close, so the model must drop it: no choice and no error.
        h.answer->setValue(kMatch);
        h.settle();
        QCOMPARE(h.choice(), std::nullopt);  // the late answer is ignored
        QVERIFY(h.model.error().isEmpty());
    }

    // The online source closes at once with a choice whose match is empty. That differs from
    // choice() being empty, which means nothing was chosen.
    void onlineSourceAnswersWithoutAMatch() {
        Harness h;
        h.model.useOnlineSource();
        QCOMPARE(h.closes.count(), 1);
        QVERIFY(h.choice().has_value());
        QCOMPARE(h.choice()->match, std::nullopt);
    }

    // When the request is not current, useCandidate never reaches onUse.
    void requestNoLongerWanted() {
        Harness h;
        h.requestCurrent = false;
        h.model.useCandidate(0);
        QVERIFY(h.used.isEmpty());

        h.requestCurrent = true;
        h.model.useCandidate(0);
        h.requestCurrent = false;  // the page was left while verifying
        // The request stopped being current while verifying, so even an empty answer sets no error
        // and emits no close.
        h.answer->setValue(std::nullopt);
        h.settle();
        QVERIFY(h.model.error().isEmpty());
        QCOMPARE(h.closes.count(), 0);
    }

    // Dismissal by something other than the chooser's own buttons: a later match emits no close
    // and records no choice.
    void dismissedFromOutside() {
        Harness h;
        h.model.useCandidate(0);
        h.model.dismissed();
        h.answer->setValue(kMatch);
        h.settle();
        QCOMPARE(h.closes.count(), 0);
        QCOMPARE(h.choice(), std::nullopt);
    }

    // A failed try leaves its error text in place until the next useCandidate. That call clears it
    // and makes the model busy again.
    void anotherTryClearsTheError() {
        Harness h;
        h.model.useCandidate(0);
        h.answer->setValue(std::nullopt);
        h.settle();
        QCOMPARE(h.model.error(), QString(kChooserChangedText));
        h.model.useCandidate(1);
        QVERIFY(h.model.error().isEmpty());
        QVERIFY(h.model.busy());
    }

    // The second title is in a script outside ASCII, so its text reaches the page's layout.
    void dialog() {
        Harness h({{"/v/a.vesk", "Tide", QString(64, u'a'), 734003200},
                   {"/v/b.vesk", "\u1015\u1004\u103A\u101C\u101A\u103A", QString(64, u'b'), 1572864}});
        // Above another page, as the root navigator shows it, so that closing pops it.
        const QByteArray scene =
            "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
            "StackView {\n"
            "    id: stack\n"
            "    Material.theme: Material.Dark\n"
            "    property var request\n"
            "    initialItem: Rectangle { color: \"#20303a\" }\n"
            "    Component.onCompleted: push(\"qrc:/qt/qml/Solvantine/Downloads/SavedVideoChooserPage.qml\",\n"
            "                                { request: stack.request }, StackView.Immediate)\n"
            "}\n";
        // The route becomes the scene's request property, which the pushed page receives.
        QVERIFY(view.show(scene, QSize(760, 620), {{"request", QVariant::fromValue(h.route)}}));
        // The dialog lives in the window's overlay, not below the page.
        const auto find = [this](const char* name) {
            // Searches by objectName from the window's content item, which also covers the overlay
            // where the dialog lives.
            return solv::testing::itemBelow(view.window()->contentItem(), QString::fromUtf8(name));
        };
        // Each candidate's button is named "link-saved-" followed by its path. The wait lasts
        // until the dialog has been pushed and shown.
        QTRY_VERIFY(find("link-saved-/v/b.vesk") && find("link-saved-/v/b.vesk")->isVisible());
        QQuickItem* useFirst = find("link-saved-/v/a.vesk");
        QCOMPARE(textOf(useFirst), QString("\u2713  Use this saved video"));
        QCOMPARE(textOf(find("savedVideoChooserTitle")), QString("Tide"));
        // The size labels come back in candidate order, so the first is the 700 MB one.
        const auto sizes = solv::testing::itemsBelow(view.window()->contentItem(), "savedVideoSize");
        QCOMPARE(sizes.size(), 2);
        QCOMPARE(textOf(sizes.at(0)), QString("700.00 MB · Protected .vesk"));
        // The dialog is a child named savedVideoChooser of the page item. It must exist before its
        // opened property can be waited on.
        QObject* dialog = find("savedVideoChooserPage")->findChild<QObject*>("savedVideoChooser");
        QVERIFY(dialog);
        // Waits for the dialog to be fully opened, so the screenshot does not catch it part-way
        // through.
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(view.screenshot("saved-video-chooser"));

        view.click(useFirst);
        // The click starts a verification, which disables the button. The wait covers the event
        // loop delivering the click.
        QTRY_VERIFY(!useFirst->isEnabled());
        QCOMPARE(h.used.size(), 1);
        // As in busyBlocksAllButBack: while busy, the online source is disabled and back stays
        // usable, with a progress indicator shown.
        QVERIFY(!find("savedVideoChooserOnline")->isEnabled());
        QVERIFY(find("savedVideoChooserBack")->isEnabled());
        QVERIFY(find("savedVideoChooserProgress")->isVisible());
        QVERIFY(view.screenshot("saved-video-chooser-busy"));

        // An empty answer puts the changed-since-listed text on the page and enables the candidate
        // buttons again.
        h.answer->setValue(std::nullopt);
        QTRY_VERIFY(find("savedVideoChooserError")->isVisible());
        QCOMPARE(textOf(find("savedVideoChooserError")), QString(kChooserChangedText));
        QVERIFY(useFirst->isEnabled());
        QVERIFY(view.screenshot("saved-video-chooser-error"));

        // Back closes the chooser and pops the page, leaving only the initial item at stack depth
        // 1 and no choice recorded.
        view.click(find("savedVideoChooserBack"));
        QTRY_COMPARE(view.root()->property("depth").toInt(), 1);
        QCOMPARE(*h.route.choice, std::nullopt);
        view.close();
    }
};

SOLV_VIEW_TEST_MAIN(SavedVideoChooserTest)
#include "saved_video_chooser_test.moc"
