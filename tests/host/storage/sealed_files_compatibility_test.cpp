// Files users already have: a key item and sealed files written by the code from before the host
// and the application shared one implementation of the key and the blob form (fixtures/sealed_v1:
// the item's text, the host's device key and session files and an application sealed file). They
// open as they did, with the item looked up under its schema and attribute as they stand.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "host/storage/linux/linux_host_storage.h"
#include "platform/secrets/sealed_blob.h"
#include "platform/secrets/sealed_file.h"
#include "platform/secrets/user_key.h"
#include "tests/host/keyring_support.h"
#include "tests/support/file_contents.h"

using solv::testing::readFile;
using solv::testing::writeFile;

namespace {

// The purpose and the session entropy the fixture was written with.
constexpr const char* kPurpose = "sealed-compatibility-fixture";
constexpr const char* kEntropy = "Fixture/session/entropy/30-chr";

QString fixture(const char* name) {
    return QString::fromLocal8Bit(qgetenv("SOLVANTINE_SOURCE_DIR")) +
           QStringLiteral("/tests/host/storage/fixtures/sealed_v1/") + QLatin1String(name);
}

solv::host::LinuxHostStorage::Settings hostSettings() {
    solv::host::LinuxHostStorage::Settings s;
    s.keyPurpose = kPurpose;
    s.sessionEntropy = kEntropy;
    s.secretServiceTimeout = std::chrono::seconds(10);
    return s;
}

}  // namespace

class SealedFilesCompatibilityTest : public QObject {
    Q_OBJECT

    QTemporaryDir data_;
    QTemporaryDir runtime_;
    QByteArray itemText_;

private Q_SLOTS:
    void initTestCase() {
        if (!solv::testing::secretServiceAnswers()) QSKIP(solv::testing::kNoSecretServiceMessage);
        QVERIFY(data_.isValid() && runtime_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        itemText_ = readFile(fixture("key_item.txt"));
        QCOMPARE(itemText_.size(), 44);
        solv::testing::forgetHostKey(kPurpose);
        QVERIFY(solv::testing::storeHostKeyText(kPurpose, itemText_.toStdString()));
        solv::secrets::setKeySettings({kPurpose, std::chrono::seconds(10)});
    }
    void cleanupTestCase() {
        if (solv::testing::secretServiceAnswers()) solv::testing::forgetHostKey(kPurpose);
    }

    void keyItemIsFound() {
        solv::secrets::SecretBytes key;
        QCOMPARE(solv::secrets::loadUserKey(solv::secrets::keySettings(), true, key),
                 solv::secrets::KeyState::found);
        QCOMPARE(QByteArray::fromStdString(solv::secrets::base64Encode(key.data(), key.size())), itemText_);
        // Found, so nothing new was stored over it.
        QCOMPARE(QByteArray::fromStdString(solv::testing::hostKeyText(kPurpose)), itemText_);
    }

    void applicationSealedFileOpens() {
        QByteArray content;
        QCOMPARE(
            solv::secrets::readSealedFile(fixture("platform.sealed"), "a platform context", 4096, content),
            solv::secrets::SealedRead::opened);
        QCOMPARE(content, QByteArray("Sealed by the platform: \xE1\x80\x80\xE1\x80\xAC"));
        QCOMPARE(solv::secrets::readSealedFile(fixture("platform.sealed"), "another context", 4096, content),
                 solv::secrets::SealedRead::damaged);
    }

    void hostFilesOpen() {
        const QString folder = data_.filePath(QStringLiteral("Solvantine"));
        QVERIFY(QDir().mkpath(folder));
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray keyFile = readFile(fixture("vesk_vault.key"));
        QVERIFY(writeFile(folder + QStringLiteral("/vesk_vault.key"), keyFile));
        QVERIFY(writeFile(folder + QStringLiteral("/telegram_session.dpapi"),
                          readFile(fixture("telegram_session.dpapi"))));

        solv::host::LinuxHostStorage storage(hostSettings());
        std::string key, error;
        QVERIFY(storage.loadOrCreateDeviceKey(key, error));
        QCOMPARE(QByteArray::fromStdString(key), readFile(fixture("device_key.txt")));
        QCOMPARE(readFile(folder + QStringLiteral("/vesk_vault.key")), keyFile);

        std::string session;
        bool found = false;
        QVERIFY(storage.readSecureSession(session, found));
        QVERIFY(found);
        QCOMPARE(session, std::string("a Telegram session written by the host"));
    }
};

QTEST_GUILESS_MAIN(SealedFilesCompatibilityTest)
#include "sealed_files_compatibility_test.moc"
