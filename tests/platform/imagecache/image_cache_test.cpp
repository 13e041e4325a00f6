/*
 * Exercises the image cache manager against a local fake HTTP server. Each test gets a random key,
 * which names a fresh folder under the temp path, and a path prefix built from the same
 * identifier. The test fetches image URLs through getFile, then checks the files on disk, the
 * index file, and how many requests the server recorded for each path. Because the server lives
 * for the whole run, its request counts build up across tests. The prefix keeps each test's paths
 * apart, so a count of 1 shows that later calls were answered from the cache.
 */
#include "platform/imagecache/image_cache.h"

#include "tests/platform/http/fake_http_server.h"
#include "tests/support/coro_wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

using namespace solv::imagecache;
using solv::http::HttpClient;
using solv::http::HttpErrorKind;
using solv::http::HttpException;
using solv::testing::FakeHttpServer;
using namespace std::chrono_literals;

namespace {

// Blocks until the coroutine task finishes and returns its value or rethrows its exception, so the
// synchronous test slots can drive the cache's coroutines.
template <typename T>
T run(QCoro::Task<T> task) {
    return solv::testing::waitFor(std::move(task));
}

// The body the tests expect for a path name: "IMG:<name>:" repeated 64 times. With a 33-character
// prefix plus "a", each repeat is 39 bytes, so the image is 2496 bytes. All names of one length
// give the same size, which the size-bound test relies on.
QByteArray imageBytes(const QString& name) {
    return ("IMG:" + name.toUtf8() + ":").repeated(64);
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty file read
// the same.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class ImageCacheTest : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and shared by every test, which is why request counts need the
    // per-test prefix.
    FakeHttpServer server_;
    // Names both the cache folder under the temp path and the index file inside it, "<key>.json".
    QString key_;
    QString prefix_;  // keeps image names, and so request counts, apart between tests

    // Fills the key, staleness age and file-count limit in that order; tests that need a byte
    // bound, a file-size cap or a download limit set those fields on the copy afterwards.
    CacheConfig config(int maxFiles = 100, std::chrono::milliseconds stale = 24h) const {
        return CacheConfig{key_, stale, maxFiles};
    }

    // The query becomes part of the URL, so it changes the cached file's name, but hits() looks up
    // only the path without the query.
    QString imageUrl(const QString& name, const QString& query = {}) const {
        return server_.url(QStringLiteral("/img/") + prefix_ + name + query);
    }

    // A plain HttpClient asks the server for its counters as a JSON object keyed by request path;
    // a path never requested reads as 0 through toInt().
    int hits(const QString& name) const {
        const auto response = run(HttpClient().get(server_.url(QStringLiteral("/_hits"))));
        return response.json().toObject().value(QStringLiteral("/img/") + prefix_ + name).toInt();
    }

    QString folder() const { return QDir::tempPath() + u'/' + key_; }

    // Every file in the cache folder except the index.
    QStringList cachedFiles() const {
        // Hidden files are listed too, so no leftover can slip past. The index is dropped by name,
        // and the list is sorted so it can be compared with sorted expectations.
        auto names = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(key_ + QStringLiteral(".json"));
        names.sort();
        return names;
    }

    // Lowercase hex SHA-256 of the whole URL, query included, plus ".img", giving 64 hex digits
    // and a 4-character suffix.
    static QString fileNameFor(const QString& url) {
        return QString::fromLatin1(
                   QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex()) +
               QStringLiteral(".img");
    }

private slots:
    void initTestCase() { QVERIFY(server_.start()); }

    void init() {
        // Id128 gives 32 hex digits without braces or dashes, so the key is a plain folder name.
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        key_ = QStringLiteral("solvImageCacheTest-") + id;
        prefix_ = id + u'-';
    }

    // Runs after failures too, so no folder outlives its test.
    void cleanup() { QDir(folder()).removeRecursively(); }

    void storesAndReusesFiles() {
        // The query carries a token so the index check below can show that the URL text never
        // reaches disk.
        const QString url = imageUrl("a", "?token=SECRET");
        QString path;
        {
            CacheManager cache(config());
            path = run(cache.getFile(url));
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder()).absoluteFilePath());
            QCOMPARE(QFileInfo(path).fileName(), fileNameFor(url));
            QCOMPARE(readAll(path), imageBytes(prefix_ + "a"));
            // The second call must return the same path without a new request, leaving the count
            // at 1.
            QCOMPARE(run(cache.getFile(url)), path);
            QCOMPARE(hits("a"), 1);
        }
        // The index survives the manager; it names hashes, never the URL.
        const QByteArray index = readAll(folder() + u'/' + key_ + QStringLiteral(".json"));
        QVERIFY(!index.isEmpty());
        QVERIFY(!index.contains("SECRET") && !index.contains("/img/"));
        // A new manager with the same key must rebuild its view from the index left on disk and
        // serve the file without downloading.
        CacheManager again(config());
        QCOMPARE(run(again.getFile(url)), path);
        QCOMPARE(hits("a"), 1);
    }

    void evictsLeastRecentlyUsed() {
        // Trace with room for 3 files: a, b and c are stored, then a is used again, so the use
        // order is b, c, a. Adding d evicts b. Fetching b again evicts c, the oldest left, while a
        // and d are still served from disk.
        CacheManager cache(config(3));
        for (const char* name : {"a", "b", "c"}) run(cache.getFile(imageUrl(name)));
        run(cache.getFile(imageUrl("a")));  // b is now the least recently used
        run(cache.getFile(imageUrl("d")));

        QCOMPARE(cachedFiles().size(), 3);
        QVERIFY(!cachedFiles().contains(fileNameFor(imageUrl("b"))));
        run(cache.getFile(imageUrl("b")));  // fetched again, and c goes
        QCOMPARE(hits("b"), 2);
        run(cache.getFile(imageUrl("a")));
        run(cache.getFile(imageUrl("d")));
        QCOMPARE(hits("a"), 1);
        QCOMPARE(hits("d"), 1);
        QVERIFY(!cachedFiles().contains(fileNameFor(imageUrl("c"))));
    }

    void evictsBeyondTotalSize() {
        const qint64 one = imageBytes(prefix_ + "a").size();
        auto bounded = config();
        // The bound holds two and a half images. After a, b and a again, adding c would make
        // three, so the least recently used one, b, goes.
        bounded.maxTotalBytes = 2 * one + one / 2;
        {
            CacheManager cache(bounded);
            for (const char* name : {"a", "b", "a", "c"}) run(cache.getFile(imageUrl(name)));
            QStringList kept{fileNameFor(imageUrl("a")), fileNameFor(imageUrl("c"))};
            kept.sort();
            QCOMPARE(cachedFiles(), kept);
        }
        // A tighter bound applies to what is already on disk, before the next file joins.
        bounded.maxTotalBytes = one + one / 2;
        CacheManager cache(bounded);
        run(cache.getFile(imageUrl("d")));
        QCOMPARE(cachedFiles(), QStringList{fileNameFor(imageUrl("d"))});
    }

    void refetchesStaleFiles() {
        // Staleness is 300 ms, and the 400 ms wait makes both entries too old.
        CacheManager cache(config(100, 300ms));
        const QString first = run(cache.getFile(imageUrl("a")));
        run(cache.getFile(imageUrl("b")));
        QCOMPARE(hits("a"), 1);
        QTest::qWait(400);
        // The stale file is fetched again but kept under the same path, and the server count for a
        // rises to 2.
        QCOMPARE(run(cache.getFile(imageUrl("a"))), first);
        QCOMPARE(hits("a"), 2);
        // The other stale entry went when the new file was stored.
        QCOMPARE(cachedFiles(), QStringList{fileNameFor(imageUrl("a"))});
    }

    void sharesOneDownload_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("success") << 200;
        QTest::newRow("failure") << 503;
    }

    void sharesOneDownload() {
        QFETCH(int, status);
        CacheManager cache(config());
        // The delay keeps the download running while all three calls are made, and the status
        // picks success or failure per row.
        const QString url = imageUrl("slow", QStringLiteral("?delay=300&status=%1").arg(status));
        std::vector<QCoro::Task<QString>> calls;
        // All three calls are made before any of them is awaited.
        for (int i = 0; i < 3; ++i) calls.push_back(cache.getFile(url));

        QStringList paths;
        int failures = 0;
        for (auto& call : calls) {
            try {
                paths.append(run(std::move(call)));
            } catch (const HttpException& error) {
                QCOMPARE(error.status(), std::optional<int>(status));
                ++failures;
            }
        }
        // One request for three calls shows they shared one download; in the failure row every
        // caller still gets the error with the server's status.
        QCOMPARE(hits("slow"), 1);
        if (status == 200) {
            QCOMPARE(paths.size(), 3);
            QCOMPARE(paths.count(paths.first()), 3);
        } else {
            QCOMPARE(failures, 3);
        }
    }

    // Posters never take all of the host's connections, however many rows ask at once.
    void limitsConcurrentDownloads() {
        auto limited = config();
        // Six downloads of 100 ms each, with at most two allowed at a time.
        limited.maxConcurrentDownloads = 2;
        CacheManager cache(limited);
        run(HttpClient().get(server_.url(QStringLiteral("/_peak"))));
        std::vector<QCoro::Task<QString>> calls;
        for (int i = 0; i < 6; ++i)
            calls.push_back(cache.getFile(imageUrl(QString::number(i), "?delay=100")));
        for (auto& call : calls) run(std::move(call));
        QCOMPARE(cachedFiles().size(), 6);
        const auto peak = run(HttpClient().get(server_.url(QStringLiteral("/_peak")))).json().toObject();
        // The peak number of simultaneous /img requests the server saw must not exceed the limit;
        // the failure message prints the actual peak.
        QVERIFY2(peak.value("img").toInt() <= 2, qPrintable(QString::number(peak.value("img").toInt())));
    }

    void failedDownloadLeavesNothing_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<HttpErrorKind>("kind");
        // "{prefix}" is replaced in the test body so that this row's path falls under the test's
        // own prefix and hits("gone") counts only its requests.
        QTest::newRow("error status") << "/img/{prefix}gone?status=404" << HttpErrorKind::Status;
        QTest::newRow("body cut short") << "/short" << HttpErrorKind::Connection;
        QTest::newRow("announced over the cap") << "/big?size=100000" << HttpErrorKind::BodyTooLarge;
        QTest::newRow("chunked, over the cap") << "/chunked?size=300000" << HttpErrorKind::BodyTooLarge;
    }

    void failedDownloadLeavesNothing() {
        QFETCH(QString, path);
        QFETCH(HttpErrorKind, kind);
        const QString url = server_.url(path.replace(QStringLiteral("{prefix}"), prefix_));

        auto capped = config();
        // A 65536-byte cap: the 100000-byte body announced in advance and the 300000-byte chunked
        // body both exceed it.
        capped.maxFileBytes = 64 * 1024;
        CacheManager cache(capped);
        // A good file stored first shows that a failure neither removes nor evicts existing
        // entries.
        run(cache.getFile(imageUrl("kept")));
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                run(cache.getFile(url));
                QFAIL("the download did not fail");
            } catch (const HttpException& error) {
                QCOMPARE(error.kind(), kind);
            }
            // Each attempt asks the server again: nothing was recorded.
            QCOMPARE(cachedFiles(), QStringList{fileNameFor(imageUrl("kept"))});
        }
        // Only the status row uses an /img path, so only it can be counted. Two attempts giving
        // two requests shows that the failure was not remembered.
        if (kind == HttpErrorKind::Status) QCOMPARE(hits("gone"), 2);
    }

    // A download that outlives its manager fails and stores nothing, instead of reaching into it.
    void managerDestroyedDuringADownload() {
        auto cache = std::make_unique<CacheManager>(config());
        // The 300 ms delay keeps the download running after the manager is destroyed on the next
        // line.
        QCoro::Task<QString> download = cache->getFile(imageUrl("late", "?delay=300"));
        cache.reset();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, run(std::move(download)));
        QVERIFY(cachedFiles().isEmpty());
    }

    void distrustsDamagedIndex_data() {
        QTest::addColumn<QByteArray>("index");
        QTest::newRow("not json") << QByteArray("{\"entries\": [");
        QTest::newRow("wrong shape") << QByteArray("[1, 2, 3]");
        // The entry points at a real hash but names a file one folder up, outside the cache
        // folder; the placeholders are filled in the test body.
        QTest::newRow("foreign file name") << QByteArray(
            R"({"entries":[{"hash":"{hash}","file":"../{outside}","storedAt":{now},"lastUsed":{now}}]})");
    }

    void distrustsDamagedIndex() {
        QFETCH(QByteArray, index);
        const QString url = imageUrl("a");
        // Dropping the 4-character ".img" suffix leaves the 64-digit hash the index uses.
        const QString hash = fileNameFor(url).chopped(4);
        const QString outsideName = key_ + QStringLiteral("-outside");
        // Lives beside the cache folder in the temp path, so "../<outsideName>" resolved inside
        // the folder reaches it.
        const QString outside = QDir::tempPath() + u'/' + outsideName;
        index.replace("{hash}", hash.toLatin1())
            .replace("{outside}", outsideName.toLatin1())
            .replace("{now}", QByteArray::number(QDateTime::currentMSecsSinceEpoch()));

        QVERIFY(QDir().mkpath(folder()));
        const auto write = [](const QString& path, const QByteArray& data) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
        };
        // The damaged index is written together with a stray file no index names, a file under the
        // URL's name with wrong bytes, and the outside file.
        QVERIFY(write(folder() + u'/' + key_ + QStringLiteral(".json"), index));
        QVERIFY(write(folder() + QStringLiteral("/stray.img"), "stray"));
        QVERIFY(write(folder() + u'/' + fileNameFor(url), "stale bytes from a lost index"));
        QVERIFY(write(outside, "not the cache's"));

        CacheManager cache(config());
        // The damaged index must be ignored: the image is downloaded once, the wrong bytes are
        // replaced, the stray file is removed, and the outside file is never touched.
        const QString path = run(cache.getFile(url));
        QCOMPARE(hits("a"), 1);
        QCOMPARE(readAll(path), imageBytes(prefix_ + "a"));
        QCOMPARE(cachedFiles(), QStringList{fileNameFor(url)});
        QCOMPARE(readAll(outside), QByteArray("not the cache's"));
        QFile::remove(outside);
    }

    void removesFiles() {
        CacheManager cache(config());
        const QString a = run(cache.getFile(imageUrl("a")));
        run(cache.getFile(imageUrl("b")));

        // Removing one URL deletes its file and forgets it, so the next getFile downloads again;
        // emptyCache does the same for every entry.
        cache.removeFile(imageUrl("a"));
        QVERIFY(!QFile::exists(a));
        QCOMPARE(cachedFiles(), QStringList{fileNameFor(imageUrl("b"))});
        run(cache.getFile(imageUrl("a")));
        QCOMPARE(hits("a"), 2);

        cache.emptyCache();
        QVERIFY(cachedFiles().isEmpty());
        run(cache.getFile(imageUrl("b")));
        QCOMPARE(hits("b"), 2);
    }

    void refusesKeysThatAreNotNames_data() {
        QTest::addColumn<QString>("key");
        // The empty key, the parent directory and a key with a slash do not name a single folder
        // under the temp path.
        QTest::newRow("empty") << "";
        QTest::newRow("parent") << "..";
        QTest::newRow("path") << "a/b";
    }

    void refusesKeysThatAreNotNames() {
        QFETCH(QString, key);
        // The constructor itself must throw, before any folder is touched.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, CacheManager(CacheConfig{key, 1h, 3}));
    }
};

QTEST_GUILESS_MAIN(ImageCacheTest)
#include "image_cache_test.moc"
