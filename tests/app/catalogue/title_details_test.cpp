// The title details model without a window: its texts and actions for films and series, the saved
// copies it asks for and applies, the live record and what it hands to the media action.
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "app/catalogue/title_details.h"
#include "app/media/series_titles.h"
#include "platform/async/promise.h"
#include "platform/async/stream.h"
#include "tests/app/catalogue/details_doubles.h"

using namespace solv::catalogue;
using namespace solv::media;
using solv::async::Promise;
using solv::async::StreamController;
using namespace solv::testing;

namespace {

// Collects each button's "label" entry in order. An entry that is not a map, or has no label,
// gives an empty string rather than being skipped, so the count of labels always equals the count
// of buttons.
QStringList labelsOf(const QVariantList& buttons) {
    QStringList labels;
    for (const auto& button : buttons) labels.append(button.toMap().value(QStringLiteral("label")).toString());
    return labels;
}

// Flattens an action map into label, subtitle and an "enabled"/"disabled" word so that a whole
// expected action fits in one QStringList column. A missing "enabled" entry reads as false and
// shows as "disabled".
QStringList describe(const QVariantMap& action) {
    return {action.value(QStringLiteral("label")).toString(), action.value(QStringLiteral("subtitle")).toString(),
            action.value(QStringLiteral("enabled")).toBool() ? QStringLiteral("enabled") : QStringLiteral("disabled")};
}

}  // namespace

// Every test builds its model through open() against the shared doubles, and init() resets those
// doubles before each test function so no recorded request or listener carries over.
class TitleDetailsTest : public QObject {
    Q_OBJECT

    FakeFinder finder_;
    // Records each request handed to the media action in started; the tests count and inspect
    // these.
    FakeStarter starter_;
    // Serves as the record stream for every watched id, so series-1 and series-2 in liveRecord
    // share it. It is recreated in init, which lets hasListener() speak for the current model
    // only.
    std::unique_ptr<StreamController<std::optional<MediaItem>>> stream_;
    // Ids passed to watchTitle, in call order; this shows when and for which title the model
    // subscribes.
    QStringList watchedIds_;

    // watchTitle stays empty unless live is set, so a plain open gives a model with no record
    // stream. useDeps must come before setTitle: liveRecord expects the subscription to have
    // happened by the time open returns.
    std::unique_ptr<TitleDetailsModel> open(const MediaItem& title, bool live = false) {
        auto model = std::make_unique<TitleDetailsModel>();
        TitleDetailsDeps deps{&starter_, &finder_, {}};
        if (live)
            deps.watchTitle = [this](const QString& id) {
                watchedIds_.append(id);
                return stream_->stream();
            };
        model->useDeps(std::move(deps));
        model->setTitle(title);
        return model;
    }

private slots:
    // Gives each test fresh fakes with nothing saved, no failure or hold, and an empty stream.
    void init() {
        finder_ = {};
        starter_ = {};
        stream_ = std::make_unique<StreamController<std::optional<MediaItem>>>();
        watchedIds_.clear();
    }

    // Each row gives a film, the URLs the finder reports as saved, and the texts expected on the
    // page once that answer has been applied.
    void filmActions_data() {
        QTest::addColumn<MediaItem>("title");
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("primary");
        QTest::addColumn<QStringList>("secondary");
        QTest::addColumn<QString>("sourcesSubtitle");
        QTest::addColumn<QStringList>("watchButtons");
        QTest::addColumn<QStringList>("downloadButtons");

        const QString on = QStringLiteral("enabled"), off = QStringLiteral("disabled");
        // With no source at all, both actions are disabled with empty subtitles, and the counts
        // read zero.
        QTest::newRow("no source") << film() << QStringList{} << QStringList{"Watch now", "", off}
                                   << QStringList{"Download", "", off} << "0 watch \u00B7 0 download" << QStringList{}
                                   << QStringList{};
        QTest::newRow("one watch source")
            << film({link("Server A", kW1)}) << QStringList{} << QStringList{"Watch now", "", on}
            << QStringList{"Download", "", off} << "1 watch \u00B7 0 download" << QStringList{"Watch now"}
            << QStringList{};
        // Several watch sources are numbered "Watch 1" to "Watch 3", while a lone source in a
        // group keeps the plain action name, as the single "Download" shows.
        QTest::newRow("three watch sources, one download")
            << film({link("A", kW1), link("B", kW2), link("C", kW3)}, {link("D", kD1)}) << QStringList{}
            << QStringList{"Watch now", "", on} << QStringList{"Download", "", on} << "3 watch \u00B7 1 download"
            << QStringList{"Watch 1", "Watch 2", "Watch 3"} << QStringList{"Download"};
        // A saved download turns both the primary and the secondary action into offline play, even
        // though the film has no watch source.
        QTest::newRow("only download saved")
            << film({}, {link("D", kD1)}) << QStringList{kD1}
            << QStringList{"Play offline", "Downloaded on this device", on}
            << QStringList{"Downloaded", "Tap to play offline", on} << "0 watch \u00B7 1 download" << QStringList{}
            << QStringList{"Downloaded"};
        // Only the button for the saved source changes to "Play offline"; the other keeps its
        // numbered label "Watch 1".
        QTest::newRow("second watch saved")
            << film({link("A", kW1), link("B", kW2)}) << QStringList{kW2}
            << QStringList{"Play offline", "Downloaded on this device", on}
            << QStringList{"Downloaded", "Tap to play offline", on} << "2 watch \u00B7 0 download"
            << QStringList{"Watch 1", "Play offline"} << QStringList{};
    }

    void filmActions() {
        QFETCH(MediaItem, title);
        QFETCH(QStringList, saved);
        QFETCH(QStringList, primary);
        QFETCH(QStringList, secondary);
        // Set before open, because the model asks the finder for saved copies as soon as it gets
        // the title.
        finder_.savedUrls = saved;
        auto model = open(title);
        QVERIFY(!model->episodic());
        // QTRY because the saved-copy answer is applied later. Until then the primary action still
        // shows the unsaved text.
        QTRY_COMPARE(describe(model->primaryAction()), primary);
        QCOMPARE(describe(model->secondaryAction()), secondary);
        QTEST(model->sourcesSubtitle(), "sourcesSubtitle");
        QTEST(labelsOf(model->watchSourceButtons()), "watchButtons");
        QTEST(labelsOf(model->downloadSourceButtons()), "downloadButtons");

        // Both buttons hand the saved source on when there is one, else their first source.
        model->pressPrimary();
        model->pressSecondary();
        // The finder is asked once on open and once more after each started action. For example,
        // "one watch source" starts only the primary action, so it expects 2 lookups; "no source"
        // starts nothing and expects 1.
        QTRY_COMPARE(finder_.asked.size(), 1 + starter_.started.size());
        // Each row saves at most one URL, so only the first one matters.
        const QString savedUrl = saved.isEmpty() ? QString() : saved.first();
        // With nothing saved, the URLs go unchecked here; filmActionCarriesTheTitle checks which
        // source is used in that case.
        for (const auto& request : starter_.started) {
            if (!savedUrl.isEmpty()) QCOMPARE(request.source.sourceUrl, savedUrl);
        }
        // Pressing a disabled action starts nothing. "three watch sources, one download" has both
        // actions enabled and so expects 2 starts.
        QCOMPARE(starter_.started.size(), int(primary.last() == "enabled") + int(secondary.last() == "enabled"));
    }

    // A saved download button says it is saved. An unsaved watch button instead uses the link's
    // name, "A", as its subtitle.
    void savedSourceButtonsSayTheyAreSaved() {
        finder_.savedUrls = {kD1};
        auto model = open(film({link("A", kW1)}, {link("Mirror", kD1)}));
        QTRY_COMPARE(labelsOf(model->downloadSourceButtons()), QStringList{"Downloaded"});
        QCOMPARE(model->downloadSourceButtons().first().toMap().value("subtitle").toString(),
                 QStringLiteral("Saved on this device"));
        QCOMPARE(model->watchSourceButtons().first().toMap().value("subtitle").toString(), QStringLiteral("A"));
    }

    // pressSource takes a group and an index: group 0 is watch and group 1 is download, as the
    // actions asserted below show.
    void filmActionCarriesTheTitle() {
        auto model = open(film({link("A", kW1), link("B", kW2)}, {link("D", kD1)}));
        model->pressSource(0, 1);
        model->pressSource(1, 0);
        // An index past the end of the group starts nothing, which is why two starts are expected
        // and not three.
        model->pressSource(1, 5);  // no such button
        QTRY_COMPARE(starter_.started.size(), 2);
        const auto& watch = starter_.started.at(0);
        QCOMPARE(watch.source.sourceUrl, kW2);
        QCOMPARE(watch.action, ServerAction::watch);
        // These fields come from the film() fixture and carry the title's post and ingest base
        // into the request.
        QCOMPARE(watch.source.title, QStringLiteral("Quiet Tide"));
        QCOMPARE(watch.telegramChat, QStringLiteral("chan"));
        QCOMPARE(watch.telegramMessageId, std::optional<qint64>(42));
        QCOMPARE(watch.ingestBaseUrl, QStringLiteral("https://ingest.example"));
        QCOMPARE(watch.source.mediaId, QStringLiteral("film-1"));
        QVERIFY(!watch.source.seriesPlayback);
        QCOMPARE(starter_.started.at(1).source.sourceUrl, kD1);
        QCOMPARE(starter_.started.at(1).action, ServerAction::download);
        // Each finished action re-reads the saved copies.
        QTRY_COMPARE(finder_.asked.size(), 3);
    }

    void seriesActions_data() {
        QTest::addColumn<MediaItem>("title");
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<int>("season");
        QTest::addColumn<QStringList>("primary");
        QTest::addColumn<QString>("playedUrl");

        const QString on = QStringLiteral("enabled"), off = QStringLiteral("disabled");
        // Season 1 episode with watch link A and download D. It is shared by every row so that kD1
        // can be saved in the last row.
        const auto e1 = episode(1, "Episode 1", {link("A", kW1)}, {link("D", kD1)});
        QTest::newRow("one season names no season")
            << series({e1, episode(1, "Episode 2", {link("B", kW2)})}) << QStringList{} << -1
            << QStringList{"Watch now", "Episode 1", on} << kW1;
        // Once a second season exists, even season 1's subtitle names its season.
        QTest::newRow("a second season names seasons")
            << series({e1, episode(2, "Episode 1", {link("B", kW2)})}) << QStringList{} << -1
            << QStringList{"Watch now", "Season 1 \u00B7 Episode 1", on} << kW1;
        // In season 2, Episode 1 has only a download, so the primary action passes over it to
        // Episode 2 and plays kW2.
        QTest::newRow("chosen season skips episodes without watch source")
            << series({e1, episode(2, "Episode 1", {}, {link("D", kW3)}), episode(2, "Episode 2", {link("B", kW2)})})
            << QStringList{} << 2 << QStringList{"Watch now", "Season 2 \u00B7 Episode 2", on} << kW2;
        // No episode in season 2 has a watch link, so the action is disabled and playedUrl is
        // empty to say nothing should start.
        QTest::newRow("no watch source in the season")
            << series({e1, episode(2, "Episode 1", {}, {link("D", kW3)})}) << QStringList{} << 2
            << QStringList{"Watch now", "", off} << QString();
        QTest::newRow("saved download plays offline")
            << series({e1}) << QStringList{kD1} << -1 << QStringList{"Play offline", "Episode 1", on} << kD1;
    }

    // A season of -1 in the data means none is selected, and selectedSeason() must then also
    // report -1.
    void seriesActions() {
        QFETCH(MediaItem, title);
        QFETCH(QStringList, saved);
        QFETCH(int, season);
        QFETCH(QStringList, primary);
        QFETCH(QString, playedUrl);
        finder_.savedUrls = saved;
        auto model = open(title);
        QVERIFY(model->episodic());
        if (season > 0) model->selectSeason(season);
        QCOMPARE(model->selectedSeason(), season);
        QTRY_COMPARE(describe(model->primaryAction()), primary);
        // For an episodic title, the secondary action always opens the episode list and never
        // starts a download.
        QCOMPARE(describe(model->secondaryAction()), (QStringList{"Episodes", "", "enabled"}));

        // Pressing the secondary action emits episodesRequested at once and starts nothing.
        QSignalSpy scroll(model.get(), &TitleDetailsModel::episodesRequested);
        model->pressSecondary();
        QCOMPARE(scroll.size(), 1);
        model->pressPrimary();
        if (playedUrl.isEmpty()) {
            QCOMPARE(starter_.started.size(), 0);
            return;
        }
        QTRY_COMPARE(starter_.started.size(), 1);
        const auto& request = starter_.started.first();
        QCOMPARE(request.source.sourceUrl, playedUrl);
        QCOMPARE(request.action, ServerAction::watch);
        // Unlike a film's request, an episode's request carries no post, only the series playback
        // context.
        QVERIFY(request.telegramChat.isEmpty());
        QVERIFY(!request.telegramMessageId);
        QVERIFY(request.source.seriesPlayback);
        QCOMPARE(request.source.title, solv::media::seriesPlaybackTitle(*request.source.seriesPlayback));
        // The played title is the series name followed by the episode label that the primary
        // action shows as its subtitle.
        QCOMPARE(request.source.title, QStringLiteral("Neon Harbor - ") + primary.at(1));
    }

    // A series with no episodes is treated as a film for its actions, but its kind text still says
    // SERIES.
    void seriesWithoutEpisodesIsShownLikeAFilm() {
        auto model = open(series({}));
        QVERIFY(!model->episodic());
        QCOMPARE(model->kindText(), QStringLiteral("SERIES"));
        QCOMPARE(model->secondaryAction().value("label").toString(), QStringLiteral("Download"));
    }

    // Episodes in seasons 1, 3 and 3 give "3 episodes", "2 seasons" and the distinct seasons {1,
    // 3}. The blank genre is dropped, and a blank description is replaced by the placeholder.
    void headerTexts() {
        MediaItem item = series({episode(1, "E1", {}), episode(3, "E2", {}), episode(3, "E3", {})});
        item.genres = {QStringLiteral("Drama"), QStringLiteral("  "), QStringLiteral("Crime")};
        item.description = QStringLiteral("  ");
        auto model = open(item);
        const QVariantList chips{QVariantMap{{"text", "HD"}, {"selected", true}},
                                 QVariantMap{{"text", "3 episodes"}, {"selected", true}},
                                 QVariantMap{{"text", "2 seasons"}, {"selected", false}}};
        QCOMPARE(model->infoChips(), chips);
        QCOMPARE(model->genreChips(), (QStringList{"Drama", "Crime"}));
        QCOMPARE(model->seasons(), (QList<int>{1, 3}));
        QCOMPARE(model->descriptionText(), QStringLiteral("No description added yet."));
        QCOMPARE(model->transitionTag(), QStringLiteral("poster-series-1"));

        // With a blank quality and the movie type, no chips remain even though episodes are still
        // present. A description that is not blank is kept as given, spaces included.
        item.quality = QStringLiteral(" ");
        item.type = MediaType::movie;
        item.description = QStringLiteral(" Told plainly. ");
        auto plain = open(item);
        QCOMPARE(plain->infoChips(), QVariantList{});
        QCOMPARE(plain->descriptionText(), QStringLiteral(" Told plainly. "));
        QCOMPARE(plain->kindText(), QStringLiteral("MOVIE"));
    }

    // seasonNumber 0 marks a request for the title's own sources. Episode requests carry their
    // episode's season number.
    void savedCopyRequests_data() {
        QTest::addColumn<MediaItem>("title");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QList<int>>("seasonNumbers");

        MediaItem filmWithEpisode = film({link("A", kW1)}, {link("D", kD1)});
        filmWithEpisode.episodes = {episode(2, "Extra", {link("B", kW2)})};
        // A film lists its watch sources, then its download sources, then those of any episode.
        QTest::newRow("film: its sources, then any episode's")
            << filmWithEpisode << QStringList{kW1, kD1, kW2} << QList<int>{0, 0, 2};
        MediaItem show = series({episode(1, "E1", {link("B", kW2)}, {link("D", kD1)})});
        show.watchLinks = {link("A", kW1)};
        // A series ignores its own watch links and lists only its episodes' sources.
        QTest::newRow("series: only its episodes'") << show << QStringList{kW2, kD1} << QList<int>{1, 1};
    }

    void savedCopyRequests() {
        QFETCH(MediaItem, title);
        QStringList urls;
        QList<int> seasons;
        for (const auto& request : solv::catalogue::savedCopyRequests(title)) {
            urls.append(request.url);
            seasons.append(request.seasonNumber);
            QCOMPARE(request.mediaId, title.id);
            QCOMPARE(request.ingestBaseUrl, title.ingestBaseUrl);
            // Only a title's own request names its post.
            QCOMPARE(request.telegramChat, request.seasonNumber == 0 ? title.telegramChat : QString());
            QCOMPARE(request.telegramMessageId.has_value(), request.seasonNumber == 0);
            QCOMPARE(request.episodeLabel.isEmpty(), request.seasonNumber == 0);
        }
        QTEST(urls, "urls");
        QTEST(seasons, "seasonNumbers");
    }

    // A failed lookup is treated as nothing saved, even though kW1 would have matched.
    void failingLookupShowsNothingSaved() {
        finder_.savedUrls = {kW1};
        finder_.fail = true;
        auto model = open(film({link("A", kW1)}));
        QTRY_COMPARE(finder_.asked.size(), 1);
        QCOMPARE(labelsOf(model->watchSourceButtons()), QStringList{"Watch now"});
    }

    void onlyTheNewestRefreshApplies() {
        finder_.savedUrls = {kW1};
        // hold keeps each lookup's promise in pending, so the test decides when and in what order
        // answers arrive.
        finder_.hold = true;
        auto model = open(film({link("A", kW1)}));
        // The requests are listed on the pool first.
        QTRY_COMPARE(finder_.pending.size(), 1);
        QSignalSpy state(model.get(), &TitleDetailsModel::stateChanged);
        auto newest = model->refreshSavedCopies();
        QTRY_COMPARE(finder_.pending.size(), 2);
        // The newer lookup answers first with nothing saved; this applies and emits stateChanged
        // once.
        finder_.pending.at(1).setValue(QList<SourceRequest>{});
        QTRY_COMPARE(state.size(), 1);
        // The older answer arrives last and is dropped.
        finder_.pending.at(0).setValue(QList<SourceRequest>{requestForSource(model->current(), kW1)});
        QTRY_COMPARE(finder_.pending.at(0).isDone(), true);
        // Flushes any queued work from the completed promise before checking that nothing changed.
        QCoreApplication::processEvents();
        QCOMPARE(labelsOf(model->watchSourceButtons()), QStringList{"Watch now"});
        QCOMPARE(state.size(), 1);

        // An answer that arrives after the page closed is dropped.
        auto late = model->refreshSavedCopies();
        // The model is destroyed while its lookup is still pending. No assertion follows: the test
        // passes as long as completing the promise afterwards causes no error.
        model.reset();
        finder_.pending.last().setValue(QList<SourceRequest>{});
        QCoreApplication::processEvents();
    }

    void liveRecord() {
        const auto e1 = episode(1, "E1", {link("A", kW1)});
        const auto e2 = episode(2, "E2", {link("B", kW2)});
        // Opening with live set subscribes right away, using the title's id.
        auto model = open(series({e1, e2}), true);
        QCOMPARE(watchedIds_, QStringList{"series-1"});
        model->selectSeason(2);
        QTRY_COMPARE(finder_.asked.size(), 1);

        // The same title again, as a new record: the season stays and the saved copies are re-read.
        MediaItem update = series({e1, e2});
        update.description = QStringLiteral("Now with a description.");
        // A new record is applied synchronously, without QTRY, and keeps the chosen season because
        // season 2 still exists.
        stream_->add(update);
        QCOMPARE(model->descriptionText(), update.description);
        QCOMPARE(model->selectedSeason(), 2);
        // Each new record also triggers a fresh saved-copy lookup.
        QTRY_COMPARE(finder_.asked.size(), 2);

        // None and errors leave the record as it is.
        stream_->add(std::nullopt);
        stream_->addError(std::make_exception_ptr(std::runtime_error("offline")));
        QCOMPARE(model->descriptionText(), update.description);

        // The chosen season vanished.
        stream_->add(series({e1}));
        QCOMPARE(model->selectedSeason(), -1);

        // Another title as input: shown at once and followed on its own stream.
        model->selectSeason(1);
        MediaItem other = series({e1});
        other.id = QStringLiteral("series-2");
        // Setting a different title shows it at once, clears the season chosen just before and
        // subscribes again with the new id.
        model->setTitle(other);
        QCOMPARE(model->id(), QStringLiteral("series-2"));
        QCOMPARE(model->selectedSeason(), -1);
        QCOMPARE(watchedIds_, (QStringList{"series-1", "series-2"}));

        // Destroying the model must remove its listener from the stream.
        model.reset();
        QVERIFY(!stream_->hasListener());
    }

    void noStreamKeepsTheGivenRecord() {
        auto model = std::make_unique<TitleDetailsModel>();
        // A watchTitle that throws must not stop setTitle: the given record is still shown, and
        // the exception must not reach the test.
        model->useDeps({&starter_, &finder_, [](const QString&) -> solv::async::Stream<std::optional<MediaItem>> {
                            throw std::runtime_error("no repository");
                        }});
        model->setTitle(film({link("A", kW1)}));
        QCOMPARE(model->name(), QStringLiteral("Quiet Tide"));
        QCOMPARE(labelsOf(model->watchSourceButtons()), QStringList{"Watch now"});
    }

    void withoutMediaActionNothingStarts() {
        auto model = std::make_unique<TitleDetailsModel>();
        // Empty deps means no starter and no finder. Pressing must then do nothing and leave the
        // action as it was.
        model->useDeps({});
        model->setTitle(film({link("A", kW1)}));
        model->pressPrimary();
        QCoreApplication::processEvents();
        QCOMPARE(model->primaryAction().value("label").toString(), QStringLiteral("Watch now"));
    }

    void episodeNames_data() {
        QTest::addColumn<QList<MediaEpisode>>("episodes");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("label");
        const auto a = episode(1, "Episode 1", {link("A", kW1)});
        // The label uses the episode's own name, "Episode 3", and does not count episodes.
        const auto b = episode(2, "Episode 3", {link("B", kW2)});
        QTest::newRow("one season") << QList<MediaEpisode>{a} << 0 << "Episode 1";
        QTest::newRow("first of two seasons") << QList<MediaEpisode>{a, b} << 0 << "Season 1 \u00B7 Episode 1";
        QTest::newRow("second season") << QList<MediaEpisode>{a, b} << 1 << "Season 2 \u00B7 Episode 3";
    }

    void episodeNames() {
        QFETCH(QList<MediaEpisode>, episodes);
        QFETCH(int, index);
        QFETCH(QString, label);
        MediaItem show = series(episodes);
        // The index picks the episode and "A" is passed through as the server label.
        const auto context = solv::media::seriesContextForEpisode(show, index, QStringLiteral("A"));
        QCOMPARE(context.serverLabel(), QStringLiteral("A"));
        QCOMPARE(context.seriesId(), QStringLiteral("series-1"));
        QCOMPARE(solv::media::episodeDisplayLabel(context), label);
        QCOMPARE(solv::media::seriesPlaybackTitle(context), QStringLiteral("Neon Harbor - ") + label);
    }
};

// Runs under QCoreApplication, because the model is tested without any window.
QTEST_GUILESS_MAIN(TitleDetailsTest)
#include "title_details_test.moc"
