// Resolving a post for playback: the resolve cache's rules with an injected clock, and
// resolveTelegramStream over the application's services against the helper stand-in
// (tests/fakes/telegram_ingest, started by the real discovery) and the Firebase stand-in.
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include "app/playback/link_resolution.h"
#include "app/playback/media_action.h"
#include "app/playback/preparing_video_dialogs.h"
#include "app/services/studio_clients.h"
#include "app/shell/app_services.h"
#include "platform/engine/ui_binding.h"
#include "tests/app/services/session_hosts.h"
#include "tests/app/telegram/helper_standin.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"

using namespace solv;
using namespace solv::playback;
using namespace solv::telegram;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QString kPost = QStringLiteral("https://t.me/solvantine_samples/3");

// A session the stand-in accepts as this sample account's.
std::string sessionOf(const char* phone) {
    const QByteArray payload = QJsonDocument(QJsonObject{{"phone", phone}, {"nonce", "00"}}).toJson(QJsonDocument::Compact);
    return "fake1:" + payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::string sampleSession() {
    return sessionOf("+15550001111");
}

class RecordingDialogs : public ProgressDialogs {
public:
    int shown = 0;
    int removed = 0;
    std::function<void()> onShow;

    std::unique_ptr<ShownDialog> showPreparingVideo() override {
        ++shown;
        if (onShow) onShow();
        struct Dialog : ShownDialog {
            int* removed;
            explicit Dialog(int* r) : removed(r) {}
            void remove() override { ++*removed; }
        };
        return std::make_unique<Dialog>(&removed);
    }
};

class RecordingNavigator : public media::routes::Navigator {
public:
    QList<media::routes::RouteKind> opened;
    QCoro::Task<void> open(media::routes::Route route) override {
        opened << media::routes::routeKind(route);
        co_return;
    }
};

// One page on the stack; every page opened on it closes at once.
class InstantPages : public PageStack {
public:
    std::vector<media::routes::Route> opened;
    QCoro::Task<void> open(media::routes::Route route) override {
        opened.push_back(std::move(route));
        co_return;
    }
    int depth() const override { return 1; }
    bool holdsTop(const QObject*) const override { return true; }
};

}  // namespace

class LinkResolutionTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;
    QTemporaryDir runtimeDir_;
    testing::HelperStandinFolder helperFolder_;
    std::unique_ptr<testing::FirebaseStandin> firebase_;
    std::unique_ptr<testing::ScriptedSessionHost> host_;
    std::unique_ptr<shell::AppServices> services_;

    QObject view_;
    RecordingDialogs dialogs_;
    RecordingNavigator navigator_;
    QStringList notices_;
    int generation_ = 0;

    ResolveContext context() {
        return {&view_, [this](const QString& text) { notices_ << text; }, &navigator_, &dialogs_};
    }
    // The application's services, with the session generation in the test's hands.
    StreamResolveServices resolveServices() {
        StreamResolveServices resolve = services_->streamResolve();
        resolve.sessionGeneration = [this] { return generation_; };
        resolve.isSessionCurrent = [this](int generation) { return generation == generation_; };
        return resolve;
    }
    std::optional<ResolvedStream> resolve(const QString& link, bool forceRefresh = false) {
        return testing::waitFor(resolveTelegramStream(resolveServices(), context(), link, forceRefresh));
    }

    QJsonValue helperControl(const QByteArray& method, const QString& path, const QJsonValue& body = {}) {
        return testing::helperControl(services_->helperManager.baseUrl().value_or(QString()), method, path, body);
    }
    int resolveCalls() {
        int calls = 0;
        for (const QJsonValue& request : helperControl("GET", QStringLiteral("requests")).toArray())
            calls += request.toObject().value(QStringLiteral("path")).toString() == QStringLiteral("/resolve");
        return calls;
    }

private slots:
    void initTestCase() {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir_.path()));
        QVERIFY(QDir::setCurrent(helperFolder_.path()));
        firebase_ = std::make_unique<testing::FirebaseStandin>();
        firebase_->seedData(QStringLiteral("app_settings/telegram"),
                            {{QStringLiteral("apiId"), 12345}, {QStringLiteral("apiHash"), QStringLiteral("0123abcd")}});
        services::setStudioApiOriginOverride(firebase_->origin());
        host_ = std::make_unique<testing::ScriptedSessionHost>();
        services_ = std::make_unique<shell::AppServices>(engine::UiBinding::ensureInitialized().messenger(),
                                                         dataHome_.filePath(QStringLiteral("prefs.json")));
        services_->firebase.setApp(firebase_->initializeDefaultApp());
        // The document is only on the server, not in Firestore's cache: the first answer waits for
        // it (answering without it made the first play after a sign-in fail).
        QVERIFY(!testing::waitFor(services_->telegramSettings.get()).isEmpty());
    }

    void init() {
        host_->seed(sampleSession());
        services_->resolveCache.clear();
        notices_.clear();
        navigator_.opened.clear();
        dialogs_ = {};
    }

    void cleanupTestCase() {
        services_.reset();
        host_.reset();
        firebase_.reset();
    }

    // An entry is fresh while younger than 180 s; exactly 180 s is stale.
    void cacheFreshness_data() {
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("new") << 0 << true;
        QTest::newRow("just under") << 179999 << true;
        QTest::newRow("exactly 180 s") << 180000 << false;
        QTest::newRow("older") << 600000 << false;
    }
    void cacheFreshness() {
        QFETCH(int, ageMs);
        StreamResolveCache cache;
        const Clock::time_point stored{1000s};
        const QString key = StreamResolveCache::keyOf("fp", "http://127.0.0.1:1/t", QStringLiteral(" ") + kPost);
        QCOMPARE(key, QStringLiteral("fp|http://127.0.0.1:1/t|") + kPost);
        cache.store(key, {{"http://h/s", "http://h/d"}, stored});
        QTEST(cache.fresh(key, stored + std::chrono::milliseconds(ageMs)).has_value(), "fresh");
        QVERIFY(!cache.fresh(key + QStringLiteral("x"), stored).has_value());
    }

    // Storing drops what went stale: entries of an ended helper do not stay until a sign-out.
    void storingPrunesStaleEntries() {
        StreamResolveCache cache;
        const Clock::time_point start{1000s};
        const QString oldHelper = StreamResolveCache::keyOf("fp", "http://127.0.0.1:1/old", kPost);
        const QString other = StreamResolveCache::keyOf("fp", "http://127.0.0.1:1/old", QStringLiteral("https://t.me/a/2"));
        cache.store(oldHelper, {{"http://h/s", "http://h/d"}, start});
        cache.store(other, {{"http://h/s", "http://h/d"}, start + 100s});
        cache.store(StreamResolveCache::keyOf("fp", "http://127.0.0.1:2/new", kPost), {{}, start + 180s});
        QVERIFY(!cache.find(oldHelper));
        QVERIFY(cache.find(other));  // still fresh
        QCOMPARE(cache.size(), 2);
    }

    // A forced refresh forgets the link under every helper and session, and nothing else.
    void removeLinkSpansHelpersAndSessions() {
        StreamResolveCache cache;
        const QString other = QStringLiteral("https://t.me/solvantine_samples/33");
        for (const char* fp : {"a", "b"}) {
            for (const char* base : {"http://127.0.0.1:1/x", "http://127.0.0.1:2/y"}) {
                cache.store(StreamResolveCache::keyOf(fp, base, kPost), {});
                cache.store(StreamResolveCache::keyOf(fp, base, other), {});
            }
        }
        cache.removeLink(QStringLiteral("  ") + kPost);
        QCOMPARE(cache.size(), 4);
        QVERIFY(cache.find(StreamResolveCache::keyOf("a", "http://127.0.0.1:1/x", other)).has_value());
    }

    // The root window's dialog stays while any resolve that showed it runs; a handle removes
    // its part once, and on destruction.
    void preparingVideoDialogOverlaps() {
        PreparingVideoDialogs dialogs(nullptr);
        QSignalSpy changes(&dialogs, &PreparingVideoDialogs::shownChanged);
        auto first = dialogs.showPreparingVideo();
        auto second = dialogs.showPreparingVideo();
        QVERIFY(dialogs.isShown());
        first->remove();
        first->remove();
        QVERIFY(dialogs.isShown());
        second.reset();
        QVERIFY(!dialogs.isShown());
        QCOMPARE(changes.size(), 2);
    }

    // Success under the dialog, then the cache until a forced refresh; a new session misses it.
    void resolvesAndCaches() {
        const auto first = resolve(QStringLiteral(" ") + kPost + QStringLiteral(" "));
        QVERIFY(first.has_value());
        QVERIFY(isHttpUrlWithHost(first->streamUrl) && isHttpUrlWithHost(first->downloadUrl));
        QVERIFY(first->streamUrl.contains(QStringLiteral("/media/solvantine_samples/3")));
        QCOMPARE(dialogs_.shown, 1);
        QCOMPARE(dialogs_.removed, 1);
        const int calls = resolveCalls();

        QCOMPARE(resolve(kPost), first);
        QCOMPARE(resolveCalls(), calls);
        QCOMPARE(dialogs_.removed, dialogs_.shown);

        QCOMPARE(resolve(kPost, true), first);
        QCOMPARE(resolveCalls(), calls + 1);

        // Another account's session empties the cache and restarts the helper.
        QJsonObject grace{{"phone", "+15550002222"}, {"nonce", "01"}};
        host_->seed("fake1:" + QJsonDocument(grace).toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                   .toStdString());
        QVERIFY(resolve(kPost).has_value());
        QCOMPARE(resolveCalls(), 1);  // a new helper
        QCOMPARE(services_->resolveCache.size(), 1);
        QVERIFY(notices_.isEmpty());
        QVERIFY(navigator_.opened.isEmpty());
    }

    // "Watch now" and "Download" on a post through the application's media action: the helper
    // resolves it, the player gets the stream and the downloads page the download URL.
    void mediaActionResolvesThroughTheHelper() {
        InstantPages pages;
        MediaActionServices action = services_->mediaAction();
        action.navigator = &pages;
        media::MediaActionRequest request;
        request.source.sourceUrl = kPost;
        request.source.title = QStringLiteral("Harbour Lights");
        request.caller = &view_;
        testing::waitFor(startMediaAction(action, request));
        request.action = media::ServerAction::download;
        testing::waitFor(startMediaAction(action, request));

        const auto resolved = resolve(kPost);
        QVERIFY(resolved.has_value());
        QCOMPARE(pages.opened.size(), std::size_t(2));
        const auto& player = std::get<media::routes::Player>(pages.opened[0]);
        QCOMPARE(player.url, resolved->streamUrl);
        QCOMPARE(player.telegramLink, kPost);
        const auto& download = std::get<media::routes::Downloads>(pages.opened[1]);
        QCOMPARE(download.downloadUrl, resolved->downloadUrl);
        QCOMPARE(download.telegramPostLink, kPost);
        QCOMPARE(services_->notices.text(), QString());
    }

    // Each failure is one notice, cleaned of the service's name; texts of login, session or
    // sign-in also open the login screen.
    void failures_data() {
        QTest::addColumn<QString>("session");  // "-": none stored
        QTest::addColumn<QString>("link");
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("opensLogin");
        const QString sample = QString::fromStdString(sampleSession());
        QTest::newRow("signed out") << "-" << kPost << QJsonObject()
                                    << QString::fromLatin1(kSignInToPlayText) << true;
        QTest::newRow("session refused") << "not-a-session" << kPost << QJsonObject()
                                         << "Playback server session is not authorized. Please sign in again." << true;
        QTest::newRow("unknown post") << sample << "https://t.me/solvantine_samples/999" << QJsonObject()
                                      << "This post was not found." << false;
        QTest::newRow("bad request") << sample << "https://t.me/solvantine_samples" << QJsonObject()
                                     << "Playback server rejected this video link. Please check the server URL and media link."
                                     << false;
        QTest::newRow("502") << sample << kPost << QJsonObject{{"status", 502}}
                             << "Playback server is not ready. Please try again." << false;
        QTest::newRow("dropped") << sample << kPost << QJsonObject{{"drop", true}, {"count", 5}}
                                 << "Connection interrupted. Please try again." << false;
        QTest::newRow("not http") << sample << kPost
                                  << QJsonObject{{"status", 200},
                                                 {"body", QJsonObject{{"streamUrl", "javascript:alert(1)"},
                                                                      {"downloadUrl", "http://h/d"}}}}
                                  << "Playback server did not return stream links." << false;
    }
    void failures() {
        QFETCH(QString, session);
        QFETCH(QString, link);
        QFETCH(QJsonObject, rule);
        host_->seed(session == "-" ? std::nullopt : std::optional<std::string>(session.toStdString()));
        if (!rule.isEmpty()) {
            // A helper for this session first, so that the rule lands on it.
            QVERIFY(!testing::waitFor(services_->streamResolve().helperBaseUrl()).isEmpty());
            rule.insert("path", "/resolve");
            helperControl("POST", QStringLiteral("failures"), rule);
        }
        const auto forgetRules = qScopeGuard([&] {
            if (!rule.isEmpty()) helperControl("DELETE", QStringLiteral("failures"));
        });
        QCOMPARE(resolve(link), std::nullopt);
        QFETCH(QString, notice);
        QCOMPARE(notices_, QStringList{notice});
        QFETCH(bool, opensLogin);
        QCOMPARE(navigator_.opened,
                 opensLogin ? QList<media::routes::RouteKind>{media::routes::RouteKind::telegramLogin} : QList<media::routes::RouteKind>{});
        QCOMPARE(dialogs_.shown, 1);
        QCOMPARE(dialogs_.removed, 1);
        QCOMPARE(services_->resolveCache.size(), 0);
    }

    // Without a helper to ask, the not-ready text; it speaks of signing in, so the login opens.
    void helperNotReady() {
        StreamResolveServices resolve = resolveServices();
        resolve.helperBaseUrl = []() -> QCoro::Task<QString> { co_return QString(); };
        QCOMPARE(testing::waitFor(resolveTelegramStream(resolve, context(), kPost, false, false)), std::nullopt);
        QCOMPARE(notices_, QStringList{playbackNotReadyText()});
        QCOMPARE(navigator_.opened.size(), 1);
        QCOMPARE(dialogs_.shown, 0);
    }

    // A session that ends while the dialog shows drops the result or the failure without a word,
    // and stores nothing.
    void sessionEndDropsEverything_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("success") << kPost;
        QTest::newRow("failure") << "https://t.me/solvantine_samples/999";
    }
    void sessionEndDropsEverything() {
        QFETCH(QString, link);
        dialogs_.onShow = [this] { ++generation_; };
        QCOMPARE(resolve(link), std::nullopt);
        QCOMPARE(dialogs_.removed, 1);
        QVERIFY(notices_.isEmpty());
        QVERIFY(navigator_.opened.isEmpty());
        QCOMPARE(services_->resolveCache.size(), 0);
    }

    // The stored session changes under a running resolve, in the same application session (a new
    // login): the stream resolved for the old one is neither returned nor kept.
    void sessionChangeDuringResolve() {
        dialogs_.onShow = [this] { host_->seed(sessionOf("+15550002222")); };
        QCOMPARE(resolve(kPost), std::nullopt);
        QCOMPARE(dialogs_.removed, 1);
        QVERIFY(notices_.isEmpty());
        QVERIFY(navigator_.opened.isEmpty());
        QCOMPARE(services_->resolveCache.size(), 0);
    }

    // A screen that closed before the resolve began gets nothing and shows nothing.
    void unmountedContextShowsNothing() {
        ResolveContext gone = context();
        gone.view = nullptr;
        host_->seed(std::nullopt);
        QCOMPARE(testing::waitFor(resolveTelegramStream(resolveServices(), gone, kPost)), std::nullopt);
        QVERIFY(notices_.isEmpty());
        QCOMPARE(dialogs_.shown, 0);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    LinkResolutionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "link_resolution_test.moc"
