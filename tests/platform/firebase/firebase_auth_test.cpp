// Anonymous authentication against the Firebase stand-in over real HTTP: sign-up, the stored user,
// token refresh, refusals, the auth-state stream, sign-out and failures.
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/firebase/firebase_auth.h"
#include "tests/support/coro_wait.h"
#include "tests/support/firebase_standin.h"

using namespace solv::firebase;
using solv::testing::FirebaseStandin;

namespace {

constexpr int kWaitMs = 10000;

// Every state an auth-state listener received, in order.
struct StateLog {
    explicit StateLog(const FirebaseAuth& auth)
        : subscription(auth.authStateChanges().listen([this](const std::optional<User>& user) {
              states.push_back(user ? user->uid : QStringLiteral("-"));
          })) {}
    QStringList states;
    solv::async::Subscription subscription;
};

QJsonObject storedFile(const FirebaseAuth& auth) {
    QFile file(auth.storagePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

QString codeOf(auto task) {
    try {
        solv::testing::waitFor(std::move(task));
    } catch (const FirebaseException& error) {
        return error.code();
    }
    return QStringLiteral("(none)");
}

}  // namespace

class FirebaseAuthTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dataHome_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
        standin_ = std::make_unique<FirebaseStandin>();
    }
    void init() { standin_->reset(); }
    void cleanupTestCase() { standin_.reset(); }

    void signsInOnceAndKeepsTheUser() {
        FirebaseApp* app = standin_->newApp();
        FirebaseAuth* auth = FirebaseAuth::instanceFor(app);
        QCOMPARE(FirebaseAuth::instanceFor(app), auth);
        StateLog early(*auth);
        QTRY_COMPARE_WITH_TIMEOUT(early.states, QStringList{"-"}, kWaitMs);

        // Concurrent sign-ins share one sign-up.
        auto first = auth->signInAnonymously();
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
        FirebaseAuth restarted(app);
        QCOMPARE(restarted.currentUser(), std::optional<User>(user));
        QCOMPARE(solv::testing::waitFor(restarted.getIdToken()), token);
        StateLog late(restarted);
        QTRY_COMPARE_WITH_TIMEOUT(late.states, QStringList{user.uid}, kWaitMs);
        QCOMPARE(standin_->countRequests("/v1/token"), 0);
    }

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
        QCOMPARE(token != signUpToken, refreshes);

        // The refreshed token is stored, and a refresh is not a change of user.
        QCOMPARE(FirebaseAuth(app).currentUser(), std::optional<User>(user));
        QCOMPARE(storedFile(*auth).value("idToken").toString(), token);
        QCOMPARE(fileMode(auth->storagePath()), 0600);
        QTest::qWait(50);
        QCOMPARE(log.states, (QStringList{"-", user.uid}));
        // A fresh token now answers without a request.
        QCOMPARE(solv::testing::waitFor(auth->getIdToken()), token);
        QCOMPARE(standin_->countRequests("/v1/token"), refreshes ? 1 : 0);
    }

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
        StateLog log(*auth);
        const QJsonObject stored = storedFile(*auth);
        standin_->tokens(action);
        try {
            solv::testing::waitFor(auth->getIdToken(true));
            QFAIL("refreshed");
        } catch (const FirebaseException& error) {
            QCOMPARE(error.code(), code);
            const QString text = QString::fromUtf8(error.what());
            QVERIFY(!text.contains(stored.value("idToken").toString()));
            QVERIFY(!text.contains(stored.value("refreshToken").toString()));
        }
        QVERIFY(!auth->currentUser());
        QVERIFY(!QFile::exists(auth->storagePath()));
        QTRY_COMPARE_WITH_TIMEOUT(log.states, (QStringList{user.uid, "-"}), kWaitMs);
        QCOMPARE(codeOf(auth->getIdToken()), QStringLiteral("no-current-user"));

        // A new anonymous user replaces the refused one.
        const User next = solv::testing::waitFor(auth->signInAnonymously());
        QVERIFY(next.uid != user.uid);
        QTRY_COMPARE_WITH_TIMEOUT(log.states, (QStringList{user.uid, "-", next.uid}), kWaitMs);
    }

    void aTransientRefreshFailureKeepsTheUser() {
        FirebaseAuth* auth = FirebaseAuth::instanceFor(standin_->newApp());
        const User user = solv::testing::waitFor(auth->signInAnonymously());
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
        QCOMPARE(log.states, (QStringList{user.uid, "-"}));
        QVERIFY(!FirebaseAuth(app).currentUser());
        QCOMPARE(codeOf(auth->getIdToken()), QStringLiteral("no-current-user"));
        // Signing out twice is harmless.
        solv::testing::waitFor(auth->signOut());
        QCOMPARE(log.states, (QStringList{user.uid, "-"}));
    }

    void aDamagedStoredUserCountsAsSignedOut_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{\"uid\":");
        QTest::newRow("a list") << QByteArray("[1,2]");
        QTest::newRow("no refresh token")
            << QByteArray(R"({"uid":"u1","isAnonymous":true,"idToken":"t","expiresAt":1})");
        QTest::newRow("uid not text")
            << QByteArray(R"({"uid":7,"isAnonymous":true,"idToken":"t","refreshToken":"r","expiresAt":1})");
    }
    void aDamagedStoredUserCountsAsSignedOut() {
        QFETCH(QByteArray, content);
        FirebaseApp* app = standin_->newApp();
        const QString path = FirebaseAuth(app).storagePath();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        FirebaseAuth* auth = FirebaseAuth::instanceFor(app);
        QVERIFY(!auth->currentUser());
        // Signing in replaces the damaged file.
        const User user = solv::testing::waitFor(auth->signInAnonymously());
        QCOMPARE(FirebaseAuth(app).currentUser(), std::optional<User>(user));
        QCOMPARE(fileMode(path), 0600);
    }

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
        if (!failure.isEmpty()) standin_->fail(failure);
        FirebaseAuth* auth = FirebaseAuth::instanceFor(standin_->newApp(apiKey));
        StateLog log(*auth);
        QCOMPARE(codeOf(auth->signInAnonymously()), code);
        QVERIFY(!auth->currentUser());
        QVERIFY(!QFile::exists(auth->storagePath()));
        QTRY_COMPARE_WITH_TIMEOUT(log.states, QStringList{"-"}, kWaitMs);
        // The failed sign-in does not stick: the next attempt goes out again.
        standin_->clearFailures();
        if (apiKey.isEmpty()) QVERIFY(!solv::testing::waitFor(auth->signInAnonymously()).uid.isEmpty());
    }

    void anUnreachableServiceIsANetworkFailure() {
        FirebaseApp* app = standin_->newApp();
        // A port that was free a moment ago; nothing listens there now.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        app->setEndpoints({closed, closed, closed});
        QCOMPARE(codeOf(FirebaseAuth::instanceFor(app)->signInAnonymously()),
                 QStringLiteral("network-request-failed"));
    }

private:
    QTemporaryDir dataHome_;
    std::unique_ptr<FirebaseStandin> standin_;
};

QTEST_GUILESS_MAIN(FirebaseAuthTest)
#include "firebase_auth_test.moc"
