// Renders one mpv handle's picture on a thread of its own, in an OpenGL context shared with the
// scene graph's, into three framebuffers in turn. The scene graph shows the newest finished one, so
// a slow mpv frame (the first one compiles shaders and allocates) never holds up a scene frame and,
// through it, the UI thread's next sync.
#pragma once

#include <qopengl.h>
#include <QSize>

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct mpv_handle;
struct mpv_render_context;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace solv::video {

class MpvRenderThread {
public:
    // A finished picture: the texture of framebuffer `slot`, which is made afresh (a new
    // `generation`) whenever its size changes.
    struct Frame {
        int slot = -1;
        unsigned generation = 0;
        GLuint texture = 0;
        QSize size;
    };

    // Starts at once. `share` is the scene graph's context (current on the calling thread), and
    // `surface` an offscreen surface made on the UI thread. `changed` is called on the thread once
    // a new picture is ready and once it has finished. Without a handle yet, the thread makes its
    // OpenGL context (which takes a while) and waits for one (setHandle).
    MpvRenderThread(std::shared_ptr<mpv_handle> handle, QOpenGLContext* share,
                    std::shared_ptr<QOffscreenSurface> surface, std::function<void()> changed);
    // Frees the render context if it is still there (mpv then takes its output down first, which
    // takes a while) and waits for the thread.
    ~MpvRenderThread();
    MpvRenderThread(const MpvRenderThread&) = delete;
    MpvRenderThread& operator=(const MpvRenderThread&) = delete;

    // The handle to draw from, when the thread was started without one; later calls change nothing.
    void setHandle(std::shared_ptr<mpv_handle> handle);
    // Pictures are rendered at `size` from now on; the current one again if it differs.
    void resize(QSize size);
    // The newest picture finished since the last call, to be shown from now on; the one shown
    // before goes back to the thread once the scene graph's reads of it are done. Called with the
    // scene graph's context current.
    [[nodiscard]] std::optional<Frame> takeNewest();
    // No more pictures: mpv is asked to drop its output on its own thread, and the render context
    // goes once it has. Freeing the context while the output is up would wait for mpv to take it
    // down (a fifth of a second and more).
    void release();
    // The handle it draws from, once given; null again when finished.
    [[nodiscard]] const mpv_handle* handle() const;
    // Released (or it failed), its render context freed and the handle let go.
    [[nodiscard]] bool finished() const;

private:
    struct Slot {
        std::unique_ptr<QOpenGLFramebufferObject> fbo;
        unsigned generation = 0;
        // Set when the scene graph stops showing it: its last reads are done once this signals.
        GLsync readsDone = nullptr;
    };

    void run();
    bool makeContext();
    bool waitForHandle();
    bool start();
    void renderFrame();
    bool watchRelease();
    bool outputReleased();
    void stopWatchingRelease();
    void tearDown();
    // Sets one of the flags below under the lock and wakes the thread (mpv's callbacks too).
    void raise(bool MpvRenderThread::*flag);

    // The thread's own copy of the handle given, taken once it has come.
    std::shared_ptr<mpv_handle> handle_;
    QOpenGLContext* share_;
    std::shared_ptr<QOffscreenSurface> surface_;
    std::function<void()> changed_;

    // Only the thread touches these.
    std::unique_ptr<QOpenGLContext> context_;
    mpv_render_context* render_ = nullptr;
    mpv_handle* releaser_ = nullptr;
    bool framesSeen_ = false;

    mutable std::mutex mutex_;
    std::condition_variable wakeUp_;
    // Under the mutex.
    std::array<Slot, 3> slots_;
    int shown_ = -1;
    int newest_ = -1;
    QSize size_{2, 2};
    bool resized_ = false;
    std::shared_ptr<mpv_handle> givenHandle_;
    bool updated_ = false;
    bool releaseEvents_ = false;
    bool releaseAsked_ = false;
    bool stopAsked_ = false;
    bool finished_ = false;

    std::thread thread_;
};

}  // namespace solv::video
