// Application folders under a throwaway XDG_DATA_HOME, HOME and TMPDIR.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "platform/system/app_folders.h"

namespace {
// Returns the permission bits, special bits included, or -1 when stat fails, so a missing path
// never passes a mode comparison.
int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}
}  // namespace

class AppFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // A fresh temporary folder for each test function, so folders made by one test are never
        // seen by the next.
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        // HOME points inside the temporary folder; the fallback rows expect .local/share below it.
        qputenv("HOME", QFile::encodeName(m_dir->filePath("home")));
    }

    void supportDirectoryIsCreatedPrivate_data() {
        QTest::addColumn<QString>(
            "xdgDataHome");  // relative to the temporary folder unless empty or "relative"
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_DATA_HOME set") << "data"
                                           << "data/com.solvantine.desktop";
        QTest::newRow("XDG_DATA_HOME with trailing slash") << "data/"
                                                           << "data/com.solvantine.desktop";
        // With XDG_DATA_HOME unset, the folder falls back to HOME/.local/share.
        QTest::newRow("XDG_DATA_HOME unset") << ""
                                             << "home/.local/share/com.solvantine.desktop";
        // A relative XDG_DATA_HOME is passed over just as if it were unset, as the expected path
        // shows.
        QTest::newRow("XDG_DATA_HOME relative") << "relative"
                                                << "home/.local/share/com.solvantine.desktop";
    }

    void supportDirectoryIsCreatedPrivate() {
        QFETCH(QString, xdgDataHome);
        QFETCH(QString, expected);
        if (xdgDataHome.isEmpty()) {
            qunsetenv("XDG_DATA_HOME");
        } else if (xdgDataHome == "relative") {
            // Deliberately relative, and not inside the temporary folder.
            qputenv("XDG_DATA_HOME", "relative/data");
        } else {
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath(xdgDataHome)));
        }

        const QString path = solv::system::applicationSupportDirectory();
        QCOMPARE(path, m_dir->filePath(expected));
        QVERIFY(QFileInfo(path).isDir());
        // The folder is created readable and writable by its owner only.
        QCOMPARE(modeOf(path), 0700);
        // A second call finds the folder and answers the same.
        QCOMPARE(solv::system::applicationSupportDirectory(), path);
    }

    void existingSupportDirectoryIsLeftAsItIs() {
        // The folder and a file in it exist before the call, which must return the folder without
        // recreating or emptying it.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath("data")));
        const QString path = m_dir->filePath("data/com.solvantine.desktop");
        QVERIFY(QDir().mkpath(path));
        QFile marker(path + "/kept");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QCOMPARE(solv::system::applicationSupportDirectory(), path);
        QVERIFY(QFile::exists(path + "/kept"));
    }

    void temporaryDirectoryFollowsTmpdir() {
        qputenv("TMPDIR", QFile::encodeName(m_dir->path()));
        // Compared in canonical form, so a symbolic link anywhere in the temporary path cannot
        // fail the test.
        QCOMPARE(solv::system::temporaryDirectory(), QDir(m_dir->path()).canonicalPath());
    }

private:
    // Replaced in init, so each test function gets its own folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(AppFoldersTest)
#include "app_folders_test.moc"
