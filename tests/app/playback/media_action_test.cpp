// The media action's order of checks, driven through fakes of everything it works with: the page
// stack, the resolver, the saved-copy lookup, the saved-download list, the older-file lister and
// chooser, and the vault.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/media/link_rules.h"
#include "app/playback/link_resolution.h"
#include "app/playback/media_action.h"
#include "app/telegram/helper_errors.h"
#include "platform/async/promise.h"
#include "tests/support/coro_wait.h"

using namespace solv;
using namespace solv::playback;
using namespace solv::telegram;
using namespace solv::media;
using media::MediaEpisode;
using media::MediaLink;
using media::ServerAction;
using media::SavedCopyMatch;

namespace {

// Cases name the deployment's hosts by role: {tg} Telegram, {drive} {drivedl} Drive web and
// download, {dbx} {dbxdl} Dropbox web and direct-download hosts.
QString x(QString text) {
    const LinkHosts& hosts = linkHosts();
    text.replace(QLatin1String("{tg}"), hosts.telegramPrimary());
    text.replace(QLatin1String("{drivedl}"), hosts.driveDownloadHost());
    text.replace(QLatin1String("{drive}"), hosts.drive.value(0));
    text.replace(QLatin1String("{dbxdl}"), hosts.dropboxDirectHost());
    text.replace(QLatin1String("{dbx}"), hosts.dropboxWebDomain());
    return text;
}

// Loopback helper URLs that FakeResolver answers with by default. Watch cases expect kStream to
// reach the player, and download cases expect kDownload on the Downloads page.
const QString kStream = QStringLiteral("http://127.0.0.1:4100/token/stream/solvantine_samples/3");
const QString kDownload = QStringLiteral("http://127.0.0.1:4100/token/download/solvantine_samples/3");

// Pages stack up until the test closes them, unless they close at once.
class FakePages : public PageStack {
public:
    // Every route passed to open, in push order. openedOf picks out one alternative of the route
    // variant.
    std::vector<media::routes::Route> opened;
    // When true, open completes its returned task at once, like a page dismissed straight away.
    // Cases that need the player to stay current set it false and end it with closeTop.
    bool closeAtOnce = true;
    // holdsTop is true only at exactly 2. Any further push, such as a player left open, the
    // chooser, or a manual increment, makes the asking page look covered.
    int stackDepth = 2;  // the asking screen's page is on top

    // Runs as a page is created, before the navigator counts it (as the real one does).
    std::function<void(const media::routes::Route&)> whilePushing;

    // Records the route and runs whilePushing while the depth still has its old value. It then
    // counts the page and parks a promise that the returned task waits on until the page is
    // closed.
    QCoro::Task<void> open(media::routes::Route route) override {
        opened.push_back(std::move(route));
        if (whilePushing) whilePushing(opened.back());
        ++stackDepth;
        async::Promise<void> closed;
        open_.push_back(closed);
        // With closeAtOnce the promise is fulfilled before wait() is called, so the task returned
        // below is already ready and the depth is back where it started.
        if (closeAtOnce) closeTop();
        return closed.wait();
    }
    int depth() const override { return stackDepth; }
    // The object argument is ignored, so this fake judges coverage by depth alone and cannot tell
    // whether the caller still exists.
    bool holdsTop(const QObject*) const override { return stackDepth == 2; }
    [[nodiscard]] bool anyOpen() const { return !open_.empty(); }

    // Closes the newest page only, so pages end in reverse order of opening. It may only be called
    // while anyOpen() is true.
    void closeTop() {
        --stackDepth;
        open_.back().setValue();
        open_.pop_back();
    }
    // Returns copies of the routes holding alternative R, in push order. Tests call at(0) on the
    // result, which throws and fails the case if no such page was pushed.
    template <typename R>
    std::vector<R> openedOf() const {
        std::vector<R> found;
        for (const auto& route : opened) {
            if (const R* match = std::get_if<R>(&route)) found.push_back(*match);
        }
        return found;
    }

private:
    // One pending promise per page still open, newest last.
    std::vector<async::Promise<void>> open_;
};

class FakeResolver : public StreamResolver {
public:
    struct Call {
        QString link;
        bool showProgress;
    };
    // One entry per resolve call, in order. Cases check the link and whether progress was shown.
    QList<Call> calls;
    // Defaults to a successful resolve. failedResolveEndsTheAction resets it to nullopt to model a
    // resolve that fails.
    std::optional<ResolvedStream> answer = ResolvedStream{kStream, kDownload};
    // Runs after the call is recorded and before the answer is returned. Cases use it to end the
    // session or destroy the view in the middle of a resolve.
    std::function<void()> whileResolving;

    QCoro::Task<std::optional<ResolvedStream>> resolve(QPointer<QObject>, QString link,
                                                       bool showProgress) override {
        calls << Call{link, showProgress};
        if (whileResolving) whileResolving();
        co_return std::optional<ResolvedStream>(answer);
    }
};

class FakeLookup : public SavedCopyLookup {
public:
    // Identity lists are appended flat, so asked[0] is the first identity ever asked about. It is
    // not the first call's whole list.
    QList<media::MediaRequestIdentity> asked;
    std::optional<SavedCopyMatch> copy;
    bool fails = false;
    std::function<void()> whileLooking;

    QCoro::Task<QHash<QString, SavedCopyMatch>> findSavedCopies(
        QList<media::MediaRequestIdentity> identities) override {
        asked << identities;
        if (whileLooking) whileLooking();
        // The throw comes after whileLooking, so a hook still runs before the history read fails.
        if (fails) throw std::runtime_error("history unreadable");
        QHash<QString, SavedCopyMatch> found;
        // A set copy is filed under the first identity's key, so it matches whatever is asked
        // first. An empty identity list would make at(0) fail.
        if (copy) found.insert(identities.at(0).key(), *copy);
        co_return found;
    }
};

// One object plays all three roles, so a case configures the saved list, the older files and the
// chooser's answer in one place. services() hands this same object out for each role.
class FakeSavedFiles : public SavedDownloadList,
                       public LegacySavedVideoLister,
                       public SavedVideoChooserDialog {
public:
    QList<SavedCopyMatch> records;
    bool listFails = false;
    // Counts loadSavedDownloads calls. openLocalSource expects exactly one per player, whether or
    // not the read fails.
    int loads = 0;

    QList<LegacySavedVideo> legacy;
    bool legacyFails = false;
    // nullopt models the chooser closed without a choice. An engaged value without a match models
    // choosing the online source, and a match models picking that saved file.
    std::optional<SavedVideoChoice> choice;
    QList<LegacySavedVideo> offered;
    // Keeps the currency test the action passes in, so chooserSeesTheRequestGoStale can call it
    // while the chooser is showing.
    std::function<bool()> isRequestCurrent;
    std::function<void()> whileChoosing;
    // choose dereferences this pointer without a check. init points it at FakePages::stackDepth
    // before every case.
    int* stackDepth = nullptr;  // the chooser's page lies on top while it is shown

    QCoro::Task<QList<SavedCopyMatch>> loadSavedDownloads() override {
        ++loads;
        if (listFails) throw std::runtime_error("history unreadable");
        co_return QList<SavedCopyMatch>(records);
    }
    QCoro::Task<QList<LegacySavedVideo>> listLegacySavedVideos(QString) override {
        if (legacyFails) throw std::runtime_error("history unreadable");
        co_return QList<LegacySavedVideo>(legacy);
    }
    // Records the candidates and the currency test, then raises the depth around whileChoosing so
    // the hook sees the chooser's page on top. Only after lowering the depth again does it answer
    // with choice.
    QCoro::Task<std::optional<SavedVideoChoice>> choose(QString, QList<LegacySavedVideo> candidates,
                                                        media::MediaRequestIdentity,
                                                        std::function<bool()> current) override {
        offered = candidates;
        isRequestCurrent = current;
        ++*stackDepth;
        if (whileChoosing) whileChoosing();
        --*stackDepth;
        co_return std::optional<SavedVideoChoice>(choice);
    }
};

class FakeVault : public PlaybackVault {
public:
    // Plain paths handed over for conversion, in call order. Cases expect it empty for files
    // already in the vault format.
    QStringList migrated;
    QStringList leased;
    int released = 0;
    bool leaseFails = false;
    // The path migrateToVault reports. It is empty unless a case sets it, and
    // openLocalSourceOnlyWhileThePlayerIsCurrent points it outside the vault.
    QString migratedTo;

    QCoro::Task<QString> migrateToVault(QString plainPath) override {
        migrated << plainPath;
        co_return QString(migratedTo);  // a copy: g++ 12 moves a named member out on co_return
    }
    // Records the path, then either throws or returns a lease at a fixed loopback URL. The lease's
    // release coroutine bumps released, which resolveEpisodeSource checks to confirm each probe
    // lease was closed.
    QCoro::Task<std::shared_ptr<media::VaultPlaybackLease>> openPlaybackLease(
        QString vaultPath) override {
        leased << vaultPath;
        if (leaseFails) throw std::runtime_error("The protected video could not be verified. Please retry.");
        co_return std::make_shared<media::VaultPlaybackLease>(
            QStringLiteral("http://127.0.0.1:4200/lease/1"), [this]() -> QCoro::Task<void> {
                ++released;
                co_return;
            });
    }
};

// Builds one series episode from a label, an optional post URL and optional cloud links. An empty
// URL and no links give an episode with no source at all.
MediaEpisode episode(const QString& label, const QString& telegramUrl, QList<MediaLink> watchLinks = {}) {
    MediaEpisode e;
    e.label = label;
    e.telegramUrl = telegramUrl;
    e.watchLinks = std::move(watchLinks);
    return e;
}

}  // namespace

// State shared by every case below. init() resets it before each case, and cleanup() closes
// whatever players a case left open.
class MediaActionTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    // Folder under the temporary home, made once in initTestCase. Files created inside it persist
    // from case to case.
    QString vault_;
    // sessionGeneration reports this value and isSessionCurrent compares against it. Incrementing
    // it mid-case stands for a sign-out.
    int generation_ = 7;
    QStringList notices_;
    // The asking screen. Requests take its pointer when they are built, so view_.reset()
    // afterwards stands for the screen being destroyed.
    std::unique_ptr<QObject> view_;
    FakePages pages_;
    FakeResolver resolver_;
    FakeLookup lookup_;
    FakeSavedFiles files_;
    FakeVault storage_;

    // With offerLegacy false, the older-file lister and the chooser are left unset. Every other
    // service points at the fakes.
    MediaActionServices services(bool offerLegacy = true) {
        MediaActionServices s;
        // Both lambdas read generation_ when called, not when services() runs, so a change made
        // during the action is seen by it.
        s.sessionGeneration = [this] { return generation_; };
        s.isSessionCurrent = [this](int generation) { return generation == generation_; };
        s.showNotice = [this](const QString& text) { notices_ << text; };
        s.navigator = &pages_;
        s.resolver = &resolver_;
        s.savedCopies = &lookup_;
        s.savedDownloads = &files_;
        if (offerLegacy) {
            s.legacyVideos = &files_;
            s.chooser = &files_;
        }
        s.vault = &storage_;
        s.vaultFolder = vault_;
        return s;
    }
    QString inVault(const QString& name) const { return vault_ + QLatin1Char('/') + name; }

    // Fills in title, thumbnails and media id so cases can check that this metadata reaches the
    // page that opens.
    media::MediaActionRequest request(const QString& url, ServerAction action = ServerAction::watch) {
        media::MediaActionRequest r;
        r.source.sourceUrl = url;
        r.action = action;
        r.source.title = QStringLiteral("Neon Harbor");
        r.source.thumbnailUrl = QStringLiteral("https://img.example/neon.jpg");
        r.source.thumbnailBase64 = QStringLiteral("AAAA");
        r.source.mediaId = QStringLiteral("neon-harbor");
        r.caller = view_.get();
        return r;
    }
    // A player request whose source URL equals its URL and which has no post link. Cases set
    // telegramLink or savedDownloads on top.
    PlayerRequest playerRequest(const QString& url, bool isLocalFile = false) {
        PlayerRequest r;
        r.view = view_.get();
        r.url = url;
        r.source.title = QStringLiteral("Neon Harbor");
        r.isLocalFile = isLocalFile;
        r.source.sourceUrl = url;
        return r;
    }
    // Three episodes: the first has only a post, the second only a Drive link, and the third no
    // source at all. index picks the current one, and resolveEpisodeSource uses these shapes to
    // cover each path.
    static SeriesPlaybackContext series(int index = 0) {
        return SeriesPlaybackContext(
            QStringLiteral("tide"), QStringLiteral("Tide Line"),
            {episode(QStringLiteral("Episode 1"), x(QStringLiteral("https://{tg}/tide_line/11"))),
             episode(QStringLiteral("Episode 2"), QString(),
                     {{QStringLiteral("Server 1"), x(QStringLiteral("https://{drive}/file/d/EP2/view"))}}),
             episode(QStringLiteral("Episode 3"), QString())},
            index, QString());
    }
    // Opens the player for a series, leaving its page open, and answers the route it got.
    media::routes::Player openSeriesPlayer(PlayerRequest request, QCoro::Task<void>& task) {
        // Keeps the player's page open, at depth 3, so the route's callbacks run while the player
        // is current.
        pages_.closeAtOnce = false;
        // Adds the default series context only when the request has none.
        if (!request.source.seriesPlayback) request.source.seriesPlayback = series();
        // The task stays pending until the page is closed. The caller closes it, or cleanup does.
        task = openPlayer(services(), std::move(request));
        // Relies on openPlayer pushing the page before its task first suspends. Otherwise there
        // would be no route to return yet.
        return pages_.openedOf<media::routes::Player>().at(0);
    }

private slots:
    void initTestCase() {
        vault_ = QDir(home_.path()).filePath(QStringLiteral("Solvantine"));
        // Created once. If mkpath fails, no later case can place files in the vault.
        QVERIFY(QDir().mkpath(vault_));
    }
    void init() {
        generation_ = 7;
        notices_.clear();
        view_ = std::make_unique<QObject>();
        // The fakes are assigned in place, so pages_ keeps its address and the pointer set just
        // below stays valid for the whole case.
        pages_ = FakePages();
        resolver_ = FakeResolver();
        lookup_ = FakeLookup();
        files_ = FakeSavedFiles();
        // A freshly assigned FakeSavedFiles has a null pointer here, so it must be rewired after
        // every reset.
        files_.stackDepth = &pages_.stackDepth;
        storage_ = FakeVault();
    }
    // Players left open finish on their own.
    void cleanup() {
        while (pages_.anyOpen()) pages_.closeTop();
        // Lets coroutines resumed by the closes above run to their end before the next case
        // starts.
        QCoreApplication::processEvents();
    }

    // Online sources: a post is resolved (stream for watching, download URL for downloading), a
    // cloud link is rewritten for its action, and any other web source is taken as it is.
    void onlineSourceOpensItsPage_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<ServerAction>("action");
        // Names the post the resolver must be asked for. Rows without one expect the resolver
        // never to be called.
        QTest::addColumn<QString>("resolved");  // the post resolved, "" for none
        QTest::addColumn<QString>("url");

        const QString post = x(QStringLiteral("https://{tg}/solvantine_samples/3"));
        // A post resolves for both actions. Watch plays kStream and download opens the Downloads
        // page with kDownload.
        QTest::newRow("post, watch") << post << "" << ServerAction::watch << post << kStream;
        QTest::newRow("post, download") << post << "" << ServerAction::download << post << kDownload;
        // With an empty source, the request's telegramUrl is used as the post.
        QTest::newRow("fallback post without a source")
            << "" << post << ServerAction::watch << post << kStream;
        // A plain web source opens as is. The post in telegramUrl is neither resolved nor
        // attached.
        QTest::newRow("web source ignores an unrelated fallback")
            << "https://media.example/neon.mp4" << x(QStringLiteral("https://{tg}/other/9"))
            << ServerAction::watch << ""
            << "https://media.example/neon.mp4";
        // A stream URL from a helper on another port and token is mapped back to its post, which
        // is then resolved afresh to kStream.
        QTest::newRow("earlier helper's stream path")
            << "http://127.0.0.1:9/oldtoken/stream/solvantine_samples/3"
            << "" << ServerAction::watch << post << kStream;
        // Both Drive actions end on the same direct-download URL for file F1.
        const QString driveDirect =
            x(QStringLiteral("https://{drivedl}/download?id=F1&export=download&confirm=t"));
        QTest::newRow("Drive, watch") << x(QStringLiteral("https://{drive}/file/d/F1/view")) << ""
                                      << ServerAction::watch << "" << driveDirect;
        QTest::newRow("Drive, download") << x(QStringLiteral("https://{drive}/file/d/F1/view")) << ""
                                         << ServerAction::download << "" << driveDirect;
        // Dropbox differs by action: watch swaps dl=0 for raw=1, while download moves to the
        // direct host with the query dropped.
        QTest::newRow("Dropbox, watch")
            << x(QStringLiteral("https://www.{dbx}/s/abc/m.mp4?dl=0")) << "" << ServerAction::watch << ""
            << x(QStringLiteral("https://www.{dbx}/s/abc/m.mp4?raw=1"));
        QTest::newRow("Dropbox, download")
            << x(QStringLiteral("https://www.{dbx}/s/abc/m.mp4?dl=0")) << "" << ServerAction::download << ""
            << x(QStringLiteral("https://{dbxdl}/s/abc/m.mp4"));
    }
    void onlineSourceOpensItsPage() {
        QFETCH(QString, source);
        QFETCH(QString, fallback);
        QFETCH(ServerAction, action);
        QFETCH(QString, resolved);
        QFETCH(QString, url);
        auto r = request(source, action);
        r.telegramUrl = fallback;
        // waitFor drives the action to its end. closeAtOnce is still true, so the opened page
        // closes at once and the task can finish.
        testing::waitFor(startMediaAction(services(), r));

        QCOMPARE(resolver_.calls.size(), resolved.isEmpty() ? 0 : 1);
        if (!resolved.isEmpty()) {
            QCOMPARE(resolver_.calls[0].link, resolved);
            // Actions started from a screen always ask the resolver to show progress. Episode
            // lookups in resolveEpisodeSource do not.
            QVERIFY(resolver_.calls[0].showProgress);
        }
        QCOMPARE(pages_.opened.size(), std::size_t(1));
        if (action == ServerAction::download) {
            const auto page = pages_.openedOf<media::routes::Downloads>().at(0);
            QCOMPARE(page.downloadUrl, url);
            QCOMPARE(page.telegramPostLink, resolved);
            // A download's page takes the resolved post as its source URL when there is one. The
            // player keeps the original source, even the empty one in the fallback row.
            QCOMPARE(page.source.sourceUrl, resolved.isEmpty() ? source : resolved);
            QCOMPARE(page.source.title, QStringLiteral("Neon Harbor"));
            QCOMPARE(page.source.mediaId, QStringLiteral("neon-harbor"));
            QCOMPARE(page.source.thumbnailUrl, r.source.thumbnailUrl);
            // The Downloads page carries the session generation current when the action ran, which
            // is 7 here.
            QCOMPARE(page.sessionGeneration, generation_);
        } else {
            const auto player = pages_.openedOf<media::routes::Player>().at(0);
            QCOMPARE(player.url, url);
            QCOMPARE(player.telegramLink, resolved);
            QCOMPARE(player.source.sourceUrl, source);
            QVERIFY(!player.isLocalFile);
            QVERIFY(!player.openLocalSource);
            QVERIFY(!player.resolveEpisodeSource);
            QCOMPARE(player.source.title, QStringLiteral("Neon Harbor"));
            QCOMPARE(player.source.thumbnailBase64, QStringLiteral("AAAA"));
        }
        QVERIFY(notices_.isEmpty());
    }

    // A saved copy is preferred for both actions: the player opens on it, nothing is resolved or
    // downloaded, and the copy's series context stands in for a missing one.
    void savedCopyOpensThePlayer_data() {
        QTest::addColumn<ServerAction>("action");
        QTest::newRow("watch") << ServerAction::watch;
        QTest::newRow("download") << ServerAction::download;
    }
    void savedCopyOpensThePlayer() {
        QFETCH(ServerAction, action);
        const QString post = x(QStringLiteral("https://{tg}/solvantine_samples/3"));
        // The match brings series(1) as its context while the request has none, so the player must
        // take the copy's context.
        lookup_.copy = SavedCopyMatch{inVault(QStringLiteral("neon.vesk")), series(1)};
        testing::waitFor(startMediaAction(services(), request(post, action)));

        QVERIFY(resolver_.calls.isEmpty());
        QVERIFY(pages_.openedOf<media::routes::Downloads>().empty());
        const auto player = pages_.openedOf<media::routes::Player>().at(0);
        // Both the URL and the source point at the vault path, and the post is kept only as
        // telegramLink.
        QCOMPARE(player.url, lookup_.copy->path);
        QCOMPARE(player.source.sourceUrl, lookup_.copy->path);
        QCOMPARE(player.telegramLink, post);
        QVERIFY(player.isLocalFile);
        QVERIFY(player.openLocalSource);
        QVERIFY(player.source.seriesPlayback && player.source.seriesPlayback->isSameEpisode(series(1)));
        QVERIFY(player.resolveEpisodeSource);
        QCOMPARE(lookup_.asked.size(), 1);
        // Exactly one lookup is made, keyed by the request's media id.
        QCOMPARE(lookup_.asked[0].mediaId(), QStringLiteral("neon-harbor"));
    }

    // Older saved files are offered only without a saved copy; the chooser's answer decides.
    void olderSavedFiles_data() {
        QTest::addColumn<bool>("listFails");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("picked");
        QTest::addColumn<int>("offered");
        QTest::addColumn<QString>("opened");  // "player", "stream" or ""
        QTest::newRow("none kept") << false << false << false << 0 << "stream";
        QTest::newRow("listing fails") << true << false << false << 0 << "stream";
        QTest::newRow("closed without a choice") << false << true << false << 1 << "";
        QTest::newRow("online source chosen") << false << false << false << 1 << "stream";
        QTest::newRow("saved file chosen") << false << false << true << 1 << "player";
    }
    void olderSavedFiles() {
        QFETCH(bool, listFails);
        QFETCH(bool, closed);
        QFETCH(bool, picked);
        QFETCH(int, offered);
        QFETCH(QString, opened);
        files_.legacyFails = listFails;
        // One 4096-byte older file is offered when the row expects an offer. Its third field is
        // left empty.
        if (offered)
            files_.legacy = {{inVault(QStringLiteral("old.vesk")), QStringLiteral("Neon Harbor"), {}, 4096}};
        // Every row that does not close the chooser engages choice. This keeps the dereference on
        // the next line safe, because only such rows set picked.
        if (!closed) files_.choice = SavedVideoChoice{};
        // The three chooser outcomes trace as follows. An engaged choice without a match resolves
        // and plays kStream. A match plays old.vesk as a local file. nullopt opens nothing.
        if (picked) files_.choice->match = SavedCopyMatch{inVault(QStringLiteral("old.vesk")), std::nullopt};
        const QString post = x(QStringLiteral("https://{tg}/solvantine_samples/3"));
        testing::waitFor(startMediaAction(services(), request(post)));

        QCOMPARE(files_.offered.size(), offered);
        // When the listing fails, the action carries on to the stream without showing the chooser,
        // so offered stays 0 and the resolver is called once.
        QCOMPARE(resolver_.calls.size(), opened == QLatin1String("stream") ? 1 : 0);
        if (opened.isEmpty()) {
            QVERIFY(pages_.opened.empty());
            return;
        }
        const auto player = pages_.openedOf<media::routes::Player>().at(0);
        QCOMPARE(player.url, picked ? inVault(QStringLiteral("old.vesk")) : kStream);
        QCOMPARE(player.isLocalFile, picked);
    }

    // The chooser's currency test follows the asking page and the session.
    void chooserSeesTheRequestGoStale() {
        files_.legacy = {{inVault(QStringLiteral("old.vesk")), QStringLiteral("Neon Harbor"), {}, 4096}};
        files_.choice = SavedVideoChoice{};
        files_.whileChoosing = [this] {
            // While showing, the chooser's own page puts the depth at 3, yet the request still
            // counts as current. The currency test therefore allows for the chooser's page.
            QVERIFY(files_.isRequestCurrent());
            ++pages_.stackDepth;  // another page came on top of the chooser
            QVERIFY(!files_.isRequestCurrent());
            --pages_.stackDepth;
            // The session changes before the chooser answers. Even though its answer would
            // normally mean streaming, the checks after this line show nothing is resolved or
            // opened.
            generation_ = 8;
            QVERIFY(!files_.isRequestCurrent());
        };
        testing::waitFor(
            startMediaAction(services(), request(x(QStringLiteral("https://{tg}/solvantine_samples/3")))));
        QVERIFY(resolver_.calls.isEmpty());
        QVERIFY(pages_.opened.empty());
    }

    // Work that outlives its screen or session ends without a word.
    void staleActionsEndSilently_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("sign-out while resolving") << "resolving";
        QTest::newRow("screen closed while resolving") << "resolving, unmounted";
        QTest::newRow("sign-out while looking for a copy") << "looking";
        QTest::newRow("screen closed while looking for a copy") << "looking, unmounted";
        QTest::newRow("session already changed") << "before";
    }
    void staleActionsEndSilently() {
        QFETCH(QString, when);
        // Each row goes stale in one of two ways: it destroys the asking screen or advances the
        // session.
        const auto stale = [this, when] {
            if (when.endsWith(QLatin1String("unmounted")))
                view_.reset();
            else
                ++generation_;
        };
        // The hook runs inside the fake after its call is recorded, so the action is already
        // waiting on that step when it goes stale.
        if (when.startsWith(QLatin1String("resolving"))) resolver_.whileResolving = stale;
        if (when.startsWith(QLatin1String("looking"))) lookup_.whileLooking = stale;
        auto r = request(x(QStringLiteral("https://{tg}/solvantine_samples/3")));
        MediaActionServices s = services();
        // Here the action reads generation 6 while isSessionCurrent expects 7, so the action is
        // stale before it does anything.
        if (when == QLatin1String("before")) s.sessionGeneration = [] { return 6; };
        testing::waitFor(startMediaAction(s, r));
        QVERIFY(pages_.opened.empty());
        QVERIFY(notices_.isEmpty());
    }

    // A failed resolve has shown its own notice; the action just ends.
    void failedResolveEndsTheAction() {
        // A resolve that yields nothing. The notices list is not checked here, since the resolver
        // is the one that shows the notice.
        resolver_.answer.reset();
        testing::waitFor(
            startMediaAction(services(), request(x(QStringLiteral("https://{tg}/solvantine_samples/3")))));
        QCOMPARE(resolver_.calls.size(), 1);
        QVERIFY(pages_.opened.empty());
    }

    // The player gets only http(s) URLs with a host, and local files inside the vault folder that
    // no link leads out of.
    void playerLocations_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isLocalFile");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://media.example/a.mp4" << false << true;
        QTest::newRow("http, loopback lease") << "http://127.0.0.1:4200/lease/1" << false << true;
        // Three slashes leave the host empty, so the URL is refused even though the scheme is
        // allowed.
        QTest::newRow("no host") << "http:///a.mp4" << false << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false << false;
        QTest::newRow("other scheme") << "ftp://media.example/a.mp4" << false << false;
        QTest::newRow("file URI as a stream") << "file:///etc/passwd" << false << false;
        QTest::newRow("vault file") << "{vault}/a.vesk" << true << true;
        QTest::newRow("vault file URI") << "file://{vault}/a.vesk" << true << true;
        QTest::newRow("nested vault file") << "{vault}/old/a.mp4" << true << true;
        QTest::newRow("outside the vault") << "/etc/passwd" << true << false;
        QTest::newRow("climbs out of the vault") << "{vault}/../a.vesk" << true << false;
        // The folder name extends the vault's path as a string, so this row shows containment is
        // judged by path component, not by prefix.
        QTest::newRow("folder of the same prefix") << "{vault}-other/a.vesk" << true << false;
        QTest::newRow("the vault folder itself") << "{vault}" << true << false;
        QTest::newRow("relative path") << "Solvantine/a.vesk" << true << false;
        // escape.vesk is the symbolic link created in playerLocations, which points to a file
        // outside the vault.
        QTest::newRow("link out of the vault") << "{vault}/escape.vesk" << true << false;
        QTest::newRow("web URL as a local file") << "https://media.example/a.mp4" << true << false;
    }
    void playerLocations() {
        QFETCH(QString, url);
        QFETCH(bool, isLocalFile);
        QFETCH(bool, allowed);
        // QFile::link fails if the link already exists, so it is removed first. Rows run in
        // sequence against the same vault.
        QFile::remove(inVault(QStringLiteral("escape.vesk")));
        QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), inVault(QStringLiteral("escape.vesk"))));
        url.replace(QLatin1String("{vault}"), vault_);
        // The predicate is checked directly and then through openPlayer. A refused location must
        // push nothing and show exactly the not-ready notice.
        QCOMPARE(mayReachPlayer(url, isLocalFile, vault_), allowed);

        testing::waitFor(openPlayer(services(), playerRequest(url, isLocalFile)));
        QCOMPARE(pages_.opened.size(), std::size_t(allowed ? 1 : 0));
        QCOMPARE(notices_, allowed ? QStringList() : QStringList{playbackNotReadyText()});
    }

    // openPlayer rewrites cloud links and refuses raw posts; a local file is never rewritten or
    // refused for looking like a post.
    void openPlayerRewritesOrRefuses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isLocalFile");
        QTest::addColumn<QString>("played");  // "" for refused
        QTest::addColumn<QString>("telegramLink");
        const QString post = x(QStringLiteral("https://{tg}/solvantine_samples/3"));
        // openPlayer does not resolve. A raw post, with or without a scheme, is refused with the
        // not-ready notice.
        QTest::newRow("raw post") << post << false << "" << post;
        QTest::newRow("scheme-less post") << "@solvantine_samples/3" << false << ""
                                          << "";
        // The Drive link is rewritten to its direct download, and the post given alongside it is
        // kept.
        QTest::newRow("Drive link") << x(QStringLiteral("https://{drive}/file/d/F1/view")) << false
                                    << x(QStringLiteral(
                                           "https://{drivedl}/download?id=F1&export=download&confirm=t"))
                                    << post;
        // A local path that merely contains a post-like segment plays unchanged, and its non-post
        // telegramLink is dropped.
        QTest::newRow("local file with a post-like name")
            << "{vault}/t.me/solvantine_samples/3" << true << "{vault}/t.me/solvantine_samples/3"
            << "not a post";
    }
    void openPlayerRewritesOrRefuses() {
        QFETCH(QString, url);
        QFETCH(bool, isLocalFile);
        QFETCH(QString, played);
        QFETCH(QString, telegramLink);
        url.replace(QLatin1String("{vault}"), vault_);
        played.replace(QLatin1String("{vault}"), vault_);
        PlayerRequest r = playerRequest(url, isLocalFile);
        r.telegramLink = telegramLink;
        testing::waitFor(openPlayer(services(), r));
        if (played.isEmpty()) {
            QVERIFY(pages_.opened.empty());
            QCOMPARE(notices_, QStringList{playbackNotReadyText()});
            return;
        }
        const auto player = pages_.openedOf<media::routes::Player>().at(0);
        QCOMPARE(player.url, played);
        // Only a post link is handed on as one.
        QCOMPARE(player.telegramLink, isTelegramPostLink(telegramLink) ? telegramLink : QString());
        QVERIFY(notices_.isEmpty());
    }

    // The player opens only while the asking page is on top, and completes when it is closed.
    void openPlayerFollowsTheCallersPage() {
        // In the first phase the page stays open, so the task must still be pending until closeTop
        // completes it.
        pages_.closeAtOnce = false;
        auto task = openPlayer(services(), playerRequest(QStringLiteral("https://media.example/a.mp4")));
        QCOMPARE(pages_.opened.size(), std::size_t(1));
        QVERIFY(!task.isReady());
        pages_.closeTop();
        testing::waitFor(std::move(task));

        pages_.opened.clear();
        pages_.closeAtOnce = true;
        // At depth 3 holdsTop is false, so no player is pushed. This case does not check for a
        // notice.
        ++pages_.stackDepth;  // another page covers the asking one
        testing::waitFor(openPlayer(services(), playerRequest(QStringLiteral("https://media.example/a.mp4"))));
        QVERIFY(pages_.opened.empty());
        --pages_.stackDepth;
        // The request is built while the view is alive and keeps its pointer. Resetting the view
        // afterwards stands for the screen being gone when openPlayer runs.
        const PlayerRequest gone = playerRequest(QStringLiteral("https://media.example/a.mp4"));
        view_.reset();
        testing::waitFor(openPlayer(services(), gone));
        QVERIFY(pages_.opened.empty());
    }

    // Two presses of "Watch now" before the first player is up: the first opens it, and the
    // second, which finds its page covered, opens nothing.
    void secondPressOpensNoSecondPlayer_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("post") << x(QStringLiteral("https://{tg}/solvantine_samples/3"));
        QTest::newRow("web") << QStringLiteral("https://media.example/a.mp4");
    }
    void secondPressOpensNoSecondPlayer() {
        QFETCH(QString, source);
        pages_.closeAtOnce = false;
        // The first press pushes a player that stays open and raises the depth to 3. When the
        // second press reaches that step, its page is covered.
        auto first = startMediaAction(services(), request(source));
        auto second = startMediaAction(services(), request(source));
        const std::size_t players = pages_.openedOf<media::routes::Player>().size();
        // Read before anything is closed. The second press has to end on its own, not because the
        // first player closed.
        const bool secondEnded = second.isReady();
        while (pages_.anyOpen()) pages_.closeTop();
        testing::waitFor(std::move(first));
        testing::waitFor(std::move(second));
        QCOMPARE(players, std::size_t(1));
        QVERIFY(secondEnded);
    }

    // The download request: post links pass unchanged, cloud links become direct downloads, the
    // post is the given link or else the URL, and the request carries its session generation.
    // Anything but http(s) with a host is refused with the not-ready notice (downloadUrl "").
    void openDownloadForSource_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("telegramLink");
        QTest::addColumn<QString>("downloadUrl");
        QTest::addColumn<QString>("post");
        const QString post = x(QStringLiteral("https://{tg}/solvantine_samples/3"));
        // A post passes through unchanged and is its own post link.
        QTest::newRow("post") << post << "" << post << post;
        // An already resolved URL keeps the post given with it.
        QTest::newRow("resolved URL with its post") << kDownload << post << kDownload << post;
        // The Drive link becomes a direct download, and the given text is dropped because it is
        // not a post.
        QTest::newRow("Drive link") << x(QStringLiteral("https://{drive}/file/d/F1/view")) << "not a post"
                                    << x(QStringLiteral(
                                           "https://{drivedl}/download?id=F1&export=download&confirm=t"))
                                    << "";
        // A non-web location is refused even when it comes with a valid post.
        QTest::newRow("local path") << "/home/user/.ssh/id_rsa" << post << "" << "";
        QTest::newRow("file URI") << "file:///etc/passwd" << "" << "" << "";
        QTest::newRow("ftp") << "ftp://media.example/film.mp4" << "" << "" << "";
        QTest::newRow("no host") << "https:///film.mp4" << "" << "" << "";
        QTest::newRow("empty") << "" << "" << "" << "";
    }
    void openDownloadForSource() {
        QFETCH(QString, url);
        QFETCH(QString, telegramLink);
        QFETCH(QString, downloadUrl);
        QFETCH(QString, post);
        media::routes::Downloads given;
        given.downloadUrl = url;
        given.telegramPostLink = telegramLink;
        testing::waitFor(playback::openDownloadForSource(services(), given));
        if (downloadUrl.isEmpty()) {
            QVERIFY(pages_.opened.empty());
            QCOMPARE(notices_, QStringList{playbackNotReadyText()});
            return;
        }
        QVERIFY(notices_.isEmpty());
        const auto page = pages_.openedOf<media::routes::Downloads>().at(0);
        QCOMPARE(page.downloadUrl, downloadUrl);
        QCOMPARE(page.telegramPostLink, post);
        QCOMPARE(page.sessionGeneration, generation_);
    }

    // A saved file opens through a vault lease; an older plain file is converted first; the
    // saved downloads are read once for a series, and a failure to read them leaves none.
    void openLocalSource_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("listFails");
        // The upper-case extension is still treated as a vault file: the expectations show it is
        // leased as is, with no migration.
        QTest::newRow("vault file") << "a.VESK" << false;
        QTest::newRow("older plain file") << "a.mp4" << false;
        QTest::newRow("saved list unreadable") << "a.vesk" << true;
    }
    void openLocalSource() {
        QFETCH(QString, file);
        QFETCH(bool, listFails);
        files_.listFails = listFails;
        // Episode 3 can only have a source through this record, so hasEpisodeSource(series(2))
        // shows whether the saved list was read.
        files_.records = {{inVault(QStringLiteral("ep3.vesk")), series(2)}};
        storage_.migratedTo = inVault(QStringLiteral("a.vesk"));
        QCoro::Task<void> task;
        const media::routes::Player player =
            openSeriesPlayer(playerRequest(QStringLiteral("file://") + inVault(file), true), task);
        QVERIFY(!player.hasEpisodeSource(series(2)));  // not read before the file opens

        // Opening converts a plain .mp4 through the vault first and then leases the resulting
        // path. The handle carries that path and the session generation.
        const auto handle = testing::waitFor(player.openLocalSource());
        QVERIFY(handle);
        const bool plain = file.endsWith(QLatin1String(".mp4"));
        QCOMPARE(storage_.migrated, plain ? QStringList{inVault(file)} : QStringList());
        QCOMPARE(handle->path, plain ? storage_.migratedTo : inVault(file));
        QCOMPARE(storage_.leased, QStringList{handle->path});
        QCOMPARE(handle->generation, generation_);
        // The saved list is read once even when the read throws. The failure is not retried, and
        // it leaves the player with no saved sources.
        QCOMPARE(files_.loads, 1);
        QCOMPARE(player.hasEpisodeSource(series(2)), !listFails);
        // Episode 1 counts as having a source through its post, independent of the saved list.
        QVERIFY(player.hasEpisodeSource(series(0)));  // has a source of its own
        pages_.closeTop();
        testing::waitFor(std::move(task));
    }

    // The player asks for its file while its page is still being pushed.
    void openLocalSourceAsThePageIsCreated() {
        // The hook below runs during the push while the depth is still 2. The player asks for its
        // file before the navigator has counted its page.
        pages_.closeAtOnce = false;
        QCoro::Task<std::optional<media::routes::LocalSourceHandle>> opening;
        pages_.whilePushing = [&opening](const media::routes::Route& route) {
            // std::get throws if the route is not a Player, which would end this case with an
            // error.
            opening = std::get<media::routes::Player>(route).openLocalSource();
        };
        auto task = openPlayer(services(), playerRequest(inVault(QStringLiteral("a.vesk")), true));
        const auto handle = testing::waitFor(std::move(opening));
        QVERIFY(handle);
        QCOMPARE(handle->path, inVault(QStringLiteral("a.vesk")));
        pages_.closeTop();
        testing::waitFor(std::move(task));
    }

    // Once the player's page is covered, closed or the session changed, nothing more opens.
    void openLocalSourceOnlyWhileThePlayerIsCurrent_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("covered") << "covered";
        QTest::newRow("sign-out") << "sign-out";
        QTest::newRow("migrated out of the vault") << "escape";
    }
    void openLocalSourceOnlyWhileThePlayerIsCurrent() {
        QFETCH(QString, change);
        QCoro::Task<void> task;
        const media::routes::Player player =
            openSeriesPlayer(playerRequest(inVault(QStringLiteral("a.mp4")), true), task);
        // a.mp4 is plain, so opening would migrate it first. This row makes the migration land
        // outside the vault.
        storage_.migratedTo = QStringLiteral("/tmp/a.vesk");
        // The player's page sits at depth 3, so this raises it to 4 and covers the player.
        if (change == QLatin1String("covered")) ++pages_.stackDepth;
        if (change == QLatin1String("sign-out")) ++generation_;
        if (change == QLatin1String("escape")) {
            // Migration runs and returns a path outside the vault. The result is refused with a
            // PlaybackException rather than opened.
            QVERIFY_THROWS_EXCEPTION(PlaybackException, testing::waitFor(player.openLocalSource()));
        } else {
            QVERIFY(!testing::waitFor(player.openLocalSource()));
        }
        // No row reaches a lease: two stop before opening and one refuses the migrated path.
        QVERIFY(storage_.leased.isEmpty());
    }

    // The next episode's source: a saved copy (checked with a lease opened and closed), a post
    // resolved without the dialog, or a rewritten link.
    void resolveEpisodeSource_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("saved");  // "list", "lookup" or ""
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("telegramLink");
        QTest::addColumn<bool>("local");
        const QString post = x(QStringLiteral("https://{tg}/tide_line/11"));
        // Episode 1 has a post, yet its saved copy wins. The resolver is not called and the result
        // is the local vault file.
        QTest::newRow("saved on this device") << 0 << "list"
                                              << "{vault}/ep.vesk"
                                              << "" << true;
        // The lookup is asked with the series id, as the check at the end of this case shows, and
        // its match supplies the copy.
        QTest::newRow("found by its identity") << 1 << "lookup"
                                               << "{vault}/ep.vesk"
                                               << "" << true;
        // A post is resolved without the progress dialog and yields kStream, with the post as
        // telegramLink.
        QTest::newRow("post only") << 0 << "" << kStream << post << false;
        QTest::newRow("Drive link") << 1 << ""
                                    << x(QStringLiteral(
                                           "https://{drivedl}/download?id=EP2&export=download&confirm=t"))
                                    << "" << false;
        // Episode 3 has no post, no link and no saved copy, so no source is returned.
        QTest::newRow("no source") << 2 << ""
                                   << ""
                                   << "" << false;
    }
    void resolveEpisodeSource() {
        QFETCH(int, index);
        QFETCH(QString, saved);
        QFETCH(QString, url);
        QFETCH(QString, telegramLink);
        QFETCH(bool, local);
        url.replace(QLatin1String("{vault}"), vault_);
        PlayerRequest r = playerRequest(QStringLiteral("https://media.example/ep0.mp4"));
        // Saved downloads can be handed to the player directly on the request. The "lookup" row
        // instead depends on the lookup service.
        if (saved == QLatin1String("list")) r.savedDownloads = QList<SavedCopyMatch>{{url, series(index)}};
        if (saved == QLatin1String("lookup")) lookup_.copy = SavedCopyMatch{url, series(index)};
        QCoro::Task<void> task;
        const media::routes::Player player = openSeriesPlayer(r, task);

        const auto result = testing::waitFor(player.resolveEpisodeSource(series(index)));
        QCOMPARE(result.has_value(), !url.isEmpty());
        if (result) {
            QCOMPARE(result->url, url);
            QCOMPARE(result->telegramLink, telegramLink);
            QCOMPARE(result->isLocalFile, local);
            QVERIFY(result->seriesPlayback.isSameEpisode(series(index)));
        }
        // A local result is checked by opening a lease on it and closing it again. Each local row
        // therefore shows exactly one lease and one release.
        QCOMPARE(storage_.leased, local ? QStringList{url} : QStringList());
        QCOMPARE(storage_.released, local ? 1 : 0);
        QCOMPARE(resolver_.calls.size(), telegramLink.isEmpty() ? 0 : 1);
        if (!telegramLink.isEmpty()) QVERIFY(!resolver_.calls[0].showProgress);
        if (saved == QLatin1String("lookup")) QCOMPARE(lookup_.asked.at(0).mediaId(), QStringLiteral("tide"));
    }

    // A saved episode whose lease cannot be opened, or a source the player must not open, is a
    // failure the player shows; a session that ended gives none.
    void resolveEpisodeSourceFailures() {
        QCoro::Task<void> task;
        PlayerRequest r = playerRequest(QStringLiteral("https://media.example/ep0.mp4"));
        // The first entry is in the vault and the second is outside it. They test the two failure
        // paths in turn.
        r.savedDownloads = QList<SavedCopyMatch>{{inVault(QStringLiteral("ep.vesk")), series(0)},
                                                 {QStringLiteral("/etc/ep.vesk"), series(1)}};
        const media::routes::Player player = openSeriesPlayer(r, task);
        storage_.leaseFails = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 testing::waitFor(player.resolveEpisodeSource(series(0))));
        // The path outside the vault is refused before any lease is tried, which is why only the
        // first path appears in leased.
        QVERIFY_THROWS_EXCEPTION(PlaybackException, testing::waitFor(player.resolveEpisodeSource(series(1))));
        QCOMPARE(storage_.leased, QStringList{inVault(QStringLiteral("ep.vesk"))});
        ++generation_;
        // Once the session has changed, the result is nullopt rather than an exception, even
        // though leases would still fail.
        QVERIFY(!testing::waitFor(player.resolveEpisodeSource(series(0))));
    }

    // A recent entry opens the player and the call returns while it is still open: a local entry
    // as it is, a saved copy, a post resolved again (also from an earlier helper's stream URL),
    // or a rewritten link.
    void resumeRecentPlayback_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("telegramSourceUrl");
        QTest::addColumn<bool>("savedCopy");
        QTest::addColumn<QString>("played");
        QTest::addColumn<QString>("telegramLink");
        QTest::addColumn<bool>("local");
        const QString post = x(QStringLiteral("https://{tg}/solvantine_samples/3"));
        QTest::newRow("local entry") << "{vault}/a.vesk"
                                     << "" << false << "{vault}/a.vesk"
                                     << "" << true;
        QTest::newRow("saved copy") << "https://media.example/a.mp4"
                                    << "" << true << "{vault}/copy.vesk"
                                    << "" << true;
        QTest::newRow("web URL ignores its post")
            << "https://media.example/a.mp4" << post << false << "https://media.example/a.mp4"
            << "" << false;
        QTest::newRow("earlier helper's stream URL")
            << "http://127.0.0.1:9/oldtoken/stream/solvantine_samples/3" << post << false << kStream << post
            << false;
        QTest::newRow("post as the URL") << post << "" << false << kStream << post << false;
        QTest::newRow("Dropbox link")
            << x(QStringLiteral("https://www.{dbx}/s/abc/m.mp4?dl=0")) << "" << false
            << x(QStringLiteral("https://www.{dbx}/s/abc/m.mp4?raw=1")) << "" << false;
    }
    void resumeRecentPlayback() {
        QFETCH(QString, url);
        QFETCH(QString, telegramSourceUrl);
        QFETCH(bool, savedCopy);
        QFETCH(QString, played);
        QFETCH(QString, telegramLink);
        QFETCH(bool, local);
        url.replace(QLatin1String("{vault}"), vault_);
        played.replace(QLatin1String("{vault}"), vault_);
        // Without a series context, the copy only replaces the entry's URL.
        if (savedCopy) lookup_.copy = SavedCopyMatch{played, std::nullopt};
        library::RecentPlaybackEntry entry;
        entry.source.title = QStringLiteral("Neon Harbor");
        // Spaces are added around the URL, and every check compares against the bare URL, so the
        // entry's URL is trimmed before use.
        entry.url = QStringLiteral(" ") + url + QStringLiteral(" ");
        entry.telegramSourceUrl = telegramSourceUrl;
        entry.ingestBaseUrl = QStringLiteral("https://ingest.example");
        pages_.closeAtOnce = false;
        testing::waitFor(playback::resumeRecentPlayback(services(), view_.get(), entry));

        const auto player = pages_.openedOf<media::routes::Player>().at(0);
        QCOMPARE(player.url, played);
        QCOMPARE(player.isLocalFile, local);
        QCOMPARE(player.telegramLink, telegramLink);
        // The source URL becomes the post when one was resolved. Otherwise it is the trimmed entry
        // URL.
        QCOMPARE(player.source.sourceUrl, telegramLink.isEmpty() ? url : telegramLink);
        QCOMPARE(resolver_.calls.size(), telegramLink.isEmpty() ? 0 : 1);
        if (!telegramLink.isEmpty()) QVERIFY(resolver_.calls[0].showProgress);
        // The page was left open to show that the call returned while the player was still up, so
        // it is closed here.
        pages_.closeTop();
    }

    // An entry from a tampered list that points outside the vault is refused, not opened.
    void resumeRefusesFilesOutsideTheVault() {
        library::RecentPlaybackEntry entry;
        entry.url = QStringLiteral("/home/someone/.ssh/id_rsa");
        // Marked local, so the path gets the vault check rather than being treated as a web URL.
        entry.localFile = true;
        testing::waitFor(playback::resumeRecentPlayback(services(), view_.get(), entry));
        // QTRY_COMPARE keeps processing events until its timeout, so the notice may arrive after
        // resumeRecentPlayback has returned.
        QTRY_COMPARE(notices_, QStringList{playbackNotReadyText()});
        QVERIFY(pages_.opened.empty());
    }
};

// Runs under a QCoreApplication with no GUI. The moc include that follows is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(MediaActionTest)
#include "media_action_test.moc"
