// Requests and series contexts shared by the identity and lookup tests.
#pragma once

#include "app/media/request_identity.h"
#include "app/media/link_rules.h"

namespace solv::downloads::testing {

inline const QString kFilmSource = QStringLiteral("https://cdn.example/film.mp4");
inline const QString kOtherSource = QStringLiteral("https://cdn.example/other.mp4");
inline const QString kEpisode1Source = QStringLiteral("https://cdn.example/e1.mp4");
inline const QString kEpisode2Source = QStringLiteral("https://cdn.example/e2.mp4");

// A link with the deployment's primary Telegram host in place of "{tg}".
inline QString tg(QString text) {
    return text.replace(QLatin1String("{tg}"), media::linkHosts().telegramPrimary());
}

inline media::MediaEpisode episode(const QString& label, int season, const QString& source) {
    media::MediaEpisode e;
    e.label = label;
    e.seasonNumber = season;
    e.watchLinks = {{QStringLiteral("HD"), source}};
    return e;
}

// Series "s1" (or another id) with "Episode 1" and "Episode 2" of season 1, on the given one.
inline media::SeriesPlaybackContext series(int index, const QString& seriesId = QStringLiteral("s1")) {
    return {seriesId, QStringLiteral("Tide"),
            {episode(QStringLiteral("Episode 1"), 1, kEpisode1Source),
             episode(QStringLiteral("Episode 2"), 1, kEpisode2Source)},
            index, QStringLiteral("HD")};
}

inline media::MediaRequestIdentity filmRequest(const QString& source = kFilmSource, const QString& mediaId = "m1") {
    return media::buildMediaRequestIdentity(source, {}, {}, {.mediaId = mediaId});
}

inline media::MediaRequestIdentity episodeRequest(int index = 0) {
    return media::buildMediaRequestIdentity(index == 0 ? kEpisode1Source : kEpisode2Source, {}, {},
                                     {.seriesPlayback = series(index)});
}

}  // namespace solv::downloads::testing
