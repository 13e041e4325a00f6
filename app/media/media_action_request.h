// One play or download of a title's source, as the catalogue hands it to playback.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "app/media/media_records.h"
#include "app/media/title_source.h"

namespace solv::media {

struct MediaActionRequest {
    // Its source URL is the link to play or download.
    TitleSource source;
    ServerAction action = ServerAction::watch;
    QString telegramUrl;
    QString telegramChat;
    std::optional<qint64> telegramMessageId;
    QString ingestBaseUrl;
    // The screen that asked; the action stops without a word once it is gone.
    QPointer<QObject> caller;
};

}  // namespace solv::media
