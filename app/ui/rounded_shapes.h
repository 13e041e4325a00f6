// Rounded pictures and soft shadows drawn with QPainter, so they look the same
// on every scene-graph backend (the software one has no shader effects for masks and blurs).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QUrl>

class QPainter;

namespace solv::ui {

// The part of an image of imageSize that fills a box of boxSize when scaled to cover it: the
// whole box is filled, the overflow is cropped evenly from both sides. Empty for empty sizes.
[[nodiscard]] QRectF coverSourceRect(QSizeF imageSize, QSizeF boxSize);

// Fills the rounded box with the image scaled to cover it (bilinear, antialiased edges).
void paintCoverImage(QPainter& painter, const QRectF& box, const QImage& image, qreal radius);

// The image scaled to cover a picture of `pixels`, clipped to corners of `radius` (in the same
// pixels), transparent outside them; premultiplied, ready to become a texture. Safe on any thread.
[[nodiscard]] QImage coverPicture(const QImage& image, QSize pixels, qreal radius);

// Blur of a shadow as most UI toolkits define it: the Gaussian sigma for a blur radius.
[[nodiscard]] double shadowSigma(double blurRadius);

// How far a shadow of that blur reaches beyond its shape.
[[nodiscard]] int shadowExtent(double blurRadius);

// An image from a file or a resource, scaled to cover the item and clipped to rounded corners. It
// is read again when the item's size changes.
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum Status { Null, Ready, Error };
    Q_ENUM(Status)

    explicit RoundedImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    [[nodiscard]] Status status() const { return status_; }

    void paint(QPainter* painter) override;

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

signals:
    void sourceChanged();
    void radiusChanged();
    void statusChanged();

private:
    void load();

    QUrl source_;
    qreal radius_ = 0;
    QImage image_;
    Status status_ = Null;
};

// The whole picture of the shadow of a rounded shape inset by shadowExtent(blur) in `size`.
[[nodiscard]] QImage shadowPicture(QSize size, qreal shapeRadius, qreal blur, const QColor& color);

// The picture of a shadow: the image a SoftShadow of `size` shows, or, along each side that is
// long enough, a small nine-patch whose middle row or column stretches to any larger size without
// changing a pixel (a wide, low bar keeps its height and has only its middle column stretched).
// Premultiplied; shared by all shadows of the same look. Safe on any thread.
struct ShadowTile {
    QImage image;
    // Fixed margins of the nine-patch, left and right, top and bottom; 0 where the image is drawn
    // as it is.
    int borderX = 0;
    int borderY = 0;
};
[[nodiscard]] ShadowTile shadowTile(QSize size, qreal shapeRadius, qreal blur, const QColor& color);
// Bytes of the shadow pictures kept for sharing.
[[nodiscard]] qint64 shadowTileBytes();

// The blurred shadow (or glow) of a rounded shape. The item reaches `extent` beyond the shape on
// every side: place it over the shape with margins of -extent (plus any offset). All shadows of
// one look share one picture, drawn as a nine-patch.
class SoftShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal shapeRadius READ shapeRadius WRITE setShapeRadius NOTIFY changed)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(int extent READ extent NOTIFY changed)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal shapeRadius() const { return shapeRadius_; }
    void setShapeRadius(qreal radius);
    [[nodiscard]] qreal blur() const { return blur_; }
    void setBlur(qreal blur);
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] int extent() const { return shadowExtent(blur_); }

signals:
    void changed();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    qreal shapeRadius_ = 0;
    qreal blur_ = 0;
    QColor color_ = Qt::black;
    // The tile's look changed since the node last took it.
    bool tileDirty_ = true;
};

}  // namespace solv::ui
