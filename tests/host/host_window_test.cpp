// The Linux runner: its window over the engine, the full-screen switch, its arguments and how the
// executable ends when the engine cannot start.
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "host/linux/host_window.h"

using namespace solv::host;

// Exercises the Linux runner against the real application library in the binary folder named by
// SOLVANTINE_BIN_DIR. It checks that command-line arguments come back in order, without the
// program name, and with any invalid UTF-8 argument kept in its place as an empty string. It
// checks that the native window stays hidden until the view has drawn a frame holding only the
// start scene. It then checks the full-screen and capture-protection switches while the window
// lives and after it is destroyed. Finally it starts a copy of the executable with no data folder
// beside it and expects it to exit with 1 and one line of error output.
class HostWindowTest : public QObject {
    Q_OBJECT

    static QString binDir() { return qEnvironmentVariable("SOLVANTINE_BIN_DIR"); }

private slots:
    // Each row pairs a raw argv with the arguments expected back; for example {"solvantine", "a",
    // "\xFF", "b"} gives {"a", "", "b"}, so a bad argument keeps its position instead of shifting
    // later ones.
    void argumentsStayInOrderAsUtf8_data() {
        QTest::addColumn<QByteArrayList>("argv");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::newRow("none") << QByteArrayList{"solvantine"} << QByteArrayList{};
        QTest::newRow("ascii and myanmar")
            << QByteArrayList{"solvantine", "--x", "\xE1\x80\x80\xE1\x80\xAC", ""}
            << QByteArrayList{"--x", "\xE1\x80\x80\xE1\x80\xAC", ""};
        QTest::newRow("invalid byte")
            << QByteArrayList{"solvantine", "a", "\xFF", "b"} << QByteArrayList{"a", "", "b"};
        QTest::newRow("surrogate") << QByteArrayList{"solvantine", "\xED\xA0\x80"} << QByteArrayList{""};
        QTest::newRow("overlong") << QByteArrayList{"solvantine", "\xC0\xAF"} << QByteArrayList{""};
        QTest::newRow("truncated") << QByteArrayList{"solvantine", "\xE1\x80"} << QByteArrayList{""};
        QTest::newRow("four bytes") << QByteArrayList{"solvantine", "\xF0\x9F\x8E\xAC"}
                                    << QByteArrayList{"\xF0\x9F\x8E\xAC"};
        QTest::newRow("past U+10FFFF")
            << QByteArrayList{"solvantine", "\xF4\x90\x80\x80"} << QByteArrayList{""};
    }
    void argumentsStayInOrderAsUtf8() {
        QFETCH(QByteArrayList, argv);
        QFETCH(QByteArrayList, expected);
        // The pointers come from data() on the QByteArrays in argv, so argv must outlive raw for
        // the call below.
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        const auto result = commandLineArguments(int(raw.size()), raw.data());
        QCOMPARE(int(result.size()), int(expected.size()));
        for (size_t i = 0; i < result.size(); ++i)
            QCOMPARE(QByteArray::fromStdString(result[i]), expected[int(i)]);
    }

    void windowStaysHiddenUntilTheFirstFrameAndSwitchesFullscreen() {
        auto project = EngineProject::fromDataFolder((binDir() + "/data").toStdString(), {});
        // The real application library, as the runner loads it.
        HostWindow window(std::move(project));
        QVERIFY(window.create("solvantine", 10, 10, 1280, 720));
        QVERIFY(!solvNativeWindowIsVisible(window.nativeWindow()));

        // What the view holds when its first frame is drawn: the start scene, never yet the root
        // frame, which is built after that frame.
        QQuickWindow* quick = nullptr;
        // The view is found by scanning the application's top-level windows; when there are
        // several Quick windows the last one seen is kept.
        for (QWindow* shown : QGuiApplication::topLevelWindows()) {
            if (auto* view = qobject_cast<QQuickWindow*>(shown)) quick = view;
        }
        QVERIFY(quick);
        const auto contentNames = [quick] {
            QStringList names;
            for (const QQuickItem* item : quick->contentItem()->childItems()) names << item->objectName();
            return names;
        };
        std::optional<QStringList> firstFrame;
        // Only the first swapped frame is recorded; later frames leave firstFrame as it is, so the
        // check below sees what the view held when it was first shown.
        QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [&] {
            if (!firstFrame) firstFrame = contentNames();
        });

        // Each wait allows up to 20 seconds, because loading the library and its start scene can
        // be slow on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(solvNativeWindowIsVisible(window.nativeWindow()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(firstFrame.has_value(), 20000);
        QCOMPARE(*firstFrame, QStringList{QStringLiteral("startScene")});
        // Beside the controls' popup layer, the root frame takes the start scene's place.
        QTRY_VERIFY_WITH_TIMEOUT(contentNames().contains(QStringLiteral("rootApp")), 20000);
        QVERIFY(!contentNames().contains(QStringLiteral("startScene")));

        // Asking for the same state twice must succeed both times, so the switch is expected to
        // accept a request that changes nothing.
        QVERIFY(window.setWindowFullscreen(true));
        QVERIFY(window.setWindowFullscreen(true));
        QVERIFY(solvNativeWindowIsFullscreen(window.nativeWindow()));
        QVERIFY(window.setWindowFullscreen(false));
        QVERIFY(!solvNativeWindowIsFullscreen(window.nativeWindow()));
        QVERIFY(window.setWindowFullscreen(false));

        // While the window exists, the test expects enabling capture protection to report failure
        // and disabling it to report success; after destroy() every call reports failure.
        QVERIFY(!window.applyCaptureProtection(true));
        QVERIFY(window.applyCaptureProtection(false));

        window.destroy();
        QVERIFY(!window.setWindowFullscreen(true));
        QVERIFY(!window.applyCaptureProtection(false));
    }

    void exitsWithOneWhenTheEngineCannotStart() {
        // The executable without its data folder beside it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& name : QDir(binDir()).entryList(QDir::Files)) {
            QVERIFY(QFile::copy(binDir() + "/" + name, dir.filePath(name)));
        }
        // Gives the copy the original executable's permission bits so the process below can be
        // started.
        QFile::setPermissions(dir.filePath("solvantine"), QFile::permissions(binDir() + "/solvantine"));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child's runtime directory is the scratch folder rather than the test session's own.
        env.insert("XDG_RUNTIME_DIR", dir.path());
        process.setProcessEnvironment(env);
        process.start(dir.filePath("solvantine"), {});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        // Standard error must hold exactly one line after trimming, and that line must name the
        // missing data/app.so, which is also printed if the check fails.
        const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("data/app.so"), lines[0].constData());
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Keeps closing or destroying the test's window from making the application quit while later
    // test functions still run.
    app.setQuitOnLastWindowClosed(false);
    HostWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "host_window_test.moc"
