// Draws a VideoPlayer's picture, fitted into the item or filling it; black until the first frame.
// Only an mpv player under the OpenGL scene graph gives a picture; anything else draws black. mpv
// renders on a thread of its own (mpv_render_thread.h), so the scene graph never waits for it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>

#include <memory>

#include "platform/video/video_player.h"

class QOffscreenSurface;

namespace solv::video {

class FrameNotifier;

class VideoSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(solv::video::VideoPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    // True once a picture of the current player has been drawn.
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY hasPictureChanged)

public:
    explicit VideoSurface(QQuickItem* parent = nullptr);

    [[nodiscard]] VideoPlayer* player() const { return player_; }
    void setPlayer(VideoPlayer* player);
    [[nodiscard]] bool fillMode() const { return fillMode_; }
    void setFillMode(bool fill);
    [[nodiscard]] bool hasPicture() const { return hasPicture_; }

    // Where a picture of `video` goes inside `bounds`: the whole picture centred (fit), or the
    // part of it that covers `bounds` (fill), in the picture's own coordinates.
    struct Placement {
        QRectF target;
        QRectF source;
    };
    [[nodiscard]] static Placement place(QSizeF video, QRectF bounds, bool fill);

Q_SIGNALS:
    void playerChanged();
    void fillModeChanged();
    void hasPictureChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void pictureDrawn(const void* handle);
    void prepareOffscreen();

    // Where mpv's render thread makes its context current; shared with that thread.
    std::shared_ptr<QOffscreenSurface> offscreen_;

    QPointer<VideoPlayer> player_;
    // Counts the players set, so a node knows whose picture it draws before their handle exists.
    unsigned playerSerial_ = 0;
    // The newest node's link to its render thread; set during a sync.
    QPointer<FrameNotifier> notifier_;
    QSize videoSize_;
    bool fillMode_ = false;
    bool hasPicture_ = false;
    friend class FrameNotifier;
};

}  // namespace solv::video
