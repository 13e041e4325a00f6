/*
 * Tests SavedDownloadIndex::findSavedCopies against RecordedHistory, an in-memory SavedCopySource
 * that counts reads of the history and vault checks for each path. The cases check which copy wins
 * for a request (a newer vault copy from the same source, then an older one, then one of the same
 * title), that each file is checked at most once across many identities, that an empty request
 * list reads nothing, and that a failed read ends the lookup.
 */
#include "app/downloads/saved_download_index.h"
#include "tests/app/media/identity_fixtures.h"
#include "tests/support/coro_wait.h"

#include <QTest>

#include <stdexcept>

using namespace solv::downloads;
using namespace solv::media;
using namespace solv::downloads::testing;

namespace {

// A history in memory that counts how often it is read and each file is checked.
class RecordedHistory final : public SavedCopySource {
public:
    // The records are returned as they are, in the order stored.
    QList<SavedCopyRecord> records;
    // The paths that isVaultFile reports as vault files.
    QSet<QString> vaultFiles;
    bool failRead = false;
    int reads = 0;
    // How many times each path was checked, keyed by path.
    QHash<QString, int> checks;

    QCoro::Task<QList<SavedCopyRecord>> readSavedDownloads() override {
        ++reads;
        // The throw happens inside the coroutine, so the error surfaces where the task is awaited.
        if (failRead) throw std::runtime_error("preferences unavailable");
        co_return records;
    }
    QCoro::Task<bool> isVaultFile(QString path) override {
        ++checks[path];
        co_return vaultFiles.contains(path);
    }
};

// Times on one fixed day that differ only by minute, so a larger minute is newer.
QDateTime at(int minute) {
    return QDateTime(QDate(2026, 3, 1), QTime(10, minute));
}

// A movie record with the given source and title id, saved at minute.
SavedCopyRecord film(const QString& path, int minute, const QString& source, const QString& mediaId = "m1") {
    return {path, at(minute), {"movie", {.mediaId = mediaId, .sourceUrl = source}}};
}

QHash<QString, SavedCopyMatch> find(const std::shared_ptr<RecordedHistory>& history,
                                    QList<MediaRequestIdentity> identities) {
    // Runs the lookup to completion on a fresh index over the given history.
    return solv::testing::waitFor(SavedDownloadIndex(history).findSavedCopies(std::move(identities)));
}

}  // namespace

class SavedDownloadIndexTest : public QObject {
    Q_OBJECT

private slots:
    void bestVaultCopy_data() {
        QTest::addColumn<QStringList>("vaultFiles");
        QTest::addColumn<QString>("path");  // "" for no entry

        // Precedence: a same-source vault copy, newest first; then a copy with the same title id
        // from another source; with no vault file there is no entry.
        QTest::newRow("same source, newest") << QStringList{"new", "old", "title"} << "new";
        QTest::newRow("newer one is no vault file: the older") << QStringList{"old", "title"} << "old";
        QTest::newRow("no same-source copy: the same title") << QStringList{"title"} << "title";
        QTest::newRow("no vault file") << QStringList{"unrelated"} << "";
    }

    void bestVaultCopy() {
        QFETCH(QStringList, vaultFiles);
        QFETCH(QString, path);

        auto history = std::make_shared<RecordedHistory>();
        // Stored out of order: the lookup orders by time itself.
        history->records = {film("old", 1, kFilmSource), film("unrelated", 9, kFilmSource, "m2"),
                            film("title", 8, kOtherSource), film("new", 5, kFilmSource)};
        // Only the paths named in the row count as vault files.
        history->vaultFiles = {vaultFiles.begin(), vaultFiles.end()};

        const MediaRequestIdentity request = filmRequest();
        const auto matches = find(history, {request});
        QCOMPARE(matches.value(request.key()).path, path);
        QCOMPARE(matches.contains(request.key()), !path.isEmpty());
        // unrelated has another title id, so its file is never checked.
        QVERIFY(!history->checks.contains("unrelated"));
    }

    void eachFileIsCheckedOnceAcrossIdentities() {
        auto history = std::make_shared<RecordedHistory>();
        history->records = {
            film("gone", 2, kFilmSource),
            film("film", 1, kFilmSource),
            {"episode",
             at(3),
             {"episode", {.mediaId = "s1", .sourceUrl = kEpisode1Source, .seriesPlayback = series(0)}}}};
        history->vaultFiles = {"film", "episode"};

        const auto request = filmRequest();
        const auto spelledOtherwise = filmRequest(" HTTPS://CDN.example/film.mp4 ");
        const auto episode = episodeRequest(0);
        const auto laterEpisode = episodeRequest(1);
        // The list mixes a repeat of one request and a spelling with padding and upper case that
        // has its own key yet reaches the same film.
        const auto matches = find(history, {request, episode, spelledOtherwise, laterEpisode, request});

        // Three keys match: request, the other spelling and episode; the later episode finds no
        // copy.
        QCOMPARE(matches.size(), 3);
        QCOMPARE(matches.value(request.key()), (SavedCopyMatch{"film", std::nullopt}));
        QCOMPARE(matches.value(spelledOtherwise.key()).path, "film");
        QCOMPARE(matches.value(episode.key()), (SavedCopyMatch{"episode", series(0)}));
        QVERIFY(!matches.contains(laterEpisode.key()));
        // Each path is checked exactly once, including gone, which is not a vault file.
        QCOMPARE(history->checks, (QHash<QString, int>{{"gone", 1}, {"film", 1}, {"episode", 1}}));
    }

    void noIdentitiesReadNothing() {
        auto history = std::make_shared<RecordedHistory>();
        history->failRead = true;
        // An empty request list returns at once, without reading, so the failing read never runs.
        QVERIFY(find(history, {}).isEmpty());
        QCOMPARE(history->reads, 0);
    }

    void readFailureEndsTheLookup() {
        auto history = std::make_shared<RecordedHistory>();
        history->failRead = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, find(history, {filmRequest()}));
    }

    void withoutHistoryNothingIsSaved() {
        // A history with no records gives no matches for any request.
        const SavedDownloadIndex index(std::make_shared<RecordedHistory>());
        QVERIFY(solv::testing::waitFor(index.findSavedCopies({filmRequest(), episodeRequest()})).isEmpty());
    }
};

QTEST_GUILESS_MAIN(SavedDownloadIndexTest)
#include "saved_download_index_test.moc"
