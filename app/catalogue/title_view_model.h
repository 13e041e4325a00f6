// A title as the poster and hero views show it, and the way they open its details.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariant>

#include "app/media/media_records.h"

namespace solv::catalogue {

// A MediaItem, or a title's map (a JSON object from QML; its "id" is the title's id).
[[nodiscard]] media::MediaItem mediaItemFromValue(const QVariant& value);

// "Series" or "Movie".
[[nodiscard]] QString mediaKindText(media::MediaType type);
// The genres joined with ", ", or the first genre when the list is empty.
[[nodiscard]] QString mediaGenreText(const media::MediaItem& item);
// Kind, genres and quality, joined with " • ".
[[nodiscard]] QString heroSubtitle(const media::MediaItem& item);
// The shared-element tag of a title's poster on cards and on its details screen.
[[nodiscard]] QString posterTransitionTag(const media::MediaItem& item);

class TitleViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString id READ id NOTIFY titleChanged)
    Q_PROPERTY(QString titleText READ titleText NOTIFY titleChanged)
    Q_PROPERTY(bool series READ series NOTIFY titleChanged)
    Q_PROPERTY(QString kindText READ kindText NOTIFY titleChanged)
    Q_PROPERTY(QString genreText READ genreText NOTIFY titleChanged)
    Q_PROPERTY(QString heroSubtitle READ heroSubtitleText NOTIFY titleChanged)
    Q_PROPERTY(QString posterBase64 READ posterBase64 NOTIFY titleChanged)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY titleChanged)
    Q_PROPERTY(QString transitionTag READ transitionTag NOTIFY titleChanged)

public:
    using QObject::QObject;

    [[nodiscard]] QVariant title() const { return title_; }
    void setTitle(const QVariant& title);
    [[nodiscard]] const media::MediaItem& media() const { return media_; }

    [[nodiscard]] QString id() const { return media_.id; }
    [[nodiscard]] QString titleText() const { return media_.title; }
    [[nodiscard]] bool series() const { return media_.type == media::MediaType::series; }
    [[nodiscard]] QString kindText() const { return mediaKindText(media_.type); }
    [[nodiscard]] QString genreText() const { return mediaGenreText(media_); }
    [[nodiscard]] QString heroSubtitleText() const { return heroSubtitle(media_); }
    [[nodiscard]] QString posterBase64() const { return media_.posterBase64; }
    [[nodiscard]] QString posterUrl() const { return media_.posterUrl; }
    [[nodiscard]] QString transitionTag() const { return posterTransitionTag(media_); }

    // Opens the title's details through the root navigator of the view's engine.
    Q_INVOKABLE void openDetails();

signals:
    void titleChanged();
    // Every open request.
    void detailsRequested(const QVariant& title);

private:
    QVariant title_;
    media::MediaItem media_;
};

}  // namespace solv::catalogue
