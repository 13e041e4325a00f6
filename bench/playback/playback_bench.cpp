// For media of each codec family (bench_media.py, served over loopback): the time from creating a
// player to the first picture the video surface draws, against mpv's own time from loadfile to its
// first frame of the same URL drawn through the same OpenGL render API in a second libmpv handle (and,
// for reference, that handle's first frame with the null video output, which draws nothing, and the
// command-line player's total), in the same run; also the swap that put our first picture on the
// screen against mpv's own first frame once its drawing has finished. The UI thread's longest stall
// while the surface opens, seeks, switches to the next episode and disposes, one meter per phase,
// beside its longest stall over an idle spell as long as the open; and its longest stall while a video plays
// and its position is saved to the recents every 5 s as the player does, with a preferences file of
// about 5 MB (saved downloads with posters) against an empty one. Each run of a surface's open is split
// into phases: mpv's first frame shown in the player's own handle, then the surface's first picture
// (the render thread's GL work), with the render thread's longest frame beside the UI thread's longest
// wait for it. Needs an X display (xvfb-run works).
//
//   playback_bench [--runs N] [--media FOLDER] [--play-seconds S] [--own-options name=value,...] [--log FILE]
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
#include <tuple>
#include <vector>

#include <QFileInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QTemporaryDir>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <thread>

#include "app/library/account_library.h"
#include "app/library/library_stores.h"
#include "platform/preferences/preferences_store.h"
#include "platform/video/mpv_library.h"
#include "platform/video/mpv_video_player.h"
#include "platform/video/video_surface.h"
#include "bench/support/stall_meter.h"
#include "tests/support/coro_wait.h"
#include "tests/support/standin_process.h"

using namespace solv::video;

namespace {

constexpr int kTimeoutMs = 60000;

// With --log: mpv's log of each open, each line after the ms of the side's clock, into this file
// (ours from the player's creation, mpv's own from its loadfile).
FILE* timedLog = nullptr;
std::mutex timedLogMutex;
void logLine(const char* side, double ms, const mpv_event_log_message& message) {
    if (!timedLog) return;
    std::lock_guard lock(timedLogMutex);
    std::fprintf(timedLog, "%s %9.2f [%s] %s", side, ms, message.prefix, message.text);
}
void logMark(const char* text) {
    if (!timedLog) return;
    std::lock_guard lock(timedLogMutex);
    std::fprintf(timedLog, "== %s\n", text);
}
// The window the surface fills, and so the size both sides render at.
constexpr int kWidth = 960;
constexpr int kHeight = 540;

using solv::bench::StallMeter;

// The longest event the UI thread handled while armed (outermost deliveries only), with what it was,
// to find what a stall is made of.
class EventTimingApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!armed_ || depth_ > 0) return QGuiApplication::notify(receiver, event);
        const int type = event->type();
        const char* name = receiver->metaObject()->className();
        ++depth_;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QGuiApplication::notify(receiver, event);
        const double ms = clock.nsecsElapsed() / 1e6;
        --depth_;
        if (ms > longestMs_) {
            longestMs_ = ms;
            longest_ = QStringLiteral("%1 to %2").arg(type).arg(QLatin1String(name));
        }
        return handled;
    }
    void arm() {
        armed_ = true;
        longestMs_ = 0;
        longest_.clear();
    }
    // The longest event since arm(), in ms, and what it was (type to receiver class).
    std::pair<double, QString> disarm() {
        armed_ = false;
        return {longestMs_, longest_};
    }

private:
    bool armed_ = false;
    int depth_ = 0;
    double longestMs_ = 0;
    QString longest_;
};

EventTimingApplication* timedApp() {
    return static_cast<EventTimingApplication*>(QCoreApplication::instance());
}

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

// One medium of each codec family (bench_media.py). Audio-only media count as open once their sound
// starts (mpv's "starting audio playback"), on both sides, and ours once its value says playing too:
// the position passes zero only at mpv's next tick, 50 ms apart without video, whose phase a paused
// load and play() restart; video once the first frame is shown.
struct Medium {
    const char* name;
    const char* file;
    bool audioOnly;
};
constexpr Medium kMedia[] = {
    {"H.264 mp4, index at end", "bench-h264.mp4", false},
    {"VP9/Opus webm", "bench-vp9.webm", false},
    {"HEVC mkv", "bench-hevc.mkv", false},
    {"AAC audio only", "bench-audio.m4a", true},
};
constexpr qint64 kSeekTo = 20 * 1000000LL;

struct SurfaceRun {
    double openMs = 0;
    // Phases of the open, from creating the player: its handle started, the surface's output
    // switched to (negative if never), initialize() done (loaded, size known), mpv's own "first video
    // frame after restart shown" in that handle, then the surface's first picture (openMs; negative
    // "shown" for audio only, whose sound starts at "sound", and openMs once its value says playing). The render thread's longest frame and sync, and the UI thread's
    // longest wait for a sync, while opening.
    double handleMs = 0;
    double loadedMs = 0;
    double shownMs = -1;
    double attachedMs = -1;
    double soundMs = -1;
    // The swap that put the first picture on the screen: the first after the sync that took it.
    double swappedMs = -1;
    double renderMaxMs = 0;
    double swapMaxMs = 0;
    double syncMaxMs = 0;
    double syncWaitMaxMs = 0;
    double openStallMs = 0;
    double seekStallMs = 0;
    double switchStallMs = 0;
    double disposeStallMs = 0;
    // The UI thread's longest stall over an idle spell as long as the open, in the same window with no
    // player, after the rest; the open's longest event and what it was; and how long the bench's own
    // synchronous steps of the open took (making the player and setting it on the surface; letting
    // go of the log listener).
    double idleStallMs = 0;
    double openEventMs = 0;
    QString openEvent;
    double createMs = 0;
    double listenerEndMs = 0;
};

// Looks up a libmpv function the player does not forward, in the libmpv it loaded.
template <typename F>
F mpvFunction(const char* name) {
    void* library = dlopen("libmpv.so.2", RTLD_NOW | RTLD_NOLOAD);
    return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
}

// Reads mpv's log of a player's handle through a second client of the same core, on a thread of
// its own, so the player and its events are untouched: the time of the first "first video frame
// after restart shown" on `clock`, negative until then, and of the surface's output switch.
class ShownListener {
public:
    ShownListener(mpv_handle* core, const QElapsedTimer& clock) : clock_(clock) {
        using CreateClient = mpv_handle* (*)(mpv_handle*, const char*);
        using RequestLog = int (*)(mpv_handle*, const char*);
        static const auto createClient = mpvFunction<CreateClient>("mpv_create_client");
        static const auto requestLog = mpvFunction<RequestLog>("mpv_request_log_messages");
        if (!createClient || !requestLog || !(client_ = createClient(core, "bench"))) return;
        requestLog(client_, "v");
        reader_ = std::thread([this] {
            while (!stop_) {
                const mpv_event* event = mpv_wait_event(client_, 0.02);
                if (event->event_id == MPV_EVENT_SHUTDOWN) break;
                if (event->event_id != MPV_EVENT_LOG_MESSAGE || shownMs_ >= 0) continue;
                const auto* message = static_cast<const mpv_event_log_message*>(event->data);
                logLine("ours", clock_.nsecsElapsed() / 1e6, *message);
                if (attachedMs_ < 0 && std::strstr(message->text, "Set property: vo="))
                    attachedMs_ = clock_.nsecsElapsed() / 1e6;
                if (soundMs_ < 0 && std::strstr(message->text, "starting audio playback"))
                    soundMs_ = clock_.nsecsElapsed() / 1e6;
                if (std::strstr(message->text, "first video frame after restart shown"))
                    shownMs_ = clock_.nsecsElapsed() / 1e6;
            }
        });
    }
    ~ShownListener() {
        stop_ = true;
        // Woken at once: a join that waits out the reader's poll would count as the UI thread's stall.
        using Wakeup = void (*)(mpv_handle*);
        static const auto wakeup = mpvFunction<Wakeup>("mpv_wakeup");
        if (client_ && wakeup) wakeup(client_);
        if (reader_.joinable()) reader_.join();
        if (client_) mpv_destroy(client_);
    }
    [[nodiscard]] double shownMs() const { return shownMs_; }
    [[nodiscard]] double attachedMs() const { return attachedMs_; }
    [[nodiscard]] double soundMs() const { return soundMs_; }

private:
    const QElapsedTimer& clock_;
    mpv_handle* client_ = nullptr;
    std::thread reader_;
    std::atomic_bool stop_{false};
    std::atomic<double> shownMs_{-1};
    std::atomic<double> attachedMs_{-1};
    std::atomic<double> soundMs_{-1};
};

// The render thread's longest frame (beforeRendering to afterRendering, which holds the surface's
// mpv render), its longest swap (afterRendering to frameSwapped), its longest sync, and the UI
// thread's longest wait for a sync (from its afterAnimating, after which it blocks until the render
// thread has synced) since start().
class RenderMeter {
public:
    explicit RenderMeter(QQuickWindow& window) {
        const auto at = [this] { return clock_.nsecsElapsed() / 1e6; };
        QObject::connect(
            &window, &QQuickWindow::afterAnimating, &window,
            [this, at] {
                std::lock_guard lock(mutex_);
                animated_ = at();
            },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &window, [this, at] { syncStart_ = at(); },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::afterSynchronizing, &window,
            [this, at] {
                record(syncMax_, at() - syncStart_);
                std::lock_guard lock(mutex_);
                if (animated_ >= 0) waitMax_ = std::max(waitMax_, at() - std::exchange(animated_, -1));
            },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::beforeRendering, &window, [this, at] { renderStart_ = at(); },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::afterRendering, &window,
            [this, at] {
                renderEnd_ = at();
                record(renderMax_, renderEnd_ - renderStart_);
            },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window, [this, at] { record(swapMax_, at() - renderEnd_); },
            Qt::DirectConnection);
        clock_.start();
    }
    void start() {
        std::lock_guard lock(mutex_);
        renderMax_ = swapMax_ = syncMax_ = waitMax_ = 0;
        animated_ = -1;
    }
    [[nodiscard]] std::tuple<double, double, double, double> renderSwapSyncAndWait() {
        std::lock_guard lock(mutex_);
        return {renderMax_, swapMax_, syncMax_, waitMax_};
    }

private:
    void record(double& longest, double ms) {
        std::lock_guard lock(mutex_);
        longest = std::max(longest, ms);
    }
    QElapsedTimer clock_;
    std::mutex mutex_;
    double syncStart_ = 0;
    double renderStart_ = 0;
    double renderEnd_ = 0;
    double renderMax_ = 0;
    double swapMax_ = 0;
    double syncMax_ = 0;
    double animated_ = -1;
    double waitMax_ = 0;
};

bool opened(const MpvVideoPlayer& player, const VideoSurface& surface, bool audioOnly) {
    if (!audioOnly) return surface.hasPicture();
    const VideoValue& v = player.value();
    return v.isPlaying && v.position > 0;
}

// Opens `url` in a fresh player shown by `surface`, as the player screen does (created, initialized,
// played); false when it fails.
// When `run` is given, the phases of the open go into it.
bool openOn(VideoSurface& surface, const QString& url, bool audioOnly,
            std::unique_ptr<MpvVideoPlayer>& player, QCoro::Task<void>& opening, bool& ready,
            SurfaceRun* run = nullptr) {
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<ShownListener> listener;
    // Times of the scene graph's syncs and swaps, from its render thread.
    struct Frames {
        std::mutex mutex;
        double lastSync = -1;
        std::vector<double> swaps;
    };
    auto frames = std::make_shared<Frames>();
    QQuickWindow* window = surface.window();
    QMetaObject::Connection synced, swapped;
    if (run && window) {
        synced = QObject::connect(
            window, &QQuickWindow::afterSynchronizing, window,
            [frames, clock] {
                std::lock_guard lock(frames->mutex);
                frames->lastSync = clock.nsecsElapsed() / 1e6;
            },
            Qt::DirectConnection);
        swapped = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [frames, clock] {
                std::lock_guard lock(frames->mutex);
                frames->swaps.push_back(clock.nsecsElapsed() / 1e6);
            },
            Qt::DirectConnection);
    }
    player = std::make_unique<MpvVideoPlayer>(VideoSource::network(url));
    if (run) {
        // Emitted before initialize() goes on to load the file, so the listener misses nothing.
        QObject::connect(player.get(), &MpvVideoPlayer::handleReady, player.get(), [&, p = player.get()] {
            run->handleMs = clock.nsecsElapsed() / 1e6;
            listener = std::make_unique<ShownListener>(p->handle().get(), clock);
        });
    }
    surface.setPlayer(player.get());
    if (run) run->createMs = clock.nsecsElapsed() / 1e6;
    ready = false;
    auto failed = std::make_shared<bool>(false);
    opening = [](MpvVideoPlayer* p, bool& done, std::shared_ptr<bool> error, double* loadedMs,
                 QElapsedTimer started) -> QCoro::Task<void> {
        try {
            co_await p->initialize();
            if (loadedMs) *loadedMs = started.nsecsElapsed() / 1e6;
            co_await p->play();
            done = true;
        } catch (const VideoException&) {
            *error = true;
        }
    }(player.get(), ready, failed, run ? &run->loadedMs : nullptr, clock);
    const auto open = [&] {
        if (!audioOnly || !run) return opened(*player, surface, audioOnly);
        return player->value().isPlaying && listener && listener->soundMs() >= 0;
    };
    const bool done = spinUntil([&] { return open() || *failed; }) && !*failed;
    if (run) {
        run->openMs = clock.nsecsElapsed() / 1e6;
        if (!audioOnly && done && window) {
            double taken = 0;
            {
                std::lock_guard lock(frames->mutex);
                taken = frames->lastSync;
            }
            const auto swappedAfter = [&] {
                std::lock_guard lock(frames->mutex);
                for (double at : frames->swaps)
                    if (at > taken) return at;
                return -1.0;
            };
            // The sync that took the picture changed the scene, so its frame is drawn and swapped
            // without asking; a request here would add a sync (and a wait on the UI thread) the app
            // never makes. Asked for only if that swap never comes.
            QElapsedTimer waited;
            waited.start();
            spinUntil([&] {
                if (waited.elapsed() > 500) window->update();
                return swappedAfter() >= 0;
            });
            run->swappedMs = swappedAfter();
        }
        QObject::disconnect(synced);
        QObject::disconnect(swapped);
        if (listener) {
            run->shownMs = listener->shownMs();
            run->attachedMs = listener->attachedMs();
            run->soundMs = listener->soundMs();
        }
        QElapsedTimer ending;
        ending.start();
        listener.reset();
        run->listenerEndMs = ending.nsecsElapsed() / 1e6;
    }
    QObject::disconnect(player.get(), &MpvVideoPlayer::handleReady, player.get(), nullptr);
    return done;
}

// Open, seek, switch to the next episode (a new player of the same URL) and dispose, each phase with
// its own stall meter.
bool runSurface(const QString& url, bool audioOnly, SurfaceRun& run) {
    QQuickWindow window;
    window.resize(kWidth, kHeight);
    auto* surface = new VideoSurface(window.contentItem());
    surface->setSize(window.size());
    window.show();
    if (!spinUntil([&] { return window.isExposed(); })) return false;

    StallMeter stalls;
    RenderMeter render(window);
    std::unique_ptr<MpvVideoPlayer> player;
    QCoro::Task<void> opening;
    bool ready = false;
    stalls.start();
    render.start();
    timedApp()->arm();
    QElapsedTimer openClock;
    openClock.start();
    if (!openOn(*surface, url, audioOnly, player, opening, ready, &run)) return false;
    spinUntil([&] { return ready; });
    run.openStallMs = stalls.stop();
    const qint64 openLength = openClock.elapsed();
    std::tie(run.openEventMs, run.openEvent) = timedApp()->disarm();
    std::tie(run.renderMaxMs, run.swapMaxMs, run.syncMaxMs, run.syncWaitMaxMs) = render.renderSwapSyncAndWait();

    stalls.start();
    solv::testing::waitFor(player->seekTo(kSeekTo));
    if (!spinUntil([&] {
            const VideoValue& v = player->value();
            return !v.isBuffering && v.position > kSeekTo - 1000000LL;
        }))
        return false;
    run.seekStallMs = stalls.stop();

    // The next episode: the old player disposed, a new one opened in the same view.
    stalls.start();
    {
        std::unique_ptr<MpvVideoPlayer> previous = std::move(player);
        QCoro::Task<void> previousOpening = std::move(opening);
        solv::testing::waitFor(previous->dispose());
        if (!openOn(*surface, url, audioOnly, player, opening, ready)) return false;
        spinUntil([&] { return ready; });
    }
    run.switchStallMs = stalls.stop();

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
    surface->setPlayer(nullptr);
    player.reset();
    run.disposeStallMs = stalls.stop();

    // Nothing to do for as long as the open took: what the machine and the window alone stall.
    stalls.start();
    QElapsedTimer idle;
    idle.start();
    spinUntil([&] { return idle.elapsed() >= openLength; });
    run.idleStallMs = stalls.stop();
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
    window.resize(kWidth, kHeight);
    auto* surface = new VideoSurface(window.contentItem());
    surface->setSize(window.size());
    window.show();
    if (!spinUntil([&] { return window.isExposed(); })) return false;

    solv::preferences::PreferencesStore store(path);
    solv::library::AccountLibrary library(store);
    solv::library::RecentPlaybackStore recents(library);
    library.bindOwner(QStringLiteral("12345"));
    const solv::library::LibraryBinding binding = library.binding();

    auto player = std::make_unique<MpvVideoPlayer>(VideoSource::network(url));
    surface->setPlayer(player.get());
    solv::testing::waitFor(player->initialize());
    solv::testing::waitFor(player->play());
    if (!spinUntil([&] { return surface->hasPicture(); })) return false;

    int saves = 0;
    int pending = 0;
    const auto save = [&] {
        solv::library::RecentPlaybackEntry entry;
        entry.source.title = QStringLiteral("Film");
        entry.url = url;
        entry.savedAt = QDateTime::currentDateTime();
        entry.positionMs = player->value().position / 1000;
        entry.durationMs = player->value().duration / 1000;
        ++pending;
        // Not awaited here, as the player's timer does not wait either.
        auto saving = [](solv::library::RecentPlaybackStore& store, solv::library::RecentPlaybackEntry e,
                         solv::library::LibraryBinding b, int& saved, int& left) -> QCoro::Task<void> {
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

// Milliseconds from mpv's own loadfile of `url` to its first frame (to its sound for audio only), in a second libmpv handle with mpv's defaults; negative on failure. With
// `rendered`, the frame is drawn as the surface draws it: through mpv's OpenGL render API into a
// framebuffer of the surface's size, the first render that holds a frame counting as the picture.
// Without it, the null video output: mpv's "first video frame after restart shown", with nothing drawn.
// The handle (and the render context) are made and started before the clock starts.
// Options added to mpv's own handle, after its defaults (--own-options), to learn what ours cost.
QList<std::pair<QByteArray, QByteArray>> ownOptions;

// Wakes the loop below on mpv's events and on its render updates.
struct Wakeup {
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
    static void notify(void* self) {
        auto* w = static_cast<Wakeup*>(self);
        {
            std::lock_guard lock(w->mutex);
            w->woken = true;
        }
        w->changed.notify_one();
    }
    void wait(int ms) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken; });
        woken = false;
    }
};

// With `finished`, also when that first frame's drawing was finished (glFinish): on a software
// rasteriser the pixels are made only then.
double runMpvOwn(const QString& url, bool audioOnly, bool rendered, double* finished = nullptr) {
    // Not among the forwarders of the player (it needs none): found in the libmpv it loaded.
    using RequestLog = int (*)(mpv_handle*, const char*);
    static const auto requestLog = mpvFunction<RequestLog>("mpv_request_log_messages");
    if (!requestLog) return -1;
    QOffscreenSurface offscreen;
    QOpenGLContext gl;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    if (rendered) {
        offscreen.create();
        if (!gl.create() || !gl.makeCurrent(&offscreen)) return -1;
        fbo = std::make_unique<QOpenGLFramebufferObject>(QSize(kWidth, kHeight));
    }
    mpv_handle* mpv = mpv_create();
    if (!mpv) return -1;
    for (const auto& [name, value] : {std::pair{"config", "no"},
                                      {"terminal", "no"},
                                      {"vo", rendered ? "libmpv" : "null"},
                                      {"ytdl", "no"},
                                      {"load-scripts", "no"},
                                      {"audio-fallback-to-null", "yes"},
                                      {"idle", "yes"}})
        mpv_set_option_string(mpv, name, value);
    for (const auto& [name, value] : ownOptions)
        mpv_set_option_string(mpv, name.constData(), value.constData());
    if (mpv_initialize(mpv) < 0) {
        mpv_terminate_destroy(mpv);
        return -1;
    }
    Wakeup wakeup;
    mpv_render_context* context = nullptr;
    if (rendered) {
        mpv_opengl_init_params init{[](void*, const char* name) -> void* {
                                        QOpenGLContext* current = QOpenGLContext::currentContext();
                                        return current ? reinterpret_cast<void*>(current->getProcAddress(name))
                                                       : nullptr;
                                    },
                                    nullptr};
        int advanced = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
            {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&context, mpv, params) < 0) {
            mpv_terminate_destroy(mpv);
            return -1;
        }
        mpv_render_context_set_update_callback(context, &Wakeup::notify, &wakeup);
    }
    mpv_set_wakeup_callback(mpv, &Wakeup::notify, &wakeup);
    requestLog(mpv, "v");
    const QByteArray target = url.toUtf8();
    const char* command[] = {"loadfile", target.constData(), nullptr};
    QElapsedTimer clock;
    clock.start();
    double shown = -1;
    bool ended = false;
    if (mpv_command_async(mpv, 0, command) >= 0) {
        while (shown < 0 && !ended && clock.elapsed() < kTimeoutMs) {
            wakeup.wait(100);
            for (const mpv_event* event = mpv_wait_event(mpv, 0); event->event_id != MPV_EVENT_NONE;
                 event = mpv_wait_event(mpv, 0)) {
                if (event->event_id == MPV_EVENT_END_FILE) ended = true;
                if (rendered && event->event_id == MPV_EVENT_LOG_MESSAGE)
                    logLine("own ", clock.nsecsElapsed() / 1e6,
                            *static_cast<const mpv_event_log_message*>(event->data));
                if (!audioOnly && !rendered && event->event_id == MPV_EVENT_LOG_MESSAGE) {
                    const auto* message = static_cast<const mpv_event_log_message*>(event->data);
                    if (shown < 0 && std::strstr(message->text, "first video frame after restart shown"))
                        shown = clock.nsecsElapsed() / 1e6;
                }
                if (audioOnly && event->event_id == MPV_EVENT_LOG_MESSAGE) {
                    const auto* message = static_cast<const mpv_event_log_message*>(event->data);
                    if (shown < 0 && std::strstr(message->text, "starting audio playback"))
                        shown = clock.nsecsElapsed() / 1e6;
                }
            }
            // As the surface draws: whenever mpv asks, and the first render after a frame came is
            // the picture.
            if (context && (mpv_render_context_update(context) & MPV_RENDER_UPDATE_FRAME)) {
                mpv_opengl_fbo target{static_cast<int>(fbo->handle()), kWidth, kHeight, 0};
                int flip = 0;
                mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                             {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                             {MPV_RENDER_PARAM_INVALID, nullptr}};
                mpv_render_context_render(context, params);
                if (!audioOnly && shown < 0) {
                    shown = clock.nsecsElapsed() / 1e6;
                    if (finished) {
                        gl.functions()->glFinish();
                        *finished = clock.nsecsElapsed() / 1e6;
                    }
                }
            }
        }
    }
    if (context) {
        mpv_render_context_free(context);
        fbo.reset();
        gl.doneCurrent();
    }
    mpv_terminate_destroy(mpv);
    return shown;
}

// Milliseconds from starting the `mpv` command-line player to its first decoded frame of `url` (to
// its audio playing for audio only), or a negative number.
double runCommandLine(const QString& url, bool audioOnly) {
    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    mpv.start(QStringLiteral("mpv"),
              {QStringLiteral("--no-config"), QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
               audioOnly ? QStringLiteral("--length=1") : QStringLiteral("--frames=1"),
               QStringLiteral("--msg-level=all=no,cplayer=v"), url});
    const QByteArray mark = audioOnly ? QByteArrayLiteral("starting audio playback")
                                      : QByteArrayLiteral("first video frame after restart shown");
    QByteArray output;
    double shown = -1;
    while (shown < 0 && mpv.waitForReadyRead(kTimeoutMs)) {
        output += mpv.readAll();
        if (output.contains(mark)) shown = clock.nsecsElapsed() / 1e6;
    }
    mpv.waitForFinished(kTimeoutMs);
    return shown;
}

// Runs a sample maker of the project; false when it fails.
bool makeMedia(const QString& script, const QString& folder) {
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QStringLiteral("python3"), {QStringLiteral(SOLVANTINE_SOURCE_DIR) + script, folder});
    return maker.waitForFinished(-1) && maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    EventTimingApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each player."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("media"), QStringLiteral("Folder of the sample videos."),
                      QStringLiteral("folder"), QStringLiteral(SOLVANTINE_MEDIA_DIR)});
    parser.addOption({QStringLiteral("play-seconds"),
                      QStringLiteral("How long the video plays while positions are saved."),
                      QStringLiteral("s"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("own-options"),
                      QStringLiteral("Options added to mpv's own handle, as name=value,name=value."),
                      QStringLiteral("options")});
    parser.addOption({QStringLiteral("log"),
                      QStringLiteral("Writes mpv's timed log of each open (ours and mpv's own) to this file."),
                      QStringLiteral("file")});
    parser.process(app);
    if (parser.isSet(QStringLiteral("log")))
        timedLog = std::fopen(parser.value(QStringLiteral("log")).toLocal8Bit().constData(), "w");
    for (const QString& option :
         parser.value(QStringLiteral("own-options")).split(u',', Qt::SkipEmptyParts)) {
        const qsizetype equals = option.indexOf(u'=');
        if (equals > 0) ownOptions.append({option.left(equals).toUtf8(), option.mid(equals + 1).toUtf8()});
    }
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const int playSeconds = std::max(5, parser.value(QStringLiteral("play-seconds")).toInt());
    qputenv("SOLVANTINE_SOURCE_DIR", SOLVANTINE_SOURCE_DIR);
    // Without a sound device mpv tries one audio output after another; SDL's takes nothing or about
    // 100 ms at random, alike on every side but a run apart. Told to fail at once, it no longer
    // drowns what differs.
    if (!qEnvironmentVariableIsSet("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "none");

    const QString media = parser.value(QStringLiteral("media"));
    if (!makeMedia(QStringLiteral("/tests/fakes/sample_media.py"), media) ||
        !makeMedia(QStringLiteral("/bench/playback/bench_media.py"), media)) {
        std::fprintf(stderr, "playback_bench: could not make the sample media\n");
        return 1;
    }
    solv::testing::StandinProcess server(QStringLiteral("media_server.py"),
                                         {QStringLiteral("--media"), media});
    // libmpv is loaded by the first player; the second handle needs it loaded too.
    if (!solv::video::mpvLibraryError().isEmpty()) {
        std::fprintf(stderr, "playback_bench: %s\n", qPrintable(solv::video::mpvLibraryError()));
        return 1;
    }

    std::printf(
        "open to first picture (audio only: to its sound), median of %d runs, and the UI "
        "thread's longest stall per phase, worst of the runs:\n",
        runs);
    std::printf("%-26s %9s %9s %6s %9s %9s | %7s %7s %7s %7s %7s\n", "medium", "surface", "mpv own", "ratio",
                "mpv null", "mpv cli", "open", "seek", "switch", "dispose", "idle");
    for (const Medium& medium : kMedia) {
        const QString url = server.origin() + QStringLiteral("/media/") + QLatin1String(medium.file);
        std::vector<double> surface, own, ownNull, commandLine, openStall, seekStall, switchStall, disposeStall,
            idleStall;
        std::vector<SurfaceRun> runsOf;
        std::vector<double> ownFinished;
        for (int i = 0; i < runs; ++i) {
            logMark(QStringLiteral("%1, run %2").arg(QLatin1String(medium.name)).arg(i + 1).toUtf8().constData());
            // Alternated, so none always meets a warm cache first.
            const double cli = runCommandLine(url, medium.audioOnly);
            double mpvOwnFinished = -1;
            const double mpvOwn = runMpvOwn(url, medium.audioOnly, true, &mpvOwnFinished);
            const double mpvNull = runMpvOwn(url, medium.audioOnly, false);
            SurfaceRun run;
            if (cli < 0 || mpvOwn < 0 || mpvNull < 0 || !runSurface(url, medium.audioOnly, run)) {
                std::fprintf(stderr, "playback_bench: %s, run %d failed (%s)\n", medium.name, i + 1,
                             cli < 0       ? "mpv command line"
                             : mpvOwn < 0  ? "mpv own"
                             : mpvNull < 0 ? "mpv null"
                                           : "surface");
                return 1;
            }
            commandLine.push_back(cli);
            own.push_back(mpvOwn);
            ownFinished.push_back(mpvOwnFinished);
            ownNull.push_back(mpvNull);
            surface.push_back(run.openMs);
            openStall.push_back(run.openStallMs);
            seekStall.push_back(run.seekStallMs);
            switchStall.push_back(run.switchStallMs);
            disposeStall.push_back(run.disposeStallMs);
            idleStall.push_back(run.idleStallMs);
            runsOf.push_back(run);
        }
        const auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
        const double ours = median(surface);
        const double theirs = median(own);
        std::printf("%-26s %7.1fms %7.1fms %6.2f %7.1fms %7.1fms | %5.1fms %5.1fms %5.1fms %5.1fms %5.1fms\n",
                    medium.name, ours, theirs, theirs > 0 ? ours / theirs : 0.0, median(ownNull), median(commandLine), worst(openStall),
                    worst(seekStall), worst(switchStall), worst(disposeStall), worst(idleStall));
        if (!medium.audioOnly) {
            std::vector<double> onScreen;
            for (const SurfaceRun& r : runsOf) onScreen.push_back(r.swappedMs);
            const double finishedTheirs = median(ownFinished);
            std::printf("  %-24s on screen %7.1fms, mpv own finished drawing %7.1fms, ratio %5.2f\n", "", median(onScreen),
                        finishedTheirs, finishedTheirs > 0 ? median(onScreen) / finishedTheirs : 0.0);
        }
        // Where our open goes, each run: ms from creating the player.
        for (std::size_t i = 0; i < runsOf.size(); ++i) {
            const SurfaceRun& r = runsOf[i];
            std::printf(
                "  run %zu: handle %6.1f  output %6.1f  loaded %6.1f  sound %6.1f  mpv shown %6.1f  picture %6.1f (+%5.1f) on screen %6.1f  "
                "| render thread: longest frame %5.1fms, swap %5.1fms, sync %4.1fms; UI waits for a sync %5.1fms; mpv own "
                "%6.1f (finished %6.1f), null %6.1f\n",
                i + 1, r.handleMs, r.attachedMs, r.loadedMs, r.soundMs, r.shownMs, r.openMs,
                r.shownMs >= 0 ? r.openMs - r.shownMs : 0.0, r.swappedMs, r.renderMaxMs, r.swapMaxMs, r.syncMaxMs, r.syncWaitMaxMs,
                own[i], ownFinished[i], ownNull[i]);
            std::printf("         open stall %5.1fms (idle %5.1fms): longest event %5.1fms (%s); player made and set "
                        "%5.1fms; log listener let go %5.1fms\n",
                        r.openStallMs, r.idleStallMs, r.openEventMs, qPrintable(r.openEvent), r.createMs,
                        r.listenerEndMs);
        }
        std::fflush(stdout);
    }
    const QString url = server.origin() + QStringLiteral("/media/film.mp4");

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
