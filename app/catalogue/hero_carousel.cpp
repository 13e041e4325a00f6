/*
 * Derives the hero carousel's layout numbers (wide or narrow, height, page-to-title mapping, card
 * scale and fade) from width, text scale and titles, and wraps them in a QML view model. The free
 * functions hold all the arithmetic, and HeroCarouselModel only caches its inputs and forwards to
 * them. setTitles turns whatever QML passes into MediaItem values and emits titlesChanged, plus
 * layoutChanged when the new titles change the height.
 */
#include "app/catalogue/hero_carousel.h"

#include <QJSValue>

#include <algorithm>
#include <cmath>

#include "app/catalogue/title_view_model.h"
#include "app/ui/text_helpers.h"

namespace solv::catalogue {

bool heroUsesWideLayout(double width) {
    return width >= kHeroWideMinWidth;
}

double heroCarouselHeight(const QList<media::MediaItem>& titles, double width, double textScale) {
    const bool wide = heroUsesWideLayout(width);
    const bool myanmarTitle = std::any_of(titles.begin(), titles.end(), [](const media::MediaItem& item) {
        return ui::containsMyanmarScript(item.title);
    });
    const bool myanmarGenres = std::any_of(titles.begin(), titles.end(), [](const media::MediaItem& item) {
        return ui::containsMyanmarScript(mediaGenreText(item));
    });
    // At text scale 1 with no Myanmar script, narrow gives titleLine 35, subtitleLine 18.2 and
    // textNeed 2*35 + 18.2 + 90 = 178.2, while wide gives 2*25 + 2*18.2 + 122 = 208.4.
    const double titleLine = (wide ? 20.0 : 28.0) * textScale * (myanmarTitle ? 1.55 : 1.25);
    const double subtitleLine = 14.0 * textScale * (myanmarGenres ? 1.55 : 1.3);
    const double textNeed = 2 * titleLine + (wide ? 2 : 1) * subtitleLine + (wide ? 122 : 90);
    // Wide at width 1200 returns max(390, 208.4) = 390; narrow at width 400 returns max(clamp(288,
    // 250, 330), 178.2) = 288.
    if (wide) return std::max(width >= 1180 ? 390.0 : 350.0, textNeed);
    return std::max(std::clamp(0.72 * width, 250.0, 330.0), textNeed);
}

int heroTitleIndexForPage(qint64 page, int count) {
    if (count <= 0) return 0;
    // In C++ the remainder keeps the sign of the page, so page -1 with 4 titles gives -1 here and
    // 3 after the correction below.
    const qint64 index = page % count;
    return int(index < 0 ? index + count : index);
}

int heroWideStripLength(int count) {
    if (count <= 0) return 0;
    // Rounds the slot count up to whole turns: 4 titles give 4 * ((6 + 3) / 4) = 8, 7 titles give
    // 7, and 1 title gives 6.
    return count * ((kHeroWideStripSlots + count - 1) / count);
}

double heroPageDistance(double page, double currentPage) {
    return std::clamp(std::abs(page - currentPage), 0.0, 1.0);
}

double heroWidePageScale(double distance) {
    // Distance 0 gives 1.02, so the current card is drawn slightly enlarged, and distance 1 or
    // more gives 0.84.
    return 0.84 + 0.18 * (1.0 - std::clamp(distance, 0.0, 1.0));
}

double heroWidePageOpacity(double distance) {
    return 0.58 + 0.42 * (1.0 - std::clamp(distance, 0.0, 1.0));
}

double heroNarrowPageScale(int page, int currentIndex) {
    return page == currentIndex ? 1.0 : 0.93;
}

namespace {

QList<media::MediaItem> mediaItemsFromValue(const QVariant& value) {
    // A list that is already typed is taken as it is, with no conversion per element.
    if (value.metaType() == QMetaType::fromType<QList<media::MediaItem>>()) return value.value<QList<media::MediaItem>>();
    const QVariant plain =
        value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    QList<media::MediaItem> items;
    for (const QVariant& element : plain.toList()) items << mediaItemFromValue(element);
    return items;
}

}  // namespace

void HeroCarouselModel::setTitles(const QVariant& titles) {
    // Stored even when the list compares equal, so the titles getter always returns the value last
    // set.
    titlesValue_ = titles;
    QList<media::MediaItem> next = mediaItemsFromValue(titles);
    // Every refresh of the home hands the list over again; only a different list redraws cards.
    if (next == titles_) return;
    // Taken before titles_ is replaced, because the height depends on the titles' script and so
    // may change with them.
    const double oldHeight = carouselHeight();
    titles_ = std::move(next);
    items_.clear();
    for (const media::MediaItem& item : titles_) items_ << QVariant::fromValue(item);
    emit titlesChanged();
    if (oldHeight != carouselHeight()) emit layoutChanged();
}

void HeroCarouselModel::setAvailableWidth(double width) {
    // An exact comparison, so any change in width emits layoutChanged, even when wide and the
    // height stay the same.
    if (width == width_) return;
    width_ = width;
    emit layoutChanged();
}

void HeroCarouselModel::setTextScale(double scale) {
    if (scale == textScale_) return;
    textScale_ = scale;
    emit layoutChanged();
}

double HeroCarouselModel::wideScale(double page, double currentPage) const {
    return heroWidePageScale(heroPageDistance(page, currentPage));
}

double HeroCarouselModel::wideOpacity(double page, double currentPage) const {
    return heroWidePageOpacity(heroPageDistance(page, currentPage));
}

}  // namespace solv::catalogue
