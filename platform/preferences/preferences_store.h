// Key-value preferences kept in one JSON file per user.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace solv::preferences {

// A persistent map of key -> bool, integer, double, text or list of texts.
//
// Writes rewrite the whole file atomically (temporary file, fsync, rename, mode 0600) on a worker thread of
// the store's own, so no frame waits on the disk. Setters called while a write is under way are folded into
// the next single write, and each answers once that write has ended. The in-memory map changes only after
// the file is in place, so a setter answering false leaves both memory and file as they were; getters answer
// from memory, and see a setter's value once it has answered true. Getters answer none for a missing key and
// for a value of another type. Entries of a type this store does not produce are kept as they are on every
// rewrite.
//
// String lists under the keys named as kept on disk (the download history, thumbnails and all) are not
// held in memory once the file holds them: the store keeps the file it last read or wrote open and reads
// such a list back from it when asked. A rename over the file leaves that open copy as it was.
//
// Values may hold secrets: nothing here logs keys or values.
//
// Not thread-safe: the store is used from the UI thread only; only its file work runs elsewhere.
class PreferencesStore {
public:
    // Replaces the file with the content (atomically, mode 0600); false with the reason when it failed, the
    // old file then being as it was. Runs on the store's worker thread.
    using FileWriter = std::function<bool(const QString& path, const QByteArray& content, QString* error)>;

    // "shared_preferences.json" in the application support folder: the file of the application's store.
    static QString defaultFilePath();

    // A store over the given file, loaded at once. Without a writer, files are written by
    // system::writePrivateFile; a writer must replace the file, never change it in place.
    explicit PreferencesStore(QString filePath, FileWriter writer = {}, QSet<QString> keptOnDisk = {});
    // Waits for every queued write (flush).
    ~PreferencesStore();

    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    QString filePath() const { return m_filePath; }

    bool containsKey(const QString& key) const;
    QStringList keys() const;  // sorted

    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    // A list kept on disk is read from the file here, which waits on the disk: the UI thread reads
    // those with the read... forms below.
    std::optional<QStringList> getStringList(const QString& key) const;
    // The same items as UTF-8, shared and not converted: a long list is turned into text where it is
    // read, off the UI thread.
    std::optional<QList<QByteArray>> getUtf8StringList(const QString& key) const;

    // What the getters answer at the call, with a list kept on disk read and converted on the pool.
    QCoro::Task<std::optional<QStringList>> readStringList(const QString& key) const;
    QCoro::Task<std::optional<QList<QByteArray>>> readUtf8StringList(const QString& key) const;

    // Each is queued at once, in call order, and answers true once the new content is on disk, false when
    // that write failed. A double that JSON cannot hold (NaN, infinity) is refused. A change that changes
    // nothing (removing a missing key) writes nothing.
    QCoro::Task<bool> setBool(const QString& key, bool value);
    QCoro::Task<bool> setInt(const QString& key, qint64 value);
    QCoro::Task<bool> setDouble(const QString& key, double value);
    QCoro::Task<bool> setString(const QString& key, const QString& value);
    QCoro::Task<bool> setStringList(const QString& key, const QStringList& value);
    QCoro::Task<bool> remove(const QString& key);
    QCoro::Task<bool> clear();

    // Re-reads the file, after every write queued before it. Answers true when the store now mirrors the file
    // (a missing file reads as empty); false when the file could not be read (the store is then empty and
    // refuses writes until a reload succeeds, so an unreadable file is never replaced) or could not be parsed
    // (it is moved aside and the store starts empty).
    QCoro::Task<bool> reload();

    // Blocks until every queued write and reload has ended; for quitting, where nothing may be lost.
    void flush();

private:
    // An entry of a type the store does not produce, kept as its JSON text.
    struct RawJson {
        QByteArray text;
    };
    // A string list, kept as UTF-8: the long ones (the download history, thumbnails and all) would
    // take twice the memory as UTF-16 text for as long as the store lives.
    struct Utf8List {
        QList<QByteArray> items;
    };
    struct OpenFile;
    // A string list kept on disk: where its JSON text lies in a file the store wrote or read, and a
    // hash of that text, so that a file changed in place is never read as the list.
    struct OnDisk {
        std::shared_ptr<OpenFile> file;
        qint64 offset = 0;
        qint64 length = 0;
        std::size_t hash = 0;
    };
    using Value = std::variant<bool, qint64, double, QString, Utf8List, RawJson, OnDisk>;
    using Map = QMap<QString, Value>;
    struct State;

    template <typename T>
    std::optional<T> get(const QString& key) const;
    // The list read back from its file; none when the file no longer holds it.
    static std::optional<QList<QByteArray>> readBack(const OnDisk& list);
    QCoro::Task<bool> put(const QString& key, Value value);

    QString m_filePath;
    // Shared with the worker's hand-back, which may arrive after the store is gone.
    std::shared_ptr<State> m_state;
};

}  // namespace solv::preferences
