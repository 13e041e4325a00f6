// A rounded gradient box as a window shows it, against the same box painted with QPainter: inner
// pixels must match closely; along the edge, where either side's antialiasing may differ, none
// may be far off.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/ui/gradient_box.h"

namespace solv::testing {

// How far inside (positive) or outside the rounded box a pixel's centre lies.
inline qreal insideBy(const QRectF& box, qreal radius, QPointF p) {
    const qreal r = std::clamp(radius, 0.0, std::min(box.width(), box.height()) / 2);
    const qreal dx = std::max({box.left() + r - p.x(), p.x() - (box.right() - r), 0.0});
    const qreal dy = std::max({box.top() + r - p.y(), p.y() - (box.bottom() - r), 0.0});
    if (dx > 0 && dy > 0) return r - std::hypot(dx, dy);
    if (dx > 0) return r - dx;
    if (dy > 0) return r - dy;
    return std::min({p.x() - box.left(), box.right() - p.x(), p.y() - box.top(), box.bottom() - p.y()});
}

// The box painted over `background` in a picture of `size`; `look`'s line is in the box's own
// coordinates, as the items use it.
inline QImage paintedGradient(QSize size, const QColor& background, const QRectF& box, ui::GradientLook look) {
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(background);
    QPainter painter(&picture);
    if (look.line) look.line->translate(box.topLeft());
    ui::paintGradient(painter, box, look);
    return picture;
}

// The largest difference of a colour channel, apart from pixels along the edge; and how many edge
// pixels are far off.
struct GradientDifference {
    int inner = 0;
    int edgeFarOff = 0;
};

inline GradientDifference compareGradient(const QImage& shown, const QImage& expected, const QRectF& box,
                                          qreal radius) {
    GradientDifference difference;
    const QImage a = shown.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int channel = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                          std::abs(qBlue(p) - qBlue(q))});
            if (std::abs(insideBy(box, radius, QPointF(x + 0.5, y + 0.5))) > 1.5)
                difference.inner = std::max(difference.inner, channel);
            else if (channel > 48)
                ++difference.edgeFarOff;
        }
    }
    return difference;
}

}  // namespace solv::testing
