// Anonymous authentication against the Firebase stand-in over real HTTP: sign-up, the stored user
// (sealed under the Secret Service key; the plain file of earlier versions moved once), token
// refresh, refusals, the auth-state stream, sign-out and failures. Runs under scripts/with-keyring.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/firebase/firebase_auth.h"
#include "platform/secrets/sealed_file.h"
#include "platform/secrets/user_key.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"

using namespace solv::firebase;
using solv::testing::FirebaseStandin;

namespace {

// Upper bound in milliseconds for every QTRY wait below. Those macros spin the event loop until
// the condition holds, so auth-state events that arrive queued get time to be delivered.
constexpr int kWaitMs = 10000;

// Every state an auth-state listener received, in order.
struct StateLog {
    // The member initializers run in declaration order, so states exists before listen() is
    // called. A listener that fires during listen() therefore finds the list ready. The lambda
    // captures this, so a StateLog has to stay at the address where it was built.
    explicit StateLog(const FirebaseAuth& auth)
        : subscription(auth.authStateChanges().listen([this](const std::optional<User>& user) {
              // An absent user is logged as "-". For example, {"-", uid} means the listener first
              // saw no user and then saw that uid signed in.
              states.push_back(user ? user->uid : QStringLiteral("-"));
          })) {}
    QStringList states;
    solv::async::Subscription subscription;
};

// Size cap passed to readSealedFile: 64 * 1024 = 65536 bytes.
constexpr qint64 kMaxFileBytes = 64 * 1024;

// Opens the sealed file with the instance's own path and context and parses it as JSON. Any
// outcome other than opened gives an empty object, and so does JSON that is not an object. A
// lookup such as value("idToken") then yields an empty string instead of failing.
QJsonObject storedFile(const FirebaseAuth& auth) {
    QByteArray content;
    if (solv::secrets::readSealedFile(auth.storagePath(), auth.storageContext(), kMaxFileBytes, content) !=
        solv::secrets::SealedRead::opened) {
        return {};
    }
    return QJsonDocument::fromJson(content).object();
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    // An empty array stands both for a file that could not be opened and for an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // True only if the file opened and every byte was written. WriteOnly truncates, so the old
    // contents are replaced entirely.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A stored user as earlier versions wrote it, with an ID token good for an hour.
QByteArray plainUser(const QString& uid) {
    // expiresAt is the current time plus 3600000 ms, which is one hour, written as a JSON number.
    // A token read from this file is therefore fresh, and getIdToken returns it without a refresh
    // request.
    return QJsonDocument(QJsonObject{{"version", 1},
                                     {"uid", uid},
                                     {"isAnonymous", true},
                                     {"idToken", "id-token-of-" + uid},
                                     {"refreshToken", "refresh-token-of-" + uid},
                                     {"expiresAt", double(QDateTime::currentMSecsSinceEpoch() + 3600000)}})
        .toJson(QJsonDocument::Compact);
}

// When this is the first command-line argument, main runs the child routine instead of the test
// suite.
constexpr const char* kWithoutSecretService = "--without-secret-service";

// Returns the permission bits, masked with 07777 so the setuid, setgid and sticky bits are
// included. A failed stat returns -1, so a comparison with 0600 also fails when the file is
// missing.
int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

// Awaits the task and returns the FirebaseException code it threw. It returns "(none)" if the task
// completed. Any other exception type propagates out. The auto parameter lets it take whichever
// task type each call returns.
QString codeOf(auto task) {
    try {
        solv::testing::waitFor(std::move(task));
    } catch (const FirebaseException& error) {
        return error.code();
    }
    return QStringLiteral("(none)");
}

}  // namespace

// Every test function, and every data row, starts against a reset standin_ because of init().
class FirebaseAuthTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        // Set before any FirebaseAuth instance is made, so every storage path the tests read is
        // resolved while this temporary directory is in effect.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        solv::secrets::KeySettings keys;
        keys.purpose = "firebase-auth-tests";
        solv::secrets::setKeySettings(keys);
        solv::secrets::SecretBytes key;
        // If the key does not load as found, QSKIP skips the whole test case. standin_ is then
        // never created, and resetting a null unique_ptr in cleanupTestCase does nothing.
        if (solv::secrets::loadUserKey(keys, true, key) != solv::secrets::KeyState::found)
            QSKIP("no Secret Service on the session bus; run the tests through scripts/with-keyring");
        standin_ = std::make_unique<FirebaseStandin>();
    }
    // Clears requests, failures and users that earlier tests or rows left on standin_. The request
    // counts below rely on this.
    void init() { standin_->reset(); }
    void cleanupTestCase() { standin_.reset(); }

    void signsInOnceAndKeepsTheUser() {
        FirebaseApp* app = standin_->newApp();
        FirebaseAuth* auth = FirebaseAuth::instanceFor(app);
        // instanceFor returns the same instance for the same app. The direct constructions further
        // down are separate instances.
        QCOMPARE(FirebaseAuth::instanceFor(app), auth);
        StateLog early(*auth);
        // Before any sign-in, a new listener receives the current state at once, which is no user.
        QTRY_COMPARE_WITH_TIMEOUT(early.states, QStringList{"-"}, kWaitMs);

        // Concurrent sign-ins share one sign-up.
        auto first = auth->signInAnonymously();
        // The second call is made before the first is awaited, so both are in flight together. The
        // signUp count of 1 shows that they were served by one request.
        auto second = auth->signInAnonymously();
        const User user = solv::testing::waitFor(std::move(first));
        QCOMPARE(solv::testing::waitFor(std::move(second)), user);
        QVERIFY(user.isAnonymous);
        QVERIFY(!user.uid.isEmpty());
        QCOMPARE(auth->currentUser(), std::optional<User>(user));
        QCOMPARE(standin_->countRequests("accounts:signUp"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(early.states, (QStringList{"-", user.uid}), kWaitMs);

        // A user already signed in is kept without a request.
        QCOMPARE(solv::testing::waitFor(auth->signInAnonymously()), user);
        QCOMPARE(standin_->countRequests("accounts:signUp"), 1);

        // Stored for the user alone, and read by a new instance as a new process would.
        QCOMPARE(fileMode(auth->storagePath()), 0600);
        const QString token = solv::testing::waitFor(auth->getIdToken());
        // Built directly rather than through instanceFor, so it is a second object. It can only
        // know the user by reading the stored file. A /v1/token count of 0 shows that the stored
        // ID token was reused as it was.
        FirebaseAuth restarted(app);
        QCOMPARE(restarted.currentUser(), std::optional<User>(user));
        QCOMPARE(solv::testing::waitFor(restarted.getIdToken()), token);
        StateLog late(restarted);
        // A listener that joins after sign-in receives only the present user, with no "-" before
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(late.states, QStringList{user.uid}, kWaitMs);
        QCOMPARE(standin_->countRequests("/v1/token"), 0);
    }

    // Token lifetimes in seconds, chosen around a five-minute margin. 3600 is far from expiry. 240
    // is under 300 seconds, so it already counts as due. 0 is expired. force asks for a refresh
    // regardless of lifetime.
    void refreshesTokens_data() {
        QTest::addColumn<int>("lifetimeSeconds");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("fresh token") << 3600 << false << false;
        QTest::newRow("forced") << 3600 << true << true;
        QTest::newRow("within five minutes of expiry") << 240 << false << true;
        QTest::newRow("expired") << 0 << false << true;
    }
    void refreshesTokens() {
        QFETCH(int, lifetimeSeconds);
        QFETCH(bool, force);
        QFETCH(bool, refreshes);
        // The lifetime applies to the tokens issued at sign-up. It is set back to 3600 afterwards,
        // so the refreshed token is fresh and the final getIdToken needs no request.
        standin_->setTokenLifetime(lifetimeSeconds);
        FirebaseApp* app = standin_->newApp();
        FirebaseAuth* auth = FirebaseAuth::instanceFor(app);
        StateLog log(*auth);
        const User user = solv::testing::waitFor(auth->signInAnonymously());
        const QString signUpToken = storedFile(*auth).value("idToken").toString();
        standin_->setTokenLifetime(3600);

        // Two callers at once share one refresh.
        auto first = auth->getIdToken(force);
        auto second = auth->getIdToken(force);
        const QString token = solv::testing::waitFor(std::move(first));
        QCOMPARE(solv::testing::waitFor(std::move(second)), token);
        QCOMPARE(standin_->countRequests("/v1/token"), refreshes ? 1 : 0);
        // A refresh yields a token that differs from the one stored at sign-up, and no refresh
        // keeps it. For example, the "fresh token" row expects equal tokens and no /v1/token
        // request.
        QCOMPARE(token != signUpToken, refreshes);

        // The refreshed token is stored, and a refresh is not a change of user.
        QCOMPARE(FirebaseAuth(app).currentUser(), std::optional<User>(user));
        QCOMPARE(storedFile(*auth).value("idToken").toString(), token);
        QCOMPARE(fileMode(auth->storagePath()), 0600);
        // This asserts that no further event arrives. A short wait lets any queued emission land
        // first, and then a plain QCOMPARE checks that the log still holds only the sign-in.
        QTest::qWait(50);
        QCOMPARE(log.states, (QStringList{"-", user.uid}));
        // A fresh token now answers without a request.
        QCOMPARE(solv::testing::waitFor(auth->getIdToken()), token);
        QCOMPARE(standin_->countRequests("/v1/token"), refreshes ? 1 : 0);
    }

    // action names what standin_->tokens does to the user's refresh tokens. code is the
    // FirebaseException code the forced refresh must end with.
    void aRefusedRefreshSignsOut_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("code");
        QTest::newRow("revoked") << "revokeRefreshTokens"
                                 << "user-token-expired";
        QTest::newRow("disabled") << "disableUser"
                                  << "user-disabled";
        QTest::newRow("deleted") << "deleteUser"
                                 << "user-not-found";
    }
    void aRefusedRefreshSignsOut() {
        QFETCH(QString, action);
        QFETCH(QString, code);
        FirebaseAuth* auth = FirebaseAuth::instanceFor(standin_->newApp());
        const User user = solv::testing::waitFor(auth->signInAnonymously());
        // Created after sign-in, so the log starts with the uid. A refusal must then add exactly
        // one "-".
        StateLog log(*auth);
        const QJsonObject stored = storedFile(*auth);
        standin_->tokens(action);
        try {
            solv::testing::waitFor(auth->getIdToken(true));
            QFAIL("refreshed");
        } catch (const FirebaseException& error) {
            QCOMPARE(error.code(), code);
            const QString text = QString::fromUtf8(error.what());
            // The error text must contain neither stored token.
            QVERIFY(!text.contains(stored.value("idToken").toString()));
            QVERIFY(!text.contains(stored.value("refreshToken").toString()));
        }
        QVERIFY(!auth->currentUser());
        QVERIFY(!QFile::exists(auth->storagePath()));
        QTRY_COMPARE_WITH_TIMEOUT(log.states, (QStringList{user.uid, "-"}), kWaitMs);
        // With no user, getIdToken fails with a code and sends no refresh.
        QCOMPARE(codeOf(auth->getIdToken()), QStringLiteral("no-current-user"));

        // A new anonymous user replaces the refused one.
        const User next = solv::testing::waitFor(auth->signInAnonymously());
        QVERIFY(next.uid != user.uid);
        QTRY_COMPARE_WITH_TIMEOUT(log.states, (QStringList{user.uid, "-", next.uid}), kWaitMs);
    }

    void aTransientRefreshFailureKeepsTheUser() {
        FirebaseAuth* auth = FirebaseAuth::instanceFor(standin_->newApp());
        const User user = solv::testing::waitFor(auth->signInAnonymously());
        // Only the token endpoint's connections are dropped. The failure is therefore
        // network-level, and the user must be kept, unlike the refusals above.
        standin_->dropConnections("/v1/token");
        QCOMPARE(codeOf(auth->getIdToken(true)), QStringLiteral("network-request-failed"));
        standin_->clearFailures();
        QCOMPARE(auth->currentUser(), std::optional<User>(user));
        QVERIFY(QFile::exists(auth->storagePath()));
        // The shared refresh was cleared by the failure: the next one goes out.
        QVERIFY(!solv::testing::waitFor(auth->getIdToken(true)).isEmpty());
    }

    void signsOut() {
        FirebaseApp* app = standin_->newApp();
        FirebaseAuth* auth = FirebaseAuth::instanceFor(app);
        const User user = solv::testing::waitFor(auth->signInAnonymously());
        StateLog log(*auth);
        QTRY_COMPARE_WITH_TIMEOUT(log.states, QStringList{user.uid}, kWaitMs);
        solv::testing::waitFor(auth->signOut());
        QVERIFY(!auth->currentUser());
        QVERIFY(!QFile::exists(auth->storagePath()));
        // Compared without a QTRY wait: by the time the awaited signOut returns, the listener
        // already holds "-".
        QCOMPARE(log.states, (QStringList{user.uid, "-"}));
        QVERIFY(!FirebaseAuth(app).currentUser());
        QCOMPARE(codeOf(auth->getIdToken()), QStringLiteral("no-current-user"));
        // Signing out twice is harmless.
        solv::testing::waitFor(auth->signOut());
        QCOMPARE(log.states, (QStringList{user.uid, "-"}));
    }

    // The rows cover content that is sealed correctly but is not a valid user (empty, not JSON,
    // not an object, missing refreshToken, uid not a string), bytes written raw to the sealed
    // path, and a sealed file with one bit flipped.
    void aDamagedStoredUserCountsAsSignedOut_data() {
        QTest::addColumn<QString>(
            "form");  // "sealed", "raw" (written as it stands), "flipped" (sealed, one bit off)
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << "sealed" << QByteArray();
        QTest::newRow("not JSON") << "sealed" << QByteArray("{\"uid\":");
        QTest::newRow("a list") << "sealed" << QByteArray("[1,2]");
        QTest::newRow("no refresh token")
            << "sealed" << QByteArray(R"({"uid":"u1","isAnonymous":true,"idToken":"t","expiresAt":1})");
        QTest::newRow("uid not text")
            << "sealed"
            << QByteArray(R"({"uid":7,"isAnonymous":true,"idToken":"t","refreshToken":"r","expiresAt":1})");
        QTest::newRow("empty file") << "raw" << QByteArray();
        QTest::newRow("plain JSON in the sealed file") << "raw" << plainUser("u1");
        QTest::newRow("too short to be sealed") << "raw" << QByteArray("\x01short");
        QTest::newRow("tampered") << "flipped" << plainUser("u1");
    }
    void aDamagedStoredUserCountsAsSignedOut() {
        QFETCH(QString, form);
        QFETCH(QByteArray, content);
        FirebaseApp* app = standin_->newApp();
        // The probe is built before any file exists and is used only for the path and context. The
        // shared instance is made later, once the damaged file is in place, so it is the one that
        // reads it.
        const FirebaseAuth probe(app);
        const QString path = probe.storagePath();
        if (form == "raw") {
            QVERIFY(writeBytes(path, content));
        } else {
            QVERIFY(solv::secrets::writeSealedFile(path, content, probe.storageContext()));
            if (form == "flipped") {
                QByteArray sealed = readBytes(path);
                // XOR with 1 flips the lowest bit of the middle byte. For a 100-byte file that is
                // byte 50.
                sealed[sealed.size() / 2] = char(sealed[sealed.size() / 2] ^ 1);
                QVERIFY(writeBytes(path, sealed));
            }
        }
        FirebaseAuth* auth = FirebaseAuth::instanceFor(app);
        QVERIFY(!auth->currentUser());
        // Signing in replaces the damaged file.
        const User user = solv::testing::waitFor(auth->signInAnonymously());
        // A fresh instance reads back the new user, so the damaged content was overwritten with a
        // valid sealed file.
        QCOMPARE(FirebaseAuth(app).currentUser(), std::optional<User>(user));
        QCOMPARE(fileMode(path), 0600);
    }

    // A plain file of an earlier version is moved into the sealed one when an instance starts:
    // the user stays signed in with the same tokens, and no token is left in the clear.
    void aPlainFileIsMovedOnce() {
        FirebaseApp* app = standin_->newApp();
        // A temporary instance made while no plain file exists, so it has nothing to move. It only
        // supplies the path.
        const QString plainPath = FirebaseAuth(app).plainStoragePath();
        QVERIFY(writeBytes(plainPath, plainUser("moved")));

        // The shared instance is made after the plain file is written, so its startup performs the
        // move.
        FirebaseAuth* auth = FirebaseAuth::instanceFor(app);
        // User{"moved", true} is the uid and the anonymous flag from plainUser.
        QCOMPARE(auth->currentUser(), std::optional<User>(User{"moved", true}));
        QVERIFY(!QFileInfo::exists(plainPath));
        QCOMPARE(fileMode(auth->storagePath()), 0600);
        // The raw sealed bytes must not contain the refresh token, yet storedFile recovers it
        // after unsealing.
        QVERIFY(!readBytes(auth->storagePath()).contains("refresh-token-of-moved"));
        QCOMPARE(storedFile(*auth).value("refreshToken").toString(), "refresh-token-of-moved");
        // The ID token is the one from the plain file. Its expiresAt is an hour ahead, so no
        // /v1/token request is made.
        QCOMPARE(solv::testing::waitFor(auth->getIdToken()), "id-token-of-moved");
        QCOMPARE(standin_->countRequests("/v1/token"), 0);
        QCOMPARE(FirebaseAuth(app).currentUser(), std::optional<User>(User{"moved", true}));

        // A plain file left beside a sound sealed one (a move that could not remove it) goes too,
        // without replacing the sealed user.
        QVERIFY(writeBytes(plainPath, plainUser("stale")));
        // The sealed user "moved" wins over the plain file's "stale", and the plain file is
        // deleted anyway.
        QCOMPARE(FirebaseAuth(app).currentUser(), std::optional<User>(User{"moved", true}));
        QVERIFY(!QFileInfo::exists(plainPath));
    }

    // In a child process whose session bus has no Secret Service: a plain file cannot be moved, so
    // it stays and its user is signed in; a new sign-in holds for the run only and writes nothing.
    void withoutTheSecretService() {
        // App whose plain file the child should find and keep.
        FirebaseApp* moving = standin_->newApp();
        // Paths from an instance made before the plain file stands: a later one would move it.
        const FirebaseAuth movingProbe(moving);
        // Both paths are taken from this earlier probe, because an instance built after the file
        // stands would move it in this process, which has a keyring.
        const QString plainPath = movingProbe.plainStoragePath();
        const QByteArray plainBytes = plainUser("kept");
        QVERIFY(writeBytes(plainPath, plainBytes));
        // App with no stored file, where the child signs in anew.
        FirebaseApp* fresh = standin_->newApp();
        const FirebaseAuth freshProbe(fresh);

        // systemEnvironment reflects the qputenv of XDG_DATA_HOME, so the child uses the same data
        // directory. The bus address points at a socket that does not exist, so the child has no
        // Secret Service.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dataHome_.filePath("no-such-bus"));
        QProcess child;
        child.setProcessEnvironment(env);
        // The child sees seven arguments: program path, flag, origin, API key, project id and the
        // two app names. These match the indices runWithoutSecretService reads.
        child.start(QCoreApplication::applicationFilePath(),
                    {kWithoutSecretService, standin_->origin(), standin_->apiKey(), standin_->projectId(),
                     moving->name(), fresh->name()});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        // plain=kept means the plain user was read, new=1 means the sign-in worked, and written=0
        // means no file appeared.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), "plain=kept new=1 written=0");
        QCOMPARE(readBytes(plainPath), plainBytes);
        QVERIFY(!QFileInfo::exists(movingProbe.storagePath()));
        QVERIFY(!QFileInfo::exists(freshProbe.storagePath()));
        QVERIFY(!QFileInfo::exists(freshProbe.plainStoragePath()));
        // The only sign-up in this test is the child's, because init reset the counters.
        QCOMPARE(standin_->countRequests("accounts:signUp"), 1);
    }

    // An empty apiKey row gets its failure from a rule on standin_. The wrong-key row has no rule.
    // A rule with count 100 keeps matching across any retries. The throttled message keeps a " :
    // later" suffix after its code.
    void reportsServiceFailures_data() {
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<QJsonObject>("failure");
        QTest::addColumn<QString>("code");
        QTest::newRow("wrong API key") << "AIza-wrong" << QJsonObject() << "invalid-api-key";
        QTest::newRow("dropped connection")
            << "" << QJsonObject{{"pathContains", "signUp"}, {"drop", true}, {"count", 100}}
            << "network-request-failed";
        QTest::newRow("server error")
            << "" << QJsonObject{{"pathContains", "signUp"}, {"status", 503}, {"body", "busy"}}
            << "internal-error";
        QTest::newRow("sign-up switched off")
            << ""
            << QJsonObject{{"pathContains", "signUp"},
                           {"status", 400},
                           {"body",
                            QJsonObject{
                                {"error", QJsonObject{{"code", 400}, {"message", "OPERATION_NOT_ALLOWED"}}}}}}
            << "operation-not-allowed";
        QTest::newRow("throttled")
            << ""
            << QJsonObject{{"pathContains", "signUp"},
                           {"status", 400},
                           {"body",
                            QJsonObject{
                                {"error", QJsonObject{{"message", "TOO_MANY_ATTEMPTS_TRY_LATER : later"}}}}}}
            << "too-many-requests";
        QTest::newRow("reply without tokens") << ""
                                              << QJsonObject{{"pathContains", "signUp"},
                                                             {"status", 200},
                                                             {"body", QJsonObject{{"localId", "u1"}}}}
                                              << "internal-error";
    }
    void reportsServiceFailures() {
        QFETCH(QString, apiKey);
        QFETCH(QJsonObject, failure);
        QFETCH(QString, code);
        // Installed before the app is made, so the first sign-up already meets the failure.
        if (!failure.isEmpty()) standin_->fail(failure);
        FirebaseAuth* auth = FirebaseAuth::instanceFor(standin_->newApp(apiKey));
        StateLog log(*auth);
        QCOMPARE(codeOf(auth->signInAnonymously()), code);
        QVERIFY(!auth->currentUser());
        QVERIFY(!QFile::exists(auth->storagePath()));
        // A failed sign-in emits no user; the log holds only the initial "-".
        QTRY_COMPARE_WITH_TIMEOUT(log.states, QStringList{"-"}, kWaitMs);
        // The failed sign-in does not stick: the next attempt goes out again.
        standin_->clearFailures();
        // Only rows without a wrong key can succeed once the failures are cleared. With the wrong
        // key the retry would fail again.
        if (apiKey.isEmpty()) QVERIFY(!solv::testing::waitFor(auth->signInAnonymously()).uid.isEmpty());
    }

    void anUnreachableServiceIsANetworkFailure() {
        FirebaseApp* app = standin_->newApp();
        // A port that was free a moment ago; nothing listens there now.
        QTcpServer probe;
        // Listening without a port takes any free one, and reading the port after listen gives the
        // number that was actually bound.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        // All three endpoints point at the closed port, so every request is refused at connect.
        app->setEndpoints({closed, closed, closed});
        QCOMPARE(codeOf(FirebaseAuth::instanceFor(app)->signInAnonymously()),
                 QStringLiteral("network-request-failed"));
    }

private:
    // The temporary directory is removed when the test object is destroyed.
    QTemporaryDir dataHome_;
    std::unique_ptr<FirebaseStandin> standin_;
};

namespace {

// The child of withoutTheSecretService: arguments origin, API key, project id, the app with a plain
// file, and an app without any file. Prints what it saw.
int runWithoutSecretService(const QStringList& arguments) {
    // Any other count exits with 2, which the parent's exitCode check of 0 catches.
    if (arguments.size() != 7) return 2;
    // Builds an app with the parent's names, key and project, so it resolves the same storage
    // paths the parent checks. The single origin serves all three endpoints.
    const auto appNamed = [&arguments](const QString& name) {
        FirebaseOptions options;
        options.apiKey = arguments[3];
        options.projectId = arguments[4];
        FirebaseApp* app = FirebaseApp::initializeApp(options, name);
        app->setEndpoints({arguments[2], arguments[2], arguments[2]});
        return app;
    };
    // Constructing the instance is the point where a move would happen. Without the Secret Service
    // the plain file stays, and its user is the current one.
    FirebaseAuth moving(appNamed(arguments[5]));
    const std::optional<User> plain = moving.currentUser();
    FirebaseAuth fresh(appNamed(arguments[6]));
    bool signedIn = false;
    try {
        // Success needs both a non-empty uid and a current user afterwards. Any exception leaves
        // false, which is printed as new=0.
        signedIn = !solv::testing::waitFor(fresh.signInAnonymously()).uid.isEmpty() && fresh.currentUser();
    } catch (...) {
    }
    // Any of the three files existing counts as written: the fresh app's sealed or plain file, or
    // a sealed file for the moving app.
    const bool written = QFileInfo::exists(fresh.storagePath()) ||
                         QFileInfo::exists(fresh.plainStoragePath()) ||
                         QFileInfo::exists(moving.storagePath());
    // A single line that the parent trims and compares as a whole, for example "plain=kept new=1
    // written=0".
    std::printf("plain=%s new=%d written=%d\n", plain ? qPrintable(plain->uid) : "-", int(signedIn),
                int(written));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The flag is checked before qExec, so the child's arguments never reach QTest's option
    // parsing.
    if (argc > 1 && qstrcmp(argv[1], kWithoutSecretService) == 0)
        return runWithoutSecretService(QCoreApplication::arguments());
    FirebaseAuthTest test;
    // Sets the source directory QTest uses to find test data, which the custom main has to do
    // itself.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "firebase_auth_test.moc"
