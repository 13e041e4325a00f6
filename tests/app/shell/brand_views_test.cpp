// The brand logo with its fallback, the account-blocked screen and the support chat link, in a
// real window (offscreen, software scene graph), plus the cover-fit rule of rounded pictures.
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/media/link_rules.h"
#include "app/shell/account_blocked.h"
#include "app/ui/rounded_shapes.h"
#include "app/shell/support_chat.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/ui_binding.h"
#include "platform/launcher/url_launcher.h"
#include "solvantine/build_config.h"
#include "tests/support/qml_scene.h"

// These imports link the QML modules into the test program, so the scenes built below can import
// Solvantine.Ui and Solvantine.Shell.
Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv::engine;
using namespace solv::shell;
using namespace solv::ui;

namespace {

// Stands in for the launcher plug-in: records what it was asked to open.
struct FakeLauncher {
    // The channel is registered on the launcher's channel name through the UI binding's messenger,
    // so launch requests from QML arrive at this handler.
    MethodChannel channel{&UiBinding::ensureInitialized().messenger(), solv::launcher::kChannel};
    QStringList opened;

    FakeLauncher() {
        channel.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            // Each call's "url" argument is recorded, whatever the method name, and answered with
            // success so the caller sees a completed launch.
            opened << QString::fromStdString(std::get<std::string>(*call.arguments.find("url")));
            result->success(true);
        });
    }
};

bool near(const QColor& a, const QColor& b, int tolerance = 30) {
    // Alpha is ignored, and each of red, green and blue may differ by at most the tolerance.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

class BrandViewsTest : public QObject {
    Q_OBJECT

    solv::testing::ViewFixture view;

    bool show(const QByteArray& body, QSize size) {
        // Each scene is a page-coloured Rectangle with the body inside it. The brandLogo test
        // compares pixels against that page colour, #1A2130.
        const QByteArray qml =
            "import QtQuick\nimport Solvantine.Ui\nimport Solvantine.Shell\n"
            "Rectangle { id: scene; color: '#1A2130'\n" +
            body + "\n}\n";
        return view.show(qml, size);
    }

    void screenshot(const QString& name) { QVERIFY(view.screenshot(name)); }

private slots:
    // The window is closed after each test, so every test builds its own scene.
    void cleanup() { view.close(); }

    void coverSourceRect_data() {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QRectF>("source");
        // For a 100×200 image in a square box, the crop is 100×100, centred vertically at y = (200
        // − 100) / 2 = 50.
        QTest::newRow("tall image, square box: top and bottom cropped")
            << QSizeF(100, 200) << QSizeF(50, 50) << QRectF(0, 50, 100, 100);
        QTest::newRow("wide image: sides cropped")
            << QSizeF(200, 100) << QSizeF(100, 100) << QRectF(50, 0, 100, 100);
        // A 60×90 image and a 120×180 box have the same 2:3 shape, so the whole image is used. A
        // box with zero width yields an empty rectangle.
        QTest::newRow("same shape: all of it") << QSizeF(60, 90) << QSizeF(120, 180) << QRectF(0, 0, 60, 90);
        QTest::newRow("empty box") << QSizeF(60, 90) << QSizeF(0, 10) << QRectF();
    }

    void coverSourceRect() {
        QFETCH(QSizeF, image);
        QFETCH(QSizeF, box);
        QFETCH(QRectF, source);
        QCOMPARE(solv::ui::coverSourceRect(image, box), source);
    }

    // Posters are cut to their box once, off the UI thread: the picture has the box's pixels,
    // transparent rounded corners and the image inside.
    void coverPicture() {
        QImage tall(QSize(100, 300), QImage::Format_RGB32);
        tall.fill(Qt::red);
        // A 100×300 image is fitted to 124×148 with radius 20. Only the corners become
        // transparent, so the top middle pixel (62, 0) is still opaque red.
        const QImage picture = solv::ui::coverPicture(tall, QSize(124, 148), 20);
        QCOMPARE(picture.size(), QSize(124, 148));
        QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(picture.pixelColor(123, 147).alpha(), 0);
        QCOMPARE(picture.pixelColor(62, 74), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(62, 0), QColor(Qt::red));
        // A box with zero width, or a null image, yields a null picture.
        QVERIFY(solv::ui::coverPicture(tall, QSize(0, 10), 4).isNull());
        QVERIFY(solv::ui::coverPicture(QImage(), QSize(10, 10), 4).isNull());
    }

    // A large shadow is drawn from a small nine-patch: stretching its middle row and column to
    // the shadow's size gives exactly the pixels of the whole picture. A side too short to stretch
    // is kept whole (a wide, low bar stretches only across); too short both ways, the picture is
    // the whole one.
    void shadowNinePatchMatchesTheWholePicture_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("blur");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("acrossX");
        QTest::addColumn<bool>("acrossY");
        QTest::newRow("poster card") << QSize(124 + 66, 148 + 66) << 20.0 << 18.0 << QColor(0, 0, 0, 120) << true
                                     << true;
        QTest::newRow("hero card") << QSize(420, 380) << 22.0 << 28.0 << QColor(0, 0, 0, 112) << true << true;
        QTest::newRow("fractional radius, faint blur")
            << QSize(64, 48) << 7.5 << 0.5 << QColor(255, 0, 0, 200) << true << true;
        QTest::newRow("no radius") << QSize(300, 200) << 0.0 << 10.0 << QColor(0, 0, 0, 255) << true << true;
        QTest::newRow("navigation bar") << QSize(1328, 154) << 24.0 << 22.0 << QColor(0, 0, 0, 90) << true
                                        << false;
        QTest::newRow("tall and narrow") << QSize(120, 500) << 16.0 << 20.0 << QColor(0, 40, 0, 160) << false
                                         << true;
        QTest::newRow("small") << QSize(150, 150) << 19.0 << 26.0 << QColor(51, 240, 176, 85) << false << false;
    }

    void shadowNinePatchMatchesTheWholePicture() {
        QFETCH(QSize, size);
        QFETCH(qreal, radius);
        QFETCH(qreal, blur);
        QFETCH(QColor, color);
        QFETCH(bool, acrossX);
        QFETCH(bool, acrossY);
        const ShadowTile tile = shadowTile(size, radius, blur, color);
        QVERIFY(!tile.image.isNull());
        // A border of zero means the tile is not stretched in that direction and keeps the full
        // length instead of one middle row or column.
        QCOMPARE(tile.borderX > 0, acrossX);
        QCOMPARE(tile.borderY > 0, acrossY);
        QCOMPARE(tile.image.size(), QSize(acrossX ? 2 * tile.borderX + 1 : size.width(),
                                          acrossY ? 2 * tile.borderY + 1 : size.height()));
        const QImage whole = shadowPicture(size, radius, blur, color);
        QCOMPARE(whole.size(), size);
        // When neither side can stretch, the tile must be the whole picture, pixel for pixel.
        if (!acrossX && !acrossY) QCOMPARE(tile.image, whole);
        // This maps a shadow pixel to its tile pixel: before the border it keeps its place, in the
        // far border it is shifted by length minus side, and otherwise it uses the middle line.
        // For example, with border 10, side 21 and length 100, x = 5 gives 5, x = 50 gives 10, and
        // x = 95 gives 95 − 79 = 16.
        const auto fromTile = [](int at, int length, int border, int side) {
            if (border == 0 || at < border) return at;
            if (at >= length - border) return at - (length - side);
            return border;
        };
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb expected = whole.pixel(x, y);
                const QRgb drawn =
                    tile.image.pixel(fromTile(x, size.width(), tile.borderX, tile.image.width()),
                                     fromTile(y, size.height(), tile.borderY, tile.image.height()));
                // Pixels must match exactly, alpha included. The first difference fails with both
                // values in hex.
                if (drawn != expected)
                    QFAIL(qPrintable(QStringLiteral("differs at %1,%2: %3 instead of %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(drawn, 8, 16)
                                         .arg(expected, 8, 16)));
            }
        }
    }

    void supportChatUrl_data() {
        // Blanks and a leading @ are removed from the name. A missing name or host, or a slash or
        // question mark in the name, yields the empty string.
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "solv_support"
                               << "t.me"
                               << "https://t.me/solv_support?text=Solvantine";
        QTest::newRow("at sign and blanks") << " @solv_support "
                                            << "telegram.me"
                                            << "https://telegram.me/solv_support?text=Solvantine";
        QTest::newRow("no user name") << ""
                                      << "t.me"
                                      << "";
        QTest::newRow("no host") << "solv_support"
                                 << ""
                                 << "";
        QTest::newRow("a path in the name") << "solv/../x"
                                            << "t.me"
                                            << "";
        QTest::newRow("a query in the name") << "solv?start=1"
                                             << "t.me"
                                             << "";
    }

    void supportChatUrl() {
        QFETCH(QString, userName);
        QFETCH(QString, host);
        QFETCH(QString, url);
        QCOMPARE(solv::shell::supportChatUrl(userName, host), url);
    }

    void accountBlockedReason_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        // A reason that is empty or only blanks shows this text, and any other reason is shown
        // trimmed.
        const QString fallback = QStringLiteral("Your access has been blocked. Please contact support.");
        QTest::newRow("empty") << "" << fallback;
        QTest::newRow("blanks") << " \n\t " << fallback;
        QTest::newRow("trimmed") << "  Shared with too many devices.  "
                                 << "Shared with too many devices.";
    }

    void accountBlockedReason() {
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        QCOMPARE(accountBlockedReasonText(reason), shown);
    }

    void brandLogo_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("fallback");
        // darkPoint is in the logo's own coordinates at size 68. The brandLogo test doubles it
        // after the logo grows to 136.
        QTest::addColumn<QPointF>("darkPoint");
        // The logo's dark disc above its play mark; the fallback's dark play mark.
        QTest::newRow("the app's logo") << QByteArray() << false << QPointF(34, 16);
        QTest::newRow("missing asset")
            << QByteArray("source: 'qrc:/nowhere/app_logo.png'") << true << QPointF(32, 34);
    }

    // The logo image when it loads, else the gradient square with the dark mark; a mint glow
    // around both.
    void brandLogo() {
        QFETCH(QByteArray, source);
        QFETCH(bool, fallback);
        QFETCH(QPointF, darkPoint);

        QVERIFY(show("BrandLogo { id: logo; x: 60; y: 60; size: 68; radius: 22; " + source +
                         " }\n"
                         "BrandLogo { x: 180; y: 40; size: 120; radius: 30; " +
                         source + " }",
                     QSize(360, 200)));
        auto* logo = view.item("brandLogo");
        QVERIFY(logo);
        // A width of 68 confirms that the item found is the first, smaller logo.
        QCOMPARE(logo->width(), 68.0);
        QCOMPARE(logo->property("showingFallback").toBool(), fallback);
        auto* image = view.item<RoundedImage>("brandLogoImage");
        QCOMPARE(image->status(), fallback ? RoundedImage::Error : RoundedImage::Ready);
        QCOMPARE(view.item("brandLogoFallback")->isVisible(), fallback);

        // Mint-to-blue along the diagonal in both: near the top left it is mint.
        QVERIFY2(near(view.pixel(logo, QPointF(16, 16)), QColor("#33F0B0"), 50),
                 qPrintable(view.pixel(logo, {16, 16}).name()));
        const QColor centre = view.pixel(logo, darkPoint);
        QVERIFY2(centre.lightness() < 60, qPrintable(centre.name()));
        // Rounded corners: the very corner shows the glow over the page, not the logo.
        QVERIFY(!near(view.pixel(logo, QPointF(1, 1)), QColor("#33F0B0"), 50));
        // The glow tints the page next to the logo.
        const QColor page("#1A2130");
        // This point is 6 px below the logo's bottom edge. It must be greener than the page by
        // more than 8 for the glow to count.
        const QColor beside = view.pixel(logo, QPointF(34, 68 + 6));
        QVERIFY2(beside.green() > page.green() + 8, qPrintable(beside.name()));
        screenshot(fallback ? QStringLiteral("brand_logo_fallback") : QStringLiteral("brand_logo"));

        // Grown, it is drawn again at its new size, not stretched from the old one.
        logo->setProperty("size", 136);
        QCOMPARE(image->width(), 136.0);
        QVERIFY2(near(view.pixel(logo, QPointF(32, 32)), QColor("#33F0B0"), 50),
                 qPrintable(view.pixel(logo, {32, 32}).name()));
        const QColor grownCentre = view.pixel(logo, darkPoint * 2);
        QVERIFY2(grownCentre.lightness() < 60, qPrintable(grownCentre.name()));
        QVERIFY(!near(view.pixel(logo, QPointF(2, 2)), QColor("#33F0B0"), 50));
    }

    void accountBlockedScreen_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no reason") << "   "
                                   << "Your access has been blocked. Please contact support.";
        QTest::newRow("with reason") << "  Payment overdue since March.\n"
                                     << "Payment overdue since March.";
    }

    // The reason on a card at most 520 wide; "Contact admin" opens the support chat, "Logout" is
    // reported to whoever signs out.
    void accountBlockedScreen() {
        QFETCH(QString, reason);
        QFETCH(QString, shown);

        // The launcher handler is registered before the click below, so the launch request has
        // somewhere to go.
        FakeLauncher launcher;
        QVERIFY(show("AccountBlockedScreen { anchors.fill: parent }", QSize(900, 640)));
        auto* screen = view.item("accountBlockedScreen");
        QVERIFY(screen);
        // The reason is set after the scene is shown, so the card's text must follow the property
        // change.
        screen->setProperty("reason", reason);
        QCOMPARE(view.item("blockedTitle")->property("text").toString(), QStringLiteral("Account blocked"));
        QCOMPARE(view.item("blockedReason")->property("text").toString(), shown);
        auto* card = view.item("accountBlockedCard");
        QCOMPARE(card->width(), 520.0);
        // In a 900 px window the 520 px card is centred, so its middle lies at x = 450.
        QVERIFY(std::abs(card->mapToScene(QPointF(card->width() / 2, 0)).x() - 450) < 1);
        auto* contact = view.item("contactAdminButton");
        auto* logout = view.item("logoutButton");
        QVERIFY(contact->isEnabled() && logout->isEnabled());
        QCOMPARE(contact->property("label").toString(), QStringLiteral("Contact admin"));
        QCOMPARE(logout->property("label").toString(), QStringLiteral("Logout"));
        QCOMPARE(contact->width(), logout->width());
        // The badge's icon is red.
        auto* icon = view.item("blockedIcon");
        const QColor red = view.pixel(icon, QPointF(icon->width() / 2, 4));
        QVERIFY2(red.red() > 200 && red.green() < 130, qPrintable(red.name()));
        screenshot(reason.trimmed().isEmpty() ? QStringLiteral("account_blocked_fallback")
                                              : QStringLiteral("account_blocked_reason"));

        view.click(contact);
        // The expected link is built the same way the screen builds it, from the deployment's user
        // name and the primary Telegram host.
        const QString expected =
            solv::shell::supportChatUrl(QString::fromUtf8(solv::build::deployment::kSupportChatUsername),
                                        solv::media::linkHosts().telegramPrimary());
        if (expected.isEmpty()) {
            // A deployment without a support user name opens nothing.
            QTest::qWait(100);
            QVERIFY(launcher.opened.isEmpty());
        } else {
            QTRY_COMPARE(launcher.opened, QStringList{expected});
        }

        QSignalSpy logoutRequests(screen, SIGNAL(logoutRequested()));
        view.click(logout);
        QTRY_COMPARE(logoutRequests.size(), 1);
        // The logout click only emits logoutRequested, and the screen stays visible until someone
        // acts on it.
        QVERIFY(screen->isVisible());
    }

    void narrowWindowKeepsTheCardInside() {
        QVERIFY(show("AccountBlockedScreen { anchors.fill: parent; reason: 'Blocked.' }", QSize(360, 640)));
        auto* card = view.item("accountBlockedCard");
        // In a 360 px window the card takes the width less 48, which leaves 24 px on each side
        // instead of its 520 px maximum.
        QCOMPARE(card->width(), 360.0 - 48);
        QVERIFY(card->mapToScene(QPointF(0, 0)).x() >= 24);
        screenshot(QStringLiteral("account_blocked_narrow"));
    }
};

SOLV_VIEW_TEST_MAIN(BrandViewsTest)

#include "brand_views_test.moc"
