/*
 * Carries a title's media action from its source to a page. It first looks for a saved copy by
 * request identity and, when a lister and chooser are given, may offer older saved files.
 * Otherwise it resolves a post link or rewrites a cloud link, then opens the player or the
 * downloads page. Caller snapshots the asking view, the session generation and the navigator, so
 * after each await the action can stop silently once the screen, its page or the session has moved
 * on. openPlayer builds a shared PlayerRoute whose callbacks the player page calls later to open
 * vault leases and resolve other episodes of a series.
 */
#include "app/playback/media_action.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "app/media/link_rules.h"
#include "app/playback/link_resolution.h"
#include "app/telegram/helper_errors.h"
#include "platform/async/detach.h"
#include "platform/async/timeout.h"

namespace solv::playback {

namespace {

using media::MediaLinkMode;
using media::SavedCopyMatch;

// The asking screen and the session it started under, and whether its page is the one on top.
// Copies what it tests, so a dialog may keep the test beyond the action.
struct Caller {
    Caller(const MediaActionServices& services, QPointer<QObject> view, int generation)
        : isSessionCurrent(services.isSessionCurrent),
          navigator(services.navigator),
          view(std::move(view)),
          generation(generation) {}

    std::function<bool(int)> isSessionCurrent;
    PageStack* navigator;
    QPointer<QObject> view;
    int generation;

    // Both must hold: the view object is still alive (the QPointer turns null once it is
    // destroyed), and the session generation taken at the start is still accepted.
    [[nodiscard]] bool current() const { return view && isSessionCurrent(generation); }
    // The asking page is on top: nothing (another press's player, a chooser) covers it.
    [[nodiscard]] bool onTop() const { return current() && navigator->holdsTop(view.data()); }
    // Tests the exact stack depth rather than the top view, for cases where a known number of
    // pages (the chooser, the player page) lie above the asking page.
    [[nodiscard]] bool currentAt(int depth) const { return current() && navigator->depth() == depth; }
};

// Lookup failures count as no saved copy.
QCoro::Task<std::optional<SavedCopyMatch>> findSavedCopy(SavedCopyLookup* lookup,
                                                         media::MediaRequestIdentity identity) {
    QHash<QString, SavedCopyMatch> found;
    try {
        // The lookup takes a batch: a list of one identity is sent, and the answer is picked out
        // by that identity's key.
        QList<media::MediaRequestIdentity> identities{identity};
        found = co_await lookup->findSavedCopies(std::move(identities));
    } catch (...) {
        co_return std::nullopt;
    }
    const auto match = found.constFind(identity.key());
    if (match == found.cend()) co_return std::nullopt;
    co_return *match;
}

// Any failure of the lister gives an empty list, which startMediaAction treats as no older files
// to offer.
QCoro::Task<QList<LegacySavedVideo>> listLegacy(LegacySavedVideoLister* lister, QString title) {
    try {
        co_return co_await lister->listLegacySavedVideos(title);
    } catch (...) {
        co_return {};
    }
}

// Closed without a choice, also when the dialog failed.
QCoro::Task<std::optional<SavedVideoChoice>> askChooser(SavedVideoChooserDialog* chooser, QString title,
                                                        QList<LegacySavedVideo> candidates,
                                                        media::MediaRequestIdentity identity,
                                                        std::function<bool()> isRequestCurrent) {
    try {
        co_return co_await chooser->choose(title, candidates, identity, isRequestCurrent);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Keeps only a post link, so callers pass an empty post link for a direct or rewritten URL.
QString postOrEmpty(const QString& link) {
    return media::isTelegramPostLink(link) ? link : QString();
}

// A file URI becomes its local path; a plain path or any other URL comes back unchanged.
QString localPathOf(const QString& url) {
    const QUrl parsed(url);
    return parsed.isLocalFile() ? parsed.toLocalFile() : url;
}

// Throws the not-ready playback text, so the player page's callback fails with that message
// instead of opening a location that mayReachPlayer refuses.
void refuseUnlessPlayable(const QString& url, bool isLocalFile, const MediaActionServices& services) {
    if (!mayReachPlayer(url, isLocalFile, services.vaultFolder))
        throw telegram::PlaybackException(playbackNotReadyText());
}

// What the player's page keeps for its callbacks.
struct PlayerRoute {
    // Copied by value because the route outlives the action that built it; the player page's
    // callbacks hold it through a shared pointer.
    MediaActionServices services;
    QPointer<QObject> view;
    int generation = 0;
    int depth = 0;  // the player page's own
    QString url;
    QString ingestBaseUrl;
    bool hasSeries = false;
    // Filled lazily by openLocalSource for a series. An empty optional means not loaded yet; an
    // empty list means none saved or a failed load.
    std::optional<QList<SavedCopyMatch>> savedDownloads;

    [[nodiscard]] Caller caller() const { return {services, view, generation}; }
    // The callbacks act only while exactly depth pages are stacked: nothing pushed over the player
    // and nothing popped from under it.
    [[nodiscard]] bool playerCurrent() const { return caller().currentAt(depth); }

    // Answers the first saved record of the same episode; gives none while the list was never
    // loaded.
    [[nodiscard]] std::optional<QString> savedEpisodePath(const media::SeriesPlaybackContext& target) const {
        if (!savedDownloads) return std::nullopt;
        for (const SavedCopyMatch& record : *savedDownloads) {
            if (record.seriesPlayback && record.seriesPlayback->isSameEpisode(target)) return record.path;
        }
        return std::nullopt;
    }
};

QCoro::Task<std::optional<media::routes::LocalSourceHandle>> openLocalSource(std::shared_ptr<PlayerRoute> route) {
    // The player asks as its page is created, inside the push that has not counted the page yet:
    // the page test waits for that push to end.
    co_await async::delay(std::chrono::milliseconds::zero());
    // Re-checked after each await, because the page may have been popped or the session ended in
    // between.
    if (!route->playerCurrent()) co_return std::nullopt;
    // Loaded once per route and only for a series, so later episode lookups reuse it. A failed
    // load is stored as an empty list and is not tried again.
    if (route->hasSeries && !route->savedDownloads) {
        QList<SavedCopyMatch> records;
        try {
            records = co_await route->services.savedDownloads->loadSavedDownloads();
        } catch (...) {
            records.clear();
        }
        route->savedDownloads = std::move(records);
    }
    if (!route->playerCurrent()) co_return std::nullopt;
    QString path = localPathOf(route->url);
    // Only .vesk files are vault files. Any other file is an older plain file, so it is migrated
    // first, and the returned vault path must pass the vault-folder check.
    if (!path.toLower().endsWith(QLatin1String(".vesk"))) {
        path = co_await route->services.vault->migrateToVault(path);
        refuseUnlessPlayable(path, true, route->services);
    }
    if (!route->playerCurrent()) co_return std::nullopt;
    // The lease goes to the player with the handle; the generation lets the player tell whether
    // the session it was opened under is still current.
    auto lease = co_await route->services.vault->openPlaybackLease(path);
    co_return media::routes::LocalSourceHandle{path, std::move(lease), route->generation};
}

// Answers without awaiting: true for a chosen source or a saved-downloads record of the episode.
// The saved-copies lookup is not consulted here.
bool hasEpisodeSource(const PlayerRoute& route, const media::SeriesPlaybackContext& target) {
    return target.selectedSource().has_value() || route.savedEpisodePath(target).has_value();
}

QCoro::Task<std::optional<media::routes::EpisodeSourceResult>> resolveEpisodeSource(
    std::shared_ptr<PlayerRoute> route, media::SeriesPlaybackContext target) {
    // Saved downloads come first. Only when none matches and a source exists is the saved-copies
    // lookup asked, by the episode's own identity.
    std::optional<QString> saved = route->savedEpisodePath(target);
    const Caller caller = route->caller();
    if (!caller.current()) co_return std::nullopt;
    const std::optional<media::MediaLink> source = target.selectedSource();
    const QString episodeLink = target.currentEpisode().telegramUrl;
    if (!saved && source) {
        const auto identity =
            media::buildMediaRequestIdentity(source->url, route->ingestBaseUrl, episodeLink,
                                                 {.mediaId = target.seriesId(), .seriesPlayback = target});
        const std::optional<SavedCopyMatch> copy =
            co_await findSavedCopy(route->services.savedCopies, identity);
        if (copy) saved = copy->path;
    }
    if (!caller.current()) co_return std::nullopt;

    // A saved copy wins over streaming the source.
    if (saved) {
        refuseUnlessPlayable(*saved, true, route->services);
        // Opening a lease proves the file can still be played; the player opens its own.
        const auto lease = co_await route->services.vault->openPlaybackLease(*saved);
        co_await lease->release();
        if (!caller.current()) co_return std::nullopt;
        co_return media::routes::EpisodeSourceResult{target, *saved, QString(), true};
    }
    // With no saved copy and no chosen source there is nothing to play, and no notice is shown
    // here.
    if (!source) co_return std::nullopt;

    const QString link =
        media::chooseTelegramLink(source->url, episodeLink, QString(), std::nullopt, route->ingestBaseUrl);
    QString url;
    // Post links are resolved without the progress dialog (showProgress false); other links are
    // rewritten into their streaming form.
    if (media::isTelegramPostLink(link)) {
        const std::optional<telegram::ResolvedStream> resolved =
            co_await route->services.resolver->resolve(caller.view, link, false);
        if (!resolved) co_return std::nullopt;
        url = resolved->streamUrl;
    } else {
        url = media::rewriteCloudStorageLink(source->url, MediaLinkMode::stream);
    }
    if (!caller.current()) co_return std::nullopt;
    // A refused URL throws rather than returning none, so the player gets a failure instead of a
    // silent stop.
    refuseUnlessPlayable(url, false, route->services);
    co_return media::routes::EpisodeSourceResult{target, url, postOrEmpty(link), false};
}

}  // namespace

bool mayReachPlayer(const QString& url, bool isLocalFile, const QString& vaultFolder) {
    // Remote sources need only be http(s) with a host.
    if (!isLocalFile) return telegram::isHttpUrlWithHost(url);
    const QString path = localPathOf(url);
    // Relative paths are refused outright, so cleanPath cannot make one look as if it were inside
    // the folder.
    if (path.isEmpty() || vaultFolder.isEmpty() || !QDir::isAbsolutePath(path) ||
        !QDir::isAbsolutePath(vaultFolder))
        return false;
    // The trailing slash keeps out a sibling folder with a longer name: with /v as the vault,
    // /v2/x fails the prefix test while /v/x passes.
    const QString folder = QDir::cleanPath(vaultFolder) + QLatin1Char('/');
    // cleanPath folds . and .. segments, so /v/../etc/x becomes /etc/x before the prefix test.
    const QString cleaned = QDir::cleanPath(path);
    if (!cleaned.startsWith(folder)) return false;
    // A link inside the folder must not lead out of it.
    const QFileInfo file(cleaned);
    // A file that does not exist yet has no link to follow, so the textual test decides.
    if (!file.exists()) return true;
    const QString realFolder = QFileInfo(vaultFolder).canonicalFilePath();
    // Both sides are compared in canonical form, so a symlink inside the folder that points
    // elsewhere fails. A folder that cannot be resolved refuses every file.
    return !realFolder.isEmpty() && file.canonicalFilePath().startsWith(realFolder + QLatin1Char('/'));
}

QCoro::Task<void> startMediaAction(MediaActionServices services, media::MediaActionRequest request) {
    // The generation is taken now; every later check compares against it.
    const Caller caller{services, request.caller, services.sessionGeneration()};
    if (!caller.current()) co_return;
    const bool download = request.action == media::ServerAction::download;
    const media::TitleSource& source = request.source;
    const QString link =
        media::chooseTelegramLink(source.sourceUrl, request.telegramUrl, request.telegramChat,
                                  request.telegramMessageId, request.ingestBaseUrl);
    const bool isPost = media::isTelegramPostLink(link);
    const auto identity =
        media::buildMediaRequestIdentity(source.sourceUrl, request.ingestBaseUrl, request.telegramUrl,
                                         {.mediaId = source.mediaId,
                                          .telegramChat = request.telegramChat,
                                          .telegramMessageId = request.telegramMessageId,
                                          .seriesPlayback = source.seriesPlayback});
    // Looked up for play and download alike: a saved copy opens the player even when a download
    // was asked for.
    std::optional<SavedCopyMatch> saved = co_await findSavedCopy(services.savedCopies, identity);
    if (!caller.current()) co_return;

    if (!saved && services.legacyVideos && services.chooser) {
        // The depth is recorded before the chooser pushes its page, so the chooser's page sits at
        // depth + 1.
        const int depth = services.navigator->depth();
        const auto stillWanted = [caller] { return caller.onTop(); };
        // While the chooser is shown, its page lies on top of the asking one.
        const auto wantedUnderChooser = [caller, depth] { return caller.currentAt(depth + 1); };
        const QList<LegacySavedVideo> legacy = co_await listLegacy(services.legacyVideos, source.title);
        // A press whose page got covered during the listing stops before any chooser is shown.
        if (!stillWanted()) co_return;
        if (!legacy.isEmpty()) {
            const std::optional<SavedVideoChoice> choice =
                co_await askChooser(services.chooser, source.title, legacy, identity, wantedUnderChooser);
            // Closing the chooser without a choice ends the action; it does not fall back to
            // streaming.
            if (!stillWanted() || !choice) co_return;
            saved = choice->match;
        }
    }

    // A saved copy is preferred to streaming and to downloading again.
    if (saved) {
        PlayerRequest player{.view = caller.view,
                             .url = saved->path,
                             .source = source,
                             .isLocalFile = true,
                             .telegramLink = isPost ? link : QString(),
                             .ingestBaseUrl = request.ingestBaseUrl};
        // The source URL becomes the saved path, so the player keys its recent entry by the file
        // path.
        player.source.sourceUrl = saved->path;
        // The saved record's series context is used only when the request carried none.
        if (!player.source.seriesPlayback) player.source.seriesPlayback = saved->seriesPlayback;
        // Named first: g++ 12 destroys a braced temporary inside a co_await twice.
        co_await openPlayer(services, std::move(player));
        co_return;
    }

    if (!caller.current()) co_return;
    QString url;
    if (isPost) {
        const std::optional<telegram::ResolvedStream> resolved =
            co_await services.resolver->resolve(caller.view, link, true);
        if (!resolved) co_return;
        url = download ? resolved->downloadUrl : resolved->streamUrl;
    } else {
        url = media::rewriteCloudStorageLink(source.sourceUrl,
                                             download ? MediaLinkMode::download : MediaLinkMode::stream);
    }
    // Must still be on top, not merely current: a chooser or another press's page opened during
    // the resolve makes this press yield.
    if (!caller.onTop()) co_return;

    if (download) {
        media::routes::Downloads downloadRequest;
        downloadRequest.downloadUrl = url;
        downloadRequest.source = source;
        // For a post, the download's source URL is the post link rather than the title's original
        // source.
        if (isPost) downloadRequest.source.sourceUrl = link;
        downloadRequest.telegramPostLink = isPost ? link : QString();
        co_await openDownloadForSource(services, std::move(downloadRequest));
        co_return;
    }
    PlayerRequest player{.view = caller.view,
                         .url = url,
                         .source = source,
                         .telegramLink = isPost ? link : QString(),
                         .ingestBaseUrl = request.ingestBaseUrl};
    co_await openPlayer(services, std::move(player));
}

QCoro::Task<void> openDownloadForSource(MediaActionServices services, media::routes::Downloads request) {
    const int generation = services.sessionGeneration();
    if (!services.isSessionCurrent(generation)) co_return;
    // A missing URL becomes empty, which fails the http test below and gives the notice.
    const QString given = request.downloadUrl.value_or(QString());
    const QString url =
        media::isTelegramPostLink(given) ? given : media::rewriteCloudStorageLink(given, MediaLinkMode::download);
    // Only the web is fetched: a local path or another scheme would have the fetch read or reach
    // what the user never meant to download.
    if (!telegram::isHttpUrlWithHost(url)) {
        if (services.showNotice) services.showNotice(playbackNotReadyText());
        co_return;
    }
    // The given post link wins; otherwise the URL itself is used when it is a post.
    QString post = postOrEmpty(request.telegramPostLink);
    if (post.isEmpty()) post = postOrEmpty(url);
    request.downloadUrl = url;
    request.telegramPostLink = post;
    // The downloads page gets the generation taken at the start, so it can tell a later session
    // apart.
    request.sessionGeneration = generation;
    media::routes::Route page = std::move(request);
    co_await services.navigator->open(std::move(page));
}

QCoro::Task<void> openPlayer(MediaActionServices services, PlayerRequest request) {
    const Caller caller{services, request.view, services.sessionGeneration()};
    if (!services.isSessionCurrent(caller.generation)) co_return;
    // A page that something else covers opens nothing: a second press whose first already opened
    // the player stops here.
    if (!caller.onTop()) co_return;
    // Taken before the push: the player page will sit at callerDepth + 1.
    const int callerDepth = services.navigator->depth();

    QString url = request.url;
    // Local files and post links are left as they are; other remote URLs get their streaming form.
    if (!request.isLocalFile && !media::isTelegramPostLink(url))
        url = media::rewriteCloudStorageLink(url, MediaLinkMode::stream);
    if (!caller.onTop()) co_return;
    // Raw post links must be resolved first; anything else the player must not open is refused
    // the same way.
    if ((!request.isLocalFile && media::isTelegramPostLink(url)) ||
        !mayReachPlayer(url, request.isLocalFile, services.vaultFolder)) {
        if (services.showNotice) services.showNotice(playbackNotReadyText());
        co_return;
    }

    // One route is shared by every callback, so the lazily loaded saved downloads are fetched once
    // and seen by all of them.
    auto route = std::make_shared<PlayerRoute>();
    route->services = services;
    route->view = caller.view;
    route->generation = caller.generation;
    route->depth = callerDepth + 1;
    route->url = url;
    route->ingestBaseUrl = request.ingestBaseUrl;
    route->hasSeries = request.source.seriesPlayback.has_value();
    route->savedDownloads = std::move(request.savedDownloads);

    media::routes::Player player;
    player.url = url;
    player.source = request.source;
    player.telegramLink = postOrEmpty(request.telegramLink);
    player.ingestBaseUrl = request.ingestBaseUrl;
    player.isLocalFile = request.isLocalFile;
    // Only a local file gets openLocalSource; episode resolution is set only for a series, while
    // hasEpisodeSource is always set.
    if (request.isLocalFile) player.openLocalSource = [route] { return openLocalSource(route); };
    if (request.source.seriesPlayback) {
        player.resolveEpisodeSource = [route](media::SeriesPlaybackContext target) {
            return resolveEpisodeSource(route, std::move(target));
        };
    }
    player.hasEpisodeSource = [route](const media::SeriesPlaybackContext& target) {
        return hasEpisodeSource(*route, target);
    };
    // Captures only the vault pointer, not the route.
    player.openPlaybackLease = [vault = services.vault](QString path) {
        return vault->openPlaybackLease(path);
    };
    media::routes::Route page = std::move(player);
    co_await services.navigator->open(std::move(page));
}

QCoro::Task<void> resumeRecentPlayback(MediaActionServices services, QPointer<QObject> view,
                                       library::RecentPlaybackEntry entry) {
    const Caller caller{services, view, services.sessionGeneration()};
    if (!services.isSessionCurrent(caller.generation)) co_return;
    const QString url = entry.url.trimmed();
    PlayerRequest player{.view = view, .source = entry.source};
    player.source.sourceUrl = url;
    // Each start is detached, so this completes without waiting for the player to close.
    const auto start = [&services](PlayerRequest request) {
        async::detach(openPlayer(services, std::move(request)), "Player");
    };

    // Local entries skip the lookup and the resolve; openPlayer's vault check still applies to
    // them.
    if (entry.localFile || media::isLocalFilePath(url)) {
        player.url = url;
        player.isLocalFile = true;
        start(std::move(player));
        co_return;
    }

    const auto identity = media::buildMediaRequestIdentity(url, entry.ingestBaseUrl, entry.telegramSourceUrl,
                                                           {.seriesPlayback = entry.source.seriesPlayback});
    const std::optional<SavedCopyMatch> saved = co_await findSavedCopy(services.savedCopies, identity);
    if (!caller.current()) co_return;
    player.ingestBaseUrl = entry.ingestBaseUrl;
    if (saved) {
        player.url = saved->path;
        if (!player.source.seriesPlayback) player.source.seriesPlayback = saved->seriesPlayback;
        player.isLocalFile = true;
        // Keeps the post link exactly as stored in the recent entry.
        player.telegramLink = entry.telegramSourceUrl;
        start(std::move(player));
        co_return;
    }

    // A loopback stream URL of an earlier helper is resolved again from the post it carries.
    const QString link = media::chooseTelegramLink(url, entry.telegramSourceUrl.trimmed(), QString(), std::nullopt);
    if (media::isTelegramPostLink(link)) {
        const std::optional<telegram::ResolvedStream> resolved = co_await services.resolver->resolve(view, link, true);
        // Without a resolve, a failure has already been shown; a session that ended meanwhile
        // stops silently.
        if (!resolved || !caller.current()) co_return;
        player.url = resolved->streamUrl;
        player.source.sourceUrl = link;
        player.telegramLink = link;
    } else {
        player.url = media::rewriteCloudStorageLink(url, MediaLinkMode::stream);
    }
    start(std::move(player));
}

}  // namespace solv::playback
