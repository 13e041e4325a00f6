#include "platform/qrcode/qr_matrix.h"

#include <qrencode.h>

#include <memory>

namespace solv::qrcode {

namespace {

QRecLevel toLibraryLevel(QrErrorCorrection level) {
    switch (level) {
        case QrErrorCorrection::Low:
            return QR_ECLEVEL_L;
        case QrErrorCorrection::Medium:
            return QR_ECLEVEL_M;
        case QrErrorCorrection::Quartile:
            return QR_ECLEVEL_Q;
        case QrErrorCorrection::High:
            return QR_ECLEVEL_H;
    }
    return QR_ECLEVEL_M;
}

}  // namespace

QrMatrix encodeQr(const QByteArray& data, QrErrorCorrection level) {
    // No version holds more than 2,953 bytes; longer data never reaches the library.
    if (data.isEmpty() || data.size() > 2953) return {};
    // Byte mode for everything: the data may hold any bytes, NUL included.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(data.size()),
                          reinterpret_cast<const unsigned char*>(data.constData()), 0, toLibraryLevel(level)),
        &QRcode_free);
    if (!code) return {};  // too long (ERANGE) or out of memory

    QrMatrix matrix;
    matrix.version = code->version;
    matrix.size = code->width;
    const size_t count = static_cast<size_t>(code->width) * code->width;
    matrix.modules.resize(count);
    // The library's lowest bit of each byte is the module's colour; the others describe its role.
    for (size_t i = 0; i < count; ++i) matrix.modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

}  // namespace solv::qrcode
