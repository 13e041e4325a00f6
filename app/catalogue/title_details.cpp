/*
 * Drives a title's detail page: it shows a record, follows its live updates and tracks which of
 * its sources already have a saved copy. The free functions derive a title's watch and download
 * sources, seasons and SourceRequest keys. TitleDetailsModel combines these with the savedCopies_
 * set to build the labels and enabled states of its buttons and chips. setTitle and live stream
 * values go through showRecord, which clears savedCopies_ and starts refreshSavedCopies. The
 * generation_ and savedCopiesRequest_ counters make late answers from an older title or request be
 * ignored. Dependencies come either from useDeps or from view services in componentComplete, and
 * nothing listens or refreshes until one of them has run.
 */
#include "app/catalogue/title_details.h"

#include <algorithm>
#include <memory>
#include <set>

#include "app/catalogue/catalog_repository.h"
#include "app/catalogue/catalogue_services.h"
#include "app/catalogue/description_section.h"
#include "app/catalogue/title_view_model.h"
#include "app/media/link_rules.h"
#include "app/media/series_titles.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"
#include "platform/async/worker.h"

namespace solv::catalogue {

QList<media::MediaLink> watchSources(const media::MediaItem& title) {
    return media::buildPlaybackSources(title.watchLinks, title.telegramUrl);
}
QList<media::MediaLink> downloadSources(const media::MediaItem& title) {
    return media::buildPlaybackSources(title.downloadLinks, title.telegramUrl);
}
QList<media::MediaLink> watchSources(const media::MediaEpisode& episode) {
    return media::buildPlaybackSources(episode.watchLinks, episode.telegramUrl);
}
QList<media::MediaLink> downloadSources(const media::MediaEpisode& episode) {
    return media::buildPlaybackSources(episode.downloadLinks, episode.telegramUrl);
}

// A series record without episodes is handled like a film.
bool isEpisodic(const media::MediaItem& title) {
    return title.type == media::MediaType::series && !title.episodes.isEmpty();
}

QList<int> seasonsOf(const media::MediaItem& title) {
    // std::set drops duplicates and sorts ascending: episodes in seasons 2, 1, 2 give [1, 2].
    std::set<int> seasons;
    for (const auto& episode : title.episodes) seasons.insert(episode.seasonNumber);
    return {seasons.begin(), seasons.end()};
}

// Film requests carry the title's Telegram chat and message id. Episode requests carry the
// episode's Telegram link, season and label instead. Both carry the title's ingest URL and id.
SourceRequest requestForSource(const media::MediaItem& title, const QString& url, const media::MediaEpisode* episode) {
    SourceRequest request;
    request.url = url;
    request.ingestBaseUrl = title.ingestBaseUrl;
    request.mediaId = title.id;
    if (!episode) {
        request.telegramLink = title.telegramUrl;
        request.telegramChat = title.telegramChat;
        request.telegramMessageId = title.telegramMessageId;
        return request;
    }
    request.telegramLink = episode->telegramUrl;
    request.seasonNumber = episode->seasonNumber;
    request.episodeLabel = episode->label;
    return request;
}

size_t qHash(const SourceRequest& request, size_t seed) {
    // An absent message id is hashed as -1 so the optional field can take part in the hash.
    return qHashMulti(seed, request.url, request.ingestBaseUrl, request.telegramLink, request.mediaId,
                      request.telegramChat, request.telegramMessageId.value_or(-1), request.seasonNumber,
                      request.episodeLabel);
}

// A series contributes only its episodes' sources, while a film also contributes episode sources
// if it has any.
QList<SourceRequest> savedCopyRequests(const media::MediaItem& title) {
    QList<SourceRequest> requests;
    if (title.type != media::MediaType::series) {
        for (const auto& source : watchSources(title) + downloadSources(title))
            requests.append(requestForSource(title, source.url));
    }
    for (const auto& episode : title.episodes) {
        for (const auto& source : watchSources(episode) + downloadSources(episode))
            requests.append(requestForSource(title, source.url, &episode));
    }
    return requests;
}

namespace {

QVariantMap actionButton(const QString& label, const QString& subtitle, const QString& icon, bool enabled) {
    return {{QStringLiteral("label"), label},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("enabled"), enabled}};
}

QVariantMap chip(const QString& text, bool selected) {
    return {{QStringLiteral("text"), text}, {QStringLiteral("selected"), selected}};
}

}  // namespace

TitleDetailsModel::TitleDetailsModel(QObject* parent) : QObject(parent) {}

TitleDetailsModel::~TitleDetailsModel() {
    // Answers and stream values still under way are dropped.
    ++savedCopiesRequest_;
    ++generation_;
    subscription_.cancel();
}

// Dependencies given here stop componentComplete from taking them from view services. This call
// does not start listening by itself.
void TitleDetailsModel::useDeps(TitleDetailsDeps deps) {
    deps_ = std::move(deps);
    depsGiven_ = true;
    ready_ = true;
}

void TitleDetailsModel::componentComplete() {
    if (!depsGiven_) {
        // The view services are the fallback when useDeps was never called.
        auto& services = ui::viewServices<CatalogueViewServices>(this);
        deps_.actions = services.mediaActions;
        deps_.savedCopies = services.savedCopies;
        deps_.watchTitle = [firebase = services.firebase, cache = services.catalogCache](const QString& id) {
            // The stream outlives this call; its loads keep what they need.
            auto repository = std::make_shared<CatalogRepository>(firebase, cache);
            return repository->watchMediaItem(id);
        };
    }
    ready_ = true;
    // A title set before completion skipped listening and the saved-copy refresh because the model
    // was not ready, so both start here.
    if (!shown_) return;
    listen();
    async::detach(refreshSavedCopies(), "Saved copies");
}

void TitleDetailsModel::setTitleValue(const QVariant& value) {
    setTitle(mediaItemFromValue(value));
}

void TitleDetailsModel::setTitle(const media::MediaItem& title) {
    // The same title again keeps the running stream instead of restarting it.
    if (shown_ && title.id == current_.id) return;
    showRecord(title);
    if (ready_) listen();
}

void TitleDetailsModel::listen() {
    // Each listen gets a new generation; values from an earlier stream compare unequal and are
    // ignored.
    const int generation = ++generation_;
    subscription_.cancel();
    if (!deps_.watchTitle) return;
    async::Stream<std::optional<media::MediaItem>> stream;
    try {
        // A dependency that throws leaves the model without live updates rather than failing
        // setTitle.
        stream = deps_.watchTitle(current_.id);
    } catch (...) {
        return;  // no stream: the given record stays, without live updates
    }
    QPointer<TitleDetailsModel> self(this);
    subscription_ = stream.listen(
        [self, generation](const std::optional<media::MediaItem>& value) {
            // An empty optional from the stream leaves the shown record in place.
            if (!self || generation != self->generation_ || !value) return;
            self->showRecord(*value);
        },
        [](std::exception_ptr) {});  // the last good record stays
}

void TitleDetailsModel::showRecord(const media::MediaItem& record) {
    const bool otherTitle = !shown_ || record.id != current_.id;
    current_ = record;
    shown_ = true;
    // A live update of the same title keeps the chosen season if it still exists; a different
    // title, or a season that has disappeared, falls back to the first season.
    if (otherTitle || (selectedSeason_ && !seasonsOf(current_).contains(*selectedSeason_))) selectedSeason_.reset();
    // Cleared at once so no source shows as saved for the wrong record until the new answer
    // arrives.
    savedCopies_.clear();
    emit titleChanged();
    emit stateChanged();
    if (ready_) async::detach(refreshSavedCopies(), "Saved copies");
}

QCoro::Task<void> TitleDetailsModel::refreshSavedCopies() {
    // Only the newest refresh may write savedCopies_. An older one that finishes later sees a
    // different counter and stops.
    const int request = ++savedCopiesRequest_;
    QPointer<TitleDetailsModel> self(this);
    QSet<SourceRequest> answer;
    // Without a finder, the empty set is still applied and every source shows as not saved.
    if (auto* finder = deps_.savedCopies) {
        try {
            // Every source of every episode: a long series makes this too much for the UI thread.
            auto listing = async::onWorker<QList<SourceRequest>>(
                [title = current_] { return savedCopyRequests(title); });
            QList<SourceRequest> requests = co_await std::move(listing);
            if (!self) co_return;
            const QList<SourceRequest> saved = co_await finder->findSavedCopies(std::move(requests));
            answer = QSet<SourceRequest>(saved.begin(), saved.end());
        } catch (...) {
            answer.clear();  // every source shows as not saved
        }
    }
    if (!self || self->savedCopiesRequest_ != request) co_return;
    self->savedCopies_ = std::move(answer);
    emit self->stateChanged();
}

QCoro::Task<void> TitleDetailsModel::runAction(QPointer<TitleDetailsModel> self, MediaActionStarter* actions,
                                               media::MediaActionRequest request) {
    co_await actions->startMediaAction(std::move(request));
    // Refreshed after the action so that a finished download shows as saved.
    if (self) co_await self->refreshSavedCopies();
}

QCoro::Task<void> TitleDetailsModel::startSourceAction(media::MediaLink source, media::ServerAction action) {
    // Without an action starter, an already finished task is returned so callers can always detach
    // the result.
    if (!deps_.actions) return []() -> QCoro::Task<void> { co_return; }();
    const media::MediaItem& title = current_;
    media::MediaActionRequest request;
    request.source = {.title = title.title,
                      .thumbnailUrl = title.posterUrl,
                      .thumbnailBase64 = title.posterBase64,
                      .mediaId = title.id,
                      .sourceUrl = source.url};
    request.action = action;
    request.telegramUrl = title.telegramUrl;
    request.telegramChat = title.telegramChat;
    request.telegramMessageId = title.telegramMessageId;
    request.ingestBaseUrl = title.ingestBaseUrl;
    request.caller = this;
    return runAction(this, deps_.actions, std::move(request));
}

QCoro::Task<void> TitleDetailsModel::playEpisode(int episodeIndex, media::MediaLink source) {
    return startEpisodeAction(episodeIndex, std::move(source), media::ServerAction::watch);
}

QCoro::Task<void> TitleDetailsModel::startEpisodeAction(int episodeIndex, media::MediaLink source, media::ServerAction action) {
    // An out-of-range episode index returns a finished task instead of indexing the list.
    if (!deps_.actions || episodeIndex < 0 || episodeIndex >= current_.episodes.size())
        return []() -> QCoro::Task<void> { co_return; }();
    const media::MediaItem& title = current_;
    auto context = media::seriesContextForEpisode(title, episodeIndex, source.label);
    media::MediaActionRequest request;
    request.source = {.title = media::seriesPlaybackTitle(context),
                      .thumbnailUrl = title.posterUrl,
                      .thumbnailBase64 = title.posterBase64,
                      .mediaId = title.id,
                      .sourceUrl = source.url,
                      .seriesPlayback = std::move(context)};
    request.action = action;
    // Only the episode's Telegram link is passed; unlike films, no chat or message id is set.
    request.telegramUrl = title.episodes.at(episodeIndex).telegramUrl;
    request.ingestBaseUrl = title.ingestBaseUrl;
    request.caller = this;
    return runAction(this, deps_.actions, std::move(request));
}

QString TitleDetailsModel::kindText() const {
    return mediaKindText(current_.type).toUpper();
}

QString TitleDetailsModel::transitionTag() const {
    return posterTransitionTag(current_);
}

QString TitleDetailsModel::descriptionText() const {
    return shownDescription(current_.description);
}

QVariantList TitleDetailsModel::infoChips() const {
    QVariantList chips;
    if (!current_.quality.trimmed().isEmpty()) chips.append(chip(current_.quality, true));
    if (episodic()) {
        chips.append(chip(QStringLiteral("%1 episodes").arg(current_.episodes.size()), true));
        const auto seasonCount = seasons().size();
        // A season chip appears only from two seasons up. The quality and episode chips are marked
        // selected, the season chip is not.
        if (seasonCount >= 2) chips.append(chip(QStringLiteral("%1 seasons").arg(seasonCount), false));
    }
    return chips;
}

QStringList TitleDetailsModel::genreChips() const {
    // Blank genres are dropped here rather than shown as "General" the way the home rows group
    // them.
    const QStringList genres = current_.genres.isEmpty() ? QStringList{current_.genre()} : current_.genres;
    QStringList chips;
    for (const auto& genre : genres)
        if (!genre.trimmed().isEmpty()) chips.append(genre);
    return chips;
}

TitleDetailsModel::EpisodeChoice TitleDetailsModel::episodeChoice() const {
    EpisodeChoice choice;
    const auto allSeasons = seasons();
    if (allSeasons.isEmpty()) return choice;
    // With no season chosen, the lowest season number is used.
    const int season = selectedSeason_.value_or(allSeasons.first());
    for (int i = 0; i < current_.episodes.size(); ++i) {
        const auto& episode = current_.episodes.at(i);
        // An episode without a watch source is skipped even if it has download sources. Only its
        // watch and download sources are checked for a saved copy.
        if (episode.seasonNumber != season || watchSources(episode).isEmpty()) continue;
        choice.episodeIndex = i;
        for (const auto& source : watchSources(episode) + downloadSources(episode)) {
            if (isSaved(requestForSource(current_, source.url, &episode))) {
                choice.source = source;
                choice.offline = true;
                return choice;
            }
        }
        // Without a saved copy, the first watch source is chosen. For example, in season 1 with
        // episode 0 unsourced and episode 1 having two sources, episode 1's first source is used.
        choice.source = watchSources(episode).first();
        return choice;
    }
    return choice;
}

TitleDetailsModel::FilmChoice TitleDetailsModel::filmChoice() const {
    // Watch sources are checked before download sources, so a saved watch source wins.
    for (const auto& source : watchSources(current_) + downloadSources(current_))
        if (isSaved(requestForSource(current_, source.url))) return {source};
    return {};
}

QVariantMap TitleDetailsModel::primaryAction() const {
    const QString play = QStringLiteral("play");
    if (episodic()) {
        const auto choice = episodeChoice();
        const QString subtitle =
            choice.episodeIndex < 0
                ? QString()
                : media::episodeDisplayLabel(current_.episodes, current_.episodes.at(choice.episodeIndex));
        return actionButton(choice.offline ? QStringLiteral("Play offline") : QStringLiteral("Watch now"), subtitle,
                            play, choice.episodeIndex >= 0 && choice.source.has_value());
    }
    const auto choice = filmChoice();
    const bool offline = choice.saved.has_value();
    return actionButton(offline ? QStringLiteral("Play offline") : QStringLiteral("Watch now"),
                        offline ? QStringLiteral("Downloaded on this device") : QString(), play,
                        offline || !watchSources(current_).isEmpty());
}

QVariantMap TitleDetailsModel::secondaryAction() const {
    if (episodic()) return actionButton(QStringLiteral("Episodes"), {}, QStringLiteral("list"), true);
    if (filmChoice().saved)
        return actionButton(QStringLiteral("Downloaded"), QStringLiteral("Tap to play offline"), QStringLiteral("done"),
                            true);
    return actionButton(QStringLiteral("Download"), {}, QStringLiteral("download"),
                        !downloadSources(current_).isEmpty());
}

QString TitleDetailsModel::sourcesSubtitle() const {
    return QStringLiteral("%1 watch \u00B7 %2 download")
        .arg(watchSources(current_).size())
        .arg(downloadSources(current_).size());
}

QVariantList TitleDetailsModel::sourceButtons(media::ServerAction action) const {
    const bool watch = action == media::ServerAction::watch;
    const auto sources = watch ? watchSources(current_) : downloadSources(current_);
    QVariantList buttons;
    for (int i = 0; i < sources.size(); ++i) {
        const auto& source = sources.at(i);
        const bool saved = isSaved(requestForSource(current_, source.url));
        QString label;
        // Three unsaved watch sources are labelled "Watch 1", "Watch 2" and "Watch 3"; a single
        // one is "Watch now".
        if (saved)
            label = watch ? QStringLiteral("Play offline") : QStringLiteral("Downloaded");
        else if (sources.size() == 1)
            label = watch ? QStringLiteral("Watch now") : QStringLiteral("Download");
        else
            label = (watch ? QStringLiteral("Watch %1") : QStringLiteral("Download %1")).arg(i + 1);
        buttons.append(QVariantMap{{QStringLiteral("label"), label},
                                   {QStringLiteral("subtitle"),
                                    saved ? QStringLiteral("Saved on this device") : source.label},
                                   {QStringLiteral("saved"), saved}});
    }
    return buttons;
}

QVariantList TitleDetailsModel::watchSourceButtons() const {
    return sourceButtons(media::ServerAction::watch);
}

QVariantList TitleDetailsModel::downloadSourceButtons() const {
    return sourceButtons(media::ServerAction::download);
}

QString TitleDetailsModel::noWatchSourceText() {
    return QStringLiteral("No watch source is available yet.");
}

QString TitleDetailsModel::noDownloadSourceText() {
    return QStringLiteral("No download source is available yet.");
}

void TitleDetailsModel::selectSeason(int season) {
    // Unknown seasons and reselecting the current one are ignored without a signal.
    if (!seasons().contains(season) || selectedSeason_ == season) return;
    selectedSeason_ = season;
    emit stateChanged();
}

void TitleDetailsModel::pressPrimary() {
    if (episodic()) {
        const auto choice = episodeChoice();
        if (choice.episodeIndex >= 0 && choice.source)
            async::detach(playEpisode(choice.episodeIndex, *choice.source), "Play episode");
        return;
    }
    const auto sources = watchSources(current_);
    // A saved copy is preferred, and it may be a download source; otherwise the first watch source
    // is used.
    const auto source = filmChoice().saved ? filmChoice().saved
                                           : (sources.isEmpty() ? std::nullopt : std::optional(sources.first()));
    if (source) async::detach(startSourceAction(*source, media::ServerAction::watch), "Watch");
}

void TitleDetailsModel::pressSecondary() {
    if (episodic()) {
        emit episodesRequested();
        return;
    }
    const auto sources = downloadSources(current_);
    const auto source = filmChoice().saved ? filmChoice().saved
                                           : (sources.isEmpty() ? std::nullopt : std::optional(sources.first()));
    if (source) async::detach(startSourceAction(*source, media::ServerAction::download), "Download");
}

void TitleDetailsModel::pressSource(int action, int index) {
    // 0 means watch; any other value means download.
    const auto serverAction = action == 0 ? media::ServerAction::watch : media::ServerAction::download;
    const auto sources = serverAction == media::ServerAction::watch ? watchSources(current_) : downloadSources(current_);
    if (index < 0 || index >= sources.size()) return;
    async::detach(startSourceAction(sources.at(index), serverAction), "Source");
}

}  // namespace solv::catalogue
