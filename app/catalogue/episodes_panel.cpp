/*
 * List model over one season's episodes, read entirely through the TitleDetailsModel it follows:
 * the title, the season choice and the saved-copy check, and it starts its actions through that
 * model too. update runs on each titleChanged or stateChanged. It resets the model only when the
 * title id, the season or the set of episodes changes; otherwise it drops the cached cards and
 * refreshes every row. Cards are built lazily in card() and cached per row until the next update.
 * Open or closed tiles are kept by tile key across updates.
 */
#include "app/catalogue/episodes_panel.h"

#include <algorithm>

#include "platform/async/detach.h"

namespace solv::catalogue {

EpisodesPanelModel::EpisodesPanelModel(QObject* parent) : QAbstractListModel(parent) {}

void EpisodesPanelModel::setDetails(TitleDetailsModel* details) {
    if (details == details_) return;
    // Drops every connection from the previous details model, so its signals stop updating this
    // panel.
    if (details_) disconnect(details_, nullptr, this, nullptr);
    details_ = details;
    if (details_) {
        connect(details_, &TitleDetailsModel::titleChanged, this, &EpisodesPanelModel::update);
        connect(details_, &TitleDetailsModel::stateChanged, this, &EpisodesPanelModel::update);
    }
    emit detailsChanged();
    // Runs even when details is null, which empties the rows.
    update();
}

const media::MediaItem* EpisodesPanelModel::title() const {
    return details_ ? &details_->current() : nullptr;
}

// The season choice is the details model's own: the panel and the page reset it by the same rule,
// so one copy keeps them in step.
int EpisodesPanelModel::shownSeason() const {
    // Without a details model, the panel shows season 1.
    if (!details_) return 1;
    // A negative selection means no choice, so the first of the title's seasons is shown.
    if (details_->selectedSeason() >= 0) return details_->selectedSeason();
    const auto seasons = details_->seasons();
    return seasons.isEmpty() ? 1 : seasons.first();
}

QList<int> EpisodesPanelModel::shownEpisodes() const {
    QList<int> shown;
    const auto* item = title();
    if (!item) return shown;
    const int season = shownSeason();
    // Rows hold indexes into the title's full episode list, in list order, not positions within
    // the season.
    for (int i = 0; i < item->episodes.size(); ++i)
        if (item->episodes.at(i).seasonNumber == season) shown.append(i);
    return shown;
}

QString EpisodesPanelModel::countText() const {
    return QStringLiteral("%1 episodes").arg(rows_.size());
}

QVariantList EpisodesPanelModel::seasonChips() const {
    QVariantList chips;
    if (!details_) return chips;
    const int shown = shownSeason();
    for (int season : details_->seasons()) {
        chips.append(QVariantMap{{QStringLiteral("season"), season},
                                 {QStringLiteral("key"), QStringLiteral("series-season-%1").arg(season)},
                                 {QStringLiteral("label"), QStringLiteral("Season %1").arg(season)},
                                 {QStringLiteral("selected"), season == shown}});
    }
    return chips;
}

QList<EpisodesPanelModel::Source> EpisodesPanelModel::sourcesOf(int episodeIndex) const {
    QList<Source> sources;
    const auto* item = title();
    // An index out of range gives no sources.
    if (!item || episodeIndex < 0 || episodeIndex >= item->episodes.size()) return sources;
    const auto& episode = item->episodes.at(episodeIndex);
    // Watch sources come first, then download ones; pressSource counts its button index in this
    // same order.
    for (auto action : {media::ServerAction::watch, media::ServerAction::download}) {
        const auto links = action == media::ServerAction::watch ? watchSources(episode) : downloadSources(episode);
        for (const auto& link : links)
            sources.append({link, action, details_->isSaved(requestForSource(*item, link.url, &episode))});
    }
    return sources;
}

QVariantList EpisodesPanelModel::sourceButtons(const QList<Source>& sources) {
    QVariantList buttons;
    int watchNumber = 0;
    int downloadNumber = 0;
    for (const auto& source : sources) {
        const bool watch = source.action == media::ServerAction::watch;
        // Numbered even when the episode has a single source of the kind.
        const int number = watch ? ++watchNumber : ++downloadNumber;
        QString label;
        if (source.saved)
            label = watch ? QStringLiteral("Play offline") : QStringLiteral("Downloaded");
        else
            label = (watch ? QStringLiteral("Watch %1") : QStringLiteral("Download %1")).arg(number);
        buttons.append(QVariantMap{
            {QStringLiteral("label"), label},
            {QStringLiteral("subtitle"), source.saved ? QStringLiteral("Saved on this device") : source.link.label},
            {QStringLiteral("icon"), watch ? QStringLiteral("play") : QStringLiteral("download")},
            {QStringLiteral("highlighted"), watch && number == 1},
            {QStringLiteral("saved"), source.saved}});
    }
    return buttons;
}

const EpisodesPanelModel::Card& EpisodesPanelModel::card(int row) const {
    // Indexes cards_ with no bounds check; update sizes cards_ to match rows_, and callers pass
    // rows already checked against rows_.
    std::optional<Card>& cached = cards_[row];
    if (!cached) {
        Card made;
        made.sources = sourcesOf(rows_.at(row));
        made.buttons = sourceButtons(made.sources);
        made.downloaded = std::any_of(made.sources.begin(), made.sources.end(),
                                      [](const Source& source) { return source.saved; });
        cached = std::move(made);
    }
    return *cached;
}

QString EpisodesPanelModel::tileKey(int row) const {
    // The key holds the title id and the season, so the same episode index under another title or
    // season keeps its own open state.
    return QStringLiteral("episode-%1-%2-%3").arg(titleId_).arg(season_).arg(rows_.at(row));
}

int EpisodesPanelModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant EpisodesPanelModel::data(const QModelIndex& index, int role) const {
    const auto* item = title();
    if (!item || !index.isValid() || index.row() >= rows_.size()) return {};
    const int row = index.row();
    const int episodeIndex = rows_.at(row);
    // Guards against a title whose episode list has shrunk before update ran.
    if (episodeIndex >= item->episodes.size()) return {};
    switch (role) {
        case NumberRole:
            // Numbered by position within the season, padded to two digits: row 0 gives "01" and
            // row 11 gives "12".
            return QStringLiteral("%1").arg(row + 1, 2, 10, QLatin1Char('0'));
        case LabelRole:
            return item->episodes.at(episodeIndex).label;
        case EpisodeIndexRole:
            return episodeIndex;
        case TileKeyRole:
            return tileKey(row);
        case ExpandedRole:
            // Only the first card of a season starts open.
            return expanded_.value(tileKey(row), row == 0);
        case DownloadedRole:
            return card(row).downloaded;
        case SourceButtonsRole:
            return card(row).buttons;
        default:
            return {};
    }
}

QHash<int, QByteArray> EpisodesPanelModel::roleNames() const {
    return {{NumberRole, "number"},         {LabelRole, "label"},
            {EpisodeIndexRole, "episodeIndex"}, {TileKeyRole, "tileKey"},
            {ExpandedRole, "expanded"},     {DownloadedRole, "downloaded"},
            {SourceButtonsRole, "sourceButtons"}};
}

void EpisodesPanelModel::selectSeason(int season) {
    if (details_) details_->selectSeason(season);
}

void EpisodesPanelModel::setExpanded(int row, bool expanded) {
    if (row < 0 || row >= rows_.size()) return;
    // Stored by key, so the state survives update's resets and comes back when the user returns to
    // this season.
    expanded_.insert(tileKey(row), expanded);
    const auto changed = index(row);
    emit dataChanged(changed, changed, {ExpandedRole});
}

void EpisodesPanelModel::pressSource(int row, int button) {
    if (!details_ || row < 0 || row >= rows_.size()) return;
    const int episodeIndex = rows_.at(row);
    // A copy, not a reference into cards_, which update can clear or replace.
    const QList<Source> sources = card(row).sources;
    if (button < 0 || button >= sources.size()) return;
    const auto& source = sources.at(button);
    // The action's result is not awaited here; detach gets it and the label "Episode source".
    async::detach(details_->startEpisodeAction(episodeIndex, source.link, source.action), "Episode source");
}

void EpisodesPanelModel::update() {
    const QString id = details_ ? details_->current().id : QString();
    const int season = shownSeason();
    const auto rows = shownEpisodes();
    // Compares the title id, the season and the exact list of episode indexes.
    if (id == titleId_ && season == season_ && rows == rows_) {
        // Same cards: their delegates stay, with whatever they show open.
        cards_.fill(std::nullopt);
        if (!rows_.isEmpty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
    } else {
        // A different title, season or episode set resets the model and gives it fresh, empty card
        // slots.
        beginResetModel();
        titleId_ = id;
        season_ = season;
        rows_ = rows;
        cards_ = QList<std::optional<Card>>(rows_.size());
        endResetModel();
    }
    // Emitted on both paths, so the season chips, count and shown season are refreshed either way.
    emit panelChanged();
}

}  // namespace solv::catalogue
