// Text helpers shared by every subsystem (no QML here, so non-view libraries can use them).
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace solv::ui {

// "yyyy-MM-dd" of the local date; a date-time in UTC or at an offset is converted to local time
// first. Empty for an invalid date-time.
[[nodiscard]] QString formatDate(const QDateTime& dateTime);

// "512 B", "1.5 KB", "3.2 MB", "1.0 GB"; GB is the largest unit.
[[nodiscard]] QString formatByteSize(qint64 bytes);

// The text cut to at most maxLength UTF-16 units, never between the halves of a surrogate pair.
[[nodiscard]] QString cutToLength(const QString& text, qsizetype maxLength);

// Any code point in U+1000–U+109F, U+A9E0–U+A9FF or U+AA60–U+AA7F.
[[nodiscard]] bool containsMyanmarScript(const QString& text);

// ISO 8601: a date (yyyy-MM-dd or yyyyMMdd, or a signed six-digit year), optionally 'T' or a
// space and a time (hh, hh:mm, hh:mm:ss, basic forms too) with a fraction of seconds after '.'
// or ',', optionally 'Z' or an offset (±hh, ±hhmm, ±hh:mm). With a zone the result is in UTC,
// without one it is local time; a date alone is local midnight. Anything else, including
// out-of-range fields, gives none.
[[nodiscard]] std::optional<QDateTime> tryParseStoredTimestamp(const QString& text);

}  // namespace solv::ui
