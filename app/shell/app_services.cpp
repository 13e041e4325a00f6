/*
 * Builds every application service once and wires them to each other. The constructor's
 * initializer list creates the members in their declaration order from the header; each one uses
 * only members declared before it. The body then fills the view-service bundles whose callbacks
 * reach back into this object. The factory methods (helperLogin, streamResolve, mediaAction,
 * player, updateNoticeServices, signOutSteps) each return a fresh bundle of lambdas or pointers
 * into the members, so every call reads the members' state at that moment. provideTo hands the
 * bundles to a QML engine, and lifetime_ lets detached sign-out steps notice that the services are
 * gone.
 */
#include "app/shell/app_services.h"

#include <QQmlEngine>

#include "app/catalogue/catalog_repository.h"
#include "app/catalogue/demo_catalog.h"
#include "app/shell/route_table.h"
#include "app/telegram/login_backend.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"
#include "platform/async/first_value.h"
#include "platform/async/timeout.h"
#include "platform/firebase/firestore.h"

namespace solv::shell {

// Every hook captures its store by reference, so the library, favorites and recents must outlive
// whoever keeps the hooks; in AppServices all three are declared before the account service that
// receives them.
services::AccountHooks accountLibraryHooks(library::AccountLibrary& library, library::FavoritesStore& favorites,
                                           library::RecentPlaybackStore& recents) {
    services::AccountHooks hooks;
    hooks.prepareLegacyOwner = [&library](async::StalenessToken session) {
        return library.prepareLegacyOwner(std::move(session));
    };
    hooks.bindOwner = [&library](const std::optional<QString>& owner) { library.bindOwner(owner); };
    hooks.loadFavorites = [&favorites] { return favorites.load(); };
    hooks.loadRecents = [&recents] { return recents.load(); };
    return hooks;
}

namespace {

// No Linux desktop can keep a window out of screen captures: playback must not wait for it.
constexpr bool kCaptureProtectionRequired = false;

// Resolves the link again through the same path as a first play and keeps only the stream URL; a
// link that does not resolve gives nullopt instead of an error.
QCoro::Task<std::optional<QString>> refreshStreamUrl(playback::StreamResolveServices services,
                                                     playback::ResolveContext context, QString link) {
    const auto resolved = co_await playback::resolveTelegramStream(std::move(services), std::move(context),
                                                                   std::move(link), true, false);
    if (!resolved) co_return std::nullopt;
    co_return resolved->streamUrl;
}

// Keeps the gate's helper client alive for the call.
QCoro::Task<telegram::TelegramAuthStatus> fetchStatusWith(std::shared_ptr<telegram::HelperAuthClient> client) {
    // The client is a parameter, so the coroutine frame holds its shared_ptr until fetchStatus
    // finishes; calling client->fetchStatus() straight from the lambda would not keep it alive
    // across the await.
    co_return co_await client->fetchStatus();
}

QCoro::Task<QVariantMap> readUpdateSettingsFromFirestore(services::FirebaseAccess firebase) {
    firebase::FirebaseFirestore* firestore = firebase.firestore();
    // The exception fails the fallback, and with it the mirror's readDocument, which then caches
    // nothing.
    if (!firestore) throw std::runtime_error("Firestore is not available");
    const firebase::DocumentSnapshot snapshot =
        co_await firestore->doc(QString::fromLatin1(kUpdateSettingsDocument)).get();
    co_return QVariantMap(snapshot.data);
}

// The catalogue's titles for posters of saved videos: its first list within 4 seconds, else the
// demo list.
QCoro::Task<QList<media::MediaItem>> catalogueTitlesFor(services::FirebaseAccess firebase,
                                                            std::shared_ptr<catalogue::CatalogCache> cache) {
    // The repository shares the process-wide catalogue cache, so a list already streamed elsewhere
    // can answer at once.
    const auto repository = std::make_shared<const catalogue::CatalogRepository>(firebase, std::move(cache));
    try {
        auto first = async::firstValue(repository->watchMediaList());
        // An error from the stream or the 4-second timeout lands in the catch below, so the caller
        // always gets a list: either the catalogue's first list or the demo list.
        co_return co_await async::withTimeout(std::move(first), std::chrono::seconds(4));
    } catch (...) {
    }
    co_return catalogue::demoCatalog();
}

// The process owns the bridge; download handles only borrow it.
std::shared_ptr<downloads::VaultBridge> borrowed(downloads::VaultBridge& bridge) {
    // Aliasing constructor with an empty owner: the pointer owns nothing, its use count is zero
    // and it never deletes the bridge, which stays valid only while AppServices lives.
    return std::shared_ptr<downloads::VaultBridge>(std::shared_ptr<downloads::VaultBridge>(), &bridge);
}

}  // namespace

// Members are built in header declaration order, not in the order written here; moving a member in
// the header can make a later initializer use one that is not yet built. gateServices starts with
// empty callbacks that the body fills.
AppServices::AppServices(engine::BinaryMessenger& messenger, const QString& preferencesFile)
    // The download history (thumbnails and all) grows with every download and is read only by the
    // history's own work, off the UI thread: the store keeps it on disk.
    : preferences(preferencesFile, {}, {QString::fromLatin1(downloads::kDownloadHistoryKey)}),
      secureSession(messenger, preferences),
      vaultBridge(messenger),
      downloadHistory(preferences, vaultBridge, [] { return downloads::downloadsDirectory(); }),
      savedCopies(downloadHistory.savedCopySource()),
      savedVideoLinker(downloadHistory),
      helperSession(nativeBridge, secureSession, [this] { helperManager.stop(); }),
      documentMirror(firebase, preferences),
      telegramSettings(telegram::telegramSettingsCacheReader(firebase),
                       telegram::telegramSettingsServerReader(documentMirror, firebase)),
      sessionFingerprint(secureSession, resolveCache),
      library(preferences),
      recents(library),
      favorites(library),
      account(firebase, preferences, signOutCoordinator, helperSession,
              accountLibraryHooks(library, favorites, recents)),
      posterUrls(media::posterSettingsReader(documentMirror, firebase)),
      posterCache(media::posterCacheConfig()),
      notices(nullptr),
      navigator(nullptr),
      preparingVideo(nullptr),
      pageStack(navigator),
      streamResolver([this] { return streamResolve(); }, [this](const QString& text) { notices.show(text); },
                     navigator, preparingVideo),
      savedCopyLookup(savedCopies),
      savedDownloadList(downloadHistory, savedVideoLinker),
      savedVideoChooser(navigator, savedVideoLinker),
      vault(&vaultBridge),
      titleActions([this] { return mediaAction(); }),
      titleSavedCopies(savedCopies),
      playerDisplay(messenger),
      captureProtection(playerDisplay, nativeBridge, kCaptureProtectionRequired),
      appUpdateChannel(&messenger, kAppUpdateChannel),
      libraryViews{favorites, notices},
      catalogueViews{navigator, firebase, documentMirror, recents},
      posterViews{posterMemory, posterUrls, posterCache},
      shellViews{navigator, account, firebase},
      gateServices{account, firebase, {}, {}, {}, {}, {}, {}},
      loginViews{[this] { return std::make_shared<telegram::AppLoginBackend>(helperLogin(), account); },
                 [this](const QString& text) { notices.show(text); },
                 [this](const QString& text, int durationMs) { notices.showSuccess(text, durationMs); }},
      downloadsViews{navigator,
                     notices,
                     downloadHistory,
                     [this] { return catalogueTitlesFor(firebase, catalogCache); },
                     downloads::DownloadService(downloadState, borrowed(vaultBridge), downloadHistory.registrar()),
                     [this] { return account.sessionGeneration(); },
                     [this](int generation) { return account.isSessionCurrent(generation); }} {
    // Routes are installed before any view can ask the navigator to open one.
    installRoutes(navigator);
    catalogueViews.catalogCache = catalogCache;
    catalogueViews.mediaActions = &titleActions;
    catalogueViews.savedCopies = &titleSavedCopies;
    // Leaving the gate unbinds the library from any owner by passing nullopt.
    gateServices.unbindLibrary = [this] { library.bindOwner(std::nullopt); };
    gateServices.hasStoredSession = [this] { return secureSession.hasSession(); };
    // One helper client is made when the constructor runs and shared by every status fetch; each
    // call hands fetchStatusWith its own copy of the shared_ptr.
    gateServices.fetchStatus = [client = std::make_shared<telegram::HelperAuthClient>(helperLogin())] {
        return fetchStatusWith(client);
    };
    gateServices.loginScreenOpen = [this] { return navigator.isOpen(media::routes::RouteKind::telegramLogin); };
    gateServices.startNotifications = [this] { async::detach(notifications.start(), "Notifications"); };
    // Built in the body because player() captures this and points at members that must already
    // exist.
    playerViews = player();
    downloadsViews.playSaved = [this](QPointer<QObject> view, downloads::SavedDownload record,
                                      QList<downloads::SavedDownload> saved) {
        return playSavedDownload(mediaAction(), std::move(view), std::move(record), std::move(saved));
    };
    recentViews.recents = &recents;
    recentViews.resumeRecentPlayback = [this](QObject* view, library::RecentPlaybackEntry entry) {
        return playback::resumeRecentPlayback(mediaAction(), view, std::move(entry));
    };
    // The update notice reads its document through the mirror, with a Firestore read for when the
    // mirror cannot answer.
    shellViews.updates = updateNoticeServices();
    shellViews.signOutCoordinator = &signOutCoordinator;
    shellViews.catalogCache = catalogCache;
    // Each sign-out builds fresh steps and runs detached; the gate below reuses the same callback,
    // so both screens sign out the same way.
    shellViews.signOut = [this] { async::detach(signOutFromUi(signOutSteps()), "Sign-out"); };
    gateServices.signOut = shellViews.signOut;
}

SignOutSteps AppServices::signOutSteps() {
    // The three empty slots are the callbacks filled below.
    SignOutSteps steps{signOutCoordinator, account, {}, {}, {}};
    const std::weak_ptr<const bool> alive = lifetime_;
    // A retry of a detached sign-out can run after the services are destroyed; the weak pointer
    // has expired by then, so the step does nothing instead of touching freed members.
    steps.clearPlaybackCaches = [this, alive] {
        if (alive.expired()) return;
        resolveCache.clear();
        sessionFingerprint.forget();
    };
    steps.popToFirstRoute = [this, alive] {
        if (!alive.expired()) navigator.popToFirst();
    };
    // Captures its own copy of the downloads service instead of this, so it needs no lifetime
    // check.
    steps.pauseAllDownloads = [downloads = downloadsViews.downloads] { return downloads.stopAllDownloads(false); };
    return steps;
}

AppServices::~AppServices() {
    // The body runs before any member is destroyed, so every weak pointer taken from lifetime_ has
    // expired before the members they guard go.
    lifetime_.reset();
}

telegram::HelperLoginServices AppServices::helperLogin() {
    // Pointers into members: valid as long as these services live.
    return {firebase, &documentMirror, &secureSession, &helperSession, &helperManager};
}

// Every lambda reads the account and the Telegram settings at call time, and every bundle shares
// the one resolve cache, so a stream resolved once is found by later resolves.
playback::StreamResolveServices AppServices::streamResolve() {
    playback::StreamResolveServices resolve;
    resolve.sessionGeneration = [this] { return account.sessionGeneration(); };
    resolve.isSessionCurrent = [this](int generation) { return account.isSessionCurrent(generation); };
    resolve.sessionFingerprint = [this] { return sessionFingerprint.current(); };
    resolve.helperBaseUrl = [this] {
        return telegram::playbackHelperBaseUrl(secureSession, telegramSettings, helperManager);
    };
    resolve.cache = &resolveCache;
    return resolve;
}

// A fresh bundle per action; vaultFolder() is read now, when the bundle is built, not at each use.
playback::MediaActionServices AppServices::mediaAction() {
    playback::MediaActionServices action;
    action.sessionGeneration = [this] { return account.sessionGeneration(); };
    action.isSessionCurrent = [this](int generation) { return account.isSessionCurrent(generation); };
    action.showNotice = [this](const QString& text) { notices.show(text); };
    action.navigator = &pageStack;
    action.resolver = &streamResolver;
    action.savedCopies = &savedCopyLookup;
    action.savedDownloads = &savedDownloadList;
    // The same history object answers both saved downloads and legacy videos.
    action.legacyVideos = &savedDownloadList;
    action.chooser = &savedVideoChooser;
    action.vault = &vault;
    action.vaultFolder = vaultFolder();
    return action;
}

// Recents are found and recorded against the library binding the player passes, not the current
// owner.
playback::PlayerServices AppServices::player() {
    playback::PlayerServices player;
    player.videoFactory = &videoFactory;
    player.display = &captureProtection;
    player.library = &library;
    player.findRecent = [this](QString url, library::LibraryBinding binding) {
        return recents.find(std::move(url), std::move(binding));
    };
    player.recordRecent = [this](library::RecentPlaybackEntry entry, library::LibraryBinding binding) {
        return recents.record(std::move(entry), std::move(binding));
    };
    player.signOut = &signOutCoordinator;
    player.sessionGeneration = [this] { return account.sessionGeneration(); };
    player.isSessionCurrent = [this](int generation) { return account.isSessionCurrent(generation); };
    player.refreshTelegramStream = [this](QObject* view, QString link) {
        // A fresh context per refresh ties notices and dialogs to the view that asked.
        playback::ResolveContext context{view, [this](const QString& text) { notices.show(text); }, &navigator,
                                         &preparingVideo};
        // A new streamResolve bundle is built for each refresh, so it sees the current session
        // generation.
        return refreshStreamUrl(streamResolve(), std::move(context), std::move(link));
    };
    player.showNotice = [this](const QString& text) { notices.show(text); };
    return player;
}

UpdateNoticeServices AppServices::updateNoticeServices() {
    UpdateNoticeServices updates;
    updates.readInstalledAppInfo = [this] { return readInstalledAppInfo(appUpdateChannel); };
    updates.readUpdateDocument = [this]() -> QCoro::Task<QVariantMap> {
        // Captures a copy of firebase, not this, so the fallback does not reach into the services.
        services::VpsDocumentMirror::FirestoreFallback fallback = [firebase = firebase] {
            return readUpdateSettingsFromFirestore(firebase);
        };
        // Goes through the mirror, so within the cache lifetime a second read of the update
        // document sends no request.
        return documentMirror.readDocument(QString::fromLatin1(kUpdateSettingsDocument), std::move(fallback));
    };
    updates.openUpdatePage = [](QString url) { return openUpdatePage(std::move(url)); };
    return updates;
}

// Each bundle is attached under its own type; views look them up by that type, so this must run
// before the engine loads any QML.
void AppServices::provideTo(QQmlEngine& engine) {
    ui::provideViewServices(engine, notices);
    ui::provideViewServices(engine, navigator);
    ui::provideViewServices(engine, preparingVideo);
    ui::provideViewServices(engine, libraryViews);
    ui::provideViewServices(engine, catalogueViews);
    ui::provideViewServices(engine, posterViews);
    ui::provideViewServices(engine, shellViews);
    ui::provideViewServices(engine, gateServices);
    ui::provideViewServices(engine, loginViews);
    ui::provideViewServices(engine, downloadsViews);
    ui::provideViewServices(engine, playerViews);
    ui::provideViewServices(engine, recentViews);
}

}  // namespace solv::shell
