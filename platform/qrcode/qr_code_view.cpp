/*
 * Draws a QR symbol in a Qt Quick item. setText encodes the text into a module matrix once, and
 * the other setters store colours or margin and request a repaint. paint lays that matrix out on a
 * whole-device-pixel grid, centred in the item.
 */
#include "platform/qrcode/qr_code_view.h"

#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace solv::qrcode {

QrCodeView::QrCodeView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
}

void QrCodeView::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    matrix_ = encodeQr(text.toUtf8());
    emit textChanged();
    update();
}

void QrCodeView::setForegroundColor(const QColor& color) {
    if (color == foreground_) return;
    foreground_ = color;
    emit foregroundColorChanged();
    update();
}

void QrCodeView::setBackgroundColor(const QColor& color) {
    if (color == background_) return;
    background_ = color;
    emit backgroundColorChanged();
    update();
}

void QrCodeView::setQuietZone(int modules) {
    // Negative margins count as 0 before the comparison, so setting -3 while the margin is 0 emits
    // nothing.
    modules = std::max(0, modules);
    if (modules == quietZone_) return;
    quietZone_ = modules;
    emit quietZoneChanged();
    update();
}

void QrCodeView::paint(QPainter* painter) {
    if (matrix_.isEmpty()) return;
    // Example: a 21-module symbol with quiet zone 4 gives total 29.
    const int total = matrix_.size + 2 * quietZone_;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // A whole number of device pixels per module keeps every edge sharp; only an item smaller
    // than one pixel per module gets fractional modules.
    const qreal side = std::min(width(), height()) * ratio;
    // Continuing the example: a 300x200 item at ratio 2 has side 400, and module is floor(400/29)
    // = 13 device pixels, which is 6.5 logical.
    qreal module = std::floor(side / total);
    if (module < 1) module = side / total;
    module /= ratio;
    const qreal extent = module * total;
    // Continuing: extent is 188.5, and the offset floor(111.5) / 2 = 55.5 falls on a device pixel.
    // Adding 4 * 6.5 skips the quiet zone, so left is 81.5.
    const qreal left = std::floor((width() - extent) / 2 * ratio) / ratio + quietZone_ * module;
    const qreal top = std::floor((height() - extent) / 2 * ratio) / ratio + quietZone_ * module;

    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(QRectF(0, 0, width(), height()), background_);
    // One rectangle per run of dark modules: fewer calls and no seams inside a run.
    for (int y = 0; y < matrix_.size; ++y) {
        int x = 0;
        while (x < matrix_.size) {
            if (!matrix_.isDark(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < matrix_.size && matrix_.isDark(x, y)) ++x;
            painter->fillRect(QRectF(left + start * module, top + y * module, (x - start) * module, module),
                              foreground_);
        }
    }
}

}  // namespace solv::qrcode
