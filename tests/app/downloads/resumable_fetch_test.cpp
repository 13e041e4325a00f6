/*
 * Tests the resumable fetch against a local range source and an in-memory bridge. The pure helpers
 * (`contentRangeTotal`, `expectedTotalBytes`, `uploadSlices`) are checked from data tables. Each
 * `fetch` row sets up the source under its own path and seeds the bridge with a stored stream or
 * part file. The row then runs `fetchResumable` to its end and checks the failure message, the
 * status texts, the first request's headers and what the bridge holds afterwards. A single
 * `RangeSource` process is started in `initTestCase` and serves every slot, so rows never share a
 * source path.
 */
#include "app/downloads/resumable_fetch.h"
#include "app/ui/text_helpers.h"
#include "tests/app/downloads/memory_vault_bridge.h"
#include "tests/app/downloads/range_source.h"
#include "tests/app/downloads/source_bytes.h"
#include "tests/support/coro_wait.h"

#include <QTemporaryDir>
#include <QTest>

using namespace solv::downloads;
using namespace solv::downloads::testing;
using solv::http::HttpException;
using solv::http::HttpHeaders;

namespace {

// `kTag` is the quoted entity tag the rows expect the default source to send, and it is sent back
// as If-Range. For `kSize` 200000 it is "v1-200000" in quotes.
constexpr qint64 kSize = 200000;
const QString kPath = QStringLiteral("/v/film.mp4");
const QString kTag = QStringLiteral("\"v1-%1\"").arg(kSize);

// Builds headers from raw name/value pairs so the rows can spell header names in any case.
HttpHeaders headers(const QList<std::pair<QByteArray, QByteArray>>& raw) {
    return HttpHeaders(raw);
}

}  // namespace

class ResumableFetchTest : public QObject {
    Q_OBJECT

private:
    std::optional<RangeSource> source_;

private slots:
    // The source is kept in an optional so it is started once, here, and not when the test object
    // is built.
    void initTestCase() { source_.emplace(); }

    // A total is read only from a complete Content-Range. A "*" total, trailing text or a number
    // too large for qint64 each give -1.
    void contentRangeTotal_data() {
        QTest::addColumn<QByteArray>("contentRange");  // "-" for none
        QTest::addColumn<qint64>("total");
        QTest::newRow("none") << QByteArray("-") << qint64(-1);
        QTest::newRow("range") << QByteArray("bytes 100-199/200") << qint64(200);
        QTest::newRow("unsatisfied") << QByteArray("bytes */200") << qint64(200);
        QTest::newRow("unknown total") << QByteArray("bytes 0-99/*") << qint64(-1);
        QTest::newRow("trailing text") << QByteArray("bytes 0-99/200 x") << qint64(-1);
        QTest::newRow("too large") << QByteArray("bytes */99999999999999999999") << qint64(-1);
    }
    void contentRangeTotal() {
        QFETCH(QByteArray, contentRange);
        QFETCH(qint64, total);
        const auto h = contentRange == "-" ? headers({}) : headers({{"Content-Range", contentRange}});
        QCOMPARE(solv::downloads::contentRangeTotal(h), total);
    }

    // Content-Range's total wins over Content-Length. A bare length is added to the offset, so 100
    // + 100 gives 200, while a zero or unparsable length gives -1.
    void expectedTotalBytes_data() {
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("contentLength");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("total");
        QTest::newRow("range wins") << QByteArray("bytes 100-199/200") << QByteArray("100") << qint64(100) << qint64(200);
        QTest::newRow("length after the offset") << QByteArray() << QByteArray("100") << qint64(100) << qint64(200);
        QTest::newRow("zero length") << QByteArray() << QByteArray("0") << qint64(5) << qint64(-1);
        QTest::newRow("garbage length") << QByteArray() << QByteArray("ten") << qint64(0) << qint64(-1);
        QTest::newRow("nothing") << QByteArray() << QByteArray() << qint64(0) << qint64(-1);
    }
    void expectedTotalBytes() {
        QFETCH(QByteArray, contentRange);
        QFETCH(QByteArray, contentLength);
        QFETCH(qint64, offset);
        QFETCH(qint64, total);
        QList<std::pair<QByteArray, QByteArray>> raw;
        // The lowercase "content-range" here and "Content-Length" below check that header lookup
        // ignores case.
        if (!contentRange.isEmpty()) raw.append({"content-range", contentRange});
        if (!contentLength.isEmpty()) raw.append({"Content-Length", contentLength});
        QCOMPARE(solv::downloads::expectedTotalBytes(headers(raw), offset), total);
    }

    // 3000000 bytes split into 1048576-byte slices: 2 × 1048576 = 2097152, leaving 902848. Exactly
    // 1048576 bytes stays one slice, matching the bridge's limit, which rejects only chunks over 1
    // MiB.
    void slices() {
        QList<qsizetype> sizes;
        for (const auto& slice : uploadSlices(QByteArray(3000000, 'x'))) sizes.append(slice.size());
        QCOMPARE(sizes, (QList<qsizetype>{1048576, 1048576, 902848}));
        QCOMPARE(uploadSlices(QByteArray(1048576, 'x')).size(), 1);
    }

    // Stored state: "none", "stream:<n>[:novalidator|:othertag|:unknownsize]" or "part:<n>".
    // After: what the bridge holds, "stream" or "part" (the whole source), "kept" (the stored
    // bytes, untouched) or "gone" (nothing).
    void fetch_data() {
        QTest::addColumn<QJsonObject>("spec");
        QTest::addColumn<QString>("stored");
        // The failure text of a `DownloadException`, or "http" for an `HttpException`; an empty
        // string means the fetch succeeded.
        QTest::addColumn<QString>("error");  // "" success, "http" a failure of the HTTP client; "|" between alternatives
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("range");  // "-": no request at all
        QTest::addColumn<QString>("ifRange");
        QTest::addColumn<QString>("after");

        const QJsonObject plain{{"size", kSize}};
        // Fills in the default size so a row only spells out the members it changes.
        const auto with = [&](QJsonObject spec) {
            if (!spec.contains("size")) spec.insert("size", kSize);
            return spec;
        };
        const QString noValidator = "Source has no resume validator. Restarting download...";

        QTest::newRow("fresh") << plain << "none" << "" << QStringList{} << "" << "" << "stream";
        QTest::newRow("resume with the entity tag") << plain << "stream:1000" << "" << QStringList{} << "bytes=1000-"
                                                    << kTag << "stream";
        // The whole source is already stored, so no request is made at all and the stream stays as
        // it was.
        QTest::newRow("stream already complete") << plain << "stream:200000" << "" << QStringList{} << "-" << ""
                                                 << "kept";
        QTest::newRow("stored without validator restarts")
            << plain << "stream:1000:novalidator" << "" << QStringList{noValidator} << "" << "" << "stream";
        QTest::newRow("part file is never spliced")
            << plain << "part:1000" << "" << QStringList{noValidator} << "" << "" << "stream";
        QTest::newRow("range ignored restarts")
            << with({{"ignoreRange", true}}) << "stream:1000" << "" << QStringList{"Source restarted. Restarting download..."}
            << "bytes=1000-" << kTag << "stream";
        QTest::newRow("entity tag changed") << with({{"version", 2}}) << "stream:1000" << "" << QStringList{"Source restarted. Restarting download..."}
                                            << "bytes=1000-" << kTag << "stream";
        QTest::newRow("206 under another entity tag")
            << with({{"ignoreIfRange", true}, {"version", 2}}) << "stream:1000"
            << "The source changed while resuming. Remove the partial download and retry." << QStringList{}
            << "bytes=1000-" << kTag << "kept";
        // The stored expected size is unknown, so a request from 200000 is sent. The answer at the
        // end of the source still counts as complete, and the stream is kept.
        QTest::newRow("416 at the end") << plain << "stream:200000:unknownsize" << "" << QStringList{} << "bytes=200000-"
                                        << kTag << "kept";
        // The stored stream carries the tag of a 500-byte source, but 1000 bytes are stored. The
        // range past the end therefore proves the stored data wrong and it is discarded.
        QTest::newRow("416 elsewhere") << with({{"size", 500}}) << "stream:1000:tag500"
                                       << "Stored partial download was invalid." << QStringList{} << "bytes=1000-"
                                       << "\"v1-500\"" << "gone";
        QTest::newRow("error page") << with({{"contentType", "text/html; charset=utf-8"}}) << "none"
                                    << "The server returned an error page instead of a video." << QStringList{} << ""
                                    << "" << "gone";
        // The answer claims bytes 100–199 while the request asked from 1500, so the body is
        // refused and the stored bytes dropped.
        QTest::newRow("wrong range") << with({{"contentRange", "bytes 100-199/200"}}) << "stream:1500"
                                     << "The server returned an invalid download range." << QStringList{}
                                     << "bytes=1500-" << kTag << "gone";
        QTest::newRow("unknown length: part mode, no end check")
            << with({{"chunked", true}, {"etag", "none"}}) << "none" << "" << QStringList{} << "" << "" << "part";
        QTest::newRow("weak tag opens without validator")
            << with({{"etag", "weak"}}) << "none" << "" << QStringList{} << "" << "" << "stream";
        // Content-Range promises 500000 bytes but the chunked body stops at `kSize`. The message
        // reports both sizes, and with an empty "after" nothing is checked about what remains.
        QTest::newRow("body ends short of the total")
            << with({{"chunked", true}, {"contentRange", "bytes 1000-199999/500000"}}) << "stream:1000"
            << "Download stopped at " + solv::ui::formatByteSize(kSize) + " / " +
                   solv::ui::formatByteSize(500000) + "."
            << QStringList{} << "bytes=1000-" << kTag << "";
        QTest::newRow("server failure") << with({{"fail", QJsonArray{503}}}) << "none" << "http" << QStringList{} << ""
                                        << "" << "gone";
        // A body cut before its length is the HTTP client's failure, never an early end.
        QTest::newRow("connection dropped") << with({{"dropAfter", 5000}}) << "none"
                                            << "http" << QStringList{} << "" << "" << "";
        QTest::newRow("chunked body cut in a chunk-size line")
            << with({{"chunked", true}, {"dropAfter", 70000}, {"cutIn", "sizeline"}}) << "none" << "http"
            << QStringList{} << "" << "" << "";
        const QString changed = "Source changed. Restarting download...";
        // Nothing is stored yet, but the stored tag or size no longer matches the source. The
        // fetch reports a change and reopens the stream under the new terms.
        QTest::newRow("nothing stored, entity tag changed")
            << with({{"version", 2}}) << "stream:0" << "" << QStringList{changed} << "" << "" << "stream";
        QTest::newRow("nothing stored, size changed")
            << plain << "stream:0:unknownsize" << "" << QStringList{changed} << "" << "" << "stream";
    }
    void fetch() {
        QFETCH(QJsonObject, spec);
        QFETCH(QString, stored);
        QFETCH(QString, error);
        QFETCH(QStringList, statuses);
        QFETCH(QString, range);
        QFETCH(QString, ifRange);
        QFETCH(QString, after);

        // The data tag names the path, so "416 at the end" becomes "/v/416-at-the-end.mp4" and
        // each row's request log stays separate.
        const QString path = QStringLiteral("/v/%1.mp4").arg(QTest::currentDataTag()).replace(' ', '-');
        source_->configure(path, spec);
        const QString url = source_->url(path);
        const qint64 size = spec.value("size").toInteger();
        const QByteArray bytes = sourceBytes(size, spec.value("version").toInt(1));

        QTemporaryDir dir;
        const QString partPath = dir.filePath("film.vesk.part");
        auto bridge = std::make_shared<MemoryVaultBridge>();
        // "stream:1000:novalidator" splits into kind, byte count and modifier. For "none" the
        // missing count reads as 0.
        const QStringList parts = stored.split(':');
        const qint64 storedSize = parts.value(1).toLongLong();
        // Stored bytes are always a prefix of the version-1 `kSize` source, even when the row's
        // source has changed.
        const QByteArray storedBytes = sourceBytes(kSize).left(storedSize);
        if (parts[0] == "stream") {
            // A seeded stream claims `kSize` and `kTag` unless a modifier clears or replaces them.
            MemoryVaultBridge::Stream stream{storedBytes, kSize, kTag};
            if (parts.value(2) == "novalidator") stream.validator.clear();
            if (parts.value(2) == "unknownsize") stream.expectedSize = -1;
            if (parts.value(2) == "tag500") stream.validator = "\"v1-500\"";
            bridge->streams.insert(partPath, stream);
        } else if (parts[0] == "part") {
            // A plain part file at the part path. The "part file is never spliced" row expects it
            // to be dropped and the stream started afresh.
            QFile part(partPath);
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write(storedBytes);
        }

        QStringList seenStatuses;
        QList<std::pair<qint64, qint64>> progress;
        ResumableFetch fetch{.bridge = bridge,
                             .url = url,
                             .partPath = partPath,
                             .fileName = "film.mp4",
                             .onProgress = [&](qint64 received, qint64 total) { progress.append({received, total}); },
                             .onStatus = [&](const QString& text) { seenStatuses.append(text); }};
        QString failure;
        // A success leaves `failure` empty, which matches an empty expected error.
        try {
            solv::testing::waitFor(fetchResumable(std::move(fetch)));
        } catch (const DownloadException& e) {
            failure = e.message();
        } catch (const HttpException&) {
            failure = "http";
        }
        // "|" lets a row accept more than one failure.
        QVERIFY2(error.split('|').contains(failure), qPrintable(failure));
        QCOMPARE(seenStatuses, statuses);
        if (statuses.contains("Source changed. Restarting download...")) {
            // The stored stream is discarded before the new one opens, not reopened under its old terms.
            const qsizetype removed = bridge->calls.indexOf("/stream/remove");
            QVERIFY(removed >= 0 && removed < bridge->calls.indexOf("/stream/open"));
        }

        const auto requests = source_->requests(path);
        if (range == "-") {
            QVERIFY(requests.isEmpty());
        } else {
            QVERIFY(!requests.isEmpty());
            QCOMPARE(requests.first()["range"].toString(), range);
            QCOMPARE(requests.first()["ifRange"].toString(), ifRange);
            // Every first request must ask for an identity encoding, so stored byte counts line up
            // with the ranges the source serves.
            QCOMPARE(requests.first()["acceptEncoding"].toString(), QStringLiteral("identity"));
        }

        QFile part(partPath);
        // "stream": the bridge holds the whole source and no plain part file is left. The last
        // progress report is (size, size).
        if (after == "stream") {
            QVERIFY(bridge->streams.contains(partPath));
            QCOMPARE(MemoryVaultBridge::sha256(bridge->streams[partPath].data), MemoryVaultBridge::sha256(bytes));
            QVERIFY(!part.exists());
            QCOMPARE(progress.last(), std::make_pair(size, size));
        } else if (after == "part") {
            QVERIFY(!bridge->streams.contains(partPath));
            QVERIFY(part.open(QIODevice::ReadOnly));
            QCOMPARE(MemoryVaultBridge::sha256(part.readAll()), MemoryVaultBridge::sha256(bytes));
            // In part mode the length is unknown, so the total in the last progress report stays
            // -1.
            QCOMPARE(progress.last(), std::make_pair(size, qint64(-1)));
        } else if (after == "kept") {
            // `value` yields an empty stream when none is held, so this also checks that nothing
            // was added where nothing was stored.
            QCOMPARE(bridge->streams.value(partPath).data, storedBytes);
        } else if (after == "gone") {
            // Either no stream entry or an emptied one counts as gone.
            QVERIFY(!bridge->streams.contains(partPath) || bridge->streams[partPath].data.isEmpty());
            QVERIFY(!part.exists());
        }
        // Every chunk handed to the bridge fits the upload slice limit.
        for (const qsizetype slice : bridge->appendSizes) QVERIFY(slice <= kMaxUploadSlice);
    }

    // A refused answer is aborted: of a large body hardly more than the socket buffers is sent.
    void refusedAnswerIsNotReadToItsEnd_data() {
        QTest::addColumn<QJsonObject>("spec");
        QTest::addColumn<qint64>("stored");  // -1: nothing stored
        QTest::addColumn<QString>("error");
        QTest::newRow("error page") << QJsonObject{{"contentType", "text/html"}} << qint64(-1)
                                    << "The server returned an error page instead of a video.";
        QTest::newRow("wrong range") << QJsonObject{{"contentRange", "bytes 100-199/200"}} << qint64(1000)
                                     << "The server returned an invalid download range.";
        QTest::newRow("source changed while resuming")
            << QJsonObject{{"ignoreIfRange", true}, {"version", 2}} << qint64(1000)
            << "The source changed while resuming. Remove the partial download and retry.";
    }
    void refusedAnswerIsNotReadToItsEnd() {
        QFETCH(QJsonObject, spec);
        QFETCH(qint64, stored);
        QFETCH(QString, error);
        // At 64 MiB the body is far larger than socket buffers. If fewer than 16 MiB were sent,
        // the fetch must have stopped reading early.
        constexpr qint64 kLarge = 64 * 1024 * 1024;
        spec.insert("size", kLarge);
        const QString path = QStringLiteral("/v/refused-%1.mp4").arg(QTest::currentDataTag()).replace(' ', '-');
        source_->configure(path, spec);
        QTemporaryDir dir;
        const QString partPath = dir.filePath("r.vesk.part");
        auto bridge = std::make_shared<MemoryVaultBridge>();
        if (stored >= 0) {
            bridge->streams.insert(partPath, MemoryVaultBridge::Stream{sourceBytes(kLarge).left(stored), kLarge,
                                                                        QStringLiteral("\"v1-%1\"").arg(kLarge)});
        }
        try {
            solv::testing::waitFor(
                fetchResumable({.bridge = bridge, .url = source_->url(path), .partPath = partPath, .fileName = "r.mp4"}));
            QFAIL("the fetch succeeded");
        } catch (const DownloadException& e) {
            QCOMPARE(e.message(), error);
        }
        // Polls for up to 30 seconds until the source's log for the first request holds a "sent"
        // count.
        QTRY_VERIFY_WITH_TIMEOUT(source_->requests(path).value(0).contains("sent"), 30000);
        const qint64 sent = source_->requests(path).value(0)["sent"].toInteger();
        QVERIFY2(sent < kLarge / 4, qPrintable(QString::number(sent)));
    }

    void validatorStored_data() {
        QTest::addColumn<QString>("etag");
        QTest::addColumn<QString>("validator");
        // Only a strong tag is stored as the validator. A weak or missing tag leaves it empty, yet
        // the expected size is still stored.
        QTest::newRow("strong") << "strong" << kTag;
        QTest::newRow("weak") << "weak" << "";
        QTest::newRow("none") << "none" << "";
    }
    void validatorStored() {
        QFETCH(QString, etag);
        QFETCH(QString, validator);
        const QString path = "/v/validator-" + etag;
        source_->configure(path, {{"size", kSize}, {"etag", etag}});
        QTemporaryDir dir;
        auto bridge = std::make_shared<MemoryVaultBridge>();
        const QString partPath = dir.filePath("v.vesk.part");
        solv::testing::waitFor(
            fetchResumable({.bridge = bridge, .url = source_->url(path), .partPath = partPath, .fileName = "v.mp4"}));
        QCOMPARE(bridge->streams[partPath].validator, validator);
        QCOMPARE(bridge->streams[partPath].expectedSize, kSize);
    }

    // The token is cancelled before the fetch starts. The fetch must fail with a Cancelled
    // `HttpException` and without a single append.
    void cancelledBeforeTheNextSlice() {
        const QString path = "/v/cancelled";
        source_->configure(path, {{"size", kSize}});
        QTemporaryDir dir;
        auto bridge = std::make_shared<MemoryVaultBridge>();
        solv::http::CancelToken token;
        token.cancel();
        try {
            solv::testing::waitFor(fetchResumable({.bridge = bridge,
                                                   .url = source_->url(path),
                                                   .partPath = dir.filePath("c.vesk.part"),
                                                   .cancelToken = token,
                                                   .fileName = "c.mp4"}));
            QFAIL("a cancelled fetch completed");
        } catch (const HttpException& e) {
            QCOMPARE(e.kind(), solv::http::HttpErrorKind::Cancelled);
        }
        QVERIFY(bridge->appendSizes.isEmpty());
    }
};

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(ResumableFetchTest)
#include "resumable_fetch_test.moc"
