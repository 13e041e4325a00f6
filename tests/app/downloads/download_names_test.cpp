/*
 * Checks the download naming helpers, judged by the outputs the tests expect. A URL and title
 * become one file name, a source, media id and optional series context become an identity JSON,
 * and the vault target path joins a folder, that name and a digest of the identity. The tests also
 * check that the vault marker file is written once and then left alone, and that deleting partial
 * files removes only the target's exact partial suffixes. The fileName and identity tests are
 * table-driven: their rows come from the matching _data slots, and the other slots stand alone.
 */
#include "app/downloads/download_names.h"
#include "tests/app/media/identity_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace solv::downloads;
using namespace solv::downloads::testing;

namespace {

// Creates or truncates an empty file. A failed open records a test failure, but QVERIFY then
// returns only from this helper, not from the calling test.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

class DownloadNamesTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a URL, a title and the expected name. When the title has no extension of its
    // own, the URL's extension is added if it is a known one (kept in its case, as with .MKV), and
    // .mp4 is added otherwise.
    void fileName_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");

        QTest::newRow("colon replaced, URL's extension in its case")
            << "https://cdn.example/v/video.MKV" << "Film: Part 1" << "Film_ Part 1.MKV";
        QTest::newRow("no title, no path") << "https://cdn.example" << "" << "video.mp4";
        QTest::newRow("no title: the URL's name without its query")
            << "https://cdn.example/a/clip.webm?sig=1" << "" << "clip.webm";
        QTest::newRow("title keeps its own extension") << "https://cdn.example/x.mkv" << "Movie.AVI" << "Movie.AVI";
        QTest::newRow("unknown extension: .mp4") << "https://cdn.example/x.bin" << "Movie" << "Movie.mp4";
        QTest::newRow("percent-decoded segment") << "https://cdn.example/My%20Film.ts" << "" << "My Film.ts";
        // Slashes that only appear after percent-decoding become underscores, so the name stays
        // one segment and cannot climb out of the folder.
        QTest::newRow("encoded separators stay in one name")
            << "https://cdn.example/..%2F..%2Fetc%2Fpasswd" << "" << ".._.._etc_passwd.mp4";
        QTest::newRow("dots alone name no file") << "https://cdn.example/" << ".." << "video.mp4";
        QTest::newRow("encoded dot-dot segment") << "https://cdn.example/%2E%2E" << "" << "video.mp4";
        // NUL, newline and DEL each become one underscore: a, NUL, b, newline, c, DEL gives
        // a_b_c_, then .mp4 is added.
        QTest::newRow("control characters") << "https://cdn.example/" << QStringLiteral("a%1b\nc\x7f").arg(QChar(0))
                                            << "a_b_c_.mp4";
        QTest::newRow("encoded NUL in the URL") << "https://cdn.example/a%00b.mkv" << "" << "a_b.mkv";
        QTest::newRow("device name") << "https://cdn.example/" << "CON" << "_CON.mp4";
        QTest::newRow("trailing dot") << "https://cdn.example/" << "Film." << "Film.mp4";
        // Each é is two bytes in UTF-8. The 300 of them are cut to 90 whole characters (180
        // bytes), never in the middle of a character.
        QTest::newRow("long title cut on a character")
            << "https://cdn.example/" << QString(300, QChar(0xE9)) << QString(90, QChar(0xE9)) + ".mp4";
    }
    void fileName() {
        QFETCH(QString, url);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        const QString name = downloadFileName(url, title);
        QCOMPARE(name, expected);

        // Whatever the inputs, the vault file stays directly inside the folder.
        const QString folder = QStringLiteral("/vault");
        // A non-empty identity makes the target carry a digest, which gives the longest name the
        // row can produce.
        const QString target = vaultTargetPath(folder, url, title, QStringLiteral("[\"id\"]"));
        QCOMPARE(QFileInfo(target).absolutePath(), folder);
        // The UTF-8 length minus the folder and its slash is the file name's byte count. Adding
        // sizeof the longest partial suffix must stay within 255. sizeof counts the terminating
        // NUL, so the check is one byte stricter than the suffix's length alone.
        QVERIFY(target.toUtf8().size() - folder.size() - 1 + qsizetype(sizeof ".part.state.tmp") <= 255);
    }

    // The expected JSON arrays hold an id, an episode index or null, an episode title or null, and
    // a source key. A loopback URL gives an empty key, and with neither an id nor a key the
    // identity is an empty string.
    void identity_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("mediaId");
        QTest::addColumn<int>("episodeIndex");  // -1: no series context
        QTest::addColumn<QString>("expected");

        QTest::newRow("media id, no source key") << "http://127.0.0.1:9/v.mp4" << "m1" << -1
                                                 << R"(["m1",null,null,""])";
        QTest::newRow("media id and source key")
            << kFilmSource << "m1" << -1 << R"(["m1",null,null,"http:https://cdn.example/film.mp4"])";
        QTest::newRow("series id stands in") << kEpisode2Source << "" << 1
                                             << R"(["s1",1,"Episode 2","http:https://cdn.example/e2.mp4"])";
        QTest::newRow("neither id nor source key") << "http://127.0.0.1:9/v.mp4" << "" << -1 << "";
        QTest::newRow("source key alone") << kFilmSource << "" << -1 << R"(["",null,null,"http:https://cdn.example/film.mp4"])";
    }
    void identity() {
        QFETCH(QString, source);
        QFETCH(QString, mediaId);
        QFETCH(int, episodeIndex);
        QFETCH(QString, expected);
        // A negative index means no series context; otherwise the fixture's series context for
        // that index is passed.
        const auto context = episodeIndex < 0 ? std::nullopt : std::optional(series(episodeIndex));
        QCOMPARE(downloadIdentityJson(source, mediaId, context), expected);
    }

    // With an empty identity the name is just the title plus .vesk, and the URL's .MKV is dropped.
    // With an identity, an underscore and the first 32 hex characters of the SHA-256 of its UTF-8
    // are added. The same inputs must give the same path.
    void targetPath() {
        const QString url = QStringLiteral("https://cdn.example/v/video.MKV");
        const QString title = QStringLiteral("Film: Part 1");
        QCOMPARE(vaultTargetPath("/d", url, title, {}), QStringLiteral("/d/Film_ Part 1.vesk"));

        const QString identity = downloadIdentityJson(url, QStringLiteral("m1"), std::nullopt);
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
        QCOMPARE(vaultTargetPath("/d", url, title, identity), "/d/Film_ Part 1_" + digest + ".vesk");
        QCOMPARE(vaultTargetPath("/d", url, title, identity), vaultTargetPath("/d", url, title, identity));
    }

    // The first call writes the fixed marker text. The second call finds the file already there
    // and must leave the rewritten content "kept" as it is.
    void vaultMarker() {
        QTemporaryDir dir;
        const QString marker = dir.filePath(".nomedia");
        ensureVaultMarker(dir.path());
        QFile file(marker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("Solvantine private media vault"));
        file.close();

        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
        file.close();
        ensureVaultMarker(dir.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
    }

    // Removed: .part, .part.state, .part.state.tmp, .part.tail, .assembling, and .part followed by
    // digits. Kept: the target itself, .partx, .part1.bak, the upper-case .PART1, another target's
    // part file, and a directory named like a part file.
    void partialFiles() {
        QTemporaryDir dir;
        const QString target = dir.filePath("Film_ab.vesk");
        const QStringList removed{".part", ".part.state", ".part.state.tmp", ".part.tail", ".assembling", ".part1",
                                  ".part22"};
        const QStringList kept{"", ".partx", ".part1.bak", ".PART1"};
        for (const QString& suffix : removed + kept) touch(target + suffix);
        touch(dir.filePath("Other.vesk.part1"));
        QVERIFY(QDir(dir.path()).mkdir("Film_ab.vesk.part3"));

        deletePartialFiles(target);
        for (const QString& suffix : removed) QVERIFY2(!QFile::exists(target + suffix), qPrintable(suffix));
        for (const QString& suffix : kept) QVERIFY2(QFile::exists(target + suffix), qPrintable(suffix));
        QVERIFY(QFile::exists(dir.filePath("Other.vesk.part1")));
        QVERIFY(QFileInfo(dir.filePath("Film_ab.vesk.part3")).isDir());

        // A target whose folder does not exist must pass without throwing and without failing the
        // test.
        deletePartialFiles(dir.filePath("missing/x.vesk"));
    }
};

QTEST_GUILESS_MAIN(DownloadNamesTest)
#include "download_names_test.moc"
