// What a play, a download, a saved copy or a recent play knows of the title its video comes from.
// It travels whole from the screen that asked to the player, the download and the stored record.
#pragma once

#include "app/media/series_playback_context.h"

#include <QString>

#include <optional>

namespace solv::media {

struct TitleSource {
    QString title{};
    QString thumbnailUrl{};
    QString thumbnailBase64{};
    QString mediaId{};  // the catalogue's id of the title; "" when unknown
    // The link the video was asked for by: a post link, a web URL or a saved file's path; "" when unknown.
    QString sourceUrl{};
    // Present for an episode of a series.
    std::optional<SeriesPlaybackContext> seriesPlayback{};

    friend bool operator==(const TitleSource&, const TitleSource&) = default;
};

}  // namespace solv::media
