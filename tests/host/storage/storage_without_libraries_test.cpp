// The Linux host storage when libsecret or libcrypto cannot be loaded (run once for each, with a
// file that is no library found first): every operation fails as when the Secret Service does not
// answer, and no stored file is made or changed.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "host/storage/linux/linux_host_storage.h"
#include "platform/secrets/secret_libraries.h"
#include "tests/support/file_contents.h"

using namespace solv::host;
using solv::testing::readFile;
using solv::testing::writeFile;

namespace {

// No session entropy is set, only a key purpose and timeout of this test's own.
LinuxHostStorage::Settings settings() {
    LinuxHostStorage::Settings s;
    s.keyPurpose = "storage-without-libraries";
    s.secretServiceTimeout = std::chrono::seconds(10);
    return s;
}

}  // namespace

class StorageWithoutLibrariesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The folder is made here so each test can place stored files in it before building the
    // storage.
    void initTestCase() {
        QVERIFY(data_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_.path()));
        QVERIFY(QDir().mkpath(folder_));
    }

    // SOLV_BROKEN_LIBRARY names the one library this run breaks. With "libcrypto",
    // secretLibraryLoaded must be true and cryptoLibraryLoaded false.
    void onlyTheBrokenLibraryIsUnusable() {
        const QByteArray broken = qgetenv("SOLV_BROKEN_LIBRARY");
        QVERIFY(broken == "libsecret" || broken == "libcrypto");
        QCOMPARE(solv::secrets::secretLibraryLoaded(), broken != "libsecret");
        QCOMPARE(solv::secrets::cryptoLibraryLoaded(), broken != "libcrypto");
    }

    void deviceKeyIsUnavailable_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("none stored yet") << QByteArray();
        QTest::newRow("one stored") << QByteArray("\x01 a sealed key that cannot be opened now");
    }

    // The file is removed first so the previous row leaves nothing behind. In both rows the call
    // fails and clears the "left over" key. It makes no key file when none was stored and leaves a
    // stored one byte for byte.
    void deviceKeyIsUnavailable() {
        QFETCH(QByteArray, stored);
        const QString path = folder_ + u'/' + QLatin1String(LinuxHostStorage::kDeviceKeyFileName);
        QFile::remove(path);
        if (!stored.isEmpty()) QVERIFY(writeFile(path, stored));
        LinuxHostStorage storage(settings());
        std::string key = "left over";
        std::string error;
        QVERIFY(!storage.loadOrCreateDeviceKey(key, error));
        QVERIFY(key.empty());
        QCOMPARE(error, "The encrypted vault key is unavailable for this Linux account.");
        QCOMPARE(QFile::exists(path), !stored.isEmpty());
        QCOMPARE(readFile(path), stored);
    }

    // A read fails, empties `text` and sets `found` to false even though a file exists. The write
    // is refused and the stored bytes stay as they were.
    void sessionStaysAsItIs() {
        const QString path = folder_ + u'/' + QLatin1String(LinuxHostStorage::kSessionFileName);
        const QByteArray stored("SVQ\x01 a sealed session that cannot be opened now");
        QVERIFY(writeFile(path, stored));
        LinuxHostStorage storage(settings());
        std::string text = "left over";
        bool found = true;
        QVERIFY(!storage.readSecureSession(text, found));
        QVERIFY(text.empty());
        QVERIFY(!found);
        QVERIFY(!storage.writeSecureSession("a new session"));
        QCOMPARE(readFile(path), stored);
    }

private:
    QTemporaryDir data_;
    // data_ is declared first, so it is built before this path is taken from it.
    QString folder_ = data_.path() + QStringLiteral("/Solvantine");
};

QTEST_GUILESS_MAIN(StorageWithoutLibrariesTest)
#include "storage_without_libraries_test.moc"
