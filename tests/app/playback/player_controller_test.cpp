// The player controller against a fake video player and the real per-account recents: resuming,
// saving positions, reconnecting by itself, sign-out, the viewer's operations and episode
// switching. Every timing is made short; nothing waits on a fixed sleep.
#include <QSignalSpy>
#include <QTemporaryDir>

#include <map>
#include <QTest>

#include "app/library/account_library.h"
#include "app/library/library_stores.h"
#include "app/playback/display_control.h"
#include "app/playback/player_controller.h"
#include "app/services/native_bridge.h"
#include "app/services/sign_out_coordinator.h"
#include "platform/preferences/preferences_store.h"
#include "tests/app/playback/fake_video_player.h"
#include "tests/app/playback/scripted_display_channel.h"
#include "tests/support/coro_wait.h"

using namespace solv::playback;
using namespace std::chrono_literals;
using solv::library::LibraryBinding;
using solv::library::RecentPlaybackEntry;
using solv::media::MediaEpisode;
using solv::media::MediaLink;
using solv::engine::EncodableValue;
using solv::engine::MethodReply;
using solv::testing::FakeVideoPlayer;

namespace {

constexpr qint64 kSecond = 1'000'000;
constexpr char kStreamUrl[] = "http://127.0.0.1:9/stream/film.mp4";
constexpr char kSourceUrl[] = "https://cdn.example.test/film";

// A gate tests open by hand.
struct Gate {
    solv::async::Promise<void> promise;
    // A copy of a Gate is put inside each lease's release callback, and the tests open the
    // original, so a copy's wait() is expected to finish once the original's open() settles the
    // promise.
    QCoro::Task<void> wait() const { return promise.wait(); }
    void open() const { promise.setValue(); }
};

// An already finished task. It serves as the per-frame wait, so frame waits never hold anything,
// and as the release wait of a lease that has no gate.
QCoro::Task<void> nothing() {
    co_return;
}

// Wraps a value in a task that has already finished, for hooks such as openPlaybackLease that must
// return a task.
template <typename T>
QCoro::Task<T> ready(T value) {
    co_return value;
}


// Builds a series of three episodes, "Episode 1" to "Episode 3", each with one "Server 1" link,
// and sets the current episode to the given zero-based index. With series(0) the next episode is
// "Episode 2", at index 1.
solv::media::SeriesPlaybackContext series(int index) {
    QList<MediaEpisode> episodes;
    for (int i = 1; i <= 3; ++i) {
        MediaEpisode episode;
        episode.label = QStringLiteral("Episode %1").arg(i);
        episode.watchLinks = {MediaLink{QStringLiteral("Server 1"), QStringLiteral("https://cdn.example.test/e%1").arg(i)}};
        episodes << episode;
    }
    // The series title "Neon Harbor" is what the controller joins with an episode label, giving a
    // title such as "Neon Harbor - Episode 2".
    return {QStringLiteral("s1"), QStringLiteral("Neon Harbor"), episodes, index, QStringLiteral("Server 1")};
}

// Builds the controller's whole environment from real recents in a temporary directory plus fakes.
// Members are built in declaration order, so the directory exists before the store, and the store
// before the library and the recents.
struct Rig {
    QTemporaryDir dir;
    // The preferences file sits in a fresh temporary directory, so every Rig starts with no
    // recents.
    solv::preferences::PreferencesStore store{dir.filePath(QStringLiteral("prefs.json"))};
    solv::library::AccountLibrary library{store};
    solv::library::RecentPlaybackStore recents{library};
    solv::testing::FakeVideoFactory videos;
    solv::testing::ScriptedDisplayChannel channel;
    solv::services::NativeBridge bridge;
    CaptureProtectionManager display{channel, bridge, false};
    solv::services::SignOutCoordinator signOut;
    // The session generation that services() reports. A sign-out's work raises it, and
    // isSessionCurrent then rejects work started under the old value.
    int generation = 1;
    // The controller's clock in milliseconds: rig.now += 15000 stands for 15 s of playing.
    qint64 now = 0;
    QStringList notices;
    // Every binding handed to recordRecent, in order, so a test can check each save against the
    // binding captured when the screen opened.
    QList<LibraryBinding> recordBindings;
    QStringList refreshedLinks;
    // What a stream refresh returns; it stays nullopt unless a test sets it.
    std::optional<QString> freshUrl;
    // Releases per lease URL; kept here, since a closing screen releases its lease after the test.
    std::map<QString, int> released;
    // Declared last, so it is destroyed first. The destructor still resets it by hand so it can
    // pump the events its dispose steps post.
    std::unique_ptr<PlayerController> screen;

    // Makes a lease whose release counts itself under the URL and then waits on the gate, if there
    // is one. A test can therefore hold a release open, or count releases after the screen is
    // gone.
    std::shared_ptr<solv::media::VaultPlaybackLease> lease(const QString& url,
                                                               std::optional<Gate> gate = std::nullopt) {
        return std::make_shared<solv::media::VaultPlaybackLease>(url, [this, url, gate] {
            released[url] += 1;
            return gate ? gate->wait() : nothing();
        });
    }

    // An owner is bound before any screen opens, so the binding the controller captures is
    // owner-1's. recentsFollowTheCapturedBinding later rebinds the library to owner-2.
    Rig() { library.bindOwner(QStringLiteral("owner-1")); }
    ~Rig() {
        // The screen must go first. Its dispose steps post further work, and the loop below runs
        // that work while the services it calls still exist.
        screen.reset();
        // Lets the dispose steps run out before the services go.
        for (int turn = 0; turn < 8; ++turn) {
            QCoreApplication::processEvents();
            // processEvents does not carry out deleteLater deletions outside an event loop, so
            // they are sent explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Each call builds a fresh set of services. The lambdas capture this, so the Rig must outlive
    // every controller that uses them; the destructor keeps that order.
    PlayerServices services() {
        PlayerServices s;
        s.videoFactory = &videos;
        s.display = &display;
        s.library = &library;
        s.findRecent = [this](QString url, LibraryBinding binding) { return recents.find(url, binding); };
        // Logs the binding before delegating to the real recents, so tests see which binding each
        // save used.
        s.recordRecent = [this](RecentPlaybackEntry entry, LibraryBinding binding) {
            recordBindings << binding;
            return recents.record(entry, binding);
        };
        s.signOut = &signOut;
        s.sessionGeneration = [this] { return generation; };
        s.isSessionCurrent = [this](int g) { return g == generation; };
        // Logs which link was refreshed and answers with freshUrl as it stands when the refresh
        // runs.
        s.refreshTelegramStream = [this](QObject*, QString link) -> QCoro::Task<std::optional<QString>> {
            refreshedLinks << link;
            const std::optional<QString> url = freshUrl;
            co_return url;
        };
        s.showNotice = [this](const QString& text) { notices << text; };
        s.nextFrame = &nothing;
        s.clock = [this] { return now; };
        // Timings are cut to milliseconds, so retries, stall watches and recents ticks fire well
        // inside QTRY's default five-second wait.
        s.timings.errorRetry = 10ms;
        s.timings.stall = 30ms;
        s.timings.recentsEvery = 20ms;
        return s;
    }

    // A network route. url is what the player opens, while sourceUrl is the key that recents are
    // saved and found under.
    static solv::media::routes::Player film() {
        solv::media::routes::Player route;
        route.url = QString::fromLatin1(kStreamUrl);
        route.source.title = QStringLiteral("Film");
        route.source.sourceUrl = QString::fromLatin1(kSourceUrl);
        return route;
    }

    // Replaces any earlier screen. useServices must come before start, because start already opens
    // the video and reads the recents.
    PlayerController& open(solv::media::routes::Player route = film()) {
        screen = std::make_unique<PlayerController>();
        screen->useServices(services());
        screen->start(std::move(route));
        return *screen;
    }

    // The most recently created fake player. After a reconnection or an episode switch, that is
    // the new one.
    FakeVideoPlayer* player() const { return videos.last(); }
    // False before the factory has created any player.
    bool playing() const { return player() && player()->value().isPlaying; }

    // Seeds a recent for the film's source URL under the current binding. It blocks until the save
    // completes, so the entry exists before open() looks it up.
    void saveRecent(qint64 positionMs, qint64 durationMs) {
        RecentPlaybackEntry entry;
        entry.source.title = QStringLiteral("Film");
        entry.url = QString::fromLatin1(kSourceUrl);
        entry.savedAt = QDateTime::currentDateTime();
        entry.positionMs = positionMs;
        entry.durationMs = durationMs;
        solv::testing::waitFor(recents.record(entry, library.binding()));
    }
    // The first entry in the library's current view. It is empty once the library is bound to
    // another owner.
    std::optional<RecentPlaybackEntry> recent() const {
        const auto& list = recents.entries().value();
        return list.isEmpty() ? std::nullopt : std::optional(list.first());
    }
    // Changes the fake player's reported value as if the player itself reported it. The tests
    // check the controller's reaction straight after, so that reaction happens within this call.
    void setValue(const std::function<void(solv::video::VideoValue&)>& change) { player()->update(change); }
};

}  // namespace

// Each slot builds its own Rig, so no state carries over between tests.
class PlayerControllerTest : public QObject {
    Q_OBJECT

private slots:
    // Resumes only past 5 s and more than 8 s before the end; speed and volume before play.
    void resumeRule_data() {
        // savedMs is a saved position in milliseconds against a 600000 ms duration; -1 means no
        // recent is saved at all.
        QTest::addColumn<qint64>("savedMs");
        QTest::addColumn<bool>("sought");
        QTest::newRow("nothing saved") << qint64(-1) << false;
        QTest::newRow("exactly 5 s") << qint64(5000) << false;
        QTest::newRow("5.001 s") << qint64(5001) << true;
        // 591000 is 9 s before the 600000 ms end, so it resumes; 592000 is exactly 8 s before the
        // end, so it does not.
        QTest::newRow("9 s before the end") << qint64(591000) << true;
        QTest::newRow("exactly 8 s before the end") << qint64(592000) << false;
        QTest::newRow("beyond the end") << qint64(700000) << false;
    }
    void resumeRule() {
        QFETCH(qint64, savedMs);
        QFETCH(bool, sought);
        Rig rig;
        if (savedMs >= 0) rig.saveRecent(savedMs, 600000);
        rig.open();
        QTRY_VERIFY(rig.playing());
        // Expected call order: initialize, then an optional seek in microseconds (5001 ms becomes
        // "seek 5001000"), then speed and volume, and play last.
        QStringList expected{"initialize"};
        if (sought) expected << QStringLiteral("seek %1").arg(savedMs * 1000);
        expected << "speed 1" << "volume 1" << "play";
        QCOMPARE(rig.player()->calls, expected);
        // A route without a local file opens as a network source at the stream URL, not at the
        // source URL.
        QCOMPARE(rig.player()->source().kind, solv::video::VideoSource::Kind::network);
        QCOMPARE(rig.player()->source().location, QString::fromLatin1(kStreamUrl));
        QCOMPARE(rig.screen->view(), QStringLiteral("player"));
    }

    // Saved at once and then on every tick, always against the binding of the open.
    void recentsFollowTheCapturedBinding() {
        Rig rig;
        PlayerController& screen = rig.open();
        const LibraryBinding opened = rig.library.binding();
        // The first save happens at once, at position 0, before any tick.
        QTRY_VERIFY(rig.recent().has_value());
        QCOMPARE(rig.recent()->positionMs, 0);
        QCOMPARE(rig.recent()->url, QString::fromLatin1(kSourceUrl));
        // The fake reports durations in microseconds, as badgeFollowsTheSource sets 600 * kSecond,
        // and recents store milliseconds, so 600 s is saved as 600000.
        QCOMPARE(rig.recent()->durationMs, 600000);

        // 42 * kSecond microseconds is saved as 42000 ms by the next recents tick.
        rig.setValue([](auto& v) { v.position = 42 * kSecond; });
        QTRY_COMPARE(rig.recent()->positionMs, 42000);

        // Rebinding after the open must not move the saves. At least two more ticks are awaited,
        // and all of them must still carry the binding captured at open.
        rig.library.bindOwner(QStringLiteral("owner-2"));
        const qsizetype before = rig.recordBindings.size();
        QTRY_VERIFY(rig.recordBindings.size() >= before + 2);
        for (const LibraryBinding& binding : rig.recordBindings) QVERIFY(binding == opened);
        QVERIFY(screen.libraryBinding() == opened);
        // The rig's view now follows owner-2, whose list is empty, so the saves went only to
        // owner-1.
        QVERIFY(!rig.recent().has_value());
    }

    // An error reconnects after the retry wait at the last position, through a fresh stream URL
    // for a Telegram post.
    void errorReconnects() {
        Rig rig;
        auto route = Rig::film();
        // A Telegram link makes the controller ask for a fresh stream URL before it reconnects.
        route.telegramLink = QStringLiteral("https://t.me/channel/42");
        rig.freshUrl = QStringLiteral("http://127.0.0.1:9/stream/fresh.mp4");
        PlayerController& screen = rig.open(route);
        QTRY_VERIFY(rig.playing());
        rig.setValue([](auto& v) {
            v.position = 30 * kSecond;
            v.errorDescription = QStringLiteral("connection reset");
        });
        // The retry text appears within the same call that reports the error, before the 10 ms
        // retry wait runs out.
        QCOMPARE(screen.statusText(), QString::fromUtf8(kRetryingText));
        QTRY_COMPARE(rig.videos.created.size(), std::size_t(2));
        QTRY_VERIFY(rig.playing());
        // The failed player is disposed, and a second one is created in its place.
        QVERIFY(rig.videos.disposed[0]);
        QCOMPARE(rig.refreshedLinks, QStringList{"https://t.me/channel/42"});
        QCOMPARE(rig.player()->source().location, *rig.freshUrl);
        // The new player resumes at the last reported position, 30 s, given in microseconds.
        QVERIFY(rig.player()->called(QStringLiteral("seek %1").arg(30 * kSecond)));
        QCOMPARE(screen.automaticReloads(), 1);
        QVERIFY(!screen.reloading());
        QVERIFY(screen.statusText().isEmpty());
    }

    // Buffering stuck in place reconnects; a stall never does while paused or for a local file.
    void stallReconnects() {
        Rig rig;
        PlayerController& screen = rig.open();
        QTRY_VERIFY(rig.playing());
        rig.setValue([](auto& v) {
            v.position = 12 * kSecond;
            v.isBuffering = true;
        });
        // Buffering at a position arms the stall watch at once; it fires after the 30 ms stall
        // timing.
        QVERIFY(screen.stallArmed());
        QTRY_COMPARE(rig.videos.created.size(), std::size_t(2));
        QTRY_VERIFY(rig.playing());
        QVERIFY(rig.player()->called(QStringLiteral("seek %1").arg(12 * kSecond)));

        // Pausing switches the watch off.
        solv::testing::waitFor(screen.togglePlayPause());
        rig.setValue([](auto& v) { v.isBuffering = true; });
        QVERIFY(!screen.stallArmed());
        rig.setValue([](auto& v) { v.errorDescription = QStringLiteral("gone"); });
        QVERIFY(!screen.errorRetryArmed());
        QCOMPARE(screen.statusText(), QString::fromUtf8(kPausedErrorText));
    }

    // Three automatic reconnections in a row, then none until a manual retry or healthy playing
    // resets the count.
    void threeReloadsThenRetry() {
        Rig rig;
        PlayerController& screen = rig.open();
        // Each round waits for the newest player to play, then breaks it. After three rounds there
        // are four players in all.
        for (int reload = 1; reload <= 3; ++reload) {
            QTRY_VERIFY(rig.playing());
            rig.setValue([](auto& v) { v.errorDescription = QStringLiteral("broken"); });
            QTRY_COMPARE(rig.videos.created.size(), std::size_t(reload + 1));
        }
        QTRY_VERIFY(rig.playing());
        QCOMPARE(screen.automaticReloads(), 3);
        // With three automatic reconnections counted, neither a stall nor an error arms another
        // one; both show the text asking for a manual retry.
        rig.setValue([](auto& v) { v.isBuffering = true; });
        QVERIFY(!screen.stallArmed());
        QCOMPARE(screen.statusText(), QString::fromUtf8(kUseRetryText));
        rig.setValue([](auto& v) { v.errorDescription = QStringLiteral("broken"); });
        QVERIFY(!screen.errorRetryArmed());
        QCOMPARE(screen.statusText(), QString::fromUtf8(kUseRetryText));

        // A manual reload still creates a fifth player, and it sets the count back to 0.
        solv::testing::waitFor(screen.reloadStream(false));
        QTRY_COMPARE(rig.videos.created.size(), std::size_t(5));
        QTRY_VERIFY(rig.playing());
        QCOMPARE(screen.automaticReloads(), 0);
    }

    // 15 s of playing with 10 s of progress after an automatic reconnection forgives it.
    void recoveryResetsTheCount() {
        Rig rig;
        PlayerController& screen = rig.open();
        QTRY_VERIFY(rig.playing());
        rig.setValue([](auto& v) { v.errorDescription = QStringLiteral("broken"); });
        QTRY_COMPARE(rig.videos.created.size(), std::size_t(2));
        QTRY_VERIFY(rig.playing());
        QCOMPARE(screen.automaticReloads(), 1);

        // The stopwatch starts at the first position after the reconnection: clock 0 ms, position
        // 20 s.
        rig.setValue([](auto& v) { v.position = 20 * kSecond; });  // starts the stopwatch
        rig.now += 15000;
        // 15 s have passed, but only 9 s of progress (20 s to 29 s), so the count stays at 1.
        rig.setValue([](auto& v) { v.position = 29 * kSecond; });  // long enough, too little progress
        QCOMPARE(screen.automaticReloads(), 1);
        // 10 s of progress (20 s to 30 s) over the same 15 s is enough, and the count drops to 0.
        rig.setValue([](auto& v) { v.position = 30 * kSecond; });
        QCOMPARE(screen.automaticReloads(), 0);
    }

    // A sign-out while the video opens: nothing plays, and no reconnection starts.
    void signOutDuringOpen() {
        Rig rig;
        Gate init;
        Gate signOutWork;
        // configure runs on each fake the factory creates. Here it holds initialize until the test
        // opens the gate.
        rig.videos.configure = [&init](FakeVideoPlayer& p) { p.initGate = init.promise; };
        PlayerController& screen = rig.open();
        QTRY_VERIFY(rig.player() && rig.player()->called("initialize"));

        solv::async::Promise<bool> run;
        // The sign-out raises the generation inside its work and is then held on a gate, so the
        // controller sees a sign-out in progress while its open is still pending.
        run.settleFrom(rig.signOut.run([&] {
            rig.generation += 1;
            return signOutWork.wait();
        }));
        QTRY_VERIFY(rig.signOut.phase() != solv::services::SessionTerminationPhase::idle);
        // Playback stops being wanted as soon as the sign-out begins, before the open has even
        // finished.
        QVERIFY(!screen.playbackWanted());
        init.open();
        // Once initialize finishes, the open settles under the old generation without ever calling
        // play.
        QTRY_VERIFY(screen.openState() != PlayerController::OpenState::pending);
        QVERIFY(!rig.player()->called("play"));

        // Reloading during the sign-out creates no new player.
        solv::testing::waitFor(screen.reloadStream(false));
        QCOMPARE(rig.videos.created.size(), std::size_t(1));
        signOutWork.open();
        QVERIFY(solv::testing::waitFor(run.wait()));
    }

    // "LIVE" marks every network source, whether or not its duration is known; "OFFLINE" a saved file.
    void badgeFollowsTheSource_data() {
        QTest::addColumn<bool>("localFile");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("badge");
        QTest::newRow("network, known duration") << false << 600 * kSecond << "LIVE";
        QTest::newRow("network, no duration") << false << qint64(0) << "LIVE";
        QTest::newRow("saved file, known duration") << true << 600 * kSecond << "OFFLINE";
        QTest::newRow("saved file, no duration") << true << qint64(0) << "OFFLINE";
    }
    void badgeFollowsTheSource() {
        QFETCH(bool, localFile);
        QFETCH(qint64, duration);
        QFETCH(QString, badge);
        Rig rig;
        // Sets the duration each created fake reports, in microseconds; 0 stands for an unknown
        // duration.
        rig.videos.configure = [duration](FakeVideoPlayer& p) { p.duration = duration; };
        auto route = Rig::film();
        if (localFile) {
            route.isLocalFile = true;
            // The handle carries the vault path, a lease whose URL the player opens, and the
            // generation it was issued under.
            route.openLocalSource = [&]() -> QCoro::Task<std::optional<solv::media::routes::LocalSourceHandle>> {
                co_return solv::media::routes::LocalSourceHandle{
                    QStringLiteral("/vault/film.vesk"),
                    rig.lease(QStringLiteral("http://127.0.0.1:7/lease/3")), rig.generation};
            };
        }
        PlayerController& screen = rig.open(route);
        // The badge is decided by the kind of source, so it already holds while the video is still
        // opening.
        QCOMPARE(screen.badge(), badge);  // also while it opens
        QTRY_VERIFY(rig.playing());
        QCOMPARE(screen.liveValue().duration, duration);
        QCOMPARE(screen.badge(), badge);
    }

    // A saved file plays through its lease; a sign-out releases the lease; it never reconnects.
    void localSourceThroughItsLease() {
        Rig rig;
        auto route = Rig::film();
        route.url = QStringLiteral("file:///vault/film.vesk");
        route.isLocalFile = true;
        route.openLocalSource = [&]() -> QCoro::Task<std::optional<solv::media::routes::LocalSourceHandle>> {
            co_return solv::media::routes::LocalSourceHandle{QStringLiteral("/vault/film.vesk"),
                                                      rig.lease(QStringLiteral("http://127.0.0.1:7/lease/1")),
                                                      rig.generation};
        };
        PlayerController& screen = rig.open(route);
        QTRY_VERIFY(rig.playing());
        QCOMPARE(rig.player()->source().location, QStringLiteral("http://127.0.0.1:7/lease/1"));
        QCOMPARE(screen.sourceUrl(), QStringLiteral("/vault/film.vesk"));
        QCOMPARE(screen.badge(), QStringLiteral("OFFLINE"));
        // A saved file offers no stream retry, and an error does not arm a reconnection.
        QVERIFY(!screen.canRetryStream());
        rig.setValue([](auto& v) { v.errorDescription = QStringLiteral("bad"); });
        QVERIFY(!screen.errorRetryArmed());

        Gate signOutWork;
        solv::async::Promise<bool> run;
        // This sign-out leaves the generation as it is, yet it still releases the lease exactly
        // once and stops playback.
        run.settleFrom(rig.signOut.run([&] { return signOutWork.wait(); }));
        QTRY_COMPARE(rig.released["http://127.0.0.1:7/lease/1"], 1);
        QTRY_VERIFY(!rig.playing());
        signOutWork.open();
        solv::testing::waitFor(run.wait());
    }

    // A handle that arrives after the screen lost its place is released and nothing opens.
    void lateLocalSourceIsReleased() {
        Rig rig;
        Gate opened;
        auto route = Rig::film();
        route.isLocalFile = true;
        route.openLocalSource = [&]() -> QCoro::Task<std::optional<solv::media::routes::LocalSourceHandle>> {
            co_await opened.wait();
            co_return solv::media::routes::LocalSourceHandle{QStringLiteral("/vault/film.vesk"),
                                                      rig.lease(QStringLiteral("http://127.0.0.1:7/lease/2")),
                                                      rig.generation};
        };
        PlayerController& screen = rig.open(route);
        // The screen stops being the current route before the handle arrives.
        screen.setRouteCurrent(false);
        // Once the gate opens the handle comes back late. The screen releases its lease exactly
        // once and creates no player.
        opened.open();
        QTRY_COMPARE(rig.released["http://127.0.0.1:7/lease/2"], 1);
        QVERIFY(rig.videos.created.empty());
    }

    void seekClamps_data() {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<qint64>("to");
        // from is in microseconds and delta in milliseconds. 4 s - 10 s clamps to 0, 595 s + 10 s
        // clamps to the 600 s duration, and 100 s + 10 s lands on 110 s.
        QTest::newRow("back past the start") << 4 * kSecond << qint64(-10000) << qint64(0);
        QTest::newRow("forward past the end") << 595 * kSecond << qint64(10000) << 600 * kSecond;
        QTest::newRow("inside") << 100 * kSecond << qint64(10000) << 110 * kSecond;
    }
    void seekClamps() {
        QFETCH(qint64, from);
        QFETCH(qint64, delta);
        QFETCH(qint64, to);
        Rig rig;
        PlayerController& screen = rig.open();
        QTRY_VERIFY(rig.playing());
        rig.setValue([from](auto& v) { v.position = from; });
        solv::testing::waitFor(screen.seekBy(delta));
        QCOMPARE(rig.player()->value().position, to);
    }

    // Dragging while playing pauses, seeks on release and resumes; while paused it stays paused.
    void timelineDrag() {
        Rig rig;
        PlayerController& screen = rig.open();
        QTRY_VERIFY(rig.playing());
        // Drag positions are given in milliseconds. Starting a drag while playing pauses the
        // player.
        solv::testing::waitFor(screen.beginTimelineDrag(1000));
        QVERIFY(!rig.playing());
        // 700000.4 ms lies beyond the 600 s end, so the drag position is clamped to 600 s,
        // reported in microseconds.
        screen.updateTimelineDrag(700000.4);  // beyond the end
        QCOMPARE(screen.dragPosition(), std::optional<qint64>(600 * kSecond));
        // Releasing at 90000 ms seeks to 90 s and resumes, because playback was running when the
        // drag began.
        solv::testing::waitFor(screen.endTimelineDrag(90000));
        QCOMPARE(rig.player()->value().position, 90 * kSecond);
        QVERIFY(rig.playing());
        QVERIFY(!screen.dragPosition());

        // When paused first, a drag seeks to 2 s on release and leaves playback paused and not
        // wanted.
        solv::testing::waitFor(screen.togglePlayPause());
        solv::testing::waitFor(screen.beginTimelineDrag(1000));
        solv::testing::waitFor(screen.endTimelineDrag(2000));
        QCOMPARE(rig.player()->value().position, 2 * kSecond);
        QVERIFY(!rig.playing());
        QVERIFY(!screen.playbackWanted());
    }

    void muteRestoresAnAudibleVolume_data() {
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("restored");
        // A volume as low as 0.02 comes back from mute as 0.05; 0.6 comes back unchanged.
        QTest::newRow("quiet") << 0.02 << 0.05;
        QTest::newRow("normal") << 0.6 << 0.6;
    }
    void muteRestoresAnAudibleVolume() {
        QFETCH(double, volume);
        QFETCH(double, restored);
        Rig rig;
        PlayerController& screen = rig.open();
        QTRY_VERIFY(rig.playing());
        solv::testing::waitFor(screen.setVolume(volume));
        solv::testing::waitFor(screen.toggleMute());
        QVERIFY(screen.muted());
        QCOMPARE(screen.muteLabel(), QStringLiteral("Unmute"));
        // Muting sets the player's volume to 0 rather than pausing.
        QCOMPARE(rig.player()->calls.last(), QStringLiteral("volume 0"));
        solv::testing::waitFor(screen.toggleMute());
        QVERIFY(!screen.muted());
        QCOMPARE(screen.volume(), restored);
    }

    // Only the answer to the latest request may revert the state.
    void fullscreenAnswersToTheLatestRequest() {
        Rig rig;
        PlayerController& screen = rig.open();
        QTRY_VERIFY(rig.playing());
        // Two empty script entries leave both replies open in channel.pending, for the test to
        // answer by hand and in the order it chooses.
        rig.channel.script = {std::nullopt, std::nullopt};
        solv::async::Promise<void> first;
        first.settleFrom(screen.toggleFullscreen(true));
        solv::async::Promise<void> second;
        // The second request, to leave fullscreen, is made before the first one is answered, so
        // the screen shows the latest request: not fullscreen.
        second.settleFrom(screen.toggleFullscreen(false));
        QTRY_COMPARE(rig.channel.pending.size(), std::size_t(2));
        QVERIFY(!screen.inFullscreen());
        // The first request's answer is ignored even though it reports false, because a later
        // request exists; no notice is shown.
        rig.channel.pending[0].setValue(MethodReply::makeSuccess(EncodableValue(false)));
        solv::testing::waitFor(first.wait());
        QVERIFY(!screen.inFullscreen());
        QVERIFY(rig.notices.isEmpty());
        // The latest request failing reverts its state, so the screen is back in fullscreen, and
        // exactly one notice is shown.
        rig.channel.pending[1].setValue(MethodReply::makeError("PLAYER_DISPLAY", "no"));
        solv::testing::waitFor(second.wait());
        QVERIFY(screen.inFullscreen());
        QCOMPARE(rig.notices, QStringList{QString::fromUtf8(kFullscreenFailedText)});
    }

    // Near the end of an episode the next one is offered, and the switch plays it in place.
    void switchesToTheNextEpisode() {
        Rig rig;
        QList<solv::media::SeriesPlaybackContext> resolved;
        auto route = Rig::film();
        route.source.seriesPlayback = series(0);
        // Reports that every episode has a source, so an offer of the next episode can be made.
        route.hasEpisodeSource = [](const solv::media::SeriesPlaybackContext&) { return true; };
        // Records each episode asked for and answers with a network stream URL.
        route.resolveEpisodeSource = [&](solv::media::SeriesPlaybackContext target)
            -> QCoro::Task<std::optional<solv::media::routes::EpisodeSourceResult>> {
            resolved << target;
            co_return solv::media::routes::EpisodeSourceResult{target, QStringLiteral("http://127.0.0.1:9/stream/e2.mp4"),
                                                        QString(), false};
        };
        PlayerController& screen = rig.open(route);
        QTRY_VERIFY(rig.playing());
        QVERIFY(screen.nextEpisodeLabel().isEmpty());
        // At 480 s of the 600 s the next episode is offered; at the start of playback it was not.
        rig.setValue([](auto& v) { v.position = 480 * kSecond; });
        QCOMPARE(screen.nextEpisodeLabel(), QStringLiteral("Episode 2"));

        // The switch resolves the next episode once, disposes the old player and opens the new
        // stream in the same screen.
        solv::testing::waitFor(screen.playNextEpisode());
        QCOMPARE(resolved.size(), 1);
        QVERIFY(rig.videos.disposed[0]);
        QTRY_VERIFY(rig.playing());
        QCOMPARE(rig.player()->source().location, QStringLiteral("http://127.0.0.1:9/stream/e2.mp4"));
        QCOMPARE(screen.title(), QStringLiteral("Neon Harbor - Episode 2"));
        // sourceUrl becomes the new episode's watch link, and recents move to that link.
        QCOMPARE(screen.sourceUrl(), QStringLiteral("https://cdn.example.test/e2"));
        QVERIFY(!screen.switchingEpisode());
        QCOMPARE(screen.seriesPlayback()->episodeIndex(), 1);
        QCOMPARE(screen.view(), QStringLiteral("player"));
        QTRY_VERIFY(rig.recent() && rig.recent()->url == QStringLiteral("https://cdn.example.test/e2"));
    }

    // A position tick signals the timeline's properties and no others; the offer of the next
    // episode that a position brings signals the indicators, a volume change the settings.
    void positionTicksSignalTheTimelineOnly() {
        Rig rig;
        auto route = Rig::film();
        route.source.seriesPlayback = series(0);
        // No hasEpisodeSource hook is given, and the offer of the next episode still appears at
        // 480 s.
        route.resolveEpisodeSource = [](solv::media::SeriesPlaybackContext)
            -> QCoro::Task<std::optional<solv::media::routes::EpisodeSourceResult>> { co_return std::nullopt; };
        PlayerController& screen = rig.open(route);
        QTRY_VERIFY(rig.playing());
        // The first tick happens before the spies are made, so the signals it emits are not
        // counted.
        rig.setValue([](auto& v) { v.position = 20 * kSecond; });
        QSignalSpy timeline(&screen, &PlayerController::timelineChanged);
        QSignalSpy indicators(&screen, &PlayerController::indicatorsChanged);
        QSignalSpy settings(&screen, &PlayerController::settingsChanged);
        QSignalSpy view(&screen, &PlayerController::viewChanged);
        QSignalSpy source(&screen, &PlayerController::sourceChanged);

        rig.setValue([](auto& v) { v.position = 21 * kSecond; });
        QCOMPARE(timeline.count(), 1);
        // Position text is minutes and seconds: 21 s reads "00:21".
        QCOMPARE(screen.positionText(), QStringLiteral("00:21"));
        QCOMPARE(indicators.count() + settings.count() + view.count() + source.count(), 0);

        // This tick brings the offer of the next episode, so one indicators signal is added
        // alongside the timeline signal.
        rig.setValue([](auto& v) { v.position = 480 * kSecond; });
        QCOMPARE(timeline.count(), 2);
        QCOMPARE(indicators.count(), 1);
        QCOMPARE(screen.nextEpisodeLabel(), QStringLiteral("Episode 2"));

        // A volume change emits only the settings signal; the timeline count stays at 2.
        solv::testing::waitFor(screen.setVolume(0.5));
        QCOMPARE(settings.count(), 1);
        QCOMPARE(timeline.count(), 2);
        QCOMPARE(view.count() + source.count(), 0);
    }

    // Without a source for the next episode the old one plays on.
    void missingEpisodeSourceKeepsPlaying() {
        Rig rig;
        auto route = Rig::film();
        route.source.seriesPlayback = series(0);
        route.resolveEpisodeSource = [](solv::media::SeriesPlaybackContext)
            -> QCoro::Task<std::optional<solv::media::routes::EpisodeSourceResult>> { co_return std::nullopt; };
        PlayerController& screen = rig.open(route);
        QTRY_VERIFY(rig.playing());
        // With no source found, no player is created, and playing, the wish to play and recents
        // saving all go on as before.
        solv::testing::waitFor(screen.playNextEpisode());
        QCOMPARE(rig.videos.created.size(), std::size_t(1));
        QVERIFY(rig.playing());
        QVERIFY(screen.playbackWanted());
        QVERIFY(!screen.switchingEpisode());
        QVERIFY(screen.recentsSaving());
    }

    // A local episode waits for the old lease's release before it opens its own.
    void localSwitchWaitsForTheOldLease() {
        Rig rig;
        Gate oldClosed;
        QStringList leased;
        auto route = Rig::film();
        route.isLocalFile = true;
        route.source.seriesPlayback = series(0);
        route.openLocalSource = [&]() -> QCoro::Task<std::optional<solv::media::routes::LocalSourceHandle>> {
            co_return solv::media::routes::LocalSourceHandle{
                QStringLiteral("/vault/e1.vesk"), rig.lease(QStringLiteral("http://127.0.0.1:7/lease/e1"), oldClosed),
                rig.generation};
        };
        route.resolveEpisodeSource = [](solv::media::SeriesPlaybackContext target)
            -> QCoro::Task<std::optional<solv::media::routes::EpisodeSourceResult>> {
            // The resolved source here is a vault path with the fourth field true; the controller
            // then opens a lease for that path through openPlaybackLease.
            co_return solv::media::routes::EpisodeSourceResult{target, QStringLiteral("/vault/e2.vesk"), QString(), true};
        };
        // Logs each path it is asked to lease and answers at once with the second episode's lease.
        route.openPlaybackLease = [&](QString path) {
            leased << path;
            return ready(rig.lease(QStringLiteral("http://127.0.0.1:7/lease/e2")));
        };
        PlayerController& screen = rig.open(route);
        QTRY_VERIFY(rig.playing());
        solv::async::Promise<void> switching;
        switching.settleFrom(screen.playNextEpisode());
        // The old lease's release has begun, but while it waits no new lease is requested and the
        // switch is still under way.
        QTRY_COMPARE(rig.released["http://127.0.0.1:7/lease/e1"], 1);
        QVERIFY(screen.switchingEpisode());
        QVERIFY(leased.isEmpty());
        oldClosed.open();
        solv::testing::waitFor(switching.wait());
        QCOMPARE(leased, QStringList{"/vault/e2.vesk"});
        QTRY_VERIFY(rig.playing());
        QCOMPARE(rig.player()->source().location, QStringLiteral("http://127.0.0.1:7/lease/e2"));
        QVERIFY(screen.hasLease());
        // The new lease stays held while its episode plays.
        QCOMPARE(rig.released["http://127.0.0.1:7/lease/e2"], 0);
    }

    // Leaving releases the player, the display and the lease; the screen is popped.
    void exitAndDispose() {
        Rig rig;
        auto route = Rig::film();
        route.isLocalFile = true;
        route.openLocalSource = [&]() -> QCoro::Task<std::optional<solv::media::routes::LocalSourceHandle>> {
            co_return solv::media::routes::LocalSourceHandle{QStringLiteral("/vault/film.vesk"),
                                                      rig.lease(QStringLiteral("http://127.0.0.1:7/lease/3")),
                                                      rig.generation};
        };
        PlayerController& screen = rig.open(route);
        QTRY_VERIFY(rig.playing());
        // Two successful replies: one for entering fullscreen, and one for leaving it when the
        // screen is disposed, as the last channel call shows.
        rig.channel.script = {MethodReply::makeSuccess(EncodableValue(true)),
                              MethodReply::makeSuccess(EncodableValue(true))};
        solv::testing::waitFor(screen.toggleFullscreen(true));
        QSignalSpy popped(&screen, &PlayerController::popRequested);
        // exit marks the screen as closing at once, while the pop request comes later.
        screen.exit();
        QVERIFY(screen.closing());
        QTRY_COMPARE(popped.count(), 1);
        QVERIFY(!rig.playing());
        // Destroying the screen disposes the player, releases the lease once and leaves
        // fullscreen, each awaited in turn below.
        rig.screen.reset();
        QTRY_VERIFY(rig.videos.disposed[0]);
        QTRY_COMPARE(rig.released["http://127.0.0.1:7/lease/3"], 1);
        QTRY_COMPARE(rig.channel.calls.last(), QStringLiteral("setFullscreen false"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(PlayerControllerTest)
#include "player_controller_test.moc"
