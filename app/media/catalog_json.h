// Reading catalogue replies: bodies that may be JSON wrapped in a JSON string, and lists of title
// maps that may repeat a title.
#pragma once

#include "app/media/media_records.h"

#include <QList>
#include <QVariant>
#include <QVariantMap>

namespace solv::catalogue {

// While the value is a text (QString, or QByteArray as UTF-8), at most twice: drop every U+FEFF,
// trim, and decode it as JSON; a text that does not decode is returned cleaned. Anything already
// decoded is returned unchanged.
[[nodiscard]] QVariant decodeLenientJson(const QVariant& body);

// Titles from all maps of all lists, the first map of each id winning (the empty id included),
// newest createdAt first and undated titles last.
[[nodiscard]] QList<MediaItem> parseMediaList(const QList<QList<QVariantMap>>& lists);

}  // namespace solv::catalogue
