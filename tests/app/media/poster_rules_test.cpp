// Poster rules without a window: the base64 memory cache, proxy URLs, the media cache base of
// the settings, the resolver's rewrite and memo, which URLs are ever fetched, the retry rule and
// decode sizes.
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoroTimer>

#include <chrono>
#include <stdexcept>

#include "app/media/poster_images.h"
#include "app/media/poster_url_resolver.h"
#include "tests/support/coro_wait.h"

using namespace solv::media;
using namespace std::chrono_literals;

namespace {

QString base64Of(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray pngOf(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A settings reader that counts its reads, answers after a short wait, or fails.
struct Settings {
    QVariantMap fields;
    bool fails = false;
    int reads = 0;

    // Returns a callable that captures this object by raw pointer, so the Settings must outlive
    // the resolver and any read still waiting; each test declares it before the resolver, so it is
    // destroyed after it.
    PosterUrlResolver::SettingsReader reader() {
        return [this] { return read(this); };
    }

    // The count is raised before the wait, so a read that has started but not finished is already
    // counted. The 20 ms timer makes the resolver really suspend, so several resolve calls can
    // overlap one pending read. The failure is thrown only after the wait, so it arrives later, as
    // a slow real read would.
    static QCoro::Task<QVariantMap> read(Settings* settings) {
        ++settings->reads;
        QTimer timer;
        timer.start(20ms);
        co_await timer;
        if (settings->fails) throw std::runtime_error("settings unavailable");
        // Copies the fields as they are when the wait ends, so a change made while the read is
        // pending is what the resolver sees.
        co_return QVariantMap(settings->fields);
    }
};

// Kept without a trailing slash, so proxied() can append "/image" directly; the resolve rows add a
// slash to the setting to check that it is stripped.
const QString kBase = QStringLiteral("https://cache.example.com/media");

QString proxied(const QString& url) {
    return kBase + QStringLiteral("/image?url=") + QString::fromLatin1(QUrl::toPercentEncoding(url));
}

}  // namespace

class PosterRulesTest : public QObject {
    Q_OBJECT

private slots:
    // A key is the text's length, a colon, then eight lowercase hex digits of a 32-bit hash. The
    // prefix alone separates texts of different lengths, and the hash separates "abd" from "abc".
    void memoryKeyIsLengthAndStableHash() {
        QCOMPARE(posterMemoryKey(u"abc"), QStringLiteral("3:1a47e90b"));  // FNV-1a of "abc"
        QCOMPARE(posterMemoryKey(u""), QStringLiteral("0:811c9dc5"));
        QVERIFY(posterMemoryKey(u"abd") != posterMemoryKey(u"abc"));
        QVERIFY(posterMemoryKey(u"abc").startsWith(u"3:"));
    }

    // Each row gives the input text, the bytes a successful decode must return, and the payload
    // whose key must be the cache's only entry afterwards.
    void decodeBase64Poster_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");  // empty: none
        QTest::addColumn<QString>("cachedPayload");

        const QByteArray png = pngOf(QSize(3, 4), Qt::red);
        const QString payload = base64Of(png);
        QTest::newRow("plain") << payload << png << payload;
        QTest::newRow("data URL") << QStringLiteral("data:image/png;base64,") + payload << png << payload;
        // Only the text after the last comma is the payload, so earlier commas and whatever
        // precedes them are ignored.
        QTest::newRow("after the last comma") << QStringLiteral("a,b,") + payload << png << payload;
        QTest::newRow("empty") << QString() << QByteArray() << QString();
        QTest::newRow("not base64") << QStringLiteral("data:image/png;base64,@@@not base64@@@")
                                    << QByteArray() << QString();
        // "QUJD" alone is valid base64, so the rejection here comes only from the character
        // outside Latin-1.
        QTest::newRow("non-Latin-1") << QStringLiteral("QUJD\u1040") << QByteArray() << QString();
        // An empty payload counts as a failure, not as an image of zero bytes, and nothing is
        // cached.
        QTest::newRow("nothing after the comma")
            << QStringLiteral("data:image/png;base64,") << QByteArray() << QString();
    }

    // Only successes are cached, under the key of the part after the last comma.
    void decodeBase64Poster() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, cachedPayload);

        PosterMemoryCache cache;
        const auto decoded = solv::media::decodeBase64Poster(text, cache);
        // A failure returns no value rather than empty bytes, and leaves the cache with no key and
        // zero total bytes.
        QCOMPARE(decoded.has_value(), !bytes.isEmpty());
        if (decoded) QCOMPARE(*decoded, bytes);
        QCOMPARE(cache.keys(),
                 cachedPayload.isEmpty() ? QStringList() : QStringList{posterMemoryKey(cachedPayload)});
        // One success stores exactly one entry, so the total equals the size of the decoded bytes.
        QCOMPARE(cache.totalBytes(), bytes.size());
    }

    // The cache is filled with bytes that differ from the payload's real decoding, so a matching
    // answer proves the lookup happens before any decode.
    void theSameTextIsDecodedOnce() {
        PosterMemoryCache cache;
        const QString payload = base64Of("real bytes");
        // Whatever the cache holds under the key is answered without decoding the text again.
        cache.insert(posterMemoryKey(payload), "kept bytes");
        QCOMPARE(*solv::media::decodeBase64Poster(QStringLiteral("data:x;base64,") + payload, cache),
                 QByteArray("kept bytes"));
        // The plain payload and its data-URL form share one key, since only the part after the
        // last comma is hashed, so one entry serves both.
        QCOMPARE(*solv::media::decodeBase64Poster(payload, cache), QByteArray("kept bytes"));
        QCOMPARE(cache.keys().size(), 1);
    }

    // Trace with a 100-byte limit: a(40) and b(40) make 80. find("a") makes a the most recent, so
    // c(40) would reach 120 and b, the least recent, goes. keys() lists the oldest first, and a
    // lookup that misses returns nothing.
    void memoryCacheEvictsLeastRecentlyUsed() {
        PosterMemoryCache cache(100);
        cache.insert(QStringLiteral("a"), QByteArray(40, 'a'));
        cache.insert(QStringLiteral("b"), QByteArray(40, 'b'));
        QVERIFY(cache.find(QStringLiteral("a")));  // a becomes the most recent
        cache.insert(QStringLiteral("c"), QByteArray(40, 'c'));
        QCOMPARE(cache.keys(), (QStringList{"a", "c"}));
        QCOMPARE(cache.totalBytes(), 80);
        QVERIFY(!cache.find(QStringLiteral("b")));

        // c, a and d make 140, so a goes, leaving 100. A total equal to the limit is allowed.
        cache.insert(QStringLiteral("d"), QByteArray(60, 'd'));  // the oldest goes; then it fits exactly
        QCOMPARE(cache.keys(), (QStringList{"c", "d"}));
        // c, d and e make 170. Dropping c still leaves 130, over the limit, so d goes as well.
        cache.insert(QStringLiteral("e"), QByteArray(70, 'e'));  // both older ones have to go
        QCOMPARE(cache.keys(), (QStringList{"e"}));
        QCOMPARE(cache.totalBytes(), 70);
        cache.insert(QStringLiteral("f"), QByteArray(30, 'f'));
        QCOMPARE(cache.keys(), (QStringList{"e", "f"}));
        QCOMPARE(cache.totalBytes(), 100);
    }

    // 16 MiB is 16 × 1024 × 1024 = 16777216 bytes. One row sits exactly on the limit and one is a
    // single byte over it.
    void memoryCacheLimitIsSixteenMebibytes_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QStringList>("keysAfter");
        QTest::newRow("exactly the limit") << qsizetype(16777216) << QStringList{"big"};
        QTest::newRow("one byte more") << qsizetype(16777217) << QStringList{"small"};
    }

    // An image of the whole limit empties the cache and stays alone; a larger one is answered
    // but not kept, and evicts nothing.
    void memoryCacheLimitIsSixteenMebibytes() {
        QFETCH(qsizetype, size);
        QFETCH(QStringList, keysAfter);

        // A cache built without an argument takes the 16 MiB limit. The small entry is stored
        // first, so the rows can show whether the big decode evicts it.
        PosterMemoryCache cache;
        QCOMPARE(cache.limitBytes(), qsizetype(16777216));
        const QString small = base64Of("small");
        QVERIFY(solv::media::decodeBase64Poster(small, cache));
        // The payload is base64 of size bytes, so the decoded size can be checked against size
        // exactly.
        const QString big = base64Of(QByteArray(size, '\x7f'));
        const auto decoded = solv::media::decodeBase64Poster(big, cache);
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), size);

        QStringList expected;
        // Maps the row's names to the keys of the two payloads, in the order the cache lists them.
        for (const QString& name : keysAfter) expected << posterMemoryKey(name == u"big" ? big : small);
        QCOMPARE(cache.keys(), expected);
        QVERIFY(cache.totalBytes() <= cache.limitBytes());
    }

    void buildPosterProxyUrl_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("poster");
        QTest::addColumn<QString>("expected");

        // The poster holds a space, a query with "&" and a fragment, so the expected text checks
        // that each becomes %20, %26 or %23 instead of merging into the proxy's own query.
        const QString poster = QStringLiteral("https://img.example.org/p 1.jpg?x=1&y=2#f");
        const QString encoded =
            QStringLiteral("https%3A%2F%2Fimg.example.org%2Fp%201.jpg%3Fx%3D1%26y%3D2%23f");
        // Trailing slashes on the base are removed before "/image" is appended, so no double slash
        // appears.
        QTest::newRow("path with trailing slashes") << "https://cache.example.com/media//" << poster
                                                    << "https://cache.example.com/media/image?url=" + encoded;
        QTest::newRow("no path") << "https://cache.example.com" << poster
                                 << "https://cache.example.com/image?url=" + encoded;
        QTest::newRow("only slashes")
            << "https://cache.example.com///" << poster << "https://cache.example.com/image?url=" + encoded;
        // The base's own query is dropped, while its port and path stay and "/image" is appended
        // after the path.
        QTest::newRow("query replaced, port kept") << "http://127.0.0.1:8080/a/b?old=1" << poster
                                                   << "http://127.0.0.1:8080/a/b/image?url=" + encoded;
        // A base lacking a scheme or a host, an empty one, or a mailto address makes the function
        // return the poster unchanged instead of a proxy URL.
        QTest::newRow("no host") << "cache/media" << poster << poster;
        QTest::newRow("no scheme") << "//cache.example.com/media" << poster << poster;
        QTest::newRow("empty") << "" << poster << poster;
        QTest::newRow("mailto") << "mailto:someone@example.com" << poster << poster;
    }

    void buildPosterProxyUrl() {
        QFETCH(QString, base);
        QFETCH(QString, poster);
        QFETCH(QString, expected);
        QCOMPARE(solv::media::buildPosterProxyUrl(base, poster), expected);
    }

    // Rows show the setting keys taking precedence in turn: mediaCacheBaseUrl first,
    // cloudflareBaseUrl last. The value found is trimmed and loses its trailing slashes.
    void mediaCacheBaseFromSettings_data() {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QString>("base");

        QTest::newRow("none") << QVariantMap{} << "";
        QTest::newRow("first key, trimmed, trailing slashes removed")
            << QVariantMap{{"mediaCacheBaseUrl", " https://c.example/m// "},
                           {"cloudflareBaseUrl", "https://x"}}
            << "https://c.example/m";
        // A present but empty text ends the search with an empty base; it does not fall through to
        // the later key as null and invalid values do.
        QTest::newRow("an empty text stops the search")
            << QVariantMap{{"mediaCacheBaseUrl", ""}, {"cloudflareBaseUrl", "https://cf.example"}} << "";
        QTest::newRow("null is skipped") << QVariantMap{{"mediaCacheBaseUrl", QVariant::fromValue(nullptr)},
                                                        {"cloudflareMediaCacheUrl", "https://cf2.example/"}}
                                         << "https://cf2.example";
        QTest::newRow("invalid is skipped")
            << QVariantMap{{"mediaCacheBaseUrl", QVariant()}, {"cloudflareBaseUrl", "https://cf3.example"}}
            << "https://cf3.example";
        QTest::newRow("last key") << QVariantMap{{"cloudflareBaseUrl", "https://cf4.example"}}
                                  << "https://cf4.example";
        // A value that is not a string is turned into text, so the number 42 gives "42".
        QTest::newRow("a number as text") << QVariantMap{{"mediaCacheBaseUrl", 42}} << "42";
    }

    void mediaCacheBaseFromSettings() {
        QFETCH(QVariantMap, fields);
        QFETCH(QString, base);
        QCOMPARE(solv::media::mediaCacheBaseFromSettings(fields), base);
    }

    // Only http and https URLs with a host count as web URLs, whatever the scheme's case and with
    // blanks around them trimmed. Local paths, network paths, file, qrc, data and ftp do not.
    void isWebPosterUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << "https://img.example.org/a.jpg" << true;
        QTest::newRow("http, blanks around") << "  http://127.0.0.1:9/a.jpg " << true;
        QTest::newRow("upper-case scheme") << "HTTPS://img.example.org/a.jpg" << true;
        QTest::newRow("ftp") << "ftp://img.example.org/a.jpg" << false;
        QTest::newRow("file URL") << "file:///etc/passwd" << false;
        QTest::newRow("absolute path") << "/home/user/poster.jpg" << false;
        // A drive letter parses as a one-letter scheme, which is neither http nor https.
        QTest::newRow("drive letter") << "C:\\posters\\a.jpg" << false;
        QTest::newRow("network path") << "\\\\server\\share\\a.jpg" << false;
        QTest::newRow("network path, slashes") << "//server/share/a.jpg" << false;
        QTest::newRow("relative") << "posters/a.jpg" << false;
        QTest::newRow("qrc") << "qrc:/qt/qml/poster.png" << false;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
        // Three slashes leave the host empty, so even an https scheme is rejected.
        QTest::newRow("no host") << "https:///a.jpg" << false;
        QTest::newRow("empty") << "" << false;
    }

    void isWebPosterUrl() {
        QFETCH(QString, url);
        QFETCH(bool, web);
        QCOMPARE(solv::media::isWebPosterUrl(url), web);
    }

    // The reads column is how many times the settings must have been read after the first resolve.
    void resolve_data() {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("reads");

        // The trailing slash on the setting is stripped, so results compare equal to proxied().
        const QVariantMap withBase{{"mediaCacheBaseUrl", kBase + "/"}};
        const QString poster = QStringLiteral("https://img.example.org/a.jpg");
        QTest::newRow("proxied") << withBase << false << poster << proxied(poster) << 1;
        QTest::newRow("trimmed first") << withBase << false << "  " + poster + "\n" << proxied(poster) << 1;
        QTest::newRow("upper-case scheme") << withBase << false << "HTTP://img.example.org/a.jpg"
                                           << proxied("HTTP://img.example.org/a.jpg") << 1;
        // A blank URL resolves to an empty text without reading the settings.
        QTest::newRow("blank") << withBase << false << "   "
                               << "" << 0;
        // A URL already on the base is kept as it is, but recognising it needs the base, so the
        // settings are still read once.
        QTest::newRow("already on the base")
            << withBase << false << kBase + "/image?url=x" << kBase + "/image?url=x" << 1;
        // URLs that are not web URLs are returned as given and never cause a read.
        QTest::newRow("ftp as it stands") << withBase << false << "ftp://img.example.org/a.jpg"
                                          << "ftp://img.example.org/a.jpg" << 0;
        QTest::newRow("relative as it stands") << withBase << false << "posters/a.jpg"
                                               << "posters/a.jpg" << 0;
        QTest::newRow("file as it stands") << withBase << false << "file:///etc/passwd"
                                           << "file:///etc/passwd" << 0;
        QTest::newRow("no base") << QVariantMap{} << false << poster << poster << 1;
        QTest::newRow("empty base stops the search")
            << QVariantMap{{"mediaCacheBaseUrl", ""}, {"cloudflareBaseUrl", kBase}} << false << poster
            << poster << 1;
        // A failed read falls back to the poster's own URL instead of failing the resolve.
        QTest::newRow("settings unreadable") << withBase << true << poster << poster << 1;
    }

    void resolve() {
        QFETCH(QVariantMap, fields);
        QFETCH(bool, readFails);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QFETCH(int, reads);

        // Aggregate initialisation fills fields and fails; reads starts at zero.
        Settings settings{fields, readFails};
        PosterUrlResolver resolver(settings.reader());
        QCOMPARE(solv::testing::waitFor(resolver.resolve(url)), expected);
        QCOMPARE(settings.reads, reads);
        // Known from now on without waiting, and never read again.
        QCOMPARE(resolver.resolveNow(url), std::optional<QString>(expected));
        // A second full resolve answers from the memo, so the read count stays where it was.
        QCOMPARE(solv::testing::waitFor(resolver.resolve(url)), expected);
        QCOMPARE(settings.reads, reads);
    }

    // The first URL that needs the base starts the one read; every other URL waits for it, and
    // once it is known (a failure included) URLs resolve at once.
    void settingsAreReadOnceForEveryUrl() {
        // Only cloudflareBaseUrl is set, so the base comes from the last key searched; fails stays
        // false.
        Settings settings{{{"cloudflareBaseUrl", kBase}}};
        PosterUrlResolver resolver(settings.reader());
        const QString a = QStringLiteral("https://img.example.org/a.jpg");
        const QString b = QStringLiteral("https://img.example.org/b.jpg");
        // Before any resolve nothing is memoised and the base is unknown: both calls return an
        // empty optional.
        QVERIFY(!resolver.resolveNow(a));
        QVERIFY(!resolver.mediaCacheBase());

        // Three resolves, two of them for the same URL, are requested before any is awaited, so
        // all depend on the same pending read.
        auto first = resolver.resolve(a);
        auto again = resolver.resolve(a);
        auto other = resolver.resolve(b);
        QVERIFY(!resolver.resolveNow(a));  // still waiting for the settings
        // They are awaited in a different order from the one they were started in, showing that
        // every waiter gets its own result from the single read.
        QCOMPARE(solv::testing::waitFor(std::move(other)), proxied(b));
        QCOMPARE(solv::testing::waitFor(std::move(first)), proxied(a));
        QCOMPARE(solv::testing::waitFor(std::move(again)), proxied(a));
        QCOMPARE(settings.reads, 1);
        QCOMPARE(resolver.mediaCacheBase(), std::optional<QString>(kBase));

        const QString c = QStringLiteral("https://img.example.org/c.jpg");
        // Once the base is known, even a URL never seen before resolves at once, without another
        // read.
        QCOMPARE(resolver.resolveNow(c), std::optional<QString>(proxied(c)));
        QCOMPARE(settings.reads, 1);
    }

    // The read throws after its wait, so the first resolve meets the failure.
    void aFailedReadDisablesTheProxyForGood() {
        Settings settings{{{"mediaCacheBaseUrl", kBase}}, true};
        PosterUrlResolver resolver(settings.reader());
        const QString a = QStringLiteral("https://img.example.org/a.jpg");
        QCOMPARE(solv::testing::waitFor(resolver.resolve(a)), a);
        // Clearing the failure afterwards does not cause a second read; the failed outcome is
        // kept.
        settings.fails = false;
        const QString b = QStringLiteral("https://img.example.org/b.jpg");
        QCOMPARE(solv::testing::waitFor(resolver.resolve(b)), b);
        QCOMPARE(settings.reads, 1);
        // After a failure the base is known to be empty: an optional holding an empty text, not an
        // empty optional.
        QCOMPARE(resolver.mediaCacheBase(), std::optional<QString>(QString()));
    }

    // chosen is the URL whose load failed, and own is the poster's own URL. An empty retry column
    // means no retry is expected.
    void posterRetryUrl_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("retry");  // empty: none

        const QString own = QStringLiteral("https://img.example.org/a.jpg");
        // When the proxied URL fails, the own URL is offered as the one retry.
        QTest::newRow("proxy failed: own URL once") << proxied(own) << own << own;
        // When the failed URL is the own URL itself, after trimming, nothing is left to try.
        QTest::newRow("own URL, trimmed, failed: nothing") << own << " " + own + " "
                                                           << "";
        // An own URL that is not a web URL is never offered for a retry, even after a proxy
        // failure.
        QTest::newRow("own URL not a web URL") << proxied("x") << "file:///etc/passwd"
                                               << "";
        QTest::newRow("no own URL") << proxied(own) << ""
                                    << "";
    }

    void posterRetryUrl() {
        QFETCH(QString, chosen);
        QFETCH(QString, own);
        QFETCH(QString, retry);
        QCOMPARE(solv::media::posterRetryUrl(chosen, own),
                 retry.isEmpty() ? std::nullopt : std::optional<QString>(retry));
    }

    // Rows with no box fit the original within 720 × 1080 at its own aspect ratio. For 2000 ×
    // 1000, the scale is min(720/2000, 1080/1000) = 0.36, giving 720 × 360.
    void posterDecodeSize_data() {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("box");  // empty: the limit alone
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("small stays") << QSize(400, 600) << QSize() << QSize(400, 600);
        QTest::newRow("at the limit") << QSize(720, 1080) << QSize() << QSize(720, 1080);
        QTest::newRow("twice the limit") << QSize(1440, 2160) << QSize() << QSize(720, 1080);
        QTest::newRow("wide") << QSize(2000, 1000) << QSize() << QSize(720, 360);
        QTest::newRow("tall") << QSize(100, 3000) << QSize() << QSize(36, 1080);
        QTest::newRow("empty") << QSize() << QSize() << QSize();
        // Shown in a box: just large enough to cover it, never past the limit or the original.
        QTest::newRow("card box, width decides") << QSize(1000, 1500) << QSize(152, 186) << QSize(152, 228);
        QTest::newRow("hero box, width decides") << QSize(1000, 1500) << QSize(366, 300) << QSize(366, 549);
        // Here the height's scale is larger, max(0.1, 0.2) = 0.2, so 1000 × 1500 becomes 200 ×
        // 300.
        QTest::newRow("flat box, height decides") << QSize(1000, 1500) << QSize(100, 300) << QSize(200, 300);
        // Covering 900 × 1400 would need 933 × 1400, so the 720 × 1080 limit caps it.
        QTest::newRow("box past the limit") << QSize(1000, 1500) << QSize(900, 1400) << QSize(720, 1080);
        QTest::newRow("box past the original") << QSize(400, 600) << QSize(800, 900) << QSize(400, 600);
        // The scale 0.001 gives 1 × 1.5, and the expected 1 × 2 shows the half pixel rounded up.
        QTest::newRow("box of one pixel") << QSize(1000, 1500) << QSize(1, 1) << QSize(1, 2);
    }

    void posterDecodeSize() {
        QFETCH(QSize, original);
        QFETCH(QSize, box);
        QFETCH(QSize, decoded);
        QCOMPARE(solv::media::posterDecodeSize(original, box), decoded);
    }

    // Twice the limit halves to 720 × 1080. The centre pixel still has the fill colour, so the
    // image was scaled rather than cropped or left blank.
    void decodingKeepsPostersSmall() {
        const QImage big = decodePosterImage(pngOf(QSize(1440, 2160), Qt::blue));
        QCOMPARE(big.size(), QSize(720, 1080));
        QCOMPARE(big.pixelColor(360, 540), QColor(Qt::blue));
        // Undecodable bytes and a missing file both give a null image rather than an error.
        QVERIFY(decodePosterImage("not an image").isNull());
        QVERIFY(readPosterImageFile(QStringLiteral("/nonexistent/poster.png")).isNull());

        // A real poster's size is cut down to its card's box, from bytes and from a file alike.
        const QByteArray poster = pngOf(QSize(1000, 1500), Qt::blue);
        QCOMPARE(decodePosterImage(poster, QSize(152, 186)).size(), QSize(152, 228));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("poster")));  // the disk cache's files have no suffix
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(poster);
        file.close();
        // A 124 × 148 box gives the scale max(0.124, 0.0987) = 0.124, so 1000 × 1500 becomes 124 ×
        // 186; the check still reads the file's image without a suffix.
        const QImage read = readPosterImageFile(file.fileName(), QSize(124, 148));
        QCOMPARE(read.size(), QSize(124, 186));
        QCOMPARE(read.pixelColor(62, 93), QColor(Qt::blue));
    }

    // Checks the disk cache settings: a stale period of 30 days in milliseconds, at most 800
    // files, and a folder in the system temp directory named after the key.
    void diskCacheSettings() {
        const auto config = posterCacheConfig();
        QCOMPARE(config.key, QStringLiteral("solvantinePosterImages"));
        QCOMPARE(config.stalePeriod, std::chrono::milliseconds(30LL * 24 * 3600 * 1000));
        QCOMPARE(config.maxFiles, 800);
        QCOMPARE(solv::imagecache::CacheManager(config).folder(),
                 QDir::tempPath() + QStringLiteral("/solvantinePosterImages"));
    }
};

// The application object is created before the tests run, so the timers in Settings::read have an
// event loop to run on. No window is ever shown.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    PosterRulesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "poster_rules_test.moc"
