/*
 * Draws rounded pictures and soft shadows for QML. RoundedImage reads its source, scales it to its
 * device-pixel size and paints it centre-cropped in a rounded rectangle. SoftShadow stretches a
 * small tile with a nine-patch node. shadowPicture builds that tile from a mask, three box blurs
 * per axis and a tint, and shadowTile caches it behind a mutex by size, radius, blur and colour.
 * shadowSigma and shadowExtent tie the blur to the margin kept around the shape.
 */
#include "app/ui/rounded_shapes.h"

#include <QCache>
#include <QGuiApplication>
#include <QMutex>
#include <QQuickWindow>
#include <QSGNinePatchNode>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQmlContext>
#include <QQmlFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace solv::ui {

namespace {

QPainterPath roundedPath(const QRectF& box, qreal radius) {
    QPainterPath path;
    const qreal r = std::clamp(radius, 0.0, std::min(box.width(), box.height()) / 2);
    path.addRoundedRect(box, r, r);
    return path;
}

// One pass of a box blur of the given radius along rows (or columns) of an 8-bit buffer.
void boxBlurPass(uchar* data, int length, int count, int step, int lineStride, int radius,
                 std::vector<uchar>& line) {
    // A running sum over a window of 2r+1 samples makes each pass cost the same for any radius.
    const int window = 2 * radius + 1;
    line.resize(std::size_t(length));
    for (int l = 0; l < count; ++l) {
        uchar* start = data + std::ptrdiff_t(l) * lineStride;
        // Copies the line first, since results are written back in place and the running sum must
        // read unblurred values.
        for (int i = 0; i < length; ++i) line[std::size_t(i)] = start[std::ptrdiff_t(i) * step];
        // Outside the buffer counts as transparent.
        int sum = 0;
        // The sum starts with samples 0..r, the window centred on 0, whose left half lies outside
        // and adds nothing.
        for (int i = 0; i <= std::min(radius, length - 1); ++i) sum += line[std::size_t(i)];
        for (int i = 0; i < length; ++i) {
            // Rounded average over the full window, so edges fade toward transparent: radius 1
            // over 255, 255, 0 gives (0+255+255+1)/3 = 170 at i 0.
            start[std::ptrdiff_t(i) * step] = uchar((sum + window / 2) / window);
            const int enter = i + radius + 1;
            const int leave = i - radius;
            // Slides the window one step: adds the sample entering at i+r+1, drops the one at i-r.
            if (enter < length) sum += line[std::size_t(enter)];
            if (leave >= 0) sum -= line[std::size_t(leave)];
        }
    }
}

// The radius of each of the three box blurs that come close to a Gaussian of that sigma.
int boxBlurRadius(double sigma) {
    // Width of each of three equal box blurs matching the variance: sigma 2 gives sqrt(17) = 4.12,
    // radius lround(1.56) = 2, never below 1.
    const double idealWidth = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    return std::max(1, int(std::lround((idealWidth - 1.0) / 2.0)));
}

// Three box blurs in each direction come close to a Gaussian of that sigma.
void blurAlpha(QImage& mask, double sigma) {
    if (sigma <= 0) return;
    const int radius = boxBlurRadius(sigma);
    std::vector<uchar> line;
    uchar* bits = mask.bits();
    const int stride = int(mask.bytesPerLine());
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(bits, mask.width(), mask.height(), 1, stride, radius, line);
        boxBlurPass(bits, mask.height(), mask.width(), stride, 1, radius, line);
    }
}

QImage shadowMask(QSize size, qreal shapeRadius, qreal blur) {
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    const int extent = shadowExtent(blur);
    // The shape is inset by the extent on every side so the blur fits in the picture; a picture
    // smaller than twice the extent leaves the mask empty.
    const QRectF shape = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(extent, extent, -extent, -extent);
    if (shape.isValid()) {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedPath(shape, shapeRadius), Qt::black);
    }
    blurAlpha(mask, shadowSigma(blur));
    return mask;
}

}  // namespace

QImage shadowPicture(QSize size, qreal shapeRadius, qreal blur, const QColor& color) {
    QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
    // Filled opaque, then given the mask as alpha, then drawn at the colour's own opacity, so
    // shadow alpha is mask times colour alpha.
    QColor opaque = color;
    opaque.setAlpha(255);
    tinted.fill(opaque);
    tinted.setAlphaChannel(shadowMask(size, shapeRadius, blur));
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    QPainter painter(&shadow);
    painter.setOpacity(color.alphaF());
    painter.drawImage(QPointF(0, 0), tinted);
    return shadow;
}

namespace {

// Rows of equal cards share one picture; the scene graph may ask from its own thread.
struct ShadowTiles {
    QMutex mutex;
    // Cost is counted in bytes of image, so up to 16 MiB of tiles are kept.
    QCache<QString, QImage> cache{16 * 1024 * 1024};
};

ShadowTiles& shadowTiles() {
    // Built once, on first use.
    static ShadowTiles tiles;
    return tiles;
}

// How far from each edge the picture of a shadow changes: the shape's corner plus twice the
// reach of the blur (once beyond the shape, once into its straight part), and one more pixel so
// that the texels beside the middle ones equal them too.
int shadowTileBorder(qreal shapeRadius, qreal blur) {
    const int extent = shadowExtent(blur);
    // Three box passes each widen the blur by its radius. Blur 4 gives sigma 2.81, extent 9, box
    // radius 2 and reach max(9, 6) = 9; with shape radius 8 the border is 9+8+9+1 = 27.
    const int reach = blur > 0 ? std::max(extent, 3 * boxBlurRadius(shadowSigma(blur))) : 0;
    return extent + int(std::ceil(std::max<qreal>(0, shapeRadius))) + reach + 1;
}

}  // namespace

QRectF coverSourceRect(QSizeF imageSize, QSizeF boxSize) {
    if (imageSize.isEmpty() || boxSize.isEmpty()) return {};
    // The larger scale fills the box and crops the other axis, centred: a 200x100 image in a 50x50
    // box gives scale 0.5, shown 100x100, source x 50, y 0.
    const qreal scale = std::max(boxSize.width() / imageSize.width(), boxSize.height() / imageSize.height());
    const QSizeF shown(boxSize.width() / scale, boxSize.height() / scale);
    return QRectF(QPointF((imageSize.width() - shown.width()) / 2, (imageSize.height() - shown.height()) / 2),
                  shown);
}

void paintCoverImage(QPainter& painter, const QRectF& box, const QImage& image, qreal radius) {
    const QRectF source = coverSourceRect(image.size(), box.size());
    if (source.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A textured fill keeps the rounded edge antialiased, which a clip path would not.
    QBrush brush(image);
    // Maps the source rect onto the box; a point p lands at box origin + scale × (p − source
    // origin).
    QTransform transform;
    transform.translate(box.x(), box.y());
    transform.scale(box.width() / source.width(), box.height() / source.height());
    transform.translate(-source.x(), -source.y());
    brush.setTransform(transform);
    painter.fillPath(roundedPath(box, radius), brush);
    painter.restore();
}

QImage coverPicture(const QImage& image, QSize pixels, qreal radius) {
    // A null image or empty size gives a null picture.
    if (image.isNull() || pixels.isEmpty()) return {};
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // RoundedImage passes radius 0 here and rounds the corners at paint time.
    paintCoverImage(painter, QRectF(QPointF(0, 0), QSizeF(pixels)), image, radius);
    return picture;
}

ShadowTile shadowTile(QSize size, qreal shapeRadius, qreal blur, const QColor& color) {
    // An empty size or fully transparent colour gives a null tile, and SoftShadow then drops its
    // node.
    if (size.isEmpty() || color.alpha() == 0) return {};
    const int border = shadowTileBorder(shapeRadius, blur);
    // Side 2*border+1 leaves one middle texel per axis for the nine-patch to stretch. An axis too
    // short for that gets the whole picture at item size with border 0.
    const int side = 2 * border + 1;
    const bool acrossX = size.width() >= side;
    const bool acrossY = size.height() >= side;
    const QSize imageSize(acrossX ? side : size.width(), acrossY ? side : size.height());
    const ShadowTile tile{{}, acrossX ? border : 0, acrossY ? border : 0};

    // The key holds the tile's size, not the item's, so large enough items of the same look share
    // one picture.
    const QString key = QStringLiteral("%1x%2:%3:%4:%5")
                            .arg(imageSize.width())
                            .arg(imageSize.height())
                            .arg(shapeRadius)
                            .arg(blur)
                            .arg(color.rgba(), 0, 16);
    ShadowTiles& tiles = shadowTiles();
    const QMutexLocker lock(&tiles.mutex);
    QCache<QString, QImage>& cache = tiles.cache;
    // The cached image is copied out while the lock is held, since a later insert may evict it.
    if (const QImage* cached = cache.object(key)) return {*cached, tile.borderX, tile.borderY};
    QImage image = shadowPicture(imageSize, shapeRadius, blur, color);
    // Cost is the byte size capped to int; QCache does not keep an object costing more than its
    // whole limit.
    cache.insert(key, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), INT_MAX)));
    return {image, tile.borderX, tile.borderY};
}

qint64 shadowTileBytes() {
    ShadowTiles& tiles = shadowTiles();
    const QMutexLocker lock(&tiles.mutex);
    return tiles.cache.totalCost();
}

double shadowSigma(double blurRadius) {
    // Blur 4 gives sigma 2.81; zero or negative blur gives 0, which blurAlpha skips.
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0.0;
}

int shadowExtent(double blurRadius) {
    // Three sigma rounded up: blur 4 gives 9, blur 0 gives 0.
    return int(std::ceil(3.0 * shadowSigma(blurRadius)));
}

RoundedImage::RoundedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundedImage::setSource(const QUrl& source) {
    if (source == source_) return;
    source_ = source;
    emit sourceChanged();
    load();
}

void RoundedImage::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

// load returns early until here, when the QML context for relative sources and the size set by
// bindings are known.
void RoundedImage::componentComplete() {
    QQuickPaintedItem::componentComplete();
    load();
}

// Relative sources are taken relative to the QML file that set them, once it is known.
void RoundedImage::load() {
    if (!isComponentComplete()) return;
    image_ = QImage();
    Status next = Null;
    if (!source_.isEmpty()) {
        QUrl url = source_;
        if (url.isRelative()) {
            // Without a context a relative URL is read as it stands.
            if (const QQmlContext* context = qmlContext(this)) url = context->resolvedUrl(url);
        }
        QImageReader reader(QQmlFile::urlToLocalFileOrQrc(url));
        image_ = reader.read();
        // An unreadable source sets Error but still goes on to repaint.
        next = image_.isNull() ? Error : Ready;
        // Kept at the size it is drawn at, not the file's (a 256 px logo drawn at 68 px).
        const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : qApp->devicePixelRatio();
        const QSize pixels = (size() * ratio).toSize();
        // Before the item has a size the image is kept at the file's size; a later resize reloads
        // it.
        if (!image_.isNull() && !pixels.isEmpty()) image_ = coverPicture(image_, pixels, 0);
    }
    if (next != status_) {
        status_ = next;
        emit statusChanged();
    }
    update();
}

void RoundedImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The source is read again on every size change, since the kept image was scaled for the old
    // size.
    if (newGeometry.size() != oldGeometry.size()) load();
}

void RoundedImage::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    // A new device pixel ratio changes the pixel size the image is kept at.
    if (change == ItemDevicePixelRatioHasChanged) load();
}

void RoundedImage::paint(QPainter* painter) {
    if (image_.isNull()) return;
    // The kept image already has the item's pixel size, so the cover rect is nearly the whole
    // image and only the corners are cut here.
    paintCoverImage(*painter, boundingRect(), image_, radius_);
}

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

void SoftShadow::setShapeRadius(qreal radius) {
    if (qFuzzyCompare(radius, shapeRadius_)) return;
    shapeRadius_ = radius;
    tileDirty_ = true;
    emit changed();
    update();
}

void SoftShadow::setBlur(qreal blur) {
    if (qFuzzyCompare(blur, blur_)) return;
    // Negative blur is stored as 0.
    blur_ = std::max<qreal>(0, blur);
    tileDirty_ = true;
    emit changed();
    update();
}

void SoftShadow::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    tileDirty_ = true;
    emit changed();
    update();
}

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        // The same picture, from the cache, unless a side became too short to stretch.
        tileDirty_ = true;
        update();
    }
}

QSGNode* SoftShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGNinePatchNode*>(old);
    const QRectF bounds = boundingRect();
    // The tile is fetched again only when there is no node or the look or size changed; otherwise
    // only the bounds follow.
    if (!node || tileDirty_) {
        const ShadowTile tile = shadowTile(bounds.size().toSize(), shapeRadius_, blur_, color_);
        // With no tile the node is deleted and nullptr returned, so the next call starts a new
        // node.
        if (tile.image.isNull()) {
            delete node;
            return nullptr;
        }
        if (!node) {
            node = window()->createNinePatchNode();
            // Tiles are made in item units, not device pixels, so one texel covers one item pixel.
            node->setDevicePixelRatio(1);
        }
        // The node owns the texture; pictures of the same look share their pixels.
        node->setTexture(window()->createTextureFromImage(tile.image, QQuickWindow::TextureHasAlphaChannel));
        // Padding equal to the borders leaves the corners and edges unscaled and stretches only
        // the middle texel; a zero border stretches that axis whole.
        node->setPadding(tile.borderX, tile.borderY, tile.borderX, tile.borderY);
        tileDirty_ = false;
    }
    // Bounds are set on every call, so the nine-patch follows the item even when the tile is
    // reused.
    node->setBounds(bounds);
    node->update();
    return node;
}

}  // namespace solv::ui
