/*
 * Turns the home's titles and section definitions into ordered rows, and holds the small rules for
 * hero count, row metrics, shimmer colours, promo links and promo height. buildHomeSections first
 * groups titles by genre key into a GenreMap that keeps first-seen order. It then walks the sorted
 * section definitions, taking each claimed genre out of that map, and finishes with one row per
 * genre left over. Rows hold positions into the shared title list rather than copies, and
 * HomeSectionRow's accessors turn positions back into titles on demand.
 */
#include "app/catalogue/home_sections.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "app/ui/text_helpers.h"

namespace solv::catalogue {

// GenreMap lower-cases names that genreMapOf has already trimmed, so this key matches the map's
// keys only because both trim and lower-case the same way.
QString homeGenreKey(const QString& name) {
    return name.trimmed().toLower();
}

namespace {

struct GenreEntry {
    QString displayName;
    QList<qsizetype> titles;  // positions in the home's titles
    // Works because genreMapOf adds every name of one title before moving to the next index. A
    // title listing "Drama" and "drama" reaches the same entry twice with the same index and is
    // appended once.
    qsizetype lastItemIndex = -1;  // a title naming the genre twice is listed once
};

// Keys in the order they were first seen, so the map keeps insertion order.
struct GenreMap {
    QStringList order;
    QHash<QString, GenreEntry> entries;

    // The first spelling seen becomes the display name. A later "DRAMA" joins the "Drama" entry
    // without renaming it.
    void add(const QString& name, qsizetype itemIndex) {
        const QString key = name.toLower();
        auto found = entries.find(key);
        if (found == entries.end()) {
            order.append(key);
            found = entries.insert(key, GenreEntry{name, {}, -1});
        }
        if (found->lastItemIndex == itemIndex) return;
        found->lastItemIndex = itemIndex;
        found->titles.append(itemIndex);
    }

    // Removing the key from both the hash and the order list keeps it out of the leftover genre
    // rows. A second section naming an already taken genre gets nullopt and so no row.
    std::optional<GenreEntry> take(const QString& key) {
        auto found = entries.find(key);
        if (found == entries.end()) return std::nullopt;
        GenreEntry entry = std::move(*found);
        entries.erase(found);
        order.removeOne(key);
        return entry;
    }
};

GenreMap genreMapOf(const QList<media::MediaItem>& items) {
    GenreMap map;
    for (qsizetype index = 0; index < items.size(); ++index) {
        const media::MediaItem& item = items.at(index);
        // A title with an empty genre list falls back to its single genre() value, and blank names
        // are grouped under "General".
        const QStringList names = item.genres.isEmpty() ? QStringList{item.genre()} : item.genres;
        for (const QString& raw : names) {
            QString name = raw.trimmed();
            if (name.isEmpty()) name = QStringLiteral("General");
            map.add(name, index);
        }
    }
    return map;
}

// Built-in sections are always visible; their ids come from the header constants.
media::GenreSection builtInSection(const char* id, const char* title, int order, media::GenreSectionKind kind) {
    media::GenreSection section;
    section.id = QString::fromLatin1(id);
    section.title = QString::fromLatin1(title);
    section.order = order;
    section.visible = true;
    section.kind = kind;
    return section;
}

bool hasKind(const QList<media::GenreSection>& sections, media::GenreSectionKind kind) {
    return std::any_of(sections.begin(), sections.end(),
                       [kind](const media::GenreSection& section) { return section.kind == kind; });
}

}  // namespace

// The count is clamped to the number of positions, so allItems() and items() never read past the
// row.
QList<media::MediaItem> HomeSectionRow::titles(qsizetype count) const {
    QList<media::MediaItem> result;
    count = std::min(count, positions.size());
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i) result.append(source.at(positions.at(i)));
    return result;
}

// Titles are compared through each row's own source list, so two rows from different builds are
// equal when they list equal titles in the same order.
bool operator==(const HomeSectionRow& a, const HomeSectionRow& b) {
    if (a.key != b.key || a.title != b.title || a.offered != b.offered || a.mediaType != b.mediaType ||
        a.genreName != b.genreName || a.positions.size() != b.positions.size())
        return false;
    for (qsizetype i = 0; i < a.positions.size(); ++i) {
        if (!(a.source.at(a.positions.at(i)) == b.source.at(b.positions.at(i)))) return false;
    }
    return true;
}

QList<HomeSectionRow> buildHomeSections(const QList<media::MediaItem>& items, const QList<media::GenreSection>& sections) {
    GenreMap genres = genreMapOf(items);

    QList<media::GenreSection> ordered;
    // The orders -2 and -1 place the built-in rows ahead of any section whose order is 0 or above.
    // stable_sort keeps the catalogue's own relative order among equal orders.
    if (!hasKind(sections, media::GenreSectionKind::newestMovies))
        ordered.append(builtInSection(kNewestMoviesId, "Newest Movies", -2, media::GenreSectionKind::newestMovies));
    if (!hasKind(sections, media::GenreSectionKind::newestSeries))
        ordered.append(builtInSection(kNewestSeriesId, "Newest Series", -1, media::GenreSectionKind::newestSeries));
    ordered.append(sections);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const media::GenreSection& a, const media::GenreSection& b) { return a.order < b.order; });

    // A hidden genre is in no row at all, not even among the remaining genres.
    for (const media::GenreSection& section : ordered) {
        // This pass runs before any row is built so that a hidden genre is removed from the map
        // even when its section sorts after another section claiming the same genre.
        if (section.kind == media::GenreSectionKind::genre && !section.visible)
            genres.take(homeGenreKey(section.title));
    }

    QList<HomeSectionRow> rows;
    bool moviesSeen = false;
    bool seriesSeen = false;
    for (const media::GenreSection& section : ordered) {
        if (section.kind == media::GenreSectionKind::genre) {
            if (!section.visible) continue;
            std::optional<GenreEntry> entry = genres.take(homeGenreKey(section.title));
            if (!entry) continue;
            rows.append(HomeSectionRow{section.id, section.title, items, entry->titles, entry->titles.size(),
                                       std::nullopt, entry->displayName});
            continue;
        }
        // Only the first newest section of a kind counts, even when it is hidden.
        bool& seen = section.kind == media::GenreSectionKind::newestMovies ? moviesSeen : seriesSeen;
        if (seen) continue;
        seen = true;
        if (!section.visible) continue;
        const media::MediaType type =
            section.kind == media::GenreSectionKind::newestMovies ? media::MediaType::movie : media::MediaType::series;
        // Items are assumed newest first, so matching keeps that order.
        QList<qsizetype> matching;
        for (qsizetype index = 0; index < items.size(); ++index) {
            if (items.at(index).type == type) matching.append(index);
        }
        if (matching.isEmpty()) continue;
        // All matching positions stay in the row, but only the first 15 are offered. With 40
        // movies, positions holds 40, offered is 15, and sectionRowHasMore reports true.
        const qsizetype offered = std::min<qsizetype>(matching.size(), kSectionRowLimit);
        rows.append(HomeSectionRow{section.id, section.title, items, std::move(matching), offered, type,
                                   std::nullopt});
    }

    QList<GenreEntry> remaining;
    // Entries still in the map are genres no section claimed.
    for (const QString& key : std::as_const(genres.order)) remaining.append(genres.entries.value(key));
    // QString's ordering compares UTF-16 code units: upper case sorts before lower case.
    std::stable_sort(remaining.begin(), remaining.end(),
                     [](const GenreEntry& a, const GenreEntry& b) { return a.displayName < b.displayName; });
    for (const GenreEntry& entry : std::as_const(remaining)) {
        // Genre rows offer every title they hold; the row's view is left to cap the count.
        rows.append(HomeSectionRow{QStringLiteral("genre-") + entry.displayName.toLower(), entry.displayName,
                                   items, entry.titles, entry.titles.size(), std::nullopt, entry.displayName});
    }
    return rows;
}

int heroTitleCount(qsizetype itemCount) {
    // With 10 items the hero shows 6; with 3 it shows 3; a negative count gives 0.
    return int(std::clamp<qsizetype>(itemCount, 0, kHeroTitleLimit));
}

bool sectionRowHasMore(const HomeSectionRow& row) {
    return row.positions.size() > kSectionRowLimit;
}

QString sectionRowActionLabel(const HomeSectionRow& row) {
    return sectionRowHasMore(row) ? QStringLiteral("More") : QStringLiteral("Open section");
}

SectionRowMetrics sectionRowMetrics(double width) {
    // From a width of 900 the row uses wider cards and taller posters.
    if (width >= 900) return {152, 186, 30};
    return {124, 148, 24};
}

QColor parseHexColour(const QVariant& value, const QColor& fallback) {
    // Anchored at the very end: "$" alone would also accept a trailing line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("#[0-9A-Fa-f]{6}")));
    if (value.typeId() != QMetaType::QString) return fallback;
    const QString text = value.toString();
    if (!pattern.match(text).hasMatch()) return fallback;
    // Each channel is read from two hex digits: "#1A2B3C" gives red 26, green 43, blue 60.
    return QColor::fromRgb(text.mid(1, 2).toInt(nullptr, 16), text.mid(3, 2).toInt(nullptr, 16),
                           text.mid(5, 2).toInt(nullptr, 16));
}

ShimmerColours shimmerColours(bool dark, const QVariantMap& accessPolicy) {
    const ShimmerColours defaults = dark ? ShimmerColours{QColor(0x11, 0x1D, 0x2A), QColor(0x26, 0x39, 0x4A)}
                                         : ShimmerColours{QColor(0xE4, 0xEA, 0xF0), QColor(0xFF, 0xFF, 0xFF)};
    // Each key falls back to the theme default on its own, so a valid base with a malformed
    // highlight still takes the base.
    return {parseHexColour(accessPolicy.value(QStringLiteral("shimmerBaseColor")), defaults.base),
            parseHexColour(accessPolicy.value(QStringLiteral("shimmerHighlightColor")), defaults.highlight)};
}

bool isOpenablePromoLink(const QString& actionUrl) {
    const QString text = actionUrl.trimmed();
    if (text.isEmpty()) return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // The scheme is matched case-insensitively. An http or https link without a host is refused,
    // while tg links need only a valid URL.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    return scheme == QLatin1String("tg");
}

// 86 is the floor when no card needs more. For example, at textScale 1 with Latin text:
// ceil(17.5)=18, plus 44, plus ceil(15)=15 gives 77, so 86 stays. At textScale 1.2 with Myanmar
// text: ceil(26.04)=27, plus 44, plus ceil(22.32)=23 gives 94.
double promoRowHeight(const QList<media::PromoBanner>& promos, double textScale) {
    double height = 86;
    // Only the first kPromoCardLimit promos are measured, matching how many cards are shown.
    const qsizetype shown = std::min<qsizetype>(promos.size(), kPromoCardLimit);
    for (qsizetype i = 0; i < shown; ++i) {
        const media::PromoBanner& promo = promos.at(i);
        const double titleLine = ui::containsMyanmarScript(promo.title) ? 1.55 : 1.25;
        const double subtitleLine = ui::containsMyanmarScript(promo.subtitle) ? 1.55 : 1.25;
        height = std::max(
            height, std::ceil(14 * textScale * titleLine) + 44 + std::ceil(12 * textScale * subtitleLine));
    }
    return height;
}

}  // namespace solv::catalogue
