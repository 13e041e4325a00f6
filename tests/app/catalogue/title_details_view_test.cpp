// The title details page in a real window (offscreen, software scene graph): what a film and a
// series show, wide and narrow, with and without a saved copy, with screenshots.
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/catalogue/title_details.h"
#include "tests/app/catalogue/catalogue_stand_ins.h"
#include "tests/support/qml_scene.h"

Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv::catalogue;
using solv::testing::itemBelow;
using solv::testing::itemsBelow;

namespace {

struct SavedUrls : SavedCopyFinder {
    QStringList urls;
    QCoro::Task<QList<SourceRequest>> findSavedCopies(QList<SourceRequest> requests) override {
        QList<SourceRequest> answer;
        for (const auto& request : requests)
            if (urls.contains(request.url)) answer.append(request);
        co_return answer;
    }
};

MediaItem film() {
    MediaItem item;
    item.id = QStringLiteral("view-film");
    item.title = QStringLiteral("Quiet Tide");
    item.genres = {QStringLiteral("Drama"), QStringLiteral("Mystery")};
    item.quality = QStringLiteral("4K");
    item.description = QStringLiteral("A lighthouse keeper finds a message that was never sent.");
    item.watchLinks = {{QStringLiteral("Main"), QStringLiteral("https://w1.example/v")},
                       {QStringLiteral("Mirror"), QStringLiteral("https://w2.example/v")}};
    item.downloadLinks = {{QStringLiteral("Archive"), QStringLiteral("https://d1.example/v")}};
    return item;
}

MediaItem series() {
    MediaItem item = film();
    item.id = QStringLiteral("view-series");
    item.title = QStringLiteral("Neon Harbor");
    item.type = MediaType::series;
    for (int season = 1; season <= 2; ++season) {
        MediaEpisode episode;
        episode.seasonNumber = season;
        episode.label = QStringLiteral("Episode 1");
        episode.watchLinks = {{QStringLiteral("Main"), QStringLiteral("https://e%1.example/v").arg(season)}};
        item.episodes.append(episode);
    }
    return item;
}

QString textOf(QQuickItem* item, const char* property = "text") {
    return item ? item->property(property).toString() : QString();
}

}  // namespace

class TitleDetailsViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome;
    std::unique_ptr<solv::testing::CatalogueStandIns> services;
    SavedUrls saved;
    solv::testing::ViewFixture view;

    bool show(const MediaItem& title, QSize size) {
        const QByteArray qml = "import QtQuick\nimport Solvantine.Catalogue\nTitleDetailsPage { }\n";
        QQuickItem* scene = view.create(qml, {{QStringLiteral("record"), QVariant::fromValue(title)}});
        return scene && view.show(scene, size);
    }

private slots:
    void initTestCase() {
        QVERIFY(dataHome.isValid());
        services = std::make_unique<solv::testing::CatalogueStandIns>(
            dataHome.filePath(QStringLiteral("shared_preferences.json")));
        services->views.savedCopies = &saved;
        services->provideTo(view.engine);
    }

    void cleanup() {
        view.close();
        saved.urls.clear();
    }

    void page_data() {
        QTest::addColumn<MediaItem>("title");
        QTest::addColumn<QStringList>("savedUrls");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("shot");

        QTest::newRow("film, wide") << film() << QStringList{} << QSize(1100, 720) << "Watch now" << "Download"
                                    << "title-details-film-wide";
        QTest::newRow("film saved, narrow") << film() << QStringList{"https://d1.example/v"} << QSize(420, 780)
                                            << "Play offline" << "Downloaded" << "title-details-film-saved-narrow";
        QTest::newRow("series, wide") << series() << QStringList{} << QSize(1100, 720) << "Watch now" << "Episodes"
                                      << "title-details-series-wide";
    }

    void page() {
        QFETCH(MediaItem, title);
        QFETCH(QStringList, savedUrls);
        QFETCH(QSize, size);
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        QFETCH(QString, shot);
        saved.urls = savedUrls;
        QVERIFY(show(title, size));
        auto* root = view.root();
        QCOMPARE(textOf(itemBelow(root, QStringLiteral("titleDetailsName"))), title.title);
        QCOMPARE(textOf(itemBelow(root, QStringLiteral("titleDetailsKind"))),
                 title.type == MediaType::series ? QStringLiteral("SERIES") : QStringLiteral("MOVIE"));
        QTRY_COMPARE(textOf(itemBelow(root, QStringLiteral("titleDetailsPrimary")), "label"), primary);
        QCOMPARE(textOf(itemBelow(root, QStringLiteral("titleDetailsSecondary")), "label"), secondary);

        // A film's servers are folded until the panel is opened.
        const auto buttons = itemsBelow(root, QStringLiteral("sourceButton"));
        if (title.type == MediaType::movie) {
            QCOMPARE(buttons.size(), 3);
            QVERIFY(!buttons.first()->isVisible());
            auto* toggle = itemBelow(root, QStringLiteral("titleDetailsSourcesToggle"));
            QVERIFY(toggle);
            view.click(toggle);
            QTRY_VERIFY(buttons.first()->isVisible());
            QStringList labels;
            for (auto* button : buttons) labels.append(textOf(button, "label"));
            QCOMPARE(labels, savedUrls.isEmpty() ? QStringList({"Watch 1", "Watch 2", "Download"})
                                                 : QStringList({"Watch 1", "Watch 2", "Downloaded"}));
        } else {
            QVERIFY(!itemBelow(root, QStringLiteral("titleDetailsSources"))->isVisible());
        }
        QVERIFY(view.screenshot(shot));
    }
};

QTEST_MAIN(TitleDetailsViewTest)
#include "title_details_view_test.moc"
