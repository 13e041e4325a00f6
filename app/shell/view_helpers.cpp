/*
 * Formatting and layout helpers for the shell's views: local calendar dates, byte sizes, text
 * styles that raise the line height for Myanmar script, parsing of stored ISO-style timestamps,
 * page padding, poster sizes and colour sets for focusable buttons and chips. The free functions
 * in solv::shell hold all the logic and keep no state. The ViewHelpers members forward to them;
 * textStyle is the one exception, building a TextStyle from plain numbers first.
 */
#include "view_helpers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace solv::shell {

namespace {

// Serves as both the default and the floor for Myanmar text, so a style can raise the line height
// but never lower it below this.
constexpr double kMyanmarLineHeight = 1.55;

// Takes whole code points, so callers must join surrogate pairs first. All three ranges are
// inclusive at both ends.
bool isMyanmarCodePoint(char32_t c) {
    return (c >= 0x1000 && c <= 0x109F) || (c >= 0xA9E0 && c <= 0xA9FF) || (c >= 0xAA60 && c <= 0xAA7F);
}

// Timestamps use astronomical year numbering (0 is 1 BC); QDate has no year 0.
int qtYearFromIso(int year) {
    // ISO year 0 becomes Qt year -1 and ISO -1 becomes Qt -2. Positive years pass through
    // unchanged.
    return year <= 0 ? year - 1 : year;
}
// The inverse of qtYearFromIso, so Qt year -1 prints as year 0.
int isoYearFromQt(int year) {
    return year < 0 ? year + 1 : year;
}

}  // namespace

// An invalid value gives an empty string. Other time specs are converted to local time first, so
// the day shown is the local calendar day. Month and day are zero-padded to two digits (3 becomes
// "03"), but the year is not padded.
QString formatDate(const QDateTime& dateTime) {
    if (!dateTime.isValid()) return {};
    const QDate date = (dateTime.timeSpec() == Qt::LocalTime ? dateTime : dateTime.toLocalTime()).date();
    return QStringLiteral("%1-%2-%3")
        .arg(isoYearFromQt(date.year()))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Steps are powers of 1024, and GB is the top unit. Example: 1536 gives 1536/1024 = 1.5, printed
// as "1.5 KB". Anything under 1024, negatives included, prints as the exact integer with " B".
QString formatByteSize(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    const double k = static_cast<double>(bytes) / 1024.0;
    if (k < 1024.0) return QString::number(k, 'f', 1) + QStringLiteral(" KB");
    const double m = k / 1024.0;
    if (m < 1024.0) return QString::number(m, 'f', 1) + QStringLiteral(" MB");
    return QString::number(m / 1024.0, 'f', 1) + QStringLiteral(" GB");
}

// Walks UTF-16 units. A valid high/low pair is joined into one code point and its second unit is
// skipped. A lone surrogate is tested as its own value, which lies outside every Myanmar range.
// Empty text gives false.
bool containsMyanmarScript(const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (isMyanmarCodePoint(c)) return true;
    }
    return false;
}

// The fallback family is replaced for every text. The line height changes only for Myanmar text:
// unset becomes 1.55, 1.2 is raised to 1.55, and 1.8 is kept.
TextStyle myanmarAwareTextStyle(const QString& text, TextStyle style) {
    style.fontFamilyFallback = {QStringLiteral("Padauk")};
    if (containsMyanmarScript(text))
        style.lineHeight = std::max(style.lineHeight.value_or(kMyanmarLineHeight), kMyanmarLineHeight);
    return style;
}

std::optional<QDateTime> tryParseStoredTimestamp(const QString& text) {
    // [0-9], not \d: QRegularExpression matches any Unicode digit with \d.
    static const QRegularExpression grammar(
        QStringLiteral(R"(^([+-][0-9]{6}|[0-9]{4})-?([0-9]{2})-?([0-9]{2}))"
                       R"((?:[Tt ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?)"
                       R"(([zZ]|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$)"));
    // Time and zone are optional only as a whole: a zone can appear only after a time, so a bare
    // date is read as local midnight.
    const QRegularExpressionMatch m = grammar.match(text);
    if (!m.hasMatch()) return std::nullopt;

    // A group that took no part in the match is empty, and toInt gives 0 for it. Absent minutes
    // and seconds therefore count as zero.
    const auto number = [&m](int group) { return m.capturedView(group).toInt(); };
    // QDate rejects out-of-range months and days, such as month 13 or day 31 in a 30-day month,
    // and the parse then yields nothing.
    const QDate date(qtYearFromIso(number(1)), number(2), number(3));
    if (!date.isValid()) return std::nullopt;

    // Fractions finer than a millisecond are cut off, never rounded into the next second.
    const QString fraction = m.captured(7).left(3).leftJustified(3, QLatin1Char('0'));
    // Example: fraction "5" is padded to "500" ms, "123456" is cut to "123", and no fraction
    // becomes "000". An hour of 24 makes QTime invalid.
    const QTime time(number(4), number(5), number(6), fraction.toInt());
    if (!time.isValid()) return std::nullopt;

    if (m.capturedLength(8) == 0) {
        const QDateTime localTime(date, time, Qt::LocalTime);
        if (localTime.isValid()) return localTime;
        // A wall time skipped by a daylight-saving jump (QDateTime calls it invalid): read it
        // with the offset in force before the jump, so 02:30 in a 02:00→03:00 gap is 03:30.
        const QDateTime fieldsAsUtc(date, time, Qt::UTC);
        // Assumes the offset a day earlier is the one in force before the jump.
        const int offsetBefore = fieldsAsUtc.addDays(-1).toLocalTime().offsetFromUtc();
        return fieldsAsUtc.addSecs(-offsetBefore).toLocalTime();
    }

    int offsetSeconds = 0;
    // "Z" leaves group 9 empty, so the offset stays 0. A missing minutes part counts as 0.
    if (m.capturedLength(9) > 0) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.capturedView(9) == u'-' ? -1 : 1);
    }
    // Example: 12:00 with "+05:30" gives 19800 s, and the result is 06:30 in UTC. Results with an
    // explicit zone are UTC values, while zone-less ones are local.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

double pageSidePadding(double width) {
    // Example: width 1400 gives content 1220 and margin 34, so (1400-1220)/2+34 = 124. Width 1000
    // gives content 1040, which is wider than the page, so only the margin 28 applies. Below 900
    // the content equals the width and the result is 18.
    const double contentWidth = width >= 1700 ? 1480 : width >= 1280 ? 1220 : width >= 900 ? 1040 : width;
    const double margin = width >= 1280 ? 34 : width >= 900 ? 28 : 18;
    return width > contentWidth ? (width - contentWidth) / 2 + margin : margin;
}

int posterTitleBlockHeight(double textScale) {
    const double fontSize = 13 * textScale;
    // Two lines at 1.55 times the font size, rounded up, plus 4. At scale 1: 13*1.55*2 = 40.3,
    // rounded to 41, giving 45.
    return static_cast<int>(std::ceil(fontSize * 1.55 * 2)) + 4;
}

double posterCardHeight(double imageHeight, double textScale) {
    // Example: image 200 at scale 1 gives 200+9+45+2 = 256.
    return imageHeight + 9 + posterTitleBlockHeight(textScale) + 2;
}

FocusActionButtonColors focusActionButtonColors(bool enabled, bool highlighted, bool hovered, bool focused) {
    // A disabled button cannot hold focus, whatever the caller passes.
    focused = focused && enabled;

    FocusActionButtonColors c;
    // Background and foreground follow a fixed precedence: disabled, then highlighted, then hover
    // or focus, then the resting look.
    if (!enabled) {
        c.background = QColor(0x14, 0x23, 0x2B);
        c.foreground = QColor(0x71, 0x83, 0x8D);
    } else if (highlighted) {
        c.background = QColor(0x43, 0xE8, 0xBB);
        c.foreground = QColor(0x06, 0x39, 0x2B);
    } else if (hovered || focused) {
        c.background = QColor(0x23, 0x42, 0x39);
        c.foreground = QColor(Qt::white);
    } else {
        c.background = QColor(0x14, 0x24, 0x2E);
        c.foreground = QColor(Qt::white);
    }

    // The border depends only on focus and highlight. A focused button gets 2 px, a highlighted
    // unfocused one gets none, and every other button gets 1 px, disabled ones included.
    if (focused) {
        c.borderWidth = 2;
        c.borderColor = highlighted ? QColor(Qt::white) : QColor(0x43, 0xE8, 0xBB);
    } else if (highlighted) {
        c.borderWidth = 0;
        c.borderColor = QColor(Qt::transparent);
    } else {
        c.borderWidth = 1;
        c.borderColor = QColor(0x34, 0x44, 0x4E);
    }

    // Depends only on highlighted, so a disabled highlighted button still gets the highlighted
    // subtitle colour.
    c.subtitleColor = highlighted ? QColor(0x24, 0x5A, 0x4C) : QColor(0xA7, 0xBA, 0xC5);
    return c;
}

FocusChipColors focusChipColors(bool selected) {
    FocusChipColors c;
    if (selected) {
        c.background = QColor(0x16, 0x37, 0x2F);
        c.border = QColor(0x2C, 0x67, 0x56);
        c.text = QColor(0x43, 0xE8, 0xBB);
    } else {
        c.background = QColor(0x16, 0x23, 0x2D);
        // Only the unselected chip's background is translucent. Its border and text stay opaque.
        c.background.setAlphaF(0.46f);
        c.border = QColor(0x30, 0x40, 0x4B);
        c.text = QColor(0xBA, 0xCB, 0xD5);
    }
    return c;
}

QString ViewHelpers::formatDate(const QDateTime& dateTime) {
    return shell::formatDate(dateTime);
}

QString ViewHelpers::formatByteSize(qint64 bytes) {
    return shell::formatByteSize(bytes);
}

bool ViewHelpers::containsMyanmarScript(const QString& text) {
    return shell::containsMyanmarScript(text);
}

TextStyle ViewHelpers::myanmarAwareTextStyle(const QString& text, const TextStyle& style) {
    return shell::myanmarAwareTextStyle(text, style);
}

TextStyle ViewHelpers::textStyle(const QString& text, double fontSize, int fontWeight, double lineHeight) {
    TextStyle style;
    style.fontSize = fontSize;
    style.fontWeight = fontWeight;
    // Zero or a negative line height leaves it unset. Myanmar text then gets 1.55, and other text
    // keeps the style's default.
    if (lineHeight > 0) style.lineHeight = lineHeight;
    return shell::myanmarAwareTextStyle(text, style);
}

QVariant ViewHelpers::tryParseStoredTimestamp(const QString& text) {
    const std::optional<QDateTime> parsed = shell::tryParseStoredTimestamp(text);
    // Unparsable text gives a null QVariant rather than an invalid QDateTime.
    return parsed ? QVariant(*parsed) : QVariant();
}

double ViewHelpers::pageSidePadding(double width) {
    return shell::pageSidePadding(width);
}

int ViewHelpers::posterTitleBlockHeight(double textScale) {
    return shell::posterTitleBlockHeight(textScale);
}

double ViewHelpers::posterCardHeight(double imageHeight, double textScale) {
    return shell::posterCardHeight(imageHeight, textScale);
}

FocusActionButtonColors ViewHelpers::focusActionButtonColors(bool enabled, bool highlighted, bool hovered,
                                                             bool focused) {
    return shell::focusActionButtonColors(enabled, highlighted, hovered, focused);
}

FocusChipColors ViewHelpers::focusChipColors(bool selected) {
    return shell::focusChipColors(selected);
}

}  // namespace solv::shell
