// The default Firebase app: the options rule and the mismatch rule.
#include <QCoreApplication>
#include <QTest>

#include "app/services/firebase_app.h"
#include "tests/support/coro_wait.h"

using namespace solv::firebase;
using namespace solv::services;

// Each private slot runs as one test; the data slot supplies rows to the slot of the same name
// without the suffix.
class FirebaseAppTest : public QObject {
    Q_OBJECT

private slots:
    // The two halves must run in this order: the first checks run while no default app exists, and
    // the second half then creates one.
    void startsOnlyWithMatchingOptions() {
        // This build carries no options: the initialisation fails, without throwing.
        QVERIFY(firebaseAppOptions().apiKey.isEmpty());
        // Missing options make initializeFirebase resolve to false rather than throw, and no
        // default app is left behind.
        QCOMPARE(solv::testing::waitFor(initializeFirebase()), false);
        QVERIFY(!FirebaseApp::app());

        // An existing default app must carry the built-in API key and storage bucket.
        FirebaseOptions other = firebaseAppOptions();
        other.apiKey = QStringLiteral("AIzaSyOther000000000000000000000000000");
        other.projectId = QStringLiteral("other-project");
        FirebaseApp::initializeApp(other);
        // The default app now holds a different API key, so ensureDefaultFirebaseApp throws
        // instead of reusing it.
        QVERIFY_THROWS_EXCEPTION(FirebaseException, solv::testing::waitFor(ensureDefaultFirebaseApp()));
        // The same mismatch turns into false here, not an exception.
        QCOMPARE(solv::testing::waitFor(initializeFirebase()), false);
    }

    void optionsNeedAnApiKeyAndAProjectId_data() {
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<bool>("starts");
        QTest::newRow("both") << "key"
                              << "project" << true;
        QTest::newRow("no key") << ""
                                << "project" << false;
        // A project id of only spaces counts as missing, so this row expects initialisation to
        // fail.
        QTest::newRow("blank project") << "key"
                                       << "  " << false;
    }
    void optionsNeedAnApiKeyAndAProjectId() {
        QFETCH(QString, apiKey);
        QFETCH(QString, projectId);
        QFETCH(bool, starts);
        // Each row gets its own app name, for example "app-no key", so one row's registration
        // can't clash with another's.
        const QString name = QStringLiteral("app-%1").arg(QTest::currentDataTag());
        FirebaseOptions options;
        options.apiKey = apiKey;
        options.projectId = projectId;
        if (starts) {
            QCOMPARE(FirebaseApp::initializeApp(options, name)->name(), name);
            QCOMPARE(FirebaseApp::app(name)->options().projectId, projectId);
            // A second initialisation under a name already in use throws.
            QVERIFY_THROWS_EXCEPTION(FirebaseException, FirebaseApp::initializeApp(options, name));
        } else {
            QVERIFY_THROWS_EXCEPTION(FirebaseException, FirebaseApp::initializeApp(options, name));
            // A refused initialisation registers nothing under that name.
            QVERIFY(!FirebaseApp::app(name));
        }
    }
};

QTEST_GUILESS_MAIN(FirebaseAppTest)
#include "firebase_app_test.moc"
