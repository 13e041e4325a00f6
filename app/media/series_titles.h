// How a series episode is named to the user, on the details screen and in the player, and the
// playback context of one episode of a title.
#pragma once

#include <QString>

#include "app/media/media_records.h"
#include "app/media/series_playback_context.h"

namespace solv::media {

// The episode at `episodeIndex` of the title's episodes; throws RangeError when there is none.
[[nodiscard]] SeriesPlaybackContext seriesContextForEpisode(const media::MediaItem& title, int episodeIndex,
                                                            const QString& serverLabel = {});

// Whether any episode is in a season above the first: only then are seasons named.
[[nodiscard]] bool namesSeasons(const QList<media::MediaEpisode>& episodes);

// "Season 2 · Episode 3" when seasons are named, else "Episode 3".
[[nodiscard]] QString episodeDisplayLabel(const QList<media::MediaEpisode>& episodes,
                                          const media::MediaEpisode& episode);
[[nodiscard]] QString episodeDisplayLabel(const SeriesPlaybackContext& context);

// "Neon Harbor - Season 2 · Episode 3".
[[nodiscard]] QString seriesPlaybackTitle(const SeriesPlaybackContext& context);

}  // namespace solv::media
