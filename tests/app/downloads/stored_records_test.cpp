// Records users already have on disk, in the format written today: the recents, the favourites and
// the saved-download history read back to the same values and are written again byte for byte.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "app/downloads/saved_download_history.h"
#include "app/library/library_entries.h"

using namespace solv::downloads;
using solv::library::FavoriteEntry;
using solv::library::RecentPlaybackEntry;

namespace {

// The stored elements of a fixture file: a JSON array of the texts the preferences hold.
QStringList storedElements(const QString& path) {
    // Reads the fixture file from the test data folder found by QFINDTESTDATA.
    QFile file(path);
    // A missing or unreadable file gives an empty list, so the test fails on its size check rather
    // than here.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList elements;
    // If the text is not a JSON array, the loop sees no elements. An element that is not a string
    // becomes an empty string.
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) elements.append(value.toString());
    return elements;
}

}  // namespace

class StoredRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Each stored recent entry must parse and then be written back as exactly the same text, so
    // key order and number format must match.
    void recents() {
        const QStringList stored = storedElements(QFINDTESTDATA("stored_records/recents.json"));
        QCOMPARE(stored.size(), 2);
        for (const QString& text : stored) {
            const std::optional<RecentPlaybackEntry> entry = RecentPlaybackEntry::fromJsonText(text);
            // Prints the stored text that failed to parse.
            QVERIFY2(entry, qPrintable(text));
            QCOMPARE(entry->toJsonText(), text);
        }
        // The first element is a film with network sources and a saved position of 1500 ms, and no
        // series.
        const RecentPlaybackEntry film = *RecentPlaybackEntry::fromJsonText(stored.at(0));
        QCOMPARE(film.source.title, QStringLiteral("Tide"));
        QCOMPARE(film.source.thumbnailUrl, QStringLiteral("https://img.example/tide.jpg"));
        QCOMPARE(film.telegramSourceUrl, QStringLiteral("https://t.me/films/7"));
        QCOMPARE(film.ingestBaseUrl, QStringLiteral("http://127.0.0.1:8765"));
        QCOMPARE(film.positionMs, qint64(1500));
        QVERIFY(!film.source.seriesPlayback);
        // The second element is a local-file episode whose series data names the episode's source
        // link.
        const RecentPlaybackEntry episode = *RecentPlaybackEntry::fromJsonText(stored.at(1));
        QCOMPARE(episode.source.thumbnailBase64, QStringLiteral("iVBORw0KGgo="));
        QVERIFY(episode.localFile);
        QVERIFY(episode.source.seriesPlayback);
        QCOMPARE(episode.source.seriesPlayback->seriesId(), QStringLiteral("s1"));
        QCOMPARE(episode.source.seriesPlayback->currentEpisode().telegramUrl,
                 QStringLiteral("https://t.me/nighttrain/2"));
    }

    // The single stored favourite must round-trip to the same text and keep its id, poster and
    // link.
    void favorites() {
        const QStringList stored = storedElements(QFINDTESTDATA("stored_records/favorites.json"));
        QCOMPARE(stored.size(), 1);
        const std::optional<FavoriteEntry> entry = FavoriteEntry::fromJsonText(stored.first());
        QVERIFY(entry);
        // Prints the rewritten text when it differs, so the mismatch can be seen.
        QVERIFY2(entry->toJsonText() == stored.first(), qPrintable(entry->toJsonText()));
        QCOMPARE(entry->media.id, QStringLiteral("m7"));
        QCOMPARE(entry->media.posterUrl, QStringLiteral("https://img.example/tide.jpg"));
        QCOMPARE(entry->media.telegramUrl, QStringLiteral("https://t.me/films/7"));
    }

    // Four stored records: the first three are JSON and the fourth is in the older text form.
    void downloadHistory() {
        const QStringList stored = storedElements(QFINDTESTDATA("stored_records/download_history.json"));
        QCOMPARE(stored.size(), 4);
        // The JSON records come back as written; the oldest text form is read, and written as JSON.
        for (const QString& text : stored.first(3)) {
            const std::optional<SavedDownload> record = SavedDownload::parse(text);
            QVERIFY2(record, qPrintable(text));
            // toJson must give back exactly the stored text.
            QCOMPARE(record->toJson(), text);
        }
        // An episode record: series data with episode index 1, content scope "episode", and not
        // legacy.
        const SavedDownload episode = *SavedDownload::parse(stored.at(0));
        QCOMPARE(episode.source.title, QStringLiteral("Night Train - Episode 2"));
        QCOMPARE(episode.source.thumbnailUrl, QStringLiteral("https://img.example/nt.jpg"));
        QCOMPARE(episode.source.sourceUrl, QStringLiteral("https://t.me/nighttrain/2"));
        QCOMPARE(episode.source.mediaId, QStringLiteral("s1"));
        QCOMPARE(episode.contentScope, QStringLiteral("episode"));
        QCOMPARE(episode.fileSize, qint64(9000));
        QVERIFY(episode.source.seriesPlayback);
        QCOMPARE(episode.source.seriesPlayback->episodeIndex(), 1);
        QVERIFY(!episode.isLegacy());
        // A film record with an inline thumbnail and no series.
        const SavedDownload film = *SavedDownload::parse(stored.at(1));
        QCOMPARE(film.source.thumbnailBase64, QStringLiteral("iVBORw0KGgo="));
        QCOMPARE(film.source.mediaId, QStringLiteral("m7"));
        QVERIFY(!film.source.seriesPlayback);
        // The third record is in JSON yet still counts as legacy.
        QVERIFY(SavedDownload::parse(stored.at(2))->isLegacy());

        // The old text form must still parse to a title, a path and the legacy flag. It is not
        // compared with toJson, because its rewrite is JSON.
        const std::optional<SavedDownload> old = SavedDownload::parse(stored.at(3));
        QVERIFY(old);
        QCOMPARE(old->source.title, QStringLiteral("Old film"));
        QCOMPARE(old->path, QStringLiteral("/vault/old.vesk"));
        QVERIFY(old->isLegacy());
    }
};

// Builds the test without a GUI application; none of these checks needs one.
QTEST_GUILESS_MAIN(StoredRecordsTest)
#include "stored_records_test.moc"
