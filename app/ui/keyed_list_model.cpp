/*
 * A list model over QVariantMap rows in which each role name reads the map member of that name,
 * with the first role as the key. setRows steers the current rows toward a new list through
 * row-level removals, inserts, moves and dataChanged, never a reset, so delegates of surviving
 * keys stay alive.
 */
#include "app/ui/keyed_list_model.h"

#include <QSet>

namespace solv::ui {

KeyedListModel::KeyedListModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int KeyedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
    // Roles are numbered from Qt::UserRole + 1 in roles_ order, matching roleNames; with roles
    // {"id","title"}, UserRole + 2 reads "title".
    const qsizetype at = role - (Qt::UserRole + 1);
    if (!index.isValid() || index.row() >= rows_.size() || at < 0 || at >= roles_.size()) return {};
    return rows_.at(index.row()).value(QString::fromLatin1(roles_.at(at)));
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + 1 + int(i), roles_.at(i));
    return names;
}

QVariant KeyedListModel::keyOf(const QVariantMap& row) const {
    // Rows lacking the key member, or any rows when there are no roles, share one key, so setRows
    // keeps only the first of them.
    return roles_.isEmpty() ? QVariant() : row.value(QString::fromLatin1(roles_.first()));
}

void KeyedListModel::setRows(const QList<QVariantMap>& given) {
    QList<QVariantMap> rows;
    QSet<QString> keys;
    for (const QVariantMap& row : given) {
        // Keys are compared by their text form, as QML would show them.
        const QString key = keyOf(row).toString();
        if (keys.contains(key)) continue;
        keys.insert(key);
        rows.append(row);
    }
    const qsizetype oldCount = rows_.size();
    // Removes backwards so indices of rows not yet visited stay valid.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        if (keys.contains(keyOf(rows_.at(i)).toString())) continue;
        beginRemoveRows({}, int(i), int(i));
        rows_.removeAt(i);
        endRemoveRows();
    }
    // rows_ now holds only wanted keys. Step i places wanted[i] at i, searching from i since
    // earlier positions are settled. Current [a,b,c] and wanted [c,a]: b goes, leaving [a,c]; c
    // moves from 1 to 0; a is already at 1.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantMap& wanted = rows.at(i);
        const QString key = keyOf(wanted).toString();
        qsizetype at = i;
        while (at < rows_.size() && keyOf(rows_.at(at)).toString() != key) ++at;
        if (at == rows_.size()) {
            beginInsertRows({}, int(i), int(i));
            rows_.insert(i, wanted);
            endInsertRows();
            continue;
        }
        if (at != i) {
            // at is always greater than i here, so destination i is the row the moved one lands
            // before, as beginMoveRows requires when moving up.
            beginMoveRows({}, int(at), int(at), {}, int(i));
            rows_.move(at, i);
            endMoveRows();
        }
        // Unchanged rows emit nothing, so their delegates see no change at all.
        if (rows_.at(i) == wanted) continue;
        rows_[i] = wanted;
        emit dataChanged(index(int(i)), index(int(i)));
    }
    // count is signalled only when the number of rows differs, not on moves or in-place refreshes.
    if (oldCount != rows_.size()) emit countChanged();
}

}  // namespace solv::ui
