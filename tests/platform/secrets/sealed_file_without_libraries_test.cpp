// Sealed files when libsecret or libcrypto cannot be loaded, or libcrypto lacks functions (run once
// for each): the key is unavailable, as when the Secret Service does not answer, so a sealed file
// reads as possibly sound rather than damaged, and nothing is written.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/secrets/sealed_file.h"
#include "platform/secrets/secret_libraries.h"
#include "platform/secrets/user_key.h"
#include "tests/support/file_contents.h"

using namespace solv::secrets;
using solv::testing::readFile;
using solv::testing::writeFile;

namespace {

// The version byte, a nonce, a cipher text and a tag: a file that the key may well open.
const QByteArray kSealed = '\x01' + QByteArray(12 + 5 + 16, 'x');

}  // namespace

class SealedFileWithoutLibrariesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        KeySettings keys;
        keys.purpose = "sealed-file-without-libraries";
        keys.timeout = std::chrono::seconds(10);
        setKeySettings(keys);
        QVERIFY(!secretLibrariesLoaded());
    }

    void keyIsUnavailable_data() {
        QTest::addColumn<bool>("create");
        QTest::newRow("look up") << false;
        QTest::newRow("look up or make") << true;
    }

    void keyIsUnavailable() {
        QFETCH(bool, create);
        SecretBytes key(kKeyBytes);
        QCOMPARE(loadUserKey(keySettings(), create, key), KeyState::unavailable);
        QCOMPARE(key.size(), std::size_t(0));
    }

    void reading_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<SealedRead>("expected");
        QTest::newRow("absent") << QByteArray() << SealedRead::absent;
        QTest::newRow("too short to be sealed") << QByteArray("\x01 short") << SealedRead::damaged;
        QTest::newRow("sealed") << kSealed << SealedRead::unavailable;
    }

    void reading() {
        QFETCH(QByteArray, stored);
        QFETCH(SealedRead, expected);
        const QString path = dir_.filePath(QStringLiteral("read"));
        QFile::remove(path);
        if (!stored.isEmpty()) QVERIFY(writeFile(path, stored));
        QByteArray content("left over");
        QCOMPARE(readSealedFile(path, "a context", 4096, content), expected);
        QVERIFY(content.isEmpty());
        QCOMPARE(readFile(path), stored);
    }

    void writingChangesNothing_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("absent") << QByteArray();
        QTest::newRow("sealed") << kSealed;
    }

    void writingChangesNothing() {
        QFETCH(QByteArray, stored);
        const QString path = dir_.filePath(QStringLiteral("write"));
        QFile::remove(path);
        if (!stored.isEmpty()) QVERIFY(writeFile(path, stored));
        QVERIFY(!writeSealedFile(path, "new content", "a context"));
        QCOMPARE(QFile::exists(path), !stored.isEmpty());
        QCOMPARE(readFile(path), stored);
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(SealedFileWithoutLibrariesTest)
#include "sealed_file_without_libraries_test.moc"
