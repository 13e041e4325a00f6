// The secure session store over the real channel: the host's own handler and Linux storage where a
// Secret Service answers, a scripted host for the answers the real one never gives. Also the native
// bridge, and a child process that checks the session text never reaches the output.
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include "app/services/native_bridge.h"
#include "app/services/secure_session_store.h"
#include "platform/preferences/preferences_store.h"
#include "tests/app/services/session_hosts.h"
#include "tests/host/keyring_support.h"
#include "tests/support/coro_wait.h"

using namespace solv::services;
using solv::engine::EncodableValue;
using solv::preferences::PreferencesStore;
using solv::testing::RealSessionHost;
using solv::testing::ScriptedSessionHost;
using solv::testing::SessionHost;
using Answer = ScriptedSessionHost::Answer;

// Registering the enum lets QTest::addColumn<Answer> and QFETCH carry it through the data rows.
Q_DECLARE_METATYPE(Answer)

namespace {

// Blocks until the task ends (the QCoro function of the same name is found by argument lookup).
template <typename T>
T finish(QCoro::Task<T> task) {
    // An exception thrown inside the task comes out of this call, which failureOf relies on.
    return solv::testing::waitFor(std::move(task));
}

const QString kLegacyKey = QString::fromLatin1(kLegacySessionPreference);
// main compares argv[1] with this to run the child flows instead of the test slots.
const char* kChildArgument = "--session-flows-child";

// The preferences and the store under test, as the start-up builds them; made once the folders
// are isolated.
struct Stores {
    // defaultFilePath must be read after IsolatedFolders has set XDG_DATA_HOME, so the file lands
    // in the temporary folder; preferences is declared first because the store below keeps a
    // reference to it.
    PreferencesStore preferences{PreferencesStore::defaultFilePath()};
    SecureSessionStore store{solv::engine::UiBinding::ensureInitialized().messenger(), preferences};
};
// Stays null until initTestCase or runSessionFlows fills it; the helpers below dereference it
// unchecked.
std::unique_ptr<Stores> g_stores;

PreferencesStore& preferences() {
    return g_stores->preferences;
}

std::optional<QString> legacyCopy() {
    // nullopt when the preferences hold no legacy copy.
    return preferences().getString(kLegacyKey);
}

// A nullopt argument removes the key; a refusal ends the process, since every later check would be
// meaningless.
void setLegacyCopy(const std::optional<QString>& text) {
    const bool ok = text ? solv::testing::waitFor(preferences().setString(kLegacyKey, *text))
                         : solv::testing::waitFor(preferences().remove(kLegacyKey));
    if (!ok) qFatal("the preferences store refused the legacy copy");
}

// A null QString stands for nothing stored and maps to nullopt; any other text is converted as it
// is.
std::optional<std::string> toStored(const QString& text) {
    if (text.isNull()) return std::nullopt;
    return text.toStdString();
}

// The failure of a task, as the text the user would see; "" when it succeeded.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        finish(std::move(task));
    } catch (const SecureSessionException& e) {
        return e.message();
    }
    return QString();
}

// The one message every failure must carry, compared in each failure test.
const QString kSecuredText = QString::fromUtf8(SecureSessionException::kText);

// Points every per-user folder of this process at fresh temporary folders.
class IsolatedFolders {
public:
    // The QTemporaryDir members already exist here, because members are built before the
    // constructor body runs.
    IsolatedFolders() {
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        // The XDG base directory rules require the runtime folder to be accessible by its owner
        // only.
        QFile::setPermissions(runtime_.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // False when either temporary folder could not be created.
    bool isValid() const { return data_.isValid() && runtime_.isValid(); }

private:
    // The folders are removed when this object is destroyed, so it must outlive everything that
    // writes into them.
    QTemporaryDir data_;
    QTemporaryDir runtime_;
};

}  // namespace

class SecureSessionStoreTest : public QObject {
    Q_OBJECT

private:
    // Held for the whole run so the temporary folders outlive g_stores.
    std::unique_ptr<IsolatedFolders> folders_;
    // Whether a Secret Service answers; real-host rows are skipped when it is false.
    bool keyring_ = false;
    SecureSessionStore& store() { return g_stores->store; }

    // The host installs its handler on the session channel when constructed, so it only answers
    // while the returned object lives.
    std::unique_ptr<SessionHost> makeHost(bool real) {
        if (real) return std::make_unique<RealSessionHost>();
        return std::make_unique<ScriptedSessionHost>();
    }

private slots:
    // The folders come first, then the stores that read paths from them; any leftover test key is
    // dropped so real-host rows start empty.
    void initTestCase() {
        folders_ = std::make_unique<IsolatedFolders>();
        QVERIFY(folders_->isValid());
        g_stores = std::make_unique<Stores>();
        keyring_ = solv::testing::secretServiceAnswers();
        if (keyring_) solv::testing::forgetHostKey(RealSessionHost::kKeyPurpose);
    }
    void cleanupTestCase() {
        // The stores go before the folders, which are destroyed later with the test object.
        g_stores.reset();
        if (keyring_) solv::testing::forgetHostKey(RealSessionHost::kKeyPurpose);
    }
    // Runs before every row, so each one starts without a legacy copy.
    void init() { setLegacyCopy(std::nullopt); }

    void readsAndMigrates_data() {
        QTest::addColumn<bool>("real");
        QTest::addColumn<QString>("hostText");  // null: nothing stored
        QTest::addColumn<QString>("legacy");    // null: no legacy copy
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("has");
        // Every case appears once per host; real-host rows skip themselves at run time when no
        // keyring answers.
        for (const bool real : {false, true}) {
            const char* host = real ? "real host" : "scripted host";
            QTest::addRow("%s: nothing stored", host) << real << QString() << QString() << "" << false;
            QTest::addRow("%s: host text", host)
                << real << "host-session" << QString() << "host-session" << true;
            QTest::addRow("%s: legacy copy moves to the host", host) << real << QString() << "legacy-session"
                                                                     << "legacy-session" << true;
            QTest::addRow("%s: host text wins over the legacy copy", host) << real << "host-session"
                                                                           << "old-legacy-session"
                                                                           << "host-session" << true;
            // Whitespace-only text is read back unchanged, yet hasSession reports no session for
            // it.
            QTest::addRow("%s: blank text is kept but is no session", host)
                << real << "   " << QString() << "   " << false;
        }
    }
    void readsAndMigrates() {
        QFETCH(bool, real);
        QFETCH(QString, hostText);
        QFETCH(QString, legacy);
        QFETCH(QString, expected);
        QFETCH(bool, has);
        if (real && !keyring_) QSKIP(solv::testing::kNoSecretServiceMessage);
        auto host = makeHost(real);
        host->seed(toStored(hostText));
        // A null legacy column means the key is removed rather than set to empty text.
        setLegacyCopy(legacy.isNull() ? std::nullopt : std::optional<QString>(legacy));

        // Trace "legacy copy moves to the host": the host is empty and the copy holds
        // "legacy-session", so the read returns it, the host then holds it, and the copy is gone;
        // with host text present, that text wins and the copy is simply dropped.
        QCOMPARE(finish(store().readSession()), expected);
        QVERIFY(!legacyCopy());
        // The "nothing stored" row expects "", and the host must then hold nothing at all.
        QCOMPARE(host->stored(), expected.isEmpty() ? std::nullopt : toStored(expected));
        QCOMPARE(finish(store().hasSession()), has);
        // A successful read leaves no legacy removal waiting for a later operation.
        QVERIFY(!store().legacyRemovalPending());
    }

    void writesExactlyAndClears_data() {
        QTest::addColumn<bool>("real");
        QTest::newRow("scripted host") << false;
        QTest::newRow("real host") << true;
    }
    void writesExactlyAndClears() {
        QFETCH(bool, real);
        if (real && !keyring_) QSKIP(solv::testing::kNoSecretServiceMessage);
        auto host = makeHost(real);
        // An earlier session is seeded so a write that never reached the host would still show the
        // old text.
        host->seed("earlier-session");
        setLegacyCopy(QStringLiteral("legacy-session"));

        // Not trimmed, and not limited to ASCII.
        const QString value = QStringLiteral(" 1BVtsOK4Bu\u1000\u103a= ");
        // A fresh generation that is never advanced, so its token stays current for the whole
        // write.
        solv::async::Generation request;
        finish(store().writeSession(value, request.token()));
        QCOMPARE(host->stored(), toStored(value));
        QVERIFY(!legacyCopy());
        QCOMPARE(finish(store().readSession()), value);

        // The copy is put back to show that clearing removes it as well.
        setLegacyCopy(QStringLiteral("legacy-session"));
        finish(store().clearSession());
        QCOMPARE(host->stored(), std::nullopt);
        QVERIFY(!legacyCopy());
        QCOMPARE(finish(store().readSession()), QString());
        QCOMPARE(finish(store().hasSession()), false);
    }

    // Every failure is the one error, and a failed read or write leaves the legacy copy alone.
    void failuresAreTheOneError_data() {
        QTest::addColumn<bool>("write");  // else read
        QTest::addColumn<bool>("withHost");
        QTest::addColumn<Answer>("readAnswer");
        QTest::addColumn<Answer>("writeAnswer");
        QTest::addColumn<bool>("writeStores");
        QTest::addColumn<bool>("readNotText");
        QTest::addColumn<QString>("hostText");
        const Answer ok = Answer::normal;
        // writeStores is false, so the write answers true, but the host keeps "other-session" and
        // the read-back finds a different text.
        QTest::newRow("write: read-back differs")
            << true << true << ok << ok << false << false << "other-session";
        QTest::newRow("write: read-back finds nothing")
            << true << true << ok << ok << false << false << QString();
        QTest::newRow("write: answers false")
            << true << true << ok << Answer::falseValue << true << false << QString();
        QTest::newRow("write: error reply")
            << true << true << ok << Answer::error << true << false << QString();
        QTest::newRow("write: not implemented")
            << true << true << ok << Answer::notImplemented << true << false << QString();
        // The write itself succeeds; only the read-back answers with an error.
        QTest::newRow("write: read-back error")
            << true << true << Answer::error << ok << true << false << QString();
        // No host object exists, so no handler answers on the channel.
        QTest::newRow("write: no handler") << true << false << ok << ok << true << false << QString();
        QTest::newRow("read: error reply")
            << false << true << Answer::error << ok << true << false << "host-session";
        QTest::newRow("read: answer is not text") << false << true << ok << ok << true << true << QString();
        QTest::newRow("read: no handler") << false << false << ok << ok << true << false << QString();
        // These read rows start with an empty host and a legacy copy, so the read tries to move
        // the copy into the host; when that move fails, the read fails too.
        QTest::newRow("migration: write answers false")
            << false << true << ok << Answer::falseValue << true << false << QString();
        QTest::newRow("migration: read-back finds nothing")
            << false << true << ok << ok << false << false << QString();
    }
    void failuresAreTheOneError() {
        QFETCH(bool, write);
        QFETCH(bool, withHost);
        QFETCH(Answer, readAnswer);
        QFETCH(Answer, writeAnswer);
        QFETCH(bool, writeStores);
        QFETCH(bool, readNotText);
        QFETCH(QString, hostText);
        // Kept in a pointer so "no handler" rows install nothing, and so it can be released before
        // the healthy host takes the channel.
        std::unique_ptr<ScriptedSessionHost> host;
        if (withHost) {
            host = std::make_unique<ScriptedSessionHost>();
            host->seed(toStored(hostText));
            host->readAnswer = readAnswer;
            host->writeAnswer = writeAnswer;
            host->writeStores = writeStores;
            // The read then answers an integer where text is expected.
            if (readNotText) host->readOverride = EncodableValue(std::int32_t{7});
        }
        setLegacyCopy(QStringLiteral("legacy-session"));

        const QString failure = write ? failureOf(store().writeSession(QStringLiteral("new-session"), {}))
                                      : failureOf(store().readSession());
        QCOMPARE(failure, kSecuredText);
        // Every failure leaves the legacy copy exactly as it was.
        QCOMPARE(legacyCopy(), std::optional<QString>(QStringLiteral("legacy-session")));
        // The store stays usable after a failure.
        host.reset();
        // A new scripted host installs its own handler, in place of the failed setup.
        ScriptedSessionHost healthy;
        healthy.seed("recovered");
        QCOMPARE(finish(store().readSession()), QStringLiteral("recovered"));
    }

    // The request token is checked before each step; the write stops at the first check after it
    // went stale.
    void staleRequestStopsTheWrite_data() {
        QTest::addColumn<QString>("staleFrom");  // "start", or the host call during which it goes stale
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("hostUpdated");
        QTest::newRow("before anything") << "start" << QStringList{} << false;
        QTest::newRow("during the channel write") << "writeSession" << QStringList{"writeSession"} << true;
        QTest::newRow("during the read-back")
            << "readSession" << QStringList{"writeSession", "readSession"} << true;
        QTest::newRow("never") << QString() << QStringList{"writeSession", "readSession"} << true;
    }
    void staleRequestStopsTheWrite() {
        QFETCH(QString, staleFrom);
        QFETCH(QStringList, calls);
        QFETCH(bool, hostUpdated);
        ScriptedSessionHost host;
        host.seed("earlier-session");
        setLegacyCopy(QStringLiteral("legacy-session"));
        solv::async::Generation request;
        const solv::async::StalenessToken token = request.token();
        // Stale before the call starts, so the write must stop before making any host call.
        if (staleFrom == QStringLiteral("start")) request.advance();
        // onCall fires as the call arrives and before it is answered, so the generation advances
        // while that call is in flight.
        host.onCall = [&request, staleFrom](const QString& method) {
            if (method == staleFrom) request.advance();
        };

        const QString failure = failureOf(store().writeSession(QStringLiteral("new-session"), token));
        // A write that never went stale succeeds, and failureOf then returns a null QString.
        QCOMPARE(failure, staleFrom.isEmpty() ? QString() : kSecuredText);
        QCOMPARE(host.calls, calls);
        // A write that goes stale during the channel call has already changed the host, but the
        // read-back that would confirm it is never made.
        QCOMPARE(host.stored(), std::optional<std::string>(hostUpdated ? "new-session" : "earlier-session"));
        // The legacy copy is removed only when the whole write succeeds.
        QCOMPARE(legacyCopy().has_value(), !staleFrom.isEmpty());
    }

    void clearRemovesTheLegacyCopyWhateverTheHostSays_data() {
        QTest::addColumn<bool>("withHost");
        QTest::addColumn<Answer>("clearAnswer");
        QTest::newRow("true") << true << Answer::normal;
        QTest::newRow("false") << true << Answer::falseValue;
        QTest::newRow("error reply") << true << Answer::error;
        QTest::newRow("not implemented") << true << Answer::notImplemented;
        QTest::newRow("no handler") << false << Answer::normal;
    }
    void clearRemovesTheLegacyCopyWhateverTheHostSays() {
        QFETCH(bool, withHost);
        QFETCH(Answer, clearAnswer);
        std::unique_ptr<ScriptedSessionHost> host;
        if (withHost) {
            host = std::make_unique<ScriptedSessionHost>();
            host->clearAnswer = clearAnswer;
        }
        setLegacyCopy(QStringLiteral("legacy-session"));
        // Only a normal answer from an installed host counts as success; false, an error reply,
        // not implemented and no handler all fail.
        const bool succeeds = withHost && clearAnswer == Answer::normal;
        QCOMPARE(failureOf(store().clearSession()), succeeds ? QString() : kSecuredText);
        // In every row the legacy copy is gone, even when the clear fails.
        QVERIFY(!legacyCopy());
    }

    void operationsRunOneAfterAnother() {
        ScriptedSessionHost host;
        host.seed("earlier-session");
        // The delay keeps the write in flight while the read is queued behind it.
        host.writeDelayMs = 300;
        QCoro::Task<void> write = store().writeSession(QStringLiteral("slow-session"), {});
        QCoro::Task<QString> read = store().readSession();
        // The read waits for the whole write, its read-back included.
        QCOMPARE(finish(std::move(read)), QStringLiteral("slow-session"));
        QVERIFY(write.isReady());
        // The write, its own read-back, then the queued read, in that order.
        QCOMPARE(host.calls, (QStringList{"writeSession", "readSession", "readSession"}));

        // A failed operation does not hold up the ones behind it.
        host.calls.clear();
        host.writeDelayMs = 0;
        host.writeAnswer = Answer::error;
        // The write is refused, so the read after it still sees the text from the first write.
        QCoro::Task<void> failing = store().writeSession(QStringLiteral("refused"), {});
        QCoro::Task<QString> after = store().readSession();
        // The later read finishes even though the failing write was queued before it.
        QCOMPARE(finish(std::move(after)), QStringLiteral("slow-session"));
        QCOMPARE(failureOf(std::move(failing)), kSecuredText);
    }

    void failedLegacyRemovalStaysPending() {
        ScriptedSessionHost host;
        host.seed("host-session");
        setLegacyCopy(QStringLiteral("legacy-session"));
        // A folder where the preferences file belongs: the store can neither rewrite nor reread it.
        const QString file = preferences().filePath();
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkdir(file));
        // The preferences can be neither rewritten nor reread, so the read fails and the copy's
        // removal is left pending.
        QCOMPARE(failureOf(store().readSession()), kSecuredText);
        QVERIFY(store().legacyRemovalPending());

        // The file is back with the copy still in it; the next operation removes it.
        QVERIFY(QDir().rmdir(file));
        QFile restored(file);
        QVERIFY(restored.open(QIODevice::WriteOnly));
        restored.write("{\"telegramSessionString\": \"legacy-session\"}");
        restored.close();
        // The reload lets the preferences in memory see the restored file.
        QVERIFY(solv::testing::waitFor(preferences().reload()));
        // The pending removal is carried out by this next operation, and the host text still wins.
        QCOMPARE(finish(store().readSession()), QStringLiteral("host-session"));
        QVERIFY(!store().legacyRemovalPending());
        QVERIFY(!legacyCopy());
        // A second reload proves the removal reached the file and not only the copy held in
        // memory.
        QVERIFY(solv::testing::waitFor(preferences().reload()));
        QVERIFY(!legacyCopy());
    }

    void nativeBridgeAnswersAtOnce() {
        NativeBridge bridge;
        QCoro::Task<QVariantMap> answer =
            bridge.invoke(QStringLiteral("setKeepScreenOn"), {{QStringLiteral("enabled"), true}});
        // The bridge's tasks are already complete when invoke returns.
        QVERIFY(answer.isReady());
        QVERIFY(finish(std::move(answer)).isEmpty());
        // Compared relative to the earlier count, so calls made before this test don't matter.
        const int before = bridge.clearSessionCalls();
        QCoro::Task<void> clear = bridge.clearSession();
        QVERIFY(clear.isReady());
        QCOMPARE(bridge.clearSessionCalls(), before + 1);
        QVERIFY(!bridge.isBusy());
    }

    // The flows run in a child with a known session text; none of its output may contain it.
    void sessionTextStaysOutOfTheOutput() {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Every logging category on, so nothing is hidden by a filter.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=true"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildArgument)});
        // Fails if the child has not ended within 60 seconds.
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput();
        const QByteArray err = child.readAllStandardError();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // On a non-zero exit code, the child's standard error becomes the failure message.
        QVERIFY2(child.exitCode() == 0, err.constData());
        // This marker is printed only on the path where the child exits with code 0.
        QVERIFY(out.contains("session flows done"));
        // These are the texts runSessionFlows uses; each is looked for both raw and in Base64
        // form, in both streams.
        for (const char* secret : {"Zq7Session-LEGACY-42", "Zq7Session-WRITTEN-42"}) {
            QVERIFY2(!out.contains(secret), "the session text reached standard output");
            QVERIFY2(!err.contains(secret), "the session text reached standard error");
            QVERIFY(!out.contains(QByteArray(secret).toBase64()) &&
                    !err.contains(QByteArray(secret).toBase64()));
        }
    }
};

namespace {

// The child side of sessionTextStaysOutOfTheOutput: every flow with the known texts, on the real host
// when one can run and on the scripted host, failures included.
int runSessionFlows() {
    // Each failed step returns its own exit code, 1 to 5, so the parent's failure shows where the
    // child stopped.
    const QString legacy = QStringLiteral("Zq7Session-LEGACY-42");
    const QString written = QStringLiteral("Zq7Session-WRITTEN-42");
    // The child builds its own stores after main has given it fresh folders.
    g_stores = std::make_unique<Stores>();
    SecureSessionStore& store = g_stores->store;
    // Runs migration, write, has, clear and a final read on one host, and returns false at the
    // first mismatch.
    auto flows = [&](SessionHost& host) {
        // The host starts empty, so the first read must migrate the legacy copy.
        host.seed(std::nullopt);
        setLegacyCopy(legacy);
        if (finish(store.readSession()) != legacy) return false;
        finish(store.writeSession(written, solv::async::Generation().token()));
        if (finish(store.readSession()) != written || !finish(store.hasSession())) return false;
        finish(store.clearSession());
        return finish(store.readSession()).isEmpty();
    };
    if (solv::testing::secretServiceAnswers()) {
        RealSessionHost host;
        if (!flows(host)) return 1;
        // Drops the test key so the real host leaves no item behind.
        solv::testing::forgetHostKey(RealSessionHost::kKeyPurpose);
    }
    {
        ScriptedSessionHost host;
        if (!flows(host)) return 2;
        // Failures: a read-back that differs, an error reply, a stale request.
        host.writeStores = false;
        host.seed(legacy.toStdString());
        if (failureOf(store.writeSession(written, {})).isEmpty()) return 3;
        host.writeStores = true;
        host.readAnswer = Answer::error;
        if (failureOf(store.readSession()).isEmpty()) return 4;
        // The token is stale from the start, so this write must fail.
        if (failureOf(store.writeSession(written, solv::async::StalenessToken::stale())).isEmpty()) return 5;
    }
    std::printf("session flows done\n");
    return 0;
}

}  // namespace

// A hand-written main lets the same binary act as the test runner or as the child started by
// sessionTextStaysOutOfTheOutput.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], kChildArgument) == 0) {
        // The child gets fresh folders of its own, kept alive by this scope until its flows end.
        IsolatedFolders folders;
        return runSessionFlows();
    }
    SecureSessionStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "secure_session_store_test.moc"
