// The gradient box as the window shows it, against the same gradient painted with QPainter: under
// OpenGL (triangles with vertex colours) and, run again with the software scene graph, as a picture.
#include "app/ui/gradient_box.h"

#include "tests/support/gradient_pixels.h"
#include "tests/support/qml_scene.h"

#include <QSGRendererInterface>
#include <QTest>

using namespace solv::ui;
using solv::testing::compareGradient;
using solv::testing::GradientDifference;
using solv::testing::ViewFixture;

namespace {

// The QML window and the painted reference use the same size, so pixel positions line up between
// the two images.
constexpr QSize kWindow(640, 360);
// This is the scene's #808080 root colour; the translucent looks only compare equal when both
// images are drawn over the same backdrop.
const QColor kBackground(0x80, 0x80, 0x80);

// The expected image: the box painted with QPainter from the look alone, over the shared
// background.
QImage reference(const QRectF& box, const GradientLook& look) {
    return solv::testing::paintedGradient(kWindow, kBackground, box, look);
}

}  // namespace

class GradientBoxTest : public QObject {
    Q_OBJECT

private slots:
    // Each look the application uses: a window-wide shade with a middle stop, rounded cards and a logo.
    void matchesPaintedGradient_data() {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QByteArray>("properties");

        // The first row fills the whole window with three stops; the others are placed inside it.
        QTest::newRow("header shade, three stops from the top right")
            << QRectF(0, 0, 640, 360)
            << QByteArray(
                   "fromTopRight: true; startColor: Qt.rgba(20 / 255, 51 / 255, 50 / 255, 0.4); "
                   "midColor: Qt.rgba(7 / 255, 18 / 255, 25 / 255, 0.81); midPosition: 0.55; "
                   "endColor: \"#071219\"");
        QTest::newRow("wide card, rounded")
            << QRectF(40, 60, 520, 140)
            << QByteArray("radius: 22; startColor: \"#1A2B45\"; endColor: \"#0B1322\"");
        QTest::newRow("dialog card, rounded, three stops")
            << QRectF(20, 20, 400, 300)
            << QByteArray(
                   "radius: 30; startColor: \"#132D2C\"; midColor: \"#101D28\"; midPosition: 0.42; "
                   "endColor: \"#0A131D\"");
        QTest::newRow("logo, a circle of translucent colours")
            << QRectF(100, 100, 48, 48)
            << QByteArray("radius: 24; startColor: Qt.rgba(0.2, 0.94, 0.69, 0.5); endColor: \"#5B8DEF\"");
        QTest::newRow("poster placeholder, tall")
            << QRectF(300, 10, 150, 330) << QByteArray("startColor: \"#17233A\"; endColor: \"#112820\"");
    }

    void matchesPaintedGradient() {
        QFETCH(QRectF, box);
        QFETCH(QByteArray, properties);
        ViewFixture view;
        // The box geometry is written into the QML from the row's rectangle, so the item and the
        // reference cover the same pixels.
        const QByteArray qml =
            "import QtQuick\nimport Solvantine.Ui\nRectangle { color: \"#808080\"\n"
            "GradientBox { objectName: \"box\"; x: " +
            QByteArray::number(box.x()) + "; y: " + QByteArray::number(box.y()) +
            "; width: " + QByteArray::number(box.width()) + "; height: " + QByteArray::number(box.height()) +
            "; " + properties + " } }";
        QVERIFY(view.show(qml, kWindow));
        auto* item = view.item<GradientBox>("box");
        QVERIFY(item);

        // The reference is painted from the item's own look(), so the test checks how the box is
        // drawn, not how its properties are read.
        const GradientLook look = item->look();
        const GradientDifference shown = compareGradient(view.window()->grabWindow(), reference(box, look), box, look.radius);
        // Up to 3 inner pixels may differ; near the edges no pixel may be far off.
        QVERIFY2(shown.inner <= 3, qPrintable(QStringLiteral("inner pixels differ by %1").arg(shown.inner)));
        QCOMPARE(shown.edgeFarOff, 0);

        // A new colour shows at once.
        item->setStartColor(QColor(0xC0, 0x30, 0x30));
        const GradientLook changed = item->look();
        QTRY_VERIFY(
            compareGradient(view.window()->grabWindow(), reference(box, changed), box, changed.radius).inner <= 3);
        // The screenshot name records the renderer and the row. Spaces become underscores and
        // commas are removed: "wide card, rounded" under OpenGL is saved as
        // gradient_box_gl_wide_card_rounded.
        const bool software =
            view.window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
        view.screenshot(QStringLiteral("gradient_box_%1_%2")
                            .arg(software ? "software" : "gl", QTest::currentDataTag())
                            .replace(' ', '_')
                            .remove(','));
    }
};

SOLV_VIEW_TEST_MAIN(GradientBoxTest)
#include "gradient_box_test.moc"
