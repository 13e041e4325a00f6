/*
 * Builds playback contexts for a title's episodes and the names shown for them, with a season
 * prefix only when the list reaches past season one.
 */
#include "app/media/series_titles.h"

#include <algorithm>

namespace solv::media {

// The episode index is passed through unchanged, so a bad index throws RangeError from the
// context's constructor.
SeriesPlaybackContext seriesContextForEpisode(const media::MediaItem& title, int episodeIndex,
                                              const QString& serverLabel) {
    return SeriesPlaybackContext(title.id, title.title, title.episodes, episodeIndex, serverLabel);
}

// A list whose season numbers are all 1 or lower shows plain labels.
bool namesSeasons(const QList<media::MediaEpisode>& episodes) {
    return std::any_of(episodes.begin(), episodes.end(),
                       [](const media::MediaEpisode& episode) { return episode.seasonNumber > 1; });
}

QString episodeDisplayLabel(const QList<media::MediaEpisode>& episodes, const media::MediaEpisode& episode) {
    if (!namesSeasons(episodes)) return episode.label;
    return QStringLiteral("Season %1 \u00B7 %2").arg(episode.seasonNumber).arg(episode.label);
}

QString episodeDisplayLabel(const SeriesPlaybackContext& context) {
    return episodeDisplayLabel(context.episodes(), context.currentEpisode());
}

QString seriesPlaybackTitle(const SeriesPlaybackContext& context) {
    return context.seriesTitle() + QStringLiteral(" - ") + episodeDisplayLabel(context);
}

}  // namespace solv::media
