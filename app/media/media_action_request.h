// One play or download of a title's source, as the catalogue hands it to playback.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "app/media/media_records.h"
#include "app/media/series_playback_context.h"

namespace solv::media {

struct MediaActionRequest {
    QString url;
    ServerAction action = ServerAction::watch;
    QString displayTitle;
    QString posterUrl;
    QString posterBase64;
    QString telegramUrl;
    QString telegramChat;
    std::optional<qint64> telegramMessageId;
    QString ingestBaseUrl;
    QString mediaId;
    std::optional<media::SeriesPlaybackContext> seriesPlayback;
    // The screen that asked; the action stops without a word once it is gone.
    QPointer<QObject> caller;
};

}  // namespace solv::media
