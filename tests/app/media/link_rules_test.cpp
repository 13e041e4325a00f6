/*
 * Data-driven tests for the link rules: post-link normalization, chat and proxy-URL extraction,
 * choosing among candidate post links, local path detection, cloud storage rewriting, playback
 * source merging and cleanup of error text. Each _data slot adds rows that name hosts by role
 * placeholders. The test slot of the same name fetches one row at a time, expands the placeholders
 * in both input and expected value through x (or xs for link lists), and compares the result with
 * the function under test. initTestCase runs first and checks the shape of the host table that the
 * placeholders rely on.
 */
#include "app/media/link_rules.h"

#include <QTest>

#include <stdexcept>

using namespace solv::media;
using solv::media::MediaLink;
using solv::media::MediaLinkMode;

namespace {

using OptionalId = std::optional<qint64>;

// Cases name the deployment's hosts by role, so they hold for any configured host table:
// {tg} {tg2} {tg3} Telegram link hosts (primary first), {drive} {docs} {drivedl} Drive web, docs
// and download hosts, {dbx} {dbxc} {dbxdl} Dropbox web, content and direct-download hosts.
QString x(QString text) {
    // The host table is read on every call. QList::value returns an empty string for an index past
    // the end, so a role with no host would replace its placeholder with nothing instead of
    // failing.
    const LinkHosts& hosts = linkHosts();
    // Each role maps to a fixed index, 0, 1 or 2, in its service's list, in the primary-first
    // order. initTestCase requires exactly three hosts per service, so every index exists.
    const std::pair<const char*, QString> roles[] = {
        {"{tg}", hosts.telegram.value(0)},   {"{tg2}", hosts.telegram.value(1)},
        {"{tg3}", hosts.telegram.value(2)},  {"{drive}", hosts.drive.value(0)},
        {"{docs}", hosts.drive.value(1)},    {"{drivedl}", hosts.drive.value(2)},
        {"{dbx}", hosts.dropbox.value(0)},   {"{dbxc}", hosts.dropbox.value(1)},
        {"{dbxdl}", hosts.dropbox.value(2)},
    };
    for (const auto& [placeholder, host] : roles) text.replace(QLatin1String(placeholder), host);
    return text;
}

// Only URLs are expanded and labels pass through as written, so expected lists compare label text
// exactly.
QList<MediaLink> xs(QList<MediaLink> links) {
    for (MediaLink& link : links) link.url = x(link.url);
    return links;
}

// These are the user-facing texts expected from normalizePlaybackError. They are kept as constants
// because several different raw errors map to the same message.
const char* const kUnsupported = "This video link is not a supported media source. Opening it directly.";
const char* const kRejected =
    "Playback server rejected this video link. Please try again or use another server.";
const char* const kConnection = "Connection interrupted. Please try again.";

}  // namespace

// OptionalId, MediaLinkMode and QList<MediaLink> are used as QTest columns and QFETCH types, which
// requires them to be known to the meta-type system.
Q_DECLARE_METATYPE(OptionalId)
Q_DECLARE_METATYPE(MediaLinkMode)
Q_DECLARE_METATYPE(QList<MediaLink>)

namespace QTest {
// QCOMPARE on QList<MediaLink> uses this to print the elements when a comparison fails. It renders
// each link as "label -> url".
template <>
char* toString(const MediaLink& link) {
    return toString(link.label + " -> " + link.url);
}
}  // namespace QTest

// After initTestCase, each name_data slot feeds its rows, one at a time, to the slot of the same
// name.
class LinkRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Stops the run early when the host table does not match what the placeholder rows assume.
    void initTestCase() {
        const LinkHosts& hosts = linkHosts();
        QCOMPARE(hosts.telegram.size(), 3);
        QCOMPARE(hosts.drive.size(), 3);
        QCOMPARE(hosts.dropbox.size(), 3);
        for (const QStringList& table : {hosts.telegram, hosts.drive, hosts.dropbox})
            for (const QString& host : table) QCOMPARE(host, host.trimmed().toLower());
    }

    // An empty expected value means the text is not a post link. In that case the test also
    // expects isTelegramPostLink to return false.
    void normalizeTelegramPostLink_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("canonical") << "https://{tg}/channel/15"
                                   << "https://{tg}/channel/15";
        // All accepted variants come out as https on the primary host, with www, query and
        // fragment removed.
        QTest::newRow("alternative host, www, http, query, fragment")
            << "  http://www.{tg2}/channel/15?single#top "
            << "https://{tg}/channel/15";
        QTest::newRow("third host, upper-case scheme") << "HTTPS://{tg3}/Chan_1/15"
                                                       << "https://{tg}/Chan_1/15";
        // Scheme-less text is accepted when it starts with a known host, an @name, or a
        // name/message pair. Scheme-less forms that fail the name or message rules give nothing.
        QTest::newRow("host without scheme") << "{tg}/channel/15"
                                             << "https://{tg}/channel/15";
        QTest::newRow("www host without scheme, any case") << "WWW.{tg2}/channel/15"
                                                           << "https://{tg}/channel/15";
        QTest::newRow("@name/message") << "@channel/15"
                                       << "https://{tg}/channel/15";
        // With three segments, the middle one is a thread and is dropped. A c/ link keeps its chat
        // id, and only a fourth segment is dropped, so c/12345/7/15 becomes c/12345/15.
        QTest::newRow("name/thread/message") << "channel/15/99"
                                             << "https://{tg}/channel/99";
        QTest::newRow("c/chat/message") << "c/12/15"
                                        << "https://{tg}/c/12/15";
        QTest::newRow("joinchat without scheme") << "joinchat/15"
                                                 << "";
        QTest::newRow("blank in name without scheme") << "@chan nel/15"
                                                      << "";
        QTest::newRow("letters as message without scheme") << "channel/x"
                                                           << "";
        QTest::newRow("s segment dropped") << "https://{tg}/s/channel/15"
                                           << "https://{tg}/channel/15";
        QTest::newRow("private chat in a thread") << "https://{tg}/c/12345/7/15"
                                                  << "https://{tg}/c/12345/15";
        QTest::newRow("private chat id not digits") << "https://{tg}/c/abc/15"
                                                    << "";
        QTest::newRow("private chat without message") << "https://{tg}/c/15"
                                                      << "";
        // Message numbers must be positive and fit the integer type, so 0, -3 and a twenty-digit
        // value are rejected. The value is reparsed and written back, so 007 becomes 7.
        QTest::newRow("message 0") << "https://{tg}/channel/0"
                                   << "";
        QTest::newRow("negative message") << "https://{tg}/channel/-3"
                                          << "";
        QTest::newRow("leading zeros") << "https://{tg}/channel/007"
                                       << "https://{tg}/channel/7";
        QTest::newRow("message overflows") << "https://{tg}/channel/99999999999999999999"
                                           << "";
        QTest::newRow("single segment") << "https://{tg}/channel"
                                        << "";
        // Empty path segments are skipped before the segments are counted, so //channel//15/ reads
        // as channel and 15.
        QTest::newRow("empty segments dropped") << "https://{tg}//channel//15/"
                                                << "https://{tg}/channel/15";
        // User info and port are removed from the result rather than causing the link to be
        // rejected.
        QTest::newRow("port and user info dropped") << "https://u@{tg}:8443/channel/15"
                                                    << "https://{tg}/channel/15";
        QTest::newRow("joinchat") << "https://{tg}/joinchat/15"
                                  << "";
        QTest::newRow("share") << "https://{tg}/share/15"
                               << "";
        QTest::newRow("addstickers") << "https://{tg}/addstickers/15"
                                     << "";
        QTest::newRow("proxy") << "https://{tg}/proxy/15"
                               << "";
        QTest::newRow("socks") << "https://{tg}/socks/15"
                               << "";
        // The reserved-name check is case-sensitive. Joinchat passes as an ordinary channel, while
        // joinchat, share, addstickers, proxy and socks all give nothing.
        QTest::newRow("reserved names compared exactly") << "https://{tg}/Joinchat/15"
                                                         << "https://{tg}/Joinchat/15";
        // A hyphen fails the name rule. A percent-encoded slash stays inside its own segment, is
        // not split into two segments, and also fails the name rule.
        QTest::newRow("hyphen in name") << "https://{tg}/chan-nel/15"
                                        << "";
        QTest::newRow("encoded slash stays in its segment") << "https://{tg}/chan%2Fnel/15"
                                                            << "";
        QTest::newRow("other host") << "https://example.org/channel/15"
                                    << "";
        QTest::newRow("host as a prefix of another") << "https://{tg}.example.org/channel/15"
                                                     << "";
        QTest::newRow("only one www removed") << "https://www.www.{tg}/channel/15"
                                              << "";
        QTest::newRow("other scheme") << "ftp://{tg}/channel/15"
                                      << "";
        QTest::newRow("app scheme") << "tg://resolve?domain=channel&post=15"
                                    << "";
    }

    // Checks the predicate against the normalized form, so a row expecting an empty result must
    // also be rejected by isTelegramPostLink.
    void normalizeTelegramPostLink() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(solv::media::normalizeTelegramPostLink(x(text)), x(expected));
        QCOMPARE(isTelegramPostLink(x(text)), !expected.isEmpty());
    }

    // A chat is -100 followed by digits (the prefix is removed and a c/ link is built), plain
    // digits (also a c/ link), or a name with at most one leading @ after trimming. The message
    // must be present and positive.
    void telegramLinkFromChat_data() {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<OptionalId>("message");
        QTest::addColumn<QString>("expected");

        QTest::newRow("-100 and digits") << "-100123456" << OptionalId(5) << "https://{tg}/c/123456/5";
        QTest::newRow("digits") << "123" << OptionalId(5) << "https://{tg}/c/123/5";
        QTest::newRow("@name") << " @name_1 " << OptionalId(5) << "https://{tg}/name_1/5";
        QTest::newRow("hyphen in name") << "na-me" << OptionalId(5) << "";
        QTest::newRow("-100 alone") << "-100" << OptionalId(5) << "";
        QTest::newRow("-100 and letters") << "-100abc" << OptionalId(5) << "";
        QTest::newRow("other negative id") << "-123" << OptionalId(5) << "";
        QTest::newRow("@ alone") << "@" << OptionalId(5) << "";
        QTest::newRow("two @") << "@@name" << OptionalId(5) << "";
        QTest::newRow("message 0") << "name" << OptionalId(0) << "";
        QTest::newRow("negative message") << "name" << OptionalId(-1) << "";
        QTest::newRow("no message") << "name" << OptionalId() << "";
    }

    void telegramLinkFromChat() {
        QFETCH(QString, chat);
        QFETCH(OptionalId, message);
        QFETCH(QString, expected);
        // Only the expected value is expanded; chat values name no hosts.
        QCOMPARE(solv::media::telegramLinkFromChat(chat, message), x(expected));
    }

    // Helper URLs carry a post either in a query parameter or as a chat/message pair after a
    // stream or download segment in the path.
    void telegramLinkFromProxyUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");

        // A -100 chat in the path becomes a c/ link, just as in telegramLinkFromChat, and the
        // query is ignored.
        QTest::newRow("stream, -100 chat, message") << "http://127.0.0.1:5000/token/stream/-100123/77"
                                                    << "https://{tg}/c/123/77";
        QTest::newRow("download, name, message, query") << "http://127.0.0.1:5000/download/name/77?x=1"
                                                        << "https://{tg}/name/77";
        // The parameter value is percent-decoded and then normalized like any other post text.
        QTest::newRow("telegram_url parameter")
            << "http://media.example/v?telegram_url=https%3A%2F%2F{tg}%2Fchan%2F9"
            << "https://{tg}/chan/9";
        // url is tried before telegramUrl and telegram_url, whatever their position in the query.
        // A parameter whose value is not a post is passed over, and the next one is tried.
        QTest::newRow("url tried before the others")
            << "http://media.example/v?telegramUrl={tg}/b/2&url=https%3A%2F%2F{tg}%2Fa%2F1"
            << "https://{tg}/a/1";
        QTest::newRow("a parameter that is no post is passed over")
            << "http://media.example/v?url=https%3A%2F%2Fexample.org%2Fx&telegramUrl=%40chan%2F9"
            << "https://{tg}/chan/9";
        // Query parameters win over the path: the path here also holds the readable pair x/5, but
        // the result comes from the url parameter.
        QTest::newRow("parameters before the path") << "http://media.example/stream/x/5?url={tg}/q/6"
                                                    << "https://{tg}/q/6";
        // With several stream or download markers in the path, the first marker followed by a
        // valid name and message wins. bad-name fails the name rule, so the later pair is used.
        QTest::newRow("first readable pair in the path wins")
            << "http://media.example/download/bad-name/5/stream/good/6"
            << "https://{tg}/good/6";
        QTest::newRow("too few segments") << "http://media.example/stream/name"
                                          << "";
        QTest::newRow("empty chat segment") << "http://media.example/stream//5"
                                            << "";
        QTest::newRow("message not a number") << "http://media.example/stream/name/abc"
                                              << "";
        QTest::newRow("plain web URL") << "https://media.example/video.mp4"
                                       << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void telegramLinkFromProxyUrl() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(solv::media::telegramLinkFromProxyUrl(x(url)), x(expected));
    }

    // The rows show the order of preference. First comes a source that is a post or carries one,
    // then the fallback, then a link built from chat and message. A plain web source ends the
    // search with nothing. A loopback source, or a stream or download URL on the ingest origin,
    // counts as no source.
    void chooseTelegramLink_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<OptionalId>("message");
        QTest::addColumn<QString>("ingest");
        QTest::addColumn<QString>("expected");

        // Most rows share this fallback. It comes back only when the source counts as absent.
        const QString post = "https://{tg}/fallback/3";
        QTest::newRow("source is a post") << " @chan/5 " << post << "chat" << OptionalId(4) << ""
                                          << "https://{tg}/chan/5";
        QTest::newRow("source carries a post")
            << "http://127.0.0.1:9/stream/chan/5" << post << "" << OptionalId() << ""
            << "https://{tg}/chan/5";
        QTest::newRow("plain web source ignores the fallback")
            << "https://cdn.example/v.mp4" << post << "chat" << OptionalId(4) << ""
            << "";
        // A blank source counts as absent. The fallback is normalized, so a scheme-less link on
        // the second host comes back on the primary one.
        QTest::newRow("no source: the fallback") << "  "
                                                 << "{tg2}/fallback/3"
                                                 << "chat" << OptionalId(4) << ""
                                                 << "https://{tg}/fallback/3";
        // This fallback is not a post, so the chat and message are used to build the link.
        QTest::newRow("no source, no fallback: the chat") << ""
                                                          << "not a post"
                                                          << "chat" << OptionalId(4) << ""
                                                          << "https://{tg}/chat/4";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "" << OptionalId() << ""
                                 << "";
        // Both localhost and the IPv6 loopback address count as helper origins, not as web
        // sources.
        QTest::newRow("localhost source")
            << "http://localhost:8080/video.mp4" << post << "" << OptionalId() << ""
            << "https://{tg}/fallback/3";
        QTest::newRow("IPv6 loopback source") << "http://[::1]:8080/video.mp4"
                                              << ""
                                              << "chat" << OptionalId(4) << ""
                                              << "https://{tg}/chat/4";
        // The origin comparison ignores the case of the host and treats an explicit port 443 as
        // equal to no port. The source must also use the same scheme and port and have a stream or
        // download path segment.
        QTest::newRow("same-origin ingest source") << "https://ingest.example/api/stream/abc" << post << ""
                                                   << OptionalId() << "https://INGEST.example/base"
                                                   << "https://{tg}/fallback/3";
        QTest::newRow("same origin with the default port written")
            << "https://ingest.example:443/download/abc" << post << "" << OptionalId()
            << "https://ingest.example"
            << "https://{tg}/fallback/3";
        QTest::newRow("same origin without stream or download")
            << "https://ingest.example/files/abc" << post << "" << OptionalId() << "https://ingest.example"
            << "";
        QTest::newRow("other port") << "https://ingest.example:8443/stream/abc" << post << "" << OptionalId()
                                    << "https://ingest.example"
                                    << "";
        QTest::newRow("other scheme")
            << "http://ingest.example/stream/abc" << post << "" << OptionalId() << "https://ingest.example"
            << "";
        // An ingest base without a scheme has no host, so no source can match it, and this https
        // source is treated as a plain web source.
        QTest::newRow("ingest base without host")
            << "https://ingest.example/stream/abc" << post << "" << OptionalId() << "ingest.example"
            << "";
    }

    void chooseTelegramLink() {
        QFETCH(QString, source);
        QFETCH(QString, fallback);
        QFETCH(QString, chat);
        QFETCH(OptionalId, message);
        QFETCH(QString, ingest);
        QFETCH(QString, expected);
        // chat and ingest are passed as written, since no row names a placeholder host in them.
        QCOMPARE(solv::media::chooseTelegramLink(x(source), x(fallback), chat, message, ingest),
                 x(expected));
    }

    // Input is trimmed first. Accepted forms are a drive letter followed by either slash, a Unix
    // absolute path, a network path starting with two backslashes, and a file URI with the scheme
    // in any case.
    void isLocalFilePath_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");

        QTest::newRow("drive letter, backslash") << "C:\\Videos\\a.mp4" << true;
        QTest::newRow("drive letter, slash") << " d:/videos/a.mp4 " << true;
        QTest::newRow("absolute path") << "/home/me/a.mp4" << true;
        QTest::newRow("network path") << "\\\\server\\share\\a.mp4" << true;
        QTest::newRow("file URI") << "file:///tmp/a.mp4" << true;
        QTest::newRow("file URI, upper-case scheme") << "FILE:///tmp/a.mp4" << true;
        QTest::newRow("https URL") << "https://cdn.example/a.mp4" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        // A bare drive letter, a relative path and a single leading backslash are not local paths.
        QTest::newRow("drive letter alone") << "C:" << false;
        QTest::newRow("relative path") << "videos/a.mp4" << false;
        QTest::newRow("one backslash") << "\\a.mp4" << false;
    }

    void isLocalFilePath() {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        // These inputs name no hosts, so they are not expanded.
        QCOMPARE(solv::media::isLocalFilePath(text), expected);
    }

    // Drive links on any of the three Drive hosts become a download-host link with the id,
    // export=download and confirm=t, whatever the mode. Dropbox web links change with the mode.
    // Any other text is only trimmed.
    void rewriteCloudStorageLink_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<MediaLinkMode>("mode");
        QTest::addColumn<QString>("expected");

        // Shared result for rows whose id is ID_12-3. That id can be reached from the path, from
        // an id parameter, from a padded encoded id on the docs host, or from the download host
        // itself.
        const QString driveDownload = "https://{drivedl}/download?id=ID_12-3&export=download&confirm=t";
        QTest::newRow("Drive file/d/id")
            << "https://{drive}/file/d/ID_12-3/view?usp=sharing" << MediaLinkMode::stream << driveDownload;
        QTest::newRow("Drive id parameter")
            << "https://{drive}/open?id=ID_12-3" << MediaLinkMode::download << driveDownload;
        QTest::newRow("Docs host, id trimmed")
            << "https://{docs}/uc?export=download&id=%20ID_12-3%20" << MediaLinkMode::stream << driveDownload;
        QTest::newRow("Drive download host")
            << "https://{drivedl}/download?id=ID_12-3" << MediaLinkMode::download << driveDownload;
        // The path id is decoded and then re-encoded as a query value: the encoded blank becomes +
        // and the encoded & stays %26.
        QTest::newRow("Drive id encoded as a query component")
            << "https://{drive}/file/d/a%20b%26c/view" << MediaLinkMode::stream
            << "https://{drivedl}/download?id=a+b%26c&export=download&confirm=t";
        // A Drive URL without a file id is returned unchanged.
        QTest::newRow("Drive without an id")
            << "https://{drive}/drive/folders" << MediaLinkMode::stream << "https://{drive}/drive/folders";
        // Stream mode removes dl=0 and appends raw=1. Download mode moves the link from the www
        // web host to the direct-download host, drops the query once no parameter is left, and
        // keeps the fragment.
        QTest::newRow("Dropbox stream") << "https://www.{dbx}/s/abc/movie.mp4?dl=0" << MediaLinkMode::stream
                                        << "https://www.{dbx}/s/abc/movie.mp4?raw=1";
        QTest::newRow("Dropbox download, no query left")
            << "https://www.{dbx}/s/abc/movie.mp4?dl=0#part" << MediaLinkMode::download
            << "https://{dbxdl}/s/abc/movie.mp4#part";
        // rlkey is taken from its place and appended after the remaining parameters, before raw=1.
        // So rlkey=k1&dl=0&st=x becomes st=x&rlkey=k1&raw=1.
        QTest::newRow("Dropbox rlkey moves to the end")
            << "https://www.{dbx}/scl/fi/abc/movie.mp4?rlkey=k1&dl=0&st=x" << MediaLinkMode::stream
            << "https://www.{dbx}/scl/fi/abc/movie.mp4?st=x&rlkey=k1&raw=1";
        // Download mode removes raw as well as dl and keeps every other parameter.
        QTest::newRow("Dropbox download keeps other parameters")
            << "https://{dbx}/scl/fi/abc/movie.mp4?rlkey=k1&raw=1&st=x" << MediaLinkMode::download
            << "https://{dbxdl}/scl/fi/abc/movie.mp4?st=x&rlkey=k1";
        // Kept parameter values are copied in their encoded form, so %26, %3D and + survive
        // unchanged.
        QTest::newRow("Dropbox values stay encoded")
            << "https://{dbx}/s/a?name=a%26b%3Dc+d&dl=1" << MediaLinkMode::stream
            << "https://{dbx}/s/a?name=a%26b%3Dc+d&raw=1";
        // Only the web host, with or without www, is rewritten. The content and direct-download
        // hosts pass through, and a host that merely ends with the web host's name is not matched.
        QTest::newRow("Dropbox content domain unchanged")
            << "https://{dbxc}/s/a?dl=1" << MediaLinkMode::download << "https://{dbxc}/s/a?dl=1";
        QTest::newRow("Dropbox direct host unchanged")
            << "https://{dbxdl}/s/a?dl=1" << MediaLinkMode::stream << "https://{dbxdl}/s/a?dl=1";
        QTest::newRow("look-alike domain unchanged")
            << "https://evil{dbx}/s/a?dl=0" << MediaLinkMode::stream << "https://evil{dbx}/s/a?dl=0";
        QTest::newRow("web URL trimmed") << "  https://cdn.example/v.mp4?dl=0  " << MediaLinkMode::stream
                                         << "https://cdn.example/v.mp4?dl=0";
        // Text without a scheme is trimmed and returned.
        QTest::newRow("no scheme") << " not a url " << MediaLinkMode::stream << "not a url";
        QTest::newRow("empty") << "" << MediaLinkMode::download << "";
    }

    void rewriteCloudStorageLink() {
        QFETCH(QString, url);
        QFETCH(MediaLinkMode, mode);
        QFETCH(QString, expected);
        QCOMPARE(solv::media::rewriteCloudStorageLink(x(url), mode), x(expected));
    }

    // Links that resolve to the same post are kept once, and the first one wins. The own post link
    // goes in front only when no listed link already resolves to it: it is labeled Original next
    // to other links and Server 1 when alone. Plain URLs are compared after trimming, and blank
    // URLs are dropped.
    void buildPlaybackSources_data() {
        QTest::addColumn<QList<MediaLink>>("links");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QList<MediaLink>>("expected");

        QTest::newRow("same post written differently")
            << QList<MediaLink>{{"A", "https://{tg}/chan/5"}, {"B", "@chan/5"}} << ""
            << QList<MediaLink>{{"A", "https://{tg}/chan/5"}};
        QTest::newRow("own link already among them")
            << QList<MediaLink>{{"A", "https://{tg}/chan/5"}} << " {tg2}/chan/5 "
            << QList<MediaLink>{{"A", "https://{tg}/chan/5"}};
        // A helper stream URL carrying the same chat and message counts as the own link, so
        // nothing is added.
        QTest::newRow("own link carried by a helper URL")
            << QList<MediaLink>{{"A", "http://127.0.0.1:9/stream/chan/5"}} << "https://{tg}/chan/5"
            << QList<MediaLink>{{"A", "http://127.0.0.1:9/stream/chan/5"}};
        QTest::newRow("own link alone") << QList<MediaLink>{} << " https://{tg}/chan/5 "
                                        << QList<MediaLink>{{"Server 1", "https://{tg}/chan/5"}};
        // A kept link keeps its URL untrimmed, although URLs are compared after trimming.
        QTest::newRow("own link in front")
            << QList<MediaLink>{{"HD", " https://cdn.example/a "}} << "https://{tg}/chan/5"
            << QList<MediaLink>{{"Original", "https://{tg}/chan/5"}, {"HD", " https://cdn.example/a "}};
        QTest::newRow("plain URLs compared trimmed")
            << QList<MediaLink>{{"A", "https://cdn.example/a"}, {"B", " https://cdn.example/a "}, {"C", "  "}}
            << "" << QList<MediaLink>{{"A", "https://cdn.example/a"}};
        QTest::newRow("nothing") << QList<MediaLink>{} << "  " << QList<MediaLink>{};
    }

    void buildPlaybackSources() {
        QFETCH(QList<MediaLink>, links);
        QFETCH(QString, own);
        QFETCH(QList<MediaLink>, expected);
        // Both the input and the expected lists go through xs, so their URLs contain the same
        // expanded hosts.
        QCOMPARE(solv::media::buildPlaybackSources(xs(links), x(own)), xs(expected));
    }

    // A PlatformException's message field is taken out of the wrapper. Known forms map to fixed
    // texts, blank input gives a default, and any service word left in the text is handled as in
    // hideServiceWord.
    void normalizePlaybackError_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("expected");

        QTest::newRow("platform error, unsupported source")
            << "PlatformException(RESOLVE_FAILED, Invalid media source link, null, null)" << kUnsupported;
        QTest::newRow("platform error, plain message")
            << "PlatformException(ERR, Something broke, null, null)"
            << "Something broke";
        QTest::newRow("platform error, empty message") << "PlatformException(ERR, , null, null)"
                                                       << "Playback could not be started.";
        // Only the wrapper is removed, so a parenthesis inside the message stays. Plain text
        // ending in a parenthesis is not treated as a wrapper.
        QTest::newRow("platform error, own parenthesis kept")
            << "PlatformException(ERR, Failed (HTTP 500), null, null)"
            << "Failed (HTTP 500)";
        QTest::newRow("plain text ending in a parenthesis") << "Download failed (HTTP 404)"
                                                            << "Download failed (HTTP 404)";
        // Bad Request maps to kRejected only when it is the whole detail, whether bare, in JSON or
        // in map syntax. With more text after it, the message is kept as written.
        QTest::newRow("JSON bad request") << "Exception: {\"detail\":\"Bad Request\"}" << kRejected;
        QTest::newRow("map bad request") << "HttpError {detail: Bad Request}" << kRejected;
        QTest::newRow("bad request") << "  Bad Request " << kRejected;
        QTest::newRow("bad request with more") << "Bad Request: id"
                                               << "Bad Request: id";
        QTest::newRow("invalid public link") << "Invalid Telegram public link: x" << kUnsupported;
        // Socket and connection errors are matched regardless of case.
        QTest::newRow("socket") << "SocketException: reset" << kConnection;
        QTest::newRow("connection, any case") << "CONNECTION refused" << kConnection;
        QTest::newRow("empty") << "   "
                               << "Playback could not be started.";
        // A service word followed by a recognized word is removed together with the space after
        // it. Otherwise it is replaced by the word service.
        QTest::newRow("service session") << "Your Telegram session expired"
                                         << "Your session expired";
        QTest::newRow("service word") << "Open Telegram to confirm"
                                      << "Open service to confirm";
    }

    void normalizePlaybackError() {
        QFETCH(QString, error);
        QFETCH(QString, expected);
        QCOMPARE(solv::media::normalizePlaybackError(error), expected);
    }

    // The exception overload cleans the what() text in the same way, so the service word before
    // login is dropped.
    void normalizePlaybackErrorOfException() {
        QCOMPARE(solv::media::normalizePlaybackError(std::runtime_error("Telegram login required")),
                 "login required");
    }

    // The service word is matched as a whole word, in any case. If the next word is recognized,
    // the service word and the blanks after it are removed, so a double space or a tab leaves no
    // gap. Otherwise the service word becomes service, and the result is trimmed.
    void hideServiceWord_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("second word as written") << "TELEGRAM  Video unavailable"
                                                << "Video unavailable";
        QTest::newRow("each qualified word") << "telegram\taccount and Telegram code"
                                             << "account and code";
        QTest::newRow("other words become service") << " Open Telegram. "
                                                    << "Open service.";
        QTest::newRow("unknown second word") << "Telegram desktop"
                                             << "service desktop";
        // An s suffix or an underscore makes a longer word, so neither text contains the service
        // word.
        QTest::newRow("whole words only") << "Telegrams telegram_x"
                                          << "Telegrams telegram_x";
        // posting is not a recognized next word, so the service word is replaced rather than
        // removed.
        QTest::newRow("qualified word must end") << "telegram posting"
                                                 << "service posting";
    }

    void hideServiceWord() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(solv::media::hideServiceWord(text), expected);
    }
};

// QTEST_GUILESS_MAIN supplies main with a core application object, so no GUI is created.
QTEST_GUILESS_MAIN(LinkRulesTest)
#include "link_rules_test.moc"
