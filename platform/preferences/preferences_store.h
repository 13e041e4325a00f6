// Key-value preferences kept in one JSON file per user.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace solv::preferences {

// A persistent map of key -> bool, integer, double, text or list of texts.
//
// Every setter rewrites the whole file atomically (temporary file, fsync, rename, mode 0600) and changes the
// in-memory map only after the file is in place, so a setter answering false leaves both memory and file as
// they were. Getters answer none for a missing key and for a value of another type. Entries of a type this
// store does not produce are kept as they are on every rewrite.
//
// Values may hold secrets: nothing here logs keys or values.
//
// Not thread-safe: the store is used from the UI thread only.
class PreferencesStore {
public:
    // "shared_preferences.json" in the application support folder: the file of the application's store.
    static QString defaultFilePath();

    // A store over the given file, loaded at once.
    explicit PreferencesStore(QString filePath);

    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    QString filePath() const { return m_filePath; }

    bool containsKey(const QString& key) const;
    QStringList keys() const;  // sorted

    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Each answers true once the new content is on disk. A double that JSON cannot hold (NaN, infinity) is
    // refused.
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);
    bool setString(const QString& key, const QString& value);
    bool setStringList(const QString& key, const QStringList& value);
    bool remove(const QString& key);
    bool clear();

    // Re-reads the file. Answers true when the store now mirrors the file (a missing file reads as empty);
    // false when the file could not be read (the store is then empty and refuses writes until a reload
    // succeeds, so an unreadable file is never replaced) or could not be parsed (it is moved aside and the
    // store starts empty).
    bool reload();

private:
    // An entry of a type the store does not produce, kept as its JSON text.
    struct RawJson {
        QByteArray text;
    };
    using Value = std::variant<bool, qint64, double, QString, QStringList, RawJson>;
    using Map = QMap<QString, Value>;

    template <typename T>
    std::optional<T> get(const QString& key) const;
    bool put(const QString& key, Value value);
    bool commit(Map next);
    bool writeFile(const Map& map);
    bool moveCorruptFileAside();

    QString m_filePath;
    Map m_values;
    // The file exists but could not be read: writing would replace content we never saw.
    bool m_unreadable = false;
    // The file could not be parsed and is still in place: it is moved aside before the first write.
    bool m_corruptInPlace = false;
};

}  // namespace solv::preferences
