/*
 * Exercises the saved-download history through QtTest: reading and writing stored records in both
 * the JSON object form and the older three-line text form, path keys, the vault-folder check, and
 * the load that repairs the list, converts old files and adopts unlisted vault files. Each slot
 * builds a VaultFixture, arranges its stored list, vault folder and bridge double, then drives the
 * history's coroutines to completion with waitFor. Later slots cover registration, deletion, the
 * queue that runs writers one after another, the lookup through SavedDownloadIndex, and
 * SavedVideoLinker, which lists legacy records and links them to a request. initTestCase must pass
 * before any slot runs.
 */
#include "app/downloads/saved_download_history.h"
#include "tests/app/downloads/history_fixtures.h"
#include "tests/app/media/identity_fixtures.h"
#include "tests/support/coro_wait.h"
#include "tests/support/file_modes.h"

#include "platform/json/json_value.h"

#include <QRegularExpression>

#include <memory>
#include <QTest>

using namespace solv::downloads;
using namespace solv::media;
using namespace solv::downloads::testing;

namespace {

// A fixed save time with a nonzero millisecond part; storedFormRoundTrips expects ".250" in the
// written savedAt text, so this value proves that milliseconds are kept.
const QDateTime kNoon(QDate(2026, 5, 1), QTime(12, 0, 0, 250));

// Collects source titles in list order, so one QCOMPARE can check both which records survived and
// their order.
QStringList titles(const QList<SavedDownload>& records) {
    QStringList out;
    for (const SavedDownload& r : records) out.append(r.source.title);
    return out;
}

// Parses one stored element and returns its top-level map; a parse failure becomes an empty
// QVariant whose map is empty, so later lookups return empty values instead of crashing.
QVariantMap objectOf(const QString& element) {
    return solv::json::parseJson(element.toUtf8()).value_or(QVariant()).toMap();
}

}  // namespace

// Each private slot is one test case; a slot with a _data twin runs once per row, reading that
// row's columns through QFETCH and QTEST.
class SavedDownloadHistoryTest : public QObject {
    Q_OBJECT

private slots:
    // A failed QVERIFY in initTestCase makes QtTest skip every remaining slot, so no test runs
    // without holdToFileModes in place.
    void initTestCase() { QVERIFY(solv::testing::holdToFileModes()); }

    // Rows cover both stored forms; for rows where parses is false, only the missing result is
    // checked and the other columns are unused placeholders.
    void parse_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<QString>("scope");

        // The JSON text of series(1), spliced into a row so that an element carries a real
        // seriesPlayback object.
        const QString context = QString::fromUtf8(series(1).toJson().toJsonText());
        QTest::newRow("object") << R"({"savedAt":"2026-05-01T12:00:00.250","title":"Tide","path":"/v/a.vesk","fileSize":42,"contentScope":"movie"})"
                                << true << "Tide" << "/v/a.vesk" << qint64(42) << "movie";
        // "show" is not a known scope: with a seriesPlayback present the record reads as
        // "episode", and without one (next row) the scope reads empty while the record still
        // parses.
        QTest::newRow("unknown scope with a context reads as episode")
            << QString(R"({"savedAt":"2026-05-01T12:00:00","title":"T","path":"p","contentScope":"show","seriesPlayback":%1})").arg(context)
            << true << "T" << "p" << qint64(0) << "episode";
        QTest::newRow("unknown scope without a context") << R"({"savedAt":"2026-05-01T12:00:00","contentScope":"show"})"
                                                         << true << "" << "" << qint64(0) << "";
        // fileSize is accepted as a JSON integer or as text made only of digits; a real such as
        // 12.0 or text with units reads as 0 rather than rejecting the record.
        QTest::newRow("size as decimal text") << R"({"savedAt":"2026-05-01T12:00:00","fileSize":"1234"})"
                                              << true << "" << "" << qint64(1234) << "";
        QTest::newRow("size as a real reads 0") << R"({"savedAt":"2026-05-01T12:00:00","fileSize":12.0})"
                                                << true << "" << "" << qint64(0) << "";
        QTest::newRow("size as junk text reads 0") << R"({"savedAt":"2026-05-01T12:00:00","fileSize":"12 MB"})"
                                                   << true << "" << "" << qint64(0) << "";
        // A null title or path reads as empty text, yet a number in title (row below) rejects the
        // whole element, so a wrong type is treated more strictly than null.
        QTest::newRow("null texts read empty") << R"({"savedAt":"2026-05-01T12:00:00","title":null,"path":null})"
                                               << true << "" << "" << qint64(0) << "";
        // Whitespace around the object is tolerated, so an element with padding on either side
        // still parses.
        QTest::newRow("blanks around the object") << "  \n{\"savedAt\":\"2026-05-01T12:00:00\",\"title\":\"T\"}  "
                                                  << true << "T" << "" << qint64(0) << "";
        // savedAt is required: a missing key, a null or unreadable text each reject the element.
        QTest::newRow("no time") << R"({"title":"T"})" << false << "" << "" << qint64(0) << "";
        QTest::newRow("null time") << R"({"savedAt":null})" << false << "" << "" << qint64(0) << "";
        QTest::newRow("unreadable time") << R"({"savedAt":"yesterday"})" << false << "" << "" << qint64(0) << "";
        QTest::newRow("title of another type") << R"({"savedAt":"2026-05-01T12:00:00","title":7})"
                                               << false << "" << "" << qint64(0) << "";
        QTest::newRow("broken JSON") << R"({"savedAt":)" << false << "" << "" << qint64(0) << "";
        // The older form is time, title and path on separate lines, with size 0 and an empty
        // scope; everything after the second line feed is the path, so a path containing line
        // feeds survives whole.
        QTest::newRow("older text form") << "2026-05-01T12:00:00\nTide\n/v/a.mp4" << true << "Tide" << "/v/a.mp4"
                                         << qint64(0) << "";
        QTest::newRow("older form keeps line feeds in the path")
            << "2026-05-01T12:00:00\nTide\n/v/odd\nname.vesk" << true << "Tide" << "/v/odd\nname.vesk" << qint64(0) << "";
        // Fewer than three lines or an unreadable first line rejects an older-form element.
        QTest::newRow("older form of two lines") << "2026-05-01T12:00:00\nTide" << false << "" << "" << qint64(0) << "";
        QTest::newRow("older form with a bad time") << "soon\nTide\n/v/a.vesk" << false << "" << "" << qint64(0) << "";
    }

    void parse() {
        QFETCH(QString, element);
        QFETCH(bool, parses);
        const std::optional<SavedDownload> record = SavedDownload::parse(element);
        QCOMPARE(record.has_value(), parses);
        // The field checks run only when parsing succeeded, which is why rejected rows need no
        // real values.
        if (!record) return;
        QTEST(record->source.title, "title");
        QTEST(record->path, "path");
        QTEST(record->fileSize, "fileSize");
        QTEST(record->contentScope, "scope");
    }

    void storedFormRoundTrips() {
        SavedDownload record = savedRecord("Tide", "/v/a.vesk", kNoon);
        // A bare record writes a fixed key order with fileSize 0 and empty thumbnail fields, so
        // its whole text can be compared verbatim.
        const QString bare = record.toJson();
        QCOMPARE(bare, QString(R"({"savedAt":"2026-05-01T12:00:00.250","title":"Tide","path":"/v/a.vesk","fileSize":0,)"
                               R"("thumbnailUrl":"","thumbnailBase64":""})"));

        record.source.seriesPlayback = series(1);
        record.source.sourceUrl = kEpisode2Source;
        record.source.mediaId = "s1";
        record.contentScope = "episode";
        record.fileSize = 9000;
        const QString full = record.toJson();
        // Optional keys also have a fixed place: seriesPlayback comes before originalSourceUrl and
        // mediaId before contentScope, so the written form is stable from one save to the next.
        QVERIFY(full.indexOf("\"seriesPlayback\"") < full.indexOf("\"originalSourceUrl\""));
        QVERIFY(full.indexOf("\"mediaId\"") < full.indexOf("\"contentScope\""));
        // Parsing the full form must give back an equal record, so every field set above survives
        // the round trip.
        QCOMPARE(SavedDownload::parse(full), record);
    }

    void pathKeys_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // Linux file names differ by letter case.
        QTest::newRow("letter case") << "/v/Film.VESK" << "/v/film.vesk" << false;
        // pathKey resolves dot segments and makes relative paths absolute against the current
        // folder, but it keeps letter case.
        QTest::newRow("dot segments") << "/v/x/../film.vesk" << "/v/./film.vesk" << true;
        QTest::newRow("relative to the current folder") << "film.vesk" << QDir::currentPath() + "/film.vesk" << true;
        QTest::newRow("other file") << "/v/film.vesk" << "/v/film2.vesk" << false;
    }

    void pathKeys() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        // Keys are compared, not paths, so two spellings of one file count as the same.
        QTEST(pathKey(a) == pathKey(b), "same");
    }

    // isInsideFolder follows symbolic links to where they really lead, accepts a plain path whose
    // file does not exist yet, and refuses the folder itself and any folder that is missing.
    void onlyFilesInsideTheVault() {
        VaultFixture v;
        QTemporaryDir outside;
        const QString secret = outside.filePath("secret.vesk");
        writeFile(secret, vaultBytes(5000));
        // A link inside the vault that points to a file outside it.
        QVERIFY(QFile::link(secret, v.vaultPath("link.vesk")));
        // A link outside the vault that points to a real vault file.
        QVERIFY(QFile::link(v.vaultFile("real.vesk"), outside.filePath("in.vesk")));
        // A link in the vault whose target does not exist.
        QVERIFY(QFile::link(outside.filePath("gone"), v.vaultPath("dangling.vesk")));

        QVERIFY(isInsideFolder(v.vaultPath("real.vesk"), v.folder));
        QVERIFY(isInsideFolder(v.vaultPath("not-yet.vesk"), v.folder));
        QVERIFY(!isInsideFolder(v.folder + "/../secret.vesk", v.folder));
        QVERIFY(!isInsideFolder(secret, v.folder));
        QVERIFY(!isInsideFolder(v.vaultPath("link.vesk"), v.folder));  // points outside
        QVERIFY(!isInsideFolder(outside.filePath("in.vesk"), v.folder));  // lies outside
        QVERIFY(!isInsideFolder(v.vaultPath("dangling.vesk"), v.folder));
        QVERIFY(!isInsideFolder(v.folder, v.folder));
        QVERIFY(!isInsideFolder(v.vaultPath("a.vesk"), v.root.filePath("missing")));
    }

    void loadRepairsTheList() {
        VaultFixture v;
        QTemporaryDir outside;
        const QString foreign = outside.filePath("foreign.vesk");
        writeFile(foreign, vaultBytes(1000));
        writeFile(v.vaultPath("old.mp4"), QByteArray(3000, 'p'));
        // 1023 bytes is one under the 1024-byte limit that adoption_data accepts, so the load
        // deletes this file as too short.
        const QString shortFile = v.vaultFile("short.vesk", 1023);

        // vaultFile creates a 4000-byte file, and the load must report that size in place of the 0
        // set below.
        SavedDownload kept = savedRecord("kept", v.vaultFile("kept.vesk", 4000));
        kept.fileSize = 0;  // unknown: the load fills it in
        // Seven elements: a kept record, unreadable text, a short file, a missing file, an
        // older-form mp4, an older-form file that vanished, and a file outside the vault.
        v.setStored({
            kept.toJson(),
            "not a record",
            savedRecord("short", shortFile).toJson(),
            savedRecord("gone", v.vaultPath("gone.vesk")).toJson(),
            "2026-04-01T09:00:00\nold\n" + v.vaultPath("old.mp4"),
            "2026-04-01T09:00:00\nvanished\n" + v.vaultPath("vanished.MKV"),
            savedRecord("foreign", foreign).toJson(),
        });

        const QList<SavedDownload> loaded = solv::testing::waitFor(v.history.loadSavedDownloads());
        // Only kept and old survive, in stored order; the unreadable, short, missing, vanished and
        // foreign entries are dropped.
        QCOMPARE(titles(loaded), (QStringList{"kept", "old"}));
        QCOMPARE(loaded.at(0).fileSize, 4000);
        // old.mp4 is converted through the bridge, and the record now names the .vesk file that
        // results.
        QCOMPARE(loaded.at(1).path, v.vaultPath("old.vesk"));
        QCOMPARE(v.bridge.migrated, QStringList{v.vaultPath("old.mp4")});
        // A too-short file inside the vault is deleted from disk, not only from the list.
        QVERIFY(!QFile::exists(shortFile));
        QVERIFY(QFile::exists(foreign));  // not ours to delete, even when short
        // The repaired list is stored; the unreadable element goes with it.
        QCOMPARE(v.stored().size(), 2);
        // Element 1 is the converted record, already stored with its new path.
        QCOMPARE(SavedDownload::parse(v.stored().at(1))->path, v.vaultPath("old.vesk"));
    }

    void unchangedListIsNotRewritten() {
        VaultFixture v;
        SavedDownload record = savedRecord("kept", v.vaultFile("kept.vesk"));
        // A nonzero size, so the load has no unknown size to fill in and finds nothing to change.
        record.fileSize = 5000;
        const QStringList elements{record.toJson(), "junk kept until a load stores"};
        v.setStored(elements);
        QCOMPARE(titles(solv::testing::waitFor(v.history.loadSavedDownloads())), QStringList{"kept"});
        // Nothing changed, so the stored list is left exactly as it was, junk element included.
        QCOMPARE(v.stored(), elements);
    }

    void failedConversionFailsTheLoad() {
        VaultFixture v;
        writeFile(v.vaultPath("old.mp4"), QByteArray(3000, 'p'));
        const QStringList elements{"2026-04-01T09:00:00\nold\n" + v.vaultPath("old.mp4"),
                                   savedRecord("gone", v.vaultPath("gone.vesk")).toJson()};
        v.setStored(elements);
        // The bridge double now fails every conversion request.
        v.bridge.failMigration = true;
        QVERIFY_THROWS_EXCEPTION(ProtectedVideoVerificationException, solv::testing::waitFor(v.history.loadSavedDownloads()));
        // The failed load stores nothing, not even the removal of the missing "gone" record.
        QCOMPARE(v.stored(), elements);
    }

    // The list is read on the pool: a history that goes meanwhile (with its store and bridge) ends
    // the load with an error when it resumes, touching neither.
    void loadOutlivedByItsHistoryStops() {
        auto v = std::make_unique<VaultFixture>();
        v->setStored({savedRecord("kept", v->vaultFile("kept.vesk")).toJson()});
        // The task is started here but not awaited until the fixture has been destroyed.
        auto loading = v->history.loadSavedDownloads();
        v.reset();
        // Once resumed, the load ends with DownloadException instead of touching the history that
        // was destroyed.
        QVERIFY_THROWS_EXCEPTION(DownloadException, solv::testing::waitFor(std::move(loading)));
    }

    // Files in the vault that the history lacks are adopted only with a .vesk extension in any
    // letter case and at least 1024 bytes; part and assembling names are refused.
    void adoption_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("vault file") << "Night Train.vesk" << qint64(5000) << true;
        QTest::newRow("upper-case extension") << "Night Train.VESK" << qint64(5000) << true;
        QTest::newRow("at the size limit") << "a.vesk" << qint64(1024) << true;
        QTest::newRow("too short") << "a.vesk" << qint64(1000) << false;
        QTest::newRow("other extension") << "a.mp4" << qint64(5000) << false;
        QTest::newRow("part") << "a.vesk.part" << qint64(5000) << false;
        QTest::newRow("numbered part") << "a.vesk.part12" << qint64(5000) << false;
        QTest::newRow("assembling") << "a.vesk.assembling" << qint64(5000) << false;
    }

    void adoption() {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, adopted);
        VaultFixture v;
        const QString path = v.vaultFile(name, size);
        // A known modification time, which the adopted record must take as its save time.
        const QDateTime modified(QDate(2026, 2, 3), QTime(4, 5, 6));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }

        const QList<SavedDownload> loaded = solv::testing::waitFor(v.history.loadSavedDownloads());
        QCOMPARE(loaded.size(), adopted ? 1 : 0);
        // An adopted file is also written to the stored list, and a refused one leaves the list
        // empty.
        QCOMPARE(v.stored().size(), adopted ? 1 : 0);
        if (!adopted) return;
        const SavedDownload& record = loaded.first();
        // The title comes from the file name without its extension, e.g. "Night Train" from "Night
        // Train.vesk".
        QCOMPARE(record.source.title, QFileInfo(name).completeBaseName());
        QCOMPARE(record.path, path);
        QCOMPARE(record.savedAt, modified);
        QCOMPARE(record.fileSize, size);
        // An adopted record starts out legacy, with no title id to link it to.
        QVERIFY(record.isLegacy());
        // Adoption opens the file through the bridge exactly once and closes it once.
        QCOMPARE(v.bridge.opened, QStringList{path});
        QCOMPARE(v.bridge.closes, 1);
    }

    // Two vault files whose names differ only in letter case are two videos on Linux: the one the
    // history lacks is adopted beside the listed one, and a load keeps both.
    void filesDifferingInLetterCaseAreTwo() {
        VaultFixture v;
        const QString listed = v.vaultFile("Film.vesk");
        const QString other = v.vaultFile("film.vesk");
        v.setStored({savedRecord("Film", listed, kNoon).toJson()});
        QList<SavedDownload> loaded = solv::testing::waitFor(v.history.loadSavedDownloads());
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(QSet<QString>({loaded.at(0).path, loaded.at(1).path}), QSet<QString>({listed, other}));
        // A second load must not adopt the same file again, so the stored list stays at two.
        loaded = solv::testing::waitFor(v.history.loadSavedDownloads());
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(v.stored().size(), 2);
    }

    void adoptionOrdersNewestFirstAndSkipsWhatTheBridgeRefuses() {
        VaultFixture v;
        const QString refused = v.vaultFile("refused.vesk");
        // A file the bridge cannot verify is skipped quietly rather than failing the load.
        v.bridge.unverifiable.insert(refused);
        const QString stray = v.vaultFile("stray.vesk");
        QFile strayFile(stray);
        QVERIFY(strayFile.open(QIODevice::ReadWrite));
        // stray is one day newer than target, so adoption places it first even though target is
        // listed.
        QVERIFY(strayFile.setFileTime(kNoon.addDays(1), QFileDevice::FileModificationTime));
        QVERIFY(QFile::link(v.vaultFile("target.vesk"), v.vaultPath("alias.vesk")));
        v.setStored({savedRecord("target", v.vaultPath("target.vesk"), kNoon).toJson()});

        const QList<SavedDownload> loaded = solv::testing::waitFor(v.history.loadSavedDownloads());
        // The results are newest first: the adopted stray comes before the listed target.
        QCOMPARE(titles(loaded), (QStringList{"stray", "target"}));
        QVERIFY(!v.bridge.opened.contains(v.vaultPath("alias.vesk")));  // symbolic links are not adopted

        // A broken file, unlike an unverifiable one, makes the load fail with
        // VaultBridgeException.
        v.bridge.broken.insert(stray);
        v.setStored({});
        QVERIFY_THROWS_EXCEPTION(VaultBridgeException, solv::testing::waitFor(v.history.loadSavedDownloads()));
    }

    void registration() {
        VaultFixture v;
        const QString path = v.vaultFile("Film.vesk");
        // On Linux "FILM.VESK" is another file than "Film.vesk", and its record stays.
        v.setStored({savedRecord("old spelling", v.vaultPath("x/../Film.vesk")).toJson(),
                     savedRecord("other case", v.vaultFile("FILM.VESK")).toJson(), "junk",
                     savedRecord("other", v.vaultFile("other.vesk")).toJson()});
        // Registering replaces the record for the same file under another spelling, puts the new
        // record first, and leaves other records and the junk element where they were.
        SavedDownload record = savedRecord("Film", path);
        record.source.mediaId = "m1";
        record.contentScope = "movie";
        solv::testing::waitFor(v.history.registerSavedDownload(record));
        // Four elements: the new record, "other case", "junk" and "other"; the old spelling of
        // Film.vesk is gone.
        QCOMPARE(v.stored().size(), 4);
        QCOMPARE(SavedDownload::parse(v.stored().at(0)), record);
        QCOMPARE(SavedDownload::parse(v.stored().at(1))->source.title, QString("other case"));
        QCOMPARE(v.stored().at(2), QString("junk"));
        QCOMPARE(SavedDownload::parse(v.stored().at(3))->source.title, QString("other"));
    }

    void theManagerRegistersThroughTheHistory() {
        VaultFixture v;
        // The finished download carries its source fields, the path, the save time, the size and
        // the content scope.
        FinishedDownload done{{.title = "Tide",
                               .thumbnailUrl = "https://img.example/t.jpg",
                               .mediaId = "s1",
                               .sourceUrl = kEpisode1Source,
                               .seriesPlayback = series(0)},
                              v.vaultFile("tide.vesk"),
                              kNoon,
                              5000,
                              "episode"};
        solv::testing::waitFor(v.history.registrar()->registerSavedDownload(done));
        // The newly registered record comes first when the history is read.
        const SavedDownload record = v.history.readSavedDownloads().value(0);
        QCOMPARE(record.path, done.path);
        QCOMPARE(record.source.thumbnailUrl, done.source.thumbnailUrl);
        QCOMPARE(record.source.seriesPlayback, series(0));
        QCOMPARE(record.contentScope, QString("episode"));
    }

    void registrationThatCannotBeStoredFails() {
        VaultFixture v;
        v.setStored({savedRecord("other", v.vaultFile("other.vesk")).toJson()});
        // The fixture root becomes read-only, so the history cannot store its list.
        QVERIFY(QFile::setPermissions(v.root.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        try {
            solv::testing::waitFor(v.history.registerSavedDownload(savedRecord("Film", v.vaultPath("Film.vesk"))));
            QFAIL("registration reported success");
        } catch (const DownloadException& e) {
            // The failure surfaces as DownloadException with the fixed kRegisterFailedText
            // message.
            QCOMPARE(QString(e.what()), QString(kRegisterFailedText));
        }
        // Write permission is restored so that the temporary folders can be removed afterwards.
        QFile::setPermissions(v.root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The stored list is unchanged after the failed registration.
        QCOMPARE(v.stored().size(), 1);
    }

    void deletion() {
        VaultFixture v;
        QTemporaryDir outside;
        const QString foreign = outside.filePath("foreign.vesk");
        writeFile(foreign, vaultBytes(5000));
        const QString path = v.vaultFile("Film.vesk");
        const SavedDownload film = savedRecord("Film", path);
        v.setStored({film.toJson(), savedRecord("FILM twin", v.vaultPath("FILM.VESK")).toJson(),
                     savedRecord("other", v.vaultFile("other.vesk")).toJson(), savedRecord("foreign", foreign).toJson()});

        // Deleting Film removes its file; afterwards the read lists only "other", and neither the
        // missing FILM.VESK record nor the one outside the vault remains.
        solv::testing::waitFor(v.history.deleteSavedDownload(film));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(titles(v.history.readSavedDownloads()), QStringList{"other"});

        solv::testing::waitFor(v.history.deleteSavedDownload(savedRecord("foreign", foreign)));
        // A record outside the vault can be deleted, but its file is left in place.
        QVERIFY(QFile::exists(foreign));
    }

    void writersRunOneAfterAnother() {
        VaultFixture v;
        writeFile(v.vaultPath("old.mp4"), QByteArray(3000, 'p'));
        v.setStored({"2026-04-01T09:00:00\nold\n" + v.vaultPath("old.mp4")});
        // The gate holds the conversion open until setValue is called.
        solv::async::Promise<void> gate;
        v.bridge.migrationGate = gate;

        QList<SavedDownload> loaded;
        bool registered = false;
        // Each lambda is called at once, giving one task for the load and one for the
        // registration, both of which capture the results by reference.
        auto load = [](SavedDownloadHistory& h, QList<SavedDownload>& out) -> QCoro::Task<void> {
            out = co_await h.loadSavedDownloads();
        }(v.history, loaded);
        auto reg = [](SavedDownloadHistory& h, QString path, bool& done) -> QCoro::Task<void> {
            co_await h.registerSavedDownload(savedRecord("new", path));
            done = true;
        }(v.history, v.vaultPath("new.vesk"), registered);

        // The load reads the list on the pool before it asks for the conversion.
        QTRY_COMPARE(v.bridge.migrated.size(), 1);
        QCoreApplication::processEvents();
        QVERIFY(!registered);  // waits for the load, which waits for the conversion
        QCOMPARE(v.stored().size(), 1);

        // Opening the gate lets the conversion finish; the load then stores its list, and only
        // after that does the registration run.
        gate.setValue();
        solv::testing::waitFor(std::move(reg));
        solv::testing::waitFor(std::move(load));
        QCOMPARE(titles(loaded), QStringList{"old"});
        // The registration saw the converted list, so the new record comes first and old remains.
        QCOMPARE(titles(v.history.readSavedDownloads()), (QStringList{"new", "old"}));
    }

    void failedWriterDoesNotStopTheQueue() {
        VaultFixture v;
        writeFile(v.vaultPath("old.mp4"), QByteArray(3000, 'p'));
        v.setStored({"2026-04-01T09:00:00\nold\n" + v.vaultPath("old.mp4")});
        v.bridge.failMigration = true;
        // The failing load is queued first; the registration behind it must still run.
        auto failing = v.history.loadSavedDownloads();
        solv::testing::waitFor(v.history.registerSavedDownload(savedRecord("new", v.vaultFile("new.vesk"))));
        QVERIFY_THROWS_EXCEPTION(ProtectedVideoVerificationException, solv::testing::waitFor(std::move(failing)));
        // The registration was applied to the stored list that the load did not change, giving two
        // elements.
        QCOMPARE(v.stored().size(), 2);
    }

    void lookupOverTheHistory() {
        VaultFixture v;
        QTemporaryDir outside;
        const QString foreign = outside.filePath("foreign.vesk");
        writeFile(foreign, vaultBytes(5000));
        SavedDownload inVault = savedRecord("Film", v.vaultFile("film.vesk"), kNoon);
        inVault.source.sourceUrl = kFilmSource;
        // A copy with the same source but newer, whose file lies outside the vault.
        SavedDownload elsewhere = inVault;
        elsewhere.path = foreign;
        elsewhere.savedAt = kNoon.addDays(1);
        v.setStored({elsewhere.toJson(), inVault.toJson()});

        const MediaRequestIdentity request = filmRequest();
        // The lookup must choose the vault copy over the newer copy stored outside it.
        const auto found = solv::testing::waitFor(SavedDownloadIndex(v.history.savedCopySource()).findSavedCopies({request}));
        QCOMPARE(found.value(request.key()).path, inVault.path);
        QCOMPARE(v.stored().size(), 2);  // the lookup never rewrites the history
    }
    void legacyListing() {
        VaultFixture v;
        QTemporaryDir outside;
        const QString foreign = outside.filePath("foreign.vesk");
        writeFile(foreign, vaultBytes(5000));
        SavedDownload linked = savedRecord("Tide", v.vaultFile("linked.vesk"));
        linked.source.mediaId = "m1";
        // Matching entries are a and b; the other entries are linked, differ in letter case, are
        // too short, or lie outside the vault.
        v.setStored({
            savedRecord("Tide", v.vaultFile("a.vesk", 3000)).toJson(),
            "2026-04-01T09:00:00\n  Tide \n" + v.vaultFile("b.vesk", 4000),
            linked.toJson(),
            savedRecord("tide", v.vaultFile("c.vesk")).toJson(),
            savedRecord("Tide", v.vaultFile("short.vesk", 1023)).toJson(),
            savedRecord("Tide", foreign).toJson(),
        });
        // A file of plain bytes rather than vault bytes, added to the list so the listing must
        // refuse it as well.
        writeFile(v.vaultPath("unsigned.vesk"), QByteArray(5000, 'x'));
        v.setStored(v.stored() << savedRecord("Tide", v.vaultPath("unsigned.vesk")).toJson());

        const SavedVideoLinker linker(v.history);
        // The query is trimmed, and titles are compared after trimming but with letter case kept,
        // so " Tide" matches "  Tide " and not "tide".
        const QList<LegacySavedVideo> found = solv::testing::waitFor(linker.listLegacySavedVideos(" Tide"));
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(0).path, v.vaultPath("a.vesk"));
        QCOMPARE(found.at(0).fileSize, 3000);
        // The listing reports each title as stored, padding included.
        QCOMPARE(found.at(1).title, QString("  Tide "));
        // Each link token is 64 lowercase hex characters, and the two records get different
        // tokens.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(found.at(0).linkToken).hasMatch());
        QVERIFY(found.at(0).linkToken != found.at(1).linkToken);

        // A blank query lists nothing, and so does a query of 1025 characters.
        QVERIFY(solv::testing::waitFor(linker.listLegacySavedVideos("  ")).isEmpty());
        QVERIFY(solv::testing::waitFor(linker.listLegacySavedVideos(QString(1025, u'T'))).isEmpty());
    }

    void linkingAFilm() {
        VaultFixture v;
        const QString path = v.vaultFile("tide.vesk");
        // The element carries an unknown "extra" key, which linking has to keep in place.
        v.setStored({R"({"savedAt":"2026-04-01T09:00:00","title":"Tide","extra":[1,{"b":2}],"path":")" + path +
                     R"(","fileSize":5000})"});
        const SavedVideoLinker linker(v.history);
        const LegacySavedVideo video = solv::testing::waitFor(linker.listLegacySavedVideos("Tide")).value(0);

        // The callback that asks whether the link is still wanted answers yes every time.
        const auto match = solv::testing::waitFor(linker.linkSavedVideo(video, filmRequest(), [] { return true; }));
        // A film match has no series context.
        QCOMPARE(match, (SavedCopyMatch{path, std::nullopt}));
        QCOMPARE(v.bridge.opened, QStringList{path});
        QCOMPARE(v.bridge.closes, 1);
        const QString element = v.stored().value(0);
        // Linking keeps the existing keys and their text verbatim, and adds mediaId,
        // originalSourceUrl and contentScope after fileSize.
        QVERIFY2(element.startsWith(R"({"savedAt":"2026-04-01T09:00:00","title":"Tide","extra":[1,{"b":2}],"path":)"),
                 qPrintable(element));
        QVERIFY2(element.endsWith(QString(R"("fileSize":5000,"mediaId":"m1","originalSourceUrl":"%1","contentScope":"movie"})")
                                      .arg(kFilmSource)),
                 qPrintable(element));
        const std::optional<SavedDownload> record = SavedDownload::parse(element);
        // Once linked, the record is no longer legacy.
        QVERIFY(!record->isLegacy());
        // Linked, it is found by the lookup.
        const auto found = solv::testing::waitFor(
            SavedDownloadIndex(v.history.savedCopySource()).findSavedCopies({filmRequest()}));
        QCOMPARE(found.value(filmRequest().key()).path, path);
    }

    void linkingAnEpisodeOfTheOlderForm() {
        VaultFixture v;
        const QString path = v.vaultFile("ep.vesk");
        // An older-form element, which linking rewrites as a JSON object.
        v.setStored({"2026-04-01T09:00:00\nTide\n" + path});
        const SavedVideoLinker linker(v.history);
        const LegacySavedVideo video = solv::testing::waitFor(linker.listLegacySavedVideos("Tide")).value(0);

        const auto match = solv::testing::waitFor(linker.linkSavedVideo(video, episodeRequest(1), [] { return true; }));
        // For an episode, the match carries the series context taken from the request.
        QCOMPARE(match, (SavedCopyMatch{path, series(1)}));
        const QVariantMap object = objectOf(v.stored().value(0));
        QCOMPARE(object.value("title").toString(), QString("Tide"));
        QCOMPARE(object.value("mediaId").toString(), QString("s1"));
        QCOMPARE(object.value("contentScope").toString(), QString("episode"));
        QCOMPARE(object.value("originalSourceUrl").toString(), kEpisode2Source);
        QCOMPARE(SavedDownload::parse(v.stored().value(0))->source.seriesPlayback, series(1));
    }

    // Each row makes one change between listing and linking, or to the request, that must make
    // linking return nothing and leave the stored list untouched.
    void linkingRefusals_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("element rewritten after listing") << "rewrite";
        QTest::newRow("file grew after listing") << "grow";
        QTest::newRow("two records of one file") << "twin";
        QTest::newRow("record linked meanwhile") << "linked";
        QTest::newRow("not wanted") << "unwanted";
        QTest::newRow("no longer wanted after verifying") << "unwantedLater";
        QTest::newRow("bridge cannot verify") << "unverifiable";
        QTest::newRow("request without a title id") << "noMediaId";
        QTest::newRow("episode without its series context") << "bareEpisode";
    }

    void linkingRefusals() {
        QFETCH(QString, change);
        VaultFixture v;
        const QString path = v.vaultFile("tide.vesk");
        const SavedDownload record = savedRecord("Tide", path);
        v.setStored({record.toJson()});
        const SavedVideoLinker linker(v.history);
        const LegacySavedVideo video = solv::testing::waitFor(linker.listLegacySavedVideos("Tide")).value(0);

        MediaRequestIdentity request = filmRequest();
        int asked = 0;
        std::function<bool()> wanted = [] { return true; };
        if (change == "rewrite") {
            // Any change to the listed element counts, even a new thumbnail, since it no longer
            // matches what was listed.
            SavedDownload renamed = record;
            renamed.source.thumbnailUrl = "https://img.example/p.jpg";
            v.setStored({renamed.toJson()});
        } else if (change == "grow") {
            writeFile(path, vaultBytes(6000));
        } else if (change == "twin") {
            // A second record for the same file under another spelling.
            v.setStored({record.toJson(), savedRecord("Tide", v.vaultPath("./tide.vesk")).toJson()});
        } else if (change == "linked") {
            SavedDownload linked = record;
            linked.source.mediaId = "m9";
            v.setStored({linked.toJson()});
        } else if (change == "unwanted") {
            wanted = [] { return false; };
        } else if (change == "unwantedLater") {
            // Wanted until the bridge has closed the file, so the answer changes between the
            // checks made before and after verifying.
            wanted = [&v] { return v.bridge.closes == 0; };
        } else if (change == "unverifiable") {
            v.bridge.unverifiable.insert(path);
        } else if (change == "noMediaId") {
            request = filmRequest(kFilmSource, "");
        } else if (change == "bareEpisode") {
            // An episode identity built with no series context.
            request = buildMediaRequestIdentity(kFilmSource, {}, {},
                                                {.mediaId = "s1", .seasonNumber = 1, .episodeLabel = "Episode 1"});
        }
        const QStringList before = v.stored();
        const auto match = solv::testing::waitFor(linker.linkSavedVideo(video, request, [&] {
            ++asked;
            return wanted();
        }));
        QCOMPARE(match, std::nullopt);
        QCOMPARE(v.stored(), before);
        // The callback is consulted in every row, even in rows refused for another reason.
        QVERIFY(asked > 0);
    }

    void linkingFailures() {
        VaultFixture v;
        const QString path = v.vaultFile("tide.vesk");
        v.setStored({savedRecord("Tide", path).toJson()});
        const SavedVideoLinker linker(v.history);
        const LegacySavedVideo video = solv::testing::waitFor(linker.listLegacySavedVideos("Tide")).value(0);

        // The bridge fails on this file, so linking throws VaultBridgeException.
        v.bridge.broken.insert(path);
        QVERIFY_THROWS_EXCEPTION(VaultBridgeException, solv::testing::waitFor(linker.linkSavedVideo(
                                                           video, filmRequest(), [] { return true; })));
        v.bridge.broken.clear();

        // A read-only root keeps the link from being stored.
        QVERIFY(QFile::setPermissions(v.root.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        try {
            solv::testing::waitFor(linker.linkSavedVideo(video, filmRequest(), [] { return true; }));
            QFAIL("linking reported success");
        } catch (const DownloadException& e) {
            // The failure surfaces as DownloadException with the fixed kLinkFailedText message.
            QCOMPARE(QString(e.what()), QString(kLinkFailedText));
        }
        QFile::setPermissions(v.root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // After both failures, the stored record is still legacy.
        QVERIFY(SavedDownload::parse(v.stored().value(0))->isLegacy());
    }
};

// Provides main with a QCoreApplication and no GUI; the .moc include is required because the test
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(SavedDownloadHistoryTest)
#include "saved_download_history_test.moc"
