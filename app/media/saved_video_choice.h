// An older saved video offered for a request that matched no saved copy, and the user's answer.
#pragma once

#include "app/media/request_identity.h"

#include <QString>

#include <optional>

namespace solv::media {

// Its link token stands for the stored record and the file as they were when it was listed.
struct LegacySavedVideo {
    QString path;
    QString title;
    QString linkToken;  // 64 lower-case hexadecimal characters
    qint64 fileSize = 0;

    friend bool operator==(const LegacySavedVideo&, const LegacySavedVideo&) = default;
};

// With a match: play that saved file. Without one: use the online source.
struct SavedVideoChoice {
    std::optional<SavedCopyMatch> match;
};

}  // namespace solv::media
