// The engine loads an application library, runs its entry point with the arguments, routes its
// messages to the host's handlers and reports the first frame once.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <optional>

#include "platform/engine/engine_c_api.h"
#include "platform/engine/method_channel.h"

using namespace solv::engine;

namespace {

// The test application library is looked for beside the test executable.
QString testAppPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/engine_test_app.so");
}

// raw points into library and argv, and argv points into args. A Project is used in place and must
// not be copied, or the copy's raw would still point at the original's members.
struct Project {
    std::string library;
    std::vector<std::string> args;
    std::vector<const char*> argv;
    SolvEngineProject raw{};

    // args is not changed after argv is filled, so the c_str pointers stay valid. No arguments
    // give argc 0.
    Project(std::string lib, std::vector<std::string> a) : library(std::move(lib)), args(std::move(a)) {
        for (const auto& arg : args) argv.push_back(arg.c_str());
        raw.appLibraryPath = library.c_str();
        raw.entryPointArgc = static_cast<int>(argv.size());
        raw.entryPointArgv = argv.data();
    }
};

}  // namespace

class EngineTest : public QObject {
    Q_OBJECT

private slots:
    void runsTheEntryPointWithArgumentsAndReportsOneFrame() {
        // Includes an empty argument and a non-ASCII UTF-8 one, so the comparison with received
        // checks the arguments pass through byte for byte.
        Project project(testAppPath().toStdString(),
                        {"--first", "", "Mandalay \xE1\x80\x99\xE1\x80\x94\xE1\x80\xB9", "last"});
        SolvEngineRef engine = solvEngineCreate(&project.raw);
        QVERIFY(engine);

        // The host registers its handler after the controller exists, as the runner does; the
        // entry point must not have run yet.
        SolvViewControllerRef controller = solvViewControllerCreate(320, 200, engine);
        QVERIFY(controller);
        QCOMPARE(solvViewControllerGetEngine(controller), engine);

        // Channels go before the engine they live on, as the host's do.
        auto messenger = std::make_unique<BinaryMessenger>(solvEngineGetMessenger(engine));
        // Created in this order and released in reverse below, so the channel never outlives its
        // messenger.
        auto channelOwner = std::make_unique<MethodChannel>(messenger.get(), "test/app");
        MethodChannel& channel = *channelOwner;
        std::vector<std::string> received;
        EncodableValue echoed;
        bool replied = false;
        // The test expects the application to call "replied" with the 42 it got back from
        // "started", which proves the reply's value makes the round trip.
        channel.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            if (call.method == "started") {
                for (const auto& arg : std::get<EncodableList>(call.arguments))
                    received.push_back(std::get<std::string>(arg));
                result->success(EncodableValue(std::int64_t{42}));
            } else if (call.method == "replied") {
                echoed = call.arguments;
                replied = true;
                result->success();
            }
        });

        int frames = 0;
        solvEngineSetNextFrameCallback(
            engine, [](void* count) { ++*static_cast<int*>(count); }, &frames);
        solvViewControllerForceRedraw(controller);
        // The frame is drawn asynchronously, so the count is waited for rather than read at once.
        QTRY_COMPARE(frames, 1);
        QTRY_VERIFY(replied);
        QCOMPARE(received, project.args);
        QCOMPARE(std::get<std::int64_t>(echoed), 42);

        // The callback ran once; later frames do not call it again.
        solvViewControllerForceRedraw(controller);
        // Waits long enough for a second frame to be drawn, so a second call of the callback would
        // show in frames.
        QTest::qWait(50);
        QCOMPARE(frames, 1);

        SolvNativeWindowRef window = solvViewGetNativeWindow(solvViewControllerGetView(controller));
        QVERIFY(solvNativeWindowIsValid(window));
        // The native window starts hidden and becomes visible only once shown.
        QVERIFY(!solvNativeWindowIsVisible(window));
        QVERIFY(solvNativeWindowShow(window));
        QVERIFY(solvNativeWindowIsVisible(window));
        channelOwner.reset();
        messenger.reset();
        solvViewControllerDestroy(controller);
    }

    // The application's wait for a frame ends with a frame drawn once the host shows the window,
    // and without one while the window stays hidden; the root replaces the placeholder.
    void aWaitForTheNextFrame_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("window shown on the first frame") << true;
        QTest::newRow("window kept hidden") << false;
    }
    void aWaitForTheNextFrame() {
        QFETCH(bool, shown);
        Project project(testAppPath().toStdString(), {"--placeholder"});
        SolvEngineRef engine = solvEngineCreate(&project.raw);
        SolvViewControllerRef controller = solvViewControllerCreate(320, 200, engine);
        QVERIFY(controller);
        SolvNativeWindowRef window = solvViewGetNativeWindow(solvViewControllerGetView(controller));

        QQuickWindow* quick = nullptr;
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            // Picks the QQuickWindow among the top-level windows; if there were several, the last
            // one found is kept.
            if (auto* view = qobject_cast<QQuickWindow*>(top)) quick = view;
        }
        QVERIFY(quick);
        const auto contentNames = [quick] {
            QStringList names;
            for (const QQuickItem* item : quick->contentItem()->childItems()) names << item->objectName();
            return names;
        };
        // What is drawn, before anything that waits for the frame to be over hears of it.
        std::optional<QStringList> firstFrame;
        // DirectConnection runs the lambda when the frame is drawn, not later through the event
        // loop. firstFrame therefore records what the first frame showed before the frame
        // callback's effects.
        QObject::connect(
            quick, &QQuickWindow::afterRendering, quick,
            [&] {
                if (!firstFrame) firstFrame = contentNames();
            },
            Qt::DirectConnection);

        // Passed as the callback's data pointer. It outlives the callback because it lives until
        // the test function ends.
        struct Host {
            SolvNativeWindowRef window;
            bool shows;
        } host{window, shown};
        solvEngineSetNextFrameCallback(
            engine,
            [](void* data) {
                auto* host = static_cast<Host*>(data);
                if (host->shows) solvNativeWindowShow(host->window);
            },
            &host);
        solvViewControllerForceRedraw(controller);

        // The application's root item replaces its placeholder whether or not the window was
        // shown.
        QTRY_COMPARE(contentNames(), QStringList{QStringLiteral("root")});
        if (shown) {
            QVERIFY(firstFrame.has_value());
            QCOMPARE(*firstFrame, QStringList{QStringLiteral("placeholder")});
        } else {
            QVERIFY2(!firstFrame.has_value(), qPrintable(firstFrame->join(',')));
            QVERIFY(!solvNativeWindowIsVisible(window));
        }
        solvViewControllerDestroy(controller);
    }

    void registrarsAreKeptByKey() {
        // An engine made without a project still has a messenger and registrars.
        SolvEngineRef engine = solvEngineCreate(nullptr);
        SolvPluginRegistrarRef a = solvEngineGetPluginRegistrar(engine, "A");
        QCOMPARE(solvEngineGetPluginRegistrar(engine, "A"), a);
        QVERIFY(solvEngineGetPluginRegistrar(engine, "B") != a);
        QCOMPARE(QByteArray(solvPluginRegistrarGetKey(a)), QByteArray("A"));
        QCOMPARE(solvPluginRegistrarGetMessenger(a), solvEngineGetMessenger(engine));
        QCOMPARE(solvPluginRegistrarGetEngine(a), engine);
        // A plug-in hears of the shutdown once, while the messenger still exists.
        static int released = 0;
        static SolvMessengerRef messengerAtRelease = nullptr;
        solvPluginRegistrarSetDestructionCallback(
            a,
            [](void* m) {
                ++released;
                messengerAtRelease = solvEngineGetMessenger(static_cast<SolvEngineRef>(m));
            },
            engine);
        solvEngineDestroy(engine);
        QCOMPARE(released, 1);
        QVERIFY(messengerAtRelease);
    }

    void aMissingLibraryDoesNotStart_data() {
        QTest::addColumn<QString>("library");
        QTest::newRow("missing file") << QStringLiteral("no/such/app.so");
        // A library that exists but lacks the entry point; the engine library itself serves as
        // one.
        QTest::newRow("no entry point")
            << QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/libsolvantine_engine.so");
    }
    void aMissingLibraryDoesNotStart() {
        QFETCH(QString, library);
        Project project(library.toStdString(), {});
        SolvEngineRef engine = solvEngineCreate(&project.raw);
        QVERIFY(engine);
        // Engine creation still succeeds with a bad library; the failure shows when the view
        // controller cannot be created.
        QVERIFY(!solvViewControllerCreate(100, 100, engine));
    }

    void messagesReachTheirOwnChannel() {
        SolvEngineRef engine = solvEngineCreate(nullptr);
        auto messenger = std::make_unique<BinaryMessenger>(solvEngineGetMessenger(engine));
        MethodChannel one(messenger.get(), "one");
        MethodChannel two(messenger.get(), "two");
        one.setMethodCallHandler(
            [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success("one"); });
        two.setMethodCallHandler(
            [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success("two"); });
        std::string a, b;
        // Both calls use the same method name, so the distinct answers show the routing goes by
        // channel name.
        one.invokeMethod("m", {}, [&](MethodReply r) { a = std::get<std::string>(r.value); });
        two.invokeMethod("m", {}, [&](MethodReply r) { b = std::get<std::string>(r.value); });
        QTRY_COMPARE(a, std::string("one"));
        QTRY_COMPARE(b, std::string("two"));
        // Handlers are cleared before the messenger and engine go away, so none can be called
        // after them.
        one.setMethodCallHandler(nullptr);
        two.setMethodCallHandler(nullptr);
        messenger.reset();
        solvEngineDestroy(engine);
    }
};

int main(int argc, char** argv) {
    // A QGuiApplication is needed for the view's QQuickWindow. Not quitting on the last window
    // closed keeps the application alive as the views of successive tests are destroyed.
    QGuiApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    EngineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "engine_test.moc"
