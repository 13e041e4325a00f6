// Throughput of a loopback source through the application's resumable fetch and the bridge
// stand-in into a vault file, against curl of the same source to a plain file and against the
// stand-in fed directly by a script (its own ceiling), all in the same run: three rounds of the
// three, each side's median counted. Then three downloads at once while a 5 ms timer on the UI
// thread records its longest stall.
//
//   download_bench [--megabytes N] (default 200)
#include "app/downloads/download_service.h"
#include "app/downloads/vault_bridge_client.h"
#include "platform/async/promise.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/ui_binding.h"
#include "tests/app/downloads/range_source.h"
#include "tests/support/coro_wait.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace solv;
using namespace solv::downloads;

namespace {

const QString kSourceDir = QStringLiteral(SOLVANTINE_SOURCE_DIR);
const QString kHelperFolder = kSourceDir + QStringLiteral("/tests/fakes/vault_bridge");
const QString kPython = QStringLiteral("/usr/bin/python3");

class NoHistory final : public SavedDownloadRegistrar {
public:
    QCoro::Task<void> registerSavedDownload(FinishedDownload) override { co_return; }
};

// CPU time of the calling thread: what of a stall the UI thread spent running, not waiting for a core.
qint64 threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double megabytesPerSecond(qint64 bytes, double seconds) {
    return seconds > 0 ? double(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

// Each side's output is deleted once timed: left in the page cache, its writeback would load the
// disk under the side timed next.
double runCurl(const QString& url, const QString& file) {
    QElapsedTimer clock;
    clock.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), file, url});
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0) qFatal("curl failed");
    const double seconds = clock.nsecsElapsed() / 1e9;
    QFile::remove(file);
    return seconds;
}

double runDirectFeed(const QString& url, const QString& target) {
    QProcess feed;
    feed.start(kPython, {kSourceDir + QStringLiteral("/bench/download/feed_bridge.py"), kHelperFolder, url, target});
    if (!feed.waitForFinished(-1) || feed.exitCode() != 0) qFatal("the direct feed failed");
    QFile::remove(target);
    return feed.readAllStandardOutput().trimmed().toDouble();
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Every download of `urls` at once; answers the seconds until the last one is in the vault, and
// the vault files in `finished`.
double runApp(DownloadService& service, const QStringList& urls, QStringList& finished) {
    QElapsedTimer clock;
    clock.start();
    QList<async::Promise<CompletedDownload>> outcomes;
    for (const QString& url : urls) {
        outcomes.append(async::Promise<CompletedDownload>());
        outcomes.last().settleFrom(
            service.startProtectedDownload({.url = url, .source = {.title = QUrl(url).fileName()}}));
    }
    for (const auto& outcome : outcomes) finished.append(solv::testing::waitFor(outcome.wait()).path);
    return clock.nsecsElapsed() / 1e9;
}

void removeFiles(const QStringList& paths) {
    for (const QString& path : paths) QFile::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("megabytes"), QStringLiteral("Size of the source."), QStringLiteral("N"),
                      QStringLiteral("200")});
    parser.process(app);
    const qint64 size = parser.value(QStringLiteral("megabytes")).toLongLong() * 1024 * 1024;

    qputenv("SOLVANTINE_SOURCE_DIR", kSourceDir.toUtf8());
    qputenv(kHelperFolderVariable, kHelperFolder.toUtf8());
    qputenv(kHelperPythonVariable, kPython.toUtf8());
    qputenv("PYTHONDONTWRITEBYTECODE", "1");

    engine::MethodChannel keys(&engine::UiBinding::ensureInitialized().messenger(), kVeskVaultChannel);
    keys.setMethodCallHandler([](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> result) {
        result->success(engine::EncodableValue(std::string("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")));
    });

    QTemporaryDir scratch;
    downloads::testing::RangeSource source;

    VaultBridgeSettings settings;
    settings.executablePath = scratch.filePath(QStringLiteral("app/solvantine"));
    auto bridge = std::make_shared<VaultBridgeClient>(engine::UiBinding::ensureInitialized().messenger(), settings);
    DownloadService service(std::make_shared<DownloadState>(), bridge, std::make_shared<NoHistory>(),
                            scratch.filePath(QStringLiteral("vault")));
    solv::testing::waitFor(bridge->baseUrl());

    std::printf("source: %lld MiB on loopback\n", static_cast<long long>(size / (1024 * 1024)));
    // Rounds, not one of each: a neighbour's burst on the machine then spoils one round, not the figure.
    constexpr int kRounds = 3;
    QList<double> curlRates, directRates, appRates;
    for (int round = 1; round <= kRounds; ++round) {
        const QString path = QStringLiteral("/big%1.mp4").arg(round);
        source.configure(path, {{"size", size}});
        const QString url = source.url(path);
        curlRates.append(
            megabytesPerSecond(size, runCurl(url, scratch.filePath(QStringLiteral("curl.mp4")))));
        directRates.append(
            megabytesPerSecond(size, runDirectFeed(url, scratch.filePath(QStringLiteral("direct.vesk")))));
        QStringList finished;
        appRates.append(megabytesPerSecond(size, runApp(service, {url}, finished)));
        removeFiles(finished);
        std::printf("  round %d: curl %.1f, stand-in fed directly %.1f, application %.1f MiB/s\n", round,
                    curlRates.last(), directRates.last(), appRates.last());
    }
    const double curlRate = median(curlRates);
    const double directRate = median(directRates);
    const double appRate = median(appRates);
    std::printf("curl to a plain file:          %8.1f MiB/s (median)\n", curlRate);
    std::printf("bridge stand-in fed directly:  %8.1f MiB/s (median)\n", directRate);
    std::printf("application fetch + bridge:    %8.1f MiB/s (median)\n", appRate);
    std::printf("application / bridge ceiling:  %8.2f (goal >= 0.80)\n", directRate > 0 ? appRate / directRate : 0);
    std::printf("application / curl:            %8.2f (goal >= 0.50)\n", curlRate > 0 ? appRate / curlRate : 0);

    QStringList three;
    for (int i = 1; i <= 3; ++i) {
        const QString path = QStringLiteral("/three%1.mp4").arg(i);
        source.configure(path, {{"size", size / 3}});
        three.append(source.url(path));
    }
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    qint64 ranInLongest = 0;  // ms the UI thread ran during the longest stall
    qint64 longestBusy = 0;   // the most ms the UI thread ran between two ticks
    qint64 cpuAtTick = threadCpuNanoseconds();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        const qint64 cpu = threadCpuNanoseconds();
        const qint64 ran = (cpu - cpuAtTick) / 1000000;
        cpuAtTick = cpu;
        if (gap > longestStall) {
            longestStall = gap;
            ranInLongest = ran;
        }
        longestBusy = std::max(longestBusy, ran);
    });
    // The same timer with nothing else to do: what the machine itself adds to a stall.
    sinceTick.start();
    ticker.start();
    QEventLoop idle;
    QTimer::singleShot(3000, &idle, &QEventLoop::quit);
    idle.exec();
    const qint64 idleStall = longestStall;
    const qint64 idleRan = ranInLongest;
    longestStall = 0;
    longestBusy = 0;
    sinceTick.restart();
    cpuAtTick = threadCpuNanoseconds();
    QStringList finished;
    const double threeSeconds = runApp(service, three, finished);
    ticker.stop();
    // After the timer: freeing a large file's pages is kernel time on this thread.
    removeFiles(finished);
    std::printf("three at once (%lld MiB each):  %8.1f MiB/s in all\n", static_cast<long long>(size / 3 / (1024 * 1024)),
                megabytesPerSecond(size / 3 * 3, threeSeconds));
    std::printf("longest UI-thread stall:       %8lld ms (5 ms timer; goal < 16 ms), of which it ran %lld ms\n",
                static_cast<long long>(longestStall), static_cast<long long>(ranInLongest));
    std::printf("  longest run between ticks:   %8lld ms (the UI thread's own work)\n", static_cast<long long>(longestBusy));
    std::printf("  the same timer, idle:        %8lld ms (the machine's own share), of which it ran %lld ms\n",
                static_cast<long long>(idleStall), static_cast<long long>(idleRan));
    return 0;
}
