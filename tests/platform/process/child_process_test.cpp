// Child processes: real programs started, talked to and ended.
#include "platform/process/child_process.h"

#include "tests/support/coro_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/types.h>
#include <csignal>

using namespace std::chrono_literals;
using solv::process::ChildProcess;
using solv::process::ExitStatus;
using solv::process::ProcessException;
using solv::process::ProcessStartOptions;
using solv::process::ProcessTimeoutException;
namespace testing = solv::testing;

namespace {

// Returns an empty string when python3 is not on PATH; initTestCase fails the whole suite early in
// that case rather than letting each test fail on a start error.
QString python() {
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// The script path is built from the SOLVANTINE_SOURCE_DIR environment variable, so an unset
// variable leaves a root-relative path that initTestCase then rejects as missing.
QString childScript() {
    return qEnvironmentVariable("SOLVANTINE_SOURCE_DIR") + QStringLiteral("/tests/platform/process/child.py");
}

// Only program and arguments are set; working folder, environment and every other start option
// keep their defaults unless a test assigns them afterwards.
ProcessStartOptions options(const QString& program, const QStringList& arguments = {}) {
    ProcessStartOptions result;
    result.program = program;
    result.arguments = arguments;
    return result;
}

// The script path is the first argument, so child.py sees the mode name ("describe", "line",
// "echo" and so on) as its own first argument, followed by that mode's parameters.
ProcessStartOptions pythonChild(const QStringList& arguments) {
    return options(python(), QStringList{childScript()} + arguments);
}

// Blocks on the start task, so a failed start surfaces here as a thrown ProcessException, which
// startFailure relies on.
std::unique_ptr<ChildProcess> startChild(ProcessStartOptions options) {
    return testing::waitFor(ChildProcess::start(std::move(options)));
}

// Gone, or a zombie that only waits for whoever inherited it to reap it.
bool processGone(qint64 pid) {
    // Signal 0 delivers nothing and only checks that the pid exists; a non-zero result is taken as
    // gone.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process can vanish between the kill check and this open, so an unreadable stat file also
    // counts as gone.
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The name field sits in parentheses and may itself contain ')', so the last one is searched;
    // the state letter follows ") ". For "1234 (py) Z 1", ')' is at 8 and mid(10, 1) is "Z".
    const qsizetype afterName = text.lastIndexOf(')');
    return afterName >= 0 && text.mid(afterName + 2, 1) == "Z";
}

// Polls every 50 ms with qWait, which keeps the event loop running so the ChildProcess can reap
// its child meanwhile; returns false once the limit (30 s by default) passes.
bool waitUntilGone(qint64 pid, std::chrono::milliseconds limit = 30s) {
    QDeadlineTimer deadline(limit);
    while (!processGone(pid)) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(50);
    }
    return true;
}

}  // namespace

class ChildProcessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!python().isEmpty(), "python3 is needed for the child programs");
        QVERIFY(QFile::exists(childScript()));
    }

    // Arguments arrive verbatim (no shell), in the working folder, with the added environment on
    // top of the inherited one.
    void argumentsFolderAndEnvironment() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Any argument that reached a shell would run one of the touch or echo commands and create
        // this file; its absence is checked after the child has answered.
        const QString marker = folder.filePath(QStringLiteral("injected"));
        // The empty QString checks that empty arguments are passed on rather than dropped; the
        // globs, quotes and variables check that nothing is expanded.
        const QStringList tricky = {QStringLiteral("two words"),
                                    QStringLiteral("$(touch %1)").arg(marker),
                                    QStringLiteral("`touch %1`; touch %1 | cat && echo >%1").arg(marker),
                                    QStringLiteral("*"),
                                    QStringLiteral("'single' \"double\" \\back"),
                                    QString(),
                                    QStringLiteral("$HOME ~ %PATH%"),
                                    QStringLiteral("ünïcødé")};
        // Set in this test process so the child can only see them by inheritance; OVERRIDDEN also
        // checks that an added entry wins over an inherited one.
        qputenv("SOLV_PROCESS_TEST_INHERITED", "from parent");
        qputenv("SOLV_PROCESS_TEST_OVERRIDDEN", "old");
        // The comma-separated names tell describe which variables to report; because the reported
        // args are compared to tricky alone, the mode and the name list are not part of them.
        ProcessStartOptions describe =
            pythonChild(QStringList{QStringLiteral("describe"),
                                    QStringLiteral("SOLV_PROCESS_TEST_ADDED,SOLV_PROCESS_TEST_INHERITED,"
                                                   "SOLV_PROCESS_TEST_OVERRIDDEN")} +
                        tricky);
        describe.workingDirectory = folder.path();
        // A value holding '=' and a space checks that entries are passed as whole name/value pairs
        // and not split.
        describe.environment = {{QStringLiteral("SOLV_PROCESS_TEST_ADDED"), QStringLiteral("a=b c")},
                                {QStringLiteral("SOLV_PROCESS_TEST_OVERRIDDEN"), QStringLiteral("new")}};
        auto child = startChild(describe);
        QVERIFY(child->isRunning());
        QVERIFY(child->pid() > 0);

        // The child answers with one JSON line; malformed JSON yields an empty object, so the
        // comparisons below fail instead of crashing.
        const QJsonObject seen =
            QJsonDocument::fromJson(testing::waitFor(child->readFirstStdoutLine(30s))).object();
        QStringList args;
        for (const auto& value : seen.value(QStringLiteral("args")).toArray()) args << value.toString();
        QCOMPARE(args, tricky);
        // The folder is compared in resolved form, so a temporary path reached through a symbolic
        // link still matches the child's report.
        QCOMPARE(seen.value(QStringLiteral("cwd")).toString(), QDir(folder.path()).canonicalPath());
        const QJsonObject env = seen.value(QStringLiteral("env")).toObject();
        QCOMPARE(env.value(QStringLiteral("SOLV_PROCESS_TEST_ADDED")).toString(), QStringLiteral("a=b c"));
        QCOMPARE(env.value(QStringLiteral("SOLV_PROCESS_TEST_INHERITED")).toString(),
                 QStringLiteral("from parent"));
        QCOMPARE(env.value(QStringLiteral("SOLV_PROCESS_TEST_OVERRIDDEN")).toString(), QStringLiteral("new"));
        QVERIFY(!QFile::exists(marker));

        // Stdin is closed before waiting so a child that reads until its input ends can finish and
        // return exit code 0.
        child->closeStdin();
        QVERIFY(testing::waitFor(child->waitForExit(30s)));
        QCOMPARE(child->exitStatus()->exitCode, 0);
    }

    // A start that fails reports the program and the reason, never the environment's values.
    void startFailure_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder");
        // The first row fails because the program does not exist; the second uses an existing
        // program with a folder that does not exist, so the folder alone makes the start fail.
        QTest::newRow("missing program") << QStringLiteral("/nonexistent/solv-no-such-program") << QString();
        QTest::newRow("missing folder")
            << QStringLiteral("sleep") << QStringLiteral("/nonexistent/solv-folder");
    }
    void startFailure() {
        QFETCH(QString, program);
        QFETCH(QString, folder);
        // The secret goes only into the environment; the message must name the program yet never
        // echo this value.
        const QString secret = QStringLiteral("secret-session-1f2e3d");
        QString message;
        try {
            ProcessStartOptions start = options(program, {QStringLiteral("5")});
            start.workingDirectory = folder;
            start.environment = {{QStringLiteral("SESSION"), secret}};
            // The returned child is discarded at once; if the start wrongly succeeds, QFAIL ends
            // the test.
            startChild(start);
            QFAIL("the start did not fail");
        } catch (const ProcessException& error) {
            message = QString::fromUtf8(error.what());
        }
        QVERIFY2(message.contains(program), qPrintable(message));
        QVERIFY2(!message.contains(secret), qPrintable(message));
    }

    // The first standard-output line: its arrival, its absence and its refusal.
    void firstLine_data() {
        QTest::addColumn<QStringList>("arguments");  // for child.py's "line" mode
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QByteArray>("line");  // empty: a failure is expected
        QTest::addColumn<QString>("failure");  // "timeout" or "error"

        // Row names describe each case: a delay before writing, the text, its line ending, and how
        // long the child lives afterwards. With NONE no line ending is written, so no complete
        // line ever arrives.
        QTest::newRow("at once") << QStringList{"0", "hello world", "LF", "30000"} << 30000
                                 << QByteArray("hello world") << QString();
        QTest::newRow("late, crlf") << QStringList{"300", "{\"baseUrl\":1}", "CRLF", "30000"} << 30000
                                    << QByteArray("{\"baseUrl\":1}") << QString();
        QTest::newRow("child exits after the line")
            << QStringList{"0", "bye", "LF", "0"} << 30000 << QByteArray("bye") << QString();
        QTest::newRow("time-out") << QStringList{"0", "never ends", "NONE", "30000"} << 300 << QByteArray()
                                  << QStringLiteral("timeout");
        // The child writes "partial" without a line ending and exits at once, so the stream ends
        // before a line is complete and an error is expected instead of a time-out.
        QTest::newRow("output closes first")
            << QStringList{"0", "partial", "NONE", "0"} << 30000 << QByteArray() << QStringLiteral("error");
        // The "line too long" row expects a ProcessException that is not a time-out.
        QTest::newRow("line too long")
            << QStringList{"0", "HUGE", "NONE", "30000"} << 30000 << QByteArray() << QStringLiteral("error");
    }
    void firstLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, timeoutMs);
        QFETCH(QByteArray, line);
        QFETCH(QString, failure);
        auto child = startChild(pythonChild(QStringList{QStringLiteral("line")} + arguments));
        const std::chrono::milliseconds timeout(timeoutMs);
        if (failure.isEmpty()) {
            // A second call must return the same line, so the first line is kept after it has been
            // read, and the CRLF row shows both terminators are stripped.
            QCOMPARE(testing::waitFor(child->readFirstStdoutLine(timeout)), line);
            QCOMPARE(testing::waitFor(child->readFirstStdoutLine(timeout)),
                     line);  // asked again: the same line
            return;
        }
        // Each flag is set by one catch clause only, so the two comparisons below require exactly
        // the row's failure kind and no other.
        bool timedOut = false;
        bool failed = false;
        try {
            testing::waitFor(child->readFirstStdoutLine(timeout));
        } catch (const ProcessTimeoutException&) {
            timedOut = true;
        } catch (const ProcessException&) {
            failed = true;
        }
        QCOMPARE(timedOut, failure == QStringLiteral("timeout"));
        QCOMPARE(failed, failure == QStringLiteral("error"));
    }

    // Megabytes on both output streams never stall the child, whether or not the first line is read.
    void floodedOutputIsDrained_data() {
        QTest::addColumn<bool>("readLine");
        QTest::newRow("first line read") << true;
        QTest::newRow("never read") << false;
    }
    void floodedOutputIsDrained() {
        QFETCH(bool, readLine);
        // Flood mode fills both stdout and stderr; if either pipe were left unread, the child
        // would block on a full pipe and never exit, and waitForExit would return false.
        auto child = startChild(pythonChild({QStringLiteral("flood"), QStringLiteral("8")}));
        if (readLine) QCOMPARE(testing::waitFor(child->readFirstStdoutLine(30s)), QByteArray("first"));
        // waitForExit resolves to false on a time-out rather than throwing, as the 300 ms check in
        // stdinRoundTrip also shows.
        QVERIFY(testing::waitFor(child->waitForExit(60s)));
        QCOMPARE(child->exitStatus()->exitCode, 0);
        QVERIFY(!child->exitStatus()->crashed);
    }

    // A line written to stdin comes back while stdin stays open; the child only ends once it is
    // closed, and the exit code arrives through the signal and the task.
    void stdinRoundTrip() {
        auto child = startChild(pythonChild({QStringLiteral("echo"), QStringLiteral("7")}));
        // The spy is attached before anything can end the child, so the single finished emission
        // is counted.
        QSignalSpy finished(child.get(), &ChildProcess::finished);
        QVERIFY(child->writeStdinLine(R"({"key":"abc"})"));
        QCOMPARE(testing::waitFor(child->readFirstStdoutLine(30s)), QByteArray(R"(echo:{"key":"abc"})"));

        // The 300 ms wait must time out: with stdin still open the echo child keeps reading and
        // does not exit.
        QVERIFY(!testing::waitFor(child->waitForExit(300ms)));  // still reading its open stdin
        QVERIFY(child->isRunning());

        child->closeStdin();
        // After closeStdin, writes are refused and report false instead of failing silently.
        QVERIFY(!child->writeStdinLine("late"));
        const ExitStatus status = testing::waitFor(child->exited());
        QCOMPARE(status.exitCode, 7);
        QVERIFY(!status.crashed);
        QVERIFY(!child->isRunning());
        // finished fires exactly once and carries the exit code as its first argument.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 7);
        // Awaiting exited() after the end resolves at once with the same status.
        QCOMPARE(testing::waitFor(child->exited()).exitCode, 7);  // asked after the end: at once
    }

    void exitNotification_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("success") << QStringLiteral("0");
        QTest::newRow("failure") << QStringLiteral("3");
    }
    void exitNotification() {
        QFETCH(QString, code);
        auto child = startChild(pythonChild({QStringLiteral("exit"), code}));
        const ExitStatus status = testing::waitFor(child->exited());
        QCOMPARE(status.exitCode, code.toInt());
        QVERIFY(!status.crashed);
        // Writing to a child that has already exited returns false.
        QVERIFY(!child->writeStdinLine("after the end"));
    }

    // terminate: SIGTERM first, SIGKILL for a child that ignores it; kill at once; a destroyed
    // ChildProcess ends its child.
    void ending_data() {
        // "handle" makes the child exit with code 5 on SIGTERM, as the first row expects; "ignore"
        // makes it keep running, so only SIGKILL can end it.
        QTest::addColumn<QString>("sigterm");  // what the child does with SIGTERM
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitCode");  // -1: killed
        QTest::newRow("terminate, SIGTERM handled") << "handle"
                                                    << "terminate" << 5;
        QTest::newRow("terminate, SIGTERM ignored") << "ignore"
                                                    << "terminate" << -1;
        QTest::newRow("kill") << "handle"
                              << "kill" << -1;
        QTest::newRow("destroyed, SIGTERM ignored") << "ignore"
                                                    << "destroy" << -1;
    }
    void ending() {
        QFETCH(QString, sigterm);
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        auto child = startChild(pythonChild({QStringLiteral("sigterm"), sigterm}));
        // Waiting for "ready" guarantees the handler is installed; a SIGTERM arriving earlier
        // would kill the child and report a crash instead of code 5.
        QCOMPARE(testing::waitFor(child->readFirstStdoutLine(30s)), QByteArray("ready"));  // handler set
        const qint64 pid = child->pid();
        if (how == QStringLiteral("destroy")) {
            // Destroying the ChildProcess of a child that ignores SIGTERM must still end it, so
            // the destructor has to get past an ignored SIGTERM.
            child.reset();
            QVERIFY(waitUntilGone(pid));
            return;
        }
        if (how == QStringLiteral("terminate")) {
            // A handled SIGTERM must end the child long before this grace runs out.
            child->terminate(exitCode < 0 ? 200ms : 60s);
        } else {
            // kill sends SIGKILL at once, so even the handling child reports a crash rather than
            // code 5.
            child->kill();
        }
        QVERIFY(testing::waitFor(child->waitForExit(30s)));
        // Rows with exitCode -1 must report a crash; only the handled-SIGTERM row checks a real
        // exit code.
        QCOMPARE(child->exitStatus()->crashed, exitCode < 0);
        if (exitCode >= 0) QCOMPARE(child->exitStatus()->exitCode, exitCode);
        // The pid must also be gone or a zombie, not merely reported as exited.
        QVERIFY(waitUntilGone(pid));
    }

    // Waits end with an error once the ChildProcess is stopped or destroyed, instead of running
    // into their time-outs or never ending; a stopped child still reports its exit.
    void waitsEndWhenStoppedOrDestroyed_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("terminate") << "terminate";
        QTest::newRow("kill") << "kill";
        QTest::newRow("destroy") << "destroy";
    }
    void waitsEndWhenStoppedOrDestroyed() {
        QFETCH(QString, how);
        // Writes nothing until it reads a line, which never comes.
        auto child = startChild(pythonChild({QStringLiteral("echo"), QStringLiteral("0")}));
        const qint64 pid = child->pid();
        // Both tasks are created before the stop; the one-hour time-out means only the stop can
        // end the line wait within the test's time.
        QCoro::Task<QByteArray> line = child->readFirstStdoutLine(1h);
        QCoro::Task<ExitStatus> exit = child->exited();
        if (how == QStringLiteral("terminate")) {
            child->terminate();
        } else if (how == QStringLiteral("kill")) {
            child->kill();
        } else {
            child.reset();
        }
        // The pending line read must fail with ProcessStoppedException in all three cases.
        QVERIFY_THROWS_EXCEPTION(solv::process::ProcessStoppedException, testing::waitFor(std::move(line)));
        if (child) {
            // A terminated or killed child still reports its exit, marked as a crash, and any
            // later read fails at once instead of waiting.
            QVERIFY(testing::waitFor(std::move(exit)).crashed);
            QVERIFY_THROWS_EXCEPTION(solv::process::ProcessStoppedException,
                                     testing::waitFor(child->readFirstStdoutLine(1h)));
        } else {
            // Once the ChildProcess is destroyed, the pending exit task fails too, because there
            // is no status left to report.
            QVERIFY_THROWS_EXCEPTION(solv::process::ProcessStoppedException, testing::waitFor(std::move(exit)));
        }
        QVERIFY(waitUntilGone(pid));
    }

    // A child is killed by the kernel when the process that started it dies, even by SIGKILL.
    void childDiesWithItsParent() {
        // The helper program must sit next to the test binary; its first stdout line is the pid of
        // the grandchild it started.
        const QString parentProgram =
            QCoreApplication::applicationDirPath() + QStringLiteral("/process_orphan_parent");
        auto parent = startChild(options(parentProgram));
        const QByteArray line = testing::waitFor(parent->readFirstStdoutLine(30s));
        bool ok = false;
        const qint64 grandchild = line.toLongLong(&ok);
        QVERIFY2(ok && grandchild > 0, line.constData());
        // The grandchild must be alive before the parent dies, so the later check measures the
        // parent's death and not an early exit.
        QVERIFY(!processGone(grandchild));

        ::kill(static_cast<pid_t>(parent->pid()), SIGKILL);
        QVERIFY(testing::waitFor(parent->waitForExit(30s)));
        // SIGKILL gives the parent no chance to clean up, so only a kernel-side link between
        // parent and child can end the grandchild here.
        QVERIFY2(waitUntilGone(grandchild), "the grandchild outlived its parent");
    }

    void freeLoopbackPortIsBindable() {
        // The port must be in the valid TCP range and free to bind on localhost right after it is
        // chosen.
        const int port = solv::process::freeLoopbackPort();
        QVERIFY(port > 0 && port <= 65535);
        QTcpServer server;
        QVERIFY2(server.listen(QHostAddress::LocalHost, static_cast<quint16>(port)),
                 qPrintable(server.errorString()));
    }
};

// Runs the tests with a QCoreApplication, without a GUI; the moc include supplies the Q_OBJECT
// code for a class declared in this source file.
QTEST_GUILESS_MAIN(ChildProcessTest)
#include "child_process_test.moc"
