#include "platform/video/video_surface.h"

#include <QtQuick/qsgtexture_platform.h>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGSimpleRectNode>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/video/mpv_video_player.h"

namespace solv::video {

// Lives on the UI thread and outlives the render context whose callbacks reach it, so mpv's
// threads never touch the item itself.
class FrameNotifier : public QObject {
public:
    QPointer<VideoSurface> surface;

    void frameReady() {
        if (surface) surface->update();
    }
    void pictureDrawn(const void* handle) {
        if (surface) surface->pictureDrawn(handle);
    }
};

namespace {

void* glProcAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// A black rectangle with the picture of one mpv handle above it, rendered into a framebuffer on
// the render thread before the scene is drawn.
class MpvNode final : public QObject, public QSGSimpleRectNode {
public:
    MpvNode(QQuickWindow* window, std::shared_ptr<mpv_handle> handle, VideoSurface* surface)
        : window_(window), handle_(std::move(handle)), notifier_(new FrameNotifier) {
        setColor(Qt::black);
        notifier_->surface = surface;
        notifier_->moveToThread(surface->thread());
        texture_.setOwnsTexture(false);
        texture_.setFlag(QSGNode::OwnedByParent, false);
        texture_.setFiltering(QSGTexture::Linear);
        connect(window, &QQuickWindow::beforeRendering, this, &MpvNode::render, Qt::DirectConnection);
    }

    ~MpvNode() override {
        // No update callback runs once this returns; only then may the notifier go.
        if (texture_.parent()) removeChildNode(&texture_);
        stopWatchingRelease();
        // Only when the window goes before mpv let go of its output: this one waits for mpv.
        if (context_) mpv_render_context_free(context_);
        notifier_->deleteLater();
    }

    [[nodiscard]] const std::shared_ptr<mpv_handle>& handle() const { return handle_; }

    // During the sync, with the UI thread waiting.
    void sync(const QRectF& bounds, QSize video, bool fill, qreal pixelRatio) {
        setRect(bounds);
        const QSizeF picture = video.isEmpty() ? bounds.size() : QSizeF(video);
        const VideoSurface::Placement placement = VideoSurface::place(picture, bounds, fill);
        // Rendered at the size it is shown, never above the picture's own size.
        QSizeF shown = placement.target.size() * pixelRatio;
        if (fill && !placement.source.isEmpty())
            shown = QSizeF(picture.width() * shown.width() / placement.source.width(),
                           picture.height() * shown.height() / placement.source.height());
        if (!video.isEmpty()) shown = shown.boundedTo(QSizeF(video));
        wanted_ = shown.toSize().expandedTo(QSize(2, 2));
        const qreal sx = wanted_.width() / picture.width();
        const qreal sy = wanted_.height() / picture.height();
        const QRectF& s = placement.source;
        if (framesSeen_ && !texture_.parent()) appendChildNode(&texture_);
        texture_.setRect(placement.target);
        texture_.setSourceRect(QRectF(s.x() * sx, s.y() * sy, s.width() * sx, s.height() * sy));
        renderPending_ = true;
    }

    // During the sync: from now on black. Freeing a render context whose video output is still up
    // makes mpv take the output down first and waits for that (a fifth of a second and more), with
    // the UI thread stuck at its next sync. So mpv is asked to drop the output on its own thread,
    // and the context goes at the first render after mpv says it has.
    void detach(const QRectF& bounds) {
        setRect(bounds);
        if (texture_.parent()) removeChildNode(&texture_);
        if (!detached_ && context_) {
            releaser_ = mpv_create_weak_client(handle_.get(), "surface");
            if (releaser_) {
                mpv_set_wakeup_callback(
                    releaser_,
                    [](void* notifier) {
                        auto* n = static_cast<FrameNotifier*>(notifier);
                        QMetaObject::invokeMethod(
                            n, [n] { n->frameReady(); }, Qt::QueuedConnection);
                    },
                    notifier_);
                char* none = const_cast<char*>("null");
                if (mpv_set_property_async(releaser_, 0, "vo", MPV_FORMAT_STRING, &none) < 0)
                    stopWatchingRelease();
            }
        }
        detached_ = true;
        renderPending_ = true;
    }

    [[nodiscard]] bool detached() const { return detached_; }
    [[nodiscard]] bool finished() const { return detached_ && !context_; }

    // A node this one replaced, kept until mpv has let go of its output and its context is freed.
    void retire(MpvNode* old, const QRectF& bounds) {
        if (QSGNode* parent = old->QSGNode::parent()) parent->removeChildNode(old);
        old->detach(bounds);
        for (auto& earlier : old->retired_) retired_.push_back(std::move(earlier));
        old->retired_.clear();
        if (old->finished())
            delete old;
        else
            retired_.emplace_back(old);
    }

private:
    void stopWatchingRelease() {
        if (!releaser_) return;
        // Once the callback is cleared no call of it can still be running (see the player).
        mpv_set_wakeup_callback(releaser_, nullptr, nullptr);
        mpv_destroy(std::exchange(releaser_, nullptr));
    }

    [[nodiscard]] bool outputReleased() {
        if (!releaser_) return true;
        bool replied = false;
        for (mpv_event* event = mpv_wait_event(releaser_, 0); event->event_id != MPV_EVENT_NONE;
             event = mpv_wait_event(releaser_, 0))
            replied = replied || event->event_id == MPV_EVENT_SET_PROPERTY_REPLY;
        if (replied) stopWatchingRelease();
        return replied;
    }

    void render() {
        // Every frame until it is done, whether or not this node is still in the scene.
        if (detached_) {
            if (!context_ || !outputReleased()) return;
            window_->beginExternalCommands();
            mpv_render_context_free(std::exchange(context_, nullptr));
            fbo_.reset();
            window_->endExternalCommands();
            handle_.reset();
            return;
        }
        std::erase_if(retired_, [](const std::unique_ptr<MpvNode>& node) { return node->finished(); });
        if (!renderPending_) return;
        renderPending_ = false;
        window_->beginExternalCommands();
        const bool drawn = renderFrame();
        window_->endExternalCommands();
        if (!drawn) return;
        if (!texture_.parent()) {
            // The tree changes only during a sync: ask for one.
            QMetaObject::invokeMethod(
                notifier_, [n = notifier_] { n->frameReady(); }, Qt::QueuedConnection);
            return;
        }
        texture_.markDirty(QSGNode::DirtyMaterial);
        if (!announced_) {
            announced_ = true;
            // A picture of our own handle, told to the item so it can show it has one.
            QMetaObject::invokeMethod(
                notifier_, [n = notifier_, h = handle_.get()] { n->pictureDrawn(h); }, Qt::QueuedConnection);
        }
    }

    bool renderFrame() {
        if (!context_ && !createContext()) return false;
        if (!fbo_ || fbo_->size() != wanted_) {
            auto fbo = std::make_unique<QOpenGLFramebufferObject>(wanted_);
            std::unique_ptr<QSGTexture> texture(
                QNativeInterface::QSGOpenGLTexture::fromNative(fbo->texture(), window_, wanted_));
            // The node lets go of the old texture before it and its framebuffer go.
            texture_.setTexture(texture.get());
            sgTexture_ = std::move(texture);
            fbo_ = std::move(fbo);
        }
        const std::uint64_t flags = mpv_render_context_update(context_);
        mpv_opengl_fbo target{static_cast<int>(fbo_->handle()), wanted_.width(), wanted_.height(), 0};
        int flip = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(context_, params);
        if (flags & MPV_RENDER_UPDATE_FRAME) framesSeen_ = true;
        // mpv draws black until it has a frame, so the picture may show from its first frame on.
        return framesSeen_;
    }

    bool createContext() {
        mpv_opengl_init_params gl{glProcAddress, nullptr};
        // Advanced control would make the first render wait for a frame forever.
        int advanced = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&context_, handle_.get(), params) < 0) {
            context_ = nullptr;
            handle_.reset();
            return false;
        }
        mpv_render_context_set_update_callback(
            context_,
            [](void* notifier) {
                auto* n = static_cast<FrameNotifier*>(notifier);
                QMetaObject::invokeMethod(
                    n, [n] { n->frameReady(); }, Qt::QueuedConnection);
            },
            notifier_);
        MpvVideoPlayer::attachVideoOutput(handle_.get());
        return true;
    }

    QQuickWindow* window_;
    std::shared_ptr<mpv_handle> handle_;
    FrameNotifier* notifier_;
    mpv_render_context* context_ = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
    std::unique_ptr<QSGTexture> sgTexture_;
    QSGSimpleTextureNode texture_;
    mpv_handle* releaser_ = nullptr;
    std::vector<std::unique_ptr<MpvNode>> retired_;
    QSize wanted_{2, 2};
    bool renderPending_ = false;
    bool framesSeen_ = false;
    bool announced_ = false;
    bool detached_ = false;
};

}  // namespace

VideoSurface::VideoSurface(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

void VideoSurface::setPlayer(VideoPlayer* player) {
    if (player_ == player) return;
    if (player_) disconnect(player_, nullptr, this, nullptr);
    player_ = player;
    videoSize_ = player ? player->value().size : QSize();
    if (hasPicture_) {
        hasPicture_ = false;
        Q_EMIT hasPictureChanged();
    }
    if (player) {
        connect(player, &VideoPlayer::valueChanged, this, [this] {
            if (!player_ || player_->value().size == videoSize_) return;
            videoSize_ = player_->value().size;
            update();
        });
        connect(player, &QObject::destroyed, this, [this] { update(); });
        if (auto* mpv = qobject_cast<MpvVideoPlayer*>(player)) {
            // Its load then waits for this surface's output (see the player).
            const auto expect = [this, mpv] {
                if (window() && window()->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL)
                    mpv->expectVideoOutput();
            };
            expect();
            connect(mpv, &MpvVideoPlayer::handleReady, this, [this, expect] {
                expect();
                update();
            });
            connect(mpv, &MpvVideoPlayer::released, this, [this] { update(); });
        }
    }
    update();
    Q_EMIT playerChanged();
}

void VideoSurface::setFillMode(bool fill) {
    if (fillMode_ == fill) return;
    fillMode_ = fill;
    update();
    Q_EMIT fillModeChanged();
}

VideoSurface::Placement VideoSurface::place(QSizeF video, QRectF bounds, bool fill) {
    if (video.isEmpty() || bounds.isEmpty()) return {bounds, QRectF()};
    if (!fill) {
        const QSizeF shown = video.scaled(bounds.size(), Qt::KeepAspectRatio);
        const QPointF corner(bounds.x() + (bounds.width() - shown.width()) / 2,
                             bounds.y() + (bounds.height() - shown.height()) / 2);
        return {QRectF(corner, shown), QRectF(QPointF(), video)};
    }
    // The part of the picture with the bounds' shape, centred.
    const QSizeF part = bounds.size().scaled(video, Qt::KeepAspectRatio);
    const QPointF corner((video.width() - part.width()) / 2, (video.height() - part.height()) / 2);
    return {bounds, QRectF(corner, part)};
}

void VideoSurface::pictureDrawn(const void* handle) {
    auto* mpv = qobject_cast<MpvVideoPlayer*>(player_.data());
    if (hasPicture_ || !mpv || mpv->handle().get() != handle) return;
    hasPicture_ = true;
    Q_EMIT hasPictureChanged();
}

QSGNode* VideoSurface::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    std::shared_ptr<mpv_handle> handle;
    auto* mpv = qobject_cast<MpvVideoPlayer*>(player_.data());
    if (mpv && window() && window()->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL)
        handle = mpv->handle();
    const QRectF bounds = boundingRect();
    if (!handle) {
        if (auto* node = dynamic_cast<MpvNode*>(old)) {
            node->detach(bounds);
            return node;
        }
        auto* black = static_cast<QSGSimpleRectNode*>(old);
        if (!black) {
            delete old;
            black = new QSGSimpleRectNode(bounds, Qt::black);
        }
        black->setRect(bounds);
        return black;
    }
    auto* node = dynamic_cast<MpvNode*>(old);
    if (!node || node->detached() || node->handle() != handle) {
        auto* fresh = new MpvNode(window(), handle, this);
        if (node)
            fresh->retire(node, bounds);
        else
            delete old;
        node = fresh;
    }
    node->sync(bounds, videoSize_, fillMode_, window()->effectiveDevicePixelRatio());
    return node;
}

}  // namespace solv::video
