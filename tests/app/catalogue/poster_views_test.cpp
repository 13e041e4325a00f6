// Posters in a real window (offscreen, software scene graph): placeholders by kind, base64
// posters, and web posters fetched over loopback through the media cache proxy and the disk
// cache, with the retry of the poster's own URL. The media cache base comes from the settings
// document through the document mirror (studio stand-in) or its Firestore fallback.
#include <QtQml/qqmlextensionplugin.h>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

#include "app/catalogue/title_view_model.h"
#include "app/media/media_records.h"
#include "app/media/poster_images.h"
#include "app/media/poster_url_resolver.h"
#include "app/media/poster_views.h"
#include "app/services/studio_clients.h"
#include "app/services/vps_document_mirror.h"
#include "platform/firebase/firebase_auth.h"
#include "tests/app/catalogue/catalogue_stand_ins.h"
#include "tests/app/services/studio_standin.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"
#include "tests/support/qml_scene.h"

// Imports the statically linked QML modules that PosterCard and its pictures come from.
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv;
using namespace solv::catalogue;
using namespace solv::media;
using solv::testing::itemBelow;
using solv::testing::itemsBelow;

namespace {

// These colours differ widely per channel: the own and proxy colours are 45 apart in green and 102
// in blue. A sampled pixel therefore shows which source drew it, even within near()'s tolerance.
const QColor kOwnColor("#2F6DB8");    // what the poster host serves
const QColor kProxyColor("#3A9A52");  // what the media cache proxy serves
const QColor kBase64Color("#B8412F");

// Encodes a solid colour as PNG bytes. The default of 120×180 has a poster's shape.
QByteArray pngOf(QColor color, QSize size = QSize(120, 180)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The poster host and the media cache proxy on one loopback port. Poster names decide the
// answers: "noproxy" makes the proxy answer 404, "broken" makes the host answer 404, "garbage"
// makes the proxy answer bytes that are no picture, "huge" makes both answer a picture past the
// cache's size cap (announced, or "chunked" without a length).
class PosterServer : public QObject {
public:
    // Hits are keyed by the file name of the poster asked for. The proxy's hits use the name taken
    // from its url query, so the two counts can be compared per poster.
    QHash<QString, int> ownHits;
    QHash<QString, int> proxyHits;
    // Counts every complete request, so tests can check that nothing was fetched beyond the
    // counted hits.
    int requests = 0;

    // Port 0 lets the system pick a free port, which origin() reads back. Each connection is
    // served on readyRead and deleted once it disconnects.
    bool start() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return server_.listen(QHostAddress::LocalHost, 0);
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    QString posterUrl(const QString& name) const { return origin() + QStringLiteral("/poster/") + name; }
    QString proxyBase() const { return origin() + QStringLiteral("/proxy/"); }

private:
    // Bytes build up per socket until the blank line ending the headers arrives, because a request
    // can come in pieces. Anything after that line is ignored.
    void serve(QTcpSocket* socket) {
        QByteArray& request = pending_[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) return;
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        pending_.remove(socket);
        ++requests;
        // The request target ("/proxy/image?url=…") gets a placeholder origin so that QUrl can
        // split its path and query.
        const QUrl target(QStringLiteral("http://host") + QString::fromLatin1(line.value(1)));

        // Unknown paths answer 404 with a short body.
        int status = 404;
        QByteArray body = "missing";
        const bool viaProxy = target.path() == u"/proxy/image";
        const QString asked =
            viaProxy ? QUrl(QUrlQuery(target).queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded))
                           .path()
                           .section(u'/', -1)
                     : target.path().section(u'/', -1);
        // Oversized names are handled before the normal branches and answer 200 from either route.
        // The body is a PNG followed by 11 MiB of zero bytes.
        if (asked.contains(u"huge")) {
            ++(viaProxy ? proxyHits : ownHits)[asked];
            const QByteArray huge = pngOf(kOwnColor) + QByteArray(11 * 1024 * 1024, '\0');
            // Chunked framing sends the whole body as one chunk, sized in hex, followed by the
            // closing zero chunk. Otherwise Content-Length announces the full size up front.
            const QByteArray framing =
                asked.contains(u"chunked")
                    ? "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(huge.size(), 16) + "\r\n" +
                          huge + "\r\n0\r\n\r\n"
                    : "Content-Length: " + QByteArray::number(huge.size()) + "\r\n\r\n" + huge;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n" + framing);
            socket->disconnectFromHost();
            return;
        }
        // "garbage" gets a 200 with an HTML body, while the header at the end still says
        // image/png. "noproxy" keeps the 404. Any other name gets the proxy colour.
        if (target.path() == u"/proxy/image") {
            const QUrl poster(QUrlQuery(target).queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded));
            const QString name = poster.path().section(u'/', -1);
            ++proxyHits[name];
            if (name.contains(u"garbage")) {
                status = 200;
                body = "<html>no picture</html>";
            } else if (!name.contains(u"noproxy")) {
                status = 200;
                body = pngOf(kProxyColor);
            }
        } else if (target.path().startsWith(u"/poster/")) {
            const QString name = target.path().section(u'/', -1);
            ++ownHits[name];
            if (!name.contains(u"broken")) {
                status = 200;
                body = pngOf(kOwnColor);
            }
        }
        // Every reply states its length and closes the connection, so each connection carries
        // exactly one request.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
                      "\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

// The shape of the map PosterCard takes as title. The long name makes the title wrap, which the
// card height check relies on.
QVariantMap titleMap(const QString& id, const QString& type, const QString& posterUrl,
                     const QString& posterBase64 = {}) {
    return {{"id", id},
            {"title", QStringLiteral("Title %1 with a name long enough to wrap").arg(id)},
            {"type", type},
            {"posterUrl", posterUrl},
            {"posterBase64", posterBase64}};
}

// Compares red, green and blue channel by channel and ignores alpha. The tolerance absorbs scaling
// and smoothing in the rendered poster.
bool near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

class PosterViewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;
    // Created in initTestCase once the environment is set, and reset in cleanupTestCase after the
    // view and services.
    std::unique_ptr<testing::FirebaseStandin> firebase_;
    std::unique_ptr<testing::StudioStandin> studio_;
    PosterServer server_;
    // A real PNG file on disk. The "file" row uses it to show that file URLs are not read.
    QString localPoster_;

    std::unique_ptr<testing::CatalogueStandIns> services_;
    std::unique_ptr<testing::ViewFixture> view_;  // goes before the services it was given

    // A row of poster cards, one per title.
    bool showCards(const QVariantList& titles, QSize size = QSize(560, 340)) {
        // A row of cards with a fixed 150-wide card and 225-high poster. The byte counts and pixel
        // positions in the tests depend on these sizes.
        const QByteArray qml =
            "import QtQuick\nimport Solvantine.Ui\nimport Solvantine.Catalogue\n"
            "Rectangle { color: '#1A2130'; property var titles: []\n"
            "  Row { x: 24; y: 20; spacing: 18\n"
            "    Repeater { model: titles.length\n"
            "      PosterCard { required property int index; title: titles[index]; cardWidth: 150;\n"
            "                   posterHeight: 225 } } }\n"
            "}\n";
        return view_->show(qml, size, {{"titles", titles}});
    }

    QList<PosterPicture*> pictures() const { return itemsBelow<PosterPicture>(view_->root()); }
    QList<QQuickItem*> cards() const { return itemsBelow(view_->root(), QStringLiteral("posterCard")); }

    // The colour in the middle of a card's poster.
    QColor posterColor(int card) {
        // Samples 40 px down at the horizontal centre, clear of the rounded corners.
        QQuickItem* box = itemBelow(cards().at(card), QStringLiteral("posterBox"));
        return view_->pixel(box, QPointF(box->width() / 2, 40));
    }

    // True once no picture is busy, which also holds for a scene with no pictures.
    bool settled() const {
        for (PosterPicture* picture : pictures()) {
            if (picture->busy()) return false;
        }
        return true;
    }

    void screenshot(const QString& name) { QVERIFY(view_->screenshot(name)); }

    services::VpsDocumentMirror& mirror() { return services_->documentMirror; }
    // Reads the poster settings from the mirror with Firestore behind it, without going through
    // the resolver.
    QCoro::Task<QVariantMap> readPosterSettings() {
        return posterSettingsReader(services_->documentMirror, services_->firebase)();
    }

    // The settings the posters use: the loopback proxy.
    void publishProxyBase() {
        studio_->setDocument(QString::fromLatin1(kPosterSettingsDocument),
                             QJsonObject{{"mediaCacheBaseUrl", server_.proxyBase()}});
        mirror().clearCache();
    }

    // Reads the base before the posters of a test ask for it, so they go to the proxy at once.
    void warmUpResolver() {
        // Resolving a throwaway URL forces the base to be read. The stored base is proxyBase()
        // without its trailing slash, for example ".../proxy/" becomes ".../proxy".
        testing::waitFor(services_->posterUrls.resolve(server_.posterUrl("warm-up.png")));
        QCOMPARE(services_->posterUrls.mediaCacheBase(),
                 std::optional<QString>(server_.proxyBase().chopped(1)));
    }

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        // XDG_DATA_HOME is set before anything looks up its data location.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        QVERIFY(server_.start());
        // A small white PNG saved to disk for the "file" row.
        localPoster_ = dataHome_.filePath(QStringLiteral("local.png"));
        QImage local(QSize(60, 90), QImage::Format_RGB32);
        local.fill(Qt::white);
        QVERIFY(local.save(localPoster_));

        firebase_ = std::make_unique<testing::FirebaseStandin>();
        studio_ = std::make_unique<testing::StudioStandin>();
        firebase_->initializeDefaultApp();
        services::setStudioApiOriginOverride(studio_->origin());
        services_ = std::make_unique<testing::CatalogueStandIns>(
            dataHome_.filePath(QStringLiteral("shared_preferences.json")));
        testing::waitFor(services_->firebase.auth()->signInAnonymously());
        publishProxyBase();

        // The view comes last and gets the finished services.
        view_ = std::make_unique<testing::ViewFixture>();
        services_->provideTo(view_->engine);
    }

    // Closing after each test keeps one test's cards out of the next test's pictures() and
    // cards().
    void cleanup() { view_->close(); }

    void cleanupTestCase() {
        view_.reset();
        services_.reset();
        studio_.reset();
        firebase_.reset();
    }

    // The settings come from the document mirror; when it fails, from Firestore.
    void settingsComeFromTheMirrorOrFirestore() {
        const QString path = QString::fromLatin1(kPosterSettingsDocument);
        // The mirror and Firestore hold different keys with different values.
        // mediaCacheBaseFromSettings reads either key, so the value returned shows which source
        // answered.
        studio_->setDocument(path, QJsonObject{{"mediaCacheBaseUrl", "https://mirror.example/m"}});
        firebase_->seedData(path, {{"cloudflareBaseUrl", "https://firestore.example/m"}});
        mirror().clearCache();
        QCOMPARE(mediaCacheBaseFromSettings(testing::waitFor(readPosterSettings())),
                 QStringLiteral("https://mirror.example/m"));

        mirror().clearCache();
        // Settings requests fail with 503 up to five times, and the read then returns the
        // Firestore value.
        studio_->fail({{"pathContains", "app_settings"}, {"status", 503}, {"count", 5}});
        QCOMPARE(mediaCacheBaseFromSettings(testing::waitFor(readPosterSettings())),
                 QStringLiteral("https://firestore.example/m"));

        // Restores the loopback proxy for the tests after this one.
        studio_->reset();
        publishProxyBase();
    }

    void placeholdersShowTheKind() {
        // Empty and blank poster URLs both end as placeholders, with the icon chosen by kind.
        QVERIFY(showCards({titleMap("m1", "movie", ""), titleMap("s1", "series", "   ")}));
        QTRY_VERIFY(settled());
        const auto placeholders = itemsBelow(view_->root(), QStringLiteral("posterPlaceholder"));
        QCOMPARE(placeholders.size(), 2);
        QStringList icons;
        for (QQuickItem* card : cards()) {
            QVERIFY(!itemsBelow<PosterPicture>(card).first()->ready());
            auto* icon = itemBelow(card, QStringLiteral("posterPlaceholderIcon"));
            icons << icon->property("source").toUrl().fileName();
            // The icon's mint over the dark gradient, at the centre of the poster.
            const QColor centre = view_->pixel(icon, QPointF(icon->width() / 2, icon->height() / 2 + 4));
            QVERIFY2(near(centre, QColor("#33F0B0"), 60), qPrintable(centre.name()));
        }
        QCOMPARE(icons, (QStringList{"movie.svg", "series.svg"}));
        // Top left is the gradient's dark blue, away from the icon.
        QQuickItem* box = itemBelow(cards().at(0), QStringLiteral("posterBox"));
        QVERIFY(near(view_->pixel(box, QPointF(24, 24)), QColor("#17233A"), 16));
        QCOMPARE(itemBelow(cards().at(1), QStringLiteral("posterCardTitle"))->property("text"),
                 QVariant(QStringLiteral("Title s1 with a name long enough to wrap")));
        // The poster's 225 plus 56 for what sits below it. The wrapped title's two lines are part
        // of that.
        QCOMPARE(cards().at(0)->height(), 225.0 + 9 + 45 + 2);
        screenshot(QStringLiteral("poster_card_placeholders"));
    }

    // A poster drawn from its own URL while the media cache base is still being read moves over
    // to the proxy once the resolver answers. It has to be the first to ask the resolver.
    void ownUrlGivesWayToTheProxy() {
        // This must be the first test to ask the resolver. Otherwise the base is already known and
        // the own-URL phase never happens.
        QVERIFY2(!services_->posterUrls.mediaCacheBase(), "the resolver answered before this test");
        // Settings requests are held, so the resolver stays unanswered while the poster loads from
        // its own URL.
        studio_->fail({{"pathContains", "app_settings"}, {"hold", true}});
        const QString url = server_.posterUrl("first-own.png");
        QVERIFY(showCards({titleMap("p1", "movie", url)}));
        PosterPicture* picture = pictures().at(0);
        QTRY_VERIFY_WITH_TIMEOUT(picture->origin() == PosterPicture::Web, 20000);
        QCOMPARE(picture->currentUrl(), url);
        QVERIFY2(near(posterColor(0), kOwnColor), qPrintable(posterColor(0).name()));
        QVERIFY(!services_->posterUrls.mediaCacheBase());

        // Once released, the resolver answers and the picture moves to the proxy URL. Each source
        // is hit exactly once.
        studio_->release();
        QTRY_VERIFY_WITH_TIMEOUT(picture->currentUrl().startsWith(server_.proxyBase() + "image?url="), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        QCOMPARE(picture->origin(), PosterPicture::Web);
        QVERIFY2(near(posterColor(0), kProxyColor), qPrintable(posterColor(0).name()));
        QCOMPARE(server_.ownHits.value("first-own.png"), 1);
        QCOMPARE(server_.proxyHits.value("first-own.png"), 1);
    }

    // A base64 poster is drawn from memory; undecodable base64 falls through to the URL. A tap
    // opens the title's details.
    void base64Posters() {
        // The base is read first, so URL posters go straight to the proxy.
        warmUpResolver();
        const QString base64 =
            QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(kBase64Color).toBase64());
        // "%%%" does not decode as base64, so b2 falls through to its URL and shows the proxy
        // colour.
        QVERIFY(showCards({titleMap("b1", "movie", "", base64),
                           titleMap("b2", "series", server_.posterUrl("fallthrough.png"), "%%%")}));
        QTRY_VERIFY(settled());
        QCOMPARE(pictures().at(0)->origin(), PosterPicture::Memory);
        QVERIFY2(near(posterColor(0), kBase64Color), qPrintable(posterColor(0).name()));
        QCOMPARE(pictures().at(1)->origin(), PosterPicture::Web);
        QVERIFY2(near(posterColor(1), kProxyColor), qPrintable(posterColor(1).name()));
        QVERIFY(itemsBelow(view_->root(), QStringLiteral("posterPlaceholder")).isEmpty());
        screenshot(QStringLiteral("poster_card_base64"));

        // Clears earlier routes, so opened() collects only the details opened by this click.
        services_->navigator.opened.clear();
        const auto opened = [this] {
            QStringList ids;
            for (const auto& details : services_->navigator.openedOf<media::routes::TitleDetails>())
                ids << details.title.id;
            return ids;
        };
        QQuickItem* card = cards().at(0);
        // Clicks 100 px down, inside the poster box of the first card.
        QTest::mouseClick(view_->window(), Qt::LeftButton, {},
                          card->mapToScene(QPointF(card->width() / 2, 100)).toPoint());
        QTRY_COMPARE(opened(), QStringList{"b1"});
        // The poster box carries "poster-" plus the title id, matching the details page opened.
        QCOMPARE(itemBelow(cards().at(0), QStringLiteral("posterBox"))->property("transitionTag"),
                 QVariant(QStringLiteral("poster-b1")));
    }

    // A picture is made at the size its poster shows (a real poster is far larger), made again
    // when that size changes, and counted once: the item keeps no copy beside the scene graph's.
    void picturesAreMadeForTheirBox() {
        // A baseline, since the counter is shared by all pictures in the process.
        const qint64 before = PosterPicture::pictureBytes();
        const QString base64 = QString::fromLatin1(pngOf(kBase64Color, QSize(1000, 1500)).toBase64());
        QVERIFY(showCards({titleMap("r1", "movie", "", base64)}));
        QTRY_VERIFY(settled());
        QCOMPARE(pictures().at(0)->origin(), PosterPicture::Memory);
        // 150 × 225 × 4 = 135000 bytes, the box's size, against the 6000000 a 1000×1500 picture
        // would take.
        QCOMPARE(PosterPicture::pictureBytes() - before, qint64(150) * 225 * 4);
        QVERIFY2(near(posterColor(0), kBase64Color), qPrintable(posterColor(0).name()));
        // Rounded: the box's corner shows what is under the poster.
        QQuickItem* box = itemBelow(cards().at(0), QStringLiteral("posterBox"));
        // The corner pixel at (2, 2) is not the poster's colour.
        QVERIFY(!near(view_->pixel(box, QPointF(2, 2)), kBase64Color));

        cards().at(0)->setProperty("cardWidth", 100);
        cards().at(0)->setProperty("posterHeight", 120);
        // A 100×120 box gives 48000 bytes. The old 135000 must have been released, not added.
        QTRY_VERIFY(settled() && PosterPicture::pictureBytes() - before == qint64(100) * 120 * 4);
        QVERIFY2(near(posterColor(0), kBase64Color), qPrintable(posterColor(0).name()));
        view_->close();
        // Closing the view returns the counter to its baseline.
        QCOMPARE(PosterPicture::pictureBytes(), before);
    }

    void webPosters_data() {
        QTest::addColumn<QString>("posterUrl");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("proxyHits");
        QTest::addColumn<int>("ownHits");
        // The expected hits per route and the colour shown. An invalid colour means the
        // placeholder.
        QTest::addColumn<QColor>("shown");  // invalid: the placeholder

        auto web = [this](const char* name) { return server_.posterUrl(QString::fromLatin1(name)); };
        QTest::newRow("through the proxy") << web("a.png") << "a.png" << 1 << 0 << kProxyColor;
        // A proxy 404 sends one request to the poster's own URL.
        QTest::newRow("proxy 404: own URL once")
            << web("noproxy-b.png") << "noproxy-b.png" << 1 << 1 << kOwnColor;
        // Each source is tried once. With both failing, the placeholder shows.
        QTest::newRow("both fail: placeholder")
            << web("noproxy-broken-c.png") << "noproxy-broken-c.png" << 1 << 1 << QColor();
        // A 200 from the proxy that is not a picture still falls back to the own URL.
        QTest::newRow("proxy answers no picture: own URL")
            << web("garbage-d.png") << "garbage-d.png" << 1 << 1 << kOwnColor;
        // Both routes are tried once and neither is shown.
        QTest::newRow("past the size cap: placeholder")
            << web("huge-i.png") << "huge-i.png" << 1 << 1 << QColor();
        QTest::newRow("past the size cap, chunked: placeholder")
            << web("huge-chunked-j.png") << "huge-chunked-j.png" << 1 << 1 << QColor();
        // Not web URLs: never fetched, the placeholder shows.
        const QString port = QString::number(QUrl(server_.origin()).port());
        QTest::newRow("ftp") << "ftp://127.0.0.1:" + port + "/poster/e.png"
                             << "e.png" << 0 << 0 << QColor();
        // A picture on disk that would show if files were read.
        QTest::newRow("file") << QUrl::fromLocalFile(localPoster_).toString() << "local.png" << 0 << 0
                              << QColor();
        QTest::newRow("scheme-relative") << "//127.0.0.1:" + port + "/poster/h.png"
                                         << "h.png" << 0 << 0 << QColor();
        QTest::newRow("network path") << "\\\\127.0.0.1\\share\\f.png"
                                      << "f.png" << 0 << 0 << QColor();
        QTest::newRow("relative") << "poster/g.png"
                                  << "g.png" << 0 << 0 << QColor();
    }

    void webPosters() {
        QFETCH(QString, posterUrl);
        QFETCH(QString, name);
        QFETCH(int, proxyHits);
        QFETCH(int, ownHits);
        QFETCH(QColor, shown);

        warmUpResolver();
        const int requestsBefore = server_.requests;
        QVERIFY(showCards({titleMap("w1", "series", posterUrl)}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        PosterPicture* picture = pictures().at(0);
        QCOMPARE(server_.proxyHits.value(name), proxyHits);
        QCOMPARE(server_.ownHits.value(name), ownHits);
        QCOMPARE(server_.requests - requestsBefore, proxyHits + ownHits);
        if (shown.isValid()) {
            QCOMPARE(picture->origin(), PosterPicture::Web);
            QVERIFY2(near(posterColor(0), shown), qPrintable(posterColor(0).name()));
            QVERIFY(itemsBelow(view_->root(), QStringLiteral("posterPlaceholder")).isEmpty());
        } else {
            QCOMPARE(picture->origin(), PosterPicture::None);
            QCOMPARE(itemsBelow(view_->root(), QStringLiteral("posterPlaceholder")).size(), 1);
        }
        // A download cut off leaves nothing half-written behind.
        const QDir cacheFolder(services_->posterCache.folder());
        // Hidden files count too. No "*.part" file may be left, even after the oversized
        // downloads.
        QVERIFY(cacheFolder.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
        // The data tag is lowercased and each run of other characters becomes "_". For example
        // "proxy 404: own URL once" becomes "poster_card_web_proxy_404_own_url_once".
        screenshot(QStringLiteral("poster_card_web_") + QString::fromLatin1(QTest::currentDataTag())
                                                            .toLower()
                                                            .replace(QRegularExpression("[^a-z0-9]+"), "_"));
    }

    // Rows scrolling back do not fetch again: the picture comes from the disk cache's file.
    void webPostersComeFromTheDiskCacheAfterwards() {
        // The first showing fetches once through the proxy.
        const QString url = server_.posterUrl("cached.png");
        QVERIFY(showCards({titleMap("c1", "movie", url)}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        QCOMPARE(server_.proxyHits.value("cached.png"), 1);
        const QString proxyUrl = testing::waitFor(services_->posterUrls.resolve(url));
        QVERIFY(proxyUrl.startsWith(server_.proxyBase() + "image?url="));
        // The cached file lies under this run's temporary folder, which main() set through TMPDIR.
        const QString file = testing::waitFor(services_->posterCache.getFile(proxyUrl));
        QVERIFY(file.startsWith(QDir::tempPath() + "/solvantinePosterImages/"));
        QVERIFY(QFile::exists(file));
        cleanup();

        const int requestsBefore = server_.requests;
        // The padded URL, once trimmed, is the same poster. Neither card makes a new request.
        QVERIFY(showCards({titleMap("c2", "movie", url), titleMap("c3", "series", "  " + url + " ")}));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        QCOMPARE(server_.requests, requestsBefore);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(pictures().at(i)->origin(), PosterPicture::Web);
            QVERIFY(near(posterColor(i), kProxyColor));
        }
    }
};

// A main of its own, so TMPDIR and the Material style are in place before the application and any
// test use them.
int main(int argc, char** argv) {
    // The disk cache lives in the temporary folder: give this run a folder of its own.
    QTemporaryDir temp;
    if (!temp.isValid()) return 1;
    // QDir::tempPath reads TMPDIR on Unix, so the disk cache lands in this run's folder and is
    // removed with it.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    PosterViewsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "poster_views_test.moc"
