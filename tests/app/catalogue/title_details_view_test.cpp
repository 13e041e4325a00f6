// The title details page in a real window (offscreen, software scene graph): what a film and a
// series show, wide and narrow, dark and light, with and without a saved copy, the episodes
// panel, the folded description and large text, with screenshots.
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "app/ui/app_theme.h"

#include "app/catalogue/title_details.h"
#include "tests/app/catalogue/catalogue_stand_ins.h"
#include "tests/support/page_measures.h"
#include "tests/support/qml_scene.h"

Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv::catalogue;
using namespace solv::media;
using solv::testing::itemBelow;
using solv::testing::itemsBelow;

namespace {

// Reports as saved exactly those requests whose url is in `urls`, keeping their order. A test
// chooses which links count as saved copies by filling the list before the page is shown.
struct SavedUrls : SavedCopyFinder {
    QStringList urls;
    // There is no await before co_return, so the answer is complete as soon as the task runs.
    QCoro::Task<QList<SourceRequest>> findSavedCopies(QList<SourceRequest> requests) override {
        QList<SourceRequest> answer;
        for (const auto& request : requests)
            if (urls.contains(request.url)) answer.append(request);
        co_return answer;
    }
};

// A film with enough description to fold and three links, which the film rows of page() and
// description() depend on.
MediaItem film() {
    MediaItem item;
    item.id = QStringLiteral("view-film");
    item.title = QStringLiteral("Quiet Tide");
    item.genres = {QStringLiteral("Drama"), QStringLiteral("Mystery")};
    item.quality = QStringLiteral("4K");
    // Five lines joined by newlines, one more than the four the folded description shows;
    // description() checks 4 folded and 5 open.
    item.description = QStringLiteral(
        "A lighthouse keeper finds a message that was never sent.\nIt names a ship that sank before she was "
        "born.\nThe harbour remembers differently.\nEvery tide brings another page.\nAnd one of them is in her "
        "own hand.");
    // Two watch links and one download link give the sources panel three buttons: Watch 1, Watch
    // 2, and Download, which becomes Downloaded when its link is saved.
    item.watchLinks = {{QStringLiteral("Main"), QStringLiteral("https://w1.example/v")},
                       {QStringLiteral("Mirror"), QStringLiteral("https://w2.example/v")}};
    // This download link is the one filmSaved lists in page_data(), which turns the film's actions
    // into Play offline and Downloaded.
    item.downloadLinks = {{QStringLiteral("Archive"), QStringLiteral("https://d1.example/v")}};
    return item;
}

// Built from film(), so it keeps the genres, quality and links, but with a one-line description
// that does not fold.
MediaItem series() {
    MediaItem item = film();
    item.id = QStringLiteral("view-series");
    item.title = QStringLiteral("Neon Harbor");
    item.type = MediaType::series;
    item.description = QStringLiteral("Night shifts at the port.");
    // Two seasons of three episodes, six in all. Each link's host carries season then number, so
    // the download link of season 1, episode 1 is the one episodeSaved lists.
    for (int season = 1; season <= 2; ++season) {
        for (int number = 1; number <= 3; ++number) {
            MediaEpisode episode;
            episode.seasonNumber = season;
            episode.label = QStringLiteral("Episode %1").arg(number);
            episode.watchLinks = {
                {QStringLiteral("Main"), QStringLiteral("https://e%1-%2.example/v").arg(season).arg(number)}};
            episode.downloadLinks = {
                {QStringLiteral("Archive"), QStringLiteral("https://e%1-%2.example/d").arg(season).arg(number)}};
            item.episodes.append(episode);
        }
    }
    return item;
}

// Gives an empty string for a null item, so a missing item fails the comparison instead of
// crashing the test.
QString textOf(QQuickItem* item, const char* property = "text") {
    return item ? item->property(property).toString() : QString();
}

// The labels of the visible buttons among `items`.
QStringList labelsOf(const QList<QQuickItem*>& items) {
    QStringList labels;
    // Hidden buttons are skipped, so a folded panel or a closed card yields an empty list.
    for (auto* item : items)
        if (item->isVisible()) labels.append(textOf(item, "label"));
    return labels;
}

}  // namespace

class TitleDetailsViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome;
    // Made once in initTestCase() and shared by every test. The page's lookups of saved copies
    // reach `saved` through it.
    std::unique_ptr<solv::testing::CatalogueStandIns> services;
    // Filled per row before show() and cleared in cleanup(), so no saved state leaks into the next
    // test.
    SavedUrls saved;
    solv::testing::ViewFixture view;

    // The page under the theme's Material colours, as the root frame gives them to every route.
    bool show(const MediaItem& title, QSize size, double textScale = 1.0) {
        // The page is wrapped in a small QML root that gives it the theme's Material colours. The
        // record and text scale are passed as initial properties below.
        const QByteArray qml =
            "import QtQuick\nimport QtQuick.Controls.Material\nimport Solvantine.Ui\nimport Solvantine.Catalogue\n"
            "TitleDetailsPage {\n"
            "    Material.theme: AppTheme.dark ? Material.Dark : Material.Light\n"
            "    Material.background: AppTheme.pageBackground\n"
            "    Material.foreground: AppTheme.foreground\n"
            "}\n";
        QQuickItem* scene = view.create(qml, {{QStringLiteral("record"), QVariant::fromValue(title)},
                                              {QStringLiteral("textScale"), textScale}});
        // False if the QML did not build or the window could not be shown at `size`.
        return scene && view.show(scene, size);
    }

    // Sets the application-wide theme singleton. cleanup() puts it back to dark, so tests that
    // never call this run dark.
    static void setTheme(bool dark) {
        solv::ui::ThemeModeNotifier::instance().setValue(dark ? solv::ui::ThemeMode::dark
                                                                 : solv::ui::ThemeMode::light);
    }

    // Looks under the current root, so pointers must be fetched again after each show();
    // largeText() does this after its second show.
    QQuickItem* item(const QString& name) const { return itemBelow(view.root(), name); }

private slots:
    void initTestCase() {
        QVERIFY(dataHome.isValid());
        services = std::make_unique<solv::testing::CatalogueStandIns>(
            dataHome.filePath(QStringLiteral("shared_preferences.json")));
        // The finder is assigned before the services are handed to the engine.
        services->views.savedCopies = &saved;
        services->provideTo(view.engine);
    }

    // Runs after every test function and data row. It closes the window, forgets saved URLs and
    // restores the dark theme.
    void cleanup() {
        view.close();
        saved.urls.clear();
        setTheme(true);
    }

    // The header at the sizes people use: the genre chips 12 below the info chips (the poster's
    // height does not spread the rows apart), the two actions of equal height, the top bar's name
    // readable, the sources panel showing that it opens, and no text cut off.
    void headerMeasures_data() {
        // Each row gives a title, a theme, a window size and the name of the screenshot it saves.
        QTest::addColumn<MediaItem>("title");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("shot");
        QTest::newRow("film, 900x700") << film() << true << QSize(900, 700) << "title-details-film-900x700";
        QTest::newRow("film, 1280x720") << film() << true << QSize(1280, 720) << "title-details-film-1280x720";
        QTest::newRow("film, 1600x900, light") << film() << false << QSize(1600, 900)
                                               << "title-details-film-light-1600x900";
        QTest::newRow("series, 1280x720, light") << series() << false << QSize(1280, 720)
                                                 << "title-details-series-light-1280x720";
        QTest::newRow("series, 1600x900") << series() << true << QSize(1600, 900) << "title-details-series-1600x900";
    }

    void headerMeasures() {
        QFETCH(MediaItem, title);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        QFETCH(QString, shot);
        setTheme(dark);
        QVERIFY(show(title, size));
        QQuickItem* info = item(QStringLiteral("titleDetailsInfo"));
        QQuickItem* genres = item(QStringLiteral("titleDetailsGenres"));
        QQuickItem* actions = item(QStringLiteral("titleDetailsActions"));
        QVERIFY(info && genres && actions);
        // Waits until the genre row has been laid out before any positions are measured.
        QTRY_VERIFY(genres->height() > 0);
        // Positions are taken in scene coordinates, so nesting does not matter. The failure
        // message prints the actual gap, which must be 12 within a pixel.
        const qreal infoBottom = info->mapToScene(QPointF(0, info->height())).y();
        const qreal genresTop = genres->mapToScene(QPointF(0, 0)).y();
        QVERIFY2(qAbs(genresTop - infoBottom - 12) <= 1, qPrintable(QString::number(genresTop - infoBottom)));
        const qreal genresBottom = genres->mapToScene(QPointF(0, genres->height())).y();
        // The actions start 24 below the genre row, again with one pixel of slack.
        QVERIFY2(qAbs(actions->mapToScene(QPointF(0, 0)).y() - genresBottom - 24) <= 1, "actions gap");

        QQuickItem* primary = item(QStringLiteral("titleDetailsPrimary"));
        QQuickItem* secondary = item(QStringLiteral("titleDetailsSecondary"));
        // Both actions must be at least 56 high.
        QVERIFY(primary->height() >= 56);
        QVERIFY(secondary->height() >= 56);

        QVERIFY(view.screenshot(shot));
        // The grab is taken after the screenshot, so the contrast is measured on the same frame.
        // The top bar's name must reach a contrast ratio of 4.5.
        const QImage picture = view.window()->grabWindow();
        const double ratio = solv::testing::textContrast(picture, item(QStringLiteral("titleDetailsTopName")));
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
        const QStringList clipped = solv::testing::clippedTexts(view.root());
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
        // Only films have the sources toggle; a series shows the episodes panel instead.
        if (title.type != MediaType::series) {
            QQuickItem* chevron = item(QStringLiteral("titleDetailsSourcesChevron"));
            QVERIFY(chevron && chevron->isVisible());
            // Opening turns the chevron by about half a turn. 179 allows for rounding, and QTRY
            // waits for the turn to finish.
            const qreal closed = chevron->rotation();
            view.click(item(QStringLiteral("titleDetailsSourcesToggle")));
            QTRY_VERIFY(qAbs(chevron->rotation() - closed) >= 179);
        }
    }

    void page_data() {
        QTest::addColumn<MediaItem>("title");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QStringList>("savedUrls");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("shot");

        // The saved lists name download links from film() and series(); `none` leaves every link
        // unsaved.
        const QStringList none;
        const QStringList filmSaved{"https://d1.example/v"};
        const QStringList episodeSaved{"https://e1-1.example/d"};
        const QSize wide(1100, 720), narrow(420, 780);
        QTest::newRow("film, dark, wide") << film() << true << none << wide << "Watch now" << "Download"
                                          << "title-details-film-dark";
        QTest::newRow("film, light, wide") << film() << false << none << wide << "Watch now" << "Download"
                                           << "title-details-film-light";
        // With its download link saved, a film offers Play offline and Downloaded in place of
        // Watch now and Download.
        QTest::newRow("film saved, dark, narrow") << film() << true << filmSaved << narrow << "Play offline"
                                                  << "Downloaded" << "title-details-film-saved-dark";
        QTest::newRow("film saved, light, narrow") << film() << false << filmSaved << narrow << "Play offline"
                                                   << "Downloaded" << "title-details-film-saved-light";
        QTest::newRow("series, dark, wide") << series() << true << none << wide << "Watch now" << "Episodes"
                                            << "title-details-series-dark";
        QTest::newRow("series, light, wide") << series() << false << none << wide << "Watch now" << "Episodes"
                                             << "title-details-series-light";
        // A series with a saved episode offers Play offline but keeps Episodes as its second
        // action.
        QTest::newRow("series saved, dark, narrow") << series() << true << episodeSaved << narrow << "Play offline"
                                                    << "Episodes" << "title-details-series-saved-dark";
        QTest::newRow("series saved, light, narrow") << series() << false << episodeSaved << narrow
                                                     << "Play offline" << "Episodes"
                                                     << "title-details-series-saved-light";
    }

    void page() {
        QFETCH(MediaItem, title);
        QFETCH(bool, dark);
        QFETCH(QStringList, savedUrls);
        QFETCH(QSize, size);
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        QFETCH(QString, shot);
        setTheme(dark);
        // Set before show(), so the page's first lookup of saved copies already sees them.
        saved.urls = savedUrls;
        QVERIFY(show(title, size));
        QCOMPARE(textOf(item(QStringLiteral("titleDetailsName"))), title.title);
        QCOMPARE(textOf(item(QStringLiteral("titleDetailsKind"))),
                 title.type == MediaType::series ? QStringLiteral("SERIES") : QStringLiteral("MOVIE"));
        // QTRY, because the answer about saved copies comes from a coroutine and the label may
        // change after the first frame.
        QTRY_COMPARE(textOf(item(QStringLiteral("titleDetailsPrimary")), "label"), primary);
        QCOMPARE(textOf(item(QStringLiteral("titleDetailsSecondary")), "label"), secondary);
        QVERIFY(view.screenshot(shot));

        if (title.type == MediaType::movie) {
            // A film's servers are folded until the panel is opened.
            QVERIFY(!item(QStringLiteral("episodesPanel"))->isVisible());
            // All three source buttons exist while the panel is folded, but the first is hidden.
            const auto buttons = itemsBelow(view.root(), QStringLiteral("sourceButton"));
            QCOMPARE(buttons.size(), 3);
            QVERIFY(!buttons.first()->isVisible());
            auto* toggle = item(QStringLiteral("titleDetailsSourcesToggle"));
            QVERIFY(toggle);
            view.click(toggle);
            QTRY_VERIFY(buttons.first()->isVisible());
            // A saved download link changes only that button's label, from Download to Downloaded.
            QCOMPARE(labelsOf(buttons), savedUrls.isEmpty() ? QStringList({"Watch 1", "Watch 2", "Download"})
                                                            : QStringList({"Watch 1", "Watch 2", "Downloaded"}));
            return;
        }

        // A series hides the film's sources panel and shows the episodes panel open.
        QVERIFY(!item(QStringLiteral("titleDetailsSources"))->isVisible());
        auto* panel = item(QStringLiteral("episodesPanel"));
        QVERIFY(panel && panel->isVisible());
        QVERIFY(item(QStringLiteral("series-season-1")));
        QVERIFY(item(QStringLiteral("series-season-2")));
        // Season 1 is selected at first, and it has three episodes.
        QCOMPARE(textOf(item(QStringLiteral("episodesCount")), "label"), QStringLiteral("3 episodes"));

        // Only the first card is open; its sources carry what is saved of them.
        auto* first = item(QStringLiteral("episode-view-series-1-0"));
        QVERIFY(first);
        // QTRY for the same reason as the primary label: saved state arrives asynchronously.
        QTRY_COMPARE(labelsOf(itemsBelow(first, QStringLiteral("episodeSource"))),
                     savedUrls.isEmpty() ? QStringList({"Watch 1", "Download 1"})
                                         : QStringList({"Watch 1", "Downloaded"}));
        // item() finds the first match, which is the open first card's mark.
        QCOMPARE(item(QStringLiteral("episodeDownloaded"))->isVisible(), !savedUrls.isEmpty());
        auto* second = item(QStringLiteral("episode-view-series-1-1"));
        QVERIFY(second);
        // The second card is closed, so none of its sources are visible.
        QCOMPARE(labelsOf(itemsBelow(second, QStringLiteral("episodeSource"))), QStringList{});

        // "Episodes" brings the panel 5 % from the top, or as near as the page scrolls.
        auto* scroller = item(QStringLiteral("titleDetailsScroller"));
        QVERIFY(scroller);
        // The panel's top in the scroller's content coordinates, the same space as contentY.
        const double panelTop = panel->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), {}).y();
        const double end = scroller->property("contentHeight").toDouble() - scroller->height();
        // The target is 5 % of the viewport above the panel, clamped to [0, end]. For example, a
        // panel at 900 in a 700-high scroller targets 865 unless `end` is smaller.
        const double expected = std::max(0.0, std::min(panelTop - scroller->height() * 0.05, end));
        // A target above zero means the click has to scroll, so the check below cannot pass at
        // rest.
        QVERIFY(expected > 0);
        view.click(item(QStringLiteral("titleDetailsSecondary")));
        // Waits for the scroll to settle within a pixel of the target.
        QTRY_VERIFY(qAbs(scroller->property("contentY").toDouble() - expected) < 1);

        // A second card opens; the other season has cards of its own, its first open.
        view.click(itemBelow(second, QStringLiteral("episodeHeader")));
        // The second card's links are not in the saved list, so it shows Download 1, not
        // Downloaded.
        QTRY_COMPARE(labelsOf(itemsBelow(second, QStringLiteral("episodeSource"))),
                     QStringList({"Watch 1", "Download 1"}));
        view.click(item(QStringLiteral("series-season-2")));
        // Season 2's first episode has index 3 in the whole list, so its card is 2-3. Cards appear
        // only after the season is chosen.
        QTRY_VERIFY(item(QStringLiteral("episode-view-series-2-3")));
        // The card numbers episodes within their season, as two digits, so index 3 shows 01.
        QCOMPARE(textOf(itemBelow(item(QStringLiteral("episode-view-series-2-3")), QStringLiteral("episodeNumber"))),
                 QStringLiteral("01"));
        // The primary action's subtitle follows the chosen season and its first episode.
        QCOMPARE(textOf(item(QStringLiteral("titleDetailsPrimary")), "subtitle"), QStringLiteral("Season 2 \u00B7 Episode 1"));
        QVERIFY(view.screenshot(shot + QStringLiteral("-episodes")));
    }

    // A long season makes its cards only near the view: Tab still walks into the cards far below, the
    // page following the keyboard, and a far episode shows its saved mark once it is reached.
    void longSeasonByKeyboard() {
        // Reuses series() but with a new id and one season of its own, so card names start
        // episode-view-long-.
        MediaItem title = series();
        title.id = QStringLiteral("view-long");
        title.episodes.clear();
        constexpr int kEpisodes = 400;
        for (int number = 1; number <= kEpisodes; ++number) {
            MediaEpisode episode;
            episode.seasonNumber = 1;
            episode.label = QStringLiteral("Episode %1").arg(number);
            episode.watchLinks = {{QStringLiteral("Main"), QStringLiteral("https://l%1.example/v").arg(number)}};
            episode.downloadLinks = {{QStringLiteral("Archive"), QStringLiteral("https://l%1.example/d").arg(number)}};
            title.episodes.append(episode);
        }
        // The saved URL uses kFar + 1 because links count from 1 and card indices from 0. Episode
        // 41's download link therefore belongs to card episode-view-long-1-40.
        constexpr int kFar = 40;
        saved.urls = {QStringLiteral("https://l%1.example/d").arg(kFar + 1)};
        // No Material wrapper is needed here. focus: true gives the page the keyboard, so Tab
        // starts inside it.
        const QByteArray qml =
            "import QtQuick\nimport Solvantine.Catalogue\nTitleDetailsPage { focus: true }\n";
        QVERIFY(view.show(qml, QSize(900, 700), {{QStringLiteral("record"), QVariant::fromValue(title)}}, true));
        auto* scroller = item(QStringLiteral("titleDetailsScroller"));
        QVERIFY(scroller);
        QTRY_VERIFY(item(QStringLiteral("episode-view-long-1-0")));
        // Far cards are not made up front.
        QVERIFY(!item(QStringLiteral("episode-view-long-1-%1").arg(kFar)));

        QQuickWindow* window = view.window();
        // Climbs from the focused item through its parents to the enclosing card. It gives an
        // empty name when focus is outside every card.
        const auto focusedCard = [window]() -> QString {
            for (QQuickItem* at = window->activeFocusItem(); at; at = at->parentItem())
                if (at->objectName().startsWith(QLatin1String("episode-view-long-"))) return at->objectName();
            return {};
        };
        // A person sees the frame after each press before the next one.
        const auto tab = [window] {
            bool drawn = false;
            // The connection is removed before returning, because the slot writes to a local that
            // dies with this call.
            const QMetaObject::Connection frames =
                QObject::connect(window, &QQuickWindow::frameSwapped, window, [&drawn] { drawn = true; });
            QTest::keyClick(window, Qt::Key_Tab);
            // Asks for a frame, so a frame is swapped even when the key press changed nothing
            // visible.
            window->update();
            const bool ok = QTest::qWaitFor([&drawn] { return drawn; });
            QObject::disconnect(frames);
            return ok;
        };
        // Into the first card, then one card at a time down to the far one.
        for (int presses = 0; presses < 40 && focusedCard().isEmpty(); ++presses) QVERIFY(tab());
        QCOMPARE(focusedCard(), QStringLiteral("episode-view-long-1-0"));
        // Each card's header and, in the open first card, its sources; then the next card.
        for (int card = 1; card <= kFar; ++card) {
            const QString before = focusedCard();
            // Up to four presses to move focus off the current card; it must then be on the next
            // index.
            for (int presses = 0; presses < 4 && focusedCard() == before; ++presses) QVERIFY(tab());
            QCOMPARE(focusedCard(), QStringLiteral("episode-view-long-1-%1").arg(card));
        }
        // The focused card is on screen.
        QQuickItem* far = item(QStringLiteral("episode-view-long-1-%1").arg(kFar));
        QVERIFY(far);
        // The far card's rectangle in scroller coordinates must lie wholly inside the viewport.
        const QRectF shown = far->mapRectToItem(scroller, QRectF(0, 0, far->width(), far->height()));
        QVERIFY2(shown.top() >= 0 && shown.bottom() <= scroller->height(), qPrintable(QString::number(shown.top())));
        // The page must have scrolled to bring the card into view.
        QVERIFY(scroller->property("contentY").toDouble() > 0);
        // Its saved copy marks it.
        QTRY_VERIFY(itemBelow(far, QStringLiteral("episodeDownloaded"))->isVisible());
        // Its neighbour, card 39, is not saved, so the mark follows the one saved URL and not the
        // position.
        QVERIFY(!itemBelow(item(QStringLiteral("episode-view-long-1-%1").arg(kFar - 1)),
                           QStringLiteral("episodeDownloaded"))->isVisible());
    }

    void description_data() {
        QTest::addColumn<MediaItem>("title");
        QTest::addColumn<bool>("folds");
        // film()'s five lines fold; series()'s single line leaves no toggle to show.
        QTest::newRow("five lines fold") << film() << true;
        QTest::newRow("one line does not") << series() << false;
    }

    void description() {
        QFETCH(MediaItem, title);
        QFETCH(bool, folds);
        QVERIFY(show(title, QSize(1100, 720)));
        auto* text = item(QStringLiteral("descriptionText"));
        auto* toggle = item(QStringLiteral("descriptionToggle"));
        QVERIFY(text && toggle);
        // Waits for layout, since whether the text is truncated is known only after it is laid
        // out.
        QTRY_COMPARE(toggle->isVisible(), folds);
        if (!folds) return;
        // Folded, the text stops at four lines and reports itself truncated.
        QCOMPARE(text->property("lineCount").toInt(), 4);
        QVERIFY(text->property("truncated").toBool());
        QCOMPARE(textOf(toggle), QStringLiteral("Read more"));
        view.click(toggle);
        QTRY_COMPARE(textOf(toggle), QStringLiteral("Show less"));
        QCOMPARE(text->property("lineCount").toInt(), 5);
        QVERIFY(view.screenshot(QStringLiteral("title-details-description-open")));
        view.click(toggle);
        // A second click folds it back to four lines.
        QTRY_COMPARE(text->property("lineCount").toInt(), 4);
    }

    void largeText() {
        // A narrow window at 1.4 times text size.
        QVERIFY(show(series(), QSize(420, 780), 1.4));
        auto* poster = item(QStringLiteral("titleDetailsPoster"));
        auto* info = item(QStringLiteral("titleDetailsInfo"));
        QVERIFY(poster && info);
        // At large text, the poster shrinks to 80 and stands above the info with at least 18
        // between them.
        QTRY_COMPARE(poster->width(), 80.0);
        // The poster stands above the info instead of beside it.
        QVERIFY(info->mapToItem(poster, QPointF(0, 0)).y() >= poster->height() + 18);
        // 14 grows to 19.6, past 19: the two actions are stacked.
        auto* primary = item(QStringLiteral("titleDetailsPrimary"));
        auto* secondary = item(QStringLiteral("titleDetailsSecondary"));
        // The secondary action's top is at or below the primary's bottom.
        QVERIFY(secondary->mapToItem(primary, QPointF(0, 0)).y() >= primary->height());
        QVERIFY(view.screenshot(QStringLiteral("title-details-large-text")));

        // The same page at normal text size, shown in a fresh scene. The pointers are fetched
        // again because the old items went with the old scene.
        QVERIFY(show(series(), QSize(420, 780)));
        poster = item(QStringLiteral("titleDetailsPoster"));
        info = item(QStringLiteral("titleDetailsInfo"));
        // At normal size the poster is 112 wide and sits beside the info, with a gap of at least
        // 18.
        QTRY_COMPARE(poster->width(), 112.0);
        QVERIFY(info->mapToItem(poster, QPointF(0, 0)).x() >= poster->width() + 18);
    }
};

SOLV_VIEW_TEST_MAIN(TitleDetailsViewTest)
#include "title_details_view_test.moc"
