/*
 * Formats dates and byte sizes, cuts text without splitting surrogate pairs, finds Myanmar code
 * points and parses ISO 8601 timestamps. Parsing first tries a hand-written reader for the common
 * UTC form and falls back to a cached regular expression only when that reader reports a different
 * shape. Both paths pass the year through the same year helpers, so year 0 survives the trip to
 * QDate and back.
 */
#include "app/ui/text_helpers.h"

#include <QRegularExpression>

#include <algorithm>

namespace solv::ui {

namespace {

bool isMyanmarCodePoint(char32_t c) {
    return (c >= 0x1000 && c <= 0x109F) || (c >= 0xA9E0 && c <= 0xA9FF) || (c >= 0xAA60 && c <= 0xAA7F);
}

// Timestamps use astronomical year numbering (0 is 1 BC); QDate has no year 0.
int qtYearFromIso(int year) {
    // Year 0 becomes QDate year -1 and -5 becomes -6, while positive years pass through;
    // isoYearFromQt undoes this, so QDate year -1 prints as 0.
    return year <= 0 ? year - 1 : year;
}
int isoYearFromQt(int year) {
    return year < 0 ? year + 1 : year;
}

}  // namespace

QString formatDate(const QDateTime& dateTime) {
    if (!dateTime.isValid()) return {};
    // A local date-time is used as it is; one in UTC or at an offset is moved to the local zone
    // first, which can change the day.
    const QDate date = (dateTime.timeSpec() == Qt::LocalTime ? dateTime : dateTime.toLocalTime()).date();
    return QStringLiteral("%1-%2-%3")
        .arg(isoYearFromQt(date.year()))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString formatByteSize(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    // Each unit divides by 1024 and keeps one decimal: 1536 bytes gives "1.5 KB", and 1023 stays
    // "1023 B".
    const double k = static_cast<double>(bytes) / 1024.0;
    if (k < 1024.0) return QString::number(k, 'f', 1) + QStringLiteral(" KB");
    const double m = k / 1024.0;
    if (m < 1024.0) return QString::number(m, 'f', 1) + QStringLiteral(" MB");
    return QString::number(m / 1024.0, 'f', 1) + QStringLiteral(" GB");
}

QString cutToLength(const QString& text, qsizetype maxLength) {
    if (text.size() <= maxLength) return text;
    // A negative maxLength cuts to the empty string. text.at(length) below is in range because the
    // text is longer than maxLength.
    qsizetype length = std::max<qsizetype>(maxLength, 0);
    // A high surrogate whose low half would be cut off is dropped too: "a" plus one emoji (3
    // units) cut to 2 gives "a".
    if (length > 0 && text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate()) --length;
    return text.left(length);
}

bool containsMyanmarScript(const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text.at(i).unicode();
        // A valid pair is read as one code point and both units are consumed; a lone surrogate is
        // tested as its own unit, which lies outside all three ranges.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (isMyanmarCodePoint(c)) return true;
    }
    return false;
}

namespace {

// Digits at [from, from + count), or -1 when any is not an ASCII digit.
int asciiDigits(QStringView text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "yyyy-MM-ddThh:mm:ss[.fraction]Z", the form servers send nearly always, read without the
// regular expression; none when the text has another form, else what the full grammar gives.
std::optional<std::optional<QDateTime>> tryParseUtcTimestamp(QStringView text) {
    constexpr qsizetype kSeconds = 19;
    // An outer none means the text has another shape and the grammar must read it. An outer value
    // holding an empty inner one means the shape fit but a field is out of range, and the caller
    // returns none without the regex. A length of at least 20 makes every index up to 18 valid.
    if (text.size() < kSeconds + 1 || text.back() != u'Z') return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = asciiDigits(text, 0, 4);
    const int month = asciiDigits(text, 5, 2);
    const int day = asciiDigits(text, 8, 2);
    const int hour = asciiDigits(text, 11, 2);
    const int minute = asciiDigits(text, 14, 2);
    const int second = asciiDigits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    int millisecond = 0;
    // Digits after the '.' and before the 'Z'; this is -1 for the bare 20-unit form, where it is
    // not used.
    const qsizetype fractionDigits = text.size() - kSeconds - 2;
    if (text.size() > kSeconds + 1) {
        if (text[kSeconds] != u'.' || fractionDigits < 1) return std::nullopt;
        for (qsizetype i = 0; i < fractionDigits; ++i) {
            const int digit = asciiDigits(text, kSeconds + 1 + i, 1);
            if (digit < 0) return std::nullopt;
            // Only the first three digits count, and shorter fractions are scaled up: ".5" gives
            // 500 ms and ".12345" gives 123.
            if (i < 3) millisecond = millisecond * 10 + digit;
        }
        for (qsizetype i = fractionDigits; i < 3; ++i) millisecond *= 10;
    }
    const QDate date(qtYearFromIso(year), month, day);
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid()) return std::optional<QDateTime>();
    return std::optional(QDateTime(date, time, Qt::UTC));
}

}  // namespace

std::optional<QDateTime> tryParseStoredTimestamp(const QString& text) {
    if (const auto utc = tryParseUtcTimestamp(text)) return *utc;
    // [0-9], not \d: QRegularExpression matches any Unicode digit with \d.
    static const QRegularExpression grammar(
        QStringLiteral(R"(^([+-][0-9]{6}|[0-9]{4})-?([0-9]{2})-?([0-9]{2}))"
                       R"((?:[Tt ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?)"
                       R"(([zZ]|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$)"));
    const QRegularExpressionMatch m = grammar.match(text);
    if (!m.hasMatch()) return std::nullopt;

    // A group that took no part captures nothing and reads as 0, so a date alone gets 00:00:00.000
    // and an offset without minutes gets :00.
    const auto number = [&m](int group) { return m.capturedView(group).toInt(); };
    const QDate date(qtYearFromIso(number(1)), number(2), number(3));
    if (!date.isValid()) return std::nullopt;

    // Fractions finer than a millisecond are cut off, never rounded into the next second.
    const QString fraction = m.captured(7).left(3).leftJustified(3, QLatin1Char('0'));
    const QTime time(number(4), number(5), number(6), fraction.toInt());
    if (!time.isValid()) return std::nullopt;

    if (m.capturedLength(8) == 0) {
        const QDateTime localTime(date, time, Qt::LocalTime);
        if (localTime.isValid()) return localTime;
        // A wall time skipped by a daylight-saving jump (QDateTime calls it invalid): read it
        // with the offset in force before the jump, so 02:30 in a 02:00→03:00 gap is 03:30.
        const QDateTime fieldsAsUtc(date, time, Qt::UTC);
        const int offsetBefore = fieldsAsUtc.addDays(-1).toLocalTime().offsetFromUtc();
        return fieldsAsUtc.addSecs(-offsetBefore).toLocalTime();
    }

    int offsetSeconds = 0;
    if (m.capturedLength(9) > 0) {
        const int hours = number(10);
        const int minutes = number(11);
        // The grammar only limits how many digits the offset fields have, so their ranges are
        // checked here.
        if (hours > 23 || minutes > 59) return std::nullopt;
        // "+05:30" gives 19800 s, so 12:00+05:30 becomes 06:30 UTC; a bare 'Z' leaves the offset
        // at 0.
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.capturedView(9) == u'-' ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

}  // namespace solv::ui
