// What a screenshot of a page shows a reader: the contrast of a text against what it stands on,
// and texts that run out of their box or past the window's sides.
#pragma once

#include <QHash>
#include <algorithm>
#include <tuple>
#include <utility>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include "app/ui/tonal_palette.h"
#include "tests/support/qml_scene.h"

namespace solv::testing {

// The contrast of the text `item` draws in `shot` (the window's picture): its background is the
// commonest colour of its box, its colour the pixel of the box that stands out most from it.
// 0 when the box is not wholly in the picture (scrolled away).
inline double textContrast(const QImage& shot, QQuickItem* item) {
    if (!item || !item->window()) return 0;
    const qreal ratio = item->window()->effectiveDevicePixelRatio();
    const QRectF scene = item->mapRectToScene(item->boundingRect());
    const QRect box = QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect();
    if (box.isEmpty() || !shot.rect().contains(box)) return 0;
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) std::tie(background, most) = std::pair(it.key(), it.value());
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, ui::contrastRatio(QColor(background), QColor(it.key())));
    return best;
}

// Visible texts below `root` that are wider than their box without an ellipsis, or that reach
// past the sides of the window; each as "objectName: text".
inline QStringList clippedTexts(QQuickItem* root) {
    QStringList found;
    const QRectF window = root->mapRectToScene(root->boundingRect());
    for (QQuickItem* item : itemsBelow(root)) {
        if (!item->inherits("QQuickText") || !item->isVisible() || item->property("text").toString().isEmpty())
            continue;
        bool shown = true;
        for (QQuickItem* up = item; up && shown; up = up->parentItem()) shown = up->isVisible() && up->opacity() > 0;
        if (!shown) continue;
        const QRectF box = item->mapRectToScene(item->boundingRect());
        const bool overflows = item->property("contentWidth").toReal() > item->width() + 1 &&
                               item->property("elide").toInt() == 0 && item->property("wrapMode").toInt() == 0;
        if (overflows || box.left() < window.left() - 0.5 || box.right() > window.right() + 0.5)
            found << item->objectName() + QStringLiteral(": ") + item->property("text").toString();
    }
    return found;
}

}  // namespace solv::testing
