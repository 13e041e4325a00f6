// The three fixed sample titles shown when the catalogue cannot be reached.
#pragma once

#include <QList>

#include "app/media/media_records.h"

namespace solv::catalogue {

[[nodiscard]] QList<media::MediaItem> demoCatalog();

}  // namespace solv::catalogue
