// The media action's interfaces implemented with the application's pieces, and the catalogue's
// two interfaces implemented with the media action and the saved-copy lookup.
#pragma once

#include <QString>

#include <functional>

#include "app/catalogue/title_details.h"
#include "app/downloads/saved_download_history.h"
#include "app/downloads/saved_download_index.h"
#include "app/downloads/vault_bridge.h"
#include "app/playback/link_resolution.h"
#include "app/playback/media_action.h"
#include "app/shell/root_app.h"

namespace solv::shell {

// The folder of the protected video files: "Solvantine" in the application-support folder.
[[nodiscard]] QString vaultFolder();

class RootPageStack final : public playback::PageStack {
public:
    explicit RootPageStack(RootNavigator& navigator) : navigator_(navigator) {}
    QCoro::Task<void> open(media::routes::Route route) override { return navigator_.open(std::move(route)); }
    [[nodiscard]] int depth() const override { return navigator_.depth(); }
    [[nodiscard]] bool holdsTop(const QObject* view) const override { return navigator_.holdsTop(view); }

private:
    RootNavigator& navigator_;
};

// Through the process-wide resolve cache, with the "Preparing video" dialog when asked for.
class AppStreamResolver final : public playback::StreamResolver {
public:
    AppStreamResolver(std::function<playback::StreamResolveServices()> services,
                      std::function<void(const QString&)> showNotice, media::routes::Navigator& navigator,
                      playback::ProgressDialogs& dialogs);
    QCoro::Task<std::optional<telegram::ResolvedStream>> resolve(QPointer<QObject> view, QString link,
                                                                 bool showProgress) override;

private:
    std::function<playback::StreamResolveServices()> services_;
    std::function<void(const QString&)> showNotice_;
    media::routes::Navigator& navigator_;
    playback::ProgressDialogs& dialogs_;
};

class IndexSavedCopies final : public playback::SavedCopyLookup {
public:
    explicit IndexSavedCopies(const downloads::SavedDownloadIndex& index) : index_(index) {}
    QCoro::Task<QHash<QString, media::SavedCopyMatch>> findSavedCopies(
        QList<media::MediaRequestIdentity> identities) override {
        return index_.findSavedCopies(std::move(identities));
    }

private:
    const downloads::SavedDownloadIndex& index_;
};

// The saved copies of the history's records, in its order.
[[nodiscard]] QList<media::SavedCopyMatch> savedCopyMatches(const QList<downloads::SavedDownload>& records);

// The downloads page's "Play": the player on the saved file, with the page's saved list for the
// episodes of a series.
QCoro::Task<void> playSavedDownload(playback::MediaActionServices services, QPointer<QObject> view,
                                    downloads::SavedDownload record, QList<downloads::SavedDownload> saved);

// The saved-download history and its linker as the media action sees them.
class HistorySavedDownloads final : public playback::SavedDownloadList,
                                    public playback::LegacySavedVideoLister {
public:
    HistorySavedDownloads(downloads::SavedDownloadHistory& history, const downloads::SavedVideoLinker& linker)
        : history_(history), linker_(linker) {}
    QCoro::Task<QList<media::SavedCopyMatch>> loadSavedDownloads() override;
    QCoro::Task<QList<playback::LegacySavedVideo>> listLegacySavedVideos(QString title) override {
        return linker_.listLegacySavedVideos(std::move(title));
    }

private:
    downloads::SavedDownloadHistory& history_;
    const downloads::SavedVideoLinker& linker_;
};

// The chooser as a page on the root navigator; a candidate the user picks is linked to the
// request before the page closes with it.
class RouteSavedVideoChooser final : public playback::SavedVideoChooserDialog {
public:
    RouteSavedVideoChooser(media::routes::Navigator& navigator, const downloads::SavedVideoLinker& linker)
        : navigator_(navigator), linker_(linker) {}
    QCoro::Task<std::optional<playback::SavedVideoChoice>> choose(
        QString title, QList<playback::LegacySavedVideo> candidates, media::MediaRequestIdentity identity,
        std::function<bool()> isRequestCurrent) override;

private:
    media::routes::Navigator& navigator_;
    const downloads::SavedVideoLinker& linker_;
};

// The protected-storage bridge; without one, every vault step fails as the bridge's missing files.
class BridgeVault final : public playback::PlaybackVault {
public:
    explicit BridgeVault(downloads::VaultBridge* bridge = nullptr) : bridge_(bridge) {}
    QCoro::Task<QString> migrateToVault(QString plainPath) override;
    QCoro::Task<std::shared_ptr<media::VaultPlaybackLease>> openPlaybackLease(QString vaultPath) override;

private:
    downloads::VaultBridge* bridge_;
};

// The details screen's "Watch now" and "Download".
class TitleMediaActions final : public catalogue::MediaActionStarter {
public:
    explicit TitleMediaActions(std::function<playback::MediaActionServices()> services)
        : services_(std::move(services)) {}
    QCoro::Task<void> startMediaAction(media::MediaActionRequest request) override {
        return playback::startMediaAction(services_(), std::move(request));
    }

private:
    std::function<playback::MediaActionServices()> services_;
};

// The details screen's saved marks: a source is saved when its request identity has a copy.
class TitleSavedCopies final : public catalogue::SavedCopyFinder {
public:
    explicit TitleSavedCopies(const downloads::SavedDownloadIndex& index) : index_(index) {}
    QCoro::Task<QList<catalogue::SourceRequest>> findSavedCopies(
        QList<catalogue::SourceRequest> requests) override;

private:
    const downloads::SavedDownloadIndex& index_;
};

}  // namespace solv::shell
