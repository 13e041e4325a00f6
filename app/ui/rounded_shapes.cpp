#include "app/ui/rounded_shapes.h"

#include <QCache>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQmlContext>
#include <QQmlFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace solv::shell {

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
    const int window = 2 * radius + 1;
    line.resize(std::size_t(length));
    for (int l = 0; l < count; ++l) {
        uchar* start = data + std::ptrdiff_t(l) * lineStride;
        for (int i = 0; i < length; ++i) line[std::size_t(i)] = start[std::ptrdiff_t(i) * step];
        // Outside the buffer counts as transparent.
        int sum = 0;
        for (int i = 0; i <= std::min(radius, length - 1); ++i) sum += line[std::size_t(i)];
        for (int i = 0; i < length; ++i) {
            start[std::ptrdiff_t(i) * step] = uchar((sum + window / 2) / window);
            const int enter = i + radius + 1;
            const int leave = i - radius;
            if (enter < length) sum += line[std::size_t(enter)];
            if (leave >= 0) sum -= line[std::size_t(leave)];
        }
    }
}

// Three box blurs in each direction come close to a Gaussian of that sigma.
void blurAlpha(QImage& mask, double sigma) {
    if (sigma <= 0) return;
    const double idealWidth = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    const int radius = std::max(1, int(std::lround((idealWidth - 1.0) / 2.0)));
    std::vector<uchar> line;
    uchar* bits = mask.bits();
    const int stride = int(mask.bytesPerLine());
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(bits, mask.width(), mask.height(), 1, stride, radius, line);
        boxBlurPass(bits, mask.height(), mask.width(), stride, 1, radius, line);
    }
}

// Blurred masks by size, radius and blur: rows of equal cards share one.
QImage shadowMask(QSize size, qreal shapeRadius, qreal blur) {
    static QCache<QString, QImage> cache(32 * 1024 * 1024);
    const QString key =
        QStringLiteral("%1x%2:%3:%4").arg(size.width()).arg(size.height()).arg(shapeRadius).arg(blur);
    if (const QImage* cached = cache.object(key)) return *cached;

    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    const int extent = shadowExtent(blur);
    const QRectF shape = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(extent, extent, -extent, -extent);
    if (shape.isValid()) {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedPath(shape, shapeRadius), Qt::black);
    }
    blurAlpha(mask, shadowSigma(blur));
    cache.insert(key, new QImage(mask), int(std::min<qsizetype>(mask.sizeInBytes(), INT_MAX)));
    return mask;
}

}  // namespace

QRectF coverSourceRect(QSizeF imageSize, QSizeF boxSize) {
    if (imageSize.isEmpty() || boxSize.isEmpty()) return {};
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
    QTransform transform;
    transform.translate(box.x(), box.y());
    transform.scale(box.width() / source.width(), box.height() / source.height());
    transform.translate(-source.x(), -source.y());
    brush.setTransform(transform);
    painter.fillPath(roundedPath(box, radius), brush);
    painter.restore();
}

double shadowSigma(double blurRadius) {
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0.0;
}

int shadowExtent(double blurRadius) {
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
            if (const QQmlContext* context = qmlContext(this)) url = context->resolvedUrl(url);
        }
        QImageReader reader(QQmlFile::urlToLocalFileOrQrc(url));
        image_ = reader.read();
        next = image_.isNull() ? Error : Ready;
    }
    if (next != status_) {
        status_ = next;
        emit statusChanged();
    }
    update();
}

void RoundedImage::paint(QPainter* painter) {
    if (image_.isNull()) return;
    paintCoverImage(*painter, boundingRect(), image_, radius_);
}

GradientBox::GradientBox(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void GradientBox::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    emit changed();
    update();
}

void GradientBox::setStartColor(const QColor& color) {
    if (color == start_) return;
    start_ = color;
    emit changed();
    update();
}

void GradientBox::setEndColor(const QColor& color) {
    if (color == end_) return;
    end_ = color;
    emit changed();
    update();
}

void GradientBox::paint(QPainter* painter) {
    const QRectF box = boundingRect();
    if (box.isEmpty()) return;
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, start_);
    gradient.setColorAt(1, end_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(roundedPath(box, radius_), gradient);
}

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void SoftShadow::setShapeRadius(qreal radius) {
    if (qFuzzyCompare(radius, shapeRadius_)) return;
    shapeRadius_ = radius;
    emit changed();
    update();
}

void SoftShadow::setBlur(qreal blur) {
    if (qFuzzyCompare(blur, blur_)) return;
    blur_ = std::max<qreal>(0, blur);
    emit changed();
    update();
}

void SoftShadow::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit changed();
    update();
}

void SoftShadow::paint(QPainter* painter) {
    const QSize size = boundingRect().size().toSize();
    if (size.isEmpty() || color_.alpha() == 0) return;
    const QImage mask = shadowMask(size, shapeRadius_, blur_);
    QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
    QColor opaque = color_;
    opaque.setAlpha(255);
    tinted.fill(opaque);
    tinted.setAlphaChannel(mask);
    painter->setOpacity(color_.alphaF());
    painter->drawImage(QPointF(0, 0), tinted);
}

}  // namespace solv::shell
