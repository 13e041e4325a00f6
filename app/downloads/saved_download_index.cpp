#include "app/downloads/saved_download_index.h"

#include <algorithm>
#include <utility>

namespace solv::downloads {

namespace {

constexpr qsizetype kMaxKeyLength = 128;

QCoro::Task<QHash<QString, SavedCopyMatch>> findIn(std::shared_ptr<SavedCopySource> source,
                                                   QList<MediaRequestIdentity> identities) {
    QHash<QString, SavedCopyMatch> matches;
    if (identities.isEmpty()) co_return matches;

    QList<SavedCopyRecord> records = co_await source->readSavedDownloads();
    std::stable_sort(records.begin(), records.end(),
                     [](const SavedCopyRecord& a, const SavedCopyRecord& b) { return a.savedAt > b.savedAt; });

    // Checking a file reads it, so each path is checked once for the whole call.
    QHash<QString, bool> vaultFiles;
    for (const MediaRequestIdentity& identity : std::as_const(identities)) {
        const qsizetype keyLength = identity.key().size();
        if (keyLength < 1 || keyLength > kMaxKeyLength) continue;

        QList<std::pair<int, const SavedCopyRecord*>> scored;
        for (const SavedCopyRecord& record : std::as_const(records)) {
            if (const int score = scoreSavedDownload(identity, record.fields); score > 0)
                scored.append({score, &record});
        }
        // Newest first within a score, because the records are already newest first.
        std::stable_sort(scored.begin(), scored.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });

        for (const auto& [score, record] : std::as_const(scored)) {
            auto known = vaultFiles.constFind(record->path);
            if (known == vaultFiles.cend()) known = vaultFiles.insert(record->path, co_await source->isVaultFile(record->path));
            if (*known) {
                matches.insert(identity.key(), SavedCopyMatch{record->path, record->fields.seriesPlayback});
                break;
            }
        }
    }
    co_return matches;
}

}  // namespace

SavedDownloadIndex::SavedDownloadIndex(std::shared_ptr<SavedCopySource> source) : source_(std::move(source)) {}

QCoro::Task<QHash<QString, SavedCopyMatch>> SavedDownloadIndex::findSavedCopies(
    QList<MediaRequestIdentity> identities) const {
    return findIn(source_, std::move(identities));
}

}  // namespace solv::downloads
