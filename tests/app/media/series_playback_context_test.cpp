#include "app/media/series_playback_context.h"
#include "platform/json/json_value.h"
#include "app/media/link_rules.h"

#include <QTest>

using namespace solv::media;
using namespace solv::json;
using solv::media::MediaEpisode;
using solv::media::MediaLink;
using solv::json::parseJson;

namespace {

using OptionalLink = std::optional<MediaLink>;

QString post(int message) {
    return QStringLiteral("https://") + linkHosts().telegramPrimary() + QStringLiteral("/chan/") +
           QString::number(message);
}

QVariantMap validStored() {
    return {{"seriesId", "s1"},
            {"seriesTitle", "Tide"},
            {"episodeIndex", qint64(1)},
            {"serverLabel", "HD"},
            {"episodes",
             QVariantList{QVariantMap{{"label", "Episode 1"}},
                          QVariantMap{{"label", "Episode 2"},
                                      {"seasonNumber", qint64(2)},
                                      {"telegramUrl", "tg"},
                                      {"watchLinks",
                                       QVariantList{QVariantMap{{"label", "HD"}, {"url", "https://w"}}}}}}}};
}

QVariantMap with(QVariantMap map, const QString& key, const QVariant& value) {
    map.insert(key, value);
    return map;
}

QVariantMap without(QVariantMap map, const QString& key) {
    map.remove(key);
    return map;
}

// The stored map with one key of its second episode replaced (an invalid value removes it).
QVariantMap withEpisodeKey(const QString& key, const QVariant& value) {
    QVariantMap map = validStored();
    QVariantList episodes = map.value("episodes").toList();
    QVariantMap episode = episodes.at(1).toMap();
    if (value.isValid()) {
        episode.insert(key, value);
    } else {
        episode.remove(key);
    }
    episodes[1] = episode;
    map.insert("episodes", episodes);
    return map;
}

MediaEpisode episode(const QString& label, const QString& telegramUrl, QList<MediaLink> watch = {},
                     int season = 1) {
    return MediaEpisode{label, telegramUrl, std::move(watch), {{"DL", "https://download"}}, season};
}

}  // namespace

Q_DECLARE_METATYPE(OptionalLink)
Q_DECLARE_METATYPE(MediaEpisode)

namespace QTest {
template <>
char* toString(const MediaLink& link) {
    return toString(link.label + " -> " + link.url);
}
}  // namespace QTest

class SeriesPlaybackContextTest : public QObject {
    Q_OBJECT

private slots:
    void fromJsonAcceptsAMinimalContext() {
        const QVariantMap stored{{"seriesId", "s1"},
                                 {"seriesTitle", "Tide"},
                                 {"episodeIndex", "0"},
                                 {"episodes", QVariantList{QVariantMap{{"label", " E1 "}}}}};
        const auto context = SeriesPlaybackContext::fromJson(stored);
        QVERIFY(context);
        QCOMPARE(context->episodeIndex(), 0);
        QCOMPARE(context->serverLabel(), "");
        QCOMPARE(context->episodes().size(), 1);
        const MediaEpisode& e = context->currentEpisode();
        QCOMPARE(e.label, " E1 ");
        QCOMPARE(e.telegramUrl, "");
        QVERIFY(e.watchLinks.isEmpty());
        QCOMPARE(e.seasonNumber, 1);
    }

    void fromJsonIsStrict_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("valid");

        const QVariantMap ok = validStored();
        QTest::newRow("valid") << QVariant(ok) << true;
        QTest::newRow("not a map") << QVariant(QVariantList{ok}) << false;
        QTest::newRow("JSON text") << QVariant(QString::fromUtf8(solv::json::toJsonText(ok))) << false;
        QTest::newRow("blank series id") << QVariant(with(ok, "seriesId", "  ")) << false;
        QTest::newRow("numeric series id") << QVariant(with(ok, "seriesId", qint64(5))) << false;
        QTest::newRow("no series title") << QVariant(without(ok, "seriesTitle")) << false;
        QTest::newRow("null server label") << QVariant(with(ok, "serverLabel", QVariant())) << true;
        QTest::newRow("numeric server label") << QVariant(with(ok, "serverLabel", qint64(1))) << false;
        QTest::newRow("index as text") << QVariant(with(ok, "episodeIndex", "1")) << true;
        QTest::newRow("index as real") << QVariant(with(ok, "episodeIndex", 1.0)) << false;
        QTest::newRow("index as text with fraction") << QVariant(with(ok, "episodeIndex", "1.0")) << false;
        QTest::newRow("index equal to the count") << QVariant(with(ok, "episodeIndex", qint64(2))) << false;
        QTest::newRow("negative index") << QVariant(with(ok, "episodeIndex", qint64(-1))) << false;
        QTest::newRow("huge index") << QVariant(with(ok, "episodeIndex", "99999999999999999999")) << false;
        QTest::newRow("no index") << QVariant(without(ok, "episodeIndex")) << false;
        QTest::newRow("no episodes") << QVariant(with(ok, "episodes", QVariantList{})) << false;
        QTest::newRow("episodes not a list") << QVariant(with(ok, "episodes", QVariantMap{})) << false;
        QTest::newRow("episode not a map")
            << QVariant(with(ok, "episodes", QVariantList{QVariantMap{{"label", "a"}}, "b"})) << false;
        QTest::newRow("blank episode label") << QVariant(withEpisodeKey("label", " ")) << false;
        QTest::newRow("null Telegram link")
            << QVariant(withEpisodeKey("telegramUrl", QVariant::fromValue(nullptr))) << true;
        QTest::newRow("numeric Telegram link") << QVariant(withEpisodeKey("telegramUrl", qint64(3))) << false;
        QTest::newRow("season as text") << QVariant(withEpisodeKey("seasonNumber", "2")) << false;
        QTest::newRow("season 0") << QVariant(withEpisodeKey("seasonNumber", qint64(0))) << false;
        QTest::newRow("season null") << QVariant(withEpisodeKey("seasonNumber", QVariant::fromValue(nullptr)))
                                     << false;
        QTest::newRow("season real") << QVariant(withEpisodeKey("seasonNumber", 2.0)) << false;
        QTest::newRow("season absent") << QVariant(withEpisodeKey("seasonNumber", QVariant())) << true;
        QTest::newRow("watch links null")
            << QVariant(withEpisodeKey("watchLinks", QVariant::fromValue(nullptr))) << true;
        QTest::newRow("watch links not a list")
            << QVariant(withEpisodeKey("watchLinks", "https://w")) << false;
        QTest::newRow("watch link url a number")
            << QVariant(withEpisodeKey("watchLinks",
                                       QVariantList{QVariantMap{{"label", "HD"}, {"url", qint64(1)}}}))
            << false;
        QTest::newRow("watch link without label")
            << QVariant(withEpisodeKey("watchLinks", QVariantList{QVariantMap{{"url", "https://w"}}}))
            << false;
        QTest::newRow("watch link a text")
            << QVariant(withEpisodeKey("watchLinks", QVariantList{"https://w"})) << false;
    }

    void fromJsonIsStrict() {
        QFETCH(QVariant, value);
        QFETCH(bool, valid);
        QCOMPARE(SeriesPlaybackContext::fromJson(value).has_value(), valid);
    }

    void jsonFormAndRoundTrip() {
        const SeriesPlaybackContext context(
            "s1", "Tide", {episode("E1", "tg1", {{"HD", "https://w1"}}), episode("E2", "", {}, 2)}, 1, "HD");
        for (const MediaEpisode& e : context.episodes()) QVERIFY(e.downloadLinks.isEmpty());

        const QByteArray text = context.toJson().toJsonText();
        QCOMPARE(text, QByteArray(
                           "{\"seriesId\":\"s1\",\"seriesTitle\":\"Tide\",\"episodeIndex\":1,"
                           "\"serverLabel\":\"HD\",\"episodes\":["
                           "{\"label\":\"E1\",\"seasonNumber\":1,\"telegramUrl\":\"tg1\","
                           "\"watchLinks\":[{\"label\":\"HD\",\"url\":\"https://w1\"}]},"
                           "{\"label\":\"E2\",\"seasonNumber\":2,\"telegramUrl\":\"\",\"watchLinks\":[]}]}"));

        const std::optional<QVariant> reread = parseJson(text);
        QVERIFY(reread);
        QCOMPARE(SeriesPlaybackContext::fromJson(*reread), context);
        QCOMPARE(SeriesPlaybackContext::fromJson(context.toMap()), context);
    }

    void constructorRejectsAnIndexOutsideTheEpisodes_data() {
        QTest::addColumn<int>("episodeCount");
        QTest::addColumn<int>("index");

        QTest::newRow("index equal to the count") << 2 << 2;
        QTest::newRow("negative") << 2 << -1;
        QTest::newRow("no episodes") << 0 << 0;
    }

    void constructorRejectsAnIndexOutsideTheEpisodes() {
        QFETCH(int, episodeCount);
        QFETCH(int, index);
        QList<MediaEpisode> episodes;
        for (int i = 0; i < episodeCount; ++i) episodes.append(episode("E", ""));
        try {
            SeriesPlaybackContext("s", "t", episodes, index, "");
            QFAIL("no range error");
        } catch (const RangeError& error) {
            QCOMPARE(error.name(), "episodeIndex");
            QCOMPARE(error.value(), index);
        }
    }

    void selectedSource_data() {
        QTest::addColumn<MediaEpisode>("current");
        QTest::addColumn<QString>("serverLabel");
        QTest::addColumn<OptionalLink>("expected");

        const QList<MediaLink> watch{{"SD", "https://sd"}, {"HD", "https://hd"}};
        QTest::newRow("label matched exactly")
            << episode("E", post(1), watch) << "HD" << OptionalLink(MediaLink{"HD", "https://hd"});
        QTest::newRow("label differs in case: first source")
            << episode("E", post(1), watch) << "hd" << OptionalLink(MediaLink{"Original", post(1)});
        QTest::newRow("own link chosen by its label")
            << episode("E", post(1), watch) << "Original" << OptionalLink(MediaLink{"Original", post(1)});
        QTest::newRow("no Telegram link: first watch link")
            << episode("E", "", watch) << "4K" << OptionalLink(MediaLink{"SD", "https://sd"});
        QTest::newRow("Telegram link alone")
            << episode("E", post(2)) << "" << OptionalLink(MediaLink{"Server 1", post(2)});
        QTest::newRow("no source") << episode("E", " ") << "HD" << OptionalLink();
    }

    void selectedSource() {
        QFETCH(MediaEpisode, current);
        QFETCH(QString, serverLabel);
        QFETCH(OptionalLink, expected);
        QCOMPARE(SeriesPlaybackContext("s", "t", {current}, 0, serverLabel).selectedSource(), expected);
    }

    void nextKeepsTheServerLabel() {
        const SeriesPlaybackContext first(
            "s", "t",
            {episode("E1", post(1), {{"HD", "https://hd1"}}), episode("E2", post(2), {{"HD", "https://hd2"}}),
             episode("E3", "")},
            0, "HD");
        const auto second = first.next();
        QVERIFY(second);
        QCOMPARE(second->episodeIndex(), 1);
        QCOMPARE(second->serverLabel(), "HD");
        QCOMPARE(second->seriesId(), "s");
        QCOMPARE(second->selectedSource(), OptionalLink(MediaLink{"HD", "https://hd2"}));
        // The third episode has no source at all.
        QCOMPARE(second->next(), std::nullopt);

        const SeriesPlaybackContext last("s", "t", {episode("E1", post(1)), episode("E2", post(2))}, 1, "");
        QCOMPARE(last.next(), std::nullopt);
    }

    void isSameEpisode_data() {
        QTest::addColumn<QString>("otherSeries");
        QTest::addColumn<int>("otherIndex");
        QTest::addColumn<MediaEpisode>("otherCurrent");
        QTest::addColumn<bool>("expected");

        const MediaEpisode current = episode("E2", "tg", {{"HD", "https://hd"}}, 2);
        MediaEpisode moreDownloads = current;
        moreDownloads.downloadLinks.append(MediaLink{"X", "https://x"});
        QTest::newRow("same") << "s" << 1 << current << true;
        QTest::newRow("download links do not matter") << "s" << 1 << moreDownloads << true;
        QTest::newRow("other series") << "s2" << 1 << current << false;
        QTest::newRow("other index") << "s" << 0 << current << false;
        QTest::newRow("other season") << "s" << 1 << episode("E2", "tg", {{"HD", "https://hd"}}, 3) << false;
        QTest::newRow("other label") << "s" << 1 << episode("E 2", "tg", {{"HD", "https://hd"}}, 2) << false;
        QTest::newRow("other Telegram link")
            << "s" << 1 << episode("E2", "tg2", {{"HD", "https://hd"}}, 2) << false;
        QTest::newRow("other link label")
            << "s" << 1 << episode("E2", "tg", {{"SD", "https://hd"}}, 2) << false;
        QTest::newRow("extra link") << "s" << 1
                                    << episode("E2", "tg", {{"HD", "https://hd"}, {"SD", "https://sd"}}, 2)
                                    << false;
    }

    void isSameEpisode() {
        QFETCH(QString, otherSeries);
        QFETCH(int, otherIndex);
        QFETCH(MediaEpisode, otherCurrent);
        QFETCH(bool, expected);
        const MediaEpisode current = episode("E2", "tg", {{"HD", "https://hd"}}, 2);
        const SeriesPlaybackContext mine("s", "Title", {episode("E1", ""), current}, 1, "HD");
        QList<MediaEpisode> others{episode("Other", "x"), episode("Other", "y")};
        others[otherIndex] = otherCurrent;
        const SeriesPlaybackContext other(otherSeries, "Another title", others, otherIndex, "SD");
        QCOMPARE(mine.isSameEpisode(other), expected);
        QCOMPARE(other.isSameEpisode(mine), expected);
    }
};

QTEST_GUILESS_MAIN(SeriesPlaybackContextTest)
#include "series_playback_context_test.moc"
