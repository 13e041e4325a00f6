#include "platform/process/child_process.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include "platform/async/promise.h"
#include "platform/async/timeout.h"

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <unistd.h>
#include <csignal>
#endif

namespace solv::process {

namespace {

// The message names the program only: arguments and environment may carry secrets.
ProcessException startFailure(const QString& program, const QString& reason) {
    return ProcessException(QStringLiteral("Could not start \"%1\": %2").arg(program, reason).toStdString());
}

// Ends a child whose ChildProcess is gone: SIGTERM, SIGKILL after the grace, output drained
// meanwhile so the child never blocks on a full pipe. The QProcess deletes itself once the child
// has ended; parented to the application, it is also deleted (killing and reaping the child) when
// the application quits first.
void reapInBackground(QProcess* process) {
    process->setParent(nullptr);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    auto* killTimer = new QTimer(process);
    killTimer->setSingleShot(true);
    QObject::connect(killTimer, &QTimer::timeout, process, &QProcess::kill);
    process->terminate();
    killTimer->start(ChildProcess::kDefaultTerminateGrace);
    if (auto* app = QCoreApplication::instance(); app && app->thread() == process->thread()) {
        process->setParent(app);
    }
}

// Wakes the start once QProcess has either started the program or failed to (QCoro's
// waitForStarted sleeps through a failure until its time-out).
class StartWatcher : public QObject {
    Q_OBJECT

public:
    explicit StartWatcher(QProcess* process) {
        connect(process, &QProcess::started, this, &StartWatcher::settled);
        connect(process, &QProcess::errorOccurred, this, &StartWatcher::settled);
    }

signals:
    void settled();
};

}  // namespace

struct ChildProcess::Waits {

    std::optional<ExitStatus> exitStatus;
    std::optional<QByteArray> firstLine;
    LineEnd lineEnd = LineEnd::none;
    async::Promise<void> lineSettled;
    async::Promise<void> ended;

    bool lineKnown() const { return lineEnd != LineEnd::none; }
    void settleLine(LineEnd end) {
        if (lineKnown()) return;
        lineEnd = end;
        lineSettled.setValue();
    }
};

namespace {

using Waits = ChildProcess::Waits;
using LineEnd = ChildProcess::LineEnd;

QCoro::Task<QByteArray> readFirstLine(std::shared_ptr<Waits> waits, std::chrono::milliseconds timeout) {
    if (!waits->lineKnown()) {
        try {
            co_await async::withTimeout(waits->lineSettled.wait(), timeout);
        } catch (const async::TimeoutException&) {
        }
    }
    switch (waits->lineEnd) {
        case LineEnd::line:
            // A copy: QCoro's return_value moves from a non-const lvalue, which would empty the kept line.
            co_return QByteArray(*waits->firstLine);
        case LineEnd::tooLong:
            throw ProcessException("The child's first output line is too long.");
        case LineEnd::closed:
            throw ProcessException("The child closed its output before writing a line.");
        case LineEnd::stopped:
            throw ProcessStoppedException("The child was stopped before writing a line.");
        case LineEnd::released:
            throw ProcessStoppedException("The child process was released before writing a line.");
        case LineEnd::none:
            break;
    }
    throw ProcessTimeoutException(
        QStringLiteral("The child wrote no output line within %1 ms.").arg(timeout.count()).toStdString());
}

QCoro::Task<ExitStatus> waitForEnd(std::shared_ptr<Waits> waits) {
    if (!waits->exitStatus) co_await waits->ended.wait();
    co_return ExitStatus(*waits->exitStatus);
}

QCoro::Task<bool> waitForEnd(std::shared_ptr<Waits> waits, std::chrono::milliseconds timeout) {
    if (!waits->exitStatus) {
        try {
            co_await async::withTimeout(waits->ended.wait(), timeout);
        } catch (const async::TimeoutException&) {
        }
    }
    co_return waits->exitStatus.has_value();
}

}  // namespace

ChildProcess::ChildProcess()
    : process_(new QProcess(this)), killTimer_(new QTimer(this)), waits_(std::make_shared<Waits>()) {
    killTimer_->setSingleShot(true);
    connect(killTimer_, &QTimer::timeout, process_, &QProcess::kill);
    connect(process_, &QProcess::readyReadStandardOutput, this, &ChildProcess::drainStdout);
    connect(process_, &QProcess::readChannelFinished, this, [this] {
        drainStdout();
        settleFirstLine(LineEnd::closed);
    });
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        killTimer_->stop();
        drainStdout();
        settleFirstLine(LineEnd::closed);
        stdinClosed_ = true;
        waits_->exitStatus = ExitStatus{exitCode, status == QProcess::CrashExit};
        waits_->ended.setValue();
        emit finished(exitCode, status == QProcess::CrashExit);
    });
}

ChildProcess::~ChildProcess() {
    process_->disconnect(this);
    killTimer_->stop();
    if (process_->state() != QProcess::NotRunning) reapInBackground(process_);
    waits_->settleLine(LineEnd::released);
    waits_->ended.setException(
        std::make_exception_ptr(ProcessStoppedException("The child process was released before it ended.")));
}

QCoro::Task<std::unique_ptr<ChildProcess>> ChildProcess::start(ProcessStartOptions options) {
    std::unique_ptr<ChildProcess> child(new ChildProcess);
    QProcess* process = child->process_;
    process->setProgram(options.program);
    process->setArguments(options.arguments);
    if (!options.workingDirectory.isEmpty()) process->setWorkingDirectory(options.workingDirectory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = options.environment.cbegin(); it != options.environment.cend(); ++it) {
        environment.insert(it.key(), it.value());
    }
    process->setProcessEnvironment(environment);
    // Standard error is never read: the kernel discards it, so the child cannot block on it.
    process->setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_LINUX
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec; only async-signal-safe calls here.
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the signal was armed; then nobody would send it.
        if (::getppid() != parent) ::_exit(127);
    });
#endif

    StartWatcher watcher(process);
    process->start(QIODevice::ReadWrite);
    if (process->state() == QProcess::Starting) {
        co_await qCoro(&watcher, &StartWatcher::settled, options.startTimeout);
    }
    if (process->state() != QProcess::Running) {
        const QString reason = process->state() == QProcess::Starting
                                   ? QStringLiteral("the program did not start in time")
                                   : process->errorString();
        throw startFailure(options.program, reason);
    }
    child->pid_ = process->processId();
    co_return child;
}

bool ChildProcess::isRunning() const {
    return !waits_->exitStatus && process_->state() != QProcess::NotRunning;
}

std::optional<ExitStatus> ChildProcess::exitStatus() const {
    return waits_->exitStatus;
}

void ChildProcess::drainStdout() {
    const QByteArray data = process_->readAllStandardOutput();
    if (data.isEmpty() || waits_->lineKnown()) return;
    const qsizetype end = data.indexOf('\n');
    if (end < 0) {
        pending_ += data;
        if (pending_.size() > kMaxFirstLineLength) {
            pending_.clear();
            settleFirstLine(LineEnd::tooLong);
        }
        return;
    }
    QByteArray line = pending_ + data.left(end);
    pending_.clear();
    if (line.endsWith('\r')) line.chop(1);
    if (line.size() > kMaxFirstLineLength) {
        settleFirstLine(LineEnd::tooLong);
        return;
    }
    waits_->firstLine = std::move(line);
    settleFirstLine(LineEnd::line);
}

void ChildProcess::settleFirstLine(LineEnd end) {
    if (waits_->lineKnown()) return;
    pending_.clear();
    waits_->settleLine(end);
    emit firstLineSettled();
}

QCoro::Task<QByteArray> ChildProcess::readFirstStdoutLine(std::chrono::milliseconds timeout) {
    return readFirstLine(waits_, timeout);
}

bool ChildProcess::writeStdinLine(const QByteArray& line) {
    if (stdinClosed_ || !isRunning()) return false;
    // Two writes rather than one joined copy: the line may carry a secret that its caller wipes,
    // and a joined copy would outlive that.
    return process_->write(line) == line.size() && process_->write("\n", 1) == 1;
}

void ChildProcess::closeStdin() {
    if (stdinClosed_) return;
    stdinClosed_ = true;
    process_->closeWriteChannel();
}

QCoro::Task<ExitStatus> ChildProcess::exited() {
    return waitForEnd(waits_);
}

QCoro::Task<bool> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    return waitForEnd(waits_, timeout);
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
    if (!isRunning()) return;
    if (grace.count() <= 0) {
        kill();
        return;
    }
    // A stopped child's first line matters to nobody: its wait ends now, not at the exit.
    settleFirstLine(LineEnd::stopped);
    process_->terminate();
    if (!killTimer_->isActive()) killTimer_->start(grace);
}

void ChildProcess::kill() {
    if (!isRunning()) return;
    settleFirstLine(LineEnd::stopped);
    process_->kill();
}

int freeLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        throw ProcessException(
            QStringLiteral("No free loopback port: %1").arg(server.errorString()).toStdString());
    }
    const int port = server.serverPort();
    server.close();
    return port;
}

}  // namespace solv::process

#include "child_process.moc"
