// Time from opening a loopback mp4 to the first picture the video surface draws, against the mpv
// command-line player's first decoded frame of the same URL in the same run; and the UI thread's
// longest stall while the surface opens, seeks and disposes. Needs an X display (xvfb-run works).
//
//   playback_bench [--runs N] [--media FOLDER]
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "platform/video/mpv_video_player.h"
#include "platform/video/video_surface.h"
#include "tests/support/coro_wait.h"
#include "tests/support/standin_process.h"

using namespace solv::video;

namespace {

constexpr int kTimeoutMs = 60000;

// The longest gap between ticks of a timer on the UI thread that asks for a tick every 2 ms.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    double stop() {
        tick();
        timer_.stop();
        return longest_;
    }

private:
    void tick() {
        const double now = clock_.nsecsElapsed() / 1e6;
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    double longest_ = 0;
};

// Runs the event loop until `done` holds; false on time-out.
bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kTimeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

struct SurfaceRun {
    double firstPictureMs = 0;
    double openStallMs = 0;
    double seekStallMs = 0;
    double disposeStallMs = 0;
};

bool runSurface(const QString& url, SurfaceRun& run) {
    QQuickWindow window;
    window.resize(960, 540);
    auto* surface = new VideoSurface(window.contentItem());
    surface->setSize(window.size());
    window.show();
    if (!spinUntil([&] { return window.isExposed(); })) return false;

    StallMeter stalls;
    QElapsedTimer clock;
    auto player = std::make_unique<MpvVideoPlayer>(VideoSource::network(url));
    stalls.start();
    clock.start();
    surface->setPlayer(player.get());
    bool ready = false;
    bool failed = false;
    auto open = [&]() -> QCoro::Task<void> {
        try {
            co_await player->initialize();
            co_await player->play();
            ready = true;
        } catch (const VideoException&) {
            failed = true;
        }
    };
    QCoro::Task<void> opening = open();
    if (!spinUntil([&] { return surface->hasPicture() || failed; }) || failed) return false;
    run.firstPictureMs = clock.nsecsElapsed() / 1e6;
    spinUntil([&] { return ready; });
    run.openStallMs = stalls.stop();

    stalls.start();
    solv::testing::waitFor(player->seekTo(60 * 1000000LL));
    if (!spinUntil([&] {
            const VideoValue& v = player->value();
            return !v.isBuffering && v.position > 59 * 1000000LL;
        }))
        return false;
    run.seekStallMs = stalls.stop();

    // Until the surface has drawn twice without the player: its render context is gone by then.
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, surface, [&] { ++frames; });
    stalls.start();
    solv::testing::waitFor(player->dispose());
    frames = 0;
    surface->update();
    spinUntil([&] {
        if (frames < 2) surface->update();
        return frames >= 2;
    });
    run.disposeStallMs = stalls.stop();
    surface->setPlayer(nullptr);
    player.reset();
    return true;
}

// Milliseconds from starting `mpv` to its first decoded frame of `url`, or a negative number.
double runCommandLine(const QString& url) {
    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    mpv.start(QStringLiteral("mpv"),
              {QStringLiteral("--no-config"), QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
               QStringLiteral("--frames=1"), QStringLiteral("--msg-level=all=no,cplayer=v"), url});
    QByteArray output;
    double shown = -1;
    while (shown < 0 && mpv.waitForReadyRead(kTimeoutMs)) {
        output += mpv.readAll();
        if (output.contains("first video frame after restart shown")) shown = clock.nsecsElapsed() / 1e6;
    }
    mpv.waitForFinished(kTimeoutMs);
    return shown;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each player."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("media"), QStringLiteral("Folder of the sample videos."),
                      QStringLiteral("folder"), QStringLiteral(SOLVANTINE_MEDIA_DIR)});
    parser.process(app);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    qputenv("SOLVANTINE_SOURCE_DIR", SOLVANTINE_SOURCE_DIR);

    solv::testing::StandinProcess server(QStringLiteral("media_server.py"),
                                         {QStringLiteral("--media"), parser.value(QStringLiteral("media"))});
    const QString url = server.origin() + QStringLiteral("/media/film.mp4");

    std::vector<double> surface, commandLine, openStall, seekStall, disposeStall;
    for (int i = 0; i < runs; ++i) {
        // Alternated, so neither always meets a warm cache first.
        const double cli = runCommandLine(url);
        SurfaceRun run;
        if (cli < 0 || !runSurface(url, run)) {
            std::fprintf(stderr, "playback_bench: run %d failed (%s)\n", i + 1, cli < 0 ? "mpv" : "surface");
            return 1;
        }
        commandLine.push_back(cli);
        surface.push_back(run.firstPictureMs);
        openStall.push_back(run.openStallMs);
        seekStall.push_back(run.seekStallMs);
        disposeStall.push_back(run.disposeStallMs);
    }
    const double item = median(surface);
    const double cli = median(commandLine);
    std::printf("first picture, median of %d runs:\n", runs);
    std::printf("  video surface          %8.1f ms\n", item);
    std::printf("  mpv command line       %8.1f ms (first decoded frame)\n", cli);
    std::printf("  ratio surface / mpv    %8.2f\n", cli > 0 ? item / cli : 0.0);
    std::printf("UI thread's longest stall, worst of %d runs:\n", runs);
    std::printf("  open                   %8.1f ms\n", *std::max_element(openStall.begin(), openStall.end()));
    std::printf("  seek                   %8.1f ms\n", *std::max_element(seekStall.begin(), seekStall.end()));
    std::printf("  dispose                %8.1f ms\n",
                *std::max_element(disposeStall.begin(), disposeStall.end()));
    return 0;
}
