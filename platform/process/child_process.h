// Child processes with piped standard streams, and a free loopback port for a child to bind.
//
// A child never runs through a shell: the program gets its argument list verbatim. Its environment
// is the application's own plus the given additions; those often carry secrets (session strings,
// bot tokens), so their values never appear in logs or exception texts.
//
// Children never outlive the application. On Linux each child gets the kernel's parent-death
// signal (SIGKILL); the kernel ties it to the thread that started the child, so start children
// from the UI thread, which lives as long as the application. On Windows the runner places the
// whole application in a kill-on-close job object, which covers every child it starts.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QProcess;
class QTimer;

namespace solv::process {

class ProcessException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// readFirstStdoutLine ran out of time.
class ProcessTimeoutException : public ProcessException {
public:
    using ProcessException::ProcessException;
};

// A wait ended because the ChildProcess was stopped (terminate, kill) or destroyed first.
class ProcessStoppedException : public ProcessException {
public:
    using ProcessException::ProcessException;
};

struct ProcessStartOptions {
    QString program;  // a path, or a name looked up in PATH
    QStringList arguments;
    QString workingDirectory;             // empty: the application's current folder
    QHash<QString, QString> environment;  // added to (or overriding) the inherited environment
    std::chrono::milliseconds startTimeout{std::chrono::seconds(30)};
};

struct ExitStatus {
    int exitCode = 0;
    bool crashed = false;  // ended by a signal (a kill counts) rather than by exiting
};

// One started child. Lives on the thread that started it. Its waits may outlive it: destroying it
// ends every wait with ProcessStoppedException.
class ChildProcess : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultTerminateGrace{2000};
    // The first standard-output line is kept up to this length; a longer one is refused.
    static constexpr qsizetype kMaxFirstLineLength = 1024 * 1024;

    // Starts the program and completes once it runs. Throws ProcessException when it cannot be
    // started (missing program or working folder, exec failure, start time-out).
    static QCoro::Task<std::unique_ptr<ChildProcess>> start(ProcessStartOptions options);

    // Terminates a child that still runs (SIGTERM, SIGKILL after the default grace) without
    // blocking; the ending is finished in the background.
    ~ChildProcess() override;

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    qint64 pid() const { return pid_; }
    bool isRunning() const;
    // Set once the child has ended.
    std::optional<ExitStatus> exitStatus() const;

    // The first line the child writes to standard output, without its line ending. Everything
    // after it is drained and discarded; before anyone asks, the line is kept. Throws
    // ProcessTimeoutException after `timeout`, ProcessStoppedException when the child is stopped
    // or this object destroyed before the line, ProcessException when the output closes first or
    // the line exceeds kMaxFirstLineLength. Later calls answer the same line.
    QCoro::Task<QByteArray> readFirstStdoutLine(std::chrono::milliseconds timeout);

    // Queues `line` plus a line feed for the child's standard input, which stays open. False when
    // the child no longer runs or its input was closed.
    bool writeStdinLine(const QByteArray& line);
    // Closes standard input once everything queued is written.
    void closeStdin();

    // Completes when the child has ended (at once when it already has). A stopped child still
    // ends with its status; a destroyed ChildProcess ends the wait with ProcessStoppedException.
    QCoro::Task<ExitStatus> exited();
    // True when the child ended within `timeout`; throws like exited().
    QCoro::Task<bool> waitForExit(std::chrono::milliseconds timeout);

    // SIGTERM now, SIGKILL when the child still runs after `grace`. Does not wait.
    void terminate(std::chrono::milliseconds grace = kDefaultTerminateGrace);
    // SIGKILL now. Does not wait.
    void kill();

signals:
    void finished(int exitCode, bool crashed);
    // The first standard-output line arrived, or its wait ended without one.
    void firstLineSettled();

public:
    // How the wait for the first line ended; the first ending counts.
    enum class LineEnd { none, line, tooLong, closed, stopped, released };
    // What the waits need, shared with them so that they never touch a destroyed object.
    struct Waits;

private:
    ChildProcess();
    void drainStdout();
    // Ends the wait for the first line, unless it has ended already.
    void settleFirstLine(LineEnd end);

    QProcess* process_ = nullptr;
    QTimer* killTimer_ = nullptr;
    qint64 pid_ = 0;
    QByteArray pending_;  // the first line while it is incomplete
    bool stdinClosed_ = false;
    std::shared_ptr<Waits> waits_;
};

// A TCP port on 127.0.0.1 that was free a moment ago: bound with port 0, read, closed, so the child
// binds it itself. Throws ProcessException when no port can be bound.
int freeLoopbackPort();

}  // namespace solv::process
