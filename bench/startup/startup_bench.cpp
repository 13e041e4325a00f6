// Time from process start to the first frame of `solvantine`, against a minimal Qt Quick window
// started the same way in the same run. Both print kFirstFrameLine on stderr at their first frame.
//
//   startup_bench [--runs N] [--solvantine PATH]
//
// The machine is shared and its load drifts: runs are taken in pairs, one of each program back to
// back, in alternating order (so neither always starts right after the other's exit), after one
// untimed start of each (page cache, dynamic loader). The ratio of medians is the figure; the
// median of the pairs' own ratios and the spreads say how far to trust it.
#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr QByteArrayView kFirstFrameLine = "solvantine-engine: first frame";
// Said just before the first frame's line: the CPU time of all the program's threads until then.
constexpr QByteArrayView kCpuTimePrefix = "solvantine-engine: cpu time ";
constexpr std::chrono::seconds kFirstFrameTimeout{30};
constexpr qsizetype kKeptStderrTail = 4000;

struct Program {
    QString label;
    QString path;
    std::vector<double> milliseconds;
    std::vector<double> cpuMilliseconds;
};

struct Timing {
    double milliseconds = 0;
    double cpuMilliseconds = 0;
};

// The caller's choice of platform and scene graph wins, so the bench can also run on a display.
QProcessEnvironment childEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!env.contains(QStringLiteral("QT_QUICK_BACKEND")))
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("SOLVANTINE_TRACE_FIRST_FRAME"), QStringLiteral("1"));
    return env;
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(-1);
}

// Milliseconds from just before the start to the arrival of the first-frame line, and the CPU time
// the program said it had used by then; nullopt with *error set when the program fails to start,
// exits first or stays silent past the timeout.
std::optional<Timing> timeFirstFrame(const QString& path, const QProcessEnvironment& env, QString* error) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);

    QByteArray unfinishedLine;
    QByteArray tail;  // what the program said, for the failure message
    double cpuMilliseconds = 0;
    auto failure = [&](const QString& what) {
        stop(process);
        tail += unfinishedLine;
        *error = what;
        if (!tail.trimmed().isEmpty())
            *error += QStringLiteral("; its stderr ended with:\n") +
                      QString::fromLocal8Bit(tail.right(kKeptStderrTail));
        return std::nullopt;
    };

    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + kFirstFrameTimeout;
    process.start(path, QStringList());
    if (!process.waitForStarted(-1))
        return failure(QStringLiteral("could not start: ") + process.errorString());

    for (;;) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        process.waitForReadyRead(
            static_cast<int>(std::max<std::chrono::milliseconds::rep>(remaining.count(), 0)));
        const Clock::time_point arrived = Clock::now();

        unfinishedLine += process.readAllStandardError();
        for (qsizetype end; (end = unfinishedLine.indexOf('\n')) >= 0;) {
            QByteArray line = unfinishedLine.left(end);
            unfinishedLine.remove(0, end + 1);
            if (line.endsWith('\r')) line.chop(1);
            if (line == kFirstFrameLine) {
                stop(process);
                return Timing{std::chrono::duration<double, std::milli>(arrived - start).count(),
                              cpuMilliseconds};
            }
            if (line.startsWith(kCpuTimePrefix)) {
                cpuMilliseconds = line.mid(kCpuTimePrefix.size()).chopped(3).toDouble() / 1000;
                continue;
            }
            tail += line + '\n';
            if (tail.size() > 2 * kKeptStderrTail) tail = tail.right(kKeptStderrTail);
        }

        if (process.state() == QProcess::NotRunning) {
            const QString how = process.exitStatus() == QProcess::CrashExit
                                    ? QStringLiteral("crashed")
                                    : QStringLiteral("exited with code %1").arg(process.exitCode());
            return failure(how + QStringLiteral(" before its first frame"));
        }
        if (arrived >= deadline) {
            return failure(QStringLiteral("no first frame within %1 s").arg(kFirstFrameTimeout.count()));
        }
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The value below which `fraction` of the values lie, interpolated between neighbours.
double quantile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const double position = fraction * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (position - static_cast<double>(below)) * (values[above] - values[below]);
}

void printSpread(const char* label, const std::vector<double>& values, const char* unit) {
    std::printf("  %-24s median %7.2f%s  quartiles %7.2f - %7.2f  min %7.2f  max %7.2f\n", label,
                median(values), unit, quantile(values, 0.25), quantile(values, 0.75), quantile(values, 0.0),
                quantile(values, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Time from process start to the first frame of solvantine, against a minimal Qt Quick window."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Timed runs of each program (default 21)."),
                                        QStringLiteral("N"), QStringLiteral("21"));
    const QCommandLineOption solvantineOption(
        QStringLiteral("solvantine"), QStringLiteral("The solvantine executable."), QStringLiteral("PATH"),
        QStringLiteral(SOLVANTINE_BIN_DIR "/solvantine"));
    parser.addOption(runsOption);
    parser.addOption(solvantineOption);
    parser.process(app);

    bool runsValid = false;
    const int runs = parser.value(runsOption).toInt(&runsValid);
    if (!runsValid || runs < 1) {
        std::fprintf(stderr, "startup_bench: --runs wants a whole number of at least 1, not \"%s\"\n",
                     qPrintable(parser.value(runsOption)));
        return 2;
    }

    // Absolute paths, so that QProcess never looks a bare name up in PATH.
    Program programs[] = {
        {QStringLiteral("solvantine"), QFileInfo(parser.value(solvantineOption)).absoluteFilePath(), {}, {}},
        {QStringLiteral("minimal Qt Quick window"),
         QCoreApplication::applicationDirPath() + QStringLiteral("/bench_minimal_quick_window"),
         {},
         {}},
    };
    for (const Program& program : programs) {
        const QFileInfo file(program.path);
        if (!file.isFile() || !file.isExecutable()) {
            std::fprintf(stderr, "startup_bench: %s is not an executable file: %s\n",
                         qPrintable(program.label), qPrintable(program.path));
            return 2;
        }
    }

    const QProcessEnvironment env = childEnvironment();
    auto timeOnce = [&](Program& program, int run) -> bool {
        QString error;
        const std::optional<Timing> timing = timeFirstFrame(program.path, env, &error);
        if (!timing) {
            std::fprintf(stderr, "startup_bench: %s (%s), run %d of %d: %s\n", qPrintable(program.label),
                         qPrintable(program.path), run, runs, qPrintable(error));
            return false;
        }
        if (run > 0) {
            program.milliseconds.push_back(timing->milliseconds);
            program.cpuMilliseconds.push_back(timing->cpuMilliseconds);
        }
        return true;
    };
    Program& real = programs[0];
    Program& baseline = programs[1];
    std::vector<double> pairRatios;
    for (int run = 0; run <= runs; ++run) {  // run 0 warms up and is not counted
        const bool realFirst = run % 2 == 0;
        if (!timeOnce(realFirst ? real : baseline, run) || !timeOnce(realFirst ? baseline : real, run))
            return 1;
        if (run > 0) pairRatios.push_back(real.milliseconds.back() / baseline.milliseconds.back());
    }

    const double realMedian = median(real.milliseconds);
    const double baselineMedian = median(baseline.milliseconds);
    std::printf(
        "startup: %s median %.1f ms (min %.1f), %s median %.1f ms (min %.1f), ratio %.2f "
        "(median of %d pairs' ratios %.2f)\n",
        qPrintable(real.label), realMedian, quantile(real.milliseconds, 0.0), qPrintable(baseline.label),
        baselineMedian, quantile(baseline.milliseconds, 0.0), realMedian / baselineMedian, runs,
        median(pairRatios));
    printSpread(qPrintable(real.label), real.milliseconds, " ms");
    printSpread(qPrintable(baseline.label), baseline.milliseconds, " ms");
    printSpread("pair ratio", pairRatios, "   ");
    std::printf("CPU time to the first frame, all threads (work done beside the UI thread counts too):\n");
    printSpread(qPrintable(real.label), real.cpuMilliseconds, " ms");
    printSpread(qPrintable(baseline.label), baseline.cpuMilliseconds, " ms");
    std::printf("  ratio of medians %.2f\n", median(real.cpuMilliseconds) / median(baseline.cpuMilliseconds));
    return 0;
}
