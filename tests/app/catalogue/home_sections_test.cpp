// The home's rules without views: the rows built from titles and section definitions, skeleton
// colours, promo links and the promo row's height.
#include <QTest>

#include "app/catalogue/home_sections.h"

using namespace solv::catalogue;
using namespace solv::media;

namespace {

// Builds a MediaItem whose title equals its id, so rows can be compared by ids alone. Genres
// default to a single "Drama", which puts a title with no explicit genres into the drama row.
MediaItem title(const QString& id, MediaType type, QStringList genres = {QStringLiteral("Drama")}) {
    MediaItem item;
    item.id = id;
    item.title = id;
    item.type = type;
    item.genres = std::move(genres);
    return item;
}

// Movie shorthand. Like series() below, it passes the genre list on unchanged, so an explicit
// empty list stays empty and is not replaced by the default.
MediaItem movie(const QString& id, QStringList genres = {QStringLiteral("Drama")}) {
    return title(id, MediaType::movie, std::move(genres));
}

MediaItem series(const QString& id, QStringList genres = {QStringLiteral("Drama")}) {
    return title(id, MediaType::series, std::move(genres));
}

// Builds one section definition. It is visible unless a row passes false, so only the hiding cases
// need to say so.
GenreSection section(const QString& id, GenreSectionKind kind, const QString& title, int order,
                     bool visible = true) {
    GenreSection s;
    s.id = id;
    s.kind = kind;
    s.title = title;
    s.order = order;
    s.visible = visible;
    return s;
}

// Shorthand for a genre-kind section. Its title is what the test data matches against title
// genres, with blanks and case varied.
GenreSection genre(const QString& id, const QString& title, int order, bool visible = true) {
    return section(id, GenreSectionKind::genre, title, order, visible);
}

// Joins ids with commas in list order. No items give an empty string, so an empty row shows as
// "key|title|".
QString ids(const QList<MediaItem>& items) {
    QStringList list;
    for (const MediaItem& item : items) list.append(item.id);
    return list.join(u',');
}

// "key|title|shown ids" plus "/<all>" when the listing holds more, and the row's kind or genre.
QStringList describe(const QList<HomeSectionRow>& rows) {
    QStringList lines;
    for (const HomeSectionRow& row : rows) {
        // items() is what the row shows. positions is the whole listing behind the row.
        QString line = row.key + u'|' + row.title + u'|' + ids(row.items());
        // The suffix appears only when the listing differs from what is offered. With 40 series,
        // the newest row shows 15 and gains "/40", while the drama row shows all 40 and gets no
        // suffix.
        if (row.positions.size() != row.offered) line += QStringLiteral("/%1").arg(row.positions.size());
        // In the expected data only newest rows carry a media type, and only genre rows carry a
        // genre name.
        if (row.mediaType) line += u'|' + mediaTypeName(*row.mediaType);
        // The genre name is the spelling seen first on a title, even when the row's title comes
        // from a section ("early|drama|m1|genre:Drama").
        if (row.genreName) line += QStringLiteral("|genre:") + *row.genreName;
        lines.append(line);
    }
    return lines;
}

// Ids run s0 to s(count-1), and every title is a Drama series. Any count above zero therefore
// yields a newest series row followed by a drama row.
QList<MediaItem> numberedSeries(int count) {
    QList<MediaItem> items;
    for (int i = 0; i < count; ++i) items.append(series(QStringLiteral("s%1").arg(i)));
    return items;
}

}  // namespace

// Checks the pure home rules: rows from titles and sections, the more-versus-open action, hex
// colour parsing, skeleton colours, promo link schemes and the promo row height.
class HomeSectionsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives titles and section definitions, then the describe() lines expected from
    // buildHomeSections, in order.
    void buildHomeSections_data() {
        QTest::addColumn<QList<MediaItem>>("items");
        QTest::addColumn<QList<GenreSection>>("sections");
        QTest::addColumn<QStringList>("rows");

        using K = GenreSectionKind;
        // No section definitions at all: only built-in newest rows and genre rows derived from the
        // titles.
        const QList<GenreSection> none;

        // Newest movies come before newest series, then genre rows sorted by name. Keys are
        // "genre-" plus the lowercased name. Within a row, titles keep input order, so the action
        // row reads s1 before m2.
        QTest::newRow("built-in newest rows, then genres by name")
            << QList<MediaItem>{movie("m1", {"Drama"}), series("s1", {"Action"}), movie("m2", {"Action"})}
            << none
            << QStringList{"__newest_movies|Newest Movies|m1,m2|movie",
                           "__newest_series|Newest Series|s1|series",
                           "genre-action|Action|s1,m2|genre:Action", "genre-drama|Drama|m1|genre:Drama"};

        // With no titles, not even a defined section makes a row.
        QTest::newRow("nothing at all")
            << QList<MediaItem>{} << QList<GenreSection>{genre("g", "Drama", 1)} << QStringList{};

        // An empty genre list and a genre that is only blanks both fall into a single "General"
        // row.
        MediaItem noGenres = movie("m1", {});
        QTest::newRow("blank and missing genres are General")
            << QList<MediaItem>{noGenres, movie("m2", {"  "})} << none
            << QStringList{"__newest_movies|Newest Movies|m1,m2|movie",
                           "genre-general|General|m1,m2|genre:General"};

        // Genres are matched after trimming and folding case, so all three spellings share one
        // row. Its title keeps the first spelling, "Action".
        QTest::newRow("one genre row per key, named as first seen")
            << QList<MediaItem>{series("s1", {"Action"}), series("s2", {" action "}),
                                series("s3", {"ACTION"})}
            << none
            << QStringList{"__newest_series|Newest Series|s1,s2,s3|series",
                           "genre-action|Action|s1,s2,s3|genre:Action"};

        // A title whose genre list repeats a genre in two spellings still appears once in that
        // row.
        QTest::newRow("a title naming a genre twice is listed once")
            << QList<MediaItem>{series("s1", {"Action", "action"}), series("s2", {"Action"})} << none
            << QStringList{"__newest_series|Newest Series|s1,s2|series",
                           "genre-action|Action|s1,s2|genre:Action"};

        // The hidden section's title " drama " matches "Drama" after trimming and case folding.
        // That removes the drama row, but m1 stays in the newest movies row.
        QTest::newRow("hidden genre is in no row, newest rows still list it")
            << QList<MediaItem>{movie("m1", {"Drama"}), movie("m2", {"Comedy"})}
            << QList<GenreSection>{genre("g-drama", " drama ", 5, false)}
            << QStringList{"__newest_movies|Newest Movies|m1,m2|movie",
                           "genre-comedy|Comedy|m2|genre:Comedy"};

        // Although the visible section has the lower order, the hidden one for the same genre
        // still suppresses the row.
        QTest::newRow("a hidden genre section wins over a visible one of the same genre")
            << QList<MediaItem>{movie("m1", {"Drama"})}
            << QList<GenreSection>{genre("g1", "Drama", 1), genre("g2", "DRAMA", 2, false)}
            << QStringList{"__newest_movies|Newest Movies|m1|movie"};

        // Order 3 beats order 9 whatever the list position. The row takes that section's id as key
        // and its title "drama", while the genre name stays the title's "Drama".
        QTest::newRow("duplicate genre sections: the first in order takes the row")
            << QList<MediaItem>{movie("m1", {"Drama"})}
            << QList<GenreSection>{genre("late", "Drama", 9), genre("early", "drama", 3)}
            << QStringList{"__newest_movies|Newest Movies|m1|movie", "early|drama|m1|genre:Drama"};

        // gC at -3 comes before the built-in rows. Both -1 sections come after them and keep their
        // given order, gB then gA, rather than name order.
        QTest::newRow("equal orders keep their given order; built-ins first unless outranked")
            << QList<MediaItem>{movie("m1", {"A"}), movie("m2", {"B"}), movie("m3", {"C"}),
                                series("s1", {"A"})}
            << QList<GenreSection>{genre("gB", "B", -1), genre("gA", "A", -1), genre("gC", "C", -3)}
            << QStringList{"gC|C|m3|genre:C", "__newest_movies|Newest Movies|m1,m2,m3|movie",
                           "__newest_series|Newest Series|s1|series", "gB|B|m2|genre:B",
                           "gA|A|m1,s1|genre:A"};

        // Newest-kind sections stand in for the built-ins, lending their ids and titles. They sort
        // by order, so series (0) comes before movies (1), and the drama row is still derived.
        QTest::newRow("catalogue's own newest sections replace the built-ins")
            << QList<MediaItem>{movie("m1"), series("s1")}
            << QList<GenreSection>{section("latest", K::newestSeries, "Fresh episodes", 0),
                                   section("films", K::newestMovies, "Fresh films", 1)}
            << QStringList{"latest|Fresh episodes|s1|series", "films|Fresh films|m1|movie",
                           "genre-drama|Drama|m1,s1|genre:Drama"};

        // Hiding the newest series section removes the series row, and no built-in row takes its
        // place.
        QTest::newRow("a hidden newest series section leaves no series row")
            << QList<MediaItem>{movie("m1"), series("s1")}
            << QList<GenreSection>{section("ns", K::newestSeries, "Newest Series", 0, false)}
            << QStringList{"__newest_movies|Newest Movies|m1|movie", "genre-drama|Drama|m1,s1|genre:Drama"};

        // "first" has the lower order although it is listed second. Being hidden, it removes the
        // movies row, and the visible "second" is ignored.
        QTest::newRow("only the first newest section of a kind counts, even hidden")
            << QList<MediaItem>{movie("m1")}
            << QList<GenreSection>{section("second", K::newestMovies, "Later", 2),
                                   section("first", K::newestMovies, "Hidden", 1, false)}
            << QStringList{"genre-drama|Drama|m1|genre:Drama"};

        // Only series exist, so there is no newest movies row, not even an empty one.
        QTest::newRow("no titles of a kind: no newest row of it")
            << QList<MediaItem>{series("s1")} << none
            << QStringList{"__newest_series|Newest Series|s1|series", "genre-drama|Drama|s1|genre:Drama"};

        // Sorting by code unit puts the uppercase "Zombie" before the lowercase "action", and the
        // non-ASCII initial last. Keys are still lowercased, as in "genre-ärger".
        QTest::newRow("remaining genres compare UTF-16 code units")
            << QList<MediaItem>{series("s1", {"action"}), series("s2", {"Zombie"}), series("s3", {"Ärger"})}
            << none
            << QStringList{"__newest_series|Newest Series|s1,s2,s3|series",
                           "genre-zombie|Zombie|s2|genre:Zombie", "genre-action|action|s1|genre:action",
                           QString::fromUtf8("genre-ärger|Ärger|s3|genre:Ärger")};

        // The capital and small spellings of the same non-ASCII genre share one row titled by the
        // first seen. The padded section title matches "Épopée" and is kept untrimmed as the row
        // title. That section (order 0) comes before the remaining genre row.
        QTest::newRow("genre keys fold case beyond ASCII")
            << QList<MediaItem>{series("s1", {QString::fromUtf8("ΔΡΆΜΑ")}),
                                series("s2", {QString::fromUtf8("δράμα")}),
                                series("s3", {QString::fromUtf8("Épopée")})}
            << QList<GenreSection>{genre("epic", QString::fromUtf8(" ÉPOPÉE "), 0)}
            << QStringList{"__newest_series|Newest Series|s1,s2,s3|series",
                           QString::fromUtf8("epic| ÉPOPÉE |s3|genre:Épopée"),
                           QString::fromUtf8("genre-δράμα|ΔΡΆΜΑ|s1,s2|genre:ΔΡΆΜΑ")};

        // Forty series: the newest row shows s0 to s14 and marks "/40", while the drama row shows
        // all forty.
        QList<MediaItem> forty = numberedSeries(40);
        QStringList firstFifteen;
        for (int i = 0; i < 15; ++i) firstFifteen.append(QStringLiteral("s%1").arg(i));
        QStringList allForty = firstFifteen;
        for (int i = 15; i < 40; ++i) allForty.append(QStringLiteral("s%1").arg(i));
        QTest::newRow("a newest row shows 15 and lists all")
            << forty << none
            << QStringList{"__newest_series|Newest Series|" + firstFifteen.join(u',') + "/40|series",
                           "genre-drama|Drama|" + allForty.join(u',') + "|genre:Drama"};
    }

    // Runs buildHomeSections on each row's input and compares line by line, so both order and
    // content must match.
    void buildHomeSections() {
        QFETCH(QList<MediaItem>, items);
        QFETCH(QList<GenreSection>, sections);
        QFETCH(QStringList, rows);
        QCOMPARE(describe(solv::catalogue::buildHomeSections(items, sections)), rows);
    }

    // At 15 titles everything is shown and the action opens the section. From 16 on, the row holds
    // more than it shows, so the label becomes "More".
    void sectionRowAction_data() {
        QTest::addColumn<int>("titles");
        QTest::addColumn<bool>("more");
        QTest::addColumn<QString>("label");
        QTest::newRow("1") << 1 << false << "Open section";
        QTest::newRow("15: everything shown") << 15 << false << "Open section";
        QTest::newRow("16") << 16 << true << "More";
        QTest::newRow("40") << 40 << true << "More";
    }

    void sectionRowAction() {
        QFETCH(int, titles);
        QFETCH(bool, more);
        QFETCH(QString, label);
        // With no sections, the first row is the built-in newest series row built from the
        // numbered series.
        const QList<HomeSectionRow> rows = solv::catalogue::buildHomeSections(numberedSeries(titles), {});
        QVERIFY(!rows.isEmpty());
        // The shown count is capped at 15: for example 40 gives 15 and 1 gives 1.
        QCOMPARE(rows.first().items().size(), std::min(titles, 15));
        QCOMPARE(sectionRowHasMore(rows.first()), more);
        QCOMPARE(sectionRowActionLabel(rows.first()), label);
    }

    // The table accepts only the exact "#RRGGBB" form, in either letter case. Blanks, other
    // lengths, non-hex digits, integers and a null value all give the fallback passed in.
    void parseHexColour_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QColor>("expected");
        const QColor fallback(1, 2, 3);
        QTest::newRow("mixed case") << QVariant("#a1B2c3") << QColor(0xA1, 0xB2, 0xC3);
        QTest::newRow("no hash") << QVariant("A1B2C3") << fallback;
        QTest::newRow("three digits") << QVariant("#ABC") << fallback;
        QTest::newRow("eight digits") << QVariant("#AABBCCDD") << fallback;
        QTest::newRow("not hex") << QVariant("#GGHHII") << fallback;
        QTest::newRow("blank around") << QVariant(" #A1B2C3") << fallback;
        QTest::newRow("trailing line break") << QVariant("#A1B2C3\n") << fallback;
        QTest::newRow("a number") << QVariant(0xA1B2C3) << fallback;
        QTest::newRow("missing") << QVariant() << fallback;
    }

    void parseHexColour() {
        QFETCH(QVariant, value);
        QFETCH(QColor, expected);
        const QColor colour = solv::catalogue::parseHexColour(value, QColor(1, 2, 3));
        QCOMPARE(colour, expected);
        // Whatever the input, the result is opaque: alpha 255, for parsed and fallback colours
        // alike.
        QCOMPARE(colour.alpha(), 255);
    }

    // Dark and light each have their own default pair. Each policy key overrides its colour on its
    // own.
    void shimmerColours_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QVariantMap>("policy");
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("highlight");
        QTest::newRow("dark defaults") << true << QVariantMap{} << QColor("#111D2A") << QColor("#26394A");
        QTest::newRow("light defaults") << false << QVariantMap{} << QColor("#E4EAF0") << QColor("#FFFFFF");
        QTest::newRow("both from the policy")
            << true << QVariantMap{{"shimmerBaseColor", "#102030"}, {"shimmerHighlightColor", "#405060"}}
            << QColor("#102030") << QColor("#405060");
        // The malformed base "#1020" keeps the light default, while the valid highlight from the
        // same policy is still used.
        QTest::newRow("a malformed one keeps its default")
            << false << QVariantMap{{"shimmerBaseColor", "#1020"}, {"shimmerHighlightColor", "#405060"}}
            << QColor("#E4EAF0") << QColor("#405060");
    }

    void shimmerColours() {
        QFETCH(bool, dark);
        QFETCH(QVariantMap, policy);
        QFETCH(QColor, base);
        QFETCH(QColor, highlight);
        const ShimmerColours colours = solv::catalogue::shimmerColours(dark, policy);
        QCOMPARE(colours.base, base);
        QCOMPARE(colours.highlight, highlight);
    }

    // Per the table, http and https in any case (after trimming blanks) and tg links open. A web
    // scheme with no host does not, and neither do other schemes or a bare host.
    void promoLinks_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.org/offer" << true;
        QTest::newRow("http") << "http://example.org" << true;
        QTest::newRow("scheme in capitals") << "HTTPS://example.org" << true;
        QTest::newRow("blanks around") << "  https://example.org  " << true;
        QTest::newRow("telegram") << "tg://resolve?domain=solvantine" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("web link without host") << "https://" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("other handler") << "ms-settings:privacy" << false;
        QTest::newRow("ftp") << "ftp://example.org/file" << false;
        QTest::newRow("no scheme") << "example.org/offer" << false;
    }

    void promoLinks() {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        QCOMPARE(isOpenablePromoLink(url), opens);
    }

    // The height is ceil(14 × scale × f) + 44 + ceil(12 × scale × f), with 86 as the least result.
    // A Latin banner at scale 1.0 with f = 1.25 gives 18 + 44 + 15 = 77, so 86 is returned.
    void promoRowHeight_data() {
        QTest::addColumn<QList<PromoBanner>>("promos");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("height");
        const QString myanmar = QStringLiteral("\u1019\u103C\u1014\u103A\u1019\u102C");
        const PromoBanner latin{"Offer", "Today only", ""};
        const PromoBanner burmese{myanmar, myanmar, ""};
        // No banners still give the 86 floor rather than zero.
        QTest::newRow("none") << QList<PromoBanner>{} << 1.0 << 86.0;
        QTest::newRow("latin lines fit the minimum") << QList<PromoBanner>{latin} << 1.0 << 86.0;
        // ceil(14 * 1.5 * 1.55) + 44 + ceil(12 * 1.5 * 1.55) = 33 + 44 + 28
        QTest::newRow("Myanmar lines at a larger scale")
            << QList<PromoBanner>{latin, burmese} << 1.5 << 105.0;
        // ceil(14 * 1.5 * 1.25) + 44 + ceil(12 * 1.5 * 1.25) = 27 + 44 + 23
        QTest::newRow("only the first six count")
            << QList<PromoBanner>{latin, latin, latin, latin, latin, latin, burmese} << 1.5 << 94.0;
    }

    // Checks promoRowHeight against each row's expected value.
    void promoRowHeight() {
        QFETCH(QList<PromoBanner>, promos);
        QFETCH(double, scale);
        QFETCH(double, height);
        QCOMPARE(solv::catalogue::promoRowHeight(promos, scale), height);
    }
};

// Runs without a GUI application, as nothing here is shown on screen.
QTEST_GUILESS_MAIN(HomeSectionsTest)
#include "home_sections_test.moc"
