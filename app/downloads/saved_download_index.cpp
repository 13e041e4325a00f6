/*
 * Answers, for a batch of request identities, the saved copy that best matches each one and whose
 * file still passes the vault check. findSavedCopies hands the source and identities to findIn,
 * which reads the records and sorts them newest first. It then ranks each identity's candidates on
 * a worker with rankCandidates, and walks each ranking, asking the source about files until one
 * passes. The coroutine holds its own shared_ptr to the source, so the task does not depend on the
 * index object staying alive.
 */
#include "app/downloads/saved_download_index.h"

#include "platform/async/worker.h"

#include <algorithm>
#include <utility>

namespace solv::downloads {

namespace {

// Identities whose key is empty or longer than this get an empty candidate list, so they never
// match.
constexpr qsizetype kMaxKeyLength = 128;

// For each identity, the records worth a file check, best first: by score, then newest first.
// Every identity is scored against every record, so this runs on the pool.
QList<QList<qsizetype>> rankCandidates(const QList<media::MediaRequestIdentity>& identities,
                                       const QList<SavedCopyRecord>& records) {
    QList<QList<qsizetype>> ranked;
    ranked.reserve(identities.size());
    for (const media::MediaRequestIdentity& identity : identities) {
        // The list is added before the key check, so ranked stays index-aligned with identities;
        // findIn reads ranked.at(i) for every i.
        QList<qsizetype>& candidates = ranked.emplace_back();
        const qsizetype keyLength = identity.key().size();
        if (keyLength < 1 || keyLength > kMaxKeyLength) continue;
        QList<std::pair<int, qsizetype>> scored;
        for (qsizetype i = 0; i < records.size(); ++i) {
            // Zero and negative scores drop the record; e.g. scores 2, 0, 3 for records 0, 1, 2
            // keep (2,0) and (3,2), which sort to candidates [2, 0].
            if (const int score = media::scoreSavedDownload(identity, records.at(i).fields); score > 0)
                scored.append({score, i});
        }
        // Newest first within a score, because the records are already newest first.
        std::stable_sort(scored.begin(), scored.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        candidates.reserve(scored.size());
        for (const auto& [score, index] : std::as_const(scored)) candidates.append(index);
    }
    return ranked;
}

// Takes the source and identities by value so the coroutine frame owns them across every
// suspension.
QCoro::Task<QHash<QString, media::SavedCopyMatch>> findIn(std::shared_ptr<SavedCopySource> source,
                                                   QList<media::MediaRequestIdentity> identities) {
    QHash<QString, media::SavedCopyMatch> matches;
    // An empty batch reads nothing from the source.
    if (identities.isEmpty()) co_return matches;

    QList<SavedCopyRecord> records = co_await source->readSavedDownloads();
    // A stable sort keeps the source's order among equal savedAt values; rankCandidates relies on
    // this order to break ties within a score.
    std::stable_sort(records.begin(), records.end(),
                     [](const SavedCopyRecord& a, const SavedCopyRecord& b) { return a.savedAt > b.savedAt; });
    // The lambda captures identities and records by value, so the worker never touches this
    // coroutine's locals while it is suspended.
    auto ranking = async::onWorker<QList<QList<qsizetype>>>(
        [identities, records] { return rankCandidates(identities, records); });
    const QList<QList<qsizetype>> ranked = co_await std::move(ranking);

    // Checking a file reads it, so each path is checked once for the whole call.
    QHash<QString, bool> vaultFiles;
    for (qsizetype i = 0; i < identities.size(); ++i) {
        for (const qsizetype index : ranked.at(i)) {
            const SavedCopyRecord& record = records.at(index);
            // A path named by several records or wanted by several identities is answered from
            // this cache after its first check.
            auto known = vaultFiles.constFind(record.path);
            if (known == vaultFiles.cend())
                known = vaultFiles.insert(record.path, co_await source->isVaultFile(record.path));
            // The first candidate that passes wins; lower-ranked candidates of the same identity
            // are never checked.
            if (*known) {
                // Keyed by identity key: a later identity with the same key that also finds a
                // match replaces the earlier entry.
                matches.insert(identities.at(i).key(),
                               media::SavedCopyMatch{record.path, record.fields.source.seriesPlayback});
                break;
            }
        }
    }
    co_return matches;
}

}  // namespace

SavedDownloadIndex::SavedDownloadIndex(std::shared_ptr<SavedCopySource> source) : source_(std::move(source)) {}

QCoro::Task<QHash<QString, media::SavedCopyMatch>> SavedDownloadIndex::findSavedCopies(
    QList<media::MediaRequestIdentity> identities) const {
    return findIn(source_, std::move(identities));
}

}  // namespace solv::downloads
