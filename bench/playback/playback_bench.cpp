// Time from opening a loopback mp4 to the first picture the video surface draws, against the mpv
// command-line player's first decoded frame of the same URL in the same run; the UI thread's
// longest stall while the surface opens, seeks and disposes; and its longest stall while the video
// plays and its position is saved to the recents every 5 s as the player does, with a preferences
// file of about 5 MB (saved downloads with posters) against an empty one. Needs an X display
// (xvfb-run works).
//
//   playback_bench [--runs N] [--media FOLDER] [--play-seconds S]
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

#include <QFileInfo>
#include <QTemporaryDir>

#include "app/library/account_library.h"
#include "app/library/library_stores.h"
#include "platform/preferences/preferences_store.h"
#include "platform/video/mpv_video_player.h"
#include "platform/video/video_surface.h"
#include "bench/support/stall_meter.h"
#include "tests/support/coro_wait.h"
#include "tests/support/standin_process.h"

using namespace solv::video;

namespace {

constexpr int kTimeoutMs = 60000;

using solv::bench::StallMeter;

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

// A preferences file holding `records` saved downloads, each with a poster of `posterBytes` in base64.
bool writePreferences(const QString& path, int records, int posterBytes) {
    QStringList history;
    const QString poster = QString::fromLatin1(QByteArray(posterBytes, 'p').toBase64());
    for (int i = 0; i < records; ++i) {
        history << QStringLiteral(
                       R"({"savedAt":"2026-01-02T03:04:05.000","title":"Title %1","path":"/vault/t%1.vesk",)"
                       R"("fileSize":1048576,"thumbnailUrl":"","thumbnailBase64":"%2","mediaId":"m%1",)"
                       R"("contentScope":"movie","originalSourceUrl":"https://cdn.example/%1.mp4"})")
                       .arg(i)
                       .arg(poster);
    }
    solv::preferences::PreferencesStore store(path);
    return solv::testing::waitFor(store.setStringList(QStringLiteral("solvantineDownloadHistory"), history));
}

// The UI thread's longest stall while `url` plays for `seconds`, its position saved to the recents of a
// bound library over the preferences file `path` at once and every 5 s, as the player does.
bool runPlaybackWithSaves(const QString& url, const QString& path, int seconds, double& longestStall) {
    QQuickWindow window;
    window.resize(960, 540);
    auto* surface = new VideoSurface(window.contentItem());
    surface->setSize(window.size());
    window.show();
    if (!spinUntil([&] { return window.isExposed(); })) return false;

    solv::preferences::PreferencesStore store(path);
    solv::catalogue::AccountLibrary library(store);
    solv::catalogue::RecentPlaybackStore recents(library);
    library.bindOwner(QStringLiteral("12345"));
    const solv::catalogue::LibraryBinding binding = library.binding();

    auto player = std::make_unique<MpvVideoPlayer>(VideoSource::network(url));
    surface->setPlayer(player.get());
    solv::testing::waitFor(player->initialize());
    solv::testing::waitFor(player->play());
    if (!spinUntil([&] { return surface->hasPicture(); })) return false;

    int saves = 0;
    int pending = 0;
    const auto save = [&] {
        solv::catalogue::RecentPlaybackEntry entry;
        entry.title = QStringLiteral("Film");
        entry.url = url;
        entry.savedAt = QDateTime::currentDateTime();
        entry.positionMs = player->value().position / 1000;
        entry.durationMs = player->value().duration / 1000;
        ++pending;
        // Not awaited here, as the player's timer does not wait either.
        auto saving = [](solv::catalogue::RecentPlaybackStore& store, solv::catalogue::RecentPlaybackEntry e,
                         solv::catalogue::LibraryBinding b, int& saved, int& left) -> QCoro::Task<void> {
            co_await store.record(std::move(e), std::move(b));
            ++saved;
            --left;
        };
        [[maybe_unused]] QCoro::Task<void> started = saving(recents, entry, binding, saves, pending);
    };
    QTimer saver;
    saver.setInterval(5000);
    QObject::connect(&saver, &QTimer::timeout, save);

    StallMeter stalls;
    stalls.start();
    save();
    saver.start();
    QElapsedTimer clock;
    clock.start();
    spinUntil([&] { return clock.elapsed() >= seconds * 1000LL; });
    saver.stop();
    spinUntil([&] { return pending == 0; });
    longestStall = stalls.stop();

    solv::testing::waitFor(player->dispose());
    surface->setPlayer(nullptr);
    player.reset();
    return saves >= seconds / 5 && recents.entries().value().size() == 1;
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
    parser.addOption({QStringLiteral("play-seconds"),
                      QStringLiteral("How long the video plays while positions are saved."),
                      QStringLiteral("s"), QStringLiteral("30")});
    parser.process(app);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const int playSeconds = std::max(5, parser.value(QStringLiteral("play-seconds")).toInt());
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

    // Saving positions while playing: the same run with an empty preferences file and a large one.
    QTemporaryDir folder;
    const QString empty = folder.filePath(QStringLiteral("empty/shared_preferences.json"));
    const QString large = folder.filePath(QStringLiteral("large/shared_preferences.json"));
    if (!folder.isValid() || !writePreferences(large, 200, 19 * 1024)) {
        std::fprintf(stderr, "playback_bench: could not write the preferences file\n");
        return 1;
    }
    double emptyStall = 0;
    double largeStall = 0;
    if (!runPlaybackWithSaves(url, empty, playSeconds, emptyStall) ||
        !runPlaybackWithSaves(url, large, playSeconds, largeStall)) {
        std::fprintf(stderr, "playback_bench: playing while saving positions failed\n");
        return 1;
    }
    std::printf("UI thread's longest stall while playing %d s, the position saved every 5 s:\n", playSeconds);
    std::printf("  empty preferences file %8.1f ms\n", emptyStall);
    std::printf("  %4.1f MB preferences    %8.1f ms\n", QFileInfo(large).size() / 1e6, largeStall);
    return 0;
}
