// The application's font with the theme's fallback families.
#pragma once

#include <QFont>
#include <QStringList>

namespace solv::ui {

// `font` drawing with `fallback` after its own family. The family is first resolved to the
// installed one it stands for: an alias such as "Sans Serif" is no installed family, and Qt would
// then draw Latin text, spaces included, with the fallback. So the fallback fills only the glyphs
// the font lacks.
[[nodiscard]] QFont withFontFallback(const QFont& font, const QStringList& fallback);

}  // namespace solv::ui
