// The downloads page: the title rules of its thumbnails, the saved list's states and actions
// without a window, then the page in a window, with screenshots.
#include <QtQml/qqmlextensionplugin.h>
#include <QSignalSpy>
#include <QTest>

#include "app/downloads/downloads_screen.h"
#include "app/ui/notices.h"
#include "app/ui/view_services.h"
#include "tests/app/downloads/history_fixtures.h"
#include "tests/support/qml_scene.h"
#include "tests/support/recording_navigator.h"

Q_IMPORT_QML_PLUGIN(Solvantine_DownloadsPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv::downloads;
using namespace solv::downloads::testing;
using solv::catalogue::MediaItem;

namespace {

MediaItem titled(const QString& title, const QString& poster) {
    MediaItem item;
    item.id = title.toLower();
    item.title = title;
    item.posterUrl = poster;
    return item;
}

const QList<MediaItem> kCatalogue{titled("Night Train", "https://img.example/night.jpg"),
                                  titled("Tide", "https://img.example/tide.jpg")};

// The page's services over a vault fixture; the catalogue answers kCatalogue.
struct Services {
    VaultFixture vault;
    solv::testing::RecordingNavigator navigator;
    solv::shell::Notices notices{nullptr};
    int catalogueReads = 0;
    QList<MediaItem> catalogue = kCatalogue;
    DownloadsViewServices services{navigator, notices, vault.history, [this]() -> QCoro::Task<QList<MediaItem>> {
                                       ++catalogueReads;
                                       co_return catalogue;
                                   }};

    void store(const QList<SavedDownload>& records) {
        QStringList elements;
        for (const SavedDownload& r : records) elements.append(r.toJson());
        vault.setStored(elements);
    }
};

QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

}  // namespace

class DownloadsScreenTest : public QObject {
    Q_OBJECT

    solv::testing::ViewFixture view;

private slots:
    void savedTitles_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("poster");  // "" for none
        QTest::newRow("episode tail") << "Night Train - Episode 12 (1080p)" << "nighttrain"
                                      << "https://img.example/night.jpg";
        QTest::newRow("case and punctuation") << "TIDE!" << "tide" << "https://img.example/tide.jpg";
        QTest::newRow("catalogue title inside") << "Tide: the return" << "tidethereturn"
                                                << "https://img.example/tide.jpg";
        QTest::newRow("Myanmar script") << "\u1015\u1004\u103A\u101C\u101A\u103A" << "" << "";
        QTest::newRow("unknown") << "Harbor" << "harbor" << "";
    }

    void savedTitles() {
        QFETCH(QString, title);
        QFETCH(QString, poster);
        QTEST(normalizeSavedTitle(title), "normalized");
        const auto item = findCatalogueItemForTitle(title, kCatalogue);
        QCOMPARE(item ? item->posterUrl : QString(), poster);
    }

    void firstLoadThenEmpty() {
        Services s;
        DownloadsScreenModel model;
        model.useServices(&s.services);
        QVERIFY(model.loadingSaved());
        model.componentComplete();
        QTRY_VERIFY(!model.loadingSaved());
        QVERIFY(!model.savedFailed());
        QVERIFY(model.savedVideos().isEmpty());
        QCOMPARE(s.catalogueReads, 0);  // nothing lacks a poster
    }

    void savedListWithBorrowedPosters() {
        Services s;
        SavedDownload withPoster = savedRecord("Own poster", s.vault.vaultFile("own.vesk", 2048),
                                               QDateTime(QDate(2026, 5, 2), QTime(9, 0)));
        withPoster.thumbnailUrl = "https://img.example/own.jpg";
        withPoster.fileSize = 2048;
        const SavedDownload episode = savedRecord("Night Train - Episode 2", s.vault.vaultFile("nt2.vesk"));
        s.store({withPoster, episode});

        DownloadsScreenModel model;
        model.useServices(&s.services);
        model.componentComplete();
        QTRY_VERIFY(!model.loadingSaved());
        const QVariantList cards = model.savedVideos();
        QCOMPARE(cards.size(), 2);
        const QVariantMap first = cards.at(0).toMap();
        QCOMPARE(first.value("number").toInt(), 1);
        QCOMPARE(first.value("infoText").toString(), QString("2.0 KB • 2026-05-02"));
        QVERIFY(first.value("protectedVault").toBool());
        QCOMPARE(first.value("thumbnailUrl").toString(), QString("https://img.example/own.jpg"));
        QCOMPARE(cards.at(1).toMap().value("thumbnailUrl").toString(), QString("https://img.example/night.jpg"));
        // The borrowed poster lives in the page only.
        QVERIFY(s.vault.history.readSavedDownloads().at(1).thumbnailUrl.isEmpty());
    }

    void failedLoadOffersARetry() {
        Services s;
        writeFile(s.vault.vaultPath("old.mp4"), QByteArray(3000, 'p'));
        s.vault.setStored({"2026-04-01T09:00:00\nold\n" + s.vault.vaultPath("old.mp4")});
        s.vault.bridge.failMigration = true;
        DownloadsScreenModel model;
        model.useServices(&s.services);
        model.componentComplete();
        QTRY_VERIFY(model.savedFailed());
        QVERIFY(!model.loadingSaved());

        s.vault.bridge.failMigration = false;
        model.refreshSavedList();
        QTRY_VERIFY(!model.savedFailed());
        QCOMPARE(model.savedVideos().size(), 1);
    }

    void playAndDelete() {
        Services s;
        SavedDownload film = savedRecord("Tide", s.vault.vaultFile("tide.vesk"));
        film.seriesPlayback = std::nullopt;
        s.store({film, savedRecord("Harbor", s.vault.vaultFile("harbor.vesk"))});
        DownloadsScreenModel model;
        model.useServices(&s.services);
        model.componentComplete();
        QTRY_COMPARE(model.savedVideos().size(), 2);

        model.playSaved(0);
        const auto players = s.navigator.openedOf<solv::routes::Player>();
        QCOMPARE(players.size(), std::size_t(1));
        QCOMPARE(players.front().url, film.path);
        QVERIFY(players.front().isLocalFile);

        model.deleteSaved(0);
        QTRY_COMPARE(model.savedVideos().size(), 1);
        QVERIFY(!QFile::exists(film.path));
        QTRY_COMPARE(s.notices.text(), QString("Tide deleted"));
    }

    void page_data() {
        QTest::addColumn<int>("videos");
        QTest::addColumn<QString>("shot");
        QTest::newRow("nothing saved") << 0 << "downloads-empty";
        QTest::newRow("saved videos") << 3 << "downloads-saved";
    }

    void page() {
        QFETCH(int, videos);
        QFETCH(QString, shot);
        Services s;
        s.catalogue.clear();  // no poster fetched from the network
        QList<SavedDownload> records;
        const QStringList titles{"Night Train - Episode 2", "\u1015\u1004\u103A\u101C\u101A\u103A", "Harbor"};
        for (int i = 0; i < videos; ++i) {
            SavedDownload r = savedRecord(titles.at(i), s.vault.vaultFile(QString("v%1.vesk").arg(i), 734003 * (i + 1)),
                                          QDateTime(QDate(2026, 5, 3 - i), QTime(9, 0)));
            r.fileSize = 734003 * (i + 1);
            records.append(r);
        }
        s.store(records);
        solv::shell::provideViewServices(view.engine, s.services);

        const QByteArray scene =
            "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
            "StackView {\n"
            "    Material.theme: Material.Dark\n"
            "    initialItem: Item {}\n"
            "    Component.onCompleted: push(\"qrc:/qt/qml/Solvantine/Downloads/DownloadsPage.qml\", {},\n"
            "                                StackView.Immediate)\n"
            "}\n";
        QVERIFY(view.show(scene, QSize(720, 760)));
        QQuickItem* root = view.root();
        QTRY_VERIFY(!solv::testing::itemBelow(root, "savedLoading")->isVisible());
        QCOMPARE(textOf(solv::testing::itemBelow(root, "downloadsHeading")), QString("Saved videos"));
        QCOMPARE(solv::testing::itemBelow(root, "savedEmpty")->isVisible(), videos == 0);
        const auto cards = solv::testing::itemsBelow(root, "savedVideoCard");
        QCOMPARE(cards.size(), videos);
        if (videos > 0) {
            QCOMPARE(textOf(solv::testing::itemBelow(cards.first(), "savedVideoTitle")), titles.first());
            QVERIFY(solv::testing::itemBelow(cards.first(), "savedVideoBadge")->isVisible());
        }
        QVERIFY(view.screenshot(shot));

        if (videos > 0) {
            view.click(solv::testing::itemBelow(cards.last(), "savedVideoDelete"));
            QTRY_COMPARE(solv::testing::itemsBelow(root, "savedVideoCard").size(), videos - 1);
            QTRY_COMPARE(s.notices.text(), titles.at(videos - 1) + " deleted");
        }
        view.close();
    }
};

SOLV_VIEW_TEST_MAIN(DownloadsScreenTest)
#include "downloads_screen_test.moc"
