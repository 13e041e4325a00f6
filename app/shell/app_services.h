// The application's services, built once by the start-up (the composition root) and handed to
// whoever needs them: constructor arguments for C++ services, and for the views that QML creates,
// the objects attached to the QML engine by provideTo().
#pragma once

#include <QString>

#include "app/catalogue/catalog_cache.h"
#include "app/catalogue/catalogue_services.h"
#include "app/downloads/download_service.h"
#include "app/downloads/downloads_screen.h"
#include "app/downloads/saved_download_history.h"
#include "app/downloads/saved_download_index.h"
#include "app/downloads/vault_bridge_client.h"
#include "app/library/account_library.h"
#include "app/library/favorite_toggle.h"
#include "app/library/library_stores.h"
#include "app/media/poster_images.h"
#include "app/media/poster_url_resolver.h"
#include "app/media/poster_view_services.h"
#include "app/playback/display_control.h"
#include "app/playback/link_resolution.h"
#include "app/playback/player_controller.h"
#include "app/playback/preparing_video_dialogs.h"
#include "app/playback/recent_playback.h"
#include "app/playback/stream_resolve_cache.h"
#include "app/services/account_service.h"
#include "app/services/firebase_app.h"
#include "app/services/helper_session.h"
#include "app/services/native_bridge.h"
#include "app/services/notification_service.h"
#include "app/services/secure_session_store.h"
#include "app/services/sign_out_coordinator.h"
#include "app/services/vps_document_mirror.h"
#include "app/shell/home_shell.h"
#include "app/shell/media_action_wiring.h"
#include "app/shell/root_app.h"
#include "app/shell/sign_in_gate.h"
#include "app/shell/sign_out.h"
#include "app/telegram/helper_auth_client.h"
#include "app/telegram/telegram_helper_manager.h"
#include "app/telegram/telegram_login.h"
#include "app/telegram/telegram_settings_cache.h"
#include "app/ui/notices.h"
#include "platform/imagecache/image_cache.h"
#include "platform/preferences/preferences_store.h"
#include "platform/video/mpv_video_player.h"

class QQmlEngine;

namespace solv::engine {
class BinaryMessenger;
}

namespace solv::shell {

// One of each, in the order they are built. Process-wide state (the poster caches, the document
// mirror's cache) lives here once, whatever the number of views.
class AppServices {
public:
    // The preferences live in `preferencesFile`; the host is reached over `messenger`, which must
    // outlive the services. Firebase stays empty until the start-up sets its app.
    AppServices(engine::BinaryMessenger& messenger, const QString& preferencesFile);
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;
    ~AppServices();

    // Attaches what the views need to `engine`; before it loads any QML.
    void provideTo(QQmlEngine& engine);

    // What a Telegram login (the screen, the saved sign-in restore) works with.
    telegram::HelperLoginServices helperLogin();
    // What resolving a Telegram post for playback works with.
    playback::StreamResolveServices streamResolve();
    // What playing or downloading a source works with.
    playback::MediaActionServices mediaAction();
    // What a player screen works with.
    playback::PlayerServices player();
    // The installed version, the published release and the page opener of the update notice.
    UpdateNoticeServices updateNoticeServices();
    // What "Logout" runs through the sign-out coordinator.
    SignOutSteps signOutSteps();

    preferences::PreferencesStore preferences;
    services::FirebaseAccess firebase;
    // The catalogue's one cache of live lists, shared by every repository that streams.
    std::shared_ptr<catalogue::CatalogCache> catalogCache = std::make_shared<catalogue::CatalogCache>();
    services::NotificationService notifications;
    services::NativeBridge nativeBridge;
    services::SecureSessionStore secureSession;
    // The one protected-storage bridge of the process.
    downloads::VaultBridgeClient vaultBridge;
    // The download list, the saved-download history over the preferences and the bridge, and
    // what reads or writes it.
    std::shared_ptr<downloads::DownloadState> downloadState = std::make_shared<downloads::DownloadState>();
    downloads::SavedDownloadHistory downloadHistory;
    downloads::SavedDownloadIndex savedCopies;
    downloads::SavedVideoLinker savedVideoLinker;
    telegram::TelegramHelperManager helperManager;
    services::HelperSession helperSession;
    services::SignOutCoordinator signOutCoordinator;
    services::VpsDocumentMirror documentMirror;
    telegram::TelegramSettingsCache telegramSettings;
    playback::StreamResolveCache resolveCache;
    playback::SessionFingerprint sessionFingerprint;
    library::AccountLibrary library;
    library::RecentPlaybackStore recents;
    library::FavoritesStore favorites;
    services::AccountService account;
    media::PosterMemoryCache posterMemory;
    media::PosterUrlResolver posterUrls;
    imagecache::CacheManager posterCache;
    ui::Notices notices;
    RootNavigator navigator;
    playback::PreparingVideoDialogs preparingVideo;
    RootPageStack pageStack;
    AppStreamResolver streamResolver;
    IndexSavedCopies savedCopyLookup;
    HistorySavedDownloads savedDownloadList;
    RouteSavedVideoChooser savedVideoChooser;
    BridgeVault vault;
    TitleMediaActions titleActions;
    TitleSavedCopies titleSavedCopies;
    playback::MethodPlayerDisplayChannel playerDisplay;
    playback::CaptureProtectionManager captureProtection;
    video::MpvVideoPlayerFactory videoFactory;
    engine::MethodChannel appUpdateChannel;

    library::LibraryViewServices libraryViews;
    catalogue::CatalogueViewServices catalogueViews;
    media::PosterViewServices posterViews;
    ShellViewServices shellViews;
    SignInGateServices gateServices;
    telegram::LoginViewServices loginViews;

    downloads::DownloadsViewServices downloadsViews;
    playback::PlayerServices playerViews;
    playback::RecentPlaybackViewServices recentViews;

private:
    // Expires first of all when the services go: steps a detached run keeps (a sign-out's retry)
    // check it instead of reaching into destroyed members.
    std::shared_ptr<const bool> lifetime_ = std::make_shared<const bool>(true);
};

// The steps the account service runs in the per-account library.
[[nodiscard]] services::AccountHooks accountLibraryHooks(library::AccountLibrary& library,
                                                         library::FavoritesStore& favorites,
                                                         library::RecentPlaybackStore& recents);

}  // namespace solv::shell
