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
        outcomes.last().settleFrom(service.startProtectedDownload({.url = url, .title = QUrl(url).fileName()}));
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
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.restart());
    });
    // The same timer with nothing else to do: what the machine itself adds to a stall.
    sinceTick.start();
    ticker.start();
    QEventLoop idle;
    QTimer::singleShot(3000, &idle, &QEventLoop::quit);
    idle.exec();
    const qint64 idleStall = longestStall;
    longestStall = 0;
    sinceTick.restart();
    const double threeSeconds = runApp(service, three);
    ticker.stop();
    std::printf("three at once (%lld MiB each):  %8.1f MiB/s in all\n", static_cast<long long>(size / 3 / (1024 * 1024)),
                megabytesPerSecond(size / 3 * 3, threeSeconds));
    std::printf("longest UI-thread stall:       %8lld ms (5 ms timer; goal < 16 ms)\n", static_cast<long long>(longestStall));
    std::printf("  the same timer, idle:        %8lld ms (the machine's own share)\n", static_cast<long long>(idleStall));
    return 0;
}
