// The helper's login and resolve clients against the stand-in, with the Firebase and studio
// stand-ins for the settings and a scripted host for the secure session: code and two-step
// logins, QR login, refusals of the session hand-over, time-outs, and the resolve texts.
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/playback/stream_resolve_cache.h"
#include "app/services/helper_session.h"
#include "app/services/native_bridge.h"
#include "app/services/secure_session_store.h"
#include "app/services/studio_clients.h"
#include "app/services/vps_document_mirror.h"
#include "app/telegram/helper_auth_client.h"
#include "app/telegram/helper_errors.h"
#include "app/telegram/playback_resolve_client.h"
#include "app/telegram/telegram_helper_manager.h"
#include "app/telegram/telegram_settings_cache.h"
#include "platform/async/detach.h"
#include "platform/engine/ui_binding.h"
#include "platform/firebase/firebase_auth.h"
#include "platform/preferences/preferences_store.h"
#include "tests/app/services/session_hosts.h"
#include "tests/app/services/studio_standin.h"
#include "tests/app/telegram/helper_standin.h"
#include "tests/support/firebase_standin.h"

using namespace solv;
using namespace solv::playback;
using namespace solv::telegram;
using namespace std::chrono_literals;
using testing::helperControl;

namespace {

const QString kSettingsPath = QStringLiteral("app_settings/telegram");
const QString kMya = QStringLiteral("+15550001111");
const QString kHla = QStringLiteral("+15550002222");

// The outcome of a call: "" on success, the text of a helper error, or "http <status> <detail>".
template <typename T>
QString outcome(QCoro::Task<T> task) {
    // Only HelperMessageException and HttpException are turned into text; any other exception
    // fails the test. A missing status reads as 0 and a missing detail as empty, so status 400
    // with no body gives "http 400 ".
    try {
        testing::waitFor(std::move(task));
    } catch (const HelperMessageException& error) {
        return error.message();
    } catch (const http::HttpException& error) {
        return QStringLiteral("http %1 %2").arg(error.status().value_or(0)).arg(error.detail().value_or(QString()));
    }
    return QString();
}

// Members are built in declaration order, not initializer order. secureSession needs preferences,
// helperSession needs bridge, secureSession and manager, and mirror needs firebase and
// preferences, so that order must keep each dependency ahead of its user.
struct Services {
    Services(const QString& preferencesFile, HelperManagerSettings managerSettings)
        : preferences(preferencesFile),
          firebase(firebase::FirebaseApp::app()),
          secureSession(engine::UiBinding::ensureInitialized().messenger(), preferences),
          manager(std::move(managerSettings)),
          helperSession(bridge, secureSession, [this] { manager.stop(); }),
          mirror(firebase, preferences) {}

    // Bundles references to the members. Both the login client and the session hand-over helpers
    // read through these, so Services must outlive them.
    HelperLoginServices login() { return {firebase, &mirror, &secureSession, &helperSession, &manager}; }

    preferences::PreferencesStore preferences;
    services::FirebaseAccess firebase;
    services::NativeBridge bridge;
    services::SecureSessionStore secureSession;
    TelegramHelperManager manager;
    services::HelperSession helperSession;
    services::VpsDocumentMirror mirror;
};

}  // namespace

class HelperApiTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome_;
    QTemporaryDir runtimeDir_;
    testing::HelperStandinFolder folder_;
    std::unique_ptr<testing::FirebaseStandin> firebase_;
    std::unique_ptr<testing::StudioStandin> studio_;
    std::unique_ptr<testing::ScriptedSessionHost> host_;
    std::unique_ptr<Services> services_;
    std::unique_ptr<HelperAuthClient> client_;

    HelperAuthClient& client() { return *client_; }
    TelegramHelperManager& manager() { return services_->manager; }
    // The running helper (started for the login road when none runs).
    QString helper() { return testing::waitFor(client().helperBaseUrl()); }
    QJsonValue control(const QByteArray& method, const QString& path, const QJsonValue& body = QJsonObject{}) {
        return helperControl(helper(), method, path, body);
    }
    // Installs a rule for the next matching service request. The tests use path together with
    // status, body, hang, drop, count or rawBody.
    void failNext(QJsonObject rule) { control("POST", QStringLiteral("failures"), rule); }
    QString helperSession() { return control("GET", QStringLiteral("state")).toObject().value("session").toString(); }
    // The body of the last service request to `path`.
    QJsonObject lastBody(const QString& path) {
        const QJsonArray requests = control("GET", QStringLiteral("requests")).toArray();
        // Walks from the newest request backwards, so a repeated path yields its latest body; an
        // unknown path gives an empty object.
        for (qsizetype i = requests.size() - 1; i >= 0; --i) {
            const QJsonObject request = requests.at(i).toObject();
            if (request.value("path").toString() == path) return request.value("body").toObject();
        }
        return {};
    }
    // An empty string when the host has no stored session.
    QString storedSession() { return QString::fromStdString(host_->stored().value_or(std::string())); }

    // A failing QVERIFY here returns only from signIn, so callers continue until their own checks
    // fail.
    void signIn(const QString& phone, const QString& code) {
        testing::waitFor(client().sendLoginCode(phone));
        QVERIFY(testing::waitFor(client().signInWithCode(phone, code)).completed);
    }

private slots:
    // The XDG variables are set before any service reads them. The Firebase default app must exist
    // before Services builds FirebaseAccess from FirebaseApp::app(), and the studio origin
    // override is in place before the first settings read.
    void initTestCase() {
        QVERIFY(dataHome_.isValid() && runtimeDir_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir_.path()));
        firebase_ = std::make_unique<testing::FirebaseStandin>();
        firebase_->initializeDefaultApp();
        studio_ = std::make_unique<testing::StudioStandin>();
        services::setStudioApiOriginOverride(studio_->origin());
        host_ = std::make_unique<testing::ScriptedSessionHost>();
        HelperManagerSettings settings;
        settings.roots = folder_.roots();
        services_ = std::make_unique<Services>(dataHome_.filePath(QStringLiteral("prefs.json")), settings);
        client_ = std::make_unique<HelperAuthClient>(services_->login());
    }

    // Each test starts with valid settings, an emptied mirror cache so they are reread, no stored
    // session, no host hook, and a stopped helper.
    void init() {
        studio_->setDocument(kSettingsPath, {{"apiId", 12345}, {"apiHash", "0123456789abcdef0123456789abcdef"}});
        services_->mirror.clearCache();
        host_->seed(std::nullopt);
        host_->onCall = {};
        manager().stop();  // a fresh helper, signed out, for every case
    }

    // Torn down in dependency order: the client first, as it holds references into Services, then
    // Services, then the host.
    void cleanupTestCase() {
        client_.reset();
        services_.reset();
        host_.reset();
    }

    // Blanks around the phone and the code must be stripped before sending, as the recorded bodies
    // show.
    void codeLogin() {
        QCOMPARE(testing::waitFor(client().fetchStatus()), TelegramAuthStatus::notAuthorized());
        testing::waitFor(client().sendLoginCode(QStringLiteral("  ") + kMya + QStringLiteral(" ")));
        const CodeSignInResult result = testing::waitFor(client().signInWithCode(kMya, QStringLiteral(" 12345 ")));
        QCOMPARE(result, (CodeSignInResult{true, {true, "1001", "Mya Thandar", kMya}}));
        QCOMPARE(lastBody(QStringLiteral("/auth/send_code")), (QJsonObject{{"phone", kMya}}));
        QCOMPARE(lastBody(QStringLiteral("/auth/sign_in")), (QJsonObject{{"phone", kMya}, {"code", "12345"}}));

        // The new session went to the running helper and to the secure store.
        const QString session = helperSession();
        QVERIFY(session.startsWith(QStringLiteral("fake1:")));
        QCOMPARE(storedSession(), session);
        const QString baseUrl = helper();
        // The login config rereads the stored session. Passing it to ensurePlaybackHelper must
        // return the same base URL, so the running helper is reused and not restarted.
        const TelegramHelperConfig withSession = testing::waitFor(
            loadHelperConfigForLogin(services_->secureSession, services_->mirror, services_->firebase));
        QCOMPARE(withSession.sessionString, session);
        QCOMPARE(testing::waitFor(manager().ensurePlaybackHelper(withSession)), baseUrl);

        QCOMPARE(testing::waitFor(client().fetchStatus()), (TelegramAuthStatus{true, "1001", "Mya Thandar", kMya}));
        // A second login issues another session.
        signIn(kMya, QStringLiteral("12345"));
        // Each sign-in yields a new session, and the store keeps the latest one.
        QVERIFY(storedSession() != session);
    }

    // The code alone does not complete this phone: the result is not authorized, and nothing is
    // stored until the password is accepted.
    void twoStepPassword() {
        testing::waitFor(client().sendLoginCode(kHla));
        QCOMPARE(testing::waitFor(client().signInWithCode(kHla, QStringLiteral("22222"))),
                 (CodeSignInResult{false, TelegramAuthStatus::notAuthorized()}));
        QCOMPARE(storedSession(), QString());
        // A wrong password comes back as an HTTP 400 whose detail starts with the error's name.
        QVERIFY(outcome(client().submitPassword(QStringLiteral("hunter2"))).startsWith("http 400 PasswordHashInvalidError"));
        // Sent exactly as typed: blanks are part of a password.
        QVERIFY(outcome(client().submitPassword(QStringLiteral(" hunter22"))).startsWith("http 400"));
        QCOMPARE(testing::waitFor(client().submitPassword(QStringLiteral("hunter22"))),
                 (TelegramAuthStatus{true, "1002", "Hla Myint", kHla}));
        QCOMPARE(storedSession(), helperSession());
    }

    // Replies the fake Telegram never gives, injected in its place.
    void signInReplies_data() {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        // A passwordNeeded reply still stores its session string. Replies with authorized absent
        // or false still count as completed, and the display name falls back to @ plus the
        // username, then to the phone.
        QTest::newRow("password needed keeps the session")
            << QJsonObject{{"passwordNeeded", true}, {"sessionString", "pending"}} << false << "" << "pending";
        QTest::newRow("authorized absent still completes")
            << QJsonObject{{"id", 7}, {"username", "kyaw"}} << true << "@kyaw" << "";
        QTest::newRow("authorized false still completes")
            << QJsonObject{{"authorized", false}, {"phone", "+1555"}} << true << "+1555" << "";
    }
    void signInReplies() {
        QFETCH(QJsonObject, reply);
        QFETCH(bool, completed);
        failNext({{"path", "/auth/sign_in"}, {"status", 200}, {"body", reply}});
        const CodeSignInResult result = testing::waitFor(client().signInWithCode(kMya, QStringLiteral("1")));
        QCOMPARE(result.completed, completed);
        QCOMPARE(result.status.authorized, completed);
        QTEST(result.status.displayName, "name");
        QTEST(storedSession(), "stored");
    }

    // Send-code failures with a readable detail become the trimmed helper text without the http
    // prefix. A blank or missing detail keeps the raw HTTP form. Sign-in failures always keep the
    // HTTP form, including the detail passed on from a 500.
    void loginRefusals_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("phoneOrCode");
        QTest::addColumn<QJsonObject>("injected");
        QTest::addColumn<QString>("expected");
        QTest::newRow("banned phone") << "send" << "+15550009999" << QJsonObject()
                                      << "PhoneNumberBannedError: The used phone number has been banned from Telegram";
        QTest::newRow("unknown phone") << "send" << "12" << QJsonObject()
                                       << "PhoneNumberInvalidError: The phone number is invalid";
        QTest::newRow("detail trimmed") << "send" << kMya
                                        << QJsonObject{{"status", 400}, {"body", QJsonObject{{"detail", " Flood wait "}}}}
                                        << "Flood wait";
        QTest::newRow("blank detail") << "send" << kMya
                                      << QJsonObject{{"status", 400}, {"body", QJsonObject{{"detail", "  "}}}}
                                      << "http 400   ";
        QTest::newRow("no detail") << "send" << kMya << QJsonObject{{"status", 400}} << "http 400 ";
        QTest::newRow("expired code") << "code" << "00000" << QJsonObject()
                                      << "http 400 PhoneCodeExpiredError: The confirmation code has expired";
        QTest::newRow("invalid code") << "code" << "99999" << QJsonObject()
                                      << "http 400 PhoneCodeInvalidError: The code entered was invalid";
        QTest::newRow("code detail passes on") << "code" << "12345"
                                               << QJsonObject{{"status", 500}, {"body", QJsonObject{{"detail", "x"}}}}
                                               << "http 500 x";
    }
    void loginRefusals() {
        QFETCH(QString, call);
        QFETCH(QString, phoneOrCode);
        QFETCH(QJsonObject, injected);
        if (!injected.isEmpty()) {
            injected.insert("path", call == "send" ? "/auth/send_code" : "/auth/sign_in");
            failNext(injected);
        }
        if (call == "send") {
            QTEST(outcome(client().sendLoginCode(phoneOrCode)), "expected");
        } else {
            testing::waitFor(client().sendLoginCode(kMya));
            QTEST(outcome(client().signInWithCode(kMya, phoneOrCode)), "expected");
        }
        // No refusal may leave a session in the store.
        QCOMPARE(storedSession(), QString());
    }

    void qrLoginWithPassword() {
        control("POST", QStringLiteral("qr"), QJsonObject{{"autoApproveSeconds", 0}});
        // Taken before the start, so an expiry in the future proves the deadline lies after the
        // request.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QrLoginStatus started = testing::waitFor(client().startQrLogin());
        QVERIFY(started.url.startsWith(QStringLiteral("tg://login?token=")));
        QVERIFY(started.expiresAtMs > now);
        QVERIFY(!started.complete && !started.passwordNeeded);
        // Before approval, a poll returns the same login URL that start gave.
        QCOMPARE(testing::waitFor(client().pollQrLogin()).url, started.url);

        control("POST", QStringLiteral("qr/approve"), QJsonObject{{"phone", kHla}});
        // Approval with the password-protected phone reports passwordNeeded without completing,
        // and nothing is stored until submitQrPassword succeeds.
        const QrLoginStatus scanned = testing::waitFor(client().pollQrLogin());
        QVERIFY(scanned.passwordNeeded && !scanned.complete);
        QCOMPARE(storedSession(), QString());
        QCOMPARE(testing::waitFor(client().submitQrPassword(QStringLiteral("hunter22"))),
                 (TelegramAuthStatus{true, "1002", "Hla Myint", kHla}));
        QCOMPARE(storedSession(), helperSession());
    }

    void qrLoginApproved() {
        control("POST", QStringLiteral("qr"), QJsonObject{{"autoApproveSeconds", 0}});
        testing::waitFor(client().startQrLogin());
        control("POST", QStringLiteral("qr/approve"), QJsonObject{{"phone", kMya}});
        const QrLoginStatus done = testing::waitFor(client().pollQrLogin());
        QVERIFY(done.complete);
        QCOMPARE(done.user, (TelegramAuthStatus{true, "1001", "Mya Thandar", kMya}));
        QCOMPARE(storedSession(), helperSession());
    }

    // Cancel completes without throwing in three cases: with no QR login running, after a 500 from
    // the cancel path, and with settings whose apiHash is blank.
    void cancelNeverFails() {
        testing::waitFor(client().startQrLogin());
        testing::waitFor(client().cancelQrLogin());
        QCOMPARE(testing::waitFor(client().pollQrLogin()).error, QStringLiteral("No QR login is running."));
        failNext({{"path", "/auth/qr/cancel"}, {"status", 500}});
        testing::waitFor(client().cancelQrLogin());
        studio_->setDocument(kSettingsPath, {{"apiHash", ""}});
        services_->mirror.clearCache();
        testing::waitFor(client().cancelQrLogin());
    }

    // Settings are replaced after init cleared the mirror cache and before any read, so this test
    // sees the blank hash. Sending fails with kLoginSettingsMissing, while status still quietly
    // reports not authorized.
    void missingSettings() {
        studio_->setDocument(kSettingsPath, {{"apiId", 12345}, {"apiHash", ""}});
        QCOMPARE(outcome(client().sendLoginCode(kMya)), QString::fromLatin1(texts::kLoginSettingsMissing));
        QCOMPARE(testing::waitFor(client().fetchStatus()), TelegramAuthStatus::notAuthorized());
    }

    // A helper that stops answering ends the call with a clear text, not a form busy forever.
    void hungHelperEndsWithANotice() {
        // A client built with 1000 ms and 300 ms limits instead of the defaults. A hung send_code
        // ends with kHelperNotAnswering, and a hung status ends as not authorized.
        HelperAuthClient impatient(services_->login(), {1000ms, 300ms});
        failNext({{"path", "/auth/send_code"}, {"hang", true}});
        QCOMPARE(outcome(impatient.sendLoginCode(kMya)), QString::fromLatin1(texts::kHelperNotAnswering));
        failNext({{"path", "/auth/status"}, {"hang", true}});
        QCOMPARE(testing::waitFor(impatient.fetchStatus()), TelegramAuthStatus::notAuthorized());
    }

    // A 500, a drop rule spanning five requests, and a body that is not an object must all read as
    // signed out rather than throw.
    void statusTroubleIsNotAuthorized_data() {
        QTest::addColumn<QJsonObject>("rule");
        QTest::newRow("500") << QJsonObject{{"status", 500}};
        QTest::newRow("dropped") << QJsonObject{{"drop", true}, {"count", 5}};
        QTest::newRow("not an object") << QJsonObject{{"status", 200}, {"body", QJsonArray{1}}};
    }
    void statusTroubleIsNotAuthorized() {
        QFETCH(QJsonObject, rule);
        // Signing in first ensures the not-authorized answer comes from the faulty status reply,
        // not from a missing session.
        signIn(kMya, QStringLiteral("12345"));
        rule.insert("path", "/auth/status");
        failNext(rule);
        QCOMPARE(testing::waitFor(client().fetchStatus()), TelegramAuthStatus::notAuthorized());
    }

    // An empty session string is a no-op, and a blank one is refused as a changed login. An older
    // login generation gives a changed session, and another helper URL gives a changed login.
    // Stopping the helper during the write gives a changed login, and resetting the session during
    // it gives a changed session.
    void sessionHandOverRefusals_data() {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        const QString sessionChanged = QString::fromLatin1(texts::kSessionChanged);
        const QString loginChanged = QString::fromLatin1(texts::kLoginChanged);
        QTest::newRow("empty: nothing to do") << "" << "" << "";
        QTest::newRow("accepted") << "s1" << "" << "";
        QTest::newRow("blank") << "  " << "" << loginChanged;
        QTest::newRow("older login") << "s1" << "older login" << sessionChanged;
        QTest::newRow("other helper") << "s1" << "other helper" << loginChanged;
        QTest::newRow("helper stopped while storing") << "s1" << "stop while storing" << loginChanged;
        QTest::newRow("reset while storing") << "s1" << "reset while storing" << sessionChanged;
    }
    void sessionHandOverRefusals() {
        QFETCH(QString, session);
        QFETCH(QString, change);
        const QString baseUrl = helper();
        // Both generations are snapshotted while nothing has changed; each row then alters one of
        // the inputs or the world during the write.
        int loginGeneration = services_->helperSession.generation();
        int helperGeneration = requireHelperGeneration(manager(), baseUrl);
        QString target = baseUrl;
        if (change == "older login") --loginGeneration;
        if (change == "other helper") target = baseUrl + QStringLiteral("x");
        if (change == "stop while storing") {
            // The host calls this hook on each method it receives, so the stop lands in the middle
            // of storing the session.
            host_->onCall = [this](const QString& method) {
                if (method == "writeSession") manager().stop();
            };
        }
        if (change == "reset while storing") {
            host_->onCall = [this](const QString& method) {
                // The reset runs detached, and the final QTRY waits for it to finish so the next
                // test starts from a settled session.
                if (method == "writeSession") async::detach(services_->helperSession.reset(), "test reset");
            };
        }
        const QVariantMap reply{{"sessionString", session}};
        QFETCH(QString, expected);
        QCOMPARE(outcome(recordHelperSessionString(services_->login(), reply, loginGeneration, target, helperGeneration)),
                 expected);
        // Only accepted rows check the store. The empty row expects empty because init seeded no
        // session.
        if (expected.isEmpty()) QCOMPARE(storedSession(), session);
        // The login counts as current exactly when no change was made, including in the blank row,
        // where only the string was refused.
        QCOMPARE(isHelperLoginCurrent(services_->login(), loginGeneration, target, helperGeneration), change.isEmpty());
        QTRY_VERIFY(!services_->helperSession.resetting());
    }

    // The playback road runs only with a stored session, and then carries it to the helper.
    void playbackHelper() {
        // Settings come from the Firebase cache reader and the mirror-backed server reader.
        TelegramSettingsCache settings(telegramSettingsCacheReader(services_->firebase),
                                       telegramSettingsServerReader(services_->mirror, services_->firebase));
        // With no stored session, no helper is offered and the URL is empty.
        QCOMPARE(testing::waitFor(playbackHelperBaseUrl(services_->secureSession, settings, manager())), QString());
        // Seeded with surrounding blanks; the helper must receive the trimmed session.
        host_->seed(" stored-session ");
        // The first call may answer before the settings arrive; later ones have them.
        QTRY_VERIFY(!testing::waitFor(playbackHelperBaseUrl(services_->secureSession, settings, manager())).isEmpty());
        QCOMPARE(helperSession(), QStringLiteral("stored-session"));
    }

    // A changed session empties the resolve cache; an unchanged one keeps it.
    void fingerprintClearsTheResolveCache() {
        StreamResolveCache cache;
        SessionFingerprint fingerprint(services_->secureSession, cache);
        const auto fill = [&cache] { cache.store(QStringLiteral("k"), {{"http://h/s", "http://h/d"}, {}}); };
        fill();
        // No session gives an empty fingerprint, and the cache keeps its entry.
        QCOMPARE(testing::waitFor(fingerprint.current()), QString());
        QCOMPARE(cache.size(), 1);
        host_->seed("abc");
        // A new session gives that session's fingerprint and empties the cache.
        QCOMPARE(testing::waitFor(fingerprint.current()), SessionFingerprint::of(QStringLiteral("abc")));
        QCOMPARE(cache.size(), 0);
        fill();
        // An unchanged session keeps the remembered fingerprint and the refilled entry. forget
        // then clears both.
        QCOMPARE(testing::waitFor(fingerprint.current()), fingerprint.remembered());
        QCOMPARE(cache.size(), 1);
        fingerprint.forget();
        QCOMPARE(cache.size(), 0);
        QCOMPARE(fingerprint.remembered(), QString());
    }

    void resolve() {
        signIn(kMya, QStringLiteral("12345"));
        // Blanks and trailing slashes around the base URL, and blanks around the link, must be
        // stripped before the request.
        const ResolvedStream stream = testing::waitFor(PlaybackResolveClient().resolve(
            QStringLiteral(" ") + helper() + QStringLiteral("///"), QStringLiteral(" https://t.me/solvantine_samples/3 ")));
        QVERIFY(isHttpUrlWithHost(stream.streamUrl) && isHttpUrlWithHost(stream.downloadUrl));
        const QString link = QStringLiteral("https://t.me/solvantine_samples/3");
        // The resolve body carries the trimmed link under three keys.
        QCOMPARE(lastBody(QStringLiteral("/resolve")), (QJsonObject{{"telegram_url", link}, {"telegramUrl", link}, {"url", link}}));
    }

    // Rows expect the mapped user texts. A null streamUrl falls back to stream_url, and download
    // may use either spelling. An empty streamUrl is taken as given and yields noLinks, as do a
    // non-http stream, an empty body, or a body with no links.
    void resolveFailures_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("expected");
        const QString post = QStringLiteral("https://t.me/solvantine_samples/4");
        const QString noLinks = QStringLiteral("Playback server did not return stream links.");
        QTest::newRow("signed out") << false << post << QJsonObject()
                                    << "Playback server session is not authorized. Please sign in again.";
        QTest::newRow("unknown post") << true << "https://t.me/solvantine_samples/999" << QJsonObject()
                                      << "This Telegram post was not found.";
        QTest::newRow("not a post") << true << "https://t.me/solvantine_samples" << QJsonObject()
                                    << "Playback server rejected this video link. Please check the server URL and media link.";
        QTest::newRow("blank link") << true << "  " << QJsonObject() << "Video source link is missing.";
        QTest::newRow("502") << true << post << QJsonObject{{"status", 502}}
                             << "Playback server is not ready. Please try again.";
        QTest::newRow("dropped") << true << post << QJsonObject{{"drop", true}, {"count", 5}}
                                 << "Could not reach playback server. Please check your connection.";
        QTest::newRow("other keys") << true << post
                                    << QJsonObject{{"status", 200},
                                                   {"body", QJsonObject{{"streamUrl", QJsonValue::Null},
                                                                        {"stream_url", "http://127.0.0.1:1/s"},
                                                                        {"downloadUrl", "https://h/d"}}}}
                                    << "";
        QTest::newRow("empty stream URL wins") << true << post
                                               << QJsonObject{{"status", 200},
                                                              {"body", QJsonObject{{"streamUrl", ""},
                                                                                   {"stream_url", "http://h/s"},
                                                                                   {"download_url", "http://h/d"}}}}
                                               << noLinks;
        QTest::newRow("not http") << true << post
                                  << QJsonObject{{"status", 200},
                                                 {"body", QJsonObject{{"streamUrl", "tg://x"}, {"downloadUrl", "http://h/d"}}}}
                                  << noLinks;
        QTest::newRow("empty body") << true << post << QJsonObject{{"status", 200}} << noLinks;
        // A body that is not valid JSON reads as a connection failure.
        QTest::newRow("unreadable body") << true << post << QJsonObject{{"status", 200}, {"rawBody", "{\"stream"}}
                                         << "Could not reach playback server. Please check your connection.";
    }
    void resolveFailures() {
        QFETCH(bool, signedIn);
        QFETCH(QString, link);
        QFETCH(QJsonObject, rule);
        if (signedIn) signIn(kMya, QStringLiteral("12345"));
        if (!rule.isEmpty()) {
            rule.insert("path", "/resolve");
            failNext(rule);
        }
        QTEST(outcome(PlaybackResolveClient().resolve(helper(), link)), "expected");
        // A base URL of only blanks and a slash trims to nothing, and every row must report the
        // missing server.
        QCOMPARE(outcome(PlaybackResolveClient().resolve(QStringLiteral(" / "), link)),
                 QStringLiteral("Playback server URL is missing."));
    }
};

int main(int argc, char** argv) {
    // qExec runs the slots in order, calling initTestCase once and then init before each test.
    QGuiApplication app(argc, argv);
    HelperApiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "helper_api_test.moc"
