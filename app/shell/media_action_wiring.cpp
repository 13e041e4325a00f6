/*
 * Implements the playback layer's and the catalogue's interfaces on top of the application's
 * navigator, saved-download history, linker, index and vault bridge. Most classes forward to one
 * call; the rest shape data on the way. The stream resolver asks for fresh services on each call.
 * The chooser opens a page and reads the user's pick once the page's task is done. The saved-copy
 * finder builds request identities on a worker, asks the index which identities have copies, and
 * keeps the matching requests.
 */
#include "app/shell/media_action_wiring.h"

#include <QDir>

#include "platform/async/worker.h"
#include "platform/system/app_folders.h"

namespace solv::shell {

QString vaultFolder() {
    return QDir(system::applicationSupportDirectory()).filePath(QStringLiteral("Solvantine"));
}

AppStreamResolver::AppStreamResolver(std::function<playback::StreamResolveServices()> services,
                                     std::function<void(const QString&)> showNotice,
                                     media::routes::Navigator& navigator, playback::ProgressDialogs& dialogs)
    : services_(std::move(services)),
      showNotice_(std::move(showNotice)),
      navigator_(navigator),
      dialogs_(dialogs) {}

QCoro::Task<std::optional<telegram::ResolvedStream>> AppStreamResolver::resolve(QPointer<QObject> view,
                                                                                QString link,
                                                                                bool showProgress) {
    // services_ runs on every resolve, so each resolution sees the services as they are at that
    // moment, not as they were at construction.
    return playback::resolveTelegramStream(services_(),
                                           {std::move(view), showNotice_, &navigator_, &dialogs_},
                                           std::move(link), false, showProgress);
}

// One match per record, in the records' order; duplicate records give duplicate matches, and an
// empty list gives an empty one.
QList<media::SavedCopyMatch> savedCopyMatches(const QList<downloads::SavedDownload>& records) {
    QList<media::SavedCopyMatch> matches;
    matches.reserve(records.size());
    for (const downloads::SavedDownload& record : records)
        matches.append({record.path, record.source.seriesPlayback});
    return matches;
}

QCoro::Task<void> playSavedDownload(playback::MediaActionServices services, QPointer<QObject> view,
                                    downloads::SavedDownload record, QList<downloads::SavedDownload> saved) {
    // The parameters are taken by value because the coroutine frame keeps them after it suspends;
    // references held by the caller could be gone by then.
    playback::PlayerRequest player{.view = std::move(view),
                                   .url = record.path,
                                   .source = record.source,
                                   .savedDownloads = savedCopyMatches(saved),
                                   .isLocalFile = true};
    // The saved file is what plays, as when the media action finds it.
    player.source.sourceUrl = record.path;
    // Named first: g++ 12 destroys a braced temporary inside a co_await twice.
    co_await playback::openPlayer(std::move(services), std::move(player));
}

QCoro::Task<QList<media::SavedCopyMatch>> HistorySavedDownloads::loadSavedDownloads() {
    const QList<downloads::SavedDownload> records = co_await history_.loadSavedDownloads();
    co_return savedCopyMatches(records);
}

QCoro::Task<std::optional<playback::SavedVideoChoice>> RouteSavedVideoChooser::choose(
    QString title, QList<playback::LegacySavedVideo> candidates, media::MediaRequestIdentity identity,
    std::function<bool()> isRequestCurrent) {
    media::routes::SavedVideoChooser chooser;
    chooser.title = std::move(title);
    chooser.candidates = std::move(candidates);
    // Runs when the user picks a candidate: it links that candidate to this request's identity,
    // passing the page's check on to the linker.
    chooser.onUse = [linker = linker_, identity](media::LegacySavedVideo candidate,
                                                 std::function<bool()> isActive) {
        return linker.linkSavedVideo(std::move(candidate), identity, std::move(isActive));
    };
    chooser.isRequestCurrent = std::move(isRequestCurrent);
    // Copied before the chooser is moved into the route: the moved-from chooser can no longer be
    // read, so this copy is how the result is read once the page is done.
    const auto choice = chooser.choice;
    media::routes::Route page = std::move(chooser);
    co_await navigator_.open(std::move(page));
    co_return *choice;
}

QCoro::Task<QString> BridgeVault::migrateToVault(QString plainPath) {
    // The throw happens inside the coroutine, so the caller gets it as the task's failure when it
    // awaits.
    if (!bridge_) throw downloads::ProtectedFilesMissingException();
    co_return co_await bridge_->migrateToVault(std::move(plainPath));
}

QCoro::Task<std::shared_ptr<media::VaultPlaybackLease>> BridgeVault::openPlaybackLease(
    QString vaultPath) {
    if (!bridge_) throw downloads::ProtectedFilesMissingException();
    co_return co_await bridge_->openPlaybackLease(std::move(vaultPath));
}

QCoro::Task<QList<catalogue::SourceRequest>> TitleSavedCopies::findSavedCopies(
    QList<catalogue::SourceRequest> requests) {
    // A digest per source: thousands of them for a long series, so they are made on the pool.
    auto building = async::onWorker<QList<media::MediaRequestIdentity>>([requests] {
        QList<media::MediaRequestIdentity> identities;
        identities.reserve(requests.size());
        for (const catalogue::SourceRequest& request : requests) {
            identities << media::buildMediaRequestIdentity(
                request.url, request.ingestBaseUrl, request.telegramLink,
                {.mediaId = request.mediaId,
                 .telegramChat = request.telegramChat,
                 .telegramMessageId = request.telegramMessageId,
                 .seasonNumber = request.seasonNumber,
                 .episodeLabel = request.episodeLabel});
        }
        return identities;
    });
    const QList<media::MediaRequestIdentity> identities = co_await std::move(building);
    // The index answers with a map keyed by identity key, holding only the identities that have a
    // copy.
    const QHash<QString, media::SavedCopyMatch> found = co_await index_.findSavedCopies(identities);
    QList<catalogue::SourceRequest> saved;
    // identities[i] was built from requests[i], so the index pairs them. The requests keep their
    // order, and duplicates that are both saved are both kept.
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (found.contains(identities.at(i).key())) saved << requests.at(i);
    }
    co_return saved;
}

}  // namespace solv::shell
