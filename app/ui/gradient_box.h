// A rounded box filled with a diagonal gradient. On GPU scene graphs it is a few vertex-coloured
// triangles, so a window-wide shade costs no painting; the software scene graph, which draws no
// geometry nodes, gets the same picture painted.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QLineF>
#include <QList>
#include <QQuickItem>
#include <QRectF>
#include <QSGGeometry>

#include <optional>

class QPainter;

namespace solv::ui {

struct GradientStop {
    qreal position = 0;
    QColor color;
};

// Where the gradient runs and through which colours; stops are in increasing position.
struct GradientLook {
    qreal radius = 0;
    bool fromTopRight = false;
    QList<GradientStop> stops;
    // From where to where the gradient runs, in the box's coordinates, padded beyond both ends;
    // from corner to corner when none.
    std::optional<QLineF> line;
};

// The box as triangles (three vertices each) whose colours, interpolated linearly, give the
// gradient exactly: the shape is cut along every stop, so no triangle crosses a bend of the
// colour ramp. Colours are premultiplied. With `feather` > 0 rounded edges get a ring of that
// width fading to transparent, centred on the edge.
[[nodiscard]] QList<QSGGeometry::ColoredPoint2D> gradientTriangles(const QRectF& box,
                                                                   const GradientLook& look, qreal feather);

// The same box painted with QPainter.
void paintGradient(QPainter& painter, const QRectF& box, const GradientLook& look);

// The node that shows `look` over the item's bounds: the triangles on GPU scene graphs, a picture
// on the software one. `changed` when the look or the item's size changed since `old` was made.
[[nodiscard]] QSGNode* updateGradientNode(QQuickItem& item, QSGNode* old, const GradientLook& look, bool changed);

// An item that shows the GradientLook it answers: its node is made again only after the look or
// the item's size changed, so a still gradient costs nothing per frame.
class GradientItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit GradientItem(QQuickItem* parent = nullptr);

    [[nodiscard]] virtual GradientLook look() const = 0;

protected:
    // What look() answers has changed.
    void lookChanged();
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    bool dirty_ = true;
};

// A rounded box filled with a linear gradient from its top-left to its bottom-right corner (or
// from its top-right to its bottom-left), with an optional colour between the two.
class GradientBox : public solv::ui::GradientItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY changed)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY changed)
    // No middle stop while it is not a valid colour.
    Q_PROPERTY(QColor midColor MEMBER mid_ NOTIFY changed)
    Q_PROPERTY(qreal midPosition MEMBER midPosition_ NOTIFY changed)
    Q_PROPERTY(bool fromTopRight MEMBER fromTopRight_ NOTIFY changed)

public:
    explicit GradientBox(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    [[nodiscard]] QColor startColor() const { return start_; }
    void setStartColor(const QColor& color);
    [[nodiscard]] QColor endColor() const { return end_; }
    void setEndColor(const QColor& color);

    [[nodiscard]] GradientLook look() const override;

signals:
    void changed();

private:
    qreal radius_ = 0;
    QColor start_;
    QColor end_;
    QColor mid_;
    qreal midPosition_ = 0.5;
    bool fromTopRight_ = false;
};

}  // namespace solv::ui
