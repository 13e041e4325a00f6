// The skeleton's shimmer block as the window shows it at points of its sweep, against the same
// band painted with QPainter: under OpenGL (triangles with vertex colours, moved each frame) and,
// run again with the software scene graph, as a picture.
#include "app/catalogue/home_catalog.h"

#include "tests/support/gradient_pixels.h"
#include "tests/support/qml_scene.h"

#include <QTest>

using solv::catalogue::ShimmerBlock;
using solv::testing::compareGradient;
using solv::testing::paintedGradient;
using solv::testing::ViewFixture;

namespace {

constexpr QSize kWindow(640, 360);
const QColor kBackground(0x0A, 0x12, 0x1C);

}  // namespace

class ShimmerBlockTest : public QObject {
    Q_OBJECT

private slots:
    // The skeleton's blocks: the hero, a poster and a line of text.
    void matchesPaintedBand_data() {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<qreal>("radius");
        QTest::newRow("hero") << QRectF(20, 20, 600, 300) << 30.0;
        QTest::newRow("poster") << QRectF(200, 100, 128, 149) << 18.0;
        QTest::newRow("line of text") << QRectF(40, 200, 132, 12) << 7.0;
    }

    void matchesPaintedBand() {
        QFETCH(QRectF, box);
        QFETCH(qreal, radius);
        ViewFixture view;
        const QByteArray qml = "import QtQuick\nimport Solvantine.Catalogue\nRectangle { color: \"#0A121C\"\n"
                               "ShimmerBlock { objectName: \"block\"; baseColor: \"#111D2A\"; "
                               "highlightColor: \"#26394A\"; x: " +
                               QByteArray::number(box.x()) + "; y: " + QByteArray::number(box.y()) +
                               "; width: " + QByteArray::number(box.width()) +
                               "; height: " + QByteArray::number(box.height()) +
                               "; radius: " + QByteArray::number(radius) + " } }";
        QVERIFY(view.show(qml, kWindow));
        auto* block = view.item<ShimmerBlock>("block");
        QVERIFY(block);
        // Before the band enters, across the block, and once it has left: each shows at once.
        for (const qreal phase : {0.0, 0.2, 0.45, 0.7, 1.0}) {
            block->setPhase(phase);
            const QImage expected = paintedGradient(kWindow, kBackground, box, block->look());
            QTRY_VERIFY2(compareGradient(view.window()->grabWindow(), expected, box, radius).inner <= 3,
                         qPrintable(QStringLiteral("phase %1").arg(phase)));
            QCOMPARE(compareGradient(view.window()->grabWindow(), expected, box, radius).edgeFarOff, 0);
        }
    }
};

SOLV_VIEW_TEST_MAIN(ShimmerBlockTest)
#include "shimmer_block_test.moc"
