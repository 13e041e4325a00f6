/*
 * Converts whatever QML hands over as a title into a MediaItem and derives the kind, genre,
 * subtitle and transition texts that cards and the hero show. TitleViewModel keeps both the raw
 * value, returned unchanged by its title property, and the parsed item that every other property
 * reads. openDetails reports the request and then asks the engine's navigator to open the details
 * route.
 */
#include "app/catalogue/title_view_model.h"

#include <QJSValue>

#include "app/catalogue/catalogue_services.h"
#include "app/media/routes.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"
#include "platform/json/lenient.h"

namespace solv::catalogue {

media::MediaItem mediaItemFromValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<media::MediaItem>()) return value.value<media::MediaItem>();
    // A QJSValue is unwrapped to a plain variant first, so a JSON object from QML reaches
    // json::asMap; any value that is not a map falls back to an empty map.
    const QVariant plain =
        value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    const QVariantMap map = json::asMap(plain).value_or(QVariantMap());
    return media::MediaItem::fromMap(json::textOf(map, QStringLiteral("id")), map);
}

QString mediaKindText(media::MediaType type) {
    return type == media::MediaType::series ? QStringLiteral("Series") : QStringLiteral("Movie");
}

QString mediaGenreText(const media::MediaItem& item) {
    return item.genres.isEmpty() ? item.genre() : item.genres.join(QStringLiteral(", "));
}

QString heroSubtitle(const media::MediaItem& item) {
    const QString separator = QStringLiteral(" \u2022 ");
    // Genres {"Drama","Crime"} and quality "HD" on a series give "Series • Drama, Crime • HD".
    return mediaKindText(item.type) + separator + mediaGenreText(item) + separator + item.quality;
}

QString posterTransitionTag(const media::MediaItem& item) {
    return QStringLiteral("poster-") + item.id;
}

void TitleViewModel::setTitle(const QVariant& title) {
    title_ = title;
    media_ = mediaItemFromValue(title);
    emit titleChanged();
}

void TitleViewModel::openDetails() {
    emit detailsRequested(QVariant::fromValue(media_));
    // The navigation task is detached rather than awaited, so openDetails returns at once; the
    // signal above is emitted before navigation starts.
    async::detach(ui::viewServices<CatalogueViewServices>(this).navigator.open(media::routes::TitleDetails{media_}),
                  "Title details");
}

}  // namespace solv::catalogue
