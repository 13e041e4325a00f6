// The QR-code view drawn offscreen with the software scene graph, checked pixel by pixel.
#include "platform/qrcode/qr_code_view.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <memory>

// Links the statically built QML module into the test, so the "import Solvantine.QrCode" line that
// show() writes can resolve.
Q_IMPORT_QML_PLUGIN(Solvantine_QrCodePlugin)

using solv::qrcode::encodeQr;
using solv::qrcode::QrCodeView;
using solv::qrcode::QrMatrix;

namespace {

// Magenta matches no foreground or background the rows use. Any pixel the view leaves undrawn
// therefore fails mismatch, and allPixels can tell an empty item from a drawn one.
const QColor kWindowColor(0xff, 0x00, 0xff);

// Compares every pixel of `image` with the symbol laid out independently of the view: whole pixels
// per module, centred, the background over the rest of the item.
QString mismatch(const QImage& image, const QrMatrix& m, int quietZone, const QColor& fg, const QColor& bg) {
    // Modules across the whole drawing: the symbol plus a quiet zone on both sides. For example, a
    // 21-module symbol with quiet zone 4 gives 29.
    const int total = m.size + 2 * quietZone;
    // Whole pixels per module, taken from the shorter side. A 220 by 220 item with 29 modules
    // gives 7 pixels each, which uses 203 pixels and leaves 17 spare.
    const int module = std::min(image.width(), image.height()) / total;
    if (module < 1) return QStringLiteral("item too small for the test");
    // The spare pixels are split in two, rounding down on the left. In the 220 example (220 - 203)
    // / 2 = 8, and 4 quiet modules of 7 pixels put the first symbol module at x = 36.
    const int left = (image.width() - module * total) / 2 + quietZone * module;
    const int top = (image.height() - module * total) / 2 + quietZone * module;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Pixels before the symbol get -1 rather than a truncated 0. Integer division rounds
            // towards zero, so it would wrongly count them as column 0.
            const int mx = x >= left ? (x - left) / module : -1;
            const int my = y >= top ? (y - top) / module : -1;
            // Everything outside the symbol must carry the background colour, including the quiet
            // zone and the centring margin.
            const bool inside = mx >= 0 && my >= 0 && mx < m.size && my < m.size;
            const QColor expected = inside && m.isDark(mx, my) ? fg : bg;
            // Only rgb() is compared, so alpha plays no part.
            if (image.pixelColor(x, y).rgb() != expected.rgb()) {
                return QStringLiteral("pixel (%1, %2), module (%3, %4): %5 instead of %6")
                    .arg(x)
                    .arg(y)
                    .arg(mx)
                    .arg(my)
                    .arg(image.pixelColor(x, y).name(), expected.name());
            }
        }
    }
    // An empty string means every pixel matched.
    return {};
}

// True only when every pixel has the colour; here it shows that the view drew nothing and the
// window shows through.
bool allPixels(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() != color.rgb()) return false;
        }
    }
    return true;
}

// Writes a PNG only when the variable names a folder; otherwise the tests leave no files behind.
void saveScreenshot(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("SOLVANTINE_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    image.save(folder + QStringLiteral("/qr_code_view_%1.png").arg(name));
}

}  // namespace

// Each test builds its own engine, component, view and window. init and cleanup bracket them, so
// no state carries from one row to the next.
class QrCodeViewTest : public QObject {
    Q_OBJECT

    QQmlEngine* engine = nullptr;
    std::unique_ptr<QQuickWindow> window;
    QrCodeView* view = nullptr;

    // Creates a QrCodeView from QML with the given property lines and puts it in a new window of
    // exactly `size`. Returns whether the window was exposed; callers wrap the call in QVERIFY.
    bool show(const QByteArray& properties, QSize size) {
        QQmlComponent component(engine);
        // The URL only names the component for errors and lookups; setData takes the text given
        // here, so no such file is read.
        component.setData("import QtQuick\nimport Solvantine.QrCode\nQrCodeView {\n" + properties + "\n}\n",
                          QUrl(QStringLiteral("qrc:/qr_code_view_test/Scene.qml")));
        // The cast yields null if the component had errors or its root is not a QrCodeView.
        view = qobject_cast<QrCodeView*>(component.create());
        if (!view) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        window = std::make_unique<QQuickWindow>();
        window->setColor(kWindowColor);
        window->resize(size);
        // The view is made the size of the window, so every grabbed pixel belongs to the view's
        // item.
        view->setParentItem(window->contentItem());
        view->setSize(size);
        window->show();
        // Grabbing before the window is exposed could give an empty or stale image.
        return QTest::qWaitForWindowExposed(window.get());
    }

    QImage grab() {
        // RGB32 gives every grab the same pixel format before the per-pixel comparison.
        QImage image = window->grabWindow();
        return image.convertToFormat(QImage::Format_RGB32);
    }

private slots:
    // The engine has the test object as parent, but cleanup deletes it explicitly after the window
    // is gone.
    void init() { engine = new QQmlEngine(this); }
    void cleanup() {
        window.reset();  // deletes the view with the content item
        view = nullptr;
        // Deleted only after the window, because the view this engine created lived inside that
        // window.
        delete engine;
        engine = nullptr;
    }

    void drawsTheSymbol_data() {
        QTest::addColumn<QByteArray>("properties");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("quietZone");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");

        // The same text goes into the QML literal and into the test's own encodeQr call, so both
        // symbols must agree.
        const QString link = QStringLiteral("tg://login?token=AQAnO2FmZXJ0eUJhc2U2NFVybFRva2VuLV9fMTIz");
        QTest::newRow("login code, defaults")
            << QByteArray("text: '" + link.toUtf8() + "'") << link << QSize(220, 220) << 4
            << QColor(Qt::black) << QColor(Qt::white);
        // Quiet zone 1 in a 300 by 180 item: the symbol is sized by the height, and wide
        // background margins fill the sides.
        QTest::newRow("colours, small margin, wide item")
            << QByteArray(
                   "text: 'solvantine'; foregroundColor: '#123456'; backgroundColor: '#fedcba'; quietZone: 1")
            << QStringLiteral("solvantine") << QSize(300, 180) << 1 << QColor(0x12, 0x34, 0x56)
            << QColor(0xfe, 0xdc, 0xba);
        // 300 bytes force a much larger version, so modules are only a few pixels wide and the
        // whole-pixel rounding is tested.
        const QString longText = QString(300, QLatin1Char('q'));
        QTest::newRow("dense symbol, no margin")
            << QByteArray("text: '" + longText.toUtf8() + "'; quietZone: 0") << longText << QSize(240, 260)
            << 0 << QColor(Qt::black) << QColor(Qt::white);
        // The view must encode its text as UTF-8 bytes, as the test does with toUtf8().
        QTest::newRow("non-ASCII text as UTF-8")
            << QByteArray("text: 'မင်္ဂလာပါ'") << QStringLiteral("မင်္ဂလာပါ") << QSize(220, 220) << 4
            << QColor(Qt::black) << QColor(Qt::white);
    }
    void drawsTheSymbol() {
        QFETCH(QByteArray, properties);
        QFETCH(QString, text);
        QFETCH(QSize, size);
        QFETCH(int, quietZone);
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QVERIFY(show(properties, size));
        // The expected symbol is encodeQr of the same bytes at its default level; the view must
        // match it module for module.
        const QrMatrix matrix = encodeQr(text.toUtf8());
        QVERIFY(!matrix.isEmpty());
        // An equal module count shows the view chose the same version, before any pixel is
        // checked.
        QCOMPARE(view->moduleCount(), matrix.size);

        const QImage image = grab();
        // Each run of non-word characters in the data tag becomes "_". For example, "login code,
        // defaults" becomes "login_code_defaults".
        saveScreenshot(image,
                       QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_"));
        // mismatch lays the symbol out from the image's own size, so the size must be right first.
        QCOMPARE(image.size(), size);
        const QString problem = mismatch(image, matrix, quietZone, foreground, background);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Text that cannot be drawn leaves the item empty; a later valid text draws again.
    void undrawableTextDrawsNothing_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        // 3000 bytes exceed the 2953 that qr_matrix_test finds as the largest symbol at level Low.
        QTest::newRow("too long") << QString(3000, QLatin1Char('x'));
    }
    void undrawableTextDrawsNothing() {
        QFETCH(QString, text);
        QVERIFY(show("text: 'first'", QSize(200, 200)));
        // A symbol must be on screen first, so the later window-colour check proves the item was
        // really cleared.
        QVERIFY(!allPixels(grab(), kWindowColor));

        view->setText(text);
        QCOMPARE(view->moduleCount(), 0);
        // QTRY retries because the repaint after setText is not immediate.
        QTRY_VERIFY(allPixels(grab(), kWindowColor));

        view->setText(QStringLiteral("second"));
        // With no properties set, the view draws a quiet zone of 4, black on white.
        QTRY_VERIFY(mismatch(grab(), encodeQr("second"), 4, Qt::black, Qt::white).isEmpty());
    }
};

QTEST_MAIN(QrCodeViewTest)
#include "qr_code_view_test.moc"
