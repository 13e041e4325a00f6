// The helper's plain rules: configuration from settings, the session hand-over of an instance,
// discovery on disk, the base URL and environment, reply parsing, resolve error texts, and the
// settings cache with readers and a clock of the test's own.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <set>

#include "app/playback/stream_resolve_cache.h"
#include "app/telegram/helper_auth_client.h"
#include "app/telegram/helper_errors.h"
#include "app/telegram/playback_resolve_client.h"
#include "app/telegram/telegram_helper_manager.h"
#include "app/telegram/telegram_settings_cache.h"
#include "platform/async/promise.h"
#include "platform/http/http_client.h"
#include "tests/support/coro_wait.h"

using namespace solv;
using namespace solv::playback;
using namespace solv::telegram;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kDefaultId = 11112222;
const QString kDefaultHash = QStringLiteral("0123456789abcdef0123456789abcdef");

// Wraps nullptr so the key is present but null; rows use it to tell a null value from an absent
// key, since a null hash falls back to the default and a null proxy falls through to the next key.
QVariant null() {
    return QVariant::fromValue(nullptr);
}

// Makes the parent folders, then creates an empty file. A failed open is recorded as a test
// failure, but QVERIFY returns only from this helper, so the calling test goes on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Builds an HTTP status error that carries the given body, with the second argument left empty;
// resolveErrorText uses this for every row with a nonzero status.
http::HttpException statusFailure(int status, const QByteArray& body) {
    return http::HttpException::statusError(status, {}, body);
}

}  // namespace

// Each private slot runs as a QtTest case, and each slot ending in _data feeds rows to the test of
// the same name, which reads them with QFETCH and checks them with QTEST.
class HelperRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Rows feed configFromSettings; kDefaultId and kDefaultHash are the fallbacks it passes in, so
    // a row expecting them shows that the setting was absent or rejected.
    void configFromSettings_data() {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<qint64>("apiId");
        QTest::addColumn<QString>("apiHash");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("botToken");
        QTest::addColumn<bool>("credentials");
        const QString hash = QStringLiteral("feedface");
        // The last column is hasApiCredentials(), which is false only in the rows whose id or hash
        // ends up zero, empty or blank.
        QTest::newRow("empty: defaults") << QVariantMap{} << kDefaultId << kDefaultHash << "" << "" << true;
        QTest::newRow("integer id") << QVariantMap{{"apiId", 42}, {"apiHash", hash}} << qint64(42) << hash << "" << ""
                                    << true;
        // Digit text is accepted after trimming, so " 77 " gives 77.
        QTest::newRow("digits with blanks") << QVariantMap{{"apiId", " 77 "}} << qint64(77) << kDefaultHash << ""
                                            << "" << true;
        // Text that is not a whole number is rejected, and so is a real 12.0, even though its
        // value is whole; both fall back to kDefaultId.
        QTest::newRow("not a whole number") << QVariantMap{{"apiId", "12.5"}} << kDefaultId << kDefaultHash << ""
                                            << "" << true;
        QTest::newRow("real id") << QVariantMap{{"apiId", 12.0}} << kDefaultId << kDefaultHash << "" << "" << true;
        QTest::newRow("null hash: default") << QVariantMap{{"apiHash", null()}} << kDefaultId << kDefaultHash << ""
                                            << "" << true;
        // An empty or blank hash is kept exactly as given and is not replaced by the default; it
        // then counts as missing credentials.
        QTest::newRow("empty hash stays") << QVariantMap{{"apiHash", ""}} << kDefaultId << "" << "" << "" << false;
        QTest::newRow("blank hash") << QVariantMap{{"apiHash", "  "}} << kDefaultId << "  " << "" << "" << false;
        // Zero is kept as the id rather than replaced, yet it fails the credential check.
        QTest::newRow("zero id") << QVariantMap{{"apiId", 0}} << qint64(0) << kDefaultHash << "" << "" << false;
        // A present botProxyBaseUrl wins even when it is empty, so mediaCacheBaseUrl is never
        // consulted.
        QTest::newRow("present empty proxy wins")
            << QVariantMap{{"botProxyBaseUrl", ""}, {"mediaCacheBaseUrl", "http://m"}} << kDefaultId << kDefaultHash
            << "" << "" << true;
        // A null botProxyBaseUrl counts as absent, and the lookup moves on to cloudflareBaseUrl.
        QTest::newRow("null proxy falls through")
            << QVariantMap{{"botProxyBaseUrl", null()}, {"cloudflareBaseUrl", "http://c"}} << kDefaultId
            << kDefaultHash << "http://c" << "" << true;
        QTest::newRow("second bot token key") << QVariantMap{{"telegramBotToken", "t2"}} << kDefaultId << kDefaultHash
                                              << "" << "t2" << true;
        // When both token keys are set, botToken takes precedence over telegramBotToken.
        QTest::newRow("first bot token key") << QVariantMap{{"botToken", "t1"}, {"telegramBotToken", "t2"}}
                                             << kDefaultId << kDefaultHash << "" << "t1" << true;
    }
    void configFromSettings() {
        QFETCH(QVariantMap, settings);
        // The session "  s1 " is trimmed, so sessionString is "s1".
        const auto config = TelegramHelperConfig::fromSettings(QStringLiteral("  s1 "), settings, kDefaultId, kDefaultHash);
        QTEST(config.apiId, "apiId");
        QTEST(config.apiHash, "apiHash");
        QTEST(config.botProxyBaseUrl, "proxy");
        QTEST(config.botToken, "botToken");
        QTEST(config.hasApiCredentials(), "credentials");
        QCOMPARE(config.sessionString, QStringLiteral("s1"));
        // The session is nonblank here, so hasSession() depends on the credentials alone; the
        // zero-id row, for example, gives false for both.
        QCOMPARE(config.hasSession(), config.hasApiCredentials());
        // A blank session trims to empty, so hasSession() is false even in rows with valid
        // credentials.
        QVERIFY(!TelegramHelperConfig::fromSettings(QStringLiteral(" "), settings, kDefaultId, kDefaultHash).hasSession());
    }

    void instanceAdoptsOnlyItsOwnSession_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<int>("generation");
        QTest::addColumn<QString>("session");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("own, trimmed") << "http://h/t" << 3 << " new " << true;
        QTest::newRow("other base URL") << "http://h/u" << 3 << "new" << false;
        QTest::newRow("other generation") << "http://h/t" << 4 << "new" << false;
        QTest::newRow("blank session") << "http://h/t" << 3 << "   " << false;
    }
    void instanceAdoptsOnlyItsOwnSession() {
        QFETCH(QString, baseUrl);
        QFETCH(int, generation);
        QFETCH(QString, session);
        QFETCH(bool, adopted);
        // On a refusal the instance keeps "old"; on acceptance it stores the trimmed "new".
        HelperInstance instance{1, QStringLiteral("h"), QStringLiteral("http://h/t"), 3, QStringLiteral("old")};
        QCOMPARE(instance.adoptSession(baseUrl, generation, session), adopted);
        QCOMPARE(instance.sessionString, adopted ? QStringLiteral("new") : QStringLiteral("old"));
        // A config built from the instance's current session must match it.
        TelegramHelperConfig config{1, QStringLiteral("h"), instance.sessionString, {}, {}};
        QVERIFY(instance.matches(config));
        // matches() compares the hash exactly, so a trailing blank makes a mismatch even though
        // fromSettings leaves the hash as given.
        config.apiHash = QStringLiteral("h ");
        QVERIFY(!instance.matches(config));
    }

    // Every URL must be loopback on the given port, followed by a 43-character token made only of
    // letters, digits, '-' and '_'.
    void baseUrlCarriesARandomToken() {
        std::set<QString> tokens;
        for (int i = 0; i < 20; ++i) {
            const QString url = makeLoopbackBaseUrl(8080);
            QVERIFY(url.startsWith(QStringLiteral("http://127.0.0.1:8080/")));
            const QString token = url.mid(QStringLiteral("http://127.0.0.1:8080/").size());
            QCOMPARE(token.size(), 43);
            for (const QChar c : token) QVERIFY2(c.isLetterOrNumber() || c == u'-' || c == u'_', qPrintable(token));
            tokens.insert(token);
        }
        // A std::set drops duplicates, so a size of 20 means no token repeated across the 20
        // calls.
        QCOMPARE(tokens.size(), size_t(20));
        // Ports outside 1..65535 throw std::invalid_argument; 65535 is checked as the highest port
        // accepted.
        for (const int port : {0, -1, 65536}) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, makeLoopbackBaseUrl(port));
        }
        QVERIFY(makeLoopbackBaseUrl(65535).startsWith(QStringLiteral("http://127.0.0.1:65535/")));
    }

    // The hash, proxy and bot token are trimmed, while the base URL and port pass through as
    // given. LOCAL_SESSION_ONLY is "true", ENABLE_BOT_DOWNLOADS is "false", and
    // MEDIA_PROXY_BASE_URL and TELEGRAM_BOT_TOKEN are empty. The whole hash is compared, so an
    // extra key would fail the test.
    void environmentIsTheContract() {
        const TelegramHelperConfig config{42, QStringLiteral(" hash "), QStringLiteral("sess"),
                                          QStringLiteral(" http://proxy "), QStringLiteral(" bot ")};
        const auto environment = buildHelperEnvironment(config, QStringLiteral("http://127.0.0.1:5/tok"), 5);
        const QHash<QString, QString> expected{
            {"TELEGRAM_API_ID", "42"},        {"TELEGRAM_API_HASH", "hash"},
            {"TELEGRAM_SESSION_STRING", "sess"}, {"LOCAL_SESSION_ONLY", "true"},
            {"PUBLIC_BASE_URL", "http://127.0.0.1:5/tok"}, {"MEDIA_PROXY_BASE_URL", ""},
            {"ENABLE_BOT_DOWNLOADS", "false"}, {"BOT_PROXY_BASE_URL", "http://proxy"},
            {"BOT_TOKEN", "bot"},             {"TELEGRAM_BOT_TOKEN", ""},
            {"PORT", "5"}};
        QCOMPARE(environment, expected);
    }

    // Which folder wins when several hold a helper.
    void discoveryOrder() {
        QTemporaryDir root;
        // The roots are cwd, app and assets; none of them exist yet, so the search throws
        // HelperStartException.
        const HelperDiscoveryRoots roots{root.filePath("cwd"), root.filePath("app"), root.filePath("app/data/assets")};
        QVERIFY_THROWS_EXCEPTION(HelperStartException, findHelperScriptFolder(roots));

        // Precedence built up step by step: cwd/telegram_ingest with main.py beats
        // app/data/telethon_helper, which beats assets/telegram_ingest with main.py.
        touch(root.filePath("app/data/assets/telegram_ingest/main.py"));
        QCOMPARE(findHelperScriptFolder(roots), root.filePath("app/data/assets/telegram_ingest"));
        // This folder counts because it holds the telethon_helper file, not a main.py.
        touch(root.filePath("app/data/telethon_helper/telethon_helper"));
        QCOMPARE(findHelperScriptFolder(roots), root.filePath("app/data/telethon_helper"));
        QDir().mkpath(root.filePath("cwd/telegram_ingest"));  // without main.py it does not count
        QCOMPARE(findHelperScriptFolder(roots), root.filePath("app/data/telethon_helper"));
        touch(root.filePath("cwd/telegram_ingest/main.py"));
        const QString scripts = root.filePath("cwd/telegram_ingest");
        QCOMPARE(findHelperScriptFolder(roots), scripts);

        // The bundled executable is the last of four places; earlier ones win.
        QCOMPARE(findHelperExecutable(scripts, roots), root.filePath("app/data/telethon_helper/telethon_helper"));
        // The script folder's own telethon_helper beats one in the app root, which beats
        // app/data/telethon_helper.
        touch(root.filePath("app/telethon_helper"));
        QCOMPARE(findHelperExecutable(scripts, roots), root.filePath("app/telethon_helper"));
        touch(root.filePath("cwd/telegram_ingest/telethon_helper"));
        QCOMPARE(findHelperExecutable(scripts, roots), root.filePath("cwd/telegram_ingest/telethon_helper"));
        // When an executable is found, it runs directly with no arguments, in the script folder;
        // the port 4000 appears nowhere in the command.
        const HelperCommand command = helperCommand(scripts, roots, 4000);
        QCOMPARE(command.program, root.filePath("cwd/telegram_ingest/telethon_helper"));
        QVERIFY(command.arguments.isEmpty());
        QCOMPARE(command.workingDirectory, scripts);
    }

    // The Python choice in order: a nonblank, trimmed TELETHON_PYTHON; then python/bin/python3 in
    // the parent of the script folder; otherwise plain "python3".
    void pythonRoad() {
        QTemporaryDir root;
        const QString scripts = root.filePath("telegram_ingest");
        touch(scripts + "/main.py");
        // The old value is saved so it can be put back at the end of the test.
        const QByteArray saved = qgetenv("TELETHON_PYTHON");
        qputenv("TELETHON_PYTHON", "   ");
        QCOMPARE(resolvePythonExecutable(scripts), QStringLiteral("python3"));
        touch(root.filePath("python/bin/python3"));
        QCOMPARE(resolvePythonExecutable(scripts), root.filePath("python/bin/python3"));
        qputenv("TELETHON_PYTHON", " /opt/py/bin/python3 ");
        QCOMPARE(resolvePythonExecutable(scripts), QStringLiteral("/opt/py/bin/python3"));
        // The app root "none" does not exist and the assets root is empty, so no helper executable
        // is found and the command falls back to Python running uvicorn. It serves main:app on the
        // loopback host, with the port given as text.
        const HelperCommand command = helperCommand(scripts, {root.path(), root.filePath("none"), {}}, 4711);
        QCOMPARE(command.program, QStringLiteral("/opt/py/bin/python3"));
        QCOMPARE(command.arguments, (QStringList{"-m", "uvicorn", "main:app", "--host", "127.0.0.1", "--port", "4711",
                                                 "--no-access-log"}));
        QCOMPARE(command.workingDirectory, scripts);
        qputenv("TELETHON_PYTHON", saved);
    }

    // The name is the first and last names, trimmed and joined by a space, skipping null or blank
    // parts. Failing that, it is "@" plus the username, then the phone, which may be a number.
    // With nothing set, it is empty.
    void displayName_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<QString>("name");
        QTest::newRow("both names") << QVariantMap{{"firstName", "Mya"}, {"lastName", "Thandar"}} << "Mya Thandar";
        // The null first name is skipped, and " Myint" is trimmed.
        QTest::newRow("last only") << QVariantMap{{"firstName", null()}, {"lastName", " Myint"}} << "Myint";
        QTest::newRow("user name") << QVariantMap{{"firstName", ""}, {"lastName", " "}, {"username", "kyaw"}}
                                   << "@kyaw";
        QTest::newRow("phone") << QVariantMap{{"username", ""}, {"phone", 15550001}} << "15550001";
        QTest::newRow("nothing") << QVariantMap{} << "";
    }
    void displayName() {
        QFETCH(QVariantMap, reply);
        QTEST(formatTelegramDisplayName(reply), "name");
    }

    // expiresAt is read from an integer or from digit text; a fraction or other text gives 0. The
    // three flags are true only for a real boolean true.
    void qrStatus_data() {
        QTest::addColumn<QVariantMap>("reply");
        QTest::addColumn<qint64>("expiresAt");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("flags");
        QTest::newRow("number") << QVariantMap{{"expiresAt", qint64(1700000000123)}} << qint64(1700000000123) << ""
                                << false;
        QTest::newRow("numeric text") << QVariantMap{{"expiresAt", "1700000000123"}} << qint64(1700000000123) << ""
                                      << false;
        QTest::newRow("fraction") << QVariantMap{{"expiresAt", 17.5}} << qint64(0) << "" << false;
        QTest::newRow("garbage") << QVariantMap{{"expiresAt", "soon"}} << qint64(0) << "" << false;
        // The text "true", the number 1 and the text "yes" all leave the flags false.
        QTest::newRow("flags are only true")
            << QVariantMap{{"complete", "true"}, {"passwordNeeded", 1}, {"authorized", "yes"}} << qint64(0) << ""
            << false;
        // The first name is blank, so the last name stands alone; the username is not used while
        // any name part exists.
        QTest::newRow("user without fallback")
            << QVariantMap{{"complete", true}, {"passwordNeeded", true}, {"authorized", true},
                           {"firstName", " "}, {"lastName", "Myint"}, {"username", "hla"}}
            << qint64(0) << "Myint" << true;
        QTest::newRow("names joined") << QVariantMap{{"firstName", "Mya"}, {"lastName", "Thandar"}} << qint64(0)
                                      << "Mya Thandar" << false;
    }
    // Every row also gets a fixed login URL, a numeric id and an extra "cancelled" key. The id
    // comes back as the text "1002", and the extra key changes nothing.
    void qrStatus() {
        QFETCH(QVariantMap, reply);
        QFETCH(bool, flags);
        reply.insert("url", "tg://login?token=abc");
        reply.insert("id", 1002);
        reply.insert("cancelled", true);
        const QrLoginStatus status = parseQrLoginStatus(reply);
        QCOMPARE(status.url, QStringLiteral("tg://login?token=abc"));
        QTEST(status.expiresAtMs, "expiresAt");
        QTEST(status.user.displayName, "name");
        QCOMPARE(status.complete, flags);
        QCOMPARE(status.passwordNeeded, flags);
        QCOMPARE(status.user.authorized, flags);
        QCOMPARE(status.user.id, QStringLiteral("1002"));
    }

    void resolveErrorText_data() {
        QTest::addColumn<int>("status");  // 0: none
        // The kind column matters only when status is 0; status rows always build a Status error
        // through statusFailure.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        const QString rejected =
            "Playback server rejected this video link. Please check the server URL and media link.";
        const QString unreachable = "Could not reach playback server. Please check your connection.";
        const QString slow = "Playback server took too long. Please retry or check the server settings.";
        const int status = int(http::HttpErrorKind::Status);
        // For 400 the "detail" text is used after trimming, unless it is "Bad Request" or blank,
        // in which case the fixed rejection text is shown.
        QTest::newRow("400 detail") << 400 << status << QByteArray(R"({"detail":" Not a post "})") << "Not a post";
        QTest::newRow("400 Bad Request") << 400 << status << QByteArray(R"({"detail":"Bad Request"})") << rejected;
        QTest::newRow("400 blank") << 400 << status << QByteArray(R"({"detail":"  "})") << rejected;
        QTest::newRow("400 no body") << 400 << status << QByteArray() << rejected;
        // For 401 and 403 the fixed sign-in text is shown, and any detail is ignored.
        QTest::newRow("401 with detail") << 401 << status << QByteArray(R"({"detail":"x"})")
                                         << "Playback server session is not authorized. Please sign in again.";
        QTest::newRow("403") << 403 << status << QByteArray()
                             << "Playback server session is not authorized. Please sign in again.";
        QTest::newRow("404 detail") << 404 << status << QByteArray(R"({"detail":"Post not found"})")
                                    << "Post not found";
        // A 404 uses the detail when the body is a JSON object that has one; otherwise it is
        // treated as unreachable.
        QTest::newRow("404 bare") << 404 << status << QByteArray() << unreachable;
        QTest::newRow("404 not an object") << 404 << status << QByteArray(R"(["detail"])") << unreachable;
        QTest::newRow("502 bare") << 502 << status << QByteArray() << "Playback server is not ready. Please try again.";
        // A numeric detail is turned into text, so 7 becomes "7".
        QTest::newRow("503 numeric detail") << 503 << status << QByteArray(R"({"detail":7})") << "7";
        QTest::newRow("connect time-out") << 0 << int(http::HttpErrorKind::ConnectTimeout) << QByteArray() << slow;
        QTest::newRow("receive time-out") << 0 << int(http::HttpErrorKind::ReceiveTimeout) << QByteArray() << slow;
        // A send time-out counts as unreachable, while connect and receive time-outs use the
        // slow-server text.
        QTest::newRow("send time-out") << 0 << int(http::HttpErrorKind::SendTimeout) << QByteArray() << unreachable;
        QTest::newRow("refused") << 0 << int(http::HttpErrorKind::Connection) << QByteArray() << unreachable;
    }
    void resolveErrorText() {
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        const http::HttpException failure =
            status ? statusFailure(status, body) : http::HttpException(http::HttpErrorKind(kind), QStringLiteral("x"));
        QTEST(describeResolveError(failure), "text");
    }

    // Only http or https is accepted, in any letter case, and only with a nonempty host that
    // contains no space.
    void httpUrlWithHost_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("http") << "http://127.0.0.1:9/a?b=c" << true;
        QTest::newRow("https upper") << "HTTPS://Example.org/x" << true;
        QTest::newRow("no host") << "http:///path" << false;
        QTest::newRow("relative") << "/media/1" << false;
        QTest::newRow("other scheme") << "ftp://host/x" << false;
        QTest::newRow("tg") << "tg://login?token=x" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank inside") << "http://ho st/" << false;
    }
    void httpUrlWithHost() {
        QFETCH(QString, text);
        QTEST(isHttpUrlWithHost(text), "accepted");
    }

    void settingsAreFiltered() {
        // The filter keeps exactly these eight keys. It drops unknown keys and case variants such
        // as "apiid", keeps null values, and never adds keys that were absent.
        const QVariantMap all{{"apiId", 1},         {"apiHash", "h"},       {"botProxyBaseUrl", "p"},
                              {"mediaCacheBaseUrl", "m"}, {"cloudflareMediaCacheUrl", "c"}, {"cloudflareBaseUrl", "b"},
                              {"botToken", "t"},     {"telegramBotToken", "u"}};
        QVariantMap withExtras = all;
        withExtras.insert("admins", QVariantList{"x"});
        withExtras.insert("apiid", 2);
        QCOMPARE(filterTelegramSettings(withExtras), all);
        QCOMPARE(filterTelegramSettings({{"apiHash", null()}}), (QVariantMap{{"apiHash", null()}}));
        QVERIFY(!filterTelegramSettings({{"apiHash", "h"}}).contains("apiId"));
    }

    void fingerprintOfSession() {
        // A null or blank session gives an empty string rather than a hash; other input is trimmed
        // before it is hashed.
        QCOMPARE(SessionFingerprint::of(QString()), QString());
        QCOMPARE(SessionFingerprint::of(QStringLiteral(" \n ")), QString());
        // SHA-256 of "abc".
        QCOMPARE(SessionFingerprint::of(QStringLiteral(" abc ")),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    // The first get waits at most the first wait for the cache; every get then answers at once
    // and refreshes from the server at most once per lifetime.
    void settingsCacheTiming() {
        // These counters show how many times each reader ran.
        int cacheReads = 0;
        int serverReads = 0;
        // The test settles these promises by hand to decide when each reader finishes.
        // serverAnswer is re-emplaced on every server read, so each refresh gets a fresh promise.
        async::Promise<QVariantMap> cacheAnswer;
        std::optional<async::Promise<QVariantMap>> serverAnswer;
        // The clock sits 1h past its epoch and moves only when the test moves now, so expiry
        // depends on those steps alone.
        auto now = std::chrono::steady_clock::time_point{} + 1h;
        TelegramSettingsCache::Options options;
        // firstWait is how long the first get waits for the cache read before it turns to the
        // server.
        options.firstWait = 50ms;
        options.clock = [&now] { return now; };
        // The first reader reads the cache and the second reads the server; both return the wait()
        // of a promise held by the test.
        TelegramSettingsCache cache(
            [&] {
                ++cacheReads;
                return cacheAnswer.wait();
            },
            [&] {
                ++serverReads;
                serverAnswer.emplace();
                return serverAnswer->wait();
            },
            options);

        // Two first callers share one cache read, which is too slow. With nothing known, both wait
        // for the server's answer rather than answer without credentials.
        auto first = cache.get();
        // The second get starts while the first is still pending, and the counts below show it
        // shares both of the first get's reads.
        auto second = cache.get();
        QTRY_COMPARE(serverReads, 1);  // started by the first caller, joined by the second
        QCOMPARE(cacheReads, 1);
        cacheAnswer.setValue(QVariantMap{{"apiId", 5}});  // too late: not taken
        // The "secret" key is filtered out of what get returns, just as filterTelegramSettings
        // filters.
        serverAnswer->setValue(QVariantMap{{"apiId", 6}, {"secret", "x"}});
        QCOMPARE(testing::waitFor(std::move(first)), (QVariantMap{{"apiId", 6}}));
        QCOMPARE(testing::waitFor(std::move(second)), (QVariantMap{{"apiId", 6}}));
        QCOMPARE(cache.values(), (QVariantMap{{"apiId", 6}}));

        // Here the lifetime is 300s: after 299s there is no refresh, and at exactly 300s a refresh
        // starts.
        now += 299s;
        QCOMPARE(testing::waitFor(cache.get()), (QVariantMap{{"apiId", 6}}));
        QCOMPARE(serverReads, 1);
        now += 1s;
        // The get answers at once with the old values, while the second server read is still
        // pending.
        QCOMPARE(testing::waitFor(cache.get()), (QVariantMap{{"apiId", 6}}));  // answers before the refresh
        QCOMPARE(serverReads, 2);
        // Settling the refresh, then moving another 300s, makes the values stale again.
        serverAnswer->setValue(QVariantMap{{"apiId", 6}});
        now += 300s;
        // The ended refresh is forgotten once its completion step has run.
        const auto getAndCount = [&] {
            testing::waitFor(cache.get());
            return serverReads;
        };
        // QTRY_COMPARE repeats the get while the event loop runs, because until the previous
        // refresh's completion step has run, no new refresh starts and serverReads stays at 2.
        QTRY_COMPARE(getAndCount(), 3);
        serverAnswer->setException(std::make_exception_ptr(std::runtime_error("offline")));
        // Waiting on the failed promise itself, with both outcomes swallowed, lets the failure be
        // delivered before the values are checked.
        testing::waitFor(serverAnswer->wait().then([](QVariantMap) {}, [](const std::exception&) {}));
        QCOMPARE(cache.values(), (QVariantMap{{"apiId", 6}}));  // a failed refresh keeps the values
    }

    // A server read that failed leaves nothing known: the next get reads the server again at once,
    // within the lifetime, and waits for it.
    void settingsCacheRetriesWhileNothingKnown() {
        int serverReads = 0;
        std::optional<async::Promise<QVariantMap>> serverAnswer;
        TelegramSettingsCache::Options options;
        // The clock never moves, so the values never expire here; only a lack of known values can
        // cause a new server read.
        options.clock = [] { return std::chrono::steady_clock::time_point{} + 1h; };
        TelegramSettingsCache cache([]() -> QCoro::Task<QVariantMap> { throw std::runtime_error("not cached"); },
                                    [&] {
                                        ++serverReads;
                                        serverAnswer.emplace();
                                        return serverAnswer->wait();
                                    },
                                    options);
        // With the cache reader throwing and the server failing, get gives an empty map and does
        // not throw.
        auto offline = cache.get();
        QTRY_COMPARE(serverReads, 1);
        serverAnswer->setException(std::make_exception_ptr(std::runtime_error("offline")));
        QCOMPARE(testing::waitFor(std::move(offline)), QVariantMap());
        // A fresh get reads the server again at once, even though no time has passed.
        auto online = cache.get();
        QTRY_COMPARE(serverReads, 2);
        serverAnswer->setValue(QVariantMap{{"apiHash", "h"}});
        QCOMPARE(testing::waitFor(std::move(online)), (QVariantMap{{"apiHash", "h"}}));
        // Once a read has succeeded, a further get answers from what is known without reading the
        // server again.
        QCOMPARE(testing::waitFor(cache.get()), (QVariantMap{{"apiHash", "h"}}));
        QCOMPARE(serverReads, 2);
    }

    void settingsCacheFirstReadInTime() {
        // The inner coroutine lambda is called at once, so each cache read gets a new task that
        // finishes without suspending.
        TelegramSettingsCache cache([] { return []() -> QCoro::Task<QVariantMap> {
                                        co_return QVariantMap{{"apiHash", "h"}, {"x", 1}};
                                    }(); },
                                    []() -> QCoro::Task<QVariantMap> { throw std::runtime_error("offline"); });
        // The in-time cache answer is returned with "x" filtered out, and the failing server
        // reader does not change it.
        QCOMPARE(testing::waitFor(cache.get()), (QVariantMap{{"apiHash", "h"}}));
    }
};

// A core application with no GUI supplies the event loop that QTRY_COMPARE and waitFor spin.
QTEST_GUILESS_MAIN(HelperRulesTest)
#include "helper_rules_test.moc"
