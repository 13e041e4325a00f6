// The "solvantine/vesk_vault" and "solvantine/secure_session" channels over the real codec and
// messenger, answered through the storage worker from the real storage (and from a failing or a
// held-up one where the real one cannot show it), and a check that no secret of theirs reaches the
// process's output.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWaitCondition>

#include <cstdio>
#include <cstring>

#include "host/channels/host_channels.h"
#include "host/storage/linux/linux_host_storage.h"
#include "host/storage/linux/storage_files.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/ui_binding.h"
#include "platform/secrets/user_key.h"
#include "tests/host/keyring_support.h"
#include "tests/host/storage_channel_cases.h"

using namespace solv::engine;
using namespace solv::host;
using solv::testing::kNoSecretServiceMessage;

// QMetaType cannot look inside the recursive variant, so table rows carry it boxed.
struct Args {
    // Held through a shared pointer, so every copy of a table row points at the same value instead
    // of copying the variant's contents.
    std::shared_ptr<EncodableValue> value;
    Args(EncodableValue v = {}) : value(std::make_shared<EncodableValue>(std::move(v))) {}
};
Q_DECLARE_METATYPE(Args)

namespace {

// The key purpose given to every storage built here and to the keyring helpers; the host key under
// it is forgotten before and after the run when a Secret Service answers.
const char* kPurpose = "channel-tests";
// Separate channel names let the failing and gated workers register next to the real channels
// without taking over their handlers.
const char* kFailingVaultChannel = "test/failing_vesk_vault";
const char* kFailingSessionChannel = "test/failing_secure_session";
const char* kGatedVaultChannel = "test/gated_vesk_vault";
const char* kGatedSessionChannel = "test/gated_secure_session";
// The message every vault error row expects, whatever made the key unavailable.
const char* kKeyUnavailable = "The encrypted vault key is unavailable for this Linux account.";

// The 10-second Secret Service timeout matches the one used later for looking up the host key
// directly.
LinuxHostStorage::Settings settings() {
    LinuxHostStorage::Settings s;
    s.keyPurpose = kPurpose;
    s.secretServiceTimeout = std::chrono::seconds(10);
    return s;
}

// Fails every operation, counting the calls.
struct FailingStorage : HostStorage {
    // Counted so a row can prove whether a request reached the storage at all; the test resets it
    // before each row.
    int calls = 0;
    bool loadOrCreateDeviceKey(std::string& keyText, std::string& errorText) override {
        ++calls;
        keyText.clear();
        // Deliberately distinct text, so the getDeviceKey row can show the store's own error text
        // is passed on unchanged.
        errorText = "the store's own text";
        return false;
    }
    bool readSecureSession(std::string& text, bool& found) override {
        ++calls;
        text.clear();
        found = false;
        return false;
    }
    bool writeSecureSession(const std::string&) override {
        ++calls;
        return false;
    }
    bool clearSecureSession() override {
        ++calls;
        return false;
    }
};

// Succeeds at everything and records each call in order. Every call waits until the gate opens,
// or for a generous while, so that a host calling it on the UI thread fails instead of hanging.
class GatedStorage : public HostStorage {
public:
    // Releases every call waiting in pass, and any later call passes at once, since open_ is never
    // set back to false.
    void open() {
        QMutexLocker lock(&mutex_);
        open_ = true;
        opened_.wakeAll();
    }
    // Returns a copy taken under the lock, because the storage worker appends to the list from its
    // own thread.
    QStringList calls() {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

    bool loadOrCreateDeviceKey(std::string& keyText, std::string& errorText) override {
        pass("key");
        keyText = "device key";
        errorText.clear();
        return true;
    }
    bool readSecureSession(std::string& text, bool& found) override {
        pass("read");
        text = "stored";
        found = true;
        return true;
    }
    bool writeSecureSession(const std::string& text) override {
        pass("write " + QString::fromStdString(text));
        return true;
    }
    bool clearSecureSession() override {
        pass("clear");
        return true;
    }

private:
    // Records the call before waiting, so calls() shows how far the worker got even while it is
    // held up. The loop ends when open_ is set or when wait returns false at the 10-second
    // deadline; a wake that leaves open_ false just waits again.
    void pass(const QString& call) {
        QMutexLocker lock(&mutex_);
        calls_ << call;
        const QDeadlineTimer deadline(10000);
        while (!open_ && opened_.wait(&mutex_, deadline)) {
        }
    }

    QMutex mutex_;
    QWaitCondition opened_;
    bool open_ = false;
    QStringList calls_;
};

// A reply in a line: the text, "true", "null", "error <message>" or "not implemented".
QString describe(const MethodReply& reply) {
    // Turns a reply into the line the order tests compare, so a whole sequence of replies can be
    // checked with one list comparison.
    switch (reply.kind) {
        case MethodReply::Kind::success:
            if (const auto* text = reply.value.getIf<std::string>()) return QString::fromStdString(*text);
            if (const auto* flag = reply.value.getIf<bool>()) return *flag ? "true" : "false";
            // Any other success value gets its own line, so an unexpected type shows up as a
            // mismatch.
            return reply.value.isNull() ? "null" : "other value";
        case MethodReply::Kind::error:
            return "error " + QString::fromStdString(reply.error.message);
        case MethodReply::Kind::notImplemented:
            // Falls through to the shared return below.
            break;
    }
    return "not implemented";
}

// Sends without waiting; the reply's line is appended to `replies` when it comes.
void send(const char* channelName, const std::string& method, const EncodableValue& args,
          QStringList& replies) {
    MethodChannel app(&UiBinding::ensureInitialized().messenger(), channelName);
    // replies is captured by reference, so the list must outlive the reply, which may come long
    // after this function returns.
    app.invokeMethod(method, args, [&replies](MethodReply r) { replies << describe(r); });
}

// True once the UI thread's event loop has handled what was posted before and a zero timer.
bool loopTurns() {
    // A zero timer posted now fires only after the events posted before it, so its firing shows
    // the UI thread is not blocked; returns false if that takes more than 20 seconds.
    bool turned = false;
    QTimer::singleShot(0, [&turned] { turned = true; });
    return QTest::qWaitFor([&turned] { return turned; }, 20000);
}

// Same as send but waits for the reply, for up to 30 seconds, which covers the 10-second Secret
// Service timeout in settings(); with no reply the run stops.
MethodReply call(const char* channelName, const std::string& method, const EncodableValue& args) {
    MethodChannel app(&UiBinding::ensureInitialized().messenger(), channelName);
    std::optional<MethodReply> reply;
    app.invokeMethod(method, args, [&](MethodReply r) { reply = std::move(r); });
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, 30000)) qFatal("no reply");
    return *reply;
}

using solv::testing::sessionValueMap;

QByteArray readFile(const QString& path) {
    QFile file(path);
    // An empty array both when the file is missing and when it cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // True only when the file opened and every byte was written; an existing file is truncated
    // first.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

std::string textOf(const MethodReply& reply) {
    const std::string* text = reply.value.getIf<std::string>();
    // Non-text replies give an empty string, so comparisons fail instead of throwing.
    return text ? *text : std::string();
}

// Registers both channels on a worker over `storage`, as the host does, for as long as it lives.
struct Channels {
    // Declared first, so it is built before and destroyed after the two channels whose handlers
    // use it.
    StorageWorker worker;
    MethodChannel vault;
    MethodChannel session;
    Channels(HostStorage& storage, const char* vaultName, const char* sessionName)
        : worker(storage),
          vault(&UiBinding::ensureInitialized().messenger(), vaultName),
          session(&UiBinding::ensureInitialized().messenger(), sessionName) {
        // Both handlers capture this, so a Channels object must stay where it was built; copying
        // is deleted below for that reason.
        vault.setMethodCallHandler([this](const MethodCall& c, std::unique_ptr<MethodResult> r) {
            handleVeskVaultCall(worker, c, std::move(r));
        });
        session.setMethodCallHandler([this](const MethodCall& c, std::unique_ptr<MethodResult> r) {
            handleSecureSessionCall(worker, c, std::move(r));
        });
    }
    Channels(const Channels&) = delete;
    Channels& operator=(const Channels&) = delete;
};

}  // namespace

class HostStorageChannelsTest : public QObject {
    Q_OBJECT

    bool keyring_ = false;
    // Replaced in init with fresh directories that XDG_DATA_HOME and XDG_RUNTIME_DIR point at;
    // folder() and the file paths below are built from data_.
    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<QTemporaryDir> runtime_;
    // Built once with settings(); besides serving channels_, the tests call it directly to prepare
    // and inspect what is stored.
    LinuxHostStorage storage_{settings()};
    FailingStorage failing_;
    // channels_ serves the real channel names from storage_; failingChannels_ serves the test
    // names from failing_.
    std::unique_ptr<Channels> channels_;
    std::unique_ptr<Channels> failingChannels_;

    QString folder() const { return data_->filePath("Solvantine"); }
    QString sessionPath() const { return folder() + "/telegram_session.dpapi"; }
    QString keyPath() const { return folder() + "/vesk_vault.key"; }

    // What the storage holds afterwards: "" when nothing, "<unreadable>" when it fails.
    QByteArray storedSession() {
        std::string text;
        bool found = false;
        // Reads back through the storage rather than the file, so rows compare the session text
        // itself, not the bytes on disk.
        if (!storage_.readSecureSession(text, found)) return "<unreadable>";
        return QByteArray::fromStdString(text);
    }

    // "none", "stored" (`text` stored), "damaged" (a 4-byte file), "folder" (a directory in the
    // file's place).
    void prepare(const QString& setup, const QByteArray& text, const QString& path) {
        // "stored" writes through the storage, so the file is in the storage's own format; "none"
        // leaves the fresh folder untouched.
        if (setup == "stored") {
            QVERIFY(storage_.writeSecureSession(text.toStdString()));
        } else if (setup == "damaged") {
            // The fresh data directory may not yet contain the folder, so it is created before the
            // damaged file is written into it.
            QVERIFY(QDir().mkpath(folder()));
            QVERIFY(writeFile(path, QByteArray("SVQ\x01", 4)));
        } else if (setup == "folder") {
            // A directory at the file's path, so the storage finds something there that is not a
            // file.
            QVERIFY(QDir().mkpath(path));
        }
    }

private slots:
    void initTestCase() {
        // Whether a Secret Service answers; rows that need the keyring are skipped when it does
        // not.
        keyring_ = solv::testing::secretServiceAnswers();
        if (keyring_) solv::testing::forgetHostKey(kPurpose);
        channels_ = std::make_unique<Channels>(storage_, kVeskVaultChannel, kSecureSessionChannel);
        failingChannels_ = std::make_unique<Channels>(failing_, kFailingVaultChannel, kFailingSessionChannel);
    }
    void cleanupTestCase() {
        // Both workers go before the key is forgotten, so no queued call can recreate it
        // afterwards.
        channels_.reset();
        failingChannels_.reset();
        if (keyring_) solv::testing::forgetHostKey(kPurpose);
    }
    void init() {
        data_ = std::make_unique<QTemporaryDir>();
        runtime_ = std::make_unique<QTemporaryDir>();
        QVERIFY(data_->isValid() && runtime_->isValid());
        // Points the storage's data and runtime locations at the fresh directories, so no test
        // sees files left by another.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_->path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
    }

    void secureSession_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("setupText");
        QTest::addColumn<QString>("method");
        QTest::addColumn<Args>("args");
        QTest::addColumn<QString>("reply");        // "null", "true", "text", "error", "not implemented"
        QTest::addColumn<QByteArray>("expected");  // the text, or the error message
        QTest::addColumn<QByteArray>("storedAfter");
        QTest::addColumn<bool>("needsKeyring");
        // The cases are shared from storage_channel_cases.h; their needsProtection flag fills the
        // needsKeyring column.
        for (const auto& c : solv::testing::secureSessionChannelCases()) {
            QTest::newRow(c.name.c_str())
                << QString::fromStdString(c.setup) << QByteArray::fromStdString(c.setupText)
                << QString::fromStdString(c.method) << Args(c.args) << QString::fromStdString(c.reply)
                << QByteArray::fromStdString(c.expected) << QByteArray::fromStdString(c.storedAfter)
                << c.needsProtection;
        }
    }
    void secureSession() {
        QFETCH(QString, setup);
        QFETCH(QByteArray, setupText);
        QFETCH(QString, method);
        Args args = *static_cast<Args*>(QTest::qData("args", qMetaTypeId<Args>()));
        QFETCH(QString, reply);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, storedAfter);
        QFETCH(bool, needsKeyring);
        if (needsKeyring && !keyring_) QSKIP(kNoSecretServiceMessage);
        // Prepared through sessionPath(), so "damaged" and "folder" rows affect the session file.
        prepare(setup, setupText, sessionPath());

        const MethodReply r = call(kSecureSessionChannel, method.toStdString(), *args.value);
        if (reply == "not implemented") {
            QCOMPARE(r.kind, MethodReply::Kind::notImplemented);
        } else if (reply == "error") {
            QCOMPARE(r.kind, MethodReply::Kind::error);
            QCOMPARE(r.error.code, std::string("SECURE_SESSION"));
            QCOMPARE(QByteArray::fromStdString(r.error.message), expected);
            QVERIFY(r.error.details.isNull());
        } else {
            QCOMPARE(r.kind, MethodReply::Kind::success);
            if (reply == "null") QVERIFY(r.value.isNull());
            // getIf avoids a throw on a non-bool reply; anything but true compares as false.
            if (reply == "true") QCOMPARE(r.value.getIf<bool>() ? *r.value.getIf<bool>() : false, true);
            if (reply == "text") QCOMPARE(QByteArray::fromStdString(textOf(r)), expected);
        }
        // Every row also checks what the storage holds afterwards: "" for nothing, "<unreadable>"
        // when reading fails.
        QCOMPARE(storedSession(), storedAfter);
    }

    void veskVault_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("method");
        QTest::addColumn<Args>("args");
        QTest::addColumn<QString>("reply");  // "key", "error", "not implemented"
        QTest::addColumn<bool>("needsKeyring");
        QTest::newRow("first request") << "none"
                                       << "getDeviceKey" << Args() << "key" << true;
        QTest::newRow("arguments ignored") << "none"
                                           << "getDeviceKey" << Args(EncodableValue("x")) << "key" << true;
        QTest::newRow("case differs") << "none"
                                      << "getdevicekey" << Args() << "not implemented" << false;
        QTest::newRow("session method") << "none"
                                        << "readSession" << Args() << "not implemented" << false;
        QTest::newRow("a folder in the file's place") << "folder"
                                                      << "getDeviceKey" << Args() << "error" << false;
        QTest::newRow("damaged file") << "damaged"
                                      << "getDeviceKey" << Args() << "error" << true;
    }
    void veskVault() {
        QFETCH(QString, setup);
        QFETCH(QString, method);
        Args args = *static_cast<Args*>(QTest::qData("args", qMetaTypeId<Args>()));
        QFETCH(QString, reply);
        QFETCH(bool, needsKeyring);
        if (needsKeyring && !keyring_) QSKIP(kNoSecretServiceMessage);
        // The key file gets no text: "none" leaves it absent, "damaged" and "folder" put something
        // unusable in its place.
        prepare(setup, {}, keyPath());
        // Empty when no file exists; error rows must leave the file exactly as it was.
        const QByteArray before = readFile(keyPath());

        const MethodReply first = call(kVeskVaultChannel, method.toStdString(), *args.value);
        // A second identical call shows that success returns the same key again and that errors
        // repeat rather than repair anything.
        const MethodReply second = call(kVeskVaultChannel, method.toStdString(), *args.value);
        if (reply == "not implemented") {
            QCOMPARE(first.kind, MethodReply::Kind::notImplemented);
            // An unknown method never reaches the storage, so no key file appears.
            QVERIFY(!QFileInfo::exists(keyPath()));
        } else if (reply == "error") {
            for (const MethodReply* r : {&first, &second}) {
                QCOMPARE(r->kind, MethodReply::Kind::error);
                QCOMPARE(r->error.code, std::string("VESK_VAULT_KEY"));
                QCOMPARE(r->error.message, std::string(kKeyUnavailable));
                QVERIFY(r->error.details.isNull());
            }
            QCOMPARE(readFile(keyPath()), before);
        } else {
            QCOMPARE(first.kind, MethodReply::Kind::success);
            const QByteArray key = QByteArray::fromStdString(textOf(first));
            // 44 base64 characters decode to 32 bytes: 32 bytes make 11 groups of up to three,
            // each written as four characters, with one padding character. Re-encoding must give
            // the same text, so the key is plain padded base64.
            QCOMPARE(key.size(), 44);
            QCOMPARE(QByteArray::fromBase64(key).size(), 32);
            QCOMPARE(QByteArray::fromBase64(key).toBase64(), key);
            QCOMPARE(second.kind, MethodReply::Kind::success);
            // The second request loads the key created by the first instead of making a new one.
            QCOMPARE(textOf(second), textOf(first));
        }
    }

    void storageFailuresBecomeTheFixedReplies_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("method");
        QTest::addColumn<Args>("args");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("storageCalls");
        // getDeviceKey passes the store's text on, while each session method replaces the failure
        // with its own fixed message.
        QTest::newRow("getDeviceKey passes the store's text on")
            << kFailingVaultChannel << "getDeviceKey" << Args() << "VESK_VAULT_KEY"
            << "the store's own text" << 1;
        QTest::newRow("readSession") << kFailingSessionChannel << "readSession" << Args() << "SECURE_SESSION"
                                     << "The secure session could not be read." << 1;
        QTest::newRow("writeSession")
            << kFailingSessionChannel << "writeSession" << Args(sessionValueMap("s")) << "SECURE_SESSION"
            << "The secure session could not be saved." << 1;
        // An empty session value is rejected before the worker calls the storage, which the zero
        // storage call count proves.
        QTest::newRow("writeSession, invalid value never reaches the store")
            << kFailingSessionChannel << "writeSession" << Args(sessionValueMap("")) << "SECURE_SESSION"
            << "The secure session value is invalid." << 0;
        QTest::newRow("clearSession")
            << kFailingSessionChannel << "clearSession" << Args() << "SECURE_SESSION"
            << "The secure session could not be cleared." << 1;
    }
    void storageFailuresBecomeTheFixedReplies() {
        QFETCH(QString, channel);
        QFETCH(QString, method);
        Args args = *static_cast<Args*>(QTest::qData("args", qMetaTypeId<Args>()));
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(int, storageCalls);
        // Reset because failing_ is shared by every row and by the failing channels.
        failing_.calls = 0;
        // Kept in a local so the pointer from constData stays valid for the whole call.
        const QByteArray name = channel.toUtf8();
        const MethodReply r = call(name.constData(), method.toStdString(), *args.value);
        QCOMPARE(r.kind, MethodReply::Kind::error);
        QCOMPARE(QString::fromStdString(r.error.code), code);
        QCOMPARE(QString::fromStdString(r.error.message), message);
        QVERIFY(r.error.details.isNull());
        QCOMPARE(failing_.calls, storageCalls);
    }

    // A lock held elsewhere keeps the storage waiting, not the UI thread: the event loop goes on,
    // and the lock let go well within the storage's deadline lets the same call through.
    void uiThreadRunsWhileTheStorageWaitsForItsLock() {
        // Held in an optional so the lock can be released in the middle of the test by reset; with
        // a zero wait, acquiring must succeed at once, since nothing else holds it yet.
        std::optional<linux_storage::NamedLock> held(std::in_place);
        QVERIFY(held->acquire(LinuxHostStorage::kSessionLockName, std::chrono::milliseconds(0)));
        QStringList replies;
        send(kSecureSessionChannel, "readSession", {}, replies);
        // The loop turns while no reply has come, so the UI thread is free while the worker waits
        // for the lock.
        QVERIFY(loopTurns());
        QVERIFY(replies.isEmpty());
        held.reset();
        QVERIFY(QTest::qWaitFor([&] { return !replies.isEmpty(); }, 20000));
        // The fresh data directory holds no session, so the read that went through answers null.
        QCOMPARE(replies, QStringList{"null"});
    }

    // Calls of both channels wait behind a busy storage, even those answered without it, and come
    // back in the order they were made.
    void repliesKeepTheOrderOfTheCalls() {
        GatedStorage storage;
        Channels channels(storage, kGatedVaultChannel, kGatedSessionChannel);
        QStringList replies;
        // Six calls in a row: the empty write and the misspelled vault method are answered without
        // the storage, yet must still wait behind the busy storage.
        send(kGatedSessionChannel, "writeSession", sessionValueMap("first"), replies);
        send(kGatedVaultChannel, "getDeviceKey", {}, replies);
        send(kGatedSessionChannel, "writeSession", sessionValueMap(""), replies);
        send(kGatedVaultChannel, "getdevicekey", {}, replies);
        send(kGatedSessionChannel, "readSession", {}, replies);
        send(kGatedSessionChannel, "clearSession", {}, replies);
        QVERIFY(loopTurns());
        // The UI thread took every call; the storage has at most begun the first.
        QVERIFY(storage.calls().size() <= 1);
        QVERIFY(replies.isEmpty());

        storage.open();
        QVERIFY(QTest::qWaitFor([&] { return replies.size() == 6; }, 20000));
        // Only four storage calls, since the invalid write and the unknown method never reach it;
        // the replies still follow the order of the six calls.
        QCOMPARE(replies, QStringList({"true", "device key", "error The secure session value is invalid.",
                                       "not implemented", "stored", "true"}));
        QCOMPARE(storage.calls(), QStringList({"write first", "key", "read", "clear"}));
    }

    // Closing the host while calls wait their turn still carries them out (a session write is not
    // lost) and answers them in order before the worker goes.
    void closingFinishesTheCallsUnderWay() {
        GatedStorage storage;
        auto channels = std::make_unique<Channels>(storage, kGatedVaultChannel, kGatedSessionChannel);
        QStringList replies;
        send(kGatedSessionChannel, "readSession", {}, replies);
        send(kGatedSessionChannel, "writeSession", sessionValueMap("last"), replies);
        QVERIFY(loopTurns());
        QVERIFY(replies.isEmpty());

        storage.open();
        // Destroyed right after opening the gate, while calls are still queued; both must already
        // have reached the storage when the reset returns.
        channels.reset();
        QCOMPARE(storage.calls(), QStringList({"read", "write last"}));
        // The replies still arrive afterwards, through the event loop, in call order.
        QVERIFY(QTest::qWaitFor([&] { return replies.size() == 2; }, 20000));
        QCOMPARE(replies, QStringList({"stored", "true"}));
    }

    // Every flow of both channels runs in a child process with all logging switched on; neither the
    // session text, the device key nor the key that protects them may appear in its output.
    void secretsNeverReachTheOutput() {
        if (!keyring_) QSKIP(kNoSecretServiceMessage);
        // A random 64-bit value in hex makes the session text unique to this run, so finding it in
        // the output cannot be a coincidence.
        const QByteArray session =
            "session-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "-secret";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SOLVANTINE_TEST_SESSION", QString::fromLatin1(session));
        // Turns on every Qt debug category and every GLib debug message, so any logging that could
        // show a secret does.
        env.insert("QT_LOGGING_RULES", "*.debug=true");
        env.insert("G_MESSAGES_DEBUG", "all");
        child.setProcessEnvironment(env);
        // Starts this same executable in child mode; the child inherits the XDG directories set in
        // init and so shares this test's storage folder.
        child.start(QCoreApplication::applicationFilePath(), {"--secret-flows"});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        // On failure the last 2000 bytes of output are shown; both the exit code and the marker
        // must be present.
        QVERIFY2(child.exitCode() == 0 && output.contains("flows done"), output.right(2000).constData());

        // The same storage the child used, for the values it must not have shown.
        std::string key, error;
        // Loads the device key the child created in the shared folder, under the same purpose.
        QVERIFY(storage_.loadOrCreateDeviceKey(key, error));
        solv::secrets::SecretBytes hostKey;
        QCOMPARE(solv::secrets::lookupUserKey({kPurpose, std::chrono::seconds(10)}, hostKey),
                 solv::secrets::KeyState::found);
        const QByteArray hostKeyBytes(reinterpret_cast<const char*>(hostKey.data()),
                                      qsizetype(hostKey.size()));
        const QByteArray deviceKeyText = QByteArray::fromStdString(key);
        // Each secret is looked for both as raw bytes and as base64 text.
        const QList<QPair<const char*, QByteArray>> secrets = {
            {"session text", session},
            {"session text in base64", session.toBase64()},
            {"device key", deviceKeyText},
            {"device key bytes", QByteArray::fromBase64(deviceKeyText)},
            {"host key", hostKeyBytes.toBase64()},
            {"host key bytes", hostKeyBytes},
        };
        for (const auto& [name, secret] : secrets) QVERIFY2(!output.contains(secret), name);
    }
};

// Child mode of secretsNeverReachTheOutput: the flows through the real channels and storage.
static int runSecretFlows(int argc, char** argv) {
    // Runs without the test framework, with its own application, storage and channels; each
    // unexpected reply is reported on stderr and counted.
    QGuiApplication app(argc, argv);
    LinuxHostStorage storage(settings());
    Channels channels(storage, kVeskVaultChannel, kSecureSessionChannel);
    const std::string session = qgetenv("SOLVANTINE_TEST_SESSION").toStdString();
    int failures = 0;
    auto expect = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "unexpected reply: %s\n", what);
            ++failures;
        }
    };
    const MethodReply key1 = call(kVeskVaultChannel, "getDeviceKey", {});
    const MethodReply key2 = call(kVeskVaultChannel, "getDeviceKey", {});
    // Two requests must give the same 44-character key.
    expect(
        key1.kind == MethodReply::Kind::success && textOf(key1).size() == 44 && textOf(key1) == textOf(key2),
        "getDeviceKey");
    expect(call(kSecureSessionChannel, "writeSession", sessionValueMap(session)).kind ==
               MethodReply::Kind::success,
           "writeSession");
    const MethodReply read = call(kSecureSessionChannel, "readSession", {});
    expect(read.kind == MethodReply::Kind::success && textOf(read) == session, "readSession");
    std::string tooLong;
    while (tooLong.size() <= kMaxSessionBytes) tooLong += session;
    expect(call(kSecureSessionChannel, "writeSession", sessionValueMap(tooLong)).kind ==
               MethodReply::Kind::error,
           "writeSession, too long");
    expect(call(kSecureSessionChannel, "clearSession", {}).kind == MethodReply::Kind::success,
           "clearSession");
    // After clearing, reading finds no session and answers null.
    expect(call(kSecureSessionChannel, "readSession", {}).value.isNull(), "readSession after clearing");
    if (failures) return 1;
    // The marker the parent looks for, printed only when every flow gave the expected reply.
    std::printf("flows done\n");
    return 0;
}

int main(int argc, char** argv) {
    // Child mode is chosen from the first argument before the test framework reads the command
    // line.
    if (argc > 1 && std::strcmp(argv[1], "--secret-flows") == 0) return runSecretFlows(argc, argv);
    QGuiApplication app(argc, argv);
    HostStorageChannelsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "host_storage_channels_test.moc"
