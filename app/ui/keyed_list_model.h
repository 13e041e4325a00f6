// A list shown by QML whose rows are maps of the same roles, keyed by the first role. Rows whose
// key stays keep their delegate (moved when the order changed, refreshed in place when changed), so
// a view keeps its focus and its press while the list changes under it.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace solv::ui {

class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("View models make their lists.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `roles` name the roles, the key first; a row's role is its map's member of that name.
    explicit KeyedListModel(QList<QByteArray> roles = {}, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(rows_.size()); }
    [[nodiscard]] const QList<QVariantMap>& rows() const { return rows_; }
    // Rows of keys that left are removed, new keys inserted; of two rows with one key the first counts.
    void setRows(const QList<QVariantMap>& rows);

signals:
    void countChanged();

private:
    [[nodiscard]] QVariant keyOf(const QVariantMap& row) const;

    QList<QByteArray> roles_;
    QList<QVariantMap> rows_;
};

}  // namespace solv::ui
