// The hand-over from a title's source to playback: the player on a saved copy, the player on a
// resolved or rewritten stream, or the downloads page with a request. Every step re-checks that
// the asking screen, its page and the session are still current, and stops without a word when
// they are not. The pieces it works with are the narrow interfaces below, which the start-up
// implements with the real ones.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/library/library_entries.h"
#include "app/media/media_action_request.h"
#include "app/media/request_identity.h"
#include "app/media/routes.h"
#include "app/media/saved_video_choice.h"
#include "app/media/series_playback_context.h"
#include "app/media/vault_lease.h"
#include "app/telegram/playback_resolve_client.h"

namespace solv::playback {

// The root navigator as the action sees it. The page on top is the current route.
class PageStack : public media::routes::Navigator {
public:
    [[nodiscard]] virtual int depth() const = 0;
    // Whether `view` lies on the page on top: its page is then still in the stack and current.
    [[nodiscard]] virtual bool holdsTop(const QObject* view) const = 0;
};

// Resolving a post into stream links on behalf of the screen `view`. None after the failure has
// been shown (or silently when the session ended).
class StreamResolver {
public:
    virtual ~StreamResolver() = default;
    virtual QCoro::Task<std::optional<telegram::ResolvedStream>> resolve(QPointer<QObject> view, QString link,
                                                               bool showProgress) = 0;
};

// Identity key → the best saved copy on this device. May throw.
class SavedCopyLookup {
public:
    virtual ~SavedCopyLookup() = default;
    virtual QCoro::Task<QHash<QString, media::SavedCopyMatch>> findSavedCopies(
        QList<media::MediaRequestIdentity> identities) = 0;
};

// The saved downloads (vault path and series context), in the history's order. May throw.
class SavedDownloadList {
public:
    virtual ~SavedDownloadList() = default;
    virtual QCoro::Task<QList<media::SavedCopyMatch>> loadSavedDownloads() = 0;
};

using media::LegacySavedVideo;

class LegacySavedVideoLister {
public:
    virtual ~LegacySavedVideoLister() = default;
    // The older saved files kept under `title`. May throw.
    virtual QCoro::Task<QList<LegacySavedVideo>> listLegacySavedVideos(QString title) = 0;
};

using media::SavedVideoChoice;

class SavedVideoChooserDialog {
public:
    virtual ~SavedVideoChooserDialog() = default;
    // Offers the candidates for the request on a page above the asking one; none when closed
    // without a choice. `isRequestCurrent` answers whether the request is still wanted while that
    // page is on top.
    virtual QCoro::Task<std::optional<SavedVideoChoice>> choose(QString title,
                                                                QList<LegacySavedVideo> candidates,
                                                                media::MediaRequestIdentity identity,
                                                                std::function<bool()> isRequestCurrent) = 0;
};

// The protected vault as the player needs it.
class PlaybackVault {
public:
    virtual ~PlaybackVault() = default;
    // Converts an older plain video file; answers the vault file that now holds it.
    virtual QCoro::Task<QString> migrateToVault(QString plainPath) = 0;
    virtual QCoro::Task<std::shared_ptr<media::VaultPlaybackLease>> openPlaybackLease(
        QString vaultPath) = 0;
};

// What the action works with; everything named must outlive the actions. Without a lister or a
// chooser, older saved files are not offered.
struct MediaActionServices {
    std::function<int()> sessionGeneration;
    std::function<bool(int generation)> isSessionCurrent;
    std::function<void(const QString&)> showNotice;
    PageStack* navigator = nullptr;
    StreamResolver* resolver = nullptr;
    SavedCopyLookup* savedCopies = nullptr;
    SavedDownloadList* savedDownloads = nullptr;
    LegacySavedVideoLister* legacyVideos = nullptr;
    SavedVideoChooserDialog* chooser = nullptr;
    PlaybackVault* vault = nullptr;
    // The only folder whose files the player may open.
    QString vaultFolder;
};

// What openPlayer hands the player.
struct PlayerRequest {
    QPointer<QObject> view{};
    QString url{};
    media::TitleSource source{};
    // None: loaded once when a saved file of a series opens.
    std::optional<QList<media::SavedCopyMatch>> savedDownloads{};
    bool isLocalFile = false;
    QString telegramLink{};
    QString ingestBaseUrl{};
};

// Completes when the opened page has closed, or at once when nothing opens. Failures are shown by
// the steps that meet them.
QCoro::Task<void> startMediaAction(MediaActionServices services, media::MediaActionRequest request);

// Pushes the player and completes once it has been popped. A post link that was not resolved, or
// a location the player must not open, gives the not-ready notice instead.
QCoro::Task<void> openPlayer(MediaActionServices services, PlayerRequest request);

// Pushes the downloads page with `request` (its download URL and post link as given; the session
// generation is filled in) and completes once it has closed. A download URL that is not http(s)
// with a host gives the not-ready notice instead.
QCoro::Task<void> openDownloadForSource(MediaActionServices services, media::routes::Downloads request);

// Starts the player for a recent entry and completes without waiting for it to close.
QCoro::Task<void> resumeRecentPlayback(MediaActionServices services, QPointer<QObject> view,
                                       library::RecentPlaybackEntry entry);

// An http(s) URL with a host, or for a local source a path (or file URI) inside `vaultFolder`
// that no link leads out of.
[[nodiscard]] bool mayReachPlayer(const QString& url, bool isLocalFile, const QString& vaultFolder);

}  // namespace solv::playback
