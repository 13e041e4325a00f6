// The downloads page: the title rules of its thumbnails, the saved list's states and actions
// without a window, then the page in a window, with screenshots.
#include <QtQml/qqmlextensionplugin.h>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include "app/downloads/downloads_screen.h"
#include "app/ui/app_theme.h"
#include "app/ui/notices.h"
#include "app/ui/view_services.h"
#include "tests/app/downloads/history_fixtures.h"
#include "tests/support/page_measures.h"
#include "tests/support/poster_stand_ins.h"
#include "tests/support/qml_scene.h"
#include "tests/support/recording_navigator.h"
#include "tests/support/thumbnail_cases.h"

// Imports the three statically linked QML plugins so the scenes' Solvantine imports, and
// DownloadsPage.qml from the qrc path, can be found.
Q_IMPORT_QML_PLUGIN(Solvantine_DownloadsPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv::downloads;
using namespace solv::downloads::testing;
using solv::media::MediaItem;

// Lets DownloadEntry travel in a QVariant, which QTest::addColumn<DownloadEntry> and QFETCH in
// statusLines and page need.
Q_DECLARE_METATYPE(solv::downloads::DownloadEntry)

namespace {

// Builds a catalogue item whose id is the lowercased title, e.g. "Night Train" gives id "night
// train"; only title and posterUrl are matched on by the tests.
MediaItem titled(const QString& title, const QString& poster) {
    MediaItem item;
    item.id = title.toLower();
    item.title = title;
    item.posterUrl = poster;
    return item;
}

// The two posters that savedTitles and savedListWithBorrowedPosters expect a saved title to
// borrow; tests that must not borrow clear their copy instead.
const QList<MediaItem> kCatalogue{titled("Night Train", "https://img.example/night.jpg"),
                                  titled("Tide", "https://img.example/tide.jpg")};

// The page's services over a vault fixture; the catalogue answers kCatalogue.
struct Services {
    // Supplies the history, bridge and folder the services are built over, and holds the stored
    // records that store() replaces.
    VaultFixture vault;
    // Records the navigation the page asks for, so no real route is pushed.
    solv::testing::RecordingNavigator navigator;
    // Created without a parent; playAndDelete and page read its text() to see the deletion notice.
    solv::ui::Notices notices{nullptr};
    // Counts each call of the catalogue lambda; firstLoadThenEmpty expects 0 when no saved record
    // needs a poster.
    int catalogueReads = 0;
    // A per-fixture copy of kCatalogue, so a test can clear it without touching the constant.
    QList<MediaItem> catalogue = kCatalogue;
    // The download state the model watches; tests drive the page by setting its entries and
    // current values.
    std::shared_ptr<DownloadState> downloads = std::make_shared<DownloadState>();
    // Both generation lambdas below read this field, so a test could move it to make earlier
    // generations compare unequal.
    int generation = 1;
    // Declared after every field it refers to, so those are already constructed when the lambdas
    // and the DownloadService are built; the lambdas capture this, so the services must not
    // outlive the fixture.
    DownloadsViewServices services{
        navigator,
        notices,
        vault.history,
        [this]() -> QCoro::Task<QList<MediaItem>> {
            // Each catalogue read counts once and returns the current contents of the catalogue
            // field.
            ++catalogueReads;
            co_return catalogue;
        },
        DownloadService(downloads, std::shared_ptr<VaultBridge>(std::shared_ptr<VaultBridge>(), &vault.bridge),
                        vault.history.registrar(), vault.folder),
        [this] { return generation; },
        [this](int g) { return g == generation; },
    };

    // Replaces the whole stored list: each record is serialised with toJson and handed to the
    // vault as one element, which the model sees on its next load.
    void store(const QList<SavedDownload>& records) {
        QStringList elements;
        for (const SavedDownload& r : records) elements.append(r.toJson());
        vault.setStored(elements);
    }
};

// A download as the manager lists it: `received` of `total` bytes (-1: unknown).
DownloadEntry entry(const QString& title, qint64 received, qint64 total) {
    // Derives id, url and target path from the lowercased title, so two entries with the same
    // title share an id.
    DownloadEntry e;
    e.source.title = title;
    e.id = "download-" + title.toLower();
    e.url = "https://cdn.example/" + title.toLower() + ".mp4";
    e.targetPath = "/v/" + title.toLower() + ".vesk";
    e.receivedBytes = received;
    e.totalBytes = total;
    // Progress is set only when the total is known and positive: 1 MiB of 4 MiB gives 0.25, which
    // activeCards checks on its first card; a total of -1 leaves the default.
    if (total > 0) e.progress = double(received) / double(total);
    // The default status text; the "nothing received yet" row expects this text back as the status
    // line.
    e.statusText = "Preparing protected download...";
    return e;
}

// Nothing received and size unknown (-1), with the queued flag set.
DownloadEntry queued(const QString& title) {
    DownloadEntry e = entry(title, 0, -1);
    e.queued = true;
    return e;
}

// 3 MiB of 8 MiB gives progress 0.375, which the status rows show as "38%" and "3.0 MB / 8.0 MB •
// Paused".
DownloadEntry paused(const QString& title) {
    DownloadEntry e = entry(title, 3 * 1024 * 1024, 8 * 1024 * 1024);
    e.paused = true;
    e.statusText = "Download paused";
    return e;
}

// Size unknown and an error set; the card's errorText is expected to carry this exception's
// message.
DownloadEntry failed(const QString& title) {
    DownloadEntry e = entry(title, 0, -1);
    e.statusText = "Download failed";
    e.error = std::make_exception_ptr(DownloadException("The server returned an error page instead of a video."));
    return e;
}

// The cards as the page's delegates see them: each row's roles by name.
QVariantList activeCardsOf(DownloadsScreenModel& model) {
    QVariantList cards;
    solv::ui::KeyedListModel* active = model.activeDownloads();
    const QHash<int, QByteArray> roles = active->roleNames();
    for (int row = 0; row < active->rowCount(); ++row) {
        QVariantMap card;
        for (auto role = roles.cbegin(); role != roles.cend(); ++role)
            card.insert(QString::fromLatin1(role.value()), active->data(active->index(row), role.key()));
        cards.append(card);
    }
    return cards;
}

// Tolerates a null item by returning an empty string, so a missing label fails a comparison
// instead of crashing.
QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

// The downloads page pushed on a navigator under the theme's Material colours, as the root frame
// gives them to every route.
const QByteArray kPageScene =
    "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\nimport Solvantine.Ui\n"
    "StackView {\n"
    "    Material.theme: AppTheme.dark ? Material.Dark : Material.Light\n"
    "    Material.primary: AppTheme.primary\n"
    "    Material.accent: AppTheme.accent\n"
    "    Material.foreground: AppTheme.foreground\n"
    "    Material.background: AppTheme.pageBackground\n"
    "    initialItem: Item {}\n"
    "    Component.onCompleted: push(\"qrc:/qt/qml/Solvantine/Downloads/DownloadsPage.qml\", {},\n"
    "                                StackView.Immediate)\n"
    "}\n";

// Sets the singleton theme notifier that AppTheme follows; page() sets it back to dark at its end
// so later tests do not start in light.
void setTheme(bool dark) {
    solv::ui::ThemeModeNotifier::instance().setValue(dark ? solv::ui::ThemeMode::dark
                                                             : solv::ui::ThemeMode::light);
}

}  // namespace

// The view fixture is shared by every slot; each window test closes it before the next one shows a
// scene.
class DownloadsScreenTest : public QObject {
    Q_OBJECT

    solv::testing::ViewFixture view;

private slots:
    // Each row gives a saved title, the normalised form expected from normalizeSavedTitle, and the
    // catalogue poster the title should find, or "" for no match.
    void savedTitles_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("poster");  // "" for none
        // The episode tail and resolution are dropped and the spaces removed, leaving
        // "nighttrain", which matches the Night Train item.
        QTest::newRow("episode tail") << "Night Train - Episode 12 (1080p)" << "nighttrain"
                                      << "https://img.example/night.jpg";
        // Case and punctuation are dropped: "TIDE!" becomes "tide".
        QTest::newRow("case and punctuation") << "TIDE!" << "tide" << "https://img.example/tide.jpg";
        // The normalised form differs from "tide", yet the title still finds Tide's poster because
        // the catalogue title occurs inside it.
        QTest::newRow("catalogue title inside") << "Tide: the return" << "tidethereturn"
                                                << "https://img.example/tide.jpg";
        // For this script the expected normalised form is empty and no catalogue item is found.
        QTest::newRow("Myanmar script") << "\u1015\u1004\u103A\u101C\u101A\u103A" << "" << "";
        // A title that normalises cleanly but matches nothing in the catalogue yields no poster.
        QTest::newRow("unknown") << "Harbor" << "harbor" << "";
    }

    void savedTitles() {
        QFETCH(QString, title);
        QFETCH(QString, poster);
        // QTEST compares against the row's "normalized" column by name.
        QTEST(normalizeSavedTitle(title), "normalized");
        const auto item = findCatalogueItemForTitle(title, kCatalogue);
        // A missing match is compared as an empty string, which the rows write as "" for no
        // poster.
        QCOMPARE(item ? item->posterUrl : QString(), poster);
    }

    void statusLines_data() {
        QTest::addColumn<DownloadEntry>("entry");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("percent");
        // All bytes received but with a custom status text: the text replaces the byte count and
        // the percent reads 100%.
        DownloadEntry protecting = entry("P", 4096, 4096);
        protecting.statusText = "Protecting video...";
        // 2048 of 8192 bytes: the byte counts take precedence over the retry text, and 2048/8192
        // gives "25%".
        DownloadEntry retrying = entry("R", 2048, 8192);
        retrying.statusText = "Retrying download (2/3)...";
        DownloadEntry done = entry("D", 4096, 4096);
        done.completed = true;
        // More received than the total: the line shows the raw sizes while the percent is held at
        // "100%".
        DownloadEntry over = entry("O", 4096, 2048);
        QTest::newRow("queued") << queued("Q") << "Waiting for a download slot..." << "Queued";
        QTest::newRow("nothing received yet") << entry("N", 0, -1) << "Preparing protected download..." << "--";
        // 5000 bytes is 5000/1024 ≈ 4.88 KB, rounded to "4.9 KB downloaded"; with no total the
        // percent is "--".
        QTest::newRow("size unknown") << entry("U", 5000, -1) << "4.9 KB downloaded" << "--";
        QTest::newRow("bytes over the status text") << retrying << "2.0 KB / 8.0 KB" << "25%";
        QTest::newRow("protecting") << protecting << "Protecting video..." << "100%";
        // 3 MiB of 8 MiB is 37.5%, shown rounded as "38%".
        QTest::newRow("paused") << paused("Z") << "3.0 MB / 8.0 MB • Paused" << "38%";
        QTest::newRow("complete") << done << "4.0 KB / 4.0 KB complete" << "100%";
        QTest::newRow("more than the total") << over << "4.0 KB / 2.0 KB" << "100%";
    }

    void statusLines() {
        QFETCH(DownloadEntry, entry);
        QTEST(downloadStatusLine(entry), "line");
        QTEST(downloadPercentText(entry), "percent");
    }

    void activeCards() {
        Services s;
        DownloadEntry running = entry("Running", 1024 * 1024, 4 * 1024 * 1024);
        // Four entries in this order, one in each state (running, queued, paused, failed), so card
        // i below is entry i.
        s.downloads->entries.set({running, queued("Fourth"), paused("Paused"), failed("Failed")});
        DownloadsScreenModel model;
        model.useServices(&s.services);
        // The model starts reading saved downloads on componentComplete; the wait below lets that
        // first load settle before the cards are read.
        model.componentComplete();
        QTRY_VERIFY(!model.loadingSaved());

        const QVariantList cards = activeCardsOf(model);
        QCOMPARE(cards.size(), 4);
        const auto card = [&cards](int i, const char* key) { return cards.at(i).toMap().value(key); };
        QCOMPARE(card(0, "stateIcon").toString(), QString("downloading"));
        QCOMPARE(card(0, "canPause").toBool(), true);
        QCOMPARE(card(0, "canResume").toBool(), false);
        // 1 MiB of 4 MiB received, so progress is exactly 0.25.
        QCOMPARE(card(0, "progress").toDouble(), 0.25);
        QCOMPARE(card(1, "percentText").toString(), QString("Queued"));
        QCOMPARE(card(1, "canResume").toBool(), false);  // its Retry stays disabled
        // A queued download can still be paused.
        QCOMPARE(card(1, "canPause").toBool(), true);
        // Queued with an unknown size is still not drawn as indeterminate, unlike the failed card
        // below.
        QCOMPARE(card(1, "indeterminate").toBool(), false);
        QCOMPARE(card(2, "resumeText").toString(), QString("Resume"));
        // A paused entry offers Resume and cannot be paused again.
        QCOMPARE(card(2, "canResume").toBool(), true);
        QCOMPARE(card(2, "canPause").toBool(), false);
        QCOMPARE(card(3, "resumeText").toString(), QString("Retry"));
        QCOMPARE(card(3, "canResume").toBool(), true);
        QCOMPARE(card(3, "stateIcon").toString(), QString("error"));
        QCOMPARE(card(3, "errorText").toString(), QString("The server returned an error page instead of a video."));
        // A failed entry with no total shows an indeterminate bar.
        QCOMPARE(card(3, "indeterminate").toBool(), true);

        // Done: it leaves the list, and the saved list is read again.
        s.store({savedRecord("Running", s.vault.vaultFile("running.vesk"))});
        // Running drops out of the entries after its record is stored, which is expected to
        // trigger a re-read of the saved list (1 card) and leave three active cards.
        s.downloads->entries.set({queued("Fourth"), paused("Paused"), failed("Failed")});
        QTRY_COMPARE(model.savedVideos()->count(), 1);
        QCOMPARE(model.activeDownloads()->count(), 3);

        // Without entries, the current download alone; completed ones are not shown.
        DownloadEntry done = running;
        done.completed = true;
        // With no entries, the model falls back to the single current download.
        s.downloads->entries.set({});
        s.downloads->current.set(running);
        QCOMPARE(model.activeDownloads()->count(), 1);
        s.downloads->current.set(done);
        // A completed current download is not listed, so the list becomes empty.
        QCOMPARE(model.activeDownloads()->count(), 0);
    }

    void firstLoadThenEmpty() {
        Services s;
        DownloadsScreenModel model;
        model.useServices(&s.services);
        // The model reports loading from construction, before componentComplete starts any read.
        QVERIFY(model.loadingSaved());
        model.componentComplete();
        QTRY_VERIFY(!model.loadingSaved());
        QVERIFY(!model.savedFailed());
        QCOMPARE(model.savedVideos()->count(), 0);
        QCOMPARE(s.catalogueReads, 0);  // nothing lacks a poster
    }

    void savedListWithBorrowedPosters() {
        Services s;
        // Its file is created with 2048 bytes and fileSize is set to match, which infoText shows
        // as "2.0 KB".
        SavedDownload withPoster = savedRecord("Own poster", s.vault.vaultFile("own.vesk", 2048),
                                               QDateTime(QDate(2026, 5, 2), QTime(9, 0)));
        withPoster.source.thumbnailUrl = "https://img.example/own.jpg";
        withPoster.fileSize = 2048;
        // No thumbnail of its own; its title matches the Night Train catalogue item.
        const SavedDownload episode = savedRecord("Night Train - Episode 2", s.vault.vaultFile("nt2.vesk"));
        s.store({withPoster, episode});

        DownloadsScreenModel model;
        model.useServices(&s.services);
        model.componentComplete();
        QTRY_VERIFY(!model.loadingSaved());
        const QList<QVariantMap> cards = model.savedVideos()->rows();
        QCOMPARE(cards.size(), 2);
        const QVariantMap first = cards.at(0);
        // Card numbers count from 1.
        QCOMPARE(first.value("number").toInt(), 1);
        QCOMPARE(first.value("infoText").toString(), QString("2.0 KB • 2026-05-02"));
        QVERIFY(first.value("protectedVault").toBool());
        QCOMPARE(first.value("thumbnailUrl").toString(), QString("https://img.example/own.jpg"));
        // The second card shows the poster borrowed from the catalogue match.
        QCOMPARE(cards.at(1).value("thumbnailUrl").toString(), QString("https://img.example/night.jpg"));
        // The borrowed poster lives in the page only.
        QVERIFY(s.vault.history.readSavedDownloads().at(1).source.thumbnailUrl.isEmpty());
    }

    void failedLoadOffersARetry() {
        Services s;
        // A 3000-byte file for the stored record to point at.
        writeFile(s.vault.vaultPath("old.mp4"), QByteArray(3000, 'p'));
        // Stored as newline-separated text rather than through toJson, so this record takes a
        // different load path from the ones store() writes.
        s.vault.setStored({"2026-04-01T09:00:00\nold\n" + s.vault.vaultPath("old.mp4")});
        // With the bridge's failMigration flag set, loading this record ends with savedFailed true
        // and loading false.
        s.vault.bridge.failMigration = true;
        DownloadsScreenModel model;
        model.useServices(&s.services);
        model.componentComplete();
        QTRY_VERIFY(model.savedFailed());
        QVERIFY(!model.loadingSaved());

        // Clearing the flag and calling refreshSavedList is expected to load the one record and
        // clear the failure.
        s.vault.bridge.failMigration = false;
        model.refreshSavedList();
        QTRY_VERIFY(!model.savedFailed());
        QCOMPARE(model.savedVideos()->count(), 1);
    }

    void playAndDelete() {
        Services s;
        SavedDownload film = savedRecord("Tide", s.vault.vaultFile("tide.vesk"));
        // The film record carries no series playback.
        film.source.seriesPlayback = std::nullopt;
        s.store({film, savedRecord("Harbor", s.vault.vaultFile("harbor.vesk"))});
        DownloadsScreenModel model;
        model.useServices(&s.services);
        model.componentComplete();
        QTRY_COMPARE(model.savedVideos()->count(), 2);

        QList<std::pair<SavedDownload, QList<SavedDownload>>> played;
        // Swapped in after the model already holds a pointer to the services, so the model must
        // read playSaved when it plays rather than copy it earlier.
        s.services.playSaved = [&played](QPointer<QObject>, SavedDownload record,
                                         QList<SavedDownload> saved) -> QCoro::Task<void> {
            played.append({record, saved});
            co_return;
        };
        // Playing index 0 passes the film record together with the whole saved list the model
        // holds.
        model.playSaved(0);
        QCOMPARE(played.size(), 1);
        QCOMPARE(played.front().first.path, film.path);
        QCOMPARE(played.front().second, model.savedDownloads());

        // Deleting removes the card and the vault file, and posts a notice naming the title.
        model.deleteSaved(0);
        QTRY_COMPARE(model.savedVideos()->count(), 1);
        QVERIFY(!QFile::exists(film.path));
        QTRY_COMPARE(s.notices.text(), QString("Tide deleted"));
    }

    // A saved video and a download in progress with the same stored thumbnail: drawn through the
    // posters' pipeline (the proxy, for a web picture) or, for anything it refuses, the placeholder.
    void thumbnails_data() { solv::testing::addThumbnailRows(); }

    void thumbnails() {
        // Rows from addThumbnailRows: stored base64 data, a URL, the PosterPicture origin
        // expected, and whether the proxy must be hit.
        QFETCH(QString, base64);
        QFETCH(QString, url);
        QFETCH(int, origin);
        QFETCH(bool, proxied);
        // A local server; resolve() turns each row's URL into one that it serves, and proxyHits
        // records proxied requests.
        solv::testing::ThumbnailServer server;
        solv::testing::PosterStandIns posters(server.settings());
        posters.provideTo(view.engine);
        Services s;
        // An empty catalogue, so the saved card cannot borrow a catalogue poster and only its own
        // thumbnail is drawn.
        s.catalogue.clear();
        SavedDownload record = savedRecord("Tide", s.vault.vaultFile("t.vesk", 734003));
        record.source.thumbnailBase64 = base64;
        record.source.thumbnailUrl = server.resolve(url);
        s.store({record});
        // The same thumbnail on a paused download, so the active card is checked through the same
        // pipeline.
        DownloadEntry active = paused("Night Train");
        active.source.thumbnailBase64 = base64;
        active.source.thumbnailUrl = server.resolve(url);
        s.downloads->entries.set({active});
        // The services must be on the engine before show(), since the page looks them up as it is
        // created.
        solv::ui::provideViewServices(view.engine, s.services);
        QVERIFY(view.show(kPageScene, QSize(720, 760)));

        QQuickItem* root = view.root();
        // A picture past the memory cache's limit is stored, read back and decoded first: slow on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(!solv::testing::itemsBelow(root, "savedVideoThumbnail").isEmpty(), 60000);
        for (const char* name : {"savedVideoThumbnail", "activeDownloadThumbnail"}) {
            QQuickItem* thumbnail = solv::testing::itemBelow(root, name);
            QVERIFY2(thumbnail, name);
            // The first PosterPicture under the thumbnail is the one whose origin is checked.
            auto* picture = solv::testing::itemsBelow<solv::media::PosterPicture>(thumbnail).value(0);
            QVERIFY2(picture, name);
            QTRY_VERIFY_WITH_TIMEOUT(!picture->busy(), 60000);
            QCOMPARE(int(picture->origin()), origin);
            // The placeholder is present exactly when the picture's origin is None.
            QCOMPARE(solv::testing::itemBelow(thumbnail, "thumbnailPlaceholder") != nullptr,
                     origin == solv::media::PosterPicture::None);
        }
        // The proxy counts as used if any request reached it, for either thumbnail.
        QCOMPARE(!server.proxyHits.isEmpty(), proxied);
        view.close();
    }

    void page_data() {
        QTest::addColumn<int>("videos");
        QTest::addColumn<QList<DownloadEntry>>("entries");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("shot");
        // One active download in each state, so the status lines and Pause buttons of all four are
        // measured.
        const QList<DownloadEntry> active{entry("Night Train", 3 * 1024 * 1024, 12 * 1024 * 1024), queued("Harbor"),
                                          paused("Tide"), failed("Silent Horizon")};
        QTest::newRow("nothing saved") << 0 << QList<DownloadEntry>{} << true << QSize(720, 760) << "downloads-empty";
        QTest::newRow("saved videos, dark") << 3 << QList<DownloadEntry>{} << true << QSize(900, 700)
                                            << "downloads-saved-dark-900x700";
        QTest::newRow("saved videos, light") << 3 << QList<DownloadEntry>{} << false << QSize(1280, 720)
                                             << "downloads-saved-light-1280x720";
        QTest::newRow("active and saved, dark") << 1 << active << true << QSize(1600, 900)
                                                << "downloads-active-dark-1600x900";
        QTest::newRow("active and saved, light") << 1 << active << false << QSize(900, 700)
                                                 << "downloads-active-light-900x700";
    }

    void page() {
        QFETCH(int, videos);
        QFETCH(QList<DownloadEntry>, entries);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        QFETCH(QString, shot);
        // Set before the scene is shown, so the first frame and the screenshot use this theme.
        setTheme(dark);
        solv::testing::PosterStandIns posters;
        posters.provideTo(view.engine);
        Services s;
        s.downloads->entries.set(entries);
        s.catalogue.clear();  // no poster fetched from the network
        QList<SavedDownload> records;
        // Only the first `videos` titles are used; the first is expected on the first card.
        const QStringList titles{"Night Train - Episode 2", "\u1015\u1004\u103A\u101C\u101A\u103A", "Harbor"};
        for (int i = 0; i < videos; ++i) {
            // Sizes grow as 734003 × (i + 1) bytes, and each record's timestamp is one day earlier
            // than the one before it.
            SavedDownload r = savedRecord(titles.at(i), s.vault.vaultFile(QString("v%1.vesk").arg(i), 734003 * (i + 1)),
                                          QDateTime(QDate(2026, 5, 3 - i), QTime(9, 0)));
            r.fileSize = 734003 * (i + 1);
            records.append(r);
        }
        s.store(records);
        solv::ui::provideViewServices(view.engine, s.services);
        QVERIFY(view.show(kPageScene, size));
        QQuickItem* root = view.root();
        // Waits until the loading indicator is hidden, that is, until the saved list has been
        // read.
        QTRY_VERIFY(!solv::testing::itemBelow(root, "savedLoading")->isVisible());
        QCOMPARE(textOf(solv::testing::itemBelow(root, "downloadsHeading")), QString("Saved videos"));
        // The empty notice shows only when no video was saved.
        QCOMPARE(solv::testing::itemBelow(root, "savedEmpty")->isVisible(), videos == 0);
        const auto cards = solv::testing::itemsBelow(root, "savedVideoCard");
        QCOMPARE(cards.size(), videos);
        if (videos > 0) {
            // The first card carries the first stored title, so the page keeps the stored order.
            QCOMPARE(textOf(solv::testing::itemBelow(cards.first(), "savedVideoTitle")), titles.first());
            QVERIFY(solv::testing::itemBelow(cards.first(), "savedVideoBadge")->isVisible());
        }
        const auto active = solv::testing::itemsBelow(root, "activeDownloadCard");
        QCOMPARE(active.size(), entries.size());
        for (int i = 0; i < active.size(); ++i) {
            QCOMPARE(textOf(solv::testing::itemBelow(active.at(i), "activeDownloadStatus")),
                     downloadStatusLine(entries.at(i)));
            // Pause is shown for every entry except the paused one.
            QCOMPARE(solv::testing::itemBelow(active.at(i), "activeDownloadPause")->isVisible(), !entries.at(i).paused);
        }
        QVERIFY(view.screenshot(shot));

        // What the user reads: the title bar and the cards' texts at least 4.5:1 against what
        // they stand on; buttons as high as the style's, labelled as written; nothing cut off.
        const QImage shotImage = view.window()->grabWindow();
        for (const char* name : {"downloadsTitle", "downloadsHeading", "activeDownloadTitle", "activeDownloadStatus",
                                 "savedVideoTitle", "savedVideoInfo"}) {
            for (QQuickItem* label : solv::testing::itemsBelow(root, name)) {
                if (!label->isVisible()) continue;
                const double ratio = solv::testing::textContrast(shotImage, label);
                // textContrast gives 0 for a label outside the window, which is skipped.
                if (ratio == 0) continue;  // scrolled out of the window
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(name).arg(ratio)));
            }
        }
        for (const char* name : {"savedVideoPlay", "savedVideoDelete", "activeDownloadResume", "activeDownloadPause",
                                 "activeDownloadRemove"}) {
            for (QQuickItem* button : solv::testing::itemsBelow(root, name)) {
                if (!button->isVisible()) continue;
                // Visible buttons must be at least 36 pixels high.
                QVERIFY2(button->height() >= 36, name);
                QQuickItem* label = solv::testing::itemBelow(button, QStringLiteral("plainButtonLabel"));
                QVERIFY2(label, name);
                // The label's font must use MixedCase, so the text is drawn as written, not in
                // capitals.
                QCOMPARE(label->property("font").value<QFont>().capitalization(), QFont::MixedCase);
                if (!button->isEnabled()) continue;  // a disabled label is meant to read faintly
                const double ratio = solv::testing::textContrast(shotImage, label);
                if (ratio == 0) continue;
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(name).arg(ratio)));
            }
        }
        // clippedTexts lists every text cut off in the tree; the list is joined into the failure
        // message.
        const QStringList clipped = solv::testing::clippedTexts(root);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));

        // Deletion is tried only when there are saved videos and no active downloads; deleting the
        // last card must leave one card fewer and a notice with that title.
        if (videos > 0 && entries.isEmpty()) {
            view.click(solv::testing::itemBelow(cards.last(), "savedVideoDelete"));
            QTRY_COMPARE(solv::testing::itemsBelow(root, "savedVideoCard").size(), videos - 1);
            QTRY_COMPARE(s.notices.text(), titles.at(videos - 1) + " deleted");
        }
        view.close();
        // Puts the dark theme back for the tests that follow.
        setTheme(true);
    }

    // A download that finishes between the press and the release of a saved video's "Play" reloads
    // the saved list with its video on top: the cards of the files that stay are kept, so the click
    // plays the pressed video and the focus on a card's button outlives the next reload.
    void savedCardsSurviveAReload() {
        solv::testing::PosterStandIns posters;
        posters.provideTo(view.engine);
        Services s;
        s.catalogue.clear();
        const SavedDownload tide =
            savedRecord("Tide", s.vault.vaultFile("tide.vesk"), QDateTime(QDate(2026, 5, 1), QTime(9, 0)));
        const SavedDownload harbor =
            savedRecord("Harbor", s.vault.vaultFile("harbor.vesk"), QDateTime(QDate(2026, 5, 2), QTime(9, 0)));
        // Stored with the newer Harbor first.
        s.store({harbor, tide});
        // Collects each record that Play passes to the stub.
        QList<SavedDownload> played;
        s.services.playSaved = [&played](QPointer<QObject>, SavedDownload record,
                                         QList<SavedDownload>) -> QCoro::Task<void> {
            played.append(record);
            co_return;
        };
        // One running download whose removal from the entries triggers the reload below.
        s.downloads->entries.set({entry("Night Train", 1024 * 1024, 8 * 1024 * 1024)});
        // Closed before the services go, also when a check fails.
        const auto closeView = qScopeGuard([this] { view.close(); });
        solv::ui::provideViewServices(view.engine, s.services);
        QVERIFY(view.show(kPageScene, QSize(720, 760), {}, true));
        QQuickItem* root = view.root();
        QTRY_COMPARE(solv::testing::itemsBelow(root, "savedVideoCard").size(), 2);
        const auto cardOf = [root](const QString& title) -> QQuickItem* {
            for (QQuickItem* card : solv::testing::itemsBelow(root, "savedVideoCard"))
                if (textOf(solv::testing::itemBelow(card, "savedVideoTitle")) == title) return card;
            return nullptr;
        };
        // Guarded, so a card deleted by the reload turns the pointer null and the checks below
        // catch it.
        const QPointer<QQuickItem> tideCard = cardOf("Tide");
        QVERIFY(tideCard);
        QQuickItem* play = solv::testing::itemBelow(tideCard, "savedVideoPlay");
        QVERIFY(play);
        // The centre of Play in scene coordinates; press and release both land there.
        const QPoint at = play->mapToScene(QPointF(play->width() / 2, play->height() / 2)).toPoint();

        QTest::mousePress(view.window(), Qt::LeftButton, {}, at);
        const SavedDownload night =
            savedRecord("Night Train", s.vault.vaultFile("night.vesk"), QDateTime(QDate(2026, 5, 3), QTime(9, 0)));
        // The finished download's record goes on top, then clearing the entries triggers the
        // reload mid-press.
        s.store({night, harbor, tide});
        s.downloads->entries.set({});
        QTRY_COMPARE(solv::testing::itemsBelow(root, "savedVideoCard").size(), 3);
        QVERIFY(tideCard);
        // The same card object survives the reload, so the pending release still reaches Tide's
        // Play button.
        QCOMPARE(cardOf("Tide"), tideCard.data());
        QTest::mouseRelease(view.window(), Qt::LeftButton, {}, at);
        QCOMPARE(played.size(), 1);
        // Exactly one play, of the pressed video.
        QCOMPARE(played.first().path, tide.path);

        QVERIFY(cardOf("Harbor"));
        const QPointer<QQuickItem> remove = solv::testing::itemBelow(cardOf("Harbor"), "savedVideoDelete");
        QVERIFY(remove);
        // Focus goes to Harbor's Delete button before the next reload.
        remove->forceActiveFocus(Qt::TabFocusReason);
        // The file goes along with its record, so the next load lists two videos.
        QVERIFY(QFile::remove(night.path));
        s.store({harbor, tide});
        // Setting and then clearing the entries again simulates another finished download, which
        // reloads the list.
        s.downloads->entries.set({entry("Silent Horizon", 1024, 4096)});
        s.downloads->entries.set({});
        QTRY_COMPARE(solv::testing::itemsBelow(root, "savedVideoCard").size(), 2);
        // Harbor's card was kept, so its Delete button still has the focus.
        QVERIFY(remove && remove->hasActiveFocus());
        view.close();
    }

    // Progress reports arriving between the press and the release of "Pause" refresh the card in
    // place: the click lands and the download pauses; the focus stays on the button.
    void pauseSurvivesProgressReports() {
        Services s;
        const qint64 total = 8 * 1024 * 1024;
        // Two active cards; only the first is paused below.
        s.downloads->entries.set({entry("Night Train", 1024 * 1024, total), queued("Harbor")});
        solv::ui::provideViewServices(view.engine, s.services);
        // A bare scene without the theme settings; only behaviour is checked here.
        const QByteArray scene =
            "import QtQuick\nimport QtQuick.Controls\n"
            "StackView {\n"
            "    initialItem: Item {}\n"
            "    Component.onCompleted: push(\"qrc:/qt/qml/Solvantine/Downloads/DownloadsPage.qml\", {},\n"
            "                                StackView.Immediate)\n"
            "}\n";
        QVERIFY(view.show(scene, QSize(720, 760), {}, true));
        QQuickItem* root = view.root();
        QTRY_COMPARE(solv::testing::itemsBelow(root, "activeDownloadCard").size(), 2);
        QPointer<QQuickItem> card = solv::testing::itemsBelow(root, "activeDownloadCard").first();
        QPointer<QQuickItem> pause = solv::testing::itemBelow(card, "activeDownloadPause");
        QVERIFY(pause && pause->isVisible());
        const QPoint at = pause->mapToScene(QPointF(pause->width() / 2, pause->height() / 2)).toPoint();

        QTest::mousePress(view.window(), Qt::LeftButton, {}, at);
        // Two progress reports (2 MiB, then 3 MiB) arrive while the button is held; processEvents
        // lets the page apply each one.
        for (qint64 received : {2, 3}) {
            s.downloads->entries.set({entry("Night Train", received * 1024 * 1024, total), queued("Harbor")});
            QCoreApplication::processEvents();
        }
        QTest::mouseRelease(view.window(), Qt::LeftButton, {}, at);

        // The release reached Pause: the first download is paused and Harbor is not.
        QTRY_VERIFY(s.downloads->entries.value().first().paused);
        QVERIFY(!s.downloads->entries.value().last().paused);
        QVERIFY(card);
        // The card was updated in place, not recreated.
        QCOMPARE(solv::testing::itemsBelow(root, "activeDownloadCard").first(), card.data());
        QTRY_VERIFY(!pause->isVisible());
        // The last report, 3 of 8 MiB, is shown with the paused suffix.
        QCOMPARE(textOf(solv::testing::itemBelow(card, "activeDownloadStatus")), QString("3.0 MB / 8.0 MB • Paused"));

        // The focus on a card's button outlives a report too.
        QPointer<QQuickItem> remove = solv::testing::itemsBelow(root, "activeDownloadRemove").last();
        // Focus goes to Harbor's Remove button before the next report.
        remove->forceActiveFocus(Qt::TabFocusReason);
        // A report that changes the first entry must leave the focused button in place.
        s.downloads->entries.set({paused("Night Train"), queued("Harbor")});
        QCoreApplication::processEvents();
        QVERIFY(remove && remove->hasActiveFocus());
        view.close();
    }
};

SOLV_VIEW_TEST_MAIN(DownloadsScreenTest)
#include "downloads_screen_test.moc"
