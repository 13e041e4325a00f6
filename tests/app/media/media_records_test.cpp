/*
 * Tests the conversion of loosely typed maps into media records and back. The records covered are
 * MediaItem, MediaEpisode, GenreSection and PromoBanner, together with the helper parsers for
 * genres, season numbers and link lists, the JSON form, round trips, and the caps on text length
 * and list size. Most rows feed a single field through MediaItem::fromMap via titleWith, so each
 * helper is checked the way a record uses it. initTestCase sets the process time zone and
 * registers converters before any row runs, and the created-at rows depend on both.
 */
#include "app/media/media_records.h"
#include "platform/json/json_value.h"

#include <QTest>

#include <cmath>
#include <ctime>
#include <limits>

using namespace solv::media;
using namespace solv::json;

namespace {

using OptionalId = std::optional<qint64>;

// Stands in for the Firestore timestamp: a registered type that converts to QDateTime only.
struct FakeTimestamp {
    // Whole seconds since the epoch plus a nanosecond fraction. toDateTime drops everything below
    // a millisecond, so 250999999 ns gives 250 ms.
    qint64 seconds = 0;
    int nanoseconds = 0;
    QDateTime toDateTime() const {
        return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000, Qt::UTC);
    }
};

// A registered type that only converts to text.
struct TextOnlyStamp {
    // Created-at parsing can reach this text only through the registered QString converter.
    QString text;
    QString toString() const { return text; }
};

// Feeds one field to MediaItem::fromMap while every other field takes its default.
QVariantMap titleWith(const QString& key, const QVariant& value) {
    return {{key, value}};
}

// Builds list elements of the map shape, with label and url keys, that link parsing reads.
QVariantList links(std::initializer_list<std::pair<QString, QString>> pairs) {
    QVariantList list;
    for (const auto& [label, url] : pairs) list.append(QVariantMap{{"label", label}, {"url", url}});
    return list;
}

}  // namespace

// These types appear as QTest columns or in QVariant::fromValue, which requires meta-type
// registration.
Q_DECLARE_METATYPE(OptionalId)
Q_DECLARE_METATYPE(FakeTimestamp)
Q_DECLARE_METATYPE(TextOnlyStamp)
Q_DECLARE_METATYPE(QList<MediaLink>)
Q_DECLARE_METATYPE(MediaType)
Q_DECLARE_METATYPE(GenreSection)

namespace QTest {
// Used when a QList<MediaLink> comparison fails; each link is printed as "label -> url".
template <>
char* toString(const MediaLink& link) {
    return toString(link.label + " -> " + link.url);
}
}  // namespace QTest

class MediaRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qputenv("TZ", "Asia/Yangon");  // UTC+06:30, so local and UTC readings differ
        // tzset makes the C runtime reread TZ, so local-time conversions in this process use the
        // new zone.
        tzset();
        // Created-at parsing can reach FakeTimestamp only through this QDateTime converter, and
        // TextOnlyStamp only through the QString converter.
        QMetaType::registerConverter<FakeTimestamp, QDateTime>(&FakeTimestamp::toDateTime);
        QMetaType::registerConverter<TextOnlyStamp, QString>(&TextOnlyStamp::toString);
    }

    // The text of a key, seen through a title's "title".
    void textOfKey_data() {
        // Absent, null and JSON null give Untitled. Present text is kept exactly, even when empty
        // or padded. Numbers and booleans become their text, and a whole real keeps ".0". Maps and
        // lists give empty text, not Untitled.
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QString>("expected");

        QTest::newRow("absent") << QVariantMap{} << "Untitled";
        QTest::newRow("null") << titleWith("title", QVariant()) << "Untitled";
        QTest::newRow("JSON null") << titleWith("title", QVariant::fromValue(nullptr)) << "Untitled";
        QTest::newRow("empty text is kept") << titleWith("title", "") << "";
        QTest::newRow("blanks are kept") << titleWith("title", "  Dune ") << "  Dune ";
        QTest::newRow("integer") << titleWith("title", qint64(5)) << "5";
        QTest::newRow("real") << titleWith("title", 1.5) << "1.5";
        QTest::newRow("whole real stays a real") << titleWith("title", 2.0) << "2.0";
        QTest::newRow("boolean") << titleWith("title", false) << "false";
        QTest::newRow("map") << titleWith("title", QVariantMap{{"a", 1}}) << "";
        QTest::newRow("list") << titleWith("title", QVariantList{"a"}) << "";
    }

    void textOfKey() {
        QFETCH(QVariantMap, map);
        QFETCH(QString, expected);
        // The id argument plays no part in these rows; only the title field is read back.
        QCOMPARE(MediaItem::fromMap("id", map).title, expected);
    }

    // An integer or numeric text, seen through "telegramMessageId".
    void integerOrNumericText_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<OptionalId>("expected");

        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("absent") << QVariant() << OptionalId();
        QTest::newRow("integer") << QVariant(qint64(42)) << OptionalId(42);
        QTest::newRow("int") << QVariant(int(-7)) << OptionalId(-7);
        QTest::newRow("largest integer") << QVariant(max) << OptionalId(max);
        QTest::newRow("text") << QVariant("42") << OptionalId(42);
        QTest::newRow("signed text") << QVariant("-42") << OptionalId(-42);
        QTest::newRow("plus sign") << QVariant("+42") << OptionalId(42);
        QTest::newRow("leading zeros") << QVariant("007") << OptionalId(7);
        QTest::newRow("largest text") << QVariant("9223372036854775807") << OptionalId(max);
        QTest::newRow("smallest text") << QVariant("-9223372036854775808") << OptionalId(min);
        QTest::newRow("text overflow") << QVariant("9223372036854775808") << OptionalId();
        QTest::newRow("text underflow") << QVariant("-9223372036854775809") << OptionalId();
        QTest::newRow("long text overflow") << QVariant(QString(40, u'9')) << OptionalId();
        // An unsigned value above the qint64 range gives no value rather than wrapping to a
        // negative number.
        QTest::newRow("unsigned overflow") << QVariant(std::numeric_limits<quint64>::max()) << OptionalId();
        QTest::newRow("text with fraction") << QVariant("42.0") << OptionalId();
        QTest::newRow("whole real") << QVariant(42.0) << OptionalId();
        QTest::newRow("real") << QVariant(42.5) << OptionalId();
        QTest::newRow("huge real") << QVariant(1e300) << OptionalId();
        QTest::newRow("letters") << QVariant("abc") << OptionalId();
        QTest::newRow("blanks around") << QVariant(" 42") << OptionalId();
        QTest::newRow("sign only") << QVariant("-") << OptionalId();
        QTest::newRow("empty") << QVariant("") << OptionalId();
        QTest::newRow("boolean") << QVariant(true) << OptionalId();
        QTest::newRow("Arabic-Indic digits") << QVariant(QString::fromUtf8("٤٢")) << OptionalId();
    }

    void integerOrNumericText() {
        QFETCH(QVariant, value);
        QFETCH(OptionalId, expected);
        QCOMPARE(MediaItem::fromMap("id", titleWith("telegramMessageId", value)).telegramMessageId, expected);
    }

    // Only text that lowers to series gives series. Padded text, other words and numbers give
    // movie.
    void type_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<MediaType>("expected");

        QTest::newRow("absent") << QVariant() << MediaType::movie;
        QTest::newRow("series") << QVariant("series") << MediaType::series;
        QTest::newRow("Series") << QVariant("Series") << MediaType::series;
        QTest::newRow("SERIES") << QVariant("SERIES") << MediaType::series;
        QTest::newRow("tv") << QVariant("tv") << MediaType::movie;
        QTest::newRow("number") << QVariant(qint64(2)) << MediaType::movie;
        QTest::newRow("blanks around series") << QVariant(" series ") << MediaType::movie;
        // Lowering, not case folding: a long s lowers to itself.
        QTest::newRow("long s") << QVariant(QStringLiteral("\u017Feries")) << MediaType::movie;
        // Capital sigma lowers to sigma, not to s, so this text does not match either.
        QTest::newRow("Greek capital sigma lowers to sigma")
            << QVariant(QStringLiteral("\u03A3ERIES")) << MediaType::movie;
    }

    void type() {
        QFETCH(QVariant, value);
        QFETCH(MediaType, expected);
        QCOMPARE(MediaItem::fromMap("id", titleWith("type", value)).type, expected);
    }

    // The genres list wins when it yields at least one name. Its elements are trimmed, and
    // empties, duplicates and non-scalar elements are skipped, while numbers become text.
    // Otherwise the genre value is split on commas and cleaned the same way, and General is used
    // when nothing remains. A genres value that is not a list is ignored.
    void genres_data() {
        QTest::addColumn<QVariant>("genres");
        QTest::addColumn<QVariant>("genre");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("list trimmed, distinct, texts of numbers")
            << QVariant(QVariantList{" Drama ", "Drama", "", qint64(5)}) << QVariant()
            << QStringList{"Drama", "5"};
        QTest::newRow("list keeps first-seen order")
            << QVariant(QVariantList{"b", "a", "b"}) << QVariant("c") << QStringList{"b", "a"};
        QTest::newRow("list skips null, maps and lists")
            << QVariant(QVariantList{QVariant(), QVariantMap{{"x", 1}}, QVariantList{"y"}, "Crime"})
            << QVariant() << QStringList{"Crime"};
        QTest::newRow("empty list falls back to the text")
            << QVariant(QVariantList{}) << QVariant("Action, Drama,,Action")
            << QStringList{"Action", "Drama"};
        QTest::newRow("list of blanks falls back")
            << QVariant(QVariantList{" ", ""}) << QVariant(" Horror ") << QStringList{"Horror"};
        QTest::newRow("a text in place of the list is ignored")
            << QVariant("Drama") << QVariant() << QStringList{"General"};
        QTest::newRow("number as genre") << QVariant() << QVariant(qint64(7)) << QStringList{"7"};
        QTest::newRow("commas only") << QVariant() << QVariant(" , ,") << QStringList{"General"};
        // A huge text is cut before it is split; a name the cut went through is dropped.
        const QString many = QStringLiteral("Drama,").repeated(5 * 1024 * 1024);
        const QStringList drama{"Drama"};
        QTest::newRow("huge text of one name repeated") << QVariant() << QVariant(many) << drama;
        // kMaxGenreTextLength - 3 blanks, a comma and Crime place the cut inside Crime. The only
        // complete piece is blank, so the result is General.
        const QString cutInName = QString(kMaxGenreTextLength - 3, u' ') + ",Crime" + QString(1000, u'x');
        QTest::newRow("cut inside a name") << QVariant() << QVariant(cutInName) << QStringList{"General"};
        // Drama plus kMaxGenreTextLength - 5 blanks fill the text exactly to the cap, so the comma
        // falls just after the cut. The piece trims to Drama, and Crime is cut off.
        const QString cutAtComma = "Drama" + QString(kMaxGenreTextLength - 5, u' ') + ",Crime";
        QTest::newRow("cut at a comma") << QVariant() << QVariant(cutAtComma) << drama;
        // A single long name is cut to the label cap instead of being dropped.
        QTest::newRow("one huge name")
            << QVariant() << QVariant(QString(1 << 20, u'g')) << QStringList{QString(kMaxLabelLength, u'g')};
        QTest::newRow("nothing") << QVariant() << QVariant() << QStringList{"General"};
    }

    void genres() {
        QFETCH(QVariant, genres);
        QFETCH(QVariant, genre);
        QFETCH(QStringList, expected);
        // Checks parseGenres directly and then through fromMap. An invalid column is not inserted,
        // so its key is absent from the map; genre() must return the first name.
        QCOMPARE(parseGenres(genres, genre), expected);
        QVariantMap map;
        if (genres.isValid()) map.insert("genres", genres);
        if (genre.isValid()) map.insert("genre", genre);
        const MediaItem item = MediaItem::fromMap("id", map);
        QCOMPARE(item.genres, expected);
        QCOMPARE(item.genre(), expected.first());
    }

    // Positive integers up to the int maximum, from integer variants or digit text, are accepted.
    // Zero, negatives, whole reals, letters and values beyond int all give 1.
    void seasonNumber_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected");

        QTest::newRow("absent") << QVariant() << 1;
        QTest::newRow("integer") << QVariant(qint64(3)) << 3;
        QTest::newRow("text") << QVariant("2") << 2;
        QTest::newRow("text 0") << QVariant("0") << 1;
        QTest::newRow("negative") << QVariant(qint64(-3)) << 1;
        QTest::newRow("letters") << QVariant("x") << 1;
        QTest::newRow("whole real") << QVariant(2.0) << 1;
        QTest::newRow("beyond int") << QVariant(qint64(3000000000LL)) << 1;
        QTest::newRow("text beyond int") << QVariant("3000000000") << 1;
        QTest::newRow("largest int") << QVariant(qint64(std::numeric_limits<int>::max()))
                                     << std::numeric_limits<int>::max();
    }

    void seasonNumber() {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        QCOMPARE(parseSeasonNumber(value), expected);
    }

    // Map elements keep their label and url as read. Text elements are trimmed. Blank urls, nulls,
    // numbers and lists are dropped without using a number, so the default Server N counts kept
    // links only. The trimmed fallback is used only when nothing is kept or the value is not a
    // list.
    void mediaLinks_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("fallback");
        QTest::addColumn<QList<MediaLink>>("expected");

        QTest::newRow("maps keep label and url as read")
            << QVariant(links({{" HD ", " https://a/1 "}})) << QVariant("https://f")
            << QList<MediaLink>{{" HD ", " https://a/1 "}};
        QTest::newRow("a dropped element uses no number")
            << QVariant(QVariantList{QVariantMap{{"url", "  "}}, QVariantMap{{"url", "https://a/2"}}})
            << QVariant() << QList<MediaLink>{{"Server 1", "https://a/2"}};
        QTest::newRow("texts are trimmed and numbered")
            << QVariant(QVariantList{" https://a/1 ", "", QVariantMap{{"url", "https://a/2"}}, "https://a/3"})
            << QVariant()
            << QList<MediaLink>{
                   {"Server 1", "https://a/1"}, {"Server 2", "https://a/2"}, {"Server 3", "https://a/3"}};
        QTest::newRow("null label takes the default")
            << QVariant(QVariantList{QVariantMap{{"label", QVariant()}, {"url", "u"}}}) << QVariant()
            << QList<MediaLink>{{"Server 1", "u"}};
        QTest::newRow("numbers, nulls and lists are skipped")
            << QVariant(QVariantList{qint64(5), QVariant(), QVariantList{"u"}, "v"}) << QVariant()
            << QList<MediaLink>{{"Server 1", "v"}};
        QTest::newRow("fallback only when nothing was kept")
            << QVariant(QVariantList{QVariantMap{{"url", ""}}}) << QVariant("  https://f  ")
            << QList<MediaLink>{{"Server 1", "https://f"}};
        QTest::newRow("not a list") << QVariant("https://a") << QVariant("https://f")
                                    << QList<MediaLink>{{"Server 1", "https://f"}};
        QTest::newRow("blank fallback") << QVariant() << QVariant("   ") << QList<MediaLink>{};
        QTest::newRow("nothing") << QVariant() << QVariant() << QList<MediaLink>{};
    }

    void mediaLinks() {
        QFETCH(QVariant, value);
        QFETCH(QVariant, fallback);
        QFETCH(QList<MediaLink>, expected);
        QCOMPARE(parseMediaLinks(value, fallback), expected);
    }

    // Everything except the title and stream URL takes a default. The stream URL is stored
    // untrimmed, and both link lists fall back to a single trimmed Server 1 link built from it.
    void titleWithOnlyTitleAndStreamUrl() {
        const MediaItem item =
            MediaItem::fromMap("m1", {{"title", "Dune"}, {"streamUrl", "  https://s/1  "}});
        QCOMPARE(item.id, "m1");
        QCOMPARE(item.type, MediaType::movie);
        QCOMPARE(item.genres, QStringList{"General"});
        QCOMPARE(item.genre(), "General");
        QCOMPARE(item.quality, "HD");
        QCOMPARE(item.streamUrl, "  https://s/1  ");
        const QList<MediaLink> expected{{"Server 1", "https://s/1"}};
        QCOMPARE(item.watchLinks, expected);
        QCOMPARE(item.downloadLinks, expected);
        QCOMPARE(item.telegramMessageId, std::nullopt);
        QVERIFY(item.episodes.isEmpty());
        QCOMPARE(item.createdAt, std::nullopt);
    }

    // The id always comes from the argument; an id key inside the map is ignored.
    void idInsideTheMapIsNotRead() { QCOMPARE(MediaItem::fromMap("given", {{"id", "inner"}}).id, "given"); }

    // Each list falls back to the other when it yields nothing, and a lone downloadUrl fills both
    // lists. The same maps check that episodes follow the same rules.
    void linkListsFallBackToEachOther_data() {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QList<MediaLink>>("watch");
        QTest::addColumn<QList<MediaLink>>("download");

        const QList<MediaLink> w{{"W", "https://w"}};
        const QList<MediaLink> d{{"D", "https://d"}};
        QTest::newRow("both") << QVariantMap{{"watchLinks", links({{"W", "https://w"}})},
                                             {"downloadLinks", links({{"D", "https://d"}})}}
                              << w << d;
        QTest::newRow("download only")
            << QVariantMap{{"downloadLinks", links({{"D", "https://d"}})}} << d << d;
        QTest::newRow("watch only") << QVariantMap{{"watchLinks", links({{"W", "https://w"}})}} << w << w;
        QTest::newRow("download url only")
            << QVariantMap{{"downloadUrl", "https://d"}} << QList<MediaLink>{{"Server 1", "https://d"}}
            << QList<MediaLink>{{"Server 1", "https://d"}};
        QTest::newRow("blank url only")
            << QVariantMap{{"watchLinks", QVariantList{QVariantMap{{"url", " "}}}},
                           {"downloadLinks", QVariantList{}}}
            << QList<MediaLink>{} << QList<MediaLink>{};
    }

    void linkListsFallBackToEachOther() {
        QFETCH(QVariantMap, map);
        QFETCH(QList<MediaLink>, watch);
        QFETCH(QList<MediaLink>, download);
        const MediaItem item = MediaItem::fromMap("id", map);
        QCOMPARE(item.watchLinks, watch);
        QCOMPARE(item.downloadLinks, download);
        // Index 0 is the episode's position; its link fallbacks must match those of the title.
        const MediaEpisode episode = MediaEpisode::fromMap(map, 0);
        QCOMPARE(episode.watchLinks, watch);
        QCOMPARE(episode.downloadLinks, download);
    }

    // Non-map elements are skipped. Episodes are ordered by season, and ties keep input order.
    // Default labels count the kept maps within each season, and a labeled episode still takes a
    // place in that count: the unlabeled season-2 maps become Episode 1 and Episode 3 around
    // Finale.
    void episodesAreNumberedPerSeasonAndSortedStably() {
        const QVariantList list{QVariantMap{{"seasonNumber", qint64(2)}, {"streamUrl", "a"}},
                                "not a map",
                                QVariantMap{{"seasonNumber", "1"}},
                                qint64(3),
                                QVariantMap{{"seasonNumber", qint64(2)}, {"label", "Finale"}},
                                QVariantMap{{"seasonNumber", qint64(2)}}};
        const QList<MediaEpisode> episodes = parseEpisodes(list);
        QStringList labels;
        QList<int> seasons;
        for (const MediaEpisode& e : episodes) {
            labels << e.label;
            seasons << e.seasonNumber;
        }
        QCOMPARE(labels, (QStringList{"Episode 1", "Episode 1", "Finale", "Episode 3"}));
        QCOMPARE(seasons, (QList<int>{1, 2, 2, 2}));
        // The season-2 episode with only a streamUrl gets its download links from that URL.
        QCOMPARE(episodes.at(1).downloadLinks, (QList<MediaLink>{{"Server 1", "a"}}));
    }

    // A list without any map, a single map, text that looks like JSON, and an absent value all
    // give no episodes; text is never parsed as JSON.
    void episodesFromOtherShapes_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("all texts") << QVariant(QVariantList{"a", "b"});
        QTest::newRow("a map") << QVariant(QVariantMap{{"label", "x"}});
        QTest::newRow("a text") << QVariant("[{}]");
        QTest::newRow("absent") << QVariant();
    }

    void episodesFromOtherShapes() {
        QFETCH(QVariant, value);
        QVERIFY(parseEpisodes(value).isEmpty());
    }

    // Text is read as an ISO date-time. A zone or an offset gives the same UTC instant, and no
    // zone gives local time. A valid QDateTime passes through unchanged. Other types are read
    // through a registered QDateTime converter, with the result held in local time, or through a
    // QString converter. Plain numbers give nothing.
    void createdAt_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QDateTime>("expected");  // invalid: none

        const QDateTime instant = QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC);
        QTest::newRow("text with zone") << QVariant("2024-03-05T10:00:00Z") << instant;
        QTest::newRow("text with offset") << QVariant("2024-03-05T16:30:00+06:30") << instant;
        QTest::newRow("text without zone")
            << QVariant("2024-03-05T10:00:00") << QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::LocalTime);
        QTest::newRow("not a date") << QVariant("yesterday") << QDateTime();
        QTest::newRow("date-time unchanged") << QVariant(instant) << instant;
        QTest::newRow("invalid date-time") << QVariant(QDateTime()) << QDateTime();
        QTest::newRow("timestamp") << QVariant::fromValue(FakeTimestamp{1709632800, 250999999})
                                   << QDateTime::fromMSecsSinceEpoch(1709632800250, Qt::LocalTime);
        QTest::newRow("type with a text form")
            << QVariant::fromValue(TextOnlyStamp{"2024-03-05T10:00:00Z"}) << instant;
        QTest::newRow("number") << QVariant(qint64(1709632800)) << QDateTime();
        QTest::newRow("null") << QVariant() << QDateTime();
    }

    void createdAt() {
        QFETCH(QVariant, value);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed =
            MediaItem::fromMap("id", titleWith("createdAt", value)).createdAt;
        // The time spec is compared separately because QDateTime equality compares instants only,
        // and would accept a UTC value where local time is expected.
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (!parsed) return;
        QCOMPARE(*parsed, expected);
        QCOMPARE(parsed->timeSpec(), expected.timeSpec());
    }

    // Fixes the exact key order and escaping of the JSON text. createdAt is set but not written.
    // Unset URL fields appear as empty strings, and an episode with no download links writes an
    // empty list.
    void titleJsonForm() {
        MediaItem item;
        item.id = "m1";
        item.title = "Tide \"One\"";
        item.type = MediaType::series;
        item.genres = {"Drama", "Sci-Fi"};
        item.quality = "4K";
        item.description = "line\nbreak";
        item.streamUrl = " s ";
        item.watchLinks = {{"Server 1", "s"}};
        item.downloadLinks = {{"HD", "d"}};
        item.telegramChat = "@chan";
        item.telegramMessageId = 12;
        // Positional fields: label, telegramUrl, watch links, download links and season number, as
        // the expected JSON shows.
        item.episodes = {MediaEpisode{"Ep", "tg", {{"A", "a"}}, {}, 2}};
        item.createdAt = QDateTime::currentDateTime();

        QCOMPARE(item.toJson().toJsonText(),
                 QByteArray(
                     "{\"id\":\"m1\",\"title\":\"Tide \\\"One\\\"\",\"type\":\"series\",\"genre\":\"Drama\","
                     "\"genres\":[\"Drama\",\"Sci-Fi\"],\"quality\":\"4K\","
                     "\"description\":\"line\\nbreak\",\"posterUrl\":\"\",\"posterBase64\":\"\","
                     "\"streamUrl\":\" s \",\"downloadUrl\":\"\",\"watchLinks\":[{\"label\":\"Server 1\","
                     "\"url\":\"s\"}],\"downloadLinks\":[{\"label\":\"HD\",\"url\":\"d\"}],"
                     "\"telegramUrl\":\"\",\"telegramChat\":\"@chan\",\"telegramMessageId\":12,"
                     "\"ingestBaseUrl\":\"\",\"episodes\":[{\"label\":\"Ep\",\"seasonNumber\":2,"
                     "\"telegramUrl\":\"tg\",\"watchLinks\":[{\"label\":\"A\",\"url\":\"a\"}],"
                     "\"downloadLinks\":[]}]}"));

        // Without a message id, the key stays in the map as a null variant and is written as JSON
        // null rather than left out.
        item.telegramMessageId.reset();
        QCOMPARE(item.toJson().value("telegramMessageId"), QVariant());
        QVERIFY(item.toJson().toJsonText().contains(R"("telegramMessageId":null)"));
    }

    // Both an empty map and a map with every key, including oddly typed values, must read back to
    // an equal item, whether through toMap or through the JSON text.
    void titleRoundTrip_data() {
        QTest::addColumn<QVariantMap>("map");

        QTest::newRow("defaults") << QVariantMap{};
        QTest::newRow("everything") << QVariantMap{
            {"title", " Tide "},
            {"type", "Series"},
            {"genres", QVariantList{"Drama", qint64(5)}},
            {"quality", 1080},
            {"description", "d"},
            {"posterUrl", "p"},
            {"posterBase64", "b64"},
            {"streamUrl", " https://s "},
            {"downloadUrl", "https://d"},
            {"watchLinks", QVariantList{QVariantMap{{"url", " https://w "}}, "https://x"}},
            {"telegramUrl", "https://t/1"},
            {"telegramChat", "@c"},
            {"telegramMessageId", "99"},
            {"ingestBaseUrl", "http://i"},
            {"createdAt", "2024-01-01T00:00:00Z"},
            {"episodes", QVariantList{QVariantMap{{"seasonNumber", qint64(2)}, {"streamUrl", "e2"}},
                                      QVariantMap{{"label", ""}, {"downloadLinks", links({{"L", "e1"}})}}}}};
    }

    void titleRoundTrip() {
        QFETCH(QVariantMap, map);
        MediaItem item = MediaItem::fromMap("m1", map);
        // toJson does not write createdAt, so it is cleared first; otherwise the item read back
        // from JSON could never be equal.
        item.createdAt.reset();

        QCOMPARE(MediaItem::fromMap("m1", item.toMap()), item);
        const std::optional<QVariant> reread = parseJson(item.toJson().toJsonText());
        QVERIFY(reread);
        // The id is taken back out of the parsed object, because fromMap reads the id only from
        // its argument.
        QCOMPARE(MediaItem::fromMap(reread->toMap().value("id").toString(), reread->toMap()), item);
    }

    // The ids __newest_series and __newest_movies fix the kind whatever the kind field says.
    // Otherwise kind is compared exactly with newestMovies and newestSeries, and anything else is
    // a genre. The title defaults to a name for the kind, or to the id. order accepts only
    // integers that fit an int and defaults to 999. visible is false only for a boolean false.
    void genreSection_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<GenreSection>("expected");

        using K = GenreSectionKind;
        QTest::newRow("newest series by id")
            << "__newest_series" << QVariantMap{{"kind", "genre"}}
            << GenreSection{"__newest_series", K::newestSeries, "Newest Series", 999, true};
        QTest::newRow("newest movies by id")
            << "__newest_movies" << QVariantMap{{"title", "New"}, {"order", qint64(1)}}
            << GenreSection{"__newest_movies", K::newestMovies, "New", 1, true};
        QTest::newRow("kind newestMovies") << "s1" << QVariantMap{{"kind", "newestMovies"}}
                                           << GenreSection{"s1", K::newestMovies, "Newest Movies", 999, true};
        QTest::newRow("kind newestSeries") << "s1" << QVariantMap{{"kind", "newestSeries"}}
                                           << GenreSection{"s1", K::newestSeries, "Newest Series", 999, true};
        QTest::newRow("kind compared exactly") << "Drama" << QVariantMap{{"kind", "NewestMovies"}}
                                               << GenreSection{"Drama", K::genre, "Drama", 999, true};
        QTest::newRow("integer order")
            << "g" << QVariantMap{{"order", qint64(2)}} << GenreSection{"g", K::genre, "g", 2, true};
        QTest::newRow("real order") << "g" << QVariantMap{{"order", 2.0}}
                                    << GenreSection{"g", K::genre, "g", 999, true};
        QTest::newRow("text order") << "g" << QVariantMap{{"order", "2"}}
                                    << GenreSection{"g", K::genre, "g", 999, true};
        QTest::newRow("order beyond int")
            << "g" << QVariantMap{{"order", qint64(1) << 40}} << GenreSection{"g", K::genre, "g", 999, true};
        QTest::newRow("visible false")
            << "g" << QVariantMap{{"visible", false}} << GenreSection{"g", K::genre, "g", 999, false};
        QTest::newRow("visible text false")
            << "g" << QVariantMap{{"visible", "false"}} << GenreSection{"g", K::genre, "g", 999, true};
        QTest::newRow("visible 0") << "g" << QVariantMap{{"visible", qint64(0)}}
                                   << GenreSection{"g", K::genre, "g", 999, true};
    }

    void genreSection() {
        QFETCH(QString, id);
        QFETCH(QVariantMap, map);
        QFETCH(GenreSection, expected);
        QCOMPARE(GenreSection::fromMap(id, map), expected);
    }

    // fromCatalogMap takes the id from inside the map, turning a number into text, and derives the
    // kind from it. With no id, both id and title come out empty.
    void genreSectionFromCatalogMap() {
        QCOMPARE(GenreSection::fromCatalogMap({{"id", qint64(7)}}).id, "7");
        QCOMPARE(GenreSection::fromCatalogMap({{"id", "__newest_series"}}).kind,
                 GenreSectionKind::newestSeries);
        const GenreSection noId = GenreSection::fromCatalogMap({});
        QCOMPARE(noId.id, "");
        QCOMPARE(noId.title, "");
    }

    // Texts are cut to lengths no screen shows; ids and URLs stay whole.
    void textsAreCutToTheirLimits() {
        // About 4 million characters, far above every cap.
        const QString huge(4 * 1024 * 1024, u'a');
        const QString link = QStringLiteral("https://cdn/") + huge;
        const QVariantMap map{
            {"title", huge},
            {"description", huge},
            {"quality", huge},
            {"genres", QVariantList{huge, "Drama"}},
            {"posterUrl", link},
            {"posterBase64", huge},
            {"streamUrl", link},
            {"watchLinks", QVariantList{QVariantMap{{"label", huge}, {"url", link}}}},
            {"episodes", QVariantList{QVariantMap{{"label", huge}, {"telegramUrl", link}}}}};
        // The huge text is also used as the id, which must come back whole.
        const MediaItem item = MediaItem::fromMap(huge, map);
        QCOMPARE(item.title.size(), kMaxTitleLength);
        QCOMPARE(item.description.size(), kMaxDescriptionLength);
        QCOMPARE(item.quality.size(), kMaxLabelLength);
        QCOMPARE(item.genres, (QStringList{QString(kMaxLabelLength, u'a'), "Drama"}));
        QCOMPARE(item.watchLinks.at(0).label.size(), kMaxLabelLength);
        QCOMPARE(item.episodes.at(0).label.size(), kMaxLabelLength);
        QCOMPARE(item.id, huge);
        QCOMPARE(item.posterUrl, link);
        QCOMPARE(item.posterBase64, huge);
        QCOMPARE(item.streamUrl, link);
        QCOMPARE(item.watchLinks.at(0).url, link);
        QCOMPARE(item.episodes.at(0).telegramUrl, link);

        // Section and banner titles share the title cap, and the banner subtitle shares the
        // description cap; the action URL is not cut.
        const GenreSection section = GenreSection::fromMap("s", {{"title", huge}});
        QCOMPARE(section.title.size(), kMaxTitleLength);
        const PromoBanner banner =
            PromoBanner::fromMap({{"title", huge}, {"subtitle", huge}, {"actionUrl", link}});
        QCOMPARE(banner.title.size(), kMaxTitleLength);
        QCOMPARE(banner.subtitle.size(), kMaxDescriptionLength);
        QCOMPARE(banner.actionUrl, link);
    }

    // Lists are cut too, far above any real series: later episodes and links are ignored.
    void listsAreCutToTheirLimits() {
        // kMaxLinksPerList + 5 URLs numbered from 0, so the last one kept after the cut is
        // numbered kMaxLinksPerList - 1.
        QVariantList links;
        for (qsizetype i = 0; i < kMaxLinksPerList + 5; ++i) links << QStringLiteral("https://s/%1").arg(i);
        QVariantList episodes{
            QVariantMap{{"label", "First"}, {"watchLinks", links}, {"downloadLinks", links}}};
        // With the first episode this makes kMaxEpisodesPerTitle + 5 episodes, all in the default
        // season, so they keep their order. The cut keeps the first kMaxEpisodesPerTitle, and the
        // last kept label is E(kMaxEpisodesPerTitle - 1).
        for (qsizetype i = 1; i < kMaxEpisodesPerTitle + 5; ++i)
            episodes << QVariantMap{{"label", QStringLiteral("E%1").arg(i)}, {"streamUrl", "https://e"}};
        const MediaItem item = MediaItem::fromMap(
            "id",
            {{"type", "series"}, {"watchLinks", links}, {"downloadLinks", links}, {"episodes", episodes}});
        QCOMPARE(item.watchLinks.size(), kMaxLinksPerList);
        QCOMPARE(item.downloadLinks.size(), kMaxLinksPerList);
        QCOMPARE(item.watchLinks.last().url, QStringLiteral("https://s/%1").arg(kMaxLinksPerList - 1));
        QCOMPARE(item.episodes.size(), kMaxEpisodesPerTitle);
        QCOMPARE(item.episodes.last().label, QStringLiteral("E%1").arg(kMaxEpisodesPerTitle - 1));
        QCOMPARE(item.episodes.first().watchLinks.size(), kMaxLinksPerList);
        QCOMPARE(item.episodes.first().downloadLinks.size(), kMaxLinksPerList);
    }

    // A pair that straddles kMaxTitleLength is dropped whole. A pair that ends exactly at the
    // limit is kept, and plain text of exactly the limit is unchanged.
    void aCutNeverSplitsASurrogatePair_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");

        const QString face = QString::fromUtf8("\xf0\x9f\x98\x80");  // two UTF-16 units
        const QString before(kMaxTitleLength - 1, u'a');
        QTest::newRow("pair across the limit") << before + face + "b" << before;
        QTest::newRow("pair ending at the limit")
            << before.left(kMaxTitleLength - 2) + face + "b" << before.left(kMaxTitleLength - 2) + face;
        QTest::newRow("at the limit") << before + "b" << before + "b";
    }

    void aCutNeverSplitsASurrogatePair() {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(MediaItem::fromMap("id", {{"title", title}}).title, expected);
    }

    // Keys other than title, subtitle and actionUrl are ignored. A missing or null title takes the
    // fixed default, and the subtitle and action URL default to empty.
    void promoBanner() {
        QCOMPARE(PromoBanner::fromMap({{"imageUrl", "https://i"}, {"id", "b"}}),
                 (PromoBanner{"Solvantine", "", ""}));
        QCOMPARE(PromoBanner::fromMap({{"title", QVariant()}, {"subtitle", "s"}, {"actionUrl", "https://a"}}),
                 (PromoBanner{"Solvantine", "s", "https://a"}));
    }
};

// QTEST_GUILESS_MAIN supplies main with a core application object, so no GUI is created.
QTEST_GUILESS_MAIN(MediaRecordsTest)
#include "media_records_test.moc"
