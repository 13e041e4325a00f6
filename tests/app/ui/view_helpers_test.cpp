/*
 * Tests the view helpers that need no window: date formatting and parsing of stored timestamps
 * against a fixed local time zone, byte-size text, Myanmar-script detection together with the line
 * height and font fallback it selects, page padding, poster sizes, and the button and chip colour
 * tables. initTestCase fixes the process time zone through TZ, so rows written in local time mean
 * the same on every machine. The clock-gap test switches zones and switches back before it checks
 * anything. Each check is data-driven: a _data function lists the rows, and the test function
 * compares one helper call against each row.
 */
#include "app/ui/view_helpers.h"

#include <QTest>

#include <ctime>
#include <limits>

using namespace solv::ui;

namespace {

using OptionalHeight = std::optional<double>;

// local and utc build the same wall time in local time and in UTC; tryParseStoredTimestamp
// compares the time spec as well, so choosing the wrong one fails a row.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

}  // namespace

// Registers std::optional<double> so the line-height columns can carry either a value or no value.
Q_DECLARE_METATYPE(OptionalHeight)

class ViewHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // UTC+06:30 all year: a UTC evening is already the next local day.
        qputenv("TZ", "Asia/Yangon");
        // tzset makes the C library read TZ again; setting the variable alone does not change the
        // local-zone conversions that are already in use.
        tzset();
    }

    void formatDate_data() {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("expected");

        QTest::newRow("local date") << local(2024, 3, 5) << "2024-03-05";
        QTest::newRow("local, last second of the day") << local(2024, 3, 5, 23, 59, 59) << "2024-03-05";
        // 17:29:59 UTC plus 6:30 is 23:59:59 local time on the 5th, while 17:30 is already 00:00
        // on the 6th, so the date comes from local time.
        QTest::newRow("UTC before local midnight") << utc(2024, 3, 5, 17, 29, 59) << "2024-03-05";
        QTest::newRow("UTC at local midnight") << utc(2024, 3, 5, 17, 30) << "2024-03-06";
        QTest::newRow("UTC just before midnight") << utc(2024, 3, 5, 23, 59, 59) << "2024-03-06";
        // 20:00 UTC on 31 December is 02:30 local time on 1 January, which also moves the year.
        QTest::newRow("UTC year end") << utc(2023, 12, 31, 20) << "2024-01-01";
        // 23:00 at −05:00 is 04:00 UTC, which is 10:30 on the 6th here: the date is shown in the
        // local zone, not in the value's own offset.
        QTest::newRow("fixed offset")
            << QDateTime(QDate(2024, 3, 5), QTime(23, 0), Qt::OffsetFromUTC, -5 * 3600) << "2024-03-06";
        QTest::newRow("year not padded") << local(999, 1, 2) << "999-01-02";
        // QDate year −1 is 1 BC, and it is shown as year 0, so the years count with no gap.
        QTest::newRow("1 BC is year 0") << local(-1, 6, 15) << "0-06-15";
        QTest::newRow("invalid") << QDateTime() << "";
    }

    void formatDate() {
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, expected);
        QCOMPARE(solv::ui::formatDate(dateTime), expected);
    }

    void formatByteSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");

        QTest::newRow("zero") << qint64(0) << "0 B";
        // Negative counts are never scaled, however large they are.
        QTest::newRow("negative") << qint64(-1) << "-1 B";
        QTest::newRow("large negative stays bytes") << qint64(-5'000'000) << "-5000000 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        // 1280 / 1024 = 1.25, and one decimal gives 1.3.
        QTest::newRow("1280, tie rounds up") << qint64(1280) << "1.3 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        // 1048575 / 1024 is 1023.999…, which stays in KB and is shown as 1024.0 rather than moving
        // up to MB.
        QTest::newRow("1 MiB - 1 rounds within KB") << qint64(1'048'575) << "1024.0 KB";
        QTest::newRow("1 MiB") << qint64(1'048'576) << "1.0 MB";
        QTest::newRow("1.5 MiB") << qint64(1'572'864) << "1.5 MB";
        QTest::newRow("1 GiB - 1") << qint64(1'073'741'823) << "1024.0 MB";
        QTest::newRow("1 GiB") << qint64(1'073'741'824) << "1.0 GB";
        // GB is the largest unit, so 2^40 bytes is shown as 1024.0 GB.
        QTest::newRow("2^40, no larger unit") << (qint64(1) << 40) << "1024.0 GB";
        // 2^63 − 1 divided by 2^30 is just under 2^33 = 8589934592, and one decimal rounds it up
        // to that value.
        QTest::newRow("int64 max") << std::numeric_limits<qint64>::max() << "8589934592.0 GB";
    }

    void formatByteSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(solv::ui::formatByteSize(bytes), expected);
    }

    void containsMyanmarScript_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");

        QTest::newRow("empty") << QString() << false;
        QTest::newRow("latin") << "The Night Train" << false;
        QTest::newRow("digit one-zero-four-zero") << QString(QChar(0x1040)) << true;
        QTest::newRow("mixed") << QStringLiteral("Ep 3 \u1019\u103C\u1014\u103A\u1019\u102C") << true;
        // The emoji lies outside the basic plane and takes two UTF-16 units; the scan must step
        // over it without a false match.
        QTest::newRow("emoji pair then myanmar") << QStringLiteral("\U0001F3AC \u1000") << true;
        QTest::newRow("emoji only") << QStringLiteral("\U0001F3AC") << false;

        // Three code point ranges are probed at their first and last members and at the code point
        // just outside each end: 0x1000–0x109F, 0xA9E0–0xA9FF and 0xAA60–0xAA7F.
        const struct {
            char32_t codePoint;
            bool inside;
        } edges[] = {
            {0x0FFF, false}, {0x1000, true}, {0x109F, true}, {0x10A0, false},
            {0xA9DF, false}, {0xA9E0, true}, {0xA9FF, true}, {0xAA00, false},
            {0xAA5F, false}, {0xAA60, true}, {0xAA7F, true}, {0xAA80, false},
        };
        for (const auto& edge : edges) {
            // The probe sits between 'a' and 'b', so it must be found in the middle of the text;
            // fromUcs4 builds it from one code point.
            QTest::addRow("U+%04X", unsigned(edge.codePoint))
                << QStringLiteral("a") + QString::fromUcs4(&edge.codePoint, 1) + QStringLiteral("b")
                << edge.inside;
        }
    }

    void containsMyanmarScript() {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(solv::ui::containsMyanmarScript(text), expected);
    }

    void myanmarAwareTextStyle_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalHeight>("height");
        QTest::addColumn<OptionalHeight>("expected");

        const QString myanmar = QStringLiteral("\u1019\u103C\u1014\u103A\u1019\u102C");
        // For Myanmar text the line height is raised to at least 1.55: a taller height is kept,
        // and a shorter or missing one becomes 1.55. Other text keeps whatever it had.
        QTest::newRow("myanmar keeps a taller height")
            << myanmar << OptionalHeight(1.8) << OptionalHeight(1.8);
        QTest::newRow("myanmar raises a short height")
            << myanmar << OptionalHeight(1.2) << OptionalHeight(1.55);
        QTest::newRow("myanmar without height") << myanmar << OptionalHeight() << OptionalHeight(1.55);
        QTest::newRow("latin keeps height")
            << QStringLiteral("Play") << OptionalHeight(1.2) << OptionalHeight(1.2);
        QTest::newRow("latin keeps no height")
            << QStringLiteral("Play") << OptionalHeight() << OptionalHeight();
    }

    void myanmarAwareTextStyle() {
        QFETCH(QString, text);
        QFETCH(OptionalHeight, height);
        QFETCH(OptionalHeight, expected);

        TextStyle style;
        style.fontSize = 11;
        style.fontWeight = 500;
        style.lineHeight = height;
        style.fontFamilyFallback = {QStringLiteral("Noto Sans")};

        const TextStyle result = solv::ui::myanmarAwareTextStyle(text, style);
        QCOMPARE(result.lineHeight, expected);
        // Every row, Latin text included, expects the fallback list to be replaced by a single
        // family, while size and weight stay as they were.
        QCOMPARE(result.fontFamilyFallback, QStringList{QStringLiteral("Padauk")});
        QCOMPARE(result.fontSize, 11.0);
        QCOMPARE(result.fontWeight, 500);
        // lineHeightPixels is the font size times the line height, or 0 when no line height is
        // set; for example, 11 × 1.55 = 17.05.
        QCOMPARE(result.lineHeightPixels(), expected ? 11 * *expected : 0.0);
    }

    void tryParseStoredTimestamp_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");  // invalid: none

        // Text with no zone gives a local time, and a date alone means local midnight.
        QTest::newRow("date alone is local midnight") << "2024-03-05" << local(2024, 3, 5);
        QTest::newRow("basic date") << "20240305" << local(2024, 3, 5);
        QTest::newRow("local time") << "2024-03-05T10:20:30" << local(2024, 3, 5, 10, 20, 30);
        QTest::newRow("space separator, minutes") << "2024-03-05 10:20" << local(2024, 3, 5, 10, 20);
        QTest::newRow("hour only") << "2024-03-05T10" << local(2024, 3, 5, 10);
        QTest::newRow("basic time") << "20240305T102030" << local(2024, 3, 5, 10, 20, 30);
        QTest::newRow("Z with ms") << "2024-03-05T10:20:30.123Z" << utc(2024, 3, 5, 10, 20, 30, 123);
        QTest::newRow("lower-case z") << "2024-03-05t10:20:30z" << utc(2024, 3, 5, 10, 20, 30);
        QTest::newRow("comma fraction") << "2024-03-05T10:20:30,5Z" << utc(2024, 3, 5, 10, 20, 30, 500);
        // Extra fraction digits are cut, not rounded: .123456 gives 123 ms.
        QTest::newRow("microseconds cut to ms")
            << "2024-03-05T10:20:30.123456Z" << utc(2024, 3, 5, 10, 20, 30, 123);
        // .99999 gives 999 ms, so the value never moves to 00:00 on the next day.
        QTest::newRow("fraction never rolls over")
            << "2024-03-05T23:59:59.99999Z" << utc(2024, 3, 5, 23, 59, 59, 999);
        // 10:20:30 at +06:30 is 03:50:30 UTC.
        QTest::newRow("offset hh:mm") << "2024-03-05T10:20:30+06:30" << utc(2024, 3, 5, 3, 50, 30);
        QTest::newRow("offset hhmm") << "2024-03-05T01:00:00-0500" << utc(2024, 3, 5, 6);
        // 01:00 at +05 is 20:00 UTC on the day before.
        QTest::newRow("offset hh crosses a day") << "2024-03-05T01:00:00+05" << utc(2024, 3, 4, 20);
        // A year of more than four digits needs a sign and six digits; the rows below reject five
        // digits without a sign, and a sign with only three digits.
        QTest::newRow("six-digit year") << "+012024-03-05" << local(12024, 3, 5);
        // Year 0000 is 1 BC, which QDate holds as year −1.
        QTest::newRow("year 0 is 1 BC") << "0000-06-15T12:00:00Z" << utc(-1, 6, 15, 12);
        QTest::newRow("leap day") << "2024-02-29" << local(2024, 2, 29);
        QTest::newRow("Z, whole seconds") << "2024-03-05T10:20:30Z" << utc(2024, 3, 5, 10, 20, 30);
        QTest::newRow("Z, one fraction digit")
            << "2024-03-05T10:20:30.5Z" << utc(2024, 3, 5, 10, 20, 30, 500);
        QTest::newRow("Z, two fraction digits")
            << "2024-03-05T10:20:30.05Z" << utc(2024, 3, 5, 10, 20, 30, 50);

        // Each row from here on must be rejected; an invalid expected value means that no result
        // is expected.
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("not a date") << "yesterday" << QDateTime();
        QTest::newRow("unpadded fields") << "2024-3-5" << QDateTime();
        QTest::newRow("leading blank") << " 2024-03-05" << QDateTime();
        QTest::newRow("trailing blank") << "2024-03-05 " << QDateTime();
        QTest::newRow("separator without time") << "2024-03-05T" << QDateTime();
        QTest::newRow("zone without time") << "2024-03-05Z" << QDateTime();
        QTest::newRow("month 13") << "2024-13-01" << QDateTime();
        QTest::newRow("30 February") << "2024-02-30" << QDateTime();
        QTest::newRow("29 February, common year") << "2023-02-29" << QDateTime();
        QTest::newRow("hour 24") << "2024-03-05T24:00:00" << QDateTime();
        QTest::newRow("minute 60") << "2024-03-05T10:60" << QDateTime();
        // Second 60 is rejected, so a leap second is not accepted.
        QTest::newRow("second 60") << "2024-03-05T10:20:60Z" << QDateTime();
        QTest::newRow("30 February with Z") << "2024-02-30T10:20:30Z" << QDateTime();
        QTest::newRow("hour 24 with Z") << "2024-03-05T24:00:00Z" << QDateTime();
        QTest::newRow("letter among the digits") << "2024-03-05T10:2x:30Z" << QDateTime();
        QTest::newRow("letter in the fraction") << "2024-03-05T10:20:30.1x3Z" << QDateTime();
        QTest::newRow("sign in the year") << "-024-03-05T10:20:30Z" << QDateTime();
        QTest::newRow("offset 24h") << "2024-03-05T10:00:00+24:00" << QDateTime();
        QTest::newRow("empty fraction") << "2024-03-05T10:20:30.Z" << QDateTime();
        // Digits from another script are rejected, even though they form a valid date shape.
        QTest::newRow("non-ASCII digits") << QStringLiteral("\u0662\u0660\u0662\u0664-03-05") << QDateTime();
        QTest::newRow("five-digit year") << "12024-03-05" << QDateTime();
        QTest::newRow("RFC 2822") << "Tue, 05 Mar 2024 10:20:30 +0000" << QDateTime();
    }

    void tryParseStoredTimestamp() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);

        const std::optional<QDateTime> result = solv::ui::tryParseStoredTimestamp(text);
        if (!expected.isValid()) {
            // When a row that should fail is accepted, the failure message shows the value that
            // was returned.
            QVERIFY2(!result, qPrintable(result ? result->toString(Qt::ISODateWithMs) : QString()));
            return;
        }
        QVERIFY(result);
        QCOMPARE(*result, expected);
        // QDateTime equality compares moments, so the spec is checked on its own: a local row must
        // not come back as the same moment in UTC.
        QCOMPARE(result->timeSpec(), expected.timeSpec());
    }

    // A local wall time that a daylight-saving jump skips still gives a valid moment.
    void tryParseStoredTimestampInClockGap_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expectedUtc");

        // On this day Berlin clocks jump from 02:00 to 03:00. The expected 01:30 UTC is 02:30 read
        // at the standard offset of +01:00.
        QTest::newRow("02:30 in a 02:00 jump")
            << QByteArray("Europe/Berlin") << "2024-03-31T02:30" << utc(2024, 3, 31, 1, 30);
        // Here local midnight does not exist, and the expected 03:00 UTC is midnight read at the
        // standard offset of −03:00.
        QTest::newRow("midnight skipped, date alone")
            << QByteArray("America/Sao_Paulo") << "2018-11-04" << utc(2018, 11, 4, 3);
    }

    void tryParseStoredTimestampInClockGap() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, text);
        QFETCH(QDateTime, expectedUtc);

        qputenv("TZ", zone);
        tzset();
        // A local date-time means other things in other zones: read it all before switching back.
        const std::optional<QDateTime> result = solv::ui::tryParseStoredTimestamp(text);
        // The result, its UTC value and its shown date are all worked out before TZ is reset,
        // because every one of them depends on the zone in use.
        const bool valid = result && result->isValid();
        const QDateTime resultUtc = valid ? result->toUTC() : QDateTime();
        const QString shownDate = valid ? solv::ui::formatDate(*result) : QString();
        qputenv("TZ", "Asia/Yangon");
        tzset();

        QVERIFY(result);
        QVERIFY(valid);
        QCOMPARE(resultUtc, expectedUtc);
        // The shown date must equal the date written in the text: a moment moved out of the clock
        // gap stays on its calendar day.
        QCOMPARE(shownDate, text.left(10));
    }

    void pageSidePadding_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("expected");

        // The rows sit on both sides of 1700, 1280 and 900. The padding can drop as the width
        // grows past a step: 1699 gives 273.5, but 1700 gives 144.
        QTest::newRow("1920") << 1920.0 << 254.0;
        QTest::newRow("1700") << 1700.0 << 144.0;
        QTest::newRow("1699") << 1699.0 << 273.5;
        QTest::newRow("1281") << 1281.0 << 64.5;
        QTest::newRow("1280") << 1280.0 << 64.0;
        QTest::newRow("1279") << 1279.0 << 147.5;
        QTest::newRow("1000") << 1000.0 << 28.0;
        QTest::newRow("900") << 900.0 << 28.0;
        QTest::newRow("899") << 899.0 << 18.0;
        QTest::newRow("600") << 600.0 << 18.0;
        QTest::newRow("0") << 0.0 << 18.0;
    }

    void pageSidePadding() {
        QFETCH(double, width);
        QFETCH(double, expected);
        QCOMPARE(solv::ui::pageSidePadding(width), expected);
    }

    void posterSizes_data() {
        QTest::addColumn<double>("textScale");
        QTest::addColumn<int>("titleBlock");
        QTest::addColumn<double>("cardFor186");

        // In each row the card for a 186-pixel poster is 197 more than the title block: 45 gives
        // 242, 57 gives 254 and 85 gives 282.
        QTest::newRow("scale 1") << 1.0 << 45 << 242.0;
        QTest::newRow("scale 1.3") << 1.3 << 57 << 254.0;
        QTest::newRow("scale 2") << 2.0 << 85 << 282.0;
    }

    void posterSizes() {
        QFETCH(double, textScale);
        QFETCH(int, titleBlock);
        QFETCH(double, cardFor186);
        QCOMPARE(solv::ui::posterTitleBlockHeight(textScale), titleBlock);
        QCOMPARE(solv::ui::posterCardHeight(186, textScale), cardFor186);
    }

    void focusActionButtonColors_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("foreground");
        QTest::addColumn<double>("borderWidth");
        QTest::addColumn<QString>("borderColor");  // "" when there is no border
        QTest::addColumn<QString>("subtitle");

        //                                    enabled highl. hover  focus  background  foreground  bw  border
        //                                    subtitle
        QTest::newRow("plain") << true << false << false << false << "#14242e"
                               << "#ffffff" << 1.0 << "#34444e"
                               << "#a7bac5";
        QTest::newRow("hovered") << true << false << true << false << "#234239"
                                 << "#ffffff" << 1.0 << "#34444e"
                                 << "#a7bac5";
        QTest::newRow("focused") << true << false << false << true << "#234239"
                                 << "#ffffff" << 2.0 << "#43e8bb"
                                 << "#a7bac5";
        // A highlighted button has no border unless it is focused, and then the border is white.
        QTest::newRow("highlighted") << true << true << false << false << "#43e8bb"
                                     << "#06392b" << 0.0 << ""
                                     << "#245a4c";
        QTest::newRow("highl. hovered") << true << true << true << false << "#43e8bb"
                                        << "#06392b" << 0.0 << ""
                                        << "#245a4c";
        QTest::newRow("highl. focused") << true << true << false << true << "#43e8bb"
                                        << "#06392b" << 2.0 << "#ffffff"
                                        << "#245a4c";
        QTest::newRow("disabled") << false << false << false << false << "#14232b"
                                  << "#71838d" << 1.0 << "#34444e"
                                  << "#a7bac5";
        QTest::newRow("disabled highl.") << false << true << false << false << "#14232b"
                                         << "#71838d" << 0.0 << ""
                                         << "#245a4c";
        // When the button is disabled, hover and focus are ignored and the plain disabled colours
        // apply.
        QTest::newRow("disabled, focus and hover ignored") << false << false << true << true << "#14232b"
                                                           << "#71838d" << 1.0 << "#34444e"
                                                           << "#a7bac5";
    }

    void focusActionButtonColors() {
        QFETCH(bool, enabled);
        QFETCH(bool, highlighted);
        QFETCH(bool, hovered);
        QFETCH(bool, focused);
        QFETCH(QString, background);
        QFETCH(QString, foreground);
        QFETCH(double, borderWidth);
        QFETCH(QString, borderColor);
        QFETCH(QString, subtitle);

        const FocusActionButtonColors c =
            solv::ui::focusActionButtonColors(enabled, highlighted, hovered, focused);
        // Colours are compared as #AARRGGBB names, so a difference in alpha also fails, and a
        // table colour written without alpha counts as opaque.
        QCOMPARE(c.background.name(QColor::HexArgb), QColor(background).name(QColor::HexArgb));
        QCOMPARE(c.foreground.name(QColor::HexArgb), QColor(foreground).name(QColor::HexArgb));
        QCOMPARE(c.borderWidth, borderWidth);
        // When there is no border, only a zero alpha is required; the RGB part may be anything.
        if (borderColor.isEmpty())
            QCOMPARE(c.borderColor.alpha(), 0);
        else
            QCOMPARE(c.borderColor.name(QColor::HexArgb), QColor(borderColor).name(QColor::HexArgb));
        QCOMPARE(c.subtitleColor.name(QColor::HexArgb), QColor(subtitle).name(QColor::HexArgb));
    }

    void focusChipColors() {
        const FocusChipColors selected = solv::ui::focusChipColors(true);
        QCOMPARE(selected.background.name(QColor::HexArgb), "#ff16372f");
        QCOMPARE(selected.border.name(QColor::HexArgb), "#ff2c6756");
        QCOMPARE(selected.text.name(QColor::HexArgb), "#ff43e8bb");

        const FocusChipColors plain = solv::ui::focusChipColors(false);
        // The plain chip background is translucent, so the RGB part is compared on its own and the
        // alpha only to within 0.005, because 8-bit alpha cannot hold 0.46 exactly (117/255 ≈
        // 0.459).
        QCOMPARE(plain.background.name(QColor::HexRgb), "#16232d");
        QVERIFY(qAbs(plain.background.alphaF() - 0.46) < 0.005);
        QCOMPARE(plain.border.name(QColor::HexArgb), "#ff30404b");
        QCOMPARE(plain.text.name(QColor::HexArgb), "#ffbacbd5");
    }
};

// QTEST_GUILESS_MAIN creates only a core application, since none of these helpers needs a window.
QTEST_GUILESS_MAIN(ViewHelpersTest)
#include "view_helpers_test.moc"
