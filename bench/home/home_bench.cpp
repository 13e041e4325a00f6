// Resident memory of the home showing a catalogue of 400 titles with posters, against a minimal
// Qt Quick window (bench_minimal_quick_window, run as a child in the same run), and the time from
// the home's first frame until its first 30 titles are drawn. Where the memory went (heap, poster
// pictures, shadow pictures, painted items) is printed too, so a regression shows its cause.
//
// The catalogue comes from tests/fakes/studio_standin.py, written by home_catalogue.py beside this
// file; posters go through the stand-in's "/image?url=" route. Demo mode: no Firebase.
//
// Then the details of a series of 2,000 episodes with 6 sources each, over 300 saved downloads
// (vault files, posters in the history): the UI thread's longest stall from the push to the first
// frame with episodes, until the saved marks show, and on a refresh of the saved copies.
//
// --row-cache F builds rows F screens past each edge of the home's list instead of the view's own
// choice, to weigh the row cache's memory against the default.
//
//   home_bench [--titles N] [--settle-seconds S] [--screenshot PATH] [--row-cache F]
#include <QtQml/qqmlextensionplugin.h>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QQuickPaintedItem>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/catalogue/episodes_panel.h"
#include "app/catalogue/home_sections.h"
#include "app/catalogue/title_details.h"
#include "app/downloads/download_names.h"
#include "app/downloads/saved_download_history.h"
#include "app/media/poster_views.h"
#include "app/media/series_playback_context.h"
#include "app/services/studio_clients.h"
#include "app/shell/app_services.h"
#include "app/shell/home_shell.h"
#include "app/shell/startup.h"
#include "app/ui/rounded_shapes.h"
#include "platform/engine/ui_binding.h"
#include "platform/preferences/preferences_store.h"
#include "bench/support/stall_meter.h"
#include "tests/support/qml_scene.h"
#include "tests/support/standin_process.h"

Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv;

namespace {

constexpr int kFirstTitles = 30;
constexpr QSize kWindowSize(1280, 720);
constexpr int kStartTimeoutMs = 30000;
constexpr int kLoadTimeoutMs = 60000;
// Posters on screen count as settled once nothing changed for this long.
constexpr int kSettledForMs = 1000;

// VmRSS of /proc/<pid>/status in KiB, or -1.
qint64 residentKib(const QString& pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        const QList<QByteArray> fields = line.mid(6).simplified().split(' ');
        bool ok = false;
        const qint64 kib = fields.value(0).toLongLong(&ok);
        return ok ? kib : -1;
    }
    return -1;
}

double mib(qint64 kib) {
    return kib / 1024.0;
}

// Runs the event loop for `ms`, as the application's own loop runs: QTest::qWait sleeps up to 10 ms
// between passes, which the stall meter would count as the UI thread's.
void spinFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Spins the event loop until `done` or `timeoutMs`; whether `done` came true.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        spinFor(5);
    }
    return true;
}

// The baseline in a process of its own, so that none of the home's libraries count towards it:
// its resident memory once it has drawn its first frame and had a moment to settle.
qint64 minimalWindowKib(QString* error) {
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_minimal_quick_window");
    QProcess child;
    child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setReadChannel(QProcess::StandardError);
    child.start(path, {});
    if (!child.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("could not start %1: %2").arg(path, child.errorString());
        return -1;
    }
    QByteArray said;
    QElapsedTimer timer;
    timer.start();
    while (!said.contains("solvantine-engine: first frame")) {
        if (child.state() == QProcess::NotRunning || timer.elapsed() > kStartTimeoutMs) {
            *error = QStringLiteral("the minimal window drew no frame: ") +
                     QString::fromLocal8Bit(said.right(2000));
            child.kill();
            child.waitForFinished(5000);
            return -1;
        }
        child.waitForReadyRead(100);
        said += child.readAllStandardError();
    }
    spinFor(kSettledForMs);
    const qint64 kib = residentKib(QString::number(child.processId()));
    child.kill();
    child.waitForFinished(5000);
    if (kib < 0) *error = QStringLiteral("could not read the minimal window's resident memory");
    return kib;
}

// Posters that show on the window and have a picture to show: how many, and how many show it.
struct PosterCount {
    int onScreen = 0;
    int shown = 0;
    friend bool operator==(const PosterCount&, const PosterCount&) = default;
};

PosterCount countPosters(QQuickItem* root) {
    const QList<QQuickItem*> posters = testing::itemsBelow(root, QStringLiteral("posterImage"));
    const QRectF screen(QPointF(0, 0), QSizeF(kWindowSize));
    PosterCount count;
    for (QQuickItem* poster : posters) {
        if (!poster->isVisible() || poster->width() <= 0 || poster->height() <= 0) continue;
        if (!poster->mapRectToScene(poster->boundingRect()).intersects(screen)) continue;
        if (poster->property("url").toString().isEmpty() && poster->property("base64").toString().isEmpty())
            continue;
        ++count.onScreen;
        if (poster->property("showingImage").toBool()) ++count.shown;
    }
    return count;
}

// Bytes the heap hands out now (small blocks and mapped ones) and the free bytes it holds on to,
// or -1 where that is not known.
struct HeapUse {
    qint64 inUse = -1;
    qint64 heldFree = -1;
};

HeapUse heapUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return {qint64(info.uordblks + info.hblkhd), qint64(info.fordblks)};
#else
    return {};
#endif
}

// Painted items below `root` and the bytes of their pictures (each keeps one at its size).
std::pair<int, qint64> paintedItems(QQuickItem* root) {
    int count = 0;
    qint64 bytes = 0;
    for (QQuickPaintedItem* item : testing::itemsBelow<QQuickPaintedItem>(root)) {
        ++count;
        const QSizeF size = item->size() * item->window()->effectiveDevicePixelRatio();
        bytes += qint64(size.width()) * qint64(size.height()) * 4;
    }
    return {count, bytes};
}

int titleCount(const shell::HomeShellModel* model) {
    return int(model->homeData().value<catalogue::HomeData>().items.size());
}

using solv::bench::StallMeter;

constexpr int kSeriesEpisodes = 2000;
constexpr int kSavedDownloads = 300;

// A series whose every episode has three watch and three download sources.
media::MediaItem longSeries() {
    media::MediaItem title;
    title.id = QStringLiteral("bench-series");
    title.title = QStringLiteral("Long Harbour");
    title.type = media::MediaType::series;
    title.description = QStringLiteral("A series long enough to measure.");
    title.ingestBaseUrl = QStringLiteral("https://ingest.example");
    for (int i = 0; i < kSeriesEpisodes; ++i) {
        media::MediaEpisode episode;
        episode.seasonNumber = 1;
        episode.label = QStringLiteral("Episode %1").arg(i + 1);
        for (int n = 1; n <= 3; ++n) {
            episode.watchLinks << media::MediaLink{
                QStringLiteral("Server %1").arg(n),
                QStringLiteral("https://w%1.example/e%2.mp4").arg(n).arg(i)};
            episode.downloadLinks << media::MediaLink{
                QStringLiteral("Server %1").arg(n),
                QStringLiteral("https://d%1.example/e%2.mp4").arg(n).arg(i)};
        }
        title.episodes << episode;
    }
    return title;
}

// The history of `kSavedDownloads` finished downloads, each a vault file of its own with a poster: half of
// them episodes of the series (every 13th), half films. Written before the services start.
bool writeSavedDownloads(const media::MediaItem& series) {
    const QString folder = downloads::downloadsDirectory();
    if (!QDir().mkpath(folder)) return false;
    const QByteArray vault = QByteArray("VESK\x01\x02\x00\x01", 8) + QByteArray(2048, 'v');
    const QString poster = QString::fromLatin1(QByteArray(12 * 1024, 'p').toBase64());
    QStringList history;
    for (int i = 0; i < kSavedDownloads; ++i) {
        downloads::SavedDownload record;
        record.source.title = QStringLiteral("Saved %1").arg(i);
        record.path = QDir(folder).filePath(QStringLiteral("saved-%1.vesk").arg(i));
        record.savedAt = QDateTime::currentDateTime().addSecs(-i);
        record.fileSize = vault.size();
        record.source.thumbnailBase64 = poster;
        if (i % 2 == 0) {
            const int index = (i / 2) * 13 % kSeriesEpisodes;
            const media::MediaEpisode& episode = series.episodes.at(index);
            // The context keeps its episode only: a stored context of the whole series would dwarf the rest.
            record.source.seriesPlayback = media::SeriesPlaybackContext(series.id, series.title, {episode}, 0,
                                                                        episode.watchLinks.first().label);
            record.source.mediaId = series.id;
            record.contentScope = QStringLiteral("episode");
            record.source.sourceUrl = episode.downloadLinks.first().url;
        } else {
            record.source.mediaId = QStringLiteral("film-%1").arg(i);
            record.contentScope = QStringLiteral("movie");
            record.source.sourceUrl = QStringLiteral("https://cdn.example/film-%1.mp4").arg(i);
        }
        QFile file(record.path);
        if (!file.open(QIODevice::WriteOnly) || file.write(vault) != vault.size()) return false;
        history << record.toJson();
    }
    preferences::PreferencesStore store(preferences::PreferencesStore::defaultFilePath());
    auto writing = store.setStringList(QString::fromLatin1(downloads::kDownloadHistoryKey), history);
    bool written = false;
    auto wait = [](QCoro::Task<bool> task, bool& result) -> QCoro::Task<void> {
        result = co_await std::move(task);
    };
    QCoro::waitFor(wait(std::move(writing), written));
    return written;
}

int fail(const QString& what) {
    std::fprintf(stderr, "home_bench: %s\n", qPrintable(what));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The caller's choice of platform and scene graph wins, so the bench can also run on a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("SOLVANTINE_SOURCE_DIR"))
        qputenv("SOLVANTINE_SOURCE_DIR", SOLVANTINE_SOURCE_DIR);
    qputenv("PYTHONDONTWRITEBYTECODE", "1");  // the stand-ins live in the source tree

    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Resident memory of the home over a catalogue with posters, against a minimal Qt Quick window."));
    parser.addHelpOption();
    const QCommandLineOption titlesOption(QStringLiteral("titles"),
                                          QStringLiteral("Titles in the catalogue (default 400)."),
                                          QStringLiteral("N"), QStringLiteral("400"));
    const QCommandLineOption settleOption(
        QStringLiteral("settle-seconds"),
        QStringLiteral("Longest wait for the titles and on-screen posters to settle (default 20)."),
        QStringLiteral("S"), QStringLiteral("20"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Save the settled window as a PNG."),
                                              QStringLiteral("PATH"));
    parser.addOption(titlesOption);
    parser.addOption(settleOption);
    const QCommandLineOption rowCacheOption(
        QStringLiteral("row-cache"),
        QStringLiteral("Rows built this many screens past each edge of the home."), QStringLiteral("F"));
    parser.addOption(screenshotOption);
    parser.addOption(rowCacheOption);
    parser.process(app);
    bool titlesValid = false;
    bool settleValid = false;
    const int titles = parser.value(titlesOption).toInt(&titlesValid);
    const int settleSeconds = parser.value(settleOption).toInt(&settleValid);
    if (!titlesValid || titles < kFirstTitles || !settleValid || settleSeconds < 1) {
        std::fprintf(stderr, "home_bench: --titles wants at least %d, --settle-seconds at least 1\n",
                     kFirstTitles);
        return 2;
    }

    // Fresh data and cache folders: nothing from an earlier run is reused.
    QTemporaryDir scratch;
    if (!scratch.isValid()) return fail(QStringLiteral("no temporary folder"));
    const QString dataHome = scratch.filePath(QStringLiteral("data"));
    const QString cacheHome = scratch.filePath(QStringLiteral("cache"));
    const QString catalogueDir = scratch.filePath(QStringLiteral("catalogue"));
    QDir().mkpath(dataHome);
    QDir().mkpath(cacheHome);
    QDir().mkpath(catalogueDir + QStringLiteral("/posters"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));

    // 1. The baseline.
    QString error;
    const qint64 baselineKib = minimalWindowKib(&error);
    if (baselineKib < 0) return fail(error);

    // 2. The catalogue: the stand-in first, as the poster URLs name its origin.
    std::unique_ptr<testing::StandinProcess> studio;
    try {
        studio = std::make_unique<testing::StandinProcess>(
            QStringLiteral("studio_standin.py"),
            QStringList{QStringLiteral("--images"), catalogueDir + QStringLiteral("/posters")});
    } catch (const std::exception& e) {
        return fail(QStringLiteral("studio stand-in: ") + QString::fromUtf8(e.what()));
    }
    {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedChannels);
        writer.start(
            QStringLiteral("python3"),
            {qEnvironmentVariable("SOLVANTINE_SOURCE_DIR") + QStringLiteral("/bench/home/home_catalogue.py"),
             QStringLiteral("--out"), catalogueDir, QStringLiteral("--media-cache-base"), studio->origin(),
             QStringLiteral("--titles"), QString::number(titles)});
        if (!writer.waitForFinished(120000) || writer.exitStatus() != QProcess::NormalExit ||
            writer.exitCode() != 0)
            return fail(QStringLiteral("home_catalogue.py failed"));
        QFile file(catalogueDir + QStringLiteral("/catalogue.json"));
        if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("no catalogue.json"));
        const QJsonDocument data = QJsonDocument::fromJson(file.readAll());
        try {
            studio->control("POST", QStringLiteral("data"), data.object());
        } catch (const std::exception& e) {
            return fail(QStringLiteral("loading the catalogue: ") + QString::fromUtf8(e.what()));
        }
    }
    services::setStudioApiOriginOverride(studio->origin());

    // The series is made again for the details below: held meanwhile, it would count as the home's.
    if (!writeSavedDownloads(longSeries())) return fail(QStringLiteral("could not write the saved downloads"));

    // 3. The home in the root frame, demo mode, with the heap policy of the start-up.
    shell::returnLargeBlocksToTheSystem();
    shell::AppServices services(engine::UiBinding::ensureInitialized().messenger(),
                                preferences::PreferencesStore::defaultFilePath());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    services.provideTo(engine);
    QQuickWindow window;
    window.resize(kWindowSize);
    // As the engine layer does: views build what is off screen between frames.
    engine.setIncubationController(window.incubationController());

    // The frame that shows the first titles is the first one swapped after a synchronisation that
    // began once they had arrived: the scene graph takes the items' state while the GUI thread waits.
    std::atomic_bool firstTitlesArrived{false};
    std::atomic_bool firstTitlesSynced{false};
    std::atomic<qint64> firstFrameNs{-1};
    std::atomic<qint64> firstTitlesDrawnNs{-1};
    QElapsedTimer sinceCreation;
    QObject::connect(
        &window, &QQuickWindow::afterSynchronizing, &window,
        [&] {
            if (firstTitlesArrived) firstTitlesSynced = true;
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            qint64 none = -1;
            firstFrameNs.compare_exchange_strong(none, sinceCreation.nsecsElapsed());
            none = -1;
            if (firstTitlesSynced)
                firstTitlesDrawnNs.compare_exchange_strong(none, sinceCreation.nsecsElapsed());
        },
        Qt::DirectConnection);

    sinceCreation.start();
    std::unique_ptr<QQuickItem> root(shell::createRootApp(&engine, false));
    if (!root) return fail(QStringLiteral("the root view could not be built"));
    root->setParentItem(window.contentItem());
    root->setSize(kWindowSize);
    window.show();

    shell::HomeShellModel* model = nullptr;
    if (!waitUntil(
            [&] {
                if (QQuickItem* shellItem = testing::itemBelow(root.get(), QStringLiteral("homeShell")))
                    model = shellItem->property("model").value<shell::HomeShellModel*>();
                return model != nullptr;
            },
            kStartTimeoutMs))
        return fail(QStringLiteral("no home shell"));
    if (parser.isSet(rowCacheOption)) {
        const double screens = parser.value(rowCacheOption).toDouble();
        if (!waitUntil([&] { return testing::itemBelow(root.get(), QStringLiteral("homeScroll")) != nullptr; },
                       kStartTimeoutMs))
            return fail(QStringLiteral("no home list"));
        QQuickItem* list = testing::itemBelow(root.get(), QStringLiteral("homeScroll"));
        const qreal height = list->height() > 0 ? list->height() : kWindowSize.height();
        list->setProperty("cacheBuffer", qRound(height * screens));
        std::printf("home: row cache %.2f screens (%d px)\n", screens, list->property("cacheBuffer").toInt());
    }
    qint64 firstTitlesArrivedNs = -1;
    const auto noteTitles = [&] {
        if (firstTitlesArrived || titleCount(model) < kFirstTitles) return;
        firstTitlesArrivedNs = sinceCreation.nsecsElapsed();
        firstTitlesArrived = true;
    };
    QObject::connect(model, &shell::HomeShellModel::homeDataChanged, &window, noteTitles);
    noteTitles();
    // A frame is asked for in case nothing else animates.
    if (!waitUntil(
            [&] {
                if (firstTitlesArrived) window.update();
                return firstTitlesDrawnNs >= 0;
            },
            kLoadTimeoutMs))
        return fail(QStringLiteral("the first %1 titles were not drawn (%2 arrived)")
                        .arg(kFirstTitles)
                        .arg(titleCount(model)));
    const double firstTitlesMs = firstTitlesDrawnNs / 1e6;
    const double firstFrameMs = firstFrameNs / 1e6;

    // All titles, then the posters on screen until they stop changing, within the bound.
    QElapsedTimer settling;
    settling.start();
    const int settleMs = settleSeconds * 1000;
    waitUntil([&] { return titleCount(model) >= titles; }, settleMs);
    const int loaded = titleCount(model);
    PosterCount posters = countPosters(root.get());
    QElapsedTimer unchanged;
    unchanged.start();
    bool settled = false;
    while (settling.elapsed() < settleMs) {
        spinFor(50);
        const PosterCount now = countPosters(root.get());
        if (now != posters) {
            posters = now;
            unchanged.restart();
        }
        const bool complete = posters.onScreen > 0 && posters.shown == posters.onScreen;
        if (loaded >= titles && complete && unchanged.elapsed() >= kSettledForMs) {
            settled = true;
            break;
        }
    }
    // One more frame, so that what was settled has been drawn.
    std::atomic_bool swapped{false};
    const QMetaObject::Connection lastFrame = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; }, Qt::DirectConnection);
    window.update();
    waitUntil([&] { return bool(swapped); }, 5000);
    QObject::disconnect(lastFrame);

    const qint64 homeKib = residentKib(QStringLiteral("self"));
    if (homeKib < 0) return fail(QStringLiteral("could not read the resident memory"));
    const HeapUse heap = heapUse();
    const auto [painted, paintedBytes] = paintedItems(root.get());
    const int posterItems = int(testing::itemsBelow<media::PosterPicture>(root.get()).size());
    const int shadowItems = int(testing::itemsBelow<ui::SoftShadow>(root.get()).size());
    // After the reading: grabbing the window costs memory of its own.
    if (parser.isSet(screenshotOption) && !window.grabWindow().save(parser.value(screenshotOption)))
        return fail(QStringLiteral("could not save ") + parser.value(screenshotOption));

    std::printf("home: %d of %d titles loaded, %d of %d posters on screen shown, %s after %.1f s\n", loaded,
                titles, posters.shown, posters.onScreen, settled ? "settled" : "not settled",
                settling.elapsed() / 1000.0);
    std::printf("home: resident memory %.1f MiB vs minimal Qt Quick window %.1f MiB (ratio %.2f)\n",
                mib(homeKib), mib(baselineKib), double(homeKib) / double(baselineKib));
    std::printf("home: memory: heap in use %.1f MiB, free but held %.1f MiB; poster pictures %.1f MiB in %d "
                "posters; shadow pictures %.1f MiB shared by %d shadows; %d painted items %.1f MiB\n",
                heap.inUse / 1048576.0, heap.heldFree / 1048576.0,
                media::PosterPicture::pictureBytes() / 1048576.0, posterItems,
                ui::shadowTileBytes() / 1048576.0, shadowItems, painted, paintedBytes / 1048576.0);
    std::printf("home: first frame after %.1f ms; first %d titles arrived after %.1f ms, drawn after %.1f ms, "
                "%.1f ms after the first frame\n",
                firstFrameMs, kFirstTitles, firstTitlesArrivedNs / 1e6, firstTitlesMs, firstTitlesMs - firstFrameMs);
    std::fflush(stdout);

    // 4. The details of a series, pushed as a poster press would: first a series of one episode (its page
    // costs what any details page costs), then the long one.
    const media::MediaItem series = longSeries();
    StallMeter stalls;
    stalls.start();
    spinFor(1000);
    const double idleStallMs = stalls.stop();

    catalogue::EpisodesPanelModel* panel = nullptr;
    catalogue::TitleDetailsModel* details = nullptr;
    // The longest stall from the push until a frame shows the title's episodes.
    const auto pushDetails = [&](const media::MediaItem& title, double* stallMs) {
        std::atomic_bool episodesSynced{false};
        std::atomic_bool episodesDrawn{false};
        bool episodesShown = false;
        const QMetaObject::Connection syncs = QObject::connect(
            &window, &QQuickWindow::afterSynchronizing, &window,
            [&] {
                if (episodesShown) episodesSynced = true;
            },
            Qt::DirectConnection);
        const QMetaObject::Connection swaps = QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [&] {
                if (episodesSynced) episodesDrawn = true;
            },
            Qt::DirectConnection);
        panel = nullptr;
        details = nullptr;
        QQuickItem* cards = nullptr;
        stalls.start();
        [[maybe_unused]] QCoro::Task<void> opened = services.navigator.open(media::routes::TitleDetails{title});
        const bool drawn = waitUntil(
            [&] {
                if (!cards) {
                    if (QQuickItem* episodes =
                            testing::itemBelow(root.get(), QStringLiteral("episodesPanel"))) {
                        panel = episodes->findChild<catalogue::EpisodesPanelModel*>();
                        details = episodes->property("details").value<catalogue::TitleDetailsModel*>();
                        cards = testing::itemBelow(episodes, QStringLiteral("episodeCards"));
                    }
                }
                episodesShown =
                    episodesShown || (cards && cards->isVisible() && cards->property("count").toInt() > 0);
                if (episodesShown) window.update();
                return bool(episodesDrawn);
            },
            kLoadTimeoutMs);
        *stallMs = stalls.stop();
        QObject::disconnect(syncs);
        QObject::disconnect(swaps);
        return drawn && details && panel;
    };

    media::MediaItem shortSeries = series;
    shortSeries.id = QStringLiteral("bench-short-series");
    shortSeries.episodes = series.episodes.mid(0, 1);
    double shortPushStallMs = 0;
    if (!pushDetails(shortSeries, &shortPushStallMs))
        return fail(QStringLiteral("the short series was not drawn"));
    spinFor(500);
    services.navigator.pop();
    spinFor(500);

    double pushStallMs = 0;
    if (!pushDetails(series, &pushStallMs))
        return fail(QStringLiteral("the series' episodes were not drawn"));

    // The first episode has a saved copy: its mark shows once the first lookup has answered.
    const media::MediaEpisode& first = series.episodes.first();
    const catalogue::SourceRequest firstSaved =
        catalogue::requestForSource(series, first.downloadLinks.first().url, &first);
    stalls.start();
    const bool marked = waitUntil([&] { return details->isSaved(firstSaved); }, kLoadTimeoutMs);
    const double marksStallMs = stalls.stop();
    if (!marked) return fail(QStringLiteral("no saved marks"));

    // A refresh, as after a finished download.
    bool refreshed = false;
    stalls.start();
    auto refresh = [](catalogue::TitleDetailsModel* model, bool& done) -> QCoro::Task<void> {
        co_await model->refreshSavedCopies();
        done = true;
    };
    [[maybe_unused]] QCoro::Task<void> refreshing = refresh(details, refreshed);
    waitUntil([&] { return refreshed; }, kLoadTimeoutMs);
    spinFor(50);
    const double refreshStallMs = stalls.stop();

    int markedEpisodes = 0;
    for (int row = 0; row < panel->rowCount(); ++row)
        markedEpisodes +=
            panel->data(panel->index(row), catalogue::EpisodesPanelModel::DownloadedRole).toBool();
    std::printf(
        "details: UI thread's longest stall idle for 1 s %.1f ms; series of 1 episode: push to the first "
        "frame with episodes %.1f ms\n",
        idleStallMs, shortPushStallMs);
    std::printf(
        "details: %d episodes x 6 sources, %d saved downloads (%d episodes marked): push to the first "
        "frame with episodes %.1f ms, then until the saved marks show %.1f ms, on a refresh %.1f ms\n",
        kSeriesEpisodes, kSavedDownloads, markedEpisodes, pushStallMs, marksStallMs, refreshStallMs);
    std::fflush(stdout);

    // The view goes before the engine and window it belongs to.
    root.reset();
    return 0;
}
