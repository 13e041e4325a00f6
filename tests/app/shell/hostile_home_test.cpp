// The window keeps drawing while the catalogue server misbehaves: the real home (root frame, home
// shell, repository) over tests/fakes/studio_standin.py answering a huge body or trickling one,
// in a real window (offscreen, software scene graph, whose frames the UI thread draws). Frames are
// asked for all along; the longest wait for one must stay under a generous bound.
#include <QtQml/qqmlextensionplugin.h>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "app/catalogue/catalog_repository.h"
#include "app/services/studio_clients.h"
#include "app/shell/app_services.h"
#include "app/shell/home_shell.h"
#include "app/shell/root_app.h"
#include "app/shell/startup.h"
#include "platform/engine/ui_binding.h"
#include "tests/app/services/studio_standin.h"
#include "tests/support/qml_scene.h"

Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

using namespace solv;
using namespace solv::shell;
using catalogue::HomeData;
using testing::itemBelow;

namespace {

// A bound, not a pace: a loaded two-core machine moves the huge bodies slowly.
constexpr int kWaitMs = 120000;
// Far above any frame of a working window; a UI thread busy with a body would miss it by far.
constexpr qint64 kFrameBoundMs = 3000;
// Frames drawn after the server starts answering before the watch may end.
constexpr int kFramesWhileAnswering = 20;

// Asks the window for a frame whenever the last one is out, and keeps the longest wait for one.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QQuickWindow* window) : window_(window) {
        connect(window, &QQuickWindow::frameSwapped, this, [this] {
            longestMs_ = std::max(longestMs_, sinceAsked_.elapsed());
            ++frames_;
            // From the event loop, after this frame is done.
            QTimer::singleShot(0, this, [this] { ask(); });
        });
        ask();
    }
    int frames() const { return frames_; }
    qint64 longestMs() const { return std::max(longestMs_, sinceAsked_.elapsed()); }

private:
    void ask() {
        sinceAsked_.start();
        window_->update();
    }

    QQuickWindow* window_;
    QElapsedTimer sinceAsked_;
    qint64 longestMs_ = 0;
    int frames_ = 0;
};

QJsonObject titleJson(int i) {
    return {{"id", QStringLiteral("m%1").arg(i)},
            {"title", QStringLiteral("Title %1").arg(i)},
            {"type", i % 2 ? "series" : "movie"},
            {"genres", QJsonArray{"Drama"}}};
}

}  // namespace

class HostileHomeTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;
    std::unique_ptr<testing::StudioStandin> studio_;

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        studio_ = std::make_unique<testing::StudioStandin>();
        services::setStudioApiOriginOverride(studio_->origin());
    }

    void init() { studio_->reset(); }

    void cleanupTestCase() { studio_.reset(); }

    void theWindowKeepsDrawing_data() {
        QTest::addColumn<QJsonObject>("rule");     // the answer to the home's first page of films
        QTest::addColumn<int>("titleLength");      // of one title in the catalogue
        QTest::addColumn<bool>("endsWithTitles");  // else the watch ends after enough frames
        QTest::newRow("a body past its limit") << QJsonObject{{"hugeBytes", 24 * 1024 * 1024}} << 10 << true;
        QTest::newRow("a body just under its limit, chunked")
            << QJsonObject{{"hugeBytes", 15 * 1024 * 1024}, {"chunked", true}} << 10 << true;
        QTest::newRow("a trickle") << QJsonObject{{"trickleMs", 20}} << 10 << false;
        QTest::newRow("a huge title") << QJsonObject() << 12 * 1024 * 1024 << true;
    }

    void theWindowKeepsDrawing() {
        QFETCH(QJsonObject, rule);
        QFETCH(int, titleLength);
        QFETCH(bool, endsWithTitles);
        QJsonArray media;
        for (int i = 0; i < 6; ++i) media.append(titleJson(i));
        QJsonObject hugeTitle = titleJson(6);
        hugeTitle.insert("title", QString(titleLength, u'W'));
        media.prepend(hugeTitle);
        studio_->setCollection("media", media);
        // Held until the window draws, so the misbehaving answer comes while frames are watched.
        rule.insert("pathContains", "/catalog/media");
        rule.insert("queryContains", "kind=movie");
        rule.insert("hold", true);
        studio_->fail(rule);

        AppServices app(engine::UiBinding::ensureInitialized().messenger(),
                        dataHome_.filePath(QStringLiteral("shared_preferences.json")));
        catalogue::CatalogCacheSettings settings;
        settings.retryAfter = std::chrono::milliseconds(200);  // a failed load is tried again soon
        app.catalogCache->setSettings(settings);
        testing::ViewFixture view;
        app.provideTo(view.engine);
        QVERIFY(view.show(createRootApp(&view.engine, false), {430, 900}));
        QQuickItem* shell = itemBelow(view.root(), "homeShell");
        QVERIFY(shell);
        auto* model = shell->property("model").value<HomeShellModel*>();
        QVERIFY(model);
        QTRY_VERIFY_WITH_TIMEOUT(studio_->countRequests("catalog/media") >= 1, kWaitMs);

        FrameWatch watch(view.window());
        QTRY_VERIFY_WITH_TIMEOUT(watch.frames() >= 1, kWaitMs);
        studio_->release();
        const int framesBefore = watch.frames();
        if (endsWithTitles) {
            // The catalogue shows: the rest of it, or all of it once a failed load is tried again.
            QTRY_VERIFY_WITH_TIMEOUT(!model->homeData().value<HomeData>().items.isEmpty(), kWaitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(watch.frames() >= framesBefore + kFramesWhileAnswering, kWaitMs);
        QVERIFY2(watch.longestMs() < kFrameBoundMs, qPrintable(QString::number(watch.longestMs())));
    }
};

SOLV_VIEW_TEST_MAIN(HostileHomeTest)

#include "hostile_home_test.moc"
