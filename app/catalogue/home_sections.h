// The home screen's input and the rules that turn it into rows, hero titles, promo cards and
// skeleton colours. Plain values and pure functions, so the shell can build a home without views.
#pragma once

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

#include "app/media/media_records.h"

namespace solv::catalogue {

// What the home shows, as the home shell collects it from the catalogue's live lists.
struct HomeData {
    QList<media::MediaItem> items;  // newest first; empty until the title list arrives
    bool loading = true;     // the title list has not arrived yet
    QList<media::PromoBanner> promos;
    QList<media::GenreSection> sections;
    bool backendReady = false;  // false in demo mode

    friend bool operator==(const HomeData&, const HomeData&) = default;
};

// One row of the home. Its titles are positions in the home's list of titles, which every row
// shares: a copy of each title in each of its rows took more memory than the titles themselves.
struct HomeSectionRow {
    QString key;  // unique among the rows of one build
    QString title;
    QList<media::MediaItem> source;             // the home's titles (shared, not copied)
    QList<qsizetype> positions;                 // the row's titles in `source`, in the row's order
    qsizetype offered = 0;                      // how many of them are offered to the row
    std::optional<media::MediaType> mediaType;  // the two newest rows
    std::optional<QString> genreName;    // genre rows: the genre's display name

    // Offered to the row, which shows at most kSectionRowLimit.
    [[nodiscard]] QList<media::MediaItem> items() const { return titles(offered); }
    // Everything the row's full listing starts with.
    [[nodiscard]] QList<media::MediaItem> allItems() const { return titles(positions.size()); }
    // The first `count` of the row's titles.
    [[nodiscard]] QList<media::MediaItem> titles(qsizetype count) const;

    // Rows are equal when they show the same titles, wherever those stand in their lists.
    friend bool operator==(const HomeSectionRow& a, const HomeSectionRow& b);
};

inline constexpr int kSectionRowLimit = 15;
inline constexpr int kHeroTitleLimit = 6;
inline constexpr int kPromoCardLimit = 6;
inline constexpr int kHeroAdvanceMs = 4500;
inline constexpr int kShimmerPeriodMs = 1450;
inline constexpr const char* kNewestMoviesId = "__newest_movies";
inline constexpr const char* kNewestSeriesId = "__newest_series";
inline constexpr const char* kAccessPolicyDocument = "app_settings/access_policy";
inline constexpr const char* kDemoModeNotice =
    "Demo mode. Firebase configure \u101C\u102F\u1015\u103A\u1015\u103C\u102E\u1038\u101B\u1004\u103A admin "
    "data \u1010\u103D\u1031 realtime \u1015\u1031\u102B\u103A\u1019\u101A\u103A\u104B";

// The genre key of a display name: trimmed, lower case (Unicode case mapping).
[[nodiscard]] QString homeGenreKey(const QString& name);

// The rows of the home, in order: rows of the section definitions (with built-in newest movie and
// series rows unless the catalogue defines its own), then every genre no section claimed, by name.
// Pure; called on every build.
[[nodiscard]] QList<HomeSectionRow> buildHomeSections(const QList<media::MediaItem>& items,
                                                      const QList<media::GenreSection>& sections);

// How many of the items the hero shows.
[[nodiscard]] int heroTitleCount(qsizetype itemCount);

// A section row's action opens the full listing; "More" when the row cannot show everything.
[[nodiscard]] bool sectionRowHasMore(const HomeSectionRow& row);
// "More" on a text button, else "Open section" as the icon button's tooltip.
[[nodiscard]] QString sectionRowActionLabel(const HomeSectionRow& row);

struct SectionRowMetrics {
    double cardWidth;
    double posterHeight;
    double bottomMargin;
};
[[nodiscard]] SectionRowMetrics sectionRowMetrics(double width);

// "#RRGGBB" in any letter case as an opaque colour; anything else gives the fallback.
[[nodiscard]] QColor parseHexColour(const QVariant& value, const QColor& fallback);

struct ShimmerColours {
    QColor base;
    QColor highlight;
    friend bool operator==(const ShimmerColours&, const ShimmerColours&) = default;
};
// The theme's defaults, replaced by the access policy's "shimmerBaseColor" and
// "shimmerHighlightColor" where they are well-formed.
[[nodiscard]] ShimmerColours shimmerColours(bool dark, const QVariantMap& accessPolicy = {});

// Promo links leave the application, so only web and Telegram links are opened; any other scheme
// (file, javascript, custom handlers) would hand arbitrary input to the desktop's URL handlers.
[[nodiscard]] bool isOpenablePromoLink(const QString& actionUrl);

// Tall enough for every shown card's title and subtitle lines (Myanmar lines are taller).
[[nodiscard]] double promoRowHeight(const QList<media::PromoBanner>& promos, double textScale = 1.0);

}  // namespace solv::catalogue

Q_DECLARE_METATYPE(solv::catalogue::HomeData)
