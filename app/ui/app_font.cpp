/*
 * Copies a font, setting its family list to its resolved installed family followed by the given
 * fallback families.
 */
#include "app/ui/app_font.h"

#include <QFontInfo>

namespace solv::ui {

QFont withFontFallback(const QFont& font, const QStringList& fallback) {
    QFont result = font;
    result.setFamilies(QStringList{QFontInfo(font).family()} + fallback);
    return result;
}

}  // namespace solv::ui
