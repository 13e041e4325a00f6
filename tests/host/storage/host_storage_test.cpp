// The Linux host storage over real files, real locks held by other processes and the Secret
// Service of the test session.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "host/storage/linux/linux_host_storage.h"
#include "platform/secrets/sealed_blob.h"
#include "platform/secrets/sealed_file.h"
#include "platform/secrets/user_key.h"
#include "tests/host/keyring_support.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_modes.h"

using namespace solv::host;
using solv::secrets::KeyState;
using solv::secrets::SecretBytes;
using solv::testing::kNoSecretServiceMessage;
using solv::testing::readFile;
using solv::testing::writeFile;

namespace {

// Separate purposes keep each kind of test on its own keyring item; initTestCase and
// cleanupTestCase forget all four so neither an earlier run nor this one leaves a key behind.
const char* kPurpose = "storage-tests";
const char* kOtherPurpose = "storage-tests-other-account";
const char* kDamagedPurpose = "storage-tests-damaged-item";
const char* kSharedPurpose = "storage-tests-shared-with-the-platform";
// The exact text that every failed device-key request is expected to leave in its error output.
const QString kUnavailable = "The encrypted vault key is unavailable for this Linux account.";

// A 10-second Secret Service wait is long enough for a real keyring; the child mode below shortens
// it to 1,500 ms.
LinuxHostStorage::Settings settings(const char* purpose = kPurpose, std::string entropy = {}) {
    LinuxHostStorage::Settings s;
    s.keyPurpose = purpose;
    s.sessionEntropy = std::move(entropy);
    s.secretServiceTimeout = std::chrono::seconds(10);
    return s;
}

// lstat rather than stat, so a symbolic link reports its own mode and not its target's; the result
// is the permission bits only, or -1 when nothing is at the path.
int modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Bytes 0..255 repeated: every byte value, NUL included.
std::string allBytes(std::size_t size) {
    // For example a size of 300 gives the bytes 0 to 255 followed by 0 to 43.
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = char(i % 256);
    return text;
}

}  // namespace

// Each test function runs with fresh temporary folders as XDG_DATA_HOME and XDG_RUNTIME_DIR, and
// the storage's files are expected under the Solvantine folder of the data directory.
class HostStorageTest : public QObject {
    Q_OBJECT

    bool keyring_ = false;
    // Recreated by init() before every test and every data row, so each starts with no storage
    // folder at all.
    std::unique_ptr<QTemporaryDir> data_;
    // The runtime folder holds the lock files; the lock test builds its path from here.
    std::unique_ptr<QTemporaryDir> runtime_;

    QString folder() const { return data_->filePath("Solvantine"); }
    QString keyPath() const { return folder() + "/vesk_vault.key"; }
    QString sessionPath() const { return folder() + "/telegram_session.dpapi"; }
    // Hidden and system entries are listed too, so a leftover temporary or lock file would fail
    // the single-entry comparisons.
    QStringList folderEntries() const {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot);
    }

    // A valid file of each kind, made by the storage itself in a scratch folder.
    QByteArray madeFile(const char* purpose, bool session, const std::string& entropy = {}) {
        QTemporaryDir scratch;
        // The storage reads XDG_DATA_HOME when it works, so pointing it at the scratch folder
        // makes the file there instead of in this test's folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path()));
        LinuxHostStorage storage(settings(purpose, entropy));
        std::string key, error;
        const bool made = session ? storage.writeSecureSession("made elsewhere")
                                  : storage.loadOrCreateDeviceKey(key, error);
        // Restored before the result is checked, so a failed write still leaves later steps
        // working in this test's folder; the file is read before scratch is deleted at scope end.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_->path()));
        if (!made) return {};
        return readFile(
            scratch.filePath(session ? "Solvantine/telegram_session.dpapi" : "Solvantine/vesk_vault.key"));
    }

    // A key blob that opens under this account's key but holds `size` bytes.
    QByteArray keyBlobOfSize(std::size_t size) {
        // Uses this account's real key item, so a blob sealed here opens under the same key the
        // storage would use; an empty result on failure is caught by the caller's non-empty check.
        SecretBytes hostKey;
        if (solv::secrets::lookupUserKey({kPurpose, std::chrono::seconds(10)}, hostKey) != KeyState::found)
            return {};
        std::vector<std::uint8_t> plain(size, 7);
        std::vector<std::uint8_t> blob;
        // Every byte of the plain text is 7; only its length matters, so a 31- or 33-byte result
        // tests the storage's check of the opened key's size.
        if (!solv::secrets::sealBlob(hostKey, plain.data(), plain.size(), "Solvantine device vault", blob))
            return {};
        return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    }

// Skips the current test when no Secret Service answered in initTestCase.
#define REQUIRE_KEYRING() \
    if (!keyring_) QSKIP(kNoSecretServiceMessage)

private slots:
    void initTestCase() {
        // Must hold before any storage is made, since the mode checks below compare exact
        // permission bits.
        QVERIFY(solv::testing::holdToFileModes());
        keyring_ = solv::testing::secretServiceAnswers();
        if (keyring_) {
            solv::testing::forgetHostKey(kPurpose);
            solv::testing::forgetHostKey(kOtherPurpose);
            solv::testing::forgetHostKey(kDamagedPurpose);
            solv::testing::forgetHostKey(kSharedPurpose);
        }
    }
    void cleanupTestCase() {
        if (keyring_) {
            solv::testing::forgetHostKey(kPurpose);
            solv::testing::forgetHostKey(kOtherPurpose);
            solv::testing::forgetHostKey(kDamagedPurpose);
            solv::testing::forgetHostKey(kSharedPurpose);
        }
    }
    // Runs before each test function and each data row, giving every case empty folders and the
    // environment pointing at them.
    void init() {
        data_ = std::make_unique<QTemporaryDir>();
        runtime_ = std::make_unique<QTemporaryDir>();
        QVERIFY(data_->isValid() && runtime_->isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_->path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
    }

    void deviceKeyIsCreatedOnceAndKept() {
        REQUIRE_KEYRING();
        LinuxHostStorage storage(settings());
        // error starts non-empty so the test proves a success clears it.
        std::string key, error = "stale";
        QVERIFY(storage.loadOrCreateDeviceKey(key, error));
        // A 32-byte key in base64 takes 44 characters: 32 bytes make eleven 3-byte groups with one
        // byte short, so 11 × 4 = 44 with one "=" of padding.
        QCOMPARE(key.size(), size_t(44));
        QVERIFY(error.empty());
        const QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(key));
        QCOMPARE(raw.size(), 32);
        // Re-encoding the decoded bytes must give the same text, so the key is plain padded base64
        // with no line breaks or extra characters.
        QCOMPARE(QByteArray::fromStdString(key), raw.toBase64());
        QCOMPARE(modeOf(folder()), 0700);
        QCOMPARE(modeOf(keyPath()), 0600);
        QCOMPARE(folderEntries(), QStringList{"vesk_vault.key"});
        const QByteArray file = readFile(keyPath());
        // The raw key bytes must not appear in the file, so what is on disk is sealed and not the
        // key itself.
        QVERIFY(!file.contains(raw));

        // Later requests, from this object or another process's, answer the same key and leave the
        // file as it is.
        std::string again;
        QVERIFY(storage.loadOrCreateDeviceKey(again, error));
        QCOMPARE(again, key);
        LinuxHostStorage other(settings());
        QVERIFY(other.loadOrCreateDeviceKey(again, error));
        QCOMPARE(again, key);
        QCOMPARE(readFile(keyPath()), file);
    }

    void unreadableKeyFileFailsAndIsKept_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("made under another account's key") << "other account";
        QTest::newRow("session blob in its place") << "session blob";
        QTest::newRow("one byte changed") << "tampered";
        QTest::newRow("empty") << "empty";
        QTest::newRow("65,537 bytes") << "too large";
        QTest::newRow("opens to 31 bytes") << "short key";
        QTest::newRow("opens to 33 bytes") << "long key";
    }
    void unreadableKeyFileFailsAndIsKept() {
        REQUIRE_KEYRING();
        QFETCH(QString, kind);
        LinuxHostStorage storage(settings());
        // Make sure this account has its key, then put the damaged file in place.
        std::string key, error;
        // A good key is made first so the account's keyring item exists; each row then replaces
        // only the file.
        QVERIFY(storage.loadOrCreateDeviceKey(key, error));
        QByteArray file;
        if (kind == "other account") {
            file = madeFile(kOtherPurpose, false);
        } else if (kind == "session blob") {
            // Dropping the first four bytes removes the header that session files carry, leaving a
            // blob sealed for the session and not for the device key.
            file = madeFile(kPurpose, true).mid(4);
        } else if (kind == "tampered") {
            file = readFile(keyPath());
            // Flips the lowest bit of the middle byte, so the blob no longer authenticates.
            file[file.size() / 2] = char(file[file.size() / 2] ^ 0x01);
        } else if (kind == "empty") {
            file = QByteArray();
        } else if (kind == "too large") {
            // Pads the valid file with 'x' up to 65,537 bytes, one past 65,536.
            file = readFile(keyPath()) + QByteArray(65537 - readFile(keyPath()).size(), 'x');
        } else {
            file = keyBlobOfSize(kind == "short key" ? 31 : 33);
        }
        QVERIFY(kind == "empty" || !file.isEmpty());
        QVERIFY(writeFile(keyPath(), file));

        // Preset so the test proves that a failure empties the key.
        key = "stale";
        QVERIFY(!storage.loadOrCreateDeviceKey(key, error));
        QVERIFY(key.empty());
        QCOMPARE(QString::fromStdString(error), kUnavailable);
        // The damaged file must be left byte for byte and no replacement or extra file written,
        // since a new key would lock out what the old one protected.
        QCOMPARE(readFile(keyPath()), file);
        QCOMPARE(folderEntries(), QStringList{"vesk_vault.key"});
    }

    // A keyring item that does not decode to a key is an error, never a missing key: a new key
    // would leave every file the old one protected unreadable.
    void damagedKeyItemFailsAndIsKept_data() {
        QTest::addColumn<bool>("session");
        QTest::addColumn<QString>("item");
        QTest::newRow("new device key, item not base64") << false << "not a key at all";
        // 31 bytes in base64 is still 44 characters, so the item has the right length and decodes
        // cleanly but holds one byte too few.
        QTest::newRow("new device key, item of 31 bytes")
            << false << QString::fromLatin1(QByteArray(31, 'k').toBase64());
        QTest::newRow("session write, item not base64") << true << "not a key at all";
    }
    void damagedKeyItemFailsAndIsKept() {
        REQUIRE_KEYRING();
        QFETCH(bool, session);
        QFETCH(QString, item);
        const std::string text = item.toStdString();
        // Writes the bad text straight into the keyring under this test's own purpose, bypassing
        // the storage.
        QVERIFY(solv::testing::storeHostKeyText(kDamagedPurpose, text));
        LinuxHostStorage storage(settings(kDamagedPurpose));
        if (session) {
            QVERIFY(!storage.writeSecureSession("kept nowhere"));
        } else {
            std::string key = "stale", error;
            QVERIFY(!storage.loadOrCreateDeviceKey(key, error));
            QVERIFY(key.empty());
            QCOMPARE(QString::fromStdString(error), kUnavailable);
        }
        // The item must be unchanged, and the shared key lookup must report it unavailable rather
        // than found or missing.
        QCOMPARE(solv::testing::hostKeyText(kDamagedPurpose), text);
        SecretBytes hostKey;
        QCOMPARE(solv::secrets::lookupUserKey({kDamagedPurpose, std::chrono::seconds(10)}, hostKey),
                 KeyState::unavailable);
        // Neither file may be created when the key item is unusable.
        QVERIFY(!QFile::exists(keyPath()));
        QVERIFY(!QFile::exists(sessionPath()));
    }

    void directoryInPlaceOfAFileFails_data() {
        QTest::addColumn<bool>("session");
        QTest::newRow("device key") << false;
        QTest::newRow("session") << true;
    }
    // Runs without REQUIRE_KEYRING; every operation on the path must fail, and a read must also
    // report nothing found.
    void directoryInPlaceOfAFileFails() {
        QFETCH(bool, session);
        const QString path = session ? sessionPath() : keyPath();
        QVERIFY(QDir().mkpath(path));
        LinuxHostStorage storage(settings());
        if (session) {
            std::string text;
            bool found = true;
            QVERIFY(!storage.readSecureSession(text, found));
            QVERIFY(!found);
            QVERIFY(!storage.writeSecureSession("text"));
            QVERIFY(!storage.clearSecureSession());
        } else {
            std::string key, error;
            QVERIFY(!storage.loadOrCreateDeviceKey(key, error));
            QCOMPARE(QString::fromStdString(error), kUnavailable);
        }
        // The directory must still be there after the failed calls.
        QVERIFY(QFileInfo(path).isDir());
    }

    void sessionReadsBackExactly_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("one byte") << QByteArray("a");
        QTest::newRow("myanmar text") << QByteArray("\xE1\x80\x80\xE1\x80\xAC session");
        // The largest accepted size, and every byte value including NUL, so the round trip must be
        // binary-exact; 65,537 is refused in the test below.
        QTest::newRow("65,536 bytes, every byte value") << QByteArray::fromStdString(allBytes(65536));
    }
    void sessionReadsBackExactly() {
        REQUIRE_KEYRING();
        QFETCH(QByteArray, text);
        LinuxHostStorage storage(settings());
        // An earlier session is written first so the second write replaces an existing file.
        QVERIFY(storage.writeSecureSession("an earlier session"));
        QVERIFY(storage.writeSecureSession(text.toStdString()));
        QCOMPARE(modeOf(folder()), 0700);
        QCOMPARE(modeOf(sessionPath()), 0600);
        QCOMPARE(folderEntries(), QStringList{"telegram_session.dpapi"});
        const QByteArray file = readFile(sessionPath());
        // The session file begins with a fixed four-byte header ending in the version byte 0x01.
        QCOMPARE(file.left(4), QByteArray("SVQ\x01", 4));
        // Only checked for texts longer than 8 bytes, since a very short text could turn up in the
        // sealed bytes by chance.
        if (text.size() > 8) QVERIFY(!file.contains(text));

        std::string read = "stale";
        bool found = false;
        QVERIFY(storage.readSecureSession(read, found));
        QVERIFY(found);
        QCOMPARE(QByteArray::fromStdString(read), text);

        // After a clear, a read succeeds with nothing found and an emptied text, and clearing
        // again still succeeds.
        QVERIFY(storage.clearSecureSession());
        QVERIFY(!QFileInfo::exists(sessionPath()));
        QVERIFY(storage.readSecureSession(read, found));
        QVERIFY(!found);
        QVERIFY(read.empty());
        QVERIFY(storage.clearSecureSession());
    }

    void sessionOutsideTheSizeLimitsIsRefused_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("65,537 bytes") << 65537;
    }
    void sessionOutsideTheSizeLimitsIsRefused() {
        QFETCH(int, size);
        LinuxHostStorage storage(settings());
        // An empty text or 65,537 bytes is refused before anything touches the disk: even without
        // a keyring the folder is never created.
        QVERIFY(!storage.writeSecureSession(std::string(size_t(size), 's')));
        QVERIFY(!QFileInfo::exists(folder()));
        if (!keyring_) QSKIP(kNoSecretServiceMessage);
        QVERIFY(storage.writeSecureSession("kept"));
        // With a session already stored, a refused write must leave it readable as it was.
        QVERIFY(!storage.writeSecureSession(std::string(size_t(size), 's')));
        std::string read;
        bool found = false;
        QVERIFY(storage.readSecureSession(read, found));
        QCOMPARE(read, std::string("kept"));
    }

    void damagedSessionFileFailsToRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("header only, 4 bytes") << "4 bytes";
        QTest::newRow("first header byte") << "header 0";
        QTest::newRow("version byte of the header") << "header 3";
        QTest::newRow("one byte of the blob changed") << "tampered";
        QTest::newRow("1,048,577 bytes") << "too large";
        QTest::newRow("device key blob behind the header") << "key blob";
        QTest::newRow("written with another entropy") << "other entropy";
        QTest::newRow("written under another account's key") << "other account";
    }
    // Each row starts from a valid session file written by this storage, then alters or replaces
    // it before reading.
    void damagedSessionFileFailsToRead() {
        REQUIRE_KEYRING();
        QFETCH(QString, kind);
        LinuxHostStorage storage(settings());
        QVERIFY(storage.writeSecureSession("a valid session"));
        QByteArray file = readFile(sessionPath());
        if (kind == "4 bytes") {
            file = file.left(4);
        } else if (kind == "header 0") {
            file[0] = 'X';
        } else if (kind == "header 3") {
            // Sets the version byte to 2, so the header no longer matches the version the storage
            // writes.
            file[3] = 0x02;
        } else if (kind == "tampered") {
            file[file.size() - 1] = char(file[file.size() - 1] ^ 0x80);
        } else if (kind == "too large") {
            // Pads with zero bytes to 1,048,577 bytes, one past 1,048,576.
            file += QByteArray(1048577 - file.size(), '\0');
        } else if (kind == "key blob") {
            std::string key, error;
            QVERIFY(storage.loadOrCreateDeviceKey(key, error));
            // A valid device key blob behind a valid session header, so only the sealing context
            // is wrong.
            file = QByteArray("SVQ\x01", 4) + readFile(keyPath());
        } else if (kind == "other entropy") {
            // Same account key but a different session entropy, which must be enough to stop the
            // file opening.
            file = madeFile(kPurpose, true, "Another/entropy/value/30-chars");
        } else {
            file = madeFile(kOtherPurpose, true);
        }
        QVERIFY(file.size() >= 4);
        QVERIFY(writeFile(sessionPath(), file));

        std::string text = "stale";
        bool found = true;
        // A failed read must clear the text, report nothing found and leave the file byte for
        // byte.
        QVERIFY(!storage.readSecureSession(text, found));
        QVERIFY(text.empty());
        QVERIFY(!found);
        QCOMPARE(readFile(sessionPath()), file);
    }

    void missingFolderHoldsNothingAndAWriteCreatesIt() {
        LinuxHostStorage storage(settings());
        std::string text = "stale";
        bool found = true;
        // With no folder at all, a read succeeds with nothing found and a clear succeeds, and
        // neither creates the folder.
        QVERIFY(storage.readSecureSession(text, found));
        QVERIFY(!found);
        QVERIFY(text.empty());
        QVERIFY(storage.clearSecureSession());
        QVERIFY(!QFileInfo::exists(folder()));

        if (!keyring_) QSKIP(kNoSecretServiceMessage);
        // Its parent is missing too.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_->filePath("nested/share")));
        QVERIFY(storage.writeSecureSession("first"));
        const QString nested = data_->filePath("nested/share/Solvantine");
        // Missing parents are created, and the storage folder itself ends with mode 0700.
        QCOMPARE(modeOf(nested), 0700);
        QCOMPARE(modeOf(nested + "/telegram_session.dpapi"), 0600);
        QVERIFY(storage.readSecureSession(text, found));
        QVERIFY(found);
        QCOMPARE(text, std::string("first"));
    }

    void symbolicLinksFail_data() {
        QTest::addColumn<bool>("linkFolder");
        QTest::addColumn<bool>("deviceKey");
        QTest::newRow("folder, session") << true << false;
        QTest::newRow("session file") << false << false;
        QTest::newRow("folder, device key") << true << true;
        QTest::newRow("device key file") << false << true;
    }
    // Runs without REQUIRE_KEYRING. Either the storage folder or the file inside it is a symbolic
    // link into another temporary folder, and every operation must fail.
    void symbolicLinksFail() {
        QFETCH(bool, linkFolder);
        QFETCH(bool, deviceKey);
        // The link points at a folder (or file) that would otherwise be read, replaced or deleted.
        const QString name = deviceKey ? "vesk_vault.key" : "telegram_session.dpapi";
        QTemporaryDir elsewhere;
        const QByteArray content = "SVQ\x01 whatever lies behind the link";
        QVERIFY(writeFile(elsewhere.filePath(name), content));
        if (linkFolder) {
            QVERIFY(QFile::link(elsewhere.path(), folder()));
        } else {
            QVERIFY(QDir().mkpath(folder()));
            QVERIFY(QFile::link(elsewhere.filePath(name), deviceKey ? keyPath() : sessionPath()));
        }
        LinuxHostStorage storage(settings());
        if (deviceKey) {
            std::string key, error;
            QVERIFY(!storage.loadOrCreateDeviceKey(key, error));
            QVERIFY(key.empty());
            QCOMPARE(QString::fromStdString(error), kUnavailable);
        } else {
            std::string text;
            bool found = true;
            QVERIFY(!storage.readSecureSession(text, found));
            QVERIFY(!found);
            QVERIFY(!storage.writeSecureSession("new session"));
            QVERIFY(!storage.clearSecureSession());
        }
        // Afterwards the link must still be a link, its target's content unchanged and no other
        // file added beside it.
        QVERIFY(QFileInfo(linkFolder ? folder() : (deviceKey ? keyPath() : sessionPath())).isSymLink());
        QCOMPARE(readFile(elsewhere.filePath(name)), content);
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // A folder left readable by others is narrowed by whichever operation opens it first.
    void wideFolderIsNarrowed_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("session read") << "read";
        QTest::newRow("session clear") << "clear";
        QTest::newRow("session write") << "write";
        QTest::newRow("device key") << "key";
    }
    // The folder is made 0755 first; only the write and device-key rows need a keyring, since
    // reading or clearing an empty folder needs no key.
    void wideFolderIsNarrowed() {
        QFETCH(QString, operation);
        if (operation == "write" || operation == "key") {
            REQUIRE_KEYRING();
        }
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(::chmod(QFile::encodeName(folder()).constData(), 0755) == 0);
        LinuxHostStorage storage(settings());
        std::string text, error;
        bool found = false;
        if (operation == "read") {
            QVERIFY(storage.readSecureSession(text, found));
        } else if (operation == "clear") {
            QVERIFY(storage.clearSecureSession());
        } else if (operation == "write") {
            QVERIFY(storage.writeSecureSession("session"));
        } else {
            QVERIFY(storage.loadOrCreateDeviceKey(text, error));
        }
        QCOMPARE(modeOf(folder()), 0700);
    }

    void lockHeldElsewhereFailsAfterTheDeadline_data() {
        QTest::addColumn<bool>("session");
        QTest::newRow("session") << true;
        QTest::newRow("device key") << false;
    }
    void lockHeldElsewhereFailsAfterTheDeadline() {
        QFETCH(bool, session);
        // The lock file is the runtime folder plus the storage's lock name and ".lock", the same
        // path the storage locks.
        const QString lock = runtime_->filePath(
            QString(session ? LinuxHostStorage::kSessionLockName : LinuxHostStorage::kDeviceKeyLockName) +
            ".lock");
        QProcess holder;
        // One process that holds the lock until it is killed.
        holder.start("python3", {"-c",
                                 "import fcntl, sys, time\n"
                                 "f = open(sys.argv[1], 'a')\n"
                                 "fcntl.flock(f, fcntl.LOCK_EX)\n"
                                 "print('held', flush=True)\n"
                                 "time.sleep(120)\n",
                                 lock});
        QVERIFY(holder.waitForStarted());
        QByteArray output;
        // Waits until the holder prints "held", so the lock is taken before the storage tries it.
        QTRY_VERIFY_WITH_TIMEOUT((output += holder.readAllStandardOutput()).contains("held"), 20000);

        LinuxHostStorage storage(settings());
        QElapsedTimer timer;
        timer.start();
        if (session) {
            std::string text;
            bool found = false;
            QVERIFY(!storage.readSecureSession(text, found));
        } else {
            std::string key, error;
            QVERIFY(!storage.loadOrCreateDeviceKey(key, error));
            QCOMPARE(QString::fromStdString(error), kUnavailable);
        }
        // The failure must not come before 4,900 ms have passed, so the storage waited on the lock
        // instead of giving up at once.
        QVERIFY2(timer.elapsed() >= 4900, qPrintable(QString::number(timer.elapsed())));

        holder.kill();
        holder.waitForFinished();
        // Once the other process is gone the same operation goes through.
        if (session) {
            std::string text;
            bool found = true;
            QVERIFY(storage.readSecureSession(text, found));
            QVERIFY(!found);
        }
    }

    void failedWriteKeepsThePreviousSession_data() {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("file size limit reached") << false;
        QTest::newRow("folder not writable") << true;
    }
    void failedWriteKeepsThePreviousSession() {
        REQUIRE_KEYRING();
        QFETCH(bool, readOnlyFolder);
        LinuxHostStorage storage(settings());
        QVERIFY(storage.writeSecureSession("previous"));
        const QByteArray before = readFile(sessionPath());

        bool written = true;
        if (readOnlyFolder) {
            // Owner read and search only, so no new file can be created in the folder; full owner
            // access is given back before any check so the folder can still be removed.
            QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
            written = storage.writeSecureSession("next");
            QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            // Writes past the limit fail with EFBIG instead of ending the process.
            rlimit saved{};
            QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
            // SIGXFSZ is ignored for the write and restored afterwards.
            auto* previousHandler = ::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = saved;
            // A 4,096-byte file size limit, while a 65,536-byte session seals to a larger file, so
            // the write fails partway through.
            limited.rlim_cur = 4096;
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
            written = storage.writeSecureSession(std::string(65536, 'n'));
            ::setrlimit(RLIMIT_FSIZE, &saved);
            ::signal(SIGXFSZ, previousHandler);
        }
        QVERIFY(!written);
        // The old file must be byte for byte as before, with no partial or temporary file left in
        // the folder, and it must still read back.
        QCOMPARE(readFile(sessionPath()), before);
        QCOMPARE(folderEntries(), QStringList{"telegram_session.dpapi"});
        std::string text;
        bool found = false;
        QVERIFY(storage.readSecureSession(text, found));
        QCOMPARE(text, std::string("previous"));
    }

    // In a child process: everything that needs the per-user key fails, nothing is written, and a
    // Secret Service that never answers holds the caller up only for the configured time.
    void withoutAWorkingSecretServiceTheKeyedOperationsFail_data() {
        QTest::addColumn<QString>("bus");
        QTest::newRow("nothing at the bus address") << "missing";
        QTest::newRow("no bus address, no bus in the runtime folder") << "unset";
        QTest::newRow("bus without a Secret Service") << "private";
        QTest::newRow("Secret Service that never answers") << "silent";
    }
    void withoutAWorkingSecretServiceTheKeyedOperationsFail() {
        QFETCH(QString, bus);
        // A session is stored first only when a keyring answers here; without one there is no file
        // and before stays empty.
        const bool stored = keyring_ && LinuxHostStorage(settings()).writeSecureSession("stored");
        const QByteArray before = readFile(sessionPath());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QProcess daemon;
        QProcess silent;
        if (bus == "missing") {
            // The address names a socket path that does not exist, so connecting fails at once.
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime_->filePath("no-such-bus"));
        } else if (bus == "unset") {
            env.remove("DBUS_SESSION_BUS_ADDRESS");
            env.insert("DISPLAY", ":97");  // would tempt an autolaunch of a bus
        } else {
            // A bus of its own without service activation, so nothing starts a keyring behind it.
            const QString config = runtime_->filePath("bus.conf");
            QVERIFY(writeFile(
                config,
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=" +
                    QFile::encodeName(runtime_->path()) +
                    "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                    "</policy></busconfig>\n"));
            // Prints its address as one line on standard output, which is read until the newline
            // arrives.
            daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address"});
            QVERIFY(daemon.waitForStarted());
            QByteArray address;
            QTRY_VERIFY_WITH_TIMEOUT((address += daemon.readAllStandardOutput()).contains('\n'), 20000);
            env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address.trimmed()));
            if (bus == "silent") {
                silent.setProcessEnvironment(env);
                // Runs this same test binary as the silent service on the private bus and waits
                // until it prints that it owns the name.
                silent.start(QCoreApplication::applicationFilePath(), {"--silent-secret-service"});
                QByteArray ready;
                QTRY_VERIFY_WITH_TIMEOUT((ready += silent.readAllStandardOutput()).contains("ready"), 20000);
            }
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--without-secret-service"});
        const bool finished = child.waitForFinished(90000);
        // The helpers are killed before any check, so a failed check does not leave them running.
        silent.kill();
        daemon.kill();
        silent.waitForFinished();
        daemon.waitForFinished();
        QVERIFY(finished);
        QCOMPARE(child.exitCode(), 0);
        const QString results = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        // The key and the write always fail; the read succeeds only when there was no stored
        // session, because reading nothing needs no key. With a keyring, stored is true and the
        // line must be "key=0 write=0 read=0".
        QCOMPARE(results, QString("key=0 write=0 read=%1").arg(stored ? 0 : 1));
        // The child must create no key file and leave the parent's session file exactly as it was.
        QVERIFY(!QFileInfo::exists(keyPath()));
        QCOMPARE(readFile(sessionPath()), before);
    }

    // The platform's sealed files (the Firebase user) use this storage's key item and blob form:
    // a key made by either side serves both, and a blob sealed by one opens with the other under
    // the same context only.
    void platformSealedFilesShareTheKeyAndTheForm() {
        REQUIRE_KEYRING();
        solv::secrets::KeySettings keys;
        keys.purpose = kSharedPurpose;
        // Sets the platform's key purpose for the sealed-file calls in this test.
        solv::secrets::setKeySettings(keys);
        const QString path = data_->filePath("sealed");
        QVERIFY(solv::secrets::writeSealedFile(path, "from the platform", "a context"));
        const QByteArray sealed = readFile(path);
        QCOMPARE(modeOf(path), 0600);

        SecretBytes key;
        QCOMPARE(solv::secrets::lookupUserKey(keys, key), KeyState::found);
        SecretBytes plain;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(sealed.constData());
        QVERIFY(solv::secrets::openBlob(key, bytes, std::size_t(sealed.size()), "a context", plain));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size())),
                 "from the platform");
        // The same key with another context must not open the blob.
        QVERIFY(!solv::secrets::openBlob(key, bytes, std::size_t(sealed.size()), "another context", plain));

        const std::string text = "from the host";
        std::vector<std::uint8_t> blob;
        QVERIFY(solv::secrets::sealBlob(key, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                        "a context", blob));
        QVERIFY(
            writeFile(path, QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()))));
        QByteArray content;
        QCOMPARE(solv::secrets::readSealedFile(path, "a context", 4096, content),
                 solv::secrets::SealedRead::opened);
        QCOMPARE(content, QByteArray::fromStdString(text));
        QCOMPARE(solv::secrets::readSealedFile(path, "another context", 4096, content),
                 solv::secrets::SealedRead::damaged);
        // A failed open also empties the output.
        QVERIFY(content.isEmpty());

        // With the key item gone nothing opens the file again: damaged, not "unavailable for now".
        solv::testing::forgetHostKey(kSharedPurpose);
        QCOMPARE(solv::secrets::readSealedFile(path, "a context", 4096, content),
                 solv::secrets::SealedRead::damaged);
    }
};

// Child mode of withoutAWorkingSecretServiceTheKeyedOperationsFail.
static int runWithoutSecretService() {
    // 1,500 ms instead of 10 seconds, so the case with a service that never answers finishes well
    // inside the parent's 90-second wait.
    auto s = settings();
    s.secretServiceTimeout = std::chrono::milliseconds(1500);
    LinuxHostStorage storage(s);
    std::string key, error, text;
    bool found = false;
    const bool keyOk = storage.loadOrCreateDeviceKey(key, error);
    const bool writeOk = storage.writeSecureSession("replacement");
    const bool readOk = storage.readSecureSession(text, found);
    // Prints each result as 1 or 0 on one line; the exit code is 0 whatever happened, so the
    // parent judges by this line.
    std::printf("key=%d write=%d read=%d\n", int(keyOk), int(writeOk), int(readOk));
    return 0;
}

int main(int argc, char** argv) {
    // The child modes are checked before any Qt application object exists; the silent service uses
    // only GLib.
    if (argc > 1 && std::strcmp(argv[1], "--without-secret-service") == 0) return runWithoutSecretService();
    if (argc > 1 && std::strcmp(argv[1], "--silent-secret-service") == 0)
        return solv::testing::runSilentSecretService();
    QCoreApplication app(argc, argv);
    HostStorageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "host_storage_test.moc"
