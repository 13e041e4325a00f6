// The cards of the downloads in progress, one row per download keyed by its key: a progress
// report changes its row in place, so a card keeps its press and its focus while bytes arrive.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace solv::downloads {

// What one card shows.
struct ActiveDownloadRow {
    QString key{};
    QString title{};
    QString percentText{};
    double progress = -1.0;  // -1: none
    bool indeterminate = false;
    QString statusLine{};
    QString errorText{};
    QString stateIcon{};  // "error", "queued", "done", "downloading" or "paused"
    QString resumeText{};
    bool canResume = false;
    bool canPause = false;
    QString thumbnailUrl{};
    QString thumbnailBase64{};

    friend bool operator==(const ActiveDownloadRow&, const ActiveDownloadRow&) = default;
};

class ActiveDownloadsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The downloads page makes its cards.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // Each field of ActiveDownloadRow is a role of the same name.
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,
        PercentTextRole,
        ProgressRole,
        IndeterminateRole,
        StatusLineRole,
        ErrorTextRole,
        StateIconRole,
        ResumeTextRole,
        CanResumeRole,
        CanPauseRole,
        ThumbnailUrlRole,
        ThumbnailBase64Role,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(rows_.size()); }
    [[nodiscard]] const QList<ActiveDownloadRow>& rows() const { return rows_; }
    // Rows whose key stays keep their delegate (moved when the order changed, refreshed when
    // changed); rows of keys that left are removed and new keys inserted.
    void setRows(const QList<ActiveDownloadRow>& rows);

signals:
    void countChanged();

private:
    QList<ActiveDownloadRow> rows_;
};

}  // namespace solv::downloads
