// QR-code encoding over libqrencode, separate from drawing so it is testable without a window.
#pragma once

#include <QByteArray>

#include <vector>

namespace solv::qrcode {

enum class QrErrorCorrection { Low, Medium, Quartile, High };

// The modules of a QR symbol, without its quiet zone; row-major, true for dark.
struct QrMatrix {
    int version = 0;  // 1..40; 0 when there is no symbol
    int size = 0;     // modules per side: 17 + 4 * version
    std::vector<bool> modules;

    bool isEmpty() const { return size == 0; }
    bool isDark(int x, int y) const { return modules[static_cast<size_t>(y) * size + x]; }
};

// Encodes `data` as bytes in the smallest version that holds it. Empty data, or data too long for
// version 40 at `level`, gives an empty matrix.
QrMatrix encodeQr(const QByteArray& data, QrErrorCorrection level = QrErrorCorrection::Medium);

}  // namespace solv::qrcode
