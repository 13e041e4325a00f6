// The hero carousel's rules: which layout a width gets, how tall the carousel is for its texts,
// which title a page shows, and how far pages shrink and fade.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QVariant>

#include "app/media/media_records.h"

namespace solv::catalogue {

// From this width on the carousel is an endless strip of about three cards.
inline constexpr double kHeroWideMinWidth = 720;
// Pages the strip draws at once: the one before the leading edge, the current one and four more
// (the last just past the right edge, ready to slide in).
inline constexpr int kHeroWideStripSlots = 6;
inline constexpr double kHeroWideViewportFraction = 0.3;
inline constexpr double kHeroNarrowViewportFraction = 0.88;

[[nodiscard]] bool heroUsesWideLayout(double width);

// The height the cards need for two title lines and their subtitle lines at the text scale
// (taller lines when any title, or any genre text, has Myanmar script), and at least the
// layout's own minimum.
[[nodiscard]] double heroCarouselHeight(const QList<media::MediaItem>& titles, double width, double textScale = 1.0);

// The title a page of the endless strip shows: page mod count, never negative. 0 without titles.
[[nodiscard]] int heroTitleIndexForPage(qint64 page, int count);

// The pages of one turn of the endless strip: the titles in order, repeated until every slot it
// draws has a page of its own. 0 without titles.
[[nodiscard]] int heroWideStripLength(int count);

// |page - currentPage| clamped to [0, 1].
[[nodiscard]] double heroPageDistance(double page, double currentPage);
// Wide cards: 0.84 + 0.18 * (1 - d) and 0.58 + 0.42 * (1 - d).
[[nodiscard]] double heroWidePageScale(double distance);
[[nodiscard]] double heroWidePageOpacity(double distance);
// Narrow cards: full size for the current title, 0.93 otherwise.
[[nodiscard]] double heroNarrowPageScale(int page, int currentIndex);

// The carousel's view model: its titles and the numbers its layout needs.
class HeroCarouselModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A list of MediaItem values or title maps.
    Q_PROPERTY(QVariant titles READ titles WRITE setTitles NOTIFY titlesChanged)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutChanged)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY layoutChanged)
    Q_PROPERTY(int count READ count NOTIFY titlesChanged)
    // The titles as MediaItem values, for the cards: a card that reads it follows every new list,
    // also one of the same length.
    Q_PROPERTY(QVariantList items READ items NOTIFY titlesChanged)
    Q_PROPERTY(int wideStripLength READ wideStripLength NOTIFY titlesChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    Q_PROPERTY(double carouselHeight READ carouselHeight NOTIFY layoutChanged)
    // The gap between the pager and the dots.
    Q_PROPERTY(double indicatorGap READ indicatorGap NOTIFY layoutChanged)
    Q_PROPERTY(int wideStripSlots READ wideStripSlots CONSTANT)
    Q_PROPERTY(double wideViewportFraction READ wideViewportFraction CONSTANT)
    Q_PROPERTY(double narrowViewportFraction READ narrowViewportFraction CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] QVariant titles() const { return titlesValue_; }
    void setTitles(const QVariant& titles);
    [[nodiscard]] const QList<media::MediaItem>& titleList() const { return titles_; }
    [[nodiscard]] double availableWidth() const { return width_; }
    void setAvailableWidth(double width);
    [[nodiscard]] double textScale() const { return textScale_; }
    void setTextScale(double scale);

    [[nodiscard]] int count() const { return int(titles_.size()); }
    [[nodiscard]] QVariantList items() const { return items_; }
    [[nodiscard]] int wideStripLength() const { return heroWideStripLength(count()); }
    [[nodiscard]] bool wide() const { return heroUsesWideLayout(width_); }
    [[nodiscard]] double carouselHeight() const { return heroCarouselHeight(titles_, width_, textScale_); }
    [[nodiscard]] double indicatorGap() const { return wide() ? 12 : 10; }
    [[nodiscard]] static int wideStripSlots() { return kHeroWideStripSlots; }
    [[nodiscard]] static double wideViewportFraction() { return kHeroWideViewportFraction; }
    [[nodiscard]] static double narrowViewportFraction() { return kHeroNarrowViewportFraction; }

    Q_INVOKABLE int titleIndexForPage(int page) const { return heroTitleIndexForPage(page, count()); }
    Q_INVOKABLE double wideScale(double page, double currentPage) const;
    Q_INVOKABLE double wideOpacity(double page, double currentPage) const;
    Q_INVOKABLE double narrowScale(int page, int currentIndex) const {
        return heroNarrowPageScale(page, currentIndex);
    }

signals:
    void titlesChanged();
    void layoutChanged();

private:
    QVariant titlesValue_;
    QList<media::MediaItem> titles_;
    QVariantList items_;
    double width_ = 0;
    double textScale_ = 1.0;
};

}  // namespace solv::catalogue
