/*
 * Turns the window's width and height and the text scale into the details header's measurements.
 * Everything follows from three flags, compact, wide and largeText, which pick the margins, poster
 * size, gaps and title size. A separate check decides whether the two actions fit side by side.
 */
#include "app/catalogue/details_layout.h"

namespace solv::catalogue {

DetailsHeaderLayout detailsHeaderLayout(double width, double height, double textScale) {
    DetailsHeaderLayout layout;
    layout.compact = height < 500;
    // A wide window or a landscape one: 600 by 400 counts as wide because 600 exceeds 1.4 × 400 =
    // 560.
    layout.wide = width >= 720 || width > 1.4 * height;
    // Only checked when not wide: the title's base size 25 scaled past 30, which means a text
    // scale above 1.2.
    layout.largeText = !layout.wide && 25 * textScale > 30;
    layout.sideMargin = width >= 1000 ? 36 : 20;
    layout.topMargin = layout.compact ? 12 : 22;
    layout.bottomMargin = layout.compact ? 20 : 30;
    if (layout.wide) {
        layout.posterWidth = layout.compact ? 112 : (width >= 1200 ? 224 : 180);
        layout.posterGap = layout.compact ? 22 : 36;
        layout.genresGap = 12;
        layout.actionsGap = layout.compact ? 16 : 24;
        layout.nameFontSize = layout.compact ? 27 : 42;
    } else {
        layout.posterWidth = layout.largeText ? 80 : 112;
        layout.posterGap = 18;
        layout.genresGap = 18;
        layout.actionsGap = 22;
        layout.nameFontSize = 25;
    }
    return layout;
}

bool detailsActionsSideBySide(double actionsWidth, double textScale) {
    // Needs at least 340 of width, and the 14-point text scaled to no more than 19, which is a
    // scale up to about 1.357.
    return actionsWidth >= 340 && 14 * textScale <= 19;
}

}  // namespace solv::catalogue
