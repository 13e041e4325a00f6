#include "platform/video/video_surface.h"

namespace solv::video {

VideoSurface::VideoSurface(QQuickItem* parent) : QQuickItem(parent) {}

void VideoSurface::setPlayer(VideoPlayer* player) {
    if (player_ == player) return;
    player_ = player;
    update();
    Q_EMIT playerChanged();
}

void VideoSurface::setFillMode(bool fill) {
    if (fillMode_ == fill) return;
    fillMode_ = fill;
    update();
    Q_EMIT fillModeChanged();
}

}  // namespace solv::video
