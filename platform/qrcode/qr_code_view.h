// A QR code drawn as crisp square modules, scaled to the item and centred in it.
#pragma once

#include "platform/qrcode/qr_matrix.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace solv::qrcode {

class QrCodeView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Encoded as UTF-8 with error correction level M. Empty or too long: nothing is drawn.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(
        QColor foregroundColor READ foregroundColor WRITE setForegroundColor NOTIFY foregroundColorChanged)
    // Fills the whole item whenever a code is drawn.
    Q_PROPERTY(
        QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    // Margin around the symbol, in modules.
    Q_PROPERTY(int quietZone READ quietZone WRITE setQuietZone NOTIFY quietZoneChanged)
    // Modules per side of the symbol; 0 when nothing is drawn.
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)

public:
    explicit QrCodeView(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QColor foregroundColor() const { return foreground_; }
    void setForegroundColor(const QColor& color);
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color);
    int quietZone() const { return quietZone_; }
    void setQuietZone(int modules);
    int moduleCount() const { return matrix_.size; }

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void foregroundColorChanged();
    void backgroundColorChanged();
    void quietZoneChanged();

private:
    QString text_;
    QrMatrix matrix_;
    QColor foreground_{Qt::black};
    QColor background_{Qt::white};
    int quietZone_ = 4;
};

}  // namespace solv::qrcode
