/*
 * Converts recent-playback and favourite entries to and from the JSON texts kept in the
 * preferences lists, and derives the keys that decide when two recent plays count as the same
 * video. Decoding is lenient: a text that does not parse, lacks a required field or has a bad
 * timestamp is dropped rather than reported, and missing optional fields fall back to defaults.
 * The URL key folds Telegram post links and loopback stream URLs into short forms. The identity
 * key prefers the title, so recents are de-duplicated by title first and by URL only for titles
 * without ASCII letters or digits.
 */
#include "app/library/library_entries.h"

#include <QSet>
#include <QUrl>

#include "app/media/link_rules.h"
#include "app/ui/text_helpers.h"
#include "platform/json/lenient.h"

namespace solv::library {

using json::textOf;

namespace {

// None when the text is not JSON or json::asMap yields no map for it.
std::optional<QVariantMap> parseStoredMap(const QString& text) {
    const std::optional<QVariant> value = json::parseJson(text.toUtf8());
    if (!value) return std::nullopt;
    return json::asMap(*value);
}

std::optional<QDateTime> storedTimestamp(const QVariantMap& map) {
    return ui::tryParseStoredTimestamp(textOf(map, QStringLiteral("savedAt")));
}

// A missing or unreadable field counts as 0 ms.
qint64 storedMilliseconds(const QVariantMap& map, const QString& key) {
    return json::integerOrNumericText(map.value(key)).value_or(0);
}

// Decoded one by one, so an encoded "/" stays inside its segment.
QStringList nonEmptyPathSegments(const QUrl& url) {
    QStringList segments;
    // Splitting the still-encoded path keeps "%2F" inside its segment: "/a%2Fb/c" gives "a/b" and
    // "c".
    for (const QString& raw : url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts)) {
        const QString segment = QUrl::fromPercentEncoding(raw.toUtf8());
        if (!segment.isEmpty()) segments.append(segment);
    }
    return segments;
}

// Lower-cases first, then keeps only a–z and 0–9, so "The Wire: S01!" becomes "thewires01". A
// title written wholly in another script yields an empty text.
QString asciiLettersAndDigits(const QString& text) {
    QString kept;
    for (const QChar c : text.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) kept.append(c);
    }
    return kept;
}

}  // namespace

std::optional<RecentPlaybackEntry> RecentPlaybackEntry::fromJsonText(const QString& text) {
    const std::optional<QVariantMap> map = parseStoredMap(text);
    if (!map) return std::nullopt;
    RecentPlaybackEntry entry;
    entry.url = textOf(*map, QStringLiteral("url"));
    // A whitespace-only url rejects the entry, but a non-blank one is kept untrimmed.
    if (entry.url.trimmed().isEmpty()) return std::nullopt;
    const std::optional<QDateTime> savedAt = storedTimestamp(*map);
    if (!savedAt) return std::nullopt;
    entry.savedAt = *savedAt;
    // Cut like a record's title: the drawer lays it out, whatever the store held.
    entry.source.title = ui::cutToLength(textOf(*map, QStringLiteral("title"), QStringLiteral("Now Playing")),
                                         media::kMaxTitleLength);
    entry.source.thumbnailUrl = textOf(*map, QStringLiteral("thumbnailUrl"));
    entry.source.thumbnailBase64 = textOf(*map, QStringLiteral("thumbnailBase64"));
    entry.telegramSourceUrl = textOf(*map, QStringLiteral("telegramSourceUrl"));
    entry.ingestBaseUrl = textOf(*map, QStringLiteral("ingestBaseUrl"));
    entry.positionMs = storedMilliseconds(*map, QStringLiteral("positionMs"));
    entry.durationMs = storedMilliseconds(*map, QStringLiteral("durationMs"));
    const QVariant localFile = map->value(QStringLiteral("localFile"));
    // Only a JSON boolean true counts; the string "true" or the number 1 gives false.
    entry.localFile = localFile.typeId() == QMetaType::Bool && localFile.toBool();
    entry.source.seriesPlayback =
        media::SeriesPlaybackContext::fromJson(map->value(QStringLiteral("seriesPlayback")));
    return entry;
}

json::OrderedJsonObject RecentPlaybackEntry::toJson() const {
    json::OrderedJsonObject object{
        {QStringLiteral("title"), source.title},
        {QStringLiteral("url"), url},
        {QStringLiteral("savedAt"), formatStoredTimestamp(savedAt)},
        {QStringLiteral("thumbnailUrl"), source.thumbnailUrl},
        {QStringLiteral("thumbnailBase64"), source.thumbnailBase64},
        {QStringLiteral("telegramSourceUrl"), telegramSourceUrl},
        {QStringLiteral("ingestBaseUrl"), ingestBaseUrl},
        {QStringLiteral("positionMs"), positionMs},
        {QStringLiteral("durationMs"), durationMs},
        {QStringLiteral("localFile"), localFile},
    };
    // Written only when present, so entries without series context have no such key.
    if (source.seriesPlayback)
        object.insert(QStringLiteral("seriesPlayback"), QVariant::fromValue(source.seriesPlayback->toJson()));
    return object;
}

QString RecentPlaybackEntry::toJsonText() const {
    return QString::fromUtf8(toJson().toJsonText());
}

std::optional<FavoriteEntry> FavoriteEntry::fromJsonText(const QString& text) {
    const std::optional<QVariantMap> map = parseStoredMap(text);
    if (!map) return std::nullopt;
    const std::optional<QDateTime> savedAt = storedTimestamp(*map);
    const std::optional<QVariantMap> media = json::asMap(map->value(QStringLiteral("media")));
    if (!savedAt || !media) return std::nullopt;
    return FavoriteEntry{media::MediaItem::fromMap(textOf(*media, QStringLiteral("id")), *media), *savedAt};
}

json::OrderedJsonObject FavoriteEntry::toJson() const {
    return {{QStringLiteral("savedAt"), formatStoredTimestamp(savedAt)},
            {QStringLiteral("media"), QVariant::fromValue(media.toJson())}};
}

QString FavoriteEntry::toJsonText() const {
    return QString::fromUtf8(toJson().toJsonText());
}

// An offset or zoned time is converted to UTC and marked "Z", so a time at +02:00 is written two
// hours earlier. A local time keeps its wall-clock value with no suffix.
QString formatStoredTimestamp(const QDateTime& dateTime) {
    // QDateTime keeps milliseconds only, so the microsecond digits never apply.
    QDateTime written = dateTime;
    bool utc = dateTime.timeSpec() == Qt::UTC;
    if (dateTime.timeSpec() == Qt::OffsetFromUTC || dateTime.timeSpec() == Qt::TimeZone) {
        written = dateTime.toUTC();
        utc = true;
    }
    QString text = written.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (utc) text.append(u'Z');
    return text;
}

QString normalizeMediaUrlKey(const QString& url) {
    const QString trimmed = url.trimmed();
    const QUrl parsed(trimmed);
    if (!parsed.isValid()) return trimmed.toLower();
    const QString host = parsed.host().toLower();
    QStringList segments = nonEmptyPathSegments(parsed);

    if (!host.isEmpty() && media::linkHosts().telegram.contains(host)) {
        // The preview form "/s/Channel/42" keeps only "Channel/42", so both link forms of a post
        // share the key "telegram|channel/42". Other paths are joined whole, and the whole key is
        // lower-cased.
        if (segments.size() >= 3 && segments.first() == QLatin1String("s")) segments = segments.mid(1, 2);
        return (QStringLiteral("telegram|") + segments.join(u'/')).toLower();
    }
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")) {
        // The first "stream" or "download" segment decides: the two after it are chat and message,
        // so "/api/stream/777/15?token=x" gives "local-stream|777/15". With fewer than two after
        // it the search stops and the plain key is used.
        for (qsizetype i = 0; i < segments.size(); ++i) {
            if (segments[i] != QLatin1String("stream") && segments[i] != QLatin1String("download")) continue;
            if (i + 2 < segments.size())
                return QStringLiteral("local-stream|") + segments[i + 1] + u'/' + segments[i + 2];
            break;
        }
    }
    return trimmed.toLower();
}

// Any ASCII letter or digit in the title makes it the identity, so two different videos with equal
// titles share one. The source is the Telegram source when it is non-blank, else url.
QString recentIdentityKey(const RecentPlaybackEntry& entry) {
    const QString source = entry.telegramSourceUrl.trimmed().isEmpty() ? entry.url : entry.telegramSourceUrl;
    const QString title = asciiLettersAndDigits(entry.source.title);
    if (!title.isEmpty()) return QStringLiteral("title|") + title;
    return QStringLiteral("url|") + normalizeMediaUrlKey(source);
}

// Any one of the three matches counts. The last one needs a non-blank source on a, so two blank
// sources never match.
bool sameRecentPlayback(const RecentPlaybackEntry& a, const RecentPlaybackEntry& b) {
    if (recentIdentityKey(a) == recentIdentityKey(b)) return true;
    if (normalizeMediaUrlKey(a.url) == normalizeMediaUrlKey(b.url)) return true;
    const QString source = a.telegramSourceUrl.trimmed();
    return !source.isEmpty() && source == b.telegramSourceUrl.trimmed();
}

// The first text of each identity wins, so in a newest-first list the newest play of a title is
// kept.
QList<RecentPlaybackEntry> decodeRecentList(const QStringList& texts) {
    QList<RecentPlaybackEntry> entries;
    QSet<QString> seen;
    for (const QString& text : texts) {
        std::optional<RecentPlaybackEntry> entry = RecentPlaybackEntry::fromJsonText(text);
        if (!entry) continue;
        const QString key = recentIdentityKey(*entry);
        if (seen.contains(key)) continue;
        seen.insert(key);
        entries.append(std::move(*entry));
    }
    return entries;
}

QList<FavoriteEntry> decodeFavoriteList(const QStringList& texts) {
    QList<FavoriteEntry> entries;
    for (const QString& text : texts) {
        if (std::optional<FavoriteEntry> entry = FavoriteEntry::fromJsonText(text))
            entries.append(std::move(*entry));
    }
    return entries;
}

}  // namespace solv::library
