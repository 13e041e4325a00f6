/*
 * Keeps the list of active download cards in step with a freshly computed list by applying
 * removes, moves, inserts and per-row dataChanged instead of a model reset. As a result, the view
 * keeps the delegate of each surviving key. Rows are matched by key alone; every other field is
 * content that can be refreshed in place.
 */
#include "app/downloads/active_downloads.h"

#include <QSet>

namespace solv::downloads {

int ActiveDownloadsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ActiveDownloadsModel::data(const QModelIndex& index, int role) const {
    // Guards against an index that outlived rows removed by setRows.
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const ActiveDownloadRow& row = rows_.at(index.row());
    switch (role) {
        case KeyRole:
            return row.key;
        case TitleRole:
            return row.title;
        case PercentTextRole:
            return row.percentText;
        case ProgressRole:
            return row.progress;
        case IndeterminateRole:
            return row.indeterminate;
        case StatusLineRole:
            return row.statusLine;
        case ErrorTextRole:
            return row.errorText;
        case StateIconRole:
            return row.stateIcon;
        case ResumeTextRole:
            return row.resumeText;
        case CanResumeRole:
            return row.canResume;
        case CanPauseRole:
            return row.canPause;
        case ThumbnailUrlRole:
            return row.thumbnailUrl;
        case ThumbnailBase64Role:
            return row.thumbnailBase64;
        default:
            return {};
    }
}

QHash<int, QByteArray> ActiveDownloadsModel::roleNames() const {
    return {{KeyRole, "key"},
            {TitleRole, "title"},
            {PercentTextRole, "percentText"},
            {ProgressRole, "progress"},
            {IndeterminateRole, "indeterminate"},
            {StatusLineRole, "statusLine"},
            {ErrorTextRole, "errorText"},
            {StateIconRole, "stateIcon"},
            {ResumeTextRole, "resumeText"},
            {CanResumeRole, "canResume"},
            {CanPauseRole, "canPause"},
            {ThumbnailUrlRole, "thumbnailUrl"},
            {ThumbnailBase64Role, "thumbnailBase64"}};
}

// After the removal pass, the first i rows always match the first i wanted keys, so each search
// starts at i. Example: old [A,B,C], new [C,A,D]: B is removed giving [A,C]; C is found at 1 and
// moved to 0 giving [C,A]; A is already at 1; D is not found and is inserted at 2.
void ActiveDownloadsModel::setRows(const QList<ActiveDownloadRow>& rows) {
    const qsizetype oldCount = rows_.size();
    QSet<QString> keys;
    for (const ActiveDownloadRow& row : rows) keys.insert(row.key);
    // Walking backwards keeps the indices of rows not yet visited unchanged while rows are
    // removed.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        if (keys.contains(rows_.at(i).key)) continue;
        beginRemoveRows({}, int(i), int(i));
        rows_.removeAt(i);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ActiveDownloadRow& wanted = rows.at(i);
        qsizetype at = i;
        while (at < rows_.size() && rows_.at(at).key != wanted.key) ++at;
        if (at == rows_.size()) {
            beginInsertRows({}, int(i), int(i));
            rows_.insert(i, wanted);
            endInsertRows();
            continue;
        }
        if (at != i) {
            // Here at is always greater than i, so the destination i lies outside the moved row's
            // own range, as beginMoveRows requires.
            beginMoveRows({}, int(at), int(at), {}, int(i));
            rows_.move(at, i);
            endMoveRows();
        }
        if (rows_.at(i) == wanted) continue;
        rows_[i] = wanted;
        emit dataChanged(index(int(i)), index(int(i)));
    }
    // Two rows of one key: the second found no place above and is left over at the end.
    if (rows_.size() > rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(rows_.size() - 1));
        rows_.resize(rows.size());
        endRemoveRows();
    }
    // Matching counts skip the signal, for example when one key leaves and another arrives.
    if (oldCount != rows_.size()) emit countChanged();
}

}  // namespace solv::downloads
