// Draws a VideoPlayer's picture, fitted into the item or filling it; black until the first frame.
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "platform/video/video_player.h"

namespace solv::video {

class VideoSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(solv::video::VideoPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)

public:
    explicit VideoSurface(QQuickItem* parent = nullptr);

    [[nodiscard]] VideoPlayer* player() const { return player_; }
    void setPlayer(VideoPlayer* player);
    [[nodiscard]] bool fillMode() const { return fillMode_; }
    void setFillMode(bool fill);

Q_SIGNALS:
    void playerChanged();
    void fillModeChanged();

private:
    QPointer<VideoPlayer> player_;
    bool fillMode_ = false;
};

}  // namespace solv::video
