#include "app/shell/media_action_wiring.h"

#include <QDir>

#include "platform/system/app_folders.h"

namespace solv::shell {

QString vaultFolder() {
    return QDir(system::applicationSupportDirectory()).filePath(QStringLiteral("Solvantine"));
}

AppStreamResolver::AppStreamResolver(std::function<playback::StreamResolveServices()> services,
                                     std::function<void(const QString&)> showNotice,
                                     routes::Navigator& navigator, playback::ProgressDialogs& dialogs)
    : services_(std::move(services)),
      showNotice_(std::move(showNotice)),
      navigator_(navigator),
      dialogs_(dialogs) {}

QCoro::Task<std::optional<playback::ResolvedStream>> AppStreamResolver::resolve(QPointer<QObject> view,
                                                                                QString link,
                                                                                bool showProgress) {
    return playback::resolveTelegramStream(services_(),
                                           {std::move(view), showNotice_, &navigator_, &dialogs_},
                                           std::move(link), false, showProgress);
}

QCoro::Task<QList<downloads::SavedCopyMatch>> NoSavedDownloads::loadSavedDownloads() {
    co_return {};
}

QCoro::Task<QList<playback::LegacySavedVideo>> NoSavedDownloads::listLegacySavedVideos(QString) {
    co_return {};
}

QCoro::Task<QString> BridgeVault::migrateToVault(QString plainPath) {
    if (!bridge_) throw downloads::ProtectedFilesMissingException();
    co_return co_await bridge_->migrateToVault(std::move(plainPath));
}

QCoro::Task<std::shared_ptr<downloads::VaultPlaybackLease>> BridgeVault::openPlaybackLease(
    QString vaultPath) {
    if (!bridge_) throw downloads::ProtectedFilesMissingException();
    co_return co_await bridge_->openPlaybackLease(std::move(vaultPath));
}

QCoro::Task<QList<catalogue::SourceRequest>> TitleSavedCopies::findSavedCopies(
    QList<catalogue::SourceRequest> requests) {
    QList<downloads::MediaRequestIdentity> identities;
    identities.reserve(requests.size());
    for (const catalogue::SourceRequest& request : requests) {
        identities << downloads::buildMediaRequestIdentity(request.url, request.ingestBaseUrl,
                                                           request.telegramLink,
                                                           {.mediaId = request.mediaId,
                                                            .telegramChat = request.telegramChat,
                                                            .telegramMessageId = request.telegramMessageId,
                                                            .seasonNumber = request.seasonNumber,
                                                            .episodeLabel = request.episodeLabel});
    }
    const QHash<QString, downloads::SavedCopyMatch> found = co_await index_.findSavedCopies(identities);
    QList<catalogue::SourceRequest> saved;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (found.contains(identities.at(i).key())) saved << requests.at(i);
    }
    co_return saved;
}

}  // namespace solv::shell
