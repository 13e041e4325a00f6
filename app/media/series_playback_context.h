// Which episode of which series a play or download request is for, with the series' episodes and
// the label of the chosen server. Stored as JSON under "seriesPlayback" by the recents and the
// download history, so fromJson is strict: a stored context is either whole or none.
#pragma once

#include "app/media/media_records.h"
#include "platform/json/json_value.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

namespace solv::media {

// A value outside its allowed range; name() is the argument's name.
class RangeError : public std::out_of_range {
public:
    RangeError(const QString& name, qint64 value, qint64 minimum, qint64 maximum);

    [[nodiscard]] const QString& name() const { return name_; }
    [[nodiscard]] qint64 value() const { return value_; }

private:
    QString name_;
    qint64 value_;
};

class SeriesPlaybackContext {
public:
    // Keeps its own copies of the episodes without their download links. Throws RangeError
    // ("episodeIndex") when the index is not one of the episodes.
    SeriesPlaybackContext(QString seriesId, QString seriesTitle,
                          const QList<media::MediaEpisode>& episodes, int episodeIndex,
                          QString serverLabel);

    // None for anything that is not a complete, well-typed stored context; nothing is repaired.
    [[nodiscard]] static std::optional<SeriesPlaybackContext> fromJson(const QVariant& value);
    // {"seriesId", "seriesTitle", "episodeIndex", "serverLabel", "episodes"}
    [[nodiscard]] json::OrderedJsonObject toJson() const;
    [[nodiscard]] QVariantMap toMap() const { return toJson().toVariantMap(); }

    [[nodiscard]] const QString& seriesId() const { return seriesId_; }
    [[nodiscard]] const QString& seriesTitle() const { return seriesTitle_; }
    [[nodiscard]] const QList<media::MediaEpisode>& episodes() const { return episodes_; }
    [[nodiscard]] int episodeIndex() const { return episodeIndex_; }
    [[nodiscard]] const QString& serverLabel() const { return serverLabel_; }
    [[nodiscard]] const media::MediaEpisode& currentEpisode() const {
        return episodes_.at(episodeIndex_);
    }

    // The current episode's source whose label is the server label, else its first source.
    [[nodiscard]] std::optional<media::MediaLink> selectedSource() const;
    // The following episode with the same server label; none after the last episode or when the
    // following one has no source.
    [[nodiscard]] std::optional<SeriesPlaybackContext> next() const;
    // Same series and index, and the same season, label, Telegram link and watch links there.
    [[nodiscard]] bool isSameEpisode(const SeriesPlaybackContext& other) const;

    friend bool operator==(const SeriesPlaybackContext&, const SeriesPlaybackContext&) = default;

private:
    struct SharedEpisodes {};
    SeriesPlaybackContext(SharedEpisodes, QString seriesId, QString seriesTitle,
                          QList<media::MediaEpisode> episodes, int episodeIndex, QString serverLabel);

    QString seriesId_;
    QString seriesTitle_;
    QList<media::MediaEpisode> episodes_;
    int episodeIndex_ = 0;
    QString serverLabel_;
};

}  // namespace solv::media
