// The video surface under OpenGL: real video drawn from the sample files, fitted or filling the
// item, black before the first frame and for players it cannot draw. Screenshots are saved.
#include <QtQml/qqmlextensionplugin.h>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QScopeGuard>
#include <QThreadPool>

#include <mpv/client.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/video/mpv_video_player.h"
#include "platform/video/video_surface.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qml_scene.h"

Q_IMPORT_QML_PLUGIN(Solvantine_VideoPlugin)

using namespace solv::video;
using solv::testing::ViewFixture;

namespace {

constexpr int kPatience = 60000;

QString sample(const char* name) {
    return qEnvironmentVariable("SOLVANTINE_MEDIA_DIR") + QLatin1Char('/') + QLatin1String(name);
}

QString videoOutput(const MpvVideoPlayer& player, const char* property = "current-vo") {
    char* name = mpv_get_property_string(player.handle().get(), property);
    const QString value = name ? QString::fromUtf8(name) : QString();
    mpv_free(name);
    return value;
}

// mpv's log of a player's handle, read through a weak client of its core made as the handle comes
// (before anything is loaded).
class MpvLog {
public:
    explicit MpvLog(MpvVideoPlayer& player) {
        QObject::connect(&player, &MpvVideoPlayer::handleReady, &player, [this, &player] {
            using RequestLog = int (*)(mpv_handle*, const char*);
            void* library = dlopen("libmpv.so.2", RTLD_NOW | RTLD_NOLOAD);
            const auto requestLog =
                library ? reinterpret_cast<RequestLog>(dlsym(library, "mpv_request_log_messages")) : nullptr;
            client_ = mpv_create_weak_client(player.handle().get(), "test");
            if (client_ && requestLog) requestLog(client_, "v");
        });
    }
    ~MpvLog() {
        if (client_) mpv_destroy(client_);
    }
    // Where the first line holding `text` is among the lines so far; -1 if none.
    int find(const char* text) {
        for (mpv_event* event = client_ ? mpv_wait_event(client_, 0) : nullptr;
             event && event->event_id != MPV_EVENT_NONE; event = mpv_wait_event(client_, 0)) {
            if (event->event_id == MPV_EVENT_LOG_MESSAGE)
                lines_ << QString::fromUtf8(static_cast<mpv_event_log_message*>(event->data)->text);
        }
        for (int i = 0; i < lines_.size(); ++i)
            if (lines_[i].contains(QLatin1String(text))) return i;
        return -1;
    }

private:
    mpv_handle* client_ = nullptr;
    QStringList lines_;
};

// A window of its own, 320 x 180, whose one item is a surface drawing `player`.
VideoSurface* surfaceIn(QQuickWindow& window, VideoPlayer& player) {
    window.resize(320, 180);
    auto* surface = new VideoSurface(window.contentItem());
    surface->setSize(QSizeF(320, 180));
    surface->setPlayer(&player);
    return surface;
}

bool isBlack(const QColor& c) {
    return c.red() < 24 && c.green() < 24 && c.blue() < 24;
}

// A player the surface cannot draw: it has a picture size but no mpv behind it.
class PlainPlayer : public VideoPlayer {
public:
    PlainPlayer() { value_.size = QSize(640, 360); }
    const VideoSource& source() const override { return source_; }
    const VideoValue& value() const override { return value_; }
    QCoro::Task<void> initialize() override { co_return; }
    QCoro::Task<void> play() override { co_return; }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> seekTo(qint64) override { co_return; }
    QCoro::Task<void> setSpeed(double) override { co_return; }
    QCoro::Task<void> setVolume(double) override { co_return; }
    QCoro::Task<void> dispose() override { co_return; }

private:
    VideoSource source_ = VideoSource::file(QStringLiteral("/nowhere"));
    VideoValue value_;
};

// A red page with the surface over all of it: anything red in the surface's area is a fault.
const QByteArray kScene = R"(
import QtQuick
import Solvantine.Video
Rectangle {
    color: "red"
    VideoSurface { objectName: "surface"; anchors.fill: parent }
}
)";

}  // namespace

class VideoSurfaceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ViewFixture> view_;

    VideoSurface* surface() const { return view_->item<VideoSurface>("surface"); }
    QColor at(qreal x, qreal y) const { return view_->pixel(surface(), QPointF(x, y)); }
    void resize(QSize size) const {
        view_->window()->resize(size);
        view_->root()->setSize(size);
        QTRY_COMPARE(view_->window()->size(), size);
    }
    // The steepest step between neighbouring pixels along a row of the surface: a picture drawn at
    // a tenth of its shown size and stretched has none as steep as one drawn at its size.
    int sharpness(QPointF from, int width) const {
        const QImage shot = view_->window()->grabWindow();
        const QPoint start = surface()->mapToScene(from).toPoint();
        int steepest = 0;
        for (int x = start.x() + 1; x < start.x() + width; ++x) {
            const QColor a = shot.pixelColor(x - 1, start.y());
            const QColor b = shot.pixelColor(x, start.y());
            steepest = std::max(steepest, std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                              std::abs(a.blue() - b.blue()));
        }
        return steepest;
    }

private Q_SLOTS:
    void initTestCase() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        view_ = std::make_unique<ViewFixture>();
        // 4:3 around 16:9 video: fitting leaves bars above and below.
        QQuickItem* scene = view_->create(kScene);
        QVERIFY(scene);
        // A busy machine may take longer than one wait to bring up the virtual display's window.
        bool shown = false;
        for (int attempt = 0; attempt < 6 && !shown; ++attempt) shown = view_->show(scene, QSize(480, 360));
        QVERIFY(shown);
        QCOMPARE(view_->window()->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    }

    void cleanupTestCase() { view_.reset(); }

    void placesThePicture_data() {
        QTest::addColumn<QSizeF>("video");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<QRectF>("source");
        const QRectF bounds(0, 0, 400, 300);
        QTest::newRow("wide video fitted")
            << QSizeF(1600, 900) << false << QRectF(0, 37.5, 400, 225) << QRectF(0, 0, 1600, 900);
        QTest::newRow("wide video filling")
            << QSizeF(1600, 900) << true << bounds << QRectF(200, 0, 1200, 900);
        QTest::newRow("tall video fitted")
            << QSizeF(300, 600) << false << QRectF(125, 0, 150, 300) << QRectF(0, 0, 300, 600);
        QTest::newRow("tall video filling")
            << QSizeF(300, 600) << true << bounds << QRectF(0, 187.5, 300, 225);
        QTest::newRow("same shape") << QSizeF(800, 600) << false << bounds << QRectF(0, 0, 800, 600);
        QTest::newRow("size unknown") << QSizeF() << false << bounds << QRectF();
    }
    void placesThePicture() {
        QFETCH(QSizeF, video);
        QFETCH(bool, fill);
        QFETCH(QRectF, target);
        QFETCH(QRectF, source);
        const VideoSurface::Placement placed = VideoSurface::place(video, QRectF(0, 0, 400, 300), fill);
        QCOMPARE(placed.target, target);
        QCOMPARE(placed.source, source);
    }

    void blackWithoutAPicture() {
        // No player, a player it cannot draw, and an mpv player before its first frame.
        QVERIFY(isBlack(at(240, 180)));
        PlainPlayer plain;
        surface()->setPlayer(&plain);
        QTRY_VERIFY(isBlack(at(240, 180)));
        QVERIFY(isBlack(at(2, 2)));
        MpvVideoPlayer idle(VideoSource::file(sample("film.mp4")));
        surface()->setPlayer(&idle);
        QVERIFY(isBlack(at(240, 180)));
        QVERIFY(!surface()->hasPicture());
        QVERIFY(view_->screenshot(QStringLiteral("video_surface_black")));
        surface()->setPlayer(nullptr);
    }

    void drawsTheVideoFittedOrFilling_data() {
        QTest::addColumn<bool>("attachFirst");
        QTest::newRow("surface before loading") << true;
        // mpv decodes into nothing until a surface comes, then switches to it mid-file (where it
        // once stalled for good, now and then).
        QTest::newRow("surface while playing") << false;
    }
    void drawsTheVideoFittedOrFilling() {
        QFETCH(bool, attachFirst);
        MpvVideoPlayer player(VideoSource::file(sample("film.mp4")));
        auto log = std::make_unique<MpvLog>(player);
        // The output comes within the app's short wait on a quick machine; here it must come first.
        player.setOutputWait(std::chrono::milliseconds(kPatience));
        if (attachFirst) surface()->setPlayer(&player);
        solv::testing::waitFor(player.initialize());
        if (attachFirst) {
            // The load waited for the surface's output: mpv's video started on it, once.
            const int switched = log->find("Set property: vo=");
            const int opened = log->find("Opening ");
            QVERIFY(switched >= 0 && opened >= 0);
            QVERIFY(switched < opened);
        }
        log.reset();
        solv::testing::waitFor(player.seekTo(20 * 1000000));
        solv::testing::waitFor(player.play());
        if (!attachFirst) {
            QTRY_VERIFY_WITH_TIMEOUT(player.value().position > 21 * 1000000, kPatience);
            surface()->setPlayer(&player);
            // The switch happened; the picture must follow.
            QTRY_COMPARE_WITH_TIMEOUT(videoOutput(player), QStringLiteral("libmpv"), kPatience);
        }
        QTRY_VERIFY_WITH_TIMEOUT(surface()->hasPicture(), kPatience);
        QTRY_VERIFY_WITH_TIMEOUT(!isBlack(at(240, 180)), kPatience);
        // 480 x 270 of picture in the middle, 45 black rows above and below.
        QVERIFY(isBlack(at(240, 20)));
        QVERIFY(isBlack(at(240, 340)));
        QVERIFY(!isBlack(at(240, 60)) || !isBlack(at(100, 60)) || !isBlack(at(380, 60)));
        if (attachFirst) QVERIFY(view_->screenshot(QStringLiteral("video_surface_fit")));

        surface()->setFillMode(true);
        QTRY_VERIFY_WITH_TIMEOUT(!isBlack(at(240, 10)) || !isBlack(at(120, 10)) || !isBlack(at(360, 10)),
                                 kPatience);
        if (attachFirst) QVERIFY(view_->screenshot(QStringLiteral("video_surface_fill")));
        surface()->setFillMode(false);

        // Disposed, the player's picture goes and the surface is black again.
        QSignalSpy released(&player, &MpvVideoPlayer::released);
        solv::testing::waitFor(player.dispose());
        QCOMPARE(released.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(at(240, 180)), kPatience);
        surface()->setPlayer(nullptr);
    }

    void followsResizesAndANewPlayer() {
        MpvVideoPlayer first(VideoSource::file(sample("film.mp4")));
        // The first picture is drawn tiny.
        resize(QSize(48, 36));
        surface()->setPlayer(&first);
        solv::testing::waitFor(first.initialize());
        solv::testing::waitFor(first.seekTo(20 * 1000000));
        QTRY_VERIFY_WITH_TIMEOUT(surface()->hasPicture() && !isBlack(at(24, 18)), kPatience);
        // Wider than the picture: bars at the sides, and the picture drawn anew at its new size,
        // not the tiny one stretched (that one's steepest step is under 100 of the 765 possible;
        // drawn at its size, 300 and more).
        resize(QSize(640, 240));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(at(20, 120)) && isBlack(at(620, 120)) && !isBlack(at(320, 120)),
                                 kPatience);
        QTRY_VERIFY_WITH_TIMEOUT(sharpness(QPointF(110, 120), 420) > 200, kPatience);
        surface()->setFillMode(true);
        QTRY_VERIFY_WITH_TIMEOUT(!isBlack(at(20, 120)) || !isBlack(at(620, 120)), kPatience);
        surface()->setFillMode(false);
        resize(QSize(480, 360));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(at(240, 20)) && !isBlack(at(240, 180)), kPatience);

        // The next player in the same surface: its picture comes, and the first one's output goes
        // though that player was never disposed.
        MpvVideoPlayer second(VideoSource::file(sample("film.mp4")));
        surface()->setPlayer(&second);
        QVERIFY(!surface()->hasPicture());
        solv::testing::waitFor(second.initialize());
        solv::testing::waitFor(second.seekTo(20 * 1000000));
        solv::testing::waitFor(second.play());
        QTRY_VERIFY_WITH_TIMEOUT(surface()->hasPicture() && !isBlack(at(240, 180)), kPatience);
        QTRY_VERIFY_WITH_TIMEOUT(videoOutput(first) != QStringLiteral("libmpv"), kPatience);
        solv::testing::waitFor(second.dispose());
        solv::testing::waitFor(first.dispose());
        surface()->setPlayer(nullptr);
    }

    // The surface readies its drawing as soon as a player is set, before the player's handle is
    // started; a player disposed by then leaves nothing behind, and the next one draws.
    void followsAPlayerDisposedWhileStarting() {
        auto starting = std::make_unique<MpvVideoPlayer>(VideoSource::file(sample("film.mp4")));
        QSignalSpy swapped(view_->window(), &QQuickWindow::frameSwapped);
        surface()->setPlayer(starting.get());
        QTRY_VERIFY_WITH_TIMEOUT(!swapped.isEmpty(), kPatience);
        solv::testing::waitFor(starting->dispose());
        QVERIFY(!starting->handle());
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(at(240, 180)), kPatience);

        MpvVideoPlayer next(VideoSource::file(sample("film.mp4")));
        surface()->setPlayer(&next);
        starting.reset();
        solv::testing::waitFor(next.initialize());
        solv::testing::waitFor(next.seekTo(20 * 1000000));
        QTRY_VERIFY_WITH_TIMEOUT(surface()->hasPicture() && !isBlack(at(240, 180)), kPatience);
        solv::testing::waitFor(next.dispose());
        surface()->setPlayer(nullptr);
    }

    // A player's handle goes to the surface's render thread as it comes, not at the window's next
    // sync: mpv's output (and the load, which waits for it) comes up while the window draws nothing.
    void takesTheHandleWithoutASync() {
        // Handles start on the global pool: held until the surface has readied its render thread.
        std::promise<void> release;
        std::shared_future<void> held = release.get_future().share();
        QThreadPool* pool = QThreadPool::globalInstance();
        for (int i = 0; i < pool->maxThreadCount(); ++i) pool->start([held] { held.wait(); });
        MpvVideoPlayer player(VideoSource::file(sample("film.mp4")));
        QQuickWindow window;
        surfaceIn(window, player);
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!swapped.isEmpty(), kPatience);
        // A hidden window syncs no more.
        std::atomic<int> syncs = 0;
        connect(&window, &QQuickWindow::beforeSynchronizing, this, [&syncs] { ++syncs; }, Qt::DirectConnection);
        window.hide();
        release.set_value();
        QTRY_VERIFY_WITH_TIMEOUT(player.handle(), kPatience);
        QTRY_COMPARE_WITH_TIMEOUT(videoOutput(player, "vo"), QStringLiteral("libmpv"), kPatience);
        QCOMPARE(syncs.load(), 0);
        solv::testing::waitFor(player.dispose());
    }

    // Pictures that come while the window draws a frame ask for no sync until that frame is on the
    // screen: a sync asked for meanwhile would hold the UI thread until then.
    void leavesTheUiThreadFreeWhileTheWindowDraws() {
        QQuickWindow* window = view_->window();
        // The window's next frame is held after its rendering until the UI thread lets it go; a UI
        // thread held as well never does, and the hold runs out.
        struct Gate {
            std::mutex mutex;
            std::condition_variable opened;
            std::atomic<bool> seen = false;
            bool onRenderThread = false;
            bool armed = false;
            bool held = false;
            bool open = false;
            bool ranOut = false;
        };
        // Shared with the render thread, and opened whenever the test leaves, so a failing check
        // leaves no frame held.
        auto shared = std::make_shared<Gate>();
        Gate& gate = *shared;
        const auto release = qScopeGuard([shared] {
            {
                std::lock_guard lock(shared->mutex);
                shared->open = true;
            }
            shared->opened.notify_all();
        });
        const QThread* ui = QThread::currentThread();
        const QMetaObject::Connection hold = connect(
            window, &QQuickWindow::afterRendering, this,
            [shared, ui] {
                Gate& gate = *shared;
                std::unique_lock lock(gate.mutex);
                gate.onRenderThread = QThread::currentThread() != ui;
                gate.seen = true;
                if (!gate.armed || !gate.onRenderThread) return;
                gate.armed = false;
                gate.held = true;
                gate.ranOut = !gate.opened.wait_for(lock, std::chrono::seconds(10), [&gate] { return gate.open; });
            },
            Qt::DirectConnection);
        window->update();
        QTRY_VERIFY_WITH_TIMEOUT(gate.seen, kPatience);
        {
            std::lock_guard lock(gate.mutex);
            if (!gate.onRenderThread) {
                disconnect(hold);
                QSKIP("The window renders on the UI thread here.");
            }
        }

        MpvVideoPlayer player(VideoSource::file(sample("film.mp4")));
        surface()->setPlayer(&player);
        solv::testing::waitFor(player.initialize());
        solv::testing::waitFor(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(surface()->hasPicture(), kPatience);
        {
            std::lock_guard lock(gate.mutex);
            gate.armed = true;
        }
        window->update();
        QTRY_VERIFY_WITH_TIMEOUT([&gate] {
            std::lock_guard lock(gate.mutex);
            return gate.held;
        }(), kPatience);
        // A second of pictures while the frame is held, each of which used to ask for a sync.
        const qint64 from = player.value().position;
        QTRY_VERIFY_WITH_TIMEOUT(player.value().position > from + 1000000, kPatience);
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        {
            std::lock_guard lock(gate.mutex);
            gate.open = true;
            QVERIFY(!gate.ranOut);
        }
        gate.opened.notify_all();
        // The pictures held back are asked for once the frame is on the screen.
        QTRY_VERIFY_WITH_TIMEOUT(swapped.size() >= 2, kPatience);
        disconnect(hold);
        solv::testing::waitFor(player.dispose());
        surface()->setPlayer(nullptr);
    }

    // A window closed while mpv draws into its surface takes the picture's render context along,
    // and with it mpv's output; the player goes on without it.
    void closesWhileMpvDraws() {
        MpvVideoPlayer player(VideoSource::file(sample("film.mp4")));
        {
            QQuickWindow window;
            VideoSurface* other = surfaceIn(window, player);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            solv::testing::waitFor(player.initialize());
            solv::testing::waitFor(player.play());
            QTRY_VERIFY_WITH_TIMEOUT(other->hasPicture(), kPatience);
        }
        QTRY_VERIFY_WITH_TIMEOUT(videoOutput(player) != QStringLiteral("libmpv"), kPatience);
        QVERIFY(player.value().isPlaying);
        solv::testing::waitFor(player.dispose());
    }
};

SOLV_VIEW_TEST_MAIN(VideoSurfaceTest)
#include "video_surface_test.moc"
