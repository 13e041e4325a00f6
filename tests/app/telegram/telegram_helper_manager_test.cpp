// The helper manager against the stand-in, started through discovery, command line and
// environment exactly as in the product: one start for concurrent callers, reuse, restarts,
// health polling and its failures, stops, and the session hand-over.
#include <QTest>

#include "app/telegram/helper_auth_client.h"
#include "app/telegram/helper_errors.h"
#include "app/telegram/telegram_helper_manager.h"
#include "platform/async/detach.h"
#include "tests/app/telegram/helper_standin.h"

using namespace solv;
using namespace solv::telegram;
using namespace std::chrono_literals;
using testing::helperControl;
using testing::processAlive;

namespace {

// The first, third and fifth fields reach the helper as TELEGRAM_API_ID, TELEGRAM_SESSION_STRING
// and BOT_TOKEN, as startsThroughTheContract checks; the empty default session makes this a login
// config.
TelegramHelperConfig loginConfig(qint64 apiId = 12345, const QString& session = {}) {
    return {apiId, QStringLiteral("0123456789abcdef0123456789abcdef"), session, {}, QStringLiteral("bot-token")};
}

// Returns the message of a HelperMessageException, or "(no failure)" when the task ends normally;
// any other exception passes through to the test.
QString failureText(QCoro::Task<QString> task) {
    try {
        testing::waitFor(std::move(task));
    } catch (const HelperMessageException& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

// A start-up control whose "/health" answers by `rule` (every probe unless it names a count).
QJsonObject healthControl(QJsonObject rule) {
    rule.insert("path", "/health");
    // A count of -1 covers every probe. For example {status 503, count 3} becomes {"failures":
    // [{"status":503,"count":3,"path":"/health"}]}, so only the first three probes are refused.
    if (!rule.contains("count")) rule.insert("count", -1);
    return QJsonObject{{"failures", QJsonArray{rule}}};
}

QString originOf(const QString& baseUrl) {
    return baseUrl.section(QLatin1Char('/'), 0, 2);
}

}  // namespace

class TelegramHelperManagerTest : public QObject {
    Q_OBJECT

    testing::HelperStandinFolder folder_;

    // The roots point discovery at the shared folder; the health deadline bounds how long a start
    // polls "/health" before it fails.
    HelperManagerSettings settings(std::chrono::milliseconds deadline = 25s) {
        HelperManagerSettings settings;
        settings.roots = folder_.roots();
        settings.healthDeadline = deadline;
        return settings;
    }

private slots:
    void cleanup() { folder_.clearStartupControl(); }

    void startsThroughTheContract() {
        TelegramHelperManager manager(settings());
        const QString baseUrl = testing::waitFor(manager.ensureForLogin(loginConfig()));
        QVERIFY(baseUrl.startsWith(QStringLiteral("http://127.0.0.1:")));
        // section(3) drops the scheme, the empty part and host:port, leaving the token path
        // without its leading slash.
        QCOMPARE(baseUrl.section(QLatin1Char('/'), 3).size(), 43);
        const QJsonObject environment =
            helperControl(baseUrl, "GET", QStringLiteral("state")).toObject().value("environment").toObject();
        QCOMPARE(environment.value("PUBLIC_BASE_URL").toString(), baseUrl);
        QCOMPARE(environment.value("PORT").toString(), baseUrl.section(QLatin1Char(':'), 2).section(QLatin1Char('/'), 0, 0));
        QCOMPARE(environment.value("TELEGRAM_API_ID").toString(), QStringLiteral("12345"));
        QCOMPARE(environment.value("TELEGRAM_SESSION_STRING").toString(), QString());
        QCOMPARE(environment.value("BOT_TOKEN").toString(), QStringLiteral("bot-token"));
        QCOMPARE(environment.value("LOCAL_SESSION_ONLY").toString(), QStringLiteral("true"));

        // Only the token path answers.
        QVERIFY(testing::waitFor(probeHelperHealth(baseUrl)));
        // Neither the bare origin nor a wrong token path passes the probe.
        QVERIFY(!testing::waitFor(probeHelperHealth(originOf(baseUrl))));
        QVERIFY(!testing::waitFor(probeHelperHealth(originOf(baseUrl) + QStringLiteral("/wrong-token"))));

        // The same config reuses the running helper.
        const qint64 pid = manager.processId();
        QCOMPARE(testing::waitFor(manager.ensureForLogin(loginConfig())), baseUrl);
        QCOMPARE(manager.processId(), pid);
        // A live URL maps to the current generation, and requireHelperGeneration returns that same
        // number instead of throwing.
        QCOMPARE(manager.generationFor(baseUrl), manager.generation());
        QCOMPARE(requireHelperGeneration(manager, baseUrl), manager.generation());
    }

    void concurrentCallersShareOneStart() {
        TelegramHelperManager manager(settings());
        // Both starts are requested before either is awaited, so the second arrives while the
        // first is still in flight.
        auto first = manager.ensureForLogin(loginConfig());
        auto second = manager.ensureForLogin(loginConfig());
        const QString firstUrl = testing::waitFor(std::move(first));
        QCOMPARE(testing::waitFor(std::move(second)), firstUrl);
        QCOMPARE(manager.generation(), 1);  // one start, one stop before it
    }

    // The second caller waits for the first start, then restarts with its own config.
    void anotherConfigRestarts() {
        TelegramHelperManager manager(settings());
        auto first = manager.ensureForLogin(loginConfig(111));
        auto second = manager.ensureForLogin(loginConfig(222));
        const QString firstUrl = testing::waitFor(std::move(first));
        const QString secondUrl = testing::waitFor(std::move(second));
        QVERIFY(firstUrl != secondUrl);
        QCOMPARE(manager.baseUrl(), secondUrl);
        const QJsonObject environment =
            helperControl(secondUrl, "GET", QStringLiteral("state")).toObject().value("environment").toObject();
        QCOMPARE(environment.value("TELEGRAM_API_ID").toString(), QStringLiteral("222"));
        QVERIFY(!testing::waitFor(probeHelperHealth(firstUrl)));
        // Once its helper has been replaced, the old URL no longer has a generation, so the lookup
        // throws.
        QVERIFY_THROWS_EXCEPTION(TelegramAuthException, requireHelperGeneration(manager, firstUrl));
    }

    void sharedFailedStartIsRetried() {
        HelperManagerSettings noHelper = settings();
        // Neither "app" root holds a telegram_ingest folder and the third root is empty, so
        // discovery finds no helper.
        noHelper.roots = {folder_.path() + QStringLiteral("/app"), folder_.path() + QStringLiteral("/app"), {}};
        TelegramHelperManager manager(noHelper);
        auto first = manager.ensureForLogin(loginConfig());
        auto second = manager.ensureForLogin(loginConfig(222));
        QCOMPARE(failureText(std::move(first)), QString::fromLatin1(texts::kHelperFilesMissing));
        QCOMPARE(failureText(std::move(second)), QString::fromLatin1(texts::kHelperFilesMissing));
        QCOMPARE(manager.generation(), 2);  // the waiting caller's own attempt
    }

    void missingSettings_data() {
        QTest::addColumn<qint64>("apiId");
        QTest::addColumn<QString>("session");
        QTest::addColumn<bool>("playback");
        // With login mode an API id of 0 is missing; in playback mode a session of just a space
        // also counts as missing.
        QTest::newRow("no id, login") << qint64(0) << "s" << false;
        QTest::newRow("no session, playback") << qint64(5) << " " << true;
    }
    void missingSettings() {
        QFETCH(qint64, apiId);
        QFETCH(QString, session);
        QFETCH(bool, playback);
        TelegramHelperManager manager(settings());
        const TelegramHelperConfig config = loginConfig(apiId, session);
        QCOMPARE(failureText(manager.ensureRunning(config, playback)), QString::fromLatin1(texts::kPlaybackSettingsMissing));
        // A config refused for missing settings never launches a process.
        QCOMPARE(manager.processId(), 0);
    }

    // Not healthy until the deadline: the process is killed and the start fails.
    void unhealthyHelperIsKilled_data() {
        QTest::addColumn<QJsonObject>("control");
        // Four ways of never becoming healthy: a 204 answer, a 503 answer, a hanging "/health",
        // and a process that exits with code 3 at start.
        QTest::newRow("204") << healthControl({{"status", 204}});
        QTest::newRow("503") << healthControl({{"status", 503}});
        QTest::newRow("hangs") << healthControl({{"hang", true}});
        QTest::newRow("exits at start") << QJsonObject{{"exitAtStart", 3}};
    }
    void unhealthyHelperIsKilled() {
        QFETCH(QJsonObject, control);
        folder_.setStartupControl(control);
        // The short deadline keeps each failing row quick.
        TelegramHelperManager manager(settings(1500ms));
        auto start = manager.ensureForLogin(loginConfig());
        // The process id is read while the start is still polling, because a failed start resets
        // it to 0.
        QTRY_VERIFY(manager.processId() != 0);
        const qint64 pid = manager.processId();
        QCOMPARE(failureText(std::move(start)), QString::fromLatin1(texts::kHelperDidNotStart));
        QCOMPARE(manager.processId(), 0);
        QVERIFY(!manager.baseUrl());
        // The kill is checked by polling with signal 0 until the process is gone.
        QTRY_VERIFY(!processAlive(pid));
    }

    // A few refused probes do not end the start; polling goes on until "/health" answers 200.
    void slowHealthIsWaitedFor() {
        folder_.setStartupControl(healthControl({{"status", 503}, {"count", 3}}));
        TelegramHelperManager manager(settings());
        const QString baseUrl = testing::waitFor(manager.ensureForLogin(loginConfig()));
        const QJsonArray requests = helperControl(baseUrl, "GET", QStringLiteral("requests")).toArray();
        // Three refused probes plus at least one answered with 200 make at least four requests.
        QVERIFY(requests.size() >= 4);
    }

    void stopDuringPolling() {
        folder_.setStartupControl(healthControl({{"status", 503}}));
        TelegramHelperManager manager(settings());
        auto start = manager.ensureForLogin(loginConfig());
        QTRY_VERIFY(manager.processId() != 0);
        const qint64 pid = manager.processId();
        // Stopping while health is polled makes the pending start fail with the stopped text.
        manager.stop();
        QCOMPARE(failureText(std::move(start)), QString::fromLatin1(texts::kHelperStopped));
        QTRY_VERIFY(!processAlive(pid));
        QVERIFY(!manager.baseUrl());
    }

    // A sign-out's stop while two callers wait for one start: the caller that joined does not start
    // a helper of its own with the configuration it read before the stop.
    void stopEndsEveryWaitingStart_data() {
        QTest::addColumn<qint64>("secondApiId");
        QTest::newRow("same config") << qint64(12345);
        QTest::newRow("another config") << qint64(222);
    }
    void stopEndsEveryWaitingStart() {
        QFETCH(qint64, secondApiId);
        folder_.setStartupControl(healthControl({{"status", 503}}));
        TelegramHelperManager manager(settings());
        auto first = manager.ensureForLogin(loginConfig());
        auto second = manager.ensureForLogin(loginConfig(secondApiId, QStringLiteral("old-session")));
        QTRY_VERIFY(manager.processId() != 0);
        const qint64 pid = manager.processId();
        // A helper started from here on would be healthy.
        folder_.clearStartupControl();
        manager.stop();
        QCOMPARE(failureText(std::move(first)), QString::fromLatin1(texts::kHelperStopped));
        QCOMPARE(failureText(std::move(second)), QString::fromLatin1(texts::kHelperStopped));
        QCOMPARE(manager.processId(), 0);
        QVERIFY(!manager.baseUrl());
        QTRY_VERIFY(!processAlive(pid));
        // processesIn looks through /proc for processes whose working folder is the script folder.
        QVERIFY(testing::processesIn(folder_.scriptFolder()).isEmpty());
    }

    // A reset that comes while the process is being started, before any health probe.
    void stopWhileTheProcessStarts() {
        TelegramHelperManager manager(settings());
        auto start = manager.ensureForLogin(loginConfig());
        // The stop comes right after the start is requested, before the task is awaited.
        manager.stop();
        QCOMPARE(failureText(std::move(start)), QString::fromLatin1(texts::kHelperStopped));
        QCOMPARE(manager.processId(), 0);
        // Polled, because a process launched before the stop may take a moment to end.
        QTRY_VERIFY(testing::processesIn(folder_.scriptFolder()).isEmpty());
    }

    // A helper that dies at every launch fails once its launches are spent, not at the deadline.
    void helperDyingEveryTimeFailsFast() {
        folder_.setStartupControl({{"exitAtStart", 3}});
        // With a one-hour deadline the failure can only come from the launches being used up, not
        // from the deadline.
        TelegramHelperManager manager(settings(std::chrono::hours(1)));
        std::optional<QString> failure;
        // The start runs detached and writes its outcome into failure, so the test can poll it
        // with its own 120 s timeout.
        async::detach([](QCoro::Task<QString> start, std::optional<QString>& failure) -> QCoro::Task<void> {
            try {
                co_await std::move(start);
                failure = QStringLiteral("(no failure)");
            } catch (const HelperMessageException& error) {
                failure = error.message();
            }
        }(manager.ensureForLogin(loginConfig()), failure), "start");
        QTRY_VERIFY_WITH_TIMEOUT(failure.has_value(), 120000);
        QCOMPARE(*failure, QString::fromLatin1(texts::kHelperDidNotStart));
        QCOMPARE(manager.processId(), 0);
    }

    // A helper that ended before answering (its port taken, say) is launched again on another port.
    void helperEndingEarlyIsLaunchedAgain() {
        // With "once", the test expects only the first launch to exit with code 4 and the relaunch
        // to answer.
        folder_.setStartupControl({{"exitAtStart", 4}, {"once", true}});
        TelegramHelperManager manager(settings());
        const QString baseUrl = testing::waitFor(manager.ensureForLogin(loginConfig()));
        QVERIFY(testing::waitFor(probeHelperHealth(baseUrl)));
    }

    // A stop while the running helper is probed for reuse ends that start; nothing restarts.
    void stopDuringTheReuseProbe() {
        TelegramHelperManager manager(settings());
        const QString baseUrl = testing::waitFor(manager.ensureForLogin(loginConfig()));
        // From now on the running helper's "/health" hangs, so the reuse probe never gets an
        // answer.
        helperControl(baseUrl, "POST", QStringLiteral("failures"), QJsonObject{{"path", "/health"}, {"hang", true}});
        const auto healthRequests = [&baseUrl] {
            int count = 0;
            for (const QJsonValue request : helperControl(baseUrl, "GET", QStringLiteral("requests")).toArray()) {
                count += request.toObject().value("path").toString() == QStringLiteral("/health");
            }
            return count;
        };
        const int before = healthRequests();
        auto reuse = manager.ensureForLogin(loginConfig());
        // Waiting for exactly one more "/health" request makes the stop land while the reuse probe
        // is in flight.
        QTRY_COMPARE(healthRequests(), before + 1);
        manager.stop();
        QCOMPARE(failureText(std::move(reuse)), QString::fromLatin1(texts::kHelperStopped));
        QCOMPARE(manager.processId(), 0);
    }

    // A helper that stopped answering is replaced by a new one.
    void deadHelperIsRestarted() {
        TelegramHelperManager manager(settings());
        const QString first = testing::waitFor(manager.ensureForLogin(loginConfig()));
        // The control call makes the running helper go away, so its URL stops answering.
        helperControl(first, "POST", QStringLiteral("crash"), QJsonObject{});
        QTRY_VERIFY(!testing::waitFor(probeHelperHealth(first)));
        const QString second = testing::waitFor(manager.ensureForLogin(loginConfig()));
        // A dead helper is not reused: the replacement gets a new base URL.
        QVERIFY(second != first);
        QVERIFY(testing::waitFor(probeHelperHealth(second)));
    }

    // After a login hands its session over, the playback road with that session reuses the helper.
    void adoptedSessionKeepsTheHelper() {
        TelegramHelperManager manager(settings());
        const QString baseUrl = testing::waitFor(manager.ensureForLogin(loginConfig()));
        const int generation = requireHelperGeneration(manager, baseUrl);
        // A session is recorded only for the current generation and the full base URL and when it
        // is not blank; " s1 " is accepted, and the playback config with "s1" then reuses the same
        // helper.
        QVERIFY(!manager.recordSession(baseUrl, generation + 1, QStringLiteral("s1")));
        QVERIFY(!manager.recordSession(originOf(baseUrl), generation, QStringLiteral("s1")));
        QVERIFY(!manager.recordSession(baseUrl, generation, QStringLiteral("  ")));
        QVERIFY(manager.recordSession(baseUrl, generation, QStringLiteral(" s1 ")));
        QCOMPARE(testing::waitFor(manager.ensurePlaybackHelper(loginConfig(12345, QStringLiteral("s1")))), baseUrl);
        // Another session is another config.
        const QString other = testing::waitFor(manager.ensurePlaybackHelper(loginConfig(12345, QStringLiteral("s2"))));
        QVERIFY(other != baseUrl);
        manager.stop();
        // After a stop, neither recording a session nor looking up the generation works for the
        // last URL.
        QVERIFY(!manager.recordSession(other, generation, QStringLiteral("s3")));
        QVERIFY_THROWS_EXCEPTION(TelegramAuthException, requireHelperGeneration(manager, other));
    }
};

// Runs the tests with an event loop but no GUI application.
QTEST_GUILESS_MAIN(TelegramHelperManagerTest)
#include "telegram_helper_manager_test.moc"
