// QR encoding without a window: symbol sizes, versions, limits and the fixed patterns.
#include "platform/qrcode/qr_matrix.h"

#include <QTest>

using solv::qrcode::encodeQr;
using solv::qrcode::QrErrorCorrection;
using solv::qrcode::QrMatrix;

// Registers the enum so a QTest data column can carry it.
Q_DECLARE_METATYPE(QrErrorCorrection)

namespace {

// The 7x7 finder pattern with its light separator, its top-left module at (x, y).
bool finderAt(const QrMatrix& m, int x, int y) {
    // Scans a 9x9 block: the 7x7 pattern plus a one-module separator on each side. Cells outside
    // the symbol are skipped, since a corner pattern's separator lies partly outside.
    for (int dy = -1; dy <= 7; ++dy) {
        for (int dx = -1; dx <= 7; ++dx) {
            const int px = x + dx;
            const int py = y + dy;
            if (px < 0 || py < 0 || px >= m.size || py >= m.size) continue;
            // Distance to the pattern's nearest edge: -1 on the separator, 0 on the outer dark
            // ring, 1 on the light band, and 2 or 3 in the dark centre. For example, dx = 3, dy =
            // 0 gives 0.
            const int ring = std::min({dx, dy, 6 - dx, 6 - dy});
            const bool dark = ring == 0 || ring >= 2;  // ring -1 is the separator, ring 1 the light band
            if (m.isDark(px, py) != dark) return false;
        }
    }
    return true;
}

}  // namespace

class QrMatrixTest : public QObject {
    Q_OBJECT

private slots:
    void encode_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QrErrorCorrection>("level");
        QTest::addColumn<int>("version");  // 0: no symbol

        const auto M = QrErrorCorrection::Medium;
        QTest::newRow("short text") << QByteArray("hello") << M << 1;
        // The rows come in pairs at capacity edges: 14 bytes fill version 1 at Medium, and a 15th
        // byte moves it to version 2.
        QTest::newRow("version 1 full at M") << QByteArray(14, 'a') << M << 1;
        QTest::newRow("one byte more") << QByteArray(15, 'a') << M << 2;
        QTest::newRow("version 1 full at L") << QByteArray(17, 'a') << QrErrorCorrection::Low << 1;
        QTest::newRow("version 1 full at H") << QByteArray(7, 'a') << QrErrorCorrection::High << 1;
        // 7 bytes fill version 1 at High, so 8 bytes need version 2, though 17 would fit version 1
        // at Low.
        QTest::newRow("more correction, bigger symbol") << QByteArray(8, 'a') << QrErrorCorrection::High << 2;
        QTest::newRow("login link")
            << QByteArray("tg://login?token=AQAnO2FmZXJ0eUJhc2U2NFVybFRva2VuLV9fMTIzNDU2Nzg5") << M << 5;
        // The explicit length keeps the NUL bytes, which must be encoded like any other byte.
        QTest::newRow("binary with NUL") << QByteArray("\0\x01\xff\0", 4) << M << 1;
        QTest::newRow("largest at M") << QByteArray(2331, 'z') << M << 40;
        // One byte past the largest version 40 symbol yields no symbol at all, not a clipped one.
        QTest::newRow("too long at M") << QByteArray(2332, 'z') << M << 0;
        QTest::newRow("largest at L") << QByteArray(2953, 'z') << QrErrorCorrection::Low << 40;
        QTest::newRow("too long for any level") << QByteArray(2954, 'z') << QrErrorCorrection::Low << 0;
        // Empty input also yields no symbol.
        QTest::newRow("empty") << QByteArray() << M << 0;
    }
    void encode() {
        QFETCH(QByteArray, data);
        QFETCH(QrErrorCorrection, level);
        QFETCH(int, version);
        const QrMatrix m = encodeQr(data, level);
        QCOMPARE(m.version, version);
        if (version == 0) {
            QVERIFY(m.isEmpty());
            QCOMPARE(m.size, 0);
            QVERIFY(m.modules.empty());
            return;
        }
        // The side grows by 4 modules per version: version 1 is 21 and version 40 is 177.
        QCOMPARE(m.size, 17 + 4 * version);
        // The modules are held in one flat list of size * size entries.
        QCOMPARE(m.modules.size(), size_t(m.size) * m.size);
        QVERIFY(finderAt(m, 0, 0));
        // Finder patterns sit at three corners only; the bottom-right corner has none.
        QVERIFY(finderAt(m, m.size - 7, 0));
        QVERIFY(finderAt(m, 0, m.size - 7));
        // Row 6 and column 6 are checked between the finder separators, from 8 up to size - 9.
        for (int i = 8; i < m.size - 8; ++i) {  // timing patterns: alternating, dark on even
            QCOMPARE(m.isDark(i, 6), i % 2 == 0);
            QCOMPARE(m.isDark(6, i), i % 2 == 0);
        }
        QVERIFY(m.isDark(8, m.size - 8));  // the dark module every symbol has
    }

    // Same input, same symbol; different input, different symbol.
    void deterministic() {
        const QByteArray link("tg://login?token=abc");
        // Every module, not only the size, must come out the same on a second encoding.
        QCOMPARE(encodeQr(link).modules, encodeQr(link).modules);
        // The inputs differ only in their last character and fit the same version, so only the
        // modules can tell them apart.
        QVERIFY(encodeQr(link).modules != encodeQr("tg://login?token=abd").modules);
    }
};

QTEST_GUILESS_MAIN(QrMatrixTest)
#include "qr_matrix_test.moc"
