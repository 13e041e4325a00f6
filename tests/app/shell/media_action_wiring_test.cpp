// The start-up's adapters between the details screen, the media action and the downloads: a
// source shows as saved exactly when the saved-copy lookup finds its request, older saved files
// are offered in the real chooser and linked through the real history, the downloads page's
// "Play" hands the player its saved list, and without a bridge every vault step fails as missing
// files.
#include <QSignalSpy>
#include <QTest>

#include "app/catalogue/title_details.h"
#include "app/downloads/saved_video_chooser.h"
#include "app/media/series_titles.h"
#include "app/shell/media_action_wiring.h"
#include "platform/async/promise.h"
#include "tests/app/downloads/history_fixtures.h"
#include "tests/support/coro_wait.h"

using namespace solv;
using catalogue::SourceRequest;

namespace {

// Stands in for the history with a single saved movie: a vault path, the media id "harbour" and
// one source URL. savedSourcesAreTheFoundOnes builds its matching request from the same two
// values, so exactly that request can be found.
class OneSavedFilm final : public downloads::SavedCopySource {
public:
    // Each read builds the record anew, so callers never share state between reads.
    QCoro::Task<QList<downloads::SavedCopyRecord>> readSavedDownloads() override {
        downloads::SavedCopyRecord record;
        record.path = QStringLiteral("/vault/harbour.vesk");
        record.fields.contentScope = QStringLiteral("movie");
        record.fields.source.mediaId = QStringLiteral("harbour");
        record.fields.source.sourceUrl = QStringLiteral("https://media.example/harbour.mp4");
        co_return QList<downloads::SavedCopyRecord>{record};
    }
    // Every path counts as a vault file, so the one record is never dropped as missing.
    QCoro::Task<bool> isVaultFile(QString) override { co_return true; }
};

// Only the URL and media id are set. The default media id matches OneSavedFilm's record, so only
// the URL decides whether the request is found.
SourceRequest film(const QString& url, const QString& mediaId = QStringLiteral("harbour")) {
    SourceRequest request;
    request.url = url;
    request.mediaId = mediaId;
    return request;
}

// The root navigator: pages stack up; a chooser page runs the real chooser state with `onChooser`
// standing for the user; any other page closes at once.
class ChooserPages final : public playback::PageStack {
public:
    // Every route passed to open, in call order, chooser routes included; openedOf filters this by
    // route type.
    std::vector<media::routes::Route> opened;
    // Stands for the user on the chooser page. It is called without a check, so it must be set
    // before any chooser route opens.
    std::function<void(downloads::SavedVideoChooserModel&)> onChooser;
    // Starts at 2, the depth at which holdsTop reports the caller as on top. Each running open
    // adds one until it returns.
    int stackDepth = 2;

    // A chooser route runs the real chooser model and does not return until the model asks to
    // close. If onChooser never leads to closeRequested, the wait never ends. Any other route
    // returns at once, so its depth change is undone before the caller goes on.
    QCoro::Task<void> open(media::routes::Route route) override {
        opened.push_back(route);
        ++stackDepth;
        // get_if gives null for every other alternative, so only chooser routes take this branch.
        if (auto* chooser = std::get_if<media::routes::SavedVideoChooser>(&route)) {
            downloads::SavedVideoChooserModel model;
            async::Promise<void> closed;
            // The isDone guard keeps a second closeRequested from setting the promise again.
            QObject::connect(&model, &downloads::SavedVideoChooserModel::closeRequested, [closed]() mutable {
                if (!closed.isDone()) closed.setValue();
            });
            model.setRequest(*chooser);
            onChooser(model);
            co_await closed.wait();
        }
        // Depth drops back only after the chooser has closed, so holdsTop is false while it is
        // open.
        --stackDepth;
    }
    [[nodiscard]] int depth() const override { return stackDepth; }
    // The object is ignored: the caller holds the top only when no page opened here is still
    // running.
    [[nodiscard]] bool holdsTop(const QObject*) const override { return stackDepth == 2; }

    // Copies each opened route of alternative R, in the order opened. After a chooser and then a
    // player, openedOf<Player> has one entry.
    template <typename R>
    std::vector<R> openedOf() const {
        std::vector<R> found;
        for (const auto& route : opened) {
            if (const R* match = std::get_if<R>(&route)) found.push_back(*match);
        }
        return found;
    }
};

// Only the label is set; playingASavedVideoPassesTheSavedList builds its series contexts from
// these.
media::MediaEpisode episode(const QString& label) {
    media::MediaEpisode e;
    e.label = label;
    return e;
}

// A series long enough that working out its marks takes the UI thread far beyond a frame: every
// episode has three watch and three download sources of its own.
constexpr int kLongSeries = 2000;

QString sourceUrl(int episode, const QString& kind, int number) {
    return QStringLiteral("https://%1%2.example/e%3.mp4").arg(kind).arg(number).arg(episode);
}

// Season is 1 + i / 500 and the label counts from 1 within the season. Index 7 is season 1
// "Episode 8"; index 1999 is season 4 "Episode 500". Each episode gets W1 to W3 watch links and D1
// to D3 download links.
media::MediaItem longSeries() {
    media::MediaItem title;
    title.id = QStringLiteral("harbour-series");
    title.title = QStringLiteral("Neon Harbor");
    title.type = media::MediaType::series;
    title.ingestBaseUrl = QStringLiteral("https://ingest.example");
    for (int i = 0; i < kLongSeries; ++i) {
        media::MediaEpisode e;
        e.seasonNumber = 1 + i / 500;
        e.label = QStringLiteral("Episode %1").arg(i % 500 + 1);
        for (int n = 1; n <= 3; ++n) {
            e.watchLinks << media::MediaLink{QStringLiteral("W%1").arg(n), sourceUrl(i, "w", n)};
            e.downloadLinks << media::MediaLink{QStringLiteral("D%1").arg(n), sourceUrl(i, "d", n)};
        }
        title.episodes << e;
    }
    return title;
}

// The saved list as the history gives it; records whose path starts with "/gone/" are no vault files.
class SavedRecords final : public downloads::SavedCopySource {
public:
    // Returned unchanged on every read; reads counts the calls, so the test can tell when, and how
    // often, the index read the history.
    QList<downloads::SavedCopyRecord> records;
    int reads = 0;
    QCoro::Task<QList<downloads::SavedCopyRecord>> readSavedDownloads() override {
        ++reads;
        co_return records;
    }
    // Lets a row make its record vanish by moving its path under "/gone/".
    QCoro::Task<bool> isVaultFile(QString path) override {
        co_return !path.startsWith(QStringLiteral("/gone/"));
    }
};

// Saved sources as "episode index/url".
QStringList savedMarks(const catalogue::TitleDetailsModel& model) {
    QStringList marks;
    const media::MediaItem& title = model.current();
    for (int i = 0; i < title.episodes.size(); ++i) {
        const media::MediaEpisode& e = title.episodes.at(i);
        for (const media::MediaLink& link : catalogue::watchSources(e) + catalogue::downloadSources(e)) {
            if (model.isSaved(catalogue::requestForSource(title, link.url, &e)))
                marks << QStringLiteral("%1/%2").arg(i).arg(link.url);
        }
    }
    return marks;
}

}  // namespace

class MediaActionWiringTest : public QObject {
    Q_OBJECT

private slots:
    // Of the two requests, only the one matching the record's media id and URL comes back. An
    // empty request list gives an empty result.
    void savedSourcesAreTheFoundOnes() {
        const downloads::SavedDownloadIndex index(std::make_shared<OneSavedFilm>());
        shell::TitleSavedCopies finder(index);
        const SourceRequest saved = film(QStringLiteral("https://media.example/harbour.mp4"));
        const QList<SourceRequest> requests{
            film(QStringLiteral("https://media.example/other.mp4"), QStringLiteral("x")), saved};
        // waitFor runs the lookup's coroutine to its end before comparing.
        QCOMPARE(testing::waitFor(finder.findSavedCopies(requests)), QList<SourceRequest>{saved});
        QVERIFY(testing::waitFor(finder.findSavedCopies({})).isEmpty());
    }

    // The details of a long series mark the same sources as before, by the same rules; the refresh hands
    // the UI thread back before it builds a single request, and the marks follow.
    void longSeriesMarks_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("marks");
        const QString e7 = QStringLiteral("7/");
        // A record carrying the series context of episode 7 marks all six of that episode's
        // sources.
        QTest::newRow("the episode's own copy marks all its sources")
            << "context 7"
            << QStringList{e7 + sourceUrl(7, "w", 1), e7 + sourceUrl(7, "w", 2), e7 + sourceUrl(7, "w", 3),
                           e7 + sourceUrl(7, "d", 1), e7 + sourceUrl(7, "d", 2), e7 + sourceUrl(7, "d", 3)};
        // With the fields cleared, only the source URL remains, so just that one download link of
        // episode 1999 is marked.
        QTest::newRow("a copy without context marks its source only")
            << "source 1999 d2" << QStringList{QStringLiteral("1999/") + sourceUrl(1999, "d", 2)};
        const QString e8 = QStringLiteral("8/");
        // The context names episode 8 while the URL belongs to episode 7; the context decides, so
        // only episode 8's six sources are marked.
        QTest::newRow("a copy marks the episode of its context, not another one of the same source")
            << "context 8, source 7 w1"
            << QStringList{e8 + sourceUrl(8, "w", 1), e8 + sourceUrl(8, "w", 2), e8 + sourceUrl(8, "w", 3),
                           e8 + sourceUrl(8, "d", 1), e8 + sourceUrl(8, "d", 2), e8 + sourceUrl(8, "d", 3)};
        QTest::newRow("another series marks nothing") << "other series" << QStringList{};
        QTest::newRow("a file that is no vault file marks nothing") << "gone" << QStringList{};
    }

    void longSeriesMarks() {
        QFETCH(QString, record);
        QFETCH(QStringList, marks);
        const media::MediaItem title = longSeries();
        downloads::SavedCopyRecord saved;
        // The shared base record is a vault path, the title's id and episode scope; each row
        // overwrites parts of it.
        saved.path = QStringLiteral("/vault/copy.vesk");
        saved.fields.source.mediaId = title.id;
        saved.fields.contentScope = QStringLiteral("episode");
        if (record == "context 7") {
            saved.fields.source.seriesPlayback =
                media::seriesContextForEpisode(title, 7, QStringLiteral("W1"));
        } else if (record == "source 1999 d2") {
            // Clears the media id and scope as well, leaving only the source URL.
            saved.fields = {};
            saved.fields.source.sourceUrl = sourceUrl(1999, "d", 2);
        } else if (record == "context 8, source 7 w1") {
            saved.fields.source.seriesPlayback =
                media::seriesContextForEpisode(title, 8, QStringLiteral("W1"));
            saved.fields.source.sourceUrl = sourceUrl(7, "w", 1);
        } else if (record == "other series") {
            // A copy with the same episodes under another id, so only the series identity differs.
            media::MediaItem other = title;
            other.id = QStringLiteral("other-series");
            saved.fields.source.mediaId = other.id;
            saved.fields.source.seriesPlayback =
                media::seriesContextForEpisode(other, 7, QStringLiteral("W1"));
        } else {
            // The "/gone/" path makes SavedRecords report the file as no vault file.
            saved.path = QStringLiteral("/gone/copy.vesk");
            saved.fields.source.seriesPlayback =
                media::seriesContextForEpisode(title, 7, QStringLiteral("W1"));
        }
        auto source = std::make_shared<SavedRecords>();
        source->records = {saved};
        const downloads::SavedDownloadIndex index(source);
        shell::TitleSavedCopies finder(index);

        catalogue::TitleDetailsModel model;
        // Only the saved-copy lookup is wired; there are no actions and no watch callback.
        model.useDeps({.actions = nullptr, .savedCopies = &finder, .watchTitle = {}});
        model.setTitle(title);
        // The record is shown at once; its sources are not worked out inside this call.
        QCOMPARE(source->reads, 0);
        // All 2000 episodes are in place right after setTitle, before any lookup has read the
        // history.
        QCOMPARE(model.current().episodes.size(), kLongSeries);
        QSignalSpy marked(&model, &catalogue::TitleDetailsModel::stateChanged);
        // Up to a minute, since the marks for 2000 episodes are worked out after setTitle returns.
        QVERIFY(marked.wait(60000));
        // One read covers the whole series, not one per episode or source.
        QCOMPARE(source->reads, 1);
        QCOMPARE(savedMarks(model), marks);
    }

    // A title with an older saved file of the same name: the chooser is offered, and its answer
    // decides what opens. A linked file is found by the next lookup.
    void olderSavedFileThroughTheChooser_data() {
        QTest::addColumn<QString>("storedTitle");
        QTest::addColumn<QString>("answer");  // "use", "online", "back"
        QTest::addColumn<QString>("opened");  // "saved", "stream", ""
        QTest::newRow("picked") << "Neon Harbor" << "use" << "saved";
        QTest::newRow("online source") << "Neon Harbor" << "online" << "stream";
        QTest::newRow("back") << "Neon Harbor" << "back" << "";
        // The stored file carries another title, so no chooser is offered and the stream opens
        // directly.
        QTest::newRow("another title: not offered") << "Tide" << "" << "stream";
    }
    void olderSavedFileThroughTheChooser() {
        QFETCH(QString, storedTitle);
        QFETCH(QString, answer);
        QFETCH(QString, opened);
        // One vault file, old.vesk, whose stored record carries the row's title.
        downloads::testing::VaultFixture vault;
        const QString file = vault.vaultFile(QStringLiteral("old.vesk"));
        vault.setStored({downloads::testing::savedRecord(storedTitle, file).toJson()});
        // The index, linker, lookup and chooser all work over the same fixture history, so a link
        // made by the chooser is visible to the later lookup.
        const downloads::SavedDownloadIndex index(vault.history.savedCopySource());
        const downloads::SavedVideoLinker linker(vault.history);
        shell::IndexSavedCopies lookup(index);
        shell::HistorySavedDownloads saved(vault.history, linker);
        ChooserPages pages;
        shell::RouteSavedVideoChooser chooser(pages, linker);
        // Exactly one answer acts per row; open only returns once the chooser has asked to close.
        pages.onChooser = [answer](downloads::SavedVideoChooserModel& model) {
            QVERIFY(model.isActive());
            if (answer == QLatin1String("use")) model.useCandidate(0);
            if (answer == QLatin1String("online")) model.useOnlineSource();
            if (answer == QLatin1String("back")) model.back();
        };
        QObject view;
        playback::MediaActionServices services;
        // The generation stays 1, so the session counts as current for the whole action.
        services.sessionGeneration = [] { return 1; };
        services.isSessionCurrent = [](int generation) { return generation == 1; };
        services.navigator = &pages;
        services.savedCopies = &lookup;
        services.savedDownloads = &saved;
        // The same history adapter answers both for saved downloads and for legacy videos.
        services.legacyVideos = &saved;
        services.chooser = &chooser;
        services.vaultFolder = vault.folder;
        media::MediaActionRequest request;
        request.source = {.title = QStringLiteral("Neon Harbor"),
                          .mediaId = QStringLiteral("neon-harbor"),
                          .sourceUrl = QStringLiteral("https://media.example/neon.mp4")};
        request.caller = &view;
        // Runs the whole action, the chooser included, to its end.
        testing::waitFor(playback::startMediaAction(services, request));

        // The chooser is opened once in the rows that give an answer, and never in the row without
        // one.
        QCOMPARE(pages.openedOf<media::routes::SavedVideoChooser>().size(), std::size_t(answer.isEmpty() ? 0 : 1));
        const auto players = pages.openedOf<media::routes::Player>();
        QCOMPARE(players.size(), std::size_t(opened.isEmpty() ? 0 : 1));
        if (opened.isEmpty()) return;
        // "use" opens the old vault file as a local file; "online" opens the request's stream URL.
        QCOMPARE(players.front().url, opened == QLatin1String("saved") ? file : request.source.sourceUrl);
        QCOMPARE(players.front().isLocalFile, opened == QLatin1String("saved"));
        // Built from the request's URL and media id as a lookup would build it. It is found only
        // when picking the old file linked it to this request.
        const auto identity = media::buildMediaRequestIdentity(request.source.sourceUrl, {}, {},
                                                               {.mediaId = request.source.mediaId});
        const auto found = testing::waitFor(lookup.findSavedCopies({identity}));
        QCOMPARE(found.contains(identity.key()), opened == QLatin1String("saved"));
    }

    // The downloads page's "Play" opens the player with the page's saved list, so another saved
    // episode of the series has a source without a lookup.
    void playingASavedVideoPassesTheSavedList() {
        downloads::testing::VaultFixture vault;
        const QList<media::MediaEpisode> episodes{episode(QStringLiteral("Episode 1")),
                                                      episode(QStringLiteral("Episode 2"))};
        // Both contexts share the series and episode list and differ only in the episode index, 0
        // or 1.
        const media::SeriesPlaybackContext first(QStringLiteral("tide"), QStringLiteral("Tide"), episodes, 0, {});
        const media::SeriesPlaybackContext second(QStringLiteral("tide"), QStringLiteral("Tide"), episodes, 1, {});
        auto one = downloads::testing::savedRecord(QStringLiteral("Tide - Episode 1"), vault.vaultFile("one.vesk"));
        one.source.seriesPlayback = first;
        // Only the second record is given a saved time; the first keeps savedRecord's default.
        auto two = downloads::testing::savedRecord(QStringLiteral("Tide - Episode 2"), vault.vaultFile("two.vesk"),
                                                      QDateTime(QDate(2026, 6, 1), QTime(9, 0)));
        two.source.seriesPlayback = second;
        ChooserPages pages;
        QObject view;
        playback::MediaActionServices services;
        services.sessionGeneration = [] { return 1; };
        services.isSessionCurrent = [](int generation) { return generation == 1; };
        services.navigator = &pages;
        services.vaultFolder = vault.folder;
        // Plays record one while handing over both, as the downloads page does.
        testing::waitFor(shell::playSavedDownload(services, &view, one, {one, two}));

        const auto players = pages.openedOf<media::routes::Player>();
        QCOMPARE(players.size(), std::size_t(1));
        QCOMPARE(players.front().url, one.path);
        QVERIFY(players.front().isLocalFile);
        // The player carries the first record's context and, from the passed list, a source for
        // the second episode.
        QCOMPARE(players.front().source.seriesPlayback, std::optional(first));
        QVERIFY(players.front().hasEpisodeSource(second));

        const downloads::SavedVideoLinker linker(vault.history);
        // The history is stored with two before one; the first match must be two, with the second
        // context.
        vault.setStored({two.toJson(), one.toJson()});
        shell::HistorySavedDownloads saved(vault.history, linker);
        const auto matches = testing::waitFor(saved.loadSavedDownloads());
        QCOMPARE(matches.size(), 2);
        QCOMPARE(matches.at(0), (media::SavedCopyMatch{two.path, second}));
    }

    void vaultWithoutABridgeFailsAsMissingFiles() {
        // Built with no bridge: opening a lease and migrating both throw the missing-files
        // exception.
        shell::BridgeVault vault;
        QVERIFY_THROWS_EXCEPTION(downloads::ProtectedFilesMissingException,
                                 testing::waitFor(vault.openPlaybackLease(QStringLiteral("/vault/a.vesk"))));
        QVERIFY_THROWS_EXCEPTION(downloads::ProtectedFilesMissingException,
                                 testing::waitFor(vault.migrateToVault(QStringLiteral("/vault/a.mp4"))));
    }
};

// A core application without a GUI: no window is shown in these tests.
QTEST_GUILESS_MAIN(MediaActionWiringTest)
#include "media_action_wiring_test.moc"
