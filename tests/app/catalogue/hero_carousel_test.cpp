// The hero carousel: its layout rules as tables, then both layouts in a real window (offscreen,
// software scene graph) with screenshots.
#include <QtQml/qqmlextensionplugin.h>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/catalogue/hero_carousel.h"
#include "app/catalogue/title_view_model.h"
#include "app/media/poster_views.h"
#include "tests/app/catalogue/catalogue_stand_ins.h"
#include "tests/support/qml_scene.h"

// Imports the statically linked QML plugins, so the scene's "import Solvantine.Catalogue" and
// "import Solvantine.Ui" resolve.
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv::catalogue;
using namespace solv::media;
using solv::testing::itemBelow;
using solv::testing::itemsBelow;

namespace {

// Used once as a title and once as a genre, to show which line of the card's height the height
// rules raise for this script.
const QString kMyanmar = QStringLiteral("\u1019\u103C\u1014\u103A\u1019\u102C");

// Each title gets quality "4K" and no poster. Unless given otherwise, it is a movie of genre
// "Drama".
MediaItem title(const QString& id, const QString& name, MediaType type = MediaType::movie,
                QStringList genres = {QStringLiteral("Drama")}) {
    MediaItem item;
    item.id = id;
    item.title = name;
    item.type = type;
    item.genres = std::move(genres);
    item.quality = QStringLiteral("4K");
    return item;
}

// Returns a 60x90 solid PNG as a base64 data URL, so the poster is drawn from the title itself
// with no network.
QString posterOf(QColor color) {
    QImage image(QSize(60, 90), QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Six titles, the odd ones with a base64 poster of their own colour.
QList<MediaItem> sixTitles() {
    // Only the colours at 0, 2 and 4 are used. Those titles are movies with posters, while 1, 3
    // and 5 are series without one.
    const QList<QColor> colors{QColor("#B8412F"), QColor("#2F6DB8"), QColor("#3A9A52"),
                               QColor("#8B3AB0"), QColor("#C28A22"), QColor("#2A8F8F")};
    QList<MediaItem> titles;
    for (int i = 0; i < 6; ++i) {
        MediaItem item =
            title(QStringLiteral("hero-%1").arg(i), QStringLiteral("Hero title number %1").arg(i),
                  i % 2 ? MediaType::series : MediaType::movie,
                  {QStringLiteral("Action"), QStringLiteral("Drama")});
        if (i % 2 == 0) item.posterBase64 = posterOf(colors.at(i));
        titles << item;
    }
    return titles;
}

// Compares red, green and blue each within the tolerance and ignores alpha.
bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

// The services and preferences are made once for the whole case. cleanup() closes the view after
// each test.
class HeroCarouselTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome;
    // Provided to view.engine once, in initTestCase, so it must live as long as the view.
    std::unique_ptr<solv::testing::CatalogueStandIns> services;
    solv::testing::ViewFixture view;
    QQuickItem* carousel = nullptr;

    // A home-like scene: it keeps the index the carousel reports, as the home screen does.
    bool show(const QList<MediaItem>& titles, QSize size) {
        // The Rectangle writes each reported index back into currentIndex, as the home screen
        // does. The carousel is found by its objectName.
        const QByteArray qml =
            "import QtQuick\nimport Solvantine.Ui\nimport Solvantine.Catalogue\n"
            "Rectangle { color: '#070B14'; property alias carousel: hero\n"
            "  HeroCarousel { id: hero; objectName: 'carousel'; y: 16; width: parent.width\n"
            "    onPageChanged: (index) => currentIndex = index }\n"
            "}\n";
        // Returns false when the QML fails to load. The titles are set before the window is shown.
        QQuickItem* scene = view.create(qml);
        if (!scene) return false;
        carousel = scene->findChild<QQuickItem*>(QStringLiteral("carousel"));
        carousel->setProperty("titles", QVariant::fromValue(titles));
        return view.show(scene, size);
    }

    // Hidden cards are left out, so counts and nearest-card lookups see only what is on screen.
    QList<QQuickItem*> cards() const {
        QList<QQuickItem*> shown;
        for (QQuickItem* card : itemsBelow(view.root(), QStringLiteral("heroCard"))) {
            if (card->isVisible()) shown << card;
        }
        return shown;
    }

    QList<QQuickItem*> dots() const { return itemsBelow(view.root(), QStringLiteral("heroDot")); }

    QString cardTitle(QQuickItem* card) const {
        return itemBelow(card, QStringLiteral("heroTitle"))->property("text").toString();
    }

    // The card whose left edge is nearest to x (in scene coordinates).
    QQuickItem* cardAt(qreal x) const {
        // Compares each card's mapped left edge, which includes any scale. Returns null when no
        // card is visible.
        QQuickItem* best = nullptr;
        qreal distance = 1e9;
        for (QQuickItem* card : cards()) {
            const qreal left = card->mapToScene(QPointF(0, 0)).x();
            if (std::abs(left - x) < distance) {
                distance = std::abs(left - x);
                best = card;
            }
        }
        return best;
    }

    // Every poster on screen is drawn or has settled on its placeholder.
    bool postersSettled() const {
        // Walks the whole item tree and stops at the first PosterPicture that is still busy.
        QList<QQuickItem*> pending{view.root()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (auto* picture = qobject_cast<PosterPicture*>(item); picture && picture->busy()) return false;
            pending << item->childItems();
        }
        return true;
    }

    // The ids of the titles whose details were opened.
    QStringList openedTitles() const {
        QStringList ids;
        // Lists the TitleDetails routes the recording navigator took, in the order they were
        // opened.
        for (const auto& details : services->navigator.openedOf<solv::media::routes::TitleDetails>())
            ids << details.title.id;
        return ids;
    }

    void screenshot(const QString& name) {
        // Waits for the posters, so a screenshot never catches one still loading.
        QTRY_VERIFY(postersSettled());
        QVERIFY(view.screenshot(name));
    }

private slots:
    void initTestCase() {
        // The preferences file sits in a fresh temporary directory, so each run starts without
        // saved state.
        QVERIFY(dataHome.isValid());
        services = std::make_unique<solv::testing::CatalogueStandIns>(
            dataHome.filePath(QStringLiteral("shared_preferences.json")));
        services->provideTo(view.engine);
    }

    void cleanup() {
        view.close();
        carousel = nullptr;
    }

    void carouselHeight_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("titleText");
        QTest::addColumn<QString>("genre");
        QTest::addColumn<double>("textScale");
        QTest::addColumn<double>("height");

        // Wide: 2 * 20 * 1.25 + 2 * 14 * 1.3 + 122 = 208.4, below the minimum.
        QTest::newRow("wide at 720") << 720.0 << "Tide"
                                     << "Drama" << 1.0 << 350.0;
        QTest::newRow("wide at 1179") << 1179.0 << "Tide"
                                      << "Drama" << 1.0 << 350.0;
        QTest::newRow("wide at 1180") << 1180.0 << "Tide"
                                      << "Drama" << 1.0 << 390.0;
        // 2 * 60 * 1.25 + 2 * 42 * 1.3 + 122 = 381.2
        QTest::newRow("wide, large text") << 720.0 << "Tide"
                                          << "Drama" << 3.0 << 381.2;
        // Narrow: 0.72 * width clamped to [250, 330].
        QTest::newRow("narrow at 719") << 719.0 << "Tide"
                                       << "Drama" << 1.0 << 330.0;
        // 0.72 × 400 is 288, inside the range. At 300 it is 216, raised to 250, and at 719 it is
        // 517.68, lowered to 330.
        QTest::newRow("narrow at 400") << 400.0 << "Tide"
                                       << "Drama" << 1.0 << 288.0;
        QTest::newRow("narrow at 300") << 300.0 << "Tide"
                                       << "Drama" << 1.0 << 250.0;
        // 2 * 56 * 1.25 + 28 * 1.3 + 90 = 266.4
        QTest::newRow("narrow, large text") << 300.0 << "Tide"
                                            << "Drama" << 2.0 << 266.4;
        // Burmese genres raise only the subtitle line: 2 * 56 * 1.25 + 28 * 1.55 + 90 = 273.4
        QTest::newRow("narrow, Burmese genre") << 300.0 << "Tide" << kMyanmar << 2.0 << 273.4;
        // Burmese titles raise the title lines: 2 * 56 * 1.55 + 28 * 1.3 + 90 = 300
        QTest::newRow("narrow, Burmese title") << 300.0 << kMyanmar << "Drama" << 2.0 << 300.0;
    }

    // One title of the set decides for the whole carousel.
    void carouselHeight() {
        QFETCH(double, width);
        QFETCH(QString, titleText);
        QFETCH(QString, genre);
        QFETCH(double, textScale);
        QFETCH(double, height);

        // Only title b varies. "Plain" stays in the set to show that the taller title decides.
        const QList<MediaItem> titles{title("a", "Plain"), title("b", titleText, MediaType::movie, {genre})};
        QVERIFY(qFuzzyCompare(heroCarouselHeight(titles, width, textScale), height));
        // 720 is the first wide width, matching the 719 and 720 rows above.
        QCOMPARE(heroUsesWideLayout(width), width >= 720);
    }

    void pagesShowTitlesRoundTheStrip_data() {
        QTest::addColumn<qint64>("page");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        // With six titles, 6000 is a multiple of six, so it maps to index 0 and 5999 to 5.
        // Negative pages wrap too: -1 gives 5. With no titles the index is 0.
        QTest::newRow("first page") << qint64(6000) << 6 << 0;
        QTest::newRow("one back") << qint64(5999) << 6 << 5;
        QTest::newRow("five on") << qint64(6005) << 6 << 5;
        QTest::newRow("round again") << qint64(6006) << 6 << 0;
        QTest::newRow("negative") << qint64(-1) << 6 << 5;
        QTest::newRow("one title") << qint64(6007) << 1 << 0;
        QTest::newRow("no titles") << qint64(3) << 0 << 0;
    }

    void pagesShowTitlesRoundTheStrip() {
        QFETCH(qint64, page);
        QFETCH(int, count);
        QFETCH(int, index);
        QCOMPARE(heroTitleIndexForPage(page, count), index);
    }

    void widePagesShrinkAndFade_data() {
        QTest::addColumn<double>("page");
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("opacity");
        // Distance 0 gives scale 1.02 and opacity 1, and distance 1 gives 0.84 and 0.58. Half a
        // page away gives the midpoints 0.93 and 0.79. A page three away is clamped to the values
        // for one.
        QTest::newRow("current") << 6000.0 << 6000.0 << 1.02 << 1.0;
        QTest::newRow("half way") << 6001.0 << 6000.5 << 0.93 << 0.79;
        QTest::newRow("next") << 6001.0 << 6000.0 << 0.84 << 0.58;
        QTest::newRow("far, clamped") << 5997.0 << 6000.0 << 0.84 << 0.58;
    }

    void widePagesShrinkAndFade() {
        QFETCH(double, page);
        QFETCH(double, current);
        QFETCH(double, scale);
        QFETCH(double, opacity);
        const double d = heroPageDistance(page, current);
        QVERIFY(qFuzzyCompare(heroWidePageScale(d), scale));
        QVERIFY(qFuzzyCompare(heroWidePageOpacity(d), opacity));
        // In the narrow layout, the page equal to the current one is full size and the next is
        // 0.93.
        QCOMPARE(heroNarrowPageScale(2, 2), 1.0);
        QCOMPARE(heroNarrowPageScale(3, 2), 0.93);
    }

    void cardTexts_data() {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("subtitle");
        // A title with no type reads as "Movie". A lone "genre" text stands in for the list, and a
        // missing quality shows "HD".
        QTest::newRow("series with genres")
            << QVariantMap{{"id", "s1"},
                           {"type", "series"},
                           {"genres", QStringList{"Drama", "Action"}},
                           {"quality", "4K"}}
            << "Series" << QStringLiteral("Series \u2022 Drama, Action \u2022 4K");
        QTest::newRow("movie with one genre text")
            << QVariantMap{{"id", "m1"}, {"genre", "Comedy"}} << "Movie"
            << QStringLiteral("Movie \u2022 Comedy \u2022 HD");
    }

    void cardTexts() {
        QFETCH(QVariantMap, map);
        QFETCH(QString, kind);
        QFETCH(QString, subtitle);
        TitleViewModel model;
        model.setTitle(map);
        QCOMPARE(model.kindText(), kind);
        QCOMPARE(model.heroSubtitleText(), subtitle);
        // The tag joins "poster-" with the title's id.
        QCOMPARE(model.transitionTag(), QStringLiteral("poster-") + map.value("id").toString());

        // In the second row the "genre" text has landed in genres, so clearing the list is enough
        // to reach the "General" fallback.
        MediaItem noGenres = model.media();
        noGenres.genres.clear();
        QCOMPARE(mediaGenreText(noGenres), QStringLiteral("General"));
    }

    void noTitlesDrawNothing() {
        QVERIFY(show({}, QSize(900, 500)));
        QVERIFY(!carousel->isVisible());
        // With no titles the carousel is hidden and has no height, so the page does not reserve
        // space for it.
        QCOMPARE(carousel->implicitHeight(), 0.0);
        QVERIFY(cards().isEmpty());
        QVERIFY(dots().isEmpty());
    }

    // 1000 wide: the strip, about three cards, the current one at the leading edge, larger and
    // opaque; swiping back from the first page reaches the sixth title.
    void wideLayoutIsAnEndlessStrip_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1000: whole page width") << 1000;
        QTest::newRow("1152: a page of 345.6") << 1152;
    }

    void wideLayoutIsAnEndlessStrip() {
        QFETCH(int, width);
        // A page is 30% of the window, rounded: 300 at 1000 wide, and qRound of 345.6 is 346 at
        // 1152.
        const qreal page = qRound(width * 0.3);
        QVERIFY(show(sixTitles(), QSize(width, 430)));
        // The signal is declared in QML, so the spy connects through the SIGNAL string.
        QSignalSpy pageChanges(carousel, SIGNAL(pageChanged(int)));
        auto* pager = itemBelow(view.root(), QStringLiteral("heroWidePager"));
        QVERIFY(pager);
        QVERIFY(!itemBelow(view.root(), QStringLiteral("heroNarrowPager")));
        QCOMPARE(carousel->property("wide").toBool(), true);
        // 350 is the wide minimum from carouselHeight's table, with 12 and 7 below it.
        QCOMPARE(carousel->implicitHeight(), 350.0 + 12 + 7);

        // The leading card's left edge is near x = 9, and the next card starts one page further
        // on.
        QQuickItem* leading = cardAt(9);
        QVERIFY(leading);
        QCOMPARE(cardTitle(leading), QStringLiteral("Hero title number 0"));
        QTRY_COMPARE(leading->opacity(), 1.0);
        QQuickItem* second = cardAt(page + 9);
        QVERIFY(second);
        QCOMPARE(cardTitle(second), QStringLiteral("Hero title number 1"));
        QTRY_COMPARE(second->opacity(), 0.58);
        QVERIFY(leading->scale() > second->scale());
        QVERIFY(cards().size() >= 3);
        // The first title's own red poster fills the leading card.
        QTRY_VERIFY(near(view.pixel(leading, QPointF(40, 60)), QColor("#B8412F"), 60));
        QCOMPARE(dots().size(), 6);
        // The current dot widens to 28 while the others stay at 7.
        QTRY_COMPARE(dots().at(0)->width(), 28.0);
        QCOMPARE(dots().at(1)->width(), 7.0);
        screenshot(QStringLiteral("hero_carousel_wide_%1").arg(width));

        // Back one page from the first: the sixth title, reported as index 5.
        QMetaObject::invokeMethod(pager, "decrementCurrentIndex");
        QTRY_COMPARE(pageChanges.size(), 1);
        QCOMPARE(pageChanges.takeFirst().at(0).toInt(), 5);
        QTRY_COMPARE(cardTitle(cardAt(9)), QStringLiteral("Hero title number 5"));
        QTRY_COMPARE(dots().at(5)->width(), 28.0);
        // At rest: the leading card, 1.02 times its size, on its page.
        const qreal restingX = 9.0 - 0.01 * (page - 18);
        const auto atRest = [&] { return qAbs(cardAt(9)->mapToScene(QPointF(0, 0)).x() - restingX) < 0.01; };
        QTRY_VERIFY(atRest());

        // The home's timer steps on through advance(), round after round: the strip has no end.
        for (int step = 1; step <= 14; ++step) {
            QMetaObject::invokeMethod(carousel, "advance");
            QTRY_COMPARE(pageChanges.size(), 1);
            QCOMPARE(pageChanges.takeFirst().at(0).toInt(), (5 + step) % 6);
        }
        QTRY_COMPARE(cardTitle(cardAt(9)), QStringLiteral("Hero title number 1"));
        QTRY_VERIFY(atRest());
    }

    // A new list of as many titles reaches every card: what a card shows and what a tap opens.
    void sameCountNewTitles_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 500;
        QTest::newRow("wide") << 1000;
    }

    void sameCountNewTitles() {
        QFETCH(int, width);
        QVERIFY(show(sixTitles(), QSize(width, 430)));
        // The leading card sits at x = 30 in the narrow layout and at x = 9 in the wide one.
        const qreal leadingEdge = width < 720 ? 30 : 9;
        QTRY_COMPARE(cardTitle(cardAt(leadingEdge)), QStringLiteral("Hero title number 0"));

        QList<MediaItem> next;
        for (int i = 0; i < 6; ++i) {
            next << title(QStringLiteral("next-%1").arg(i), QStringLiteral("Next title %1").arg(i),
                          i % 2 ? MediaType::movie : MediaType::series);
        }
        // The count stays at six, so the pager keeps its pages and only the cards' contents must
        // change. "Next title 0" is a series.
        carousel->setProperty("titles", QVariant::fromValue(next));
        QQuickItem* leading = cardAt(leadingEdge);
        QTRY_COMPARE(cardTitle(leading), QStringLiteral("Next title 0"));
        QCOMPARE(itemBelow(leading, QStringLiteral("heroKind"))->property("text").toString(),
                 QStringLiteral("Series"));
        for (QQuickItem* card : cards()) QVERIFY(cardTitle(card).startsWith(QStringLiteral("Next title")));

        // Cleared first, so only the tap below is recorded.
        services->navigator.opened.clear();
        view.click(leading);
        QTRY_COMPARE(openedTitles(), QStringList{"next-0"});
    }

    // 500 wide: one card per page with a glimpse of the next, n pages, the others smaller.
    void narrowLayoutHasOnePagePerTitle() {
        QVERIFY(show(sixTitles(), QSize(500, 420)));
        QSignalSpy pageChanges(carousel, SIGNAL(pageChanged(int)));
        auto* pager = itemBelow(view.root(), QStringLiteral("heroNarrowPager"));
        QVERIFY(pager);
        QCOMPARE(carousel->property("wide").toBool(), false);
        // The narrow pager has one page per title: six here, and one in oneTitle.
        QCOMPARE(pager->property("count").toInt(), 6);
        // 0.72 × 500 is 360, lowered to the narrow maximum of 330, with 10 and 7 below it.
        QCOMPARE(carousel->implicitHeight(), 330.0 + 10 + 7);

        QQuickItem* current = cardAt(30);
        QVERIFY(current);
        QCOMPARE(cardTitle(current), QStringLiteral("Hero title number 0"));
        QCOMPARE(current->scale(), 1.0);
        // The card is 500 × 0.88 − 12 = 428 wide. The next page starts 440 further on, at 30 +
        // 440.
        QCOMPARE(current->width(), 500 * 0.88 - 12);
        QQuickItem* next = cardAt(30 + 440);
        QVERIFY(next);
        QCOMPARE(cardTitle(next), QStringLiteral("Hero title number 1"));
        QTRY_COMPARE(next->scale(), 0.93);
        screenshot(QStringLiteral("hero_carousel_narrow"));

        QMetaObject::invokeMethod(carousel, "advance");
        QTRY_COMPARE(pageChanges.size(), 1);
        QCOMPARE(pageChanges.takeFirst().at(0).toInt(), 1);
        QTRY_COMPARE(next->scale(), 1.0);
        QTRY_COMPARE(current->scale(), 0.93);
        QTRY_COMPARE(dots().at(1)->width(), 28.0);
        // Settled with the second title in the middle and a glimpse of the first's edge.
        QTRY_COMPARE(next->mapToScene(QPointF(0, 0)).x(), 30.0);
        screenshot(QStringLiteral("hero_carousel_narrow_second"));

        // After the last title, the first.
        for (int i = 0; i < 4; ++i) QMetaObject::invokeMethod(carousel, "advance");
        QTRY_COMPARE(pager->property("currentIndex").toInt(), 5);
        pageChanges.clear();
        QMetaObject::invokeMethod(carousel, "advance");
        QTRY_COMPARE(pager->property("currentIndex").toInt(), 0);
        QCOMPARE(pageChanges.last().at(0).toInt(), 0);
    }

    void oneTitle_data() {
        QTest::addColumn<int>("width");
        // 719 is the widest narrow layout and 720 the narrowest wide one.
        QTest::newRow("narrow") << 719;
        QTest::newRow("wide") << 720;
    }

    // Narrow: one page and one long dot. Wide: every page of the strip is that title.
    void oneTitle() {
        QFETCH(int, width);
        QVERIFY(show({title("only", "The only title", MediaType::series)}, QSize(width, 420)));
        QCOMPARE(dots().size(), 1);
        QTRY_COMPARE(dots().at(0)->width(), 28.0);
        const QList<QQuickItem*> shown = cards();
        QVERIFY(!shown.isEmpty());
        for (QQuickItem* card : shown) QCOMPARE(cardTitle(card), QStringLiteral("The only title"));
        if (width < 720) {
            QCOMPARE(itemBelow(view.root(), QStringLiteral("heroNarrowPager"))->property("count").toInt(), 1);
        } else {
            // In the wide layout the single title fills every card of the strip, and at least
            // three are visible.
            QVERIFY(shown.size() >= 3);
        }
        // No poster: the series placeholder shows under the gradient, with the kind badge.
        QQuickItem* card = cardAt(width < 720 ? 30 : 9);
        QCOMPARE(itemBelow(card, QStringLiteral("heroKind"))->property("text").toString(),
                 QStringLiteral("Series"));
        QVERIFY(itemBelow(card, QStringLiteral("posterPlaceholder")));
        screenshot(QStringLiteral("hero_carousel_one_title_%1").arg(width));
    }

    void tapOpensTheTitle() {
        QVERIFY(show(sixTitles(), QSize(500, 420)));
        // Cleared first, so only this tap's route is compared.
        services->navigator.opened.clear();
        QQuickItem* current = cardAt(30);
        view.click(current);
        QTRY_COMPARE(openedTitles(), QStringList{"hero-0"});
    }
};

SOLV_VIEW_TEST_MAIN(HeroCarouselTest)

#include "hero_carousel_test.moc"
