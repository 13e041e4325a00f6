#include "tests/app/media/identity_fixtures.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>

using namespace solv::media;
using namespace solv::downloads::testing;

Q_DECLARE_METATYPE(MediaRequestDetails)
Q_DECLARE_METATYPE(SavedCopyFields)

namespace {

// JSON text written with ' for ", and {tg} for the primary Telegram host.
QByteArray jsonText(const char* text) {
    return tg(QString::fromUtf8(text).replace(u'\'', u'"')).toUtf8();
}

QString sha256(const QByteArray& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

MediaRequestIdentity namedRequest(const QString& name) {
    if (name == "film") return filmRequest();
    if (name == "film without id") return filmRequest(kFilmSource, {});
    if (name == "episode") return episodeRequest();
    if (name == "episode by label")
        return buildMediaRequestIdentity(kEpisode1Source, {}, {},
                                         {.mediaId = "s1", .seasonNumber = 1, .episodeLabel = "episode 1"});
    if (name == "season 0")
        return buildMediaRequestIdentity("https://cdn.example/special.mp4", {}, {}, {.mediaId = "s1"});
    if (name == "season 0 with label")
        return buildMediaRequestIdentity(kEpisode1Source, {}, {}, {.mediaId = "s1", .episodeLabel = "Bonus"});
    qFatal("no request named %s", qPrintable(name));
}

std::optional<SeriesPlaybackContext> namedContext(const QString& name) {
    if (name == "episode 1") return series(0);
    if (name == "episode 2") return series(1);
    if (name == "other series") return series(0, "s2");
    return std::nullopt;
}

}  // namespace

class RequestIdentityTest : public QObject {
    Q_OBJECT

private slots:
    void identityKey_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("telegram");
        QTest::addColumn<MediaRequestDetails>("details");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("digest");  // "" where the text names the deployment's Telegram host

        QTest::newRow("film from a web source")
            << kFilmSource << "" << MediaRequestDetails{.mediaId = "m1"}
            << jsonText("['m1',0,'','https://cdn.example/film.mp4','']")
            << "e49d5937782ae02bf5c6a7e4fd4979b777b4078958a585e3972871e7e3948121";
        QTest::newRow("source kept untrimmed")
            << " https://cdn.example/a.mp4 " << "" << MediaRequestDetails{}
            << jsonText("['',0,'',' https://cdn.example/a.mp4 ','']")
            << "c228a249a661d95d1de45fee4781d71e0eb2eb69b36f11a5f25049db7da0db35";
        QTest::newRow("episode by season and label")
            << "https://cdn.example/e.mp4" << ""
            << MediaRequestDetails{.mediaId = "s1", .seasonNumber = 2, .episodeLabel = "Episode 3"}
            << jsonText("['s1',2,'Episode 3','https://cdn.example/e.mp4','']")
            << "d89f7d9b05015d9a6c74da2b2f2e35308fa64554a70ab0d9bea32f18aff027da";
        QTest::newRow("series context replaces season, label and an empty id")
            << "https://cdn.example/e.mp4" << ""
            << MediaRequestDetails{.seasonNumber = 7,
                                   .episodeLabel = "ignored",
                                   .seriesPlayback = SeriesPlaybackContext(
                                       "s9", "Tide", {episode("Episode 1", 1, "a"), episode("Finale", 3, "b")},
                                       1, "HD")}
            << jsonText("['s9',3,'Finale','https://cdn.example/e.mp4','']")
            << "9a22d9fb2ee064a9bcba88cf27352bb94f105db6d35761b7b3ded622cd7fa6fa";
        QTest::newRow("Myanmar text written as itself")
            << "https://cdn.example/e.mp4" << ""
            << MediaRequestDetails{.mediaId = "မြန်မာ", .seasonNumber = 1, .episodeLabel = "အပိုင်း ၁"}
            << jsonText("['မြန်မာ',1,'အပိုင်း ၁','https://cdn.example/e.mp4','']")
            << "75464ef170988c34ea1c7ff74bca90ad85fbf3f78a6b6ac1cf3a65affea720bf";
        QTest::newRow("quotes and reverse solidus")
            << "https://cdn.example/a\"b" << ""
            << MediaRequestDetails{.mediaId = "m1", .episodeLabel = "say \"hi\" \\ bye"}
            << jsonText("['m1',0,'say \\'hi\\' \\\\ bye','https://cdn.example/a\\'b','']")
            << "69e249b9875016355a7dee093f3b069b8a083e92124a2f7df03eb82df724b6ee";
        QTest::newRow("control characters")
            << "https://cdn.example/e.mp4" << ""
            << MediaRequestDetails{.mediaId = "m1", .seasonNumber = 1, .episodeLabel = "\t\n\r\b\f\x01\x1f\x7f/"}
            << jsonText("['m1',1,'\\t\\n\\r\\b\\f\\u0001\\u001f\x7f/','https://cdn.example/e.mp4','']")
            << "1e18800a55a031a6e9f40f20c70266bfa4f9cc627c90b3509acd78e1e6f5f793";
        QTest::newRow("whole title's post from its chat")
            << "" << "" << MediaRequestDetails{.mediaId = "m1", .telegramChat = "Chan", .telegramMessageId = 7}
            << jsonText("['m1',0,'','','https://{tg}/Chan/7']") << "";
        QTest::newRow("episode's post link, a web source carries none")
            << "https://cdn.example/e.mp4" << tg("https://{tg}/Chan/8")
            << MediaRequestDetails{.seasonNumber = 1, .episodeLabel = "E"}
            << jsonText("['',1,'E','https://cdn.example/e.mp4','']") << "";
        QTest::newRow("no source: the episode's post link")
            << "" << tg("{tg}/Chan/8") << MediaRequestDetails{.seasonNumber = 1, .episodeLabel = "E"}
            << jsonText("['',1,'E','','https://{tg}/Chan/8']") << "";
    }

    void identityKey() {
        QFETCH(QString, source);
        QFETCH(QString, telegram);
        QFETCH(MediaRequestDetails, details);
        QFETCH(QByteArray, text);
        QFETCH(QString, digest);

        const MediaRequestIdentity identity = buildMediaRequestIdentity(source, {}, telegram, details);
        QCOMPARE(identityText(identity.mediaId(), identity.seasonNumber(), identity.episodeLabel(),
                              identity.sourceLink(), identity.canonicalLink()),
                 text);
        QCOMPARE(identity.key(), digest.isEmpty() ? sha256(text) : digest);
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(identity.key()).hasMatch());
    }

    void channelCaseChangesTheKeyButNotTheSourceKey() {
        const auto lower = buildMediaRequestIdentity(tg("https://{tg}/chan/5"), {}, {});
        const auto upper = buildMediaRequestIdentity(tg("https://{tg}/CHAN/5"), {}, {});
        QVERIFY(lower.key() != upper.key());
        QCOMPARE(lower.sourceKeys(), QStringList{tg("post:https://{tg}/chan/5")});
        QCOMPARE(upper.sourceKeys(), lower.sourceKeys());
    }

    void sourceKeys_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("telegram");
        QTest::addColumn<QStringList>("keys");

        QTest::newRow("web source") << kFilmSource << "" << QStringList{"http:" + kFilmSource};
        QTest::newRow("post source gives one key for both links")
            << tg("{tg}/Chan/5") << "" << QStringList{tg("post:https://{tg}/chan/5")};
        QTest::newRow("loopback source with the fallback post")
            << "http://127.0.0.1:9/video.mp4" << tg("https://{tg}/Chan/6")
            << QStringList{tg("post:https://{tg}/chan/6")};
        QTest::newRow("helper path without a post") << "https://cdn.example/__telegram_media/x" << ""
                                                    << QStringList{};
        QTest::newRow("nothing") << "" << "" << QStringList{};
    }

    void sourceKeys() {
        QFETCH(QString, source);
        QFETCH(QString, telegram);
        QFETCH(QStringList, keys);
        QCOMPARE(buildMediaRequestIdentity(source, {}, telegram).sourceKeys(), keys);
    }

    void sourceKeyFor_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("key");

        QTest::newRow("post link, lower-cased") << tg(" https://{tg}/Chan/5 ") << tg("post:https://{tg}/chan/5");
        QTest::newRow("scheme-less post") << "@Chan/5" << tg("post:https://{tg}/chan/5");
        QTest::newRow("helper stream URL carrying a post")
            << "http://127.0.0.1:5000/tok/stream/Chan/5" << tg("post:https://{tg}/chan/5");
        QTest::newRow("helper path with a post in its query")
            << tg("http://127.0.0.1:1/__telegram_media/x?url=https%3A%2F%2F{tg}%2FChan%2F9")
            << tg("post:https://{tg}/chan/9");
        QTest::newRow("https URL keeps its scheme after http:") << kFilmSource << "http:" + kFilmSource;
        QTest::newRow("http URL, trimmed") << " http://cdn.example/v.mp4\n" << "http:http://cdn.example/v.mp4";
        QTest::newRow("host and scheme letter case") << "HTTPS://CDN.Example/v.mp4"
                                                     << "http:https://cdn.example/v.mp4";
        QTest::newRow("path that only looks like a helper path")
            << "https://cdn.example/__mediafile" << "http:https://cdn.example/__mediafile";
        QTest::newRow("ftp") << "ftp://cdn.example/v.mp4" << "";
        QTest::newRow("file URL") << "file:///home/v.mp4" << "";
        QTest::newRow("no scheme") << "cdn.example/v.mp4" << "";
        QTest::newRow("no host") << "https:///v.mp4" << "";
        QTest::newRow("user information") << "https://user:secret@cdn.example/v.mp4" << "";
        QTest::newRow("user name only") << "https://user@cdn.example/v.mp4" << "";
        QTest::newRow("localhost") << "http://LocalHost:8080/v.mp4" << "";
        QTest::newRow("127.0.0.1") << "http://127.0.0.1/v.mp4" << "";
        QTest::newRow("IPv6 loopback") << "http://[::1]:8/v.mp4" << "";
        QTest::newRow("/__media/") << "https://cdn.example/__media/v.mp4" << "";
        QTest::newRow("/__telegram_media/") << "https://cdn.example/__telegram_media/v" << "";
        QTest::newRow("/__telegram_bridge/") << "https://cdn.example/__telegram_bridge/v" << "";
        QTest::newRow("does not parse") << "http://[cdn.example/v.mp4" << "";
        QTest::newRow("blank") << "  " << "";
    }

    void sourceKeyFor() {
        QFETCH(QString, link);
        QFETCH(QString, key);
        QCOMPARE(solv::media::sourceKeyFor(link), key);
    }

    void scoreSavedDownload_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("mediaId");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("context");
        QTest::addColumn<int>("score");

        const QString spelledOtherwise = " HTTPS://CDN.example/film.mp4 ";
        QTest::newRow("film: legacy record, same source") << "film" << "" << "" << kFilmSource << "" << 2;
        QTest::newRow("film: same source spelled otherwise")
            << "film" << "movie" << "" << spelledOtherwise << "" << 2;
        QTest::newRow("film: other id, same source") << "film" << "movie" << "m2" << kFilmSource << "" << 0;
        QTest::newRow("film: same id, other source") << "film" << "movie" << "m1" << kOtherSource << "" << 1;
        QTest::newRow("film: same id, blank source") << "film" << "movie" << "m1" << "  " << "" << 1;
        QTest::newRow("film: same id without scope") << "film" << "" << "m1" << kOtherSource << "" << 0;
        QTest::newRow("film: episode scope") << "film" << "episode" << "m1" << kFilmSource << "episode 1" << 0;
        QTest::newRow("film: record with a context") << "film" << "" << "m1" << kFilmSource << "episode 1" << 0;
        QTest::newRow("film: movie scope with a context")
            << "film" << "movie" << "m1" << kFilmSource << "episode 1" << 0;
        QTest::newRow("film without id: same source") << "film without id" << "movie" << "m1" << kFilmSource
                                                      << "" << 2;
        QTest::newRow("film without id: other source") << "film without id" << "movie" << "m1" << kOtherSource
                                                       << "" << 0;

        QTest::newRow("episode: same episode, other source")
            << "episode" << "episode" << "s1" << kOtherSource << "episode 1" << 1;
        QTest::newRow("episode: source from the context's server")
            << "episode" << "episode" << "" << "" << "episode 1" << 2;
        QTest::newRow("episode: other episode, same source")
            << "episode" << "episode" << "s1" << kEpisode1Source << "episode 2" << 0;
        QTest::newRow("episode: episode scope without a context")
            << "episode" << "episode" << "s1" << kEpisode1Source << "" << 0;
        QTest::newRow("episode: legacy record, same source") << "episode" << "" << "" << kEpisode1Source << ""
                                                              << 2;
        QTest::newRow("episode: same id, record without scope or context")
            << "episode" << "" << "s1" << kOtherSource << "" << 0;
        QTest::newRow("episode: film record, same source") << "episode" << "movie" << "" << kEpisode1Source << ""
                                                            << 0;
        QTest::newRow("episode: context of another series")
            << "episode" << "episode" << "" << kEpisode1Source << "other series" << 0;
        QTest::newRow("episode: record id agrees, context series does not")
            << "episode" << "episode" << "s1" << kEpisode1Source << "other series" << 0;
        QTest::newRow("episode: label compared case-sensitively")
            << "episode by label" << "episode" << "s1" << kOtherSource << "episode 1" << 0;
        QTest::newRow("season 0 and no label is a film request")
            << "season 0" << "movie" << "s1" << kOtherSource << "" << 1;
        QTest::newRow("season 0 with a label matches nothing")
            << "season 0 with label" << "" << "" << kEpisode1Source << "" << 0;
    }

    void scoreSavedDownload() {
        QFETCH(QString, request);
        QFETCH(QString, scope);
        QFETCH(QString, mediaId);
        QFETCH(QString, source);
        QFETCH(QString, context);
        QFETCH(int, score);
        QCOMPARE(
            solv::media::scoreSavedDownload(
                namedRequest(request),
                {scope, {.mediaId = mediaId, .sourceUrl = source, .seriesPlayback = namedContext(context)}}),
            score);
    }
};

QTEST_GUILESS_MAIN(RequestIdentityTest)
#include "request_identity_test.moc"
