// The episodes panel and the description section without a window: seasons and cards, the
// source buttons and what is saved of them, what a source button hands to the media action, the
// open cards, the four-line fold, and the header sizes of the details page.
#include <QFont>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/catalogue/description_section.h"
#include "app/catalogue/episodes_panel.h"
#include "app/catalogue/title_details.h"
#include "app/media/series_titles.h"
#include "platform/async/stream.h"
#include "tests/app/catalogue/details_doubles.h"

using namespace solv::catalogue;
using namespace solv::media;
using namespace solv::testing;
using solv::async::StreamController;

namespace {

// Reads one role of one row through data(), the same path the view uses.
QVariant cell(const EpisodesPanelModel& panel, int row, EpisodesPanelModel::Role role) {
    return panel.data(panel.index(row), role);
}

// Reads one role down every row, as strings, so a whole column compares in one step.
QStringList column(const EpisodesPanelModel& panel, EpisodesPanelModel::Role role) {
    QStringList values;
    for (int row = 0; row < panel.rowCount(); ++row) values.append(cell(panel, row, role).toString());
    return values;
}

// A "*" marks the selected chip: with season 3 picked the result is "Season 1", "Season 3*".
QStringList chipLabels(const EpisodesPanelModel& panel) {
    QStringList labels;
    for (const auto& chip : panel.seasonChips()) {
        const auto map = chip.toMap();
        labels.append(map.value("label").toString() + (map.value("selected").toBool() ? "*" : ""));
    }
    return labels;
}

// "label|subtitle|icon", with "!" after the highlighted one.
QStringList buttons(const EpisodesPanelModel& panel, int row) {
    // The "!" is added after the join, so "Watch 1|Main|play!" is the highlighted play button
    // labelled "Watch 1" with subtitle "Main".
    QStringList described;
    for (const auto& button : cell(panel, row, EpisodesPanelModel::SourceButtonsRole).toList()) {
        const auto map = button.toMap();
        described.append(QStringList{map.value("label").toString(), map.value("subtitle").toString(),
                                     map.value("icon").toString()}
                             .join('|') +
                         (map.value("highlighted").toBool() ? "!" : ""));
    }
    return described;
}

}  // namespace

// init() resets finder_ and starter_ for every test, and open() rebuilds the models on top of
// them. cleanup() drops the panel before the details and the stream.
class EpisodesPanelTest : public QObject {
    Q_OBJECT

    FakeFinder finder_;
    FakeStarter starter_;
    // The panel holds a raw pointer into details_. Every reset below therefore destroys panel_
    // before details_ is replaced or freed.
    std::unique_ptr<TitleDetailsModel> details_;
    std::unique_ptr<EpisodesPanelModel> panel_;

    // Rebuilt in init(). Live tests push new title records through it with add().
    std::unique_ptr<StreamController<std::optional<MediaItem>>> stream_;

    // Live: the record follows stream_.
    void open(const MediaItem& title, bool live = false) {
        // Drop the panel first, so it never points at the details model about to be replaced.
        panel_.reset();
        details_ = std::make_unique<TitleDetailsModel>();
        // watchTitle stays empty unless live is set. When set, every id gets the controller's
        // stream.
        TitleDetailsDeps deps{&starter_, &finder_, {}};
        if (live) deps.watchTitle = [this](const QString&) { return stream_->stream(); };
        details_->useDeps(std::move(deps));
        details_->setTitle(title);
        panel_ = std::make_unique<EpisodesPanelModel>();
        panel_->setDetails(details_.get());
    }

private slots:
    void init() {
        // Assigning fresh fakes clears savedUrls, the fail and hold flags, and every recorded call
        // left by the last test.
        finder_ = {};
        starter_ = {};
        stream_ = std::make_unique<StreamController<std::optional<MediaItem>>>();
    }

    void cleanup() {
        panel_.reset();
        details_.reset();
        stream_.reset();
    }

    // A pick of 0 means no selectSeason call at all. Expected numbers, labels and keys describe
    // the rows of the shown season.
    void seasons_data() {
        QTest::addColumn<MediaItem>("title");
        QTest::addColumn<int>("pick");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("count");

        // Episodes read without a season number are in season 1.
        QTest::newRow("no season numbers")
            << series({episode(1, "Pilot", {link("A", kW1)}), episode(1, "Second", {})}) << 0
            << QStringList{"Season 1*"} << QStringList{"01", "02"} << QStringList{"Pilot", "Second"}
            << QStringList{"episode-series-1-1-0", "episode-series-1-1-1"} << "2 episodes";
        // Eight season-1 episodes come before two of season 3. Their list indices 8 and 9 then
        // appear in the season-3 keys, while their numbers restart at "01".
        QList<MediaEpisode> long_;
        for (int i = 1; i <= 8; ++i) long_.append(episode(1, QStringLiteral("S1 E%1").arg(i), {}));
        long_.append(episode(3, "S3 E1", {}));
        long_.append(episode(3, "S3 E2", {}));
        QStringList firstNumbers, firstLabels, firstKeys;
        // Padding with a literal "0" works only because the expected numbers stay below 10. Keys
        // use the list index i, labels and numbers use i + 1.
        for (int i = 0; i < 8; ++i) {
            firstNumbers.append(QStringLiteral("0%1").arg(i + 1));
            firstLabels.append(QStringLiteral("S1 E%1").arg(i + 1));
            firstKeys.append(QStringLiteral("episode-series-1-1-%1").arg(i));
        }
        // No episode has season 2, so no chip for it appears between 1 and 3.
        QTest::newRow("seasons 1 and 3, first shown") << series(long_) << 0 << QStringList{"Season 1*", "Season 3"}
                                                      << firstNumbers << firstLabels << firstKeys << "8 episodes";
        // The ninth episode of the list is the first of its season.
        QTest::newRow("season 3 picked") << series(long_) << 3 << QStringList{"Season 1", "Season 3*"}
                                         << QStringList{"01", "02"} << QStringList{"S3 E1", "S3 E2"}
                                         << QStringList{"episode-series-1-3-8", "episode-series-1-3-9"}
                                         << "2 episodes";
        // Picking a season that no episode has leaves season 1 shown, the chips unchanged, and
        // selectedSeason at -1.
        QTest::newRow("a season that is not there is not picked")
            << series(long_) << 2 << QStringList{"Season 1*", "Season 3"} << firstNumbers << firstLabels << firstKeys
            << "8 episodes";
    }

    void seasons() {
        QFETCH(MediaItem, title);
        QFETCH(int, pick);
        open(title);
        // pick 0 skips the call, so the "no season numbers" row checks the panel's first state.
        if (pick) panel_->selectSeason(pick);
        QTEST(chipLabels(*panel_), "chips");
        QTEST(column(*panel_, EpisodesPanelModel::NumberRole), "numbers");
        QTEST(column(*panel_, EpisodesPanelModel::LabelRole), "labels");
        QTEST(column(*panel_, EpisodesPanelModel::TileKeyRole), "keys");
        QTEST(panel_->countText(), "count");
        // The page's "Watch now" follows the panel's season.
        QCOMPARE(details_->selectedSeason(), pick == 3 ? 3 : -1);
        // Only the first card starts open.
        for (int row = 0; row < panel_->rowCount(); ++row)
            QCOMPARE(cell(*panel_, row, EpisodesPanelModel::ExpandedRole).toBool(), row == 0);
        // The first chip is checked in every row, whether it is selected or not.
        const auto chip = panel_->seasonChips().value(0).toMap();
        QCOMPARE(chip.value("key").toString(), QStringLiteral("series-season-1"));
    }

    // saved lists the URLs the finder reports as saved. downloaded is the card's DownloadedRole
    // once that answer has arrived.
    void sourceButtons_data() {
        QTest::addColumn<MediaEpisode>("episode");
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("downloaded");

        // In this row and the next, a saved source keeps its icon. Its label becomes "Downloaded"
        // or "Play offline", and its subtitle becomes "Saved on this device".
        QTest::newRow("one of each") << episode(1, "E1", {link("Main", kW1)}, {link("Archive", kD1)})
                                     << QStringList{}
                                     << QStringList{"Watch 1|Main|play!", "Download 1|Archive|download"} << false;
        QTest::newRow("saved download")
            << episode(1, "E1", {link("Main", kW1)}, {link("Archive", kD1)}) << QStringList{kD1}
            << QStringList{"Watch 1|Main|play!", "Downloaded|Saved on this device|download"} << true;
        QTest::newRow("saved watch source")
            << episode(1, "E1", {link("Main", kW1), link("Mirror", kW2)}) << QStringList{kW1}
            << QStringList{"Play offline|Saved on this device|play!", "Watch 2|Mirror|play"} << true;
        // Buttons are numbered per kind in list order, so the kW3 link is "Download 2" because it
        // sits in the download list. Only "Watch 1" carries the highlight.
        QTest::newRow("only the first watch button stands out")
            << episode(1, "E1", {link("Main", kW1), link("Mirror", kW2)}, {link("Archive", kD1), link("Old", kW3)})
            << QStringList{}
            << QStringList{"Watch 1|Main|play!", "Watch 2|Mirror|play", "Download 1|Archive|download",
                           "Download 2|Old|download"}
            << false;
        QTest::newRow("no source") << episode(1, "E1", {}) << QStringList{} << QStringList{} << false;
        // With no watch link, no button is highlighted: the download does not take over the
        // highlight.
        QTest::newRow("download only, none highlighted")
            << episode(1, "E1", {}, {link("Archive", kD1)}) << QStringList{}
            << QStringList{"Download 1|Archive|download"} << false;
    }

    void sourceButtons() {
        QFETCH(MediaEpisode, episode);
        QFETCH(QStringList, saved);
        finder_.savedUrls = saved;
        open(series({episode}));
        // Waits until the finder has been asked once, so the saved state is in place before the
        // buttons are read.
        QTRY_COMPARE(finder_.asked.size(), 1);
        QTEST(buttons(*panel_, 0), "buttons");
        QTEST(cell(*panel_, 0, EpisodesPanelModel::DownloadedRole).toBool(), "downloaded");
    }

    void aSourceGoesToTheMediaActionWithItsEpisode() {
        // Labelled "Episode 3" but in season 2. The request title below uses the label as it
        // stands, not a number counted within the season.
        auto second = episode(2, "Episode 3", {link("Main", kW2)}, {link("Archive", kD1)});
        second.telegramUrl = QStringLiteral("https://t.me/chan/7");
        open(series({episode(1, "Episode 1", {link("Main", kW1)}), second}));
        // After switching to season 2, row 0 is the second episode of the list.
        panel_->selectSeason(2);
        QTRY_COMPARE(finder_.asked.size(), 1);

        // Watch: the post, then "Main"; download: the post, then "Archive".
        QCOMPARE(buttons(*panel_, 0).size(), 4);
        // Buttons run watch post, Main, download post, Archive, so index 3 is the Archive
        // download. The two out-of-range presses that follow start nothing, which leaves exactly
        // one request.
        panel_->pressSource(0, 3);
        panel_->pressSource(0, 5);  // no such button
        panel_->pressSource(4, 0);  // no such card
        QTRY_COMPARE(starter_.started.size(), 1);
        // The episode's own telegramUrl is sent, while the series' chat "chan" and message id 42
        // are left empty and zero. The media id and ingest URL still come from the series.
        const auto& request = starter_.started.first();
        QCOMPARE(request.action, ServerAction::download);
        QCOMPARE(request.source.sourceUrl, kD1);
        QCOMPARE(request.telegramUrl, second.telegramUrl);
        QVERIFY(request.telegramChat.isEmpty());
        QVERIFY(!request.telegramMessageId);
        QCOMPARE(request.source.mediaId, QStringLiteral("series-1"));
        QCOMPARE(request.ingestBaseUrl, QStringLiteral("https://ingest.example"));
        QCOMPARE(request.source.title, QStringLiteral("Neon Harbor - Season 2 \u00B7 Episode 3"));
        QVERIFY(request.source.seriesPlayback);
        // Index 1 is the episode's place in the whole episode list, not in season 2, where it is
        // first.
        QCOMPARE(request.source.seriesPlayback->episodeIndex(), 1);
        QCOMPARE(request.source.seriesPlayback->serverLabel(), QStringLiteral("Archive"));
        // Then the saved copies are read again.
        QTRY_COMPARE(finder_.asked.size(), 2);
    }

    void openCardsOutliveRedraws() {
        const auto e1 = episode(1, "E1", {link("A", kW1)});
        const auto e2 = episode(1, "E2", {link("B", kW2)});
        const auto e3 = episode(2, "E3", {link("C", kW3)});
        open(series({e1, e2, e3}), true);
        // Season 1 holds two cards: the first, open by default, is closed and the second is
        // opened.
        panel_->setExpanded(0, false);
        panel_->setExpanded(1, true);
        const auto expanded = [this] {
            QList<bool> values;
            for (int row = 0; row < panel_->rowCount(); ++row)
                values.append(cell(*panel_, row, EpisodesPanelModel::ExpandedRole).toBool());
            return values;
        };
        QCOMPARE(expanded(), (QList<bool>{false, true}));

        // A new record of the same title redraws the same cards in place.
        QSignalSpy resets(panel_.get(), &QAbstractItemModel::modelReset);
        // kW2 becomes saved, so card 1 turning downloaded shows the new record has been applied to
        // the rows.
        finder_.savedUrls = {kW2};
        stream_->add(series({e1, e2, e3}));
        QTRY_COMPARE(cell(*panel_, 1, EpisodesPanelModel::DownloadedRole).toBool(), true);
        // No model reset happened: the rows were updated in place, and that is what keeps each
        // card's open state.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(expanded(), (QList<bool>{false, true}));

        // Away to another season and back.
        panel_->selectSeason(2);
        // The single card of season 2 starts open. Coming back to season 1 restores its own open
        // and closed pair.
        QCOMPARE(expanded(), QList<bool>{true});
        panel_->selectSeason(1);
        QCOMPARE(expanded(), (QList<bool>{false, true}));
    }

    void seasonChoiceAfterANewRecord() {
        const auto e1 = episode(1, "E1", {link("A", kW1)});
        const auto e3 = episode(3, "E3", {link("C", kW3)});
        open(series({e1, e3}), true);
        panel_->selectSeason(3);

        // Season 3 still exists in this record, so the pick holds and the new E4 joins its cards.
        stream_->add(series({e1, e3, episode(3, "E4", {})}));
        QCOMPARE(panel_->shownSeason(), 3);
        QCOMPARE(column(*panel_, EpisodesPanelModel::LabelRole), (QStringList{"E3", "E4"}));
        // This record has no season 3, so the panel falls back to season 1 and the season-3 chip
        // disappears.
        stream_->add(series({e1}));
        QCOMPARE(panel_->shownSeason(), 1);
        QCOMPARE(chipLabels(*panel_), QStringList{"Season 1*"});
    }

    void description_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("overflows");

        // Text of only whitespace shows the placeholder. The "shown untrimmed" row shows that
        // other text keeps its outer spaces.
        QTest::newRow("blank") << " \n " << "No description added yet." << false;
        QTest::newRow("four lines") << "one\ntwo\nthree\nfour" << "one\ntwo\nthree\nfour" << false;
        QTest::newRow("five lines") << "one\ntwo\nthree\nfour\nfive" << "one\ntwo\nthree\nfour\nfive" << true;
        // "\r\n" breaks count as five lines, the same as "\n".
        QTest::newRow("five lines, Windows breaks") << "1\r\n2\r\n3\r\n4\r\n5" << "1\r\n2\r\n3\r\n4\r\n5" << true;
        // 200 words with no break still overflow at width 400 and 14-pixel type, so wrapped lines
        // count toward the four.
        QTest::newRow("one long paragraph") << QString("word ").repeated(200) << QString("word ").repeated(200)
                                            << true;
        QTest::newRow("shown untrimmed") << "  Told plainly.  " << "  Told plainly.  " << false;
    }

    void description() {
        QFETCH(QString, text);
        QFETCH(bool, overflows);
        DescriptionSectionModel section;
        QFont font;
        font.setPixelSize(14);
        section.setFont(font);
        section.setAvailableWidth(400);
        // Set before the text. Changing the key later is what resets the fold, as the end of this
        // test shows.
        section.setKey("description-a");
        section.setText(text);
        QTEST(section.shownText(), "shown");
        QCOMPARE(section.overflows(), overflows);
        QCOMPARE(section.maximumLineCount(), 4);
        QCOMPARE(section.toggleText(), QStringLiteral("Read more"));
        QCOMPARE(section.toggleIcon(), QStringLiteral("expand"));

        section.toggle();
        QVERIFY(section.expanded());
        // Unfolding raises the cap to a large line count rather than removing it.
        QVERIFY(section.maximumLineCount() > 1000);
        QCOMPARE(section.toggleText(), QStringLiteral("Show less"));
        QCOMPARE(section.toggleIcon(), QStringLiteral("collapse"));
        // The switch shows for the same texts either way.
        QCOMPARE(section.overflows(), overflows);

        // Another title starts folded.
        section.setKey("description-b");
        QVERIFY(!section.expanded());
        QCOMPARE(section.maximumLineCount(), 4);
    }

    // Overflow depends on the width and the font as well as the text: 40 words fit at 5000 but
    // overflow at 120.
    void descriptionFollowsItsWidth() {
        DescriptionSectionModel section;
        QFont font;
        font.setPixelSize(14);
        section.setFont(font);
        section.setText(QString("word ").repeated(40));
        // Not laid out yet: nothing to fold.
        QVERIFY(!section.overflows());
        section.setAvailableWidth(5000);
        QVERIFY(!section.overflows());
        section.setAvailableWidth(120);
        QVERIFY(section.overflows());
        // The font is changed after the width. At 5000 the words fit at either pixel size, so the
        // last check holds with the smaller font too.
        font.setPixelSize(4);
        section.setAvailableWidth(5000);
        section.setFont(font);
        QVERIFY(!section.overflows());
    }

    void headerLayout_data() {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<double>("textScale");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<double>("posterWidth");
        QTest::addColumn<double>("nameFontSize");
        QTest::addColumn<double>("sideMargin");

        // Both wide desktop rows share the 42 name size and 36 margin. Only the poster grows, from
        // 180 to 224 in the larger window.
        QTest::newRow("large desktop") << QSizeF(1280, 800) << 1.0 << "wide" << 224.0 << 42.0 << 36.0;
        QTest::newRow("desktop") << QSizeF(1100, 720) << 1.0 << "wide" << 180.0 << 42.0 << 36.0;
        // A wide window 480 tall is compact, and so is one 700 wide in landscape. Both get the
        // narrow poster of 112, a name size of 27 and a margin of 20.
        QTest::newRow("short and wide") << QSizeF(900, 480) << 1.0 << "wide compact" << 112.0 << 27.0 << 20.0;
        QTest::newRow("landscape below 720") << QSizeF(700, 480) << 1.0 << "wide compact" << 112.0 << 27.0 << 20.0;
        QTest::newRow("narrow") << QSizeF(420, 780) << 1.0 << "narrow" << 112.0 << 25.0 << 20.0;
        // 25 × 1.2 is 30: not more than 30.
        QTest::newRow("narrow, text 1.2") << QSizeF(420, 780) << 1.2 << "narrow" << 112.0 << 25.0 << 20.0;
        // At text scale 1.3 the narrow layout turns "large" and the poster shrinks to 80, while
        // the name size stays 25.
        QTest::newRow("narrow, large text") << QSizeF(420, 780) << 1.3 << "narrow large" << 80.0 << 25.0 << 20.0;
        // Text scale changes only the narrow layout: at scale 2 the wide desktop row matches scale
        // 1.
        QTest::newRow("wide ignores large text") << QSizeF(1100, 720) << 2.0 << "wide" << 180.0 << 42.0 << 36.0;
    }

    void headerLayout() {
        QFETCH(QSizeF, window);
        QFETCH(double, textScale);
        const auto layout = detailsHeaderLayout(window.width(), window.height(), textScale);
        // Builds "wide" or "narrow", then appends "compact" and "large" when those flags are set,
        // giving strings like "wide compact".
        QStringList shape{layout.wide ? "wide" : "narrow"};
        if (layout.compact) shape.append("compact");
        if (layout.largeText) shape.append("large");
        QTEST(shape.join(' '), "shape");
        QTEST(layout.posterWidth, "posterWidth");
        QTEST(layout.nameFontSize, "nameFontSize");
        QTEST(layout.sideMargin, "sideMargin");
    }

    void actionsSideBySide_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("textScale");
        QTest::addColumn<bool>("sideBySide");
        // 340 is side by side and 339 is not, so 340 is the smallest width that fits at scale 1.
        QTest::newRow("wide enough") << 340.0 << 1.0 << true;
        QTest::newRow("too narrow") << 339.0 << 1.0 << false;
        // The row names read the scale as 14-pixel text growing: 19/14 still fits at 600, and 1.5,
        // which gives 21, does not.
        QTest::newRow("14 becomes 19") << 600.0 << 19.0 / 14 << true;
        QTest::newRow("14 becomes 21") << 600.0 << 1.5 << false;
    }

    void actionsSideBySide() {
        QFETCH(double, width);
        QFETCH(double, textScale);
        QTEST(detailsActionsSideBySide(width, textScale), "sideBySide");
    }
};

// Creates the application and runs each private slot, once per row of its _data table.
QTEST_MAIN(EpisodesPanelTest)
#include "episodes_panel_test.moc"
