/*
 * Runs a thread of its own that owns an OpenGL context shared with the scene graph's, creates an
 * mpv render context on it, and draws into three framebuffer slots in turn. The public methods set
 * flags under one mutex and notify one condition variable; run() wakes on them to render, to
 * re-render at a new size, or to walk mpv through dropping its output. The indices shown_ and
 * newest_ are the shared state: renderFrame draws into a slot that is neither, and takeNewest
 * moves newest_ to shown_ and fences the slot it stops showing. tearDown runs at the end of every
 * path through run() and sets finished_.
 */
#include "platform/video/mpv_render_thread.h"

#include <QDebug>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <utility>

#include "platform/video/mpv_video_player.h"

namespace solv::video {

namespace {

// mpv resolves its GL functions through this on the render thread, where context_ is current, so
// the lookup goes to that context; without a current context it yields null.
void* glProcAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// Fences between the two contexts, where the driver has them (without, reads and writes of a
// texture simply follow each other).
struct SyncFunctions {
    GLsync(QOPENGLF_APIENTRYP fence)(GLenum, GLbitfield) = nullptr;
    GLenum(QOPENGLF_APIENTRYP clientWait)(GLsync, GLbitfield, GLuint64) = nullptr;
    void(QOPENGLF_APIENTRYP remove)(GLsync) = nullptr;

    // The lambda runs once, with the context of the first call; if any of the three entry points
    // is missing, all three are left null, so checking fence alone is enough.
    static const SyncFunctions& of(QOpenGLContext* context) {
        // The same entry points serve every context of the process.
        static const SyncFunctions functions = [context] {
            SyncFunctions f;
            f.fence = reinterpret_cast<decltype(f.fence)>(context->getProcAddress("glFenceSync"));
            f.clientWait =
                reinterpret_cast<decltype(f.clientWait)>(context->getProcAddress("glClientWaitSync"));
            f.remove = reinterpret_cast<decltype(f.remove)>(context->getProcAddress("glDeleteSync"));
            if (!f.fence || !f.clientWait || !f.remove) f = {};
            return f;
        }();
        return functions;
    }
};

// One second in nanoseconds, the longest renderFrame waits on a slot's fence.
constexpr GLuint64 kFenceWaitNs = 1000000000;

}  // namespace

MpvRenderThread::MpvRenderThread(std::shared_ptr<mpv_handle> handle, QOpenGLContext* share,
                                 std::shared_ptr<QOffscreenSurface> surface, std::function<void()> changed)
    : share_(share), surface_(std::move(surface)), changed_(std::move(changed)), givenHandle_(std::move(handle)) {
    // Resolves the entry points here, while share_ is current on the calling thread, so later
    // calls from either thread reuse the cached set.
    SyncFunctions::of(share_);
    // thread_ is the last member declared, so every other member is initialised before run() can
    // touch it.
    thread_ = std::thread([this] { run(); });
}

MpvRenderThread::~MpvRenderThread() {
    // stopAsked_ ends both waitForHandle and the loop in run(), and tearDown runs before join
    // returns.
    raise(&MpvRenderThread::stopAsked_);
    thread_.join();
}

void MpvRenderThread::setHandle(std::shared_ptr<mpv_handle> handle) {
    {
        std::lock_guard lock(mutex_);
        // Only the first non-null handle is taken; a handle given to the constructor also makes
        // this a no-op.
        if (givenHandle_ || !handle) return;
        givenHandle_ = std::move(handle);
    }
    wakeUp_.notify_one();
}

void MpvRenderThread::resize(QSize size) {
    {
        std::lock_guard lock(mutex_);
        // An unchanged size sets nothing, so it triggers no re-render.
        if (size == size_) return;
        size_ = size;
        resized_ = true;
    }
    wakeUp_.notify_one();
}

std::optional<MpvRenderThread::Frame> MpvRenderThread::takeNewest() {
    std::lock_guard lock(mutex_);
    // Nothing finished since the last call: the caller keeps showing the frame it has.
    if (newest_ < 0) return std::nullopt;
    if (shown_ >= 0) {
        // The scene graph's frames that drew it are all issued by now; the fence follows them.
        const SyncFunctions& gl = SyncFunctions::of(share_);
        // The fence is set only with a current context and fence support; otherwise the slot has
        // no readsDone, and renderFrame reuses it without waiting.
        if (QOpenGLContext* current = QOpenGLContext::currentContext(); current && gl.fence) {
            slots_[shown_].readsDone = gl.fence(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            current->functions()->glFlush();
        }
    }
    // For example, with shown_ 0 and newest_ 2, shown_ becomes 2 and newest_ -1, so slot 0 is free
    // for the next render.
    shown_ = std::exchange(newest_, -1);
    const Slot& slot = slots_[shown_];
    return Frame{shown_, slot.generation, slot.fbo->texture(), slot.fbo->size()};
}

void MpvRenderThread::release() {
    raise(&MpvRenderThread::releaseAsked_);
}

const mpv_handle* MpvRenderThread::handle() const {
    std::lock_guard lock(mutex_);
    return givenHandle_.get();
}

bool MpvRenderThread::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

// A member pointer lets the public methods and mpv's callbacks share one setter for any of the
// flags.
void MpvRenderThread::raise(bool MpvRenderThread::*flag) {
    {
        std::lock_guard lock(mutex_);
        this->*flag = true;
    }
    wakeUp_.notify_one();
}

void MpvRenderThread::run() {
    bool releasing = false;
    if (makeContext() && waitForHandle() && start()) {
        std::unique_lock lock(mutex_);
        for (;;) {
            wakeUp_.wait(lock, [&] {
                // releaseAsked_ stays true, so the !releasing guard keeps it from waking the loop
                // again. Resizes wait until a first frame is seen and are ignored while releasing.
                return stopAsked_ || updated_ || releaseEvents_ || (releaseAsked_ && !releasing) ||
                       (resized_ && framesSeen_ && !releasing);
            });
            if (stopAsked_) break;
            const bool startRelease = releaseAsked_ && !releasing;
            const bool updated = std::exchange(updated_, false);
            const bool releaseEvents = std::exchange(releaseEvents_, false);
            // resized_ is cleared only by renderFrame, so a resize that comes before the first
            // frame is kept until that frame arrives.
            const bool resized = resized_ && framesSeen_;
            lock.unlock();
            bool done = false;
            if (startRelease) {
                releasing = true;
                // If watching cannot start, the loop ends at once and tearDown frees the render
                // context directly.
                done = !watchRelease();
            }
            if (releasing) {
                done = done || (releaseEvents && outputReleased());
                // Keeps mpv's requests to this thread moving while its output goes.
                if (!done && updated) mpv_render_context_update(render_);
            } else if (updated || resized) {
                // Each update callback must be followed by this call; its result says whether a
                // new frame is there to draw.
                const bool frame = updated && (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME);
                framesSeen_ = framesSeen_ || frame;
                // mpv draws black until it has a frame, so only frames from then on are shown; at
                // a new size the current one is drawn again.
                if (frame || (resized && framesSeen_)) renderFrame();
            }
            lock.lock();
            // The loop leaves with the lock held; it is released before tearDown locks the mutex
            // again.
            if (done) break;
        }
    }
    tearDown();
}

bool MpvRenderThread::makeContext() {
    context_ = std::make_unique<QOpenGLContext>();
    // Copying share_'s format and sharing with it lets the scene graph sample this thread's
    // textures.
    context_->setFormat(share_->format());
    context_->setShareContext(share_);
    if (!context_->create() || !context_->makeCurrent(surface_.get())) {
        qWarning() << "video: no OpenGL context for the picture";
        return false;
    }
    return true;
}

bool MpvRenderThread::waitForHandle() {
    std::unique_lock lock(mutex_);
    // A release before any handle came leaves nothing to let go of.
    wakeUp_.wait(lock, [&] { return givenHandle_ || stopAsked_ || releaseAsked_; });
    // A stop or a release that came first wins, even if a handle is also there.
    if (!givenHandle_ || stopAsked_ || releaseAsked_) return false;
    // The thread keeps its own reference, so the handle outlives a later reset of givenHandle_.
    handle_ = givenHandle_;
    return true;
}

bool MpvRenderThread::start() {
    mpv_opengl_init_params gl{glProcAddress, nullptr};
    // Advanced control would make the first render wait for a frame forever.
    int advanced = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&render_, handle_.get(), params) < 0) {
        // Nulled so that tearDown does not free a context that was never made.
        render_ = nullptr;
        return false;
    }
    // The callback runs on mpv's threads; it only raises updated_ and wakes run().
    mpv_render_context_set_update_callback(
        render_,
        [](void* self) { static_cast<MpvRenderThread*>(self)->raise(&MpvRenderThread::updated_); },
        this);
    // Asks mpv asynchronously to switch the handle's output to this render context; the reply goes
    // to the player.
    MpvVideoPlayer::attachVideoOutput(handle_.get());
    return true;
}

void MpvRenderThread::renderFrame() {
    int index = 0;
    GLsync readsDone = nullptr;
    QSize size;
    {
        std::lock_guard lock(mutex_);
        while (index == shown_ || index == newest_) ++index;
        // Taken under the lock, because takeNewest writes the readsDone fields.
        readsDone = std::exchange(slots_[index].readsDone, nullptr);
        size = size_;
        resized_ = false;
    }
    if (readsDone) {
        const SyncFunctions& gl = SyncFunctions::of(context_.get());
        // The result is not checked: after kFenceWaitNs the frame is drawn either way.
        gl.clientWait(readsDone, 0, kFenceWaitNs);
        gl.remove(readsDone);
    }
    // Neither shown nor offered, so the scene graph does not read it: this thread may remake it.
    Slot& slot = slots_[index];
    if (!slot.fbo || slot.fbo->size() != size) {
        // The old framebuffer is freed before the new one is made, so the two never exist at once.
        slot.fbo.reset();
        auto fbo = std::make_unique<QOpenGLFramebufferObject>(size);
        std::lock_guard lock(mutex_);
        slot.fbo = std::move(fbo);
        // A new generation tells the scene graph that the slot's texture was remade.
        ++slot.generation;
    }
    mpv_opengl_fbo target{static_cast<int>(slot.fbo->handle()), size.width(), size.height(), 0};
    int flip = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render_, params);
    // Handed over finished: the scene graph never waits for mpv's drawing.
    context_->functions()->glFinish();
    {
        std::lock_guard lock(mutex_);
        // Any newest_ not yet taken is replaced, and its slot becomes free for the next render.
        newest_ = index;
    }
    // Called on this thread, outside the lock.
    changed_();
}

bool MpvRenderThread::watchRelease() {
    // A second client on the same core, so the reply to the output change arrives in its own event
    // queue, apart from the player's.
    releaser_ = mpv_create_weak_client(handle_.get(), "surface");
    if (!releaser_) return false;
    mpv_set_wakeup_callback(
        releaser_,
        [](void* self) { static_cast<MpvRenderThread*>(self)->raise(&MpvRenderThread::releaseEvents_); },
        this);
    char* none = const_cast<char*>("null");
    if (mpv_set_property_async(releaser_, 0, "vo", MPV_FORMAT_STRING, &none) < 0) {
        stopWatchingRelease();
        return false;
    }
    return true;
}

bool MpvRenderThread::outputReleased() {
    bool replied = false;
    // Drains every queued event without waiting; shutdown counts as a reply, since the core going
    // away also takes the output down.
    for (mpv_event* event = mpv_wait_event(releaser_, 0); event->event_id != MPV_EVENT_NONE;
         event = mpv_wait_event(releaser_, 0))
        replied = replied || event->event_id == MPV_EVENT_SET_PROPERTY_REPLY ||
                  event->event_id == MPV_EVENT_SHUTDOWN;
    return replied;
}

void MpvRenderThread::stopWatchingRelease() {
    if (!releaser_) return;
    // Once the callback is cleared no call of it can still be running.
    mpv_set_wakeup_callback(releaser_, nullptr, nullptr);
    mpv_destroy(std::exchange(releaser_, nullptr));
}

void MpvRenderThread::tearDown() {
    stopWatchingRelease();
    // Deleting fences and framebuffers needs this context current.
    const bool current = context_ && context_->isValid() && context_->makeCurrent(surface_.get());
    // No update callback runs once this returns.
    if (render_) mpv_render_context_free(std::exchange(render_, nullptr));
    {
        std::lock_guard lock(mutex_);
        for (Slot& slot : slots_) {
            if (slot.readsDone && current) SyncFunctions::of(context_.get()).remove(slot.readsDone);
            slot.readsDone = nullptr;
            // Without a current context the objects are left to the share group.
            if (!current) (void)slot.fbo.release();
            slot.fbo.reset();
        }
        // takeNewest returns nothing from here on.
        shown_ = newest_ = -1;
    }
    if (current) context_->doneCurrent();
    context_.reset();
    handle_.reset();
    {
        std::lock_guard lock(mutex_);
        givenHandle_.reset();
        finished_ = true;
    }
    // The final call tells the owner that finished() is now true.
    changed_();
}

}  // namespace solv::video
