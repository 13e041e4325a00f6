/*
 * Builds a rounded gradient box in one of two forms: vertex-coloured triangles for RHI scene
 * graphs, or a picture filled by QPainter for the software scene graph. gradientTriangles takes
 * the rounded outline and, when feathered, insets it by half the feather. It slices the outline
 * into convex pieces between stop positions and fans each piece into triangles, coloured by
 * sampling the ramp at every vertex. A ring fading to transparent then wraps the edge.
 * GradientItem sets dirty_ on look or size changes and clears it in updatePaintNode, so
 * updateGradientNode rebuilds vertices or picture only then.
 */
#include "app/ui/gradient_box.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace solv::ui {

namespace {

using Vertex = QSGGeometry::ColoredPoint2D;

// Limits the corner radius to half the shorter side, so opposite corners at most meet, and turns
// negative radii into 0; a 100x40 box asking for 30 gets 20.
qreal clampedRadius(const QRectF& box, qreal radius) {
    return std::clamp(radius, 0.0, std::min(box.width(), box.height()) / 2);
}

// Position along the gradient: 0 at its start corner, 1 at the opposite one.
struct Ramp {
    QPointF start;
    // Dividing by the squared length makes at() the fraction of the way along the line: start
    // (0,0), end (100,0) gives step (0.01,0), and point (25,10) gives 0.25.
    QPointF step;  // direction divided by its squared length

    Ramp(const QRectF& box, const GradientLook& look) {
        const bool fromTopRight = look.fromTopRight;
        start = look.line ? look.line->p1() : fromTopRight ? box.topRight() : box.topLeft();
        const QPointF end = look.line ? look.line->p2() : fromTopRight ? box.bottomLeft() : box.bottomRight();
        const QPointF direction = end - start;
        const qreal lengthSquared = QPointF::dotProduct(direction, direction);
        // A zero-length line leaves step zero, so at() answers 0 for every point instead of
        // dividing by zero.
        step = lengthSquared > 0 ? direction / lengthSquared : QPointF();
    }
    [[nodiscard]] qreal at(QPointF p) const { return QPointF::dotProduct(p - start, step); }
};

// Premultiplied colour of the ramp at t, interpolated as QPainter's gradients are.
std::array<uchar, 4> colourAt(const QList<GradientStop>& stops, qreal t) {
    // No stops gives transparent black.
    if (stops.isEmpty()) return {0, 0, 0, 0};
    const auto premultiplied = [](const QColor& c) {
        const float a = c.alphaF();
        return std::array<float, 4>{c.redF() * a, c.greenF() * a, c.blueF() * a, a};
    };
    // Starts from the last colour, which stays when t lies past every stop; at or before the first
    // stop the first colour wins.
    std::array<float, 4> value = premultiplied(stops.back().color);
    if (t <= stops.front().position) {
        value = premultiplied(stops.front().color);
    } else {
        for (qsizetype i = 1; i < stops.size(); ++i) {
            // Finds the first stop at or past t and blends from the one before it; stops red at 0
            // and blue at 0.5 with t 0.25 give span 0.5, f 0.5, an even mix.
            if (t > stops[i].position) continue;
            const qreal span = stops[i].position - stops[i - 1].position;
            // Two stops at one position give span 0, and f 1 takes the later colour, a hard edge.
            const float f = span > 0 ? float((t - stops[i - 1].position) / span) : 1.0f;
            const auto from = premultiplied(stops[i - 1].color);
            const auto to = premultiplied(stops[i].color);
            // Blending premultiplied components keeps a transparent stop's RGB from tinting the
            // half-transparent mix.
            for (std::size_t c = 0; c < 4; ++c) value[c] = from[c] + (to[c] - from[c]) * f;
            break;
        }
    }
    std::array<uchar, 4> out{};
    // Each channel is clamped, scaled and rounded to a byte; 0.5 becomes lround(127.5) = 128.
    for (std::size_t c = 0; c < 4; ++c) out[c] = uchar(std::lround(std::clamp(value[c], 0.0f, 1.0f) * 255));
    return out;
}

struct OutlinePoint {
    QPointF point;
    QPointF normal;  // outward, unit length
};

// The rounded box's outline, clockwise on screen; corners of a square box have no normals.
QList<OutlinePoint> outline(const QRectF& box, qreal radius) {
    QList<OutlinePoint> points;
    // A square box gets its four corners with zero normals; the ring is only built when the radius
    // is above 0, so those normals are never used.
    if (radius <= 0) {
        for (const QPointF& p : {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()})
            points.append({p, {}});
        return points;
    }
    // About one segment per two pixels of radius, kept within 2..32: radius 10 gives 5 segments, 6
    // points per corner.
    const int segments = std::clamp(int(std::ceil(radius / 2)), 2, 32);
    const std::array<QPointF, 4> centres{QPointF(box.left() + radius, box.top() + radius),
                                         QPointF(box.right() - radius, box.top() + radius),
                                         QPointF(box.right() - radius, box.bottom() - radius),
                                         QPointF(box.left() + radius, box.bottom() - radius)};
    points.reserve(4 * (segments + 1));
    for (int corner = 0; corner < 4; ++corner) {
        // Screen angles grow clockwise: the top-left corner runs from 180 to 270 degrees.
        const qreal first = std::numbers::pi * (1 + corner * 0.5);
        // s runs to segments inclusive, so each arc ends exactly where the straight side to the
        // next arc begins.
        for (int s = 0; s <= segments; ++s) {
            const qreal angle = first + std::numbers::pi * 0.5 * s / segments;
            const QPointF normal(std::cos(angle), std::sin(angle));
            points.append({centres[std::size_t(corner)] + radius * normal, normal});
        }
    }
    return points;
}

// The part of a convex polygon where sign * (ramp - level) >= 0.
QList<QPointF> clip(const QList<QPointF>& polygon, const Ramp& ramp, qreal level, qreal sign) {
    // Clips against one half-plane, edge by edge: p is kept when inside, and the crossing point is
    // added when the edge p→q changes side. The ramp is linear, so fp/(fp-fq) is the exact
    // fraction: fp 0.2, fq -0.6 puts the crossing a quarter of the way along. The result stays
    // convex and is empty when every point is outside.
    QList<QPointF> kept;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF p = polygon[i];
        const QPointF q = polygon[(i + 1) % polygon.size()];
        const qreal fp = sign * (ramp.at(p) - level);
        const qreal fq = sign * (ramp.at(q) - level);
        if (fp >= 0) kept.append(p);
        if ((fp >= 0) != (fq >= 0)) kept.append(p + (q - p) * (fp / (fp - fq)));
    }
    return kept;
}

// Colour bytes are already premultiplied, as the vertex-colour material takes them.
Vertex vertex(QPointF p, std::array<uchar, 4> c) {
    Vertex v;
    v.set(float(p.x()), float(p.y()), c[0], c[1], c[2], c[3]);
    return v;
}

}  // namespace

QList<Vertex> gradientTriangles(const QRectF& box, const GradientLook& look, qreal feather) {
    QList<Vertex> triangles;
    // An empty box or no stops yields no triangles.
    if (box.isEmpty() || look.stops.isEmpty()) return triangles;
    const qreal radius = clampedRadius(box, look.radius);
    const Ramp ramp(box, look);
    // t is clamped, so points beyond either end of the line take the end colours, matching
    // QLinearGradient's default padding.
    const auto colour = [&](QPointF p) { return colourAt(look.stops, std::clamp(ramp.at(p), 0.0, 1.0)); };

    const QList<OutlinePoint> edge = outline(box, radius);
    const bool ring = radius > 0 && feather > 0;
    QList<QPointF> inner;
    inner.reserve(edge.size());
    // With a ring, the solid part is inset by half the feather, and the ring spans feather/2 on
    // each side of the true edge.
    for (const OutlinePoint& p : edge) inner.append(ring ? p.point - p.normal * (feather / 2) : p.point);

    // Cut along every bend of the ramp so that each piece is linear in its colours.
    QList<qreal> cuts;
    // Only interior positions in strictly increasing order become cuts. t is clamped to 0..1, so
    // stops at 0 or 1 make no bend inside, and repeated or backward positions would only give
    // empty slices.
    for (const GradientStop& stop : look.stops)
        if (stop.position > 0 && stop.position < 1 && (cuts.isEmpty() || stop.position > cuts.back()))
            cuts.append(stop.position);
    // n cuts make n+1 pieces; piece k keeps ramp values between cuts[k-1] and cuts[k], and the
    // first and last pieces are open on one side. Cuts {0.5} give ramp <= 0.5, then ramp >= 0.5.
    for (qsizetype piece = 0; piece <= cuts.size(); ++piece) {
        QList<QPointF> polygon = inner;
        if (piece > 0) polygon = clip(polygon, ramp, cuts[piece - 1], 1);
        if (piece < cuts.size()) polygon = clip(polygon, ramp, cuts[piece], -1);
        // A fan from polygon[0] is correct because a convex polygon clipped by half-planes stays
        // convex; pieces with fewer than three points add nothing.
        for (qsizetype i = 1; i + 1 < polygon.size(); ++i)
            for (const QPointF& p : {polygon[0], polygon[i], polygon[i + 1]})
                triangles.append(vertex(p, colour(p)));
    }

    // For each outline edge i→j, two triangles join the inner points, in their ramp colour, to the
    // outer points, transparent, so coverage fades across the feather width.
    if (ring) {
        const std::array<uchar, 4> clear{0, 0, 0, 0};
        for (qsizetype i = 0; i < edge.size(); ++i) {
            const qsizetype j = (i + 1) % edge.size();
            const QPointF outerI = edge[i].point + edge[i].normal * (feather / 2);
            const QPointF outerJ = edge[j].point + edge[j].normal * (feather / 2);
            triangles.append(vertex(inner[i], colour(inner[i])));
            triangles.append(vertex(outerI, clear));
            triangles.append(vertex(outerJ, clear));
            triangles.append(vertex(inner[i], colour(inner[i])));
            triangles.append(vertex(outerJ, clear));
            triangles.append(vertex(inner[j], colour(inner[j])));
        }
    }
    return triangles;
}

void paintGradient(QPainter& painter, const QRectF& box, const GradientLook& look) {
    if (box.isEmpty()) return;
    // Picks the same start and end as Ramp, so both renderers run the gradient the same way.
    QLinearGradient gradient = look.line           ? QLinearGradient(look.line->p1(), look.line->p2())
                               : look.fromTopRight ? QLinearGradient(box.topRight(), box.bottomLeft())
                                                   : QLinearGradient(box.topLeft(), box.bottomRight());
    for (const GradientStop& stop : look.stops) gradient.setColorAt(stop.position, stop.color);
    const qreal radius = clampedRadius(box, look.radius);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    // save and restore keep the antialiasing hint from leaking into the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, gradient);
    painter.restore();
}

GradientItem::GradientItem(QQuickItem* parent) : QQuickItem(parent) {
    // Without ItemHasContents updatePaintNode is never called. Antialiasing on by default makes
    // updateGradientNode add a one-device-pixel feather.
    setFlag(ItemHasContents);
    setAntialiasing(true);
}

// Only marks the node stale and schedules a frame; the rebuild happens in updatePaintNode.
void GradientItem::lookChanged() {
    dirty_ = true;
    update();
}

void GradientItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Moves are ignored because the node is built in item coordinates; only a new size changes the
    // vertices.
    if (newGeometry.size() != oldGeometry.size()) lookChanged();
}

QSGNode* GradientItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // dirty_ is read and cleared once per node update, so changes made later are caught on the
    // next frame.
    QSGNode* node = updateGradientNode(*this, old, look(), dirty_);
    dirty_ = false;
    return node;
}

GradientBox::GradientBox(QQuickItem* parent) : GradientItem(parent) {
    // Every property's notify signal is changed, so each write, including the MEMBER properties,
    // funnels into lookChanged.
    connect(this, &GradientBox::changed, this, &GradientBox::lookChanged);
}

void GradientBox::setRadius(qreal radius) {
    // Writing an equal value emits nothing, so bindings that reassign the same radius do not
    // rebuild the node.
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    emit changed();
}

void GradientBox::setStartColor(const QColor& color) {
    if (color == start_) return;
    start_ = color;
    emit changed();
}

void GradientBox::setEndColor(const QColor& color) {
    if (color == end_) return;
    end_ = color;
    emit changed();
}

GradientLook GradientBox::look() const {
    // Start at 0, optional middle stop, end at 1. With no line the corners chosen by fromTopRight
    // set the direction, and clamping the middle position keeps the stops in increasing order.
    GradientLook look{radius_, fromTopRight_, {{0, start_}}, std::nullopt};
    if (mid_.isValid()) look.stops.append({std::clamp<qreal>(midPosition_, 0, 1), mid_});
    look.stops.append({1, end_});
    return look;
}

QSGNode* updateGradientNode(QQuickItem& item, QSGNode* old, const GradientLook& look, bool changed) {
    QQuickWindow* window = item.window();
    const QRectF box = item.boundingRect();
    // With no window or an empty box the old node is deleted and nullptr returned; the next call
    // starts from a new node.
    if (box.isEmpty() || !window) {
        delete old;
        return nullptr;
    }
    const qreal ratio = window->effectiveDevicePixelRatio();
    if (QSGRendererInterface::isApiRhiBased(window->rendererInterface()->graphicsApi())) {
        // The cast relies on old having been made by this branch for the same graphics API.
        auto* node = static_cast<QSGGeometryNode*>(old);
        if (!node) {
            node = new QSGGeometryNode;
            auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
            geometry->setDrawingMode(QSGGeometry::DrawTriangles);
            node->setGeometry(geometry);
            node->setFlag(QSGNode::OwnsGeometry);
            node->setMaterial(new QSGVertexColorMaterial);
            node->setFlag(QSGNode::OwnsMaterial);
            // A new node has no vertices yet, so it is filled whatever the caller passed.
            changed = true;
        }
        if (changed) {
            // A feather of one device pixel, in item units: at ratio 2 it is 0.5.
            const QList<Vertex> triangles = gradientTriangles(box, look, item.antialiasing() ? 1 / ratio : 0);
            QSGGeometry* geometry = node->geometry();
            // allocate sets the vertex count, and DrawTriangles reads them three at a time.
            geometry->allocate(int(triangles.size()));
            std::copy(triangles.begin(), triangles.end(), geometry->vertexDataAsColoredPoint2D());
            node->markDirty(QSGNode::DirtyGeometry);
        }
        return node;
    }

    // The software scene graph draws pictures only.
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) {
        node = window->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        changed = true;
    }
    if (changed) {
        // Sized in device pixels and at least 1x1, so a sub-pixel box still gives a valid image;
        // the painter scale keeps drawing in item units.
        QImage picture((box.size() * ratio).toSize().expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the picture is turned into a texture.
            QPainter painter(&picture);
            painter.scale(ratio, ratio);
            paintGradient(painter, box, look);
        }
        node->setTexture(window->createTextureFromImage(picture, QQuickWindow::TextureHasAlphaChannel));
    }
    // The rect is set on every call, including when the picture was kept.
    node->setRect(box);
    return node;
}

}  // namespace solv::ui
