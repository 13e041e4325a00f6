// Finds, for each play or download request, the best saved vault copy of its video.
#pragma once

#include "app/media/request_identity.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace solv::downloads {

// One finished download as the history holds it, reduced to what a match needs.
struct SavedCopyRecord {
    QString path;
    QDateTime savedAt;
    media::SavedCopyFields fields;
};

// The lookup's only view of the saved-download history and the vault.
class SavedCopySource {
public:
    virtual ~SavedCopySource() = default;
    // Throws when the history cannot be read; unreadable records are already left out.
    virtual QCoro::Task<QList<SavedCopyRecord>> readSavedDownloads() = 0;
    // Never throws: a missing, short or foreign file answers false.
    virtual QCoro::Task<bool> isVaultFile(QString path) = 0;
};

class SavedDownloadIndex {
public:
    explicit SavedDownloadIndex(std::shared_ptr<SavedCopySource> source);

    // Identity key → the best saved copy whose file is a vault file; identities without one have
    // no entry. Each path is checked at most once per call. Safe to outlive this index.
    [[nodiscard]] QCoro::Task<QHash<QString, media::SavedCopyMatch>> findSavedCopies(
        QList<media::MediaRequestIdentity> identities) const;

private:
    std::shared_ptr<SavedCopySource> source_;
};

}  // namespace solv::downloads
