// Throughput of a loopback source through the application's resumable fetch and the bridge
// stand-in into a vault file, against curl of the same source to a plain file and against the
// stand-in fed directly by a script (its own ceiling), all in the same run. Then three downloads
// at once while a 5 ms timer on the UI thread records its longest stall.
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
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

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

double runCurl(const QString& url, const QString& file) {
    QElapsedTimer clock;
    clock.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), file, url});
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0) qFatal("curl failed");
    return clock.nsecsElapsed() / 1e9;
}

double runDirectFeed(const QString& url, const QString& target) {
    QProcess feed;
    feed.start(kPython, {kSourceDir + QStringLiteral("/bench/download/feed_bridge.py"), kHelperFolder, url, target});
    if (!feed.waitForFinished(-1) || feed.exitCode() != 0) qFatal("the direct feed failed");
    return feed.readAllStandardOutput().trimmed().toDouble();
}

// Every download of `urls` at once; answers the seconds until the last one is in the vault.
double runApp(DownloadService& service, const QStringList& urls) {
    QElapsedTimer clock;
    clock.start();
    QList<async::Promise<CompletedDownload>> outcomes;
    for (const QString& url : urls) {
        outcomes.append(async::Promise<CompletedDownload>());
        outcomes.last().settleFrom(
            service.startProtectedDownload({.url = url, .source = {.title = QUrl(url).fileName()}}));
    }
    for (const auto& outcome : outcomes) solv::testing::waitFor(outcome.wait());
    return clock.nsecsElapsed() / 1e9;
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
    source.configure(QStringLiteral("/big.mp4"), {{"size", size}});
    const QString url = source.url(QStringLiteral("/big.mp4"));

    VaultBridgeSettings settings;
    settings.executablePath = scratch.filePath(QStringLiteral("app/solvantine"));
    auto bridge = std::make_shared<VaultBridgeClient>(engine::UiBinding::ensureInitialized().messenger(), settings);
    DownloadService service(std::make_shared<DownloadState>(), bridge, std::make_shared<NoHistory>(),
                            scratch.filePath(QStringLiteral("vault")));
    solv::testing::waitFor(bridge->baseUrl());

    const double curlSeconds = runCurl(url, scratch.filePath(QStringLiteral("curl.mp4")));
    const double directSeconds = runDirectFeed(url, scratch.filePath(QStringLiteral("direct.vesk")));
    const double appSeconds = runApp(service, {url});

    const double curlRate = megabytesPerSecond(size, curlSeconds);
    const double directRate = megabytesPerSecond(size, directSeconds);
    const double appRate = megabytesPerSecond(size, appSeconds);
    std::printf("source: %lld MiB on loopback\n", static_cast<long long>(size / (1024 * 1024)));
    std::printf("curl to a plain file:          %8.1f MiB/s\n", curlRate);
    std::printf("bridge stand-in fed directly:  %8.1f MiB/s\n", directRate);
    std::printf("application fetch + bridge:    %8.1f MiB/s\n", appRate);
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
    const double threeSeconds = runApp(service, three);
    ticker.stop();
    std::printf("three at once (%lld MiB each):  %8.1f MiB/s in all\n", static_cast<long long>(size / 3 / (1024 * 1024)),
                megabytesPerSecond(size / 3 * 3, threeSeconds));
    std::printf("longest UI-thread stall:       %8lld ms (5 ms timer; goal < 16 ms), of which it ran %lld ms\n",
                static_cast<long long>(longestStall), static_cast<long long>(ranInLongest));
    std::printf("  longest run between ticks:   %8lld ms (the UI thread's own work)\n", static_cast<long long>(longestBusy));
    std::printf("  the same timer, idle:        %8lld ms (the machine's own share), of which it ran %lld ms\n",
                static_cast<long long>(idleStall), static_cast<long long>(idleRan));
    return 0;
}
