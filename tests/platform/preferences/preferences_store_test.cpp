// The preferences store on real files: typed round trips through a second store, refused writes that leave
// memory and file untouched, damaged and unreadable files, entries of foreign types, the file's mode, and
// writes on the worker: folded while one is under way, failing together, flushed before quitting.
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/preferences/preferences_store.h"
#include "platform/system/private_file.h"
#include "tests/support/coro_wait.h"
#include "tests/support/file_modes.h"

using solv::preferences::PreferencesStore;

namespace {

// Waits for a setter's task and returns whether the store accepted the write.
bool done(QCoro::Task<bool> answer) {
    return solv::testing::waitFor(std::move(answer));
}

// A file writer that holds its first write until released, fails the writes it is told to, and
// remembers what it was asked to write and on which thread.
struct GatedWriter {
    // Released when the first write starts, so the test can poll until a write is under way.
    QSemaphore entered;
    // The first write blocks until the test releases this once; later writes do not wait.
    QSemaphore release;
    QMutex mutex;
    QList<QByteArray> contents;
    QList<QThread*> threads;
    QSet<int> failing;  // 1 is the first write

    // The lambda captures this, so the gate must outlive every store using it; the tests declare
    // it before the store.
    PreferencesStore::FileWriter writer() {
        return [this](const QString& path, const QByteArray& content, QString* error) {
            int call = 0;
            {
                QMutexLocker lock(&mutex);
                contents << content;
                threads << QThread::currentThread();
                // The count right after appending, under the mutex, gives each call its 1-based
                // number.
                call = int(contents.size());
            }
            if (call == 1) {
                entered.release();
                release.acquire();
            }
            // Failing calls report "refused" and return false without touching the file; the
            // others go through to writePrivateFile.
            if (failing.contains(call)) {
                *error = QStringLiteral("refused");
                return false;
            }
            return solv::system::writePrivateFile(path, content, error);
        };
    }
    // Counts every write attempt, refused ones included.
    int calls() {
        QMutexLocker lock(&mutex);
        return int(contents.size());
    }
};

enum class Kind { Bool, Int, Double, String, StringList };

// The final return is reached only for a value outside the enumeration.
bool set(PreferencesStore& store, const QString& key, Kind kind, const QVariant& value) {
    switch (kind) {
        case Kind::Bool:
            return done(store.setBool(key, value.toBool()));
        case Kind::Int:
            return done(store.setInt(key, value.toLongLong()));
        case Kind::Double:
            return done(store.setDouble(key, value.toDouble()));
        case Kind::String:
            return done(store.setString(key, value.toString()));
        case Kind::StringList:
            return done(store.setStringList(key, value.toStringList()));
    }
    return false;
}

// Which getters answer a value for the key.
QList<Kind> readableAs(const PreferencesStore& store, const QString& key) {
    QList<Kind> kinds;
    // Each getter's optional is empty when the key is missing or holds another type, so the list
    // shows exactly which types a stored value answers to.
    if (store.getBool(key)) kinds << Kind::Bool;
    if (store.getInt(key)) kinds << Kind::Int;
    if (store.getDouble(key)) kinds << Kind::Double;
    if (store.getString(key)) kinds << Kind::String;
    if (store.getStringList(key)) kinds << Kind::StringList;
    return kinds;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing QVERIFY here returns only from this helper, and the test slot carries on after it.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Keeps the permission bits together with the setuid, setgid and sticky bits, e.g. 0600 for owner
// read and write; -1 when stat fails.
int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

QStringList corruptCopies(const QString& folder) {
    // Sorted by name, for tests that expect exactly one copy or compare their contents.
    return QDir(folder).entryList({"shared_preferences.json.corrupt-*"}, QDir::Files, QDir::Name);
}

}  // namespace

// Lets Kind serve as a QTest data column.
Q_DECLARE_METATYPE(Kind)

class PreferencesStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(solv::testing::holdToFileModes()); }

    void init() {
        // Each test works in its own temporary folder, removed with it in cleanup.
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath("shared_preferences.json");
    }

    void cleanup() {
        // Give back write access that a test took away, so the folder can be removed.
        QFile::setPermissions(m_dir->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The file too, for tests that took away its read or write permission.
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_dir.reset();
    }

    void roundTripKeepsValueAndType_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QVariant>("value");
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        QTest::newRow("bool true") << Kind::Bool << QVariant(true);
        QTest::newRow("bool false") << Kind::Bool << QVariant(false);
        QTest::newRow("int 2") << Kind::Int << QVariant(qint64(2));
        QTest::newRow("int max") << Kind::Int << QVariant(kMax);
        QTest::newRow("int min") << Kind::Int << QVariant(kMin);
        // 2^53 + 1: the nearest double is 2^53, so an integer kept as a double would lose the last
        // digit.
        QTest::newRow("int beyond double precision") << Kind::Int << QVariant(qint64(9007199254740993));
        QTest::newRow("double 2.0") << Kind::Double << QVariant(2.0);
        QTest::newRow("double -0.0") << Kind::Double << QVariant(-0.0);
        QTest::newRow("double 0.1") << Kind::Double << QVariant(0.1);
        QTest::newRow("double huge") << Kind::Double << QVariant(1e300);
        QTest::newRow("double 2^63") << Kind::Double << QVariant(9223372036854775808.0);
        QTest::newRow("double subnormal")
            << Kind::Double << QVariant(std::numeric_limits<double>::denorm_min());
        // Text rows cover the empty string, escapes, a NUL character, non-ASCII letters, an emoji
        // and U+2028, plus text that looks like a number and must stay text.
        QTest::newRow("text empty") << Kind::String << QVariant(QString());
        QTest::newRow("text escapes") << Kind::String
                                      << QVariant(QString::fromUtf8("quote \" slash \\ nl \n tab \t nul ") +
                                                  QChar(0) + QString::fromUtf8(" ünï 😀 \u2028"));
        QTest::newRow("text that looks like a number") << Kind::String << QVariant(QStringLiteral("2.0"));
        QTest::newRow("list empty") << Kind::StringList << QVariant(QStringList());
        QTest::newRow("list of texts")
            << Kind::StringList << QVariant(QStringList{"", R"({"uid":"u1","path":"a/b"})", "ünï\n"});
    }

    void roundTripKeepsValueAndType() {
        QFETCH(Kind, kind);
        QFETCH(QVariant, value);
        // Spaces, dots and quotes in the key check that keys are escaped too.
        const QString key = QStringLiteral("accountLibrary.v1.owner \"x\".recents");
        {
            PreferencesStore writer(m_path);
            QVERIFY(set(writer, key, kind, value));
            QCOMPARE(readableAs(writer, key), QList<Kind>{kind});
        }
        PreferencesStore reader(m_path);
        QCOMPARE(reader.keys(), QStringList{key});
        QVERIFY(reader.containsKey(key));
        // Only the getter of the stored type answers; the others answer none.
        QCOMPARE(readableAs(reader, key), QList<Kind>{kind});
        switch (kind) {
            case Kind::Bool:
                QCOMPARE(*reader.getBool(key), value.toBool());
                break;
            case Kind::Int:
                QCOMPARE(*reader.getInt(key), value.toLongLong());
                break;
            case Kind::Double: {
                // Bitwise, so that -0.0 and the last digit count.
                const double expected = value.toDouble();
                const double actual = *reader.getDouble(key);
                QVERIFY2(std::memcmp(&expected, &actual, sizeof(double)) == 0,
                         qPrintable(QString::number(actual, 'g', 17)));
                break;
            }
            case Kind::String:
                QCOMPARE(*reader.getString(key), value.toString());
                break;
            case Kind::StringList: {
                QCOMPARE(*reader.getStringList(key), value.toStringList());
                QList<QByteArray> utf8;
                for (const QString& text : value.toStringList()) utf8.append(text.toUtf8());
                // The UTF-8 getter must give the same texts as UTF-8 bytes.
                QCOMPARE(*reader.getUtf8StringList(key), utf8);
                break;
            }
        }
    }

    void missingKeyAndRefusedDouble() {
        PreferencesStore store(m_path);
        QVERIFY(!store.containsKey("accessLocallySignedOut"));
        QCOMPARE(readableAs(store, "accessLocallySignedOut"), QList<Kind>{});
        QVERIFY(done(store.setDouble("d", 1.5)));
        // JSON has no form for these; the old value stays.
        QVERIFY(!done(store.setDouble("d", std::nan(""))));
        QVERIFY(!done(store.setDouble("d", std::numeric_limits<double>::infinity())));
        // NaN and infinity are refused, and 1.5 stays both in memory and in a second store's view
        // of the file.
        QCOMPARE(store.getDouble("d"), 1.5);
        QCOMPARE(PreferencesStore(m_path).getDouble("d"), 1.5);
    }

    void removeAndClear() {
        PreferencesStore store(m_path);
        QVERIFY(done(store.setString("telegramSessionString", "secret")));
        QVERIFY(done(store.setBool("accessLocallySignedOut", true)));
        QVERIFY(done(store.setStringList("solvantineDownloadHistory", {"a"})));

        QVERIFY(done(store.remove("telegramSessionString")));
        // Removing a key that was never set still succeeds.
        QVERIFY(done(store.remove("never-set")));
        QVERIFY(!store.containsKey("telegramSessionString"));
        const QStringList remaining{"accessLocallySignedOut", "solvantineDownloadHistory"};
        // keys() is expected in sorted order, not the order the keys were set.
        QCOMPARE(store.keys(), remaining);
        QCOMPARE(PreferencesStore(m_path).keys(), remaining);
        // The removed value is gone from the file's bytes, not just hidden.
        QVERIFY(!readAll(m_path).contains("secret"));

        QVERIFY(done(store.clear()));
        QCOMPARE(store.keys(), QStringList{});
        QCOMPARE(PreferencesStore(m_path).keys(), QStringList{});
        // clear leaves an empty file rather than deleting it.
        QVERIFY(QFile::exists(m_path));
    }

    void refusedWriteKeepsMemoryAndFile_data() {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("operation");
        for (const char* blocker : {"read-only folder", "folder replaced by a file"}) {
            for (const char* operation : {"set existing", "set new", "remove", "clear"}) {
                // Two blockers times four operations give eight rows.
                QTest::addRow("%s, %s", blocker, operation) << blocker << operation;
            }
        }
    }

    void refusedWriteKeepsMemoryAndFile() {
        QFETCH(QString, blocker);
        QFETCH(QString, operation);
        const QString folder = m_dir->filePath("prefs");
        // The store's folder does not exist yet; the first write creates it.
        PreferencesStore store(folder + "/shared_preferences.json");
        QVERIFY(done(store.setInt("count", 1)));
        QVERIFY(done(store.setStringList("list", {"x"})));
        QString written = folder + "/shared_preferences.json";
        const QByteArray before = readAll(written);

        if (blocker == "read-only folder") {
            // With only read and execute left, no file can be created or replaced in the folder.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else {
            // Nothing can create the folder while a file holds its name.
            QVERIFY(QDir(m_dir->path()).rename("prefs", "moved"));
            // The old file still exists under the renamed folder, so its bytes are checked there.
            written = m_dir->filePath("moved/shared_preferences.json");
            writeAll(folder, "not a folder");
        }

        bool answered = true;
        if (operation == "set existing") answered = done(store.setInt("count", 2));
        if (operation == "set new") answered = done(store.setString("telegramSessionString", "s"));
        if (operation == "remove") answered = done(store.remove("count"));
        if (operation == "clear") answered = done(store.clear());

        // Every operation must answer false and leave the keys, the value 1 and the file's bytes
        // as they were, with no leftover file beside it.
        QVERIFY(!answered);
        QCOMPARE(store.keys(), (QStringList{"count", "list"}));
        QCOMPARE(store.getInt("count"), 1);
        QCOMPARE(readAll(written), before);
        QCOMPARE(QDir(QFileInfo(written).path()).entryList(QDir::Files),
                 QStringList{"shared_preferences.json"});
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Setters made while a write is under way wait for the one write that follows it, which holds them
    // all in call order; none is read back before it is on disk. With `fail`, that write fails: each of its
    // setters answers false and memory and file stay as the first write left them.
    void settersDuringAWriteFoldIntoOne_data() {
        QTest::addColumn<bool>("fail");
        QTest::newRow("written") << false;
        QTest::newRow("refused") << true;
    }

    void settersDuringAWriteFoldIntoOne() {
        QFETCH(bool, fail);
        GatedWriter gate;
        // Call 2 is the single write that holds the four setters below.
        if (fail) gate.failing.insert(2);
        PreferencesStore store(m_path, gate.writer());

        QCoro::Task<bool> first = store.setInt("count", 1);
        // QTRY_VERIFY polls until the first write is inside the writer, and that write must be
        // running on another thread.
        QTRY_VERIFY(gate.entered.available() > 0);
        QVERIFY(gate.threads.first() != QThread::currentThread());
        QCoro::Task<bool> text = store.setString("telegramSessionString", "s");
        QCoro::Task<bool> list = store.setStringList("solvantineDownloadHistory", {"a", "b"});
        QCoro::Task<bool> removal = store.remove("count");
        QCoro::Task<bool> flag = store.setBool("accessLocallySignedOut", true);
        // Nothing is on disk yet, so nothing reads back.
        QVERIFY(store.keys().isEmpty());

        gate.release.release();
        QVERIFY(done(std::move(first)));
        const QByteArray afterFirst = readAll(m_path);
        // The file is indented by two spaces and ends with a newline.
        QCOMPARE(afterFirst, QByteArray("{\n  \"count\": 1\n}\n"));
        QCOMPARE(done(std::move(text)), !fail);
        QCOMPARE(done(std::move(list)), !fail);
        QCOMPARE(done(std::move(removal)), !fail);
        QCOMPARE(done(std::move(flag)), !fail);
        // Four setters made one write. They were applied in call order, so removing "count" after
        // it was set leaves it absent.
        QCOMPARE(gate.calls(), 2);
        QVERIFY(gate.threads.last() != QThread::currentThread());

        if (fail) {
            // After the refused write, memory matches the first write, and the next write builds
            // on the file's state, adding k beside count.
            QCOMPARE(store.keys(), QStringList{"count"});
            QCOMPARE(store.getInt("count"), 1);
            QCOMPARE(readAll(m_path), afterFirst);
            // The next write starts again from what is on disk.
            QVERIFY(done(store.setBool("k", true)));
            QCOMPARE(PreferencesStore(m_path).keys(), (QStringList{"count", "k"}));
            return;
        }
        const QStringList keys{"accessLocallySignedOut", "solvantineDownloadHistory",
                               "telegramSessionString"};
        QCOMPARE(store.keys(), keys);
        QCOMPARE(PreferencesStore(m_path).keys(), keys);
        QCOMPARE(store.getStringList("solvantineDownloadHistory"), (QStringList{"a", "b"}));
    }

    // Quitting flushes (the application's store is never destroyed); destroying a store does the same.
    void flushWritesEverythingQueued_data() {
        QTest::addColumn<bool>("byDestruction");
        QTest::newRow("flush") << false;
        QTest::newRow("destruction") << true;
    }

    void flushWritesEverythingQueued() {
        QFETCH(bool, byDestruction);
        GatedWriter gate;
        auto store = std::make_unique<PreferencesStore>(m_path, gate.writer());
        QCoro::Task<bool> first = store->setInt("count", 1);
        QTRY_VERIFY(gate.entered.available() > 0);
        QCoro::Task<bool> second = store->setString("telegramSessionString", "s");
        gate.release.release();
        // No event is handled from here on: the flush alone must finish both writes.
        if (byDestruction) {
            store.reset();
        } else {
            store->flush();
            QCOMPARE(store->keys(), (QStringList{"count", "telegramSessionString"}));
        }
        // Both writes are on disk after flushing, the queued one included.
        QCOMPARE(gate.calls(), 2);
        QCOMPARE(PreferencesStore(m_path).keys(), (QStringList{"count", "telegramSessionString"}));
        if (store) {
            QVERIFY(done(std::move(first)));
            QVERIFY(done(std::move(second)));
        }
    }

    void missingFolderIsCreated() {
        // Neither a nor b exists; the first write creates both levels.
        const QString nested = m_dir->filePath("a/b/shared_preferences.json");
        PreferencesStore store(nested);
        QVERIFY(done(store.setBool("k", true)));
        QCOMPARE(PreferencesStore(nested).getBool("k"), true);
    }

    void corruptFileIsMovedAside_data() {
        QTest::addColumn<QByteArray>("content");
        // The explicit length keeps the leading NUL byte in the content.
        QTest::newRow("not JSON") << QByteArray("\x00\xff garbage", 10);
        QTest::newRow("truncated") << QByteArray(R"({"a": 1, "b": ["x")");
        QTest::newRow("array at top level") << QByteArray(R"(["a", 1])");
        QTest::newRow("text at top level") << QByteArray(R"("a")");
        QTest::newRow("trailing text") << QByteArray(R"({"a": 1} {"b": 2})");
    }

    void corruptFileIsMovedAside() {
        QFETCH(QByteArray, content);
        writeAll(m_path, content);

        PreferencesStore store(m_path);
        QCOMPARE(store.keys(), QStringList{});
        // The damaged file is renamed, not deleted: the copy's name adds ".corrupt-" plus 8
        // digits, "T", 9 digits and "Z", and its bytes are kept as they were.
        QVERIFY(!QFile::exists(m_path));
        const QStringList copies = corruptCopies(m_dir->path());
        QCOMPARE(copies.size(), 1);
        QVERIFY(QRegularExpression(R"(^shared_preferences\.json\.corrupt-\d{8}T\d{9}Z$)")
                    .match(copies.first())
                    .hasMatch());
        QCOMPARE(readAll(m_dir->filePath(copies.first())), content);

        // The store starts empty and writes a fresh file in the original place.
        QVERIFY(done(store.setBool("k", true)));
        QCOMPARE(PreferencesStore(m_path).getBool("k"), true);
    }

    void corruptCopiesAreNeverOverwritten() {
        writeAll(m_path, "first");
        PreferencesStore store(m_path);
        writeAll(m_path, "second");
        // reload answers false on a damaged file and moves each new damaged version aside under
        // its own name.
        QVERIFY(!done(store.reload()));
        writeAll(m_path, "third");
        QVERIFY(!done(store.reload()));

        QStringList contents;
        for (const QString& name : corruptCopies(m_dir->path())) contents << readAll(m_dir->filePath(name));
        // Sorted, so the check does not depend on how the copies' names order.
        contents.sort();
        QCOMPARE(contents, (QStringList{"first", "second", "third"}));
    }

    void corruptFileThatCannotBeMovedIsNeverReplaced() {
        writeAll(m_path, "{broken");
        // A read-only folder keeps the damaged file from being moved aside.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        PreferencesStore store(m_path);
        QCOMPARE(store.keys(), QStringList{});

        // The store refuses to write over a file it could not keep a copy of, and does not keep
        // the value in memory.
        QVERIFY(!done(store.setBool("k", true)));
        QVERIFY(!store.containsKey("k"));
        QCOMPARE(readAll(m_path), QByteArray("{broken"));

        // Once the folder is writable, the first write moves the damaged file aside.
        QVERIFY(QFile::setPermissions(
            m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(done(store.setBool("k", true)));
        const QStringList copies = corruptCopies(m_dir->path());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(m_dir->filePath(copies.first())), QByteArray("{broken"));
    }

    void unreadableFileIsNeverReplaced() {
        {
            PreferencesStore writer(m_path);
            QVERIFY(done(writer.setString("telegramSessionString", "s")));
        }
        const QByteArray before = readAll(m_path);
        // No permissions at all, so the existing file cannot be read.
        QVERIFY(QFile::setPermissions(m_path, QFileDevice::Permissions()));

        PreferencesStore store(m_path);
        QCOMPARE(store.keys(), QStringList{});
        // Without knowing the file's content, every write is refused rather than replacing it.
        QVERIFY(!done(store.setBool("k", true)));
        QVERIFY(!done(store.clear()));
        QVERIFY(!done(store.remove("telegramSessionString")));

        QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(readAll(m_path), before);
        // Once the file is readable again, reload picks up its earlier value and writes succeed.
        QVERIFY(done(store.reload()));
        QCOMPARE(store.getString("telegramSessionString"), QString("s"));
        QVERIFY(done(store.setBool("k", true)));
    }

    void foreignEntriesAreReadByTypeAndKeptVerbatim() {
        writeAll(m_path, R"({
            "i": -7, "d": 1e2, "f": 2.50, "b": false, "s": "t", "l": ["x"],
            "null": null, "object": {"x": 2.0, "y": [1, "two"]}, "mixed": [1, "a"],
            "big": 123456789012345678901234567890
        })");
        PreferencesStore store(m_path);
        // 1e2 reads as the double 100.0. The 30-digit number fits no qint64, so it reads only as a
        // double. The null, the object and the mixed list are present but answer no getter.
        QCOMPARE(store.getInt("i"), -7);
        QCOMPARE(store.getDouble("d"), 100.0);
        QCOMPARE(store.getDouble("f"), 2.5);
        QCOMPARE(store.getBool("b"), false);
        QCOMPARE(store.getStringList("l"), QStringList{"x"});
        QCOMPARE(store.getDouble("big"), 123456789012345678901234567890.0);
        for (const char* key : {"null", "object", "mixed"}) {
            QVERIFY(store.containsKey(key));
            QCOMPARE(readableAs(store, key), QList<Kind>{});
        }

        QVERIFY(done(store.setString("s", "u")));
        const QByteArray rewritten = readAll(m_path);
        // Rewriting the file keeps entries it cannot type in their original text, "2.0" and
        // spacing included.
        QVERIFY2(rewritten.contains(R"("object": {"x": 2.0, "y": [1, "two"]})"), rewritten.constData());
        QVERIFY(rewritten.contains(R"("mixed": [1, "a"])"));
        QVERIFY(rewritten.contains(R"("null": null)"));
        PreferencesStore reader(m_path);
        // All ten entries survive: the seven typed ones and the three foreign ones.
        QCOMPARE(reader.keys().size(), 10);
        QCOMPARE(reader.getString("s"), QString("u"));
        QCOMPARE(reader.getDouble("d"), 100.0);

        QVERIFY(done(store.remove("object")));
        QVERIFY(!PreferencesStore(m_path).containsKey("object"));
    }

    void reloadSeesExternalChanges() {
        PreferencesStore first(m_path);
        PreferencesStore second(m_path);
        QVERIFY(done(first.setStringList("vpsDocumentPendingWrites.v1", {"a"})));
        QVERIFY(done(second.setBool("accessLocallySignedOut", true)));
        // Each store writes its whole view from memory, so the first store still lacks the key the
        // second one set.
        QVERIFY(!first.containsKey("accessLocallySignedOut"));

        QVERIFY(done(first.reload()));
        QCOMPARE(first.getBool("accessLocallySignedOut"), true);
        // The second store wrote its own view over the first one's list.
        QVERIFY(!first.containsKey("vpsDocumentPendingWrites.v1"));

        QVERIFY(QFile::remove(m_path));
        // A missing file is not an error for reload; it simply leaves no keys.
        QVERIFY(done(first.reload()));
        QCOMPARE(first.keys(), QStringList{});
    }

    // A list under a key kept on disk is read back from the file the store wrote or read, not from
    // memory: the file changed in place (same length) makes it unreadable instead of read wrongly, and
    // no write goes out without it. A file renamed over the store's one changes nothing it reads.
    void keptListsAreReadFromTheFile_data() {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("written by the store") << false;
        QTest::newRow("loaded from the file") << true;
    }

    void keptListsAreReadFromTheFile() {
        QFETCH(bool, loaded);
        const QString key = QStringLiteral("solvantineDownloadHistory");
        // The history holds JSON-like text with non-ASCII letters, a 4000-character run of p and
        // an empty string.
        const QStringList history{R"({"title":"ünï","path":"/v/a.vesk"})", QString(4000, u'p'), ""};
        const QSet<QString> kept{key};
        std::optional<PreferencesStore> store;
        // No custom writer is given; the set names the keys whose lists are kept on disk.
        store.emplace(m_path, PreferencesStore::FileWriter{}, kept);
        if (loaded) {
            PreferencesStore writer(m_path);
            QVERIFY(done(writer.setStringList(key, history)));
            QVERIFY(done(writer.setInt("count", 1)));
            // In the loaded row the store is recreated after another store wrote the file, so it
            // starts from reading it.
            store.emplace(m_path, PreferencesStore::FileWriter{}, kept);
        } else {
            QVERIFY(done(store->setStringList(key, history)));
            QVERIFY(done(store->setInt("count", 1)));
        }
        QCOMPARE(store->getStringList(key), history);
        // The asynchronous readers read the list from the file and must match the getter.
        QCOMPARE(solv::testing::waitFor(store->readStringList(key)), history);
        QCOMPARE(solv::testing::waitFor(store->readUtf8StringList(key))->value(0),
                 history.at(0).toUtf8());
        QCOMPARE(readableAs(*store, key), QList<Kind>{Kind::StringList});

        // Another store replaces the file whole: the first one still reads its own.
        {
            PreferencesStore other(m_path);
            QVERIFY(done(other.setStringList(key, {"other"})));
        }
        QCOMPARE(solv::testing::waitFor(store->readStringList(key)), history);
        // The store's next write still carries its own history over the other store's list.
        QVERIFY(done(store->setBool("k", true)));
        QCOMPARE(PreferencesStore(m_path).getStringList(key), history);

        // Changed in place, the list is no longer there: none, and writes refused.
        QByteArray text = readAll(m_path);
        // The first run of four p is the start of the 4000-character element, since the first
        // element's "path" has only one p.
        const qsizetype at = text.indexOf("pppp");
        QVERIFY(at > 0);
        text[at] = 'q';
        {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(at));
            QCOMPARE(file.write("q"), 1);
        }
        QVERIFY(!store->getStringList(key));
        QVERIFY(!solv::testing::waitFor(store->readStringList(key)));
        // The refused write leaves the file exactly as changed.
        QVERIFY(!done(store->setBool("k", false)));
        QCOMPARE(readAll(m_path), text);
        // A reload reads what the file now holds.
        QVERIFY(done(store->reload()));
        // After reload, the second element starts with q.
        QCOMPARE(store->getStringList(key)->value(1), QString(4000, u'p').replace(0, 1, u'q'));
    }

    void fileIsPrivate() {
        writeAll(m_path, "{}");
        // Existing mode 0644: read for group and others as well as the owner.
        QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
        PreferencesStore store(m_path);
        QVERIFY(done(store.setString("telegramSessionString", "s")));
        // The write tightens the mode to 0600, and a file created in a new folder gets 0600 too.
        QCOMPARE(modeOf(m_path), 0600);

        const QString fresh = m_dir->filePath("fresh/shared_preferences.json");
        PreferencesStore other(fresh);
        QVERIFY(done(other.setBool("k", true)));
        QCOMPARE(modeOf(fresh), 0600);
    }

    void applicationStoreLivesInTheApplicationFolder() {
        // defaultFilePath follows XDG_DATA_HOME and places the file in the application's own
        // folder under it.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath("data")));
        const QString expected = m_dir->filePath("data/com.solvantine.desktop/shared_preferences.json");
        QCOMPARE(PreferencesStore::defaultFilePath(), expected);
        PreferencesStore store(PreferencesStore::defaultFilePath());
        QVERIFY(done(store.setBool("accessLocallySignedOut", true)));
        QCOMPARE(PreferencesStore(expected).getBool("accessLocallySignedOut"), true);
    }

private:
    // Replaced in init and reset in cleanup, which removes the folder with everything the test
    // left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(PreferencesStoreTest)
#include "preferences_store_test.moc"
