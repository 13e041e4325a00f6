#include "platform/video/video_surface.h"

#include <QtQuick/qsgtexture_platform.h>
#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGSimpleRectNode>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/video/mpv_render_thread.h"
#include "platform/video/mpv_video_player.h"

namespace solv::video {

// Lives on the UI thread and outlives the render thread whose calls reach it, so no other thread
// touches the item itself. The item hands its player's handle to that thread through it.
class FrameNotifier : public QObject {
public:
    QPointer<VideoSurface> surface;
    // The item's count of players when the node was made: whose handle the thread waits for.
    unsigned player = 0;

    // From any thread: the item syncs again soon (once for any number of calls till then).
    void frameReady() {
        if (queued_.exchange(true)) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                queued_ = false;
                if (!surface) return;
                // The first picture is taken by a sync started now rather than after the window's
                // pause before an update (5 ms), unless the window is still drawing its last frame,
                // which the sync would wait for. Any sync takes the newest picture, so the item asks
                // for none, and no second sync follows to wait while this one is drawn. Later
                // pictures keep to the window's pace.
                if (!std::exchange(syncedFirst_, true) && !drawing && surface->window()) {
                    const unsigned before = shown;
                    QEvent request(QEvent::UpdateRequest);
                    QCoreApplication::sendEvent(surface->window(), &request);
                    if (shown != before) return;
                }
                requestUpdate();
            },
            Qt::QueuedConnection);
    }
    // Pictures the node has taken, counted on the render thread.
    std::atomic<unsigned> shown{0};
    // The window draws a frame: from the start of its rendering until it is on the screen.
    std::atomic_bool drawing{false};

    // On the render thread, once the window's frame is on the screen: an update held back for it
    // is asked for now.
    void swapped() {
        drawing = false;
        if (held_.exchange(false))
            QMetaObject::invokeMethod(this, [this] { requestUpdate(); }, Qt::QueuedConnection);
    }

    void pictureDrawn(const void* handle) {
        if (surface) surface->pictureDrawn(handle);
    }

    // On the UI thread: the handle reaches the render thread now rather than at the next sync.
    // False once that thread is gone.
    bool handOver(const std::shared_ptr<mpv_handle>& handle) {
        std::lock_guard lock(mutex_);
        if (!renderer_) return false;
        renderer_->setHandle(handle);
        return true;
    }
    // The node's thread, set as it starts and cleared before it goes.
    void setRenderer(MpvRenderThread* renderer) {
        std::lock_guard lock(mutex_);
        renderer_ = renderer;
    }

private:
    // A sync asked for while the window still draws its last frame would hold the UI thread until
    // that frame is swapped (on a software rasteriser, tens of ms): the update is held until then
    // instead, and the sync it brings takes the newest picture. Whichever of this and swapped()
    // takes `held_` asks for it, so it is asked for once and never lost.
    void requestUpdate() {
        if (!surface) return;
        held_ = true;
        if (drawing || !held_.exchange(false)) return;
        surface->update();
    }

    std::atomic_bool queued_{false};
    std::atomic_bool held_{false};
    bool syncedFirst_ = false;
    std::mutex mutex_;
    MpvRenderThread* renderer_ = nullptr;
};

namespace {

// A black rectangle with the newest picture of one player's mpv handle above it. mpv renders on a
// thread of its own; during a sync the node takes the newest picture that thread has finished.
// Made as soon as the player is set, before its handle is started, so the thread's OpenGL context
// is ready by the time the handle is.
class MpvNode final : public QSGSimpleRectNode {
public:
    MpvNode(QQuickWindow* window, std::shared_ptr<mpv_handle> handle, unsigned player, VideoSurface* surface,
            QOpenGLContext* sceneContext, std::shared_ptr<QOffscreenSurface> offscreen)
        : window_(window), handle_(std::move(handle)), player_(player), notifier_(new FrameNotifier) {
        setColor(Qt::black);
        notifier_->surface = surface;
        notifier_->player = player;
        notifier_->moveToThread(surface->thread());
        texture_.setOwnsTexture(false);
        texture_.setFlag(QSGNode::OwnedByParent, false);
        texture_.setFiltering(QSGTexture::Linear);
        renderer_ = std::make_unique<MpvRenderThread>(handle_, sceneContext, std::move(offscreen),
                                                      [n = notifier_] { n->frameReady(); });
        notifier_->setRenderer(renderer_.get());
        // Every sync takes the newest picture, also one the item did not ask for (the first).
        taker_ = QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, notifier_, [this] { takeFrame(); },
            Qt::DirectConnection);
        drawStart_ = QObject::connect(
            window, &QQuickWindow::beforeRendering, notifier_, [n = notifier_] { n->drawing = true; },
            Qt::DirectConnection);
        drawEnd_ = QObject::connect(
            window, &QQuickWindow::frameSwapped, notifier_, [n = notifier_] { n->swapped(); },
            Qt::DirectConnection);
    }

    ~MpvNode() override {
        for (const QMetaObject::Connection& connection : {taker_, drawStart_, drawEnd_})
            QObject::disconnect(connection);
        if (texture_.parent()) removeChildNode(&texture_);
        // Waits for the thread: only when the window goes before mpv let go of its output does it
        // wait for mpv. No call of the notifier comes after.
        notifier_->setRenderer(nullptr);
        renderer_.reset();
        notifier_->deleteLater();
    }

    [[nodiscard]] unsigned player() const { return player_; }
    [[nodiscard]] FrameNotifier* notifier() const { return notifier_; }

    // The player's handle, once it has one.
    void setHandle(const std::shared_ptr<mpv_handle>& handle) {
        if (handle_ || !handle) return;
        handle_ = handle;
        renderer_->setHandle(handle);
    }

    // During the sync, with the UI thread waiting.
    void sync(const QRectF& bounds, QSize video, bool fill, qreal pixelRatio) {
        reapRetired();
        setRect(bounds);
        const QSizeF picture = video.isEmpty() ? bounds.size() : QSizeF(video);
        const VideoSurface::Placement placement = VideoSurface::place(picture, bounds, fill);
        // Rendered at the size it is shown, never above the picture's own size.
        QSizeF shown = placement.target.size() * pixelRatio;
        if (fill && !placement.source.isEmpty())
            shown = QSizeF(picture.width() * shown.width() / placement.source.width(),
                           picture.height() * shown.height() / placement.source.height());
        if (!video.isEmpty()) shown = shown.boundedTo(QSizeF(video));
        renderer_->resize(shown.toSize().expandedTo(QSize(2, 2)));
        // The part shown, as a share of the whole picture: a framebuffer holds all of it at its size.
        const QRectF& s = placement.source;
        part_ = QRectF(s.x() / picture.width(), s.y() / picture.height(), s.width() / picture.width(),
                       s.height() / picture.height());
        texture_.setRect(placement.target);
        takeFrame();
    }

    // During the sync: from now on black, and the render thread lets go of mpv.
    void detach(const QRectF& bounds) {
        reapRetired();
        setRect(bounds);
        if (texture_.parent()) removeChildNode(&texture_);
        if (!detached_) renderer_->release();
        detached_ = true;
    }

    [[nodiscard]] bool detached() const { return detached_; }
    [[nodiscard]] bool finished() const { return detached_ && renderer_->finished(); }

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
    // During a sync: the newest picture the thread has finished, if any, is shown from now on.
    void takeFrame() {
        if (detached_) return;
        if (const std::optional<MpvRenderThread::Frame> frame = renderer_->takeNewest()) show(*frame);
        if (frameSize_.isValid())
            texture_.setSourceRect(QRectF(part_.x() * frameSize_.width(), part_.y() * frameSize_.height(),
                                          part_.width() * frameSize_.width(),
                                          part_.height() * frameSize_.height()));
    }

    void reapRetired() {
        std::erase_if(retired_, [](const std::unique_ptr<MpvNode>& node) { return node->finished(); });
    }

    void show(const MpvRenderThread::Frame& frame) {
        Shown& slot = slots_.at(frame.slot);
        if (!slot.texture || slot.generation != frame.generation) {
            slot.texture.reset(
                QNativeInterface::QSGOpenGLTexture::fromNative(frame.texture, window_, frame.size));
            slot.generation = frame.generation;
        }
        // The node lets go of the texture it showed before that one may go.
        texture_.setTexture(slot.texture.get());
        frameSize_ = frame.size;
        texture_.markDirty(QSGNode::DirtyMaterial);
        ++notifier_->shown;
        if (!texture_.parent()) appendChildNode(&texture_);
        if (!announced_) {
            announced_ = true;
            // A picture of the handle it was drawn from, told to the item so it can show it has one.
            QMetaObject::invokeMethod(
                notifier_, [n = notifier_, h = renderer_->handle()] { n->pictureDrawn(h); },
                Qt::QueuedConnection);
        }
    }

    struct Shown {
        std::unique_ptr<QSGTexture> texture;
        unsigned generation = 0;
    };

    QQuickWindow* window_;
    std::shared_ptr<mpv_handle> handle_;
    unsigned player_;
    FrameNotifier* notifier_;
    std::array<Shown, 3> slots_;
    QSGSimpleTextureNode texture_;
    std::unique_ptr<MpvRenderThread> renderer_;
    std::vector<std::unique_ptr<MpvNode>> retired_;
    QMetaObject::Connection taker_;
    QMetaObject::Connection drawStart_;
    QMetaObject::Connection drawEnd_;
    QRectF part_;
    QSize frameSize_;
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
    ++playerSerial_;
    videoSize_ = player ? player->value().size : QSize();
    if (hasPicture_) {
        hasPicture_ = false;
        Q_EMIT hasPictureChanged();
    }
    prepareOffscreen();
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
            connect(mpv, &MpvVideoPlayer::handleReady, this, [this, expect, mpv] {
                expect();
                // The render thread readied for this player starts on the handle at once, so mpv's
                // load, which waits for that thread's output, need not wait for a sync as well.
                if (!notifier_ || notifier_->player != playerSerial_ || !notifier_->handOver(mpv->handle()))
                    update();
            });
            connect(mpv, &MpvVideoPlayer::released, this, [this] { update(); });
        }
    }
    update();
    Q_EMIT playerChanged();
}

void VideoSurface::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange) prepareOffscreen();
}

void VideoSurface::prepareOffscreen() {
    // Made here: an offscreen surface is made and destroyed on the UI thread only. The render
    // thread of a picture keeps it as long as it draws.
    if (offscreen_ || !window() || !qobject_cast<MpvVideoPlayer*>(player_.data()) ||
        QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return;
    std::shared_ptr<QOffscreenSurface> offscreen(new QOffscreenSurface,
                                                 [](QOffscreenSurface* s) { s->deleteLater(); });
    offscreen->setFormat(window()->requestedFormat());
    offscreen->create();
    if (offscreen->isValid()) offscreen_ = std::move(offscreen);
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
    QOpenGLContext* sceneContext = nullptr;
    bool drawn = false;
    auto* mpv = qobject_cast<MpvVideoPlayer*>(player_.data());
    if (mpv && offscreen_ && window() &&
        window()->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL) {
        sceneContext = static_cast<QOpenGLContext*>(window()->rendererInterface()->getResource(
            window(), QSGRendererInterface::OpenGLContextResource));
        handle = mpv->handle();
        // While its handle starts, too; once the player let go of it, no more.
        drawn = sceneContext && (handle || mpv->isStarting());
    }
    const QRectF bounds = boundingRect();
    if (!drawn) {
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
    if (!node || node->detached() || node->player() != playerSerial_) {
        auto* fresh = new MpvNode(window(), handle, playerSerial_, this, sceneContext, offscreen_);
        if (node)
            fresh->retire(node, bounds);
        else
            delete old;
        node = fresh;
        notifier_ = node->notifier();
    }
    node->setHandle(handle);
    node->sync(bounds, videoSize_, fillMode_, window()->effectiveDevicePixelRatio());
    return node;
}

}  // namespace solv::video
