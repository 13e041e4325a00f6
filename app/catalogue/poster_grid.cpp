/*
 * Computes the poster grid geometry for a page width and keeps the grid's title list model.
 * posterGridLayout picks gaps, poster height and a column count from the width and page kind.
 * PosterTitlesModel exposes titles under one role and signals growth as row insertion instead of a
 * reset.
 */
#include "app/catalogue/poster_grid.h"

#include <algorithm>
#include <cmath>

#include "app/ui/view_helpers.h"

namespace solv::catalogue {

PosterGridLayout posterGridLayout(double width, PosterGridKind kind) {
    PosterGridLayout layout;
    layout.wide = width >= 900;
    const bool wide = layout.wide;
    double maxCell = 190;
    if (!wide) maxCell = kind == PosterGridKind::listing ? 150 : kind == PosterGridKind::favorites ? 158 : 180;
    layout.rowGap = wide ? 22 : 18;
    layout.columnGap = wide ? 18 : kind == PosterGridKind::listing ? 12 : 14;
    layout.posterHeight = wide ? 196 : 148;
    layout.cellHeight = ui::posterCardHeight(layout.posterHeight);
    layout.sidePadding = ui::pageSidePadding(width);
    const double usable = std::max(0.0, width - 2 * layout.sidePadding);
    // For example, with 1000 usable pixels on a wide page: 1000/(190+18) is about 4.8, so 5
    // columns. The cell width is (1000-18*4)/5 = 185.6. A zero usable width still yields one
    // column of width 0.
    layout.columns = std::max(1, int(std::ceil(usable / (maxCell + layout.columnGap))));
    layout.cellWidth = std::max(0.0, (usable - layout.columnGap * (layout.columns - 1)) / layout.columns);
    return layout;
}

int PosterTitlesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(titles_.size());
}

QVariant PosterTitlesModel::data(const QModelIndex& index, int role) const {
    if (role != TitleRole || !index.isValid() || index.row() >= titles_.size()) return {};
    return QVariant::fromValue(titles_.at(index.row()));
}

QHash<int, QByteArray> PosterTitlesModel::roleNames() const {
    return {{TitleRole, "title"}};
}

void PosterTitlesModel::setTitles(QList<media::MediaItem> titles) {
    // An unchanged list emits nothing, so the view is left untouched.
    if (titles == titles_) return;
    const qsizetype old = titles_.size();
    // Old [A,B] to new [A,B,C] inserts row 2 only; any change to the existing prefix resets the
    // model.
    if (titles.size() > old && std::equal(titles_.begin(), titles_.end(), titles.begin())) {
        beginInsertRows({}, int(old), int(titles.size() - 1));
        titles_ = std::move(titles);
        endInsertRows();
        return;
    }
    beginResetModel();
    titles_ = std::move(titles);
    endResetModel();
}

}  // namespace solv::catalogue
