// The poster grids of the listing, favourites and search pages: as many columns as fit cells of
// at most the page's maximum width, each cell a poster card as wide as the cell.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>
#include <QObject>

#include "app/media/media_records.h"

namespace solv::catalogue {

enum class PosterGridKind { listing, favorites, search };

class PosterGridLayout {
    Q_GADGET
    QML_VALUE_TYPE(posterGridLayout)
    Q_PROPERTY(bool wide MEMBER wide CONSTANT)
    Q_PROPERTY(double sidePadding MEMBER sidePadding CONSTANT)
    Q_PROPERTY(int columns MEMBER columns CONSTANT)
    Q_PROPERTY(double cellWidth MEMBER cellWidth CONSTANT)
    Q_PROPERTY(double cellHeight MEMBER cellHeight CONSTANT)
    Q_PROPERTY(double posterHeight MEMBER posterHeight CONSTANT)
    Q_PROPERTY(double rowGap MEMBER rowGap CONSTANT)
    Q_PROPERTY(double columnGap MEMBER columnGap CONSTANT)

public:
    bool wide = false;
    double sidePadding = 0;
    int columns = 1;
    double cellWidth = 0;
    double cellHeight = 0;
    double posterHeight = 0;
    double rowGap = 0;
    double columnGap = 0;

    friend bool operator==(const PosterGridLayout&, const PosterGridLayout&) = default;
};

// Wide from 900 up.
[[nodiscard]] PosterGridLayout posterGridLayout(double width, PosterGridKind kind);

// The titles of a grid, one role "title" (a MediaItem). A list that only grows is told as inserted
// rows, so the view keeps its cells and its scroll position; any other change resets it.
class PosterTitlesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Grid pages own their titles.")

public:
    enum Role { TitleRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<media::MediaItem>& titles() const { return titles_; }
    void setTitles(QList<media::MediaItem> titles);

private:
    QList<media::MediaItem> titles_;
};

}  // namespace solv::catalogue
