#include "platform/preferences/preferences_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <deque>

#include "platform/async/promise.h"

#include "platform/system/app_folders.h"
#include "platform/system/private_file.h"

namespace solv::preferences {

namespace {

Q_LOGGING_CATEGORY(lcPreferences, "solv.preferences")

constexpr const char* kFileName = "shared_preferences.json";

// Qt's JSON model folds 2.0 into the integer 2 (and -0.0 into 0), so numbers are classified from their
// text: the file keeps integers and doubles apart. This walks the members of a top-level object that
// QJsonDocument has already accepted, yielding each key and value as raw JSON text.
class MemberScanner {
public:
    explicit MemberScanner(const QByteArray& text) : m_text(text) {}

    bool begin() {
        skipSpace();
        if (!take('{')) return false;
        skipSpace();
        m_done = take('}');
        return true;
    }

    // False at the end of the object or on text it does not understand.
    bool next(QByteArray* key, QByteArray* value) {
        if (m_done) return false;
        const qsizetype keyStart = m_pos;
        if (!skipString()) return false;
        *key = m_text.mid(keyStart, m_pos - keyStart);
        skipSpace();
        if (!take(':')) return false;
        skipSpace();
        const qsizetype valueStart = m_pos;
        if (!skipValue()) return false;
        *value = m_text.mid(valueStart, m_pos - valueStart);
        skipSpace();
        if (take(',')) {
            skipSpace();
        } else if (take('}')) {
            m_done = true;
        } else {
            return false;
        }
        return true;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text.at(m_pos); }
    bool take(char c) {
        if (atEnd() || peek() != c) return false;
        ++m_pos;
        return true;
    }
    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++m_pos;
    }
    bool skipString() {
        if (!take('"')) return false;
        while (!atEnd()) {
            const char c = m_text.at(m_pos++);
            if (c == '\\') {
                ++m_pos;
            } else if (c == '"') {
                return true;
            }
        }
        return false;
    }
    bool skipValue() {
        if (atEnd()) return false;
        if (peek() == '"') return skipString();
        if (peek() == '{' || peek() == '[') {
            int depth = 0;
            while (!atEnd()) {
                const char c = peek();
                if (c == '"') {
                    if (!skipString()) return false;
                    continue;
                }
                ++m_pos;
                if (c == '{' || c == '[') ++depth;
                if (c == '}' || c == ']') --depth;
                if (depth == 0) return true;
            }
            return false;
        }
        const qsizetype start = m_pos;
        while (!atEnd() && !QByteArrayView(",}] \t\r\n").contains(peek())) ++m_pos;
        return m_pos > start;
    }

    const QByteArray& m_text;
    qsizetype m_pos = 0;
    bool m_done = false;
};

// The conversion reserves three bytes a character: what is kept holds only what it uses.
QByteArray compactUtf8(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.squeeze();
    return bytes;
}

QJsonValue parseValue(const QByteArray& raw) {
    return QJsonDocument::fromJson("[" + raw + "]").array().at(0);
}

// The single element of a compact one-element array, as JSON text.
QByteArray toJsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray doubleText(double value) {
    if (value == 0 && std::signbit(value)) return "-0.0";  // QByteArray::number drops the sign
    QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains('.') && !text.contains('e')) text += ".0";
    return text;
}

}  // namespace

struct PreferencesStore::State {
    // What one file operation on the worker starts from and ends with.
    struct Job {
        bool reload = false;
        // A write: the whole new content, and whether the damaged file must go aside first.
        Map next;
        bool moveAsideFirst = false;
        QList<async::Promise<bool>> answers;
        // Filled in on the worker; read on the UI thread once it has ended.
        bool ok = false;
        bool movedAside = false;
        Map loaded;
        bool unreadable = false;
        bool corruptInPlace = false;
    };
    // Setters queued while a write is under way, folded into the next single write; or one reload.
    struct Batch {
        bool reload = false;
        // Each applies one setter's change and says whether it changed anything.
        QList<std::function<bool(Map&)>> changes;
        QList<async::Promise<bool>> answers;
    };

    State(QString path, FileWriter writeFile) : path(std::move(path)), writer(std::move(writeFile)) {
        // One thread: writes reach the disk in the order they were made.
        pool.setMaxThreadCount(1);
    }

    static QCoro::Task<bool> enqueue(const std::shared_ptr<State>& state, std::function<bool(Map&)> change);
    static QCoro::Task<bool> enqueueReload(const std::shared_ptr<State>& state);
    static void schedulePump(const std::shared_ptr<State>& state);
    // Starts the next file operation when none is under way; `wait` runs them all here, to the end.
    static void pump(const std::shared_ptr<State>& state, bool wait);
    static void run(const QString& path, const FileWriter& writer, Job& job);
    static void flush(const std::shared_ptr<State>& state);
    void complete(const std::shared_ptr<Job>& job);

    static QByteArray serialize(const Map& map);
    static bool moveCorruptFileAside(const QString& path);
    // Reads the file into `job.loaded`; a file that does not parse is moved aside.
    static bool load(const QString& path, Job& job);

    const QString path;
    const FileWriter writer;
    Map values;
    // The file exists but could not be read: writing would replace content we never saw.
    bool unreadable = false;
    // The file could not be parsed and is still in place: it is moved aside before the first write.
    bool corruptInPlace = false;
    std::deque<Batch> queue;
    std::shared_ptr<Job> inFlight;
    bool pumpScheduled = false;
    QThreadPool pool;
};

QCoro::Task<bool> PreferencesStore::State::enqueue(const std::shared_ptr<State>& state,
                                                   std::function<bool(Map&)> change) {
    if (state->queue.empty() || state->queue.back().reload) state->queue.emplace_back();
    Batch& batch = state->queue.back();
    const async::Promise<bool> answer;
    batch.changes.append(std::move(change));
    batch.answers.append(answer);
    schedulePump(state);
    return answer.wait();
}

QCoro::Task<bool> PreferencesStore::State::enqueueReload(const std::shared_ptr<State>& state) {
    Batch batch;
    batch.reload = true;
    const async::Promise<bool> answer;
    batch.answers.append(answer);
    state->queue.push_back(std::move(batch));
    schedulePump(state);
    return answer.wait();
}

void PreferencesStore::State::schedulePump(const std::shared_ptr<State>& state) {
    // From the event loop, so that setters called in one go share one write.
    if (state->pumpScheduled) return;
    state->pumpScheduled = true;
    std::weak_ptr<State> weak = state;
    async::detail::runSoon([weak] {
        const std::shared_ptr<State> alive = weak.lock();
        if (!alive) return;
        alive->pumpScheduled = false;
        pump(alive, false);
    });
}

void PreferencesStore::State::pump(const std::shared_ptr<State>& state, bool wait) {
    const bool threaded = !wait && QCoreApplication::instance() != nullptr;
    while (!state->inFlight && !state->queue.empty()) {
        Batch batch = std::move(state->queue.front());
        state->queue.pop_front();
        auto job = std::make_shared<Job>();
        job->reload = batch.reload;
        job->answers = std::move(batch.answers);
        if (!batch.reload) {
            if (state->unreadable) {
                for (const auto& answer : std::as_const(job->answers)) answer.setValue(false);
                continue;
            }
            Map next = state->values;
            bool changed = false;
            for (const auto& change : std::as_const(batch.changes)) changed = change(next) || changed;
            if (!changed) {
                for (const auto& answer : std::as_const(job->answers)) answer.setValue(true);
                continue;
            }
            job->next = std::move(next);
            job->moveAsideFirst = state->corruptInPlace;
        }
        state->inFlight = job;
        if (!threaded) {
            run(state->path, state->writer, *job);
            state->complete(job);
            continue;
        }
        std::weak_ptr<State> weak = state;
        state->pool.start([weak, job, path = state->path, writer = state->writer] {
            run(path, writer, *job);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, job] {
                    const std::shared_ptr<State> alive = weak.lock();
                    if (!alive || alive->inFlight != job) return;  // flushed meanwhile
                    alive->complete(job);
                    pump(alive, false);
                },
                Qt::QueuedConnection);
        });
    }
}

void PreferencesStore::State::run(const QString& path, const FileWriter& writer, Job& job) {
    if (job.reload) {
        job.ok = load(path, job);
        return;
    }
    if (job.moveAsideFirst) {
        if (!moveCorruptFileAside(path)) return;
        job.movedAside = true;
    }
    QString error;
    const QByteArray text = serialize(job.next);
    job.ok = writer ? writer(path, text, &error) : system::writePrivateFile(path, text, &error);
    if (!job.ok) qCWarning(lcPreferences) << "cannot write" << path << error;
}

void PreferencesStore::State::complete(const std::shared_ptr<Job>& job) {
    inFlight.reset();
    if (job->reload) {
        values = std::move(job->loaded);
        unreadable = job->unreadable;
        corruptInPlace = job->corruptInPlace;
    } else {
        if (job->movedAside) corruptInPlace = false;
        if (job->ok) values = std::move(job->next);
    }
    for (const auto& answer : std::as_const(job->answers)) answer.setValue(job->ok);
}

void PreferencesStore::flush() {
    State::flush(m_state);
}

void PreferencesStore::State::flush(const std::shared_ptr<State>& state) {
    for (;;) {
        if (const std::shared_ptr<Job> job = state->inFlight) {
            state->pool.waitForDone();
            state->complete(job);
            continue;
        }
        if (state->queue.empty()) return;
        pump(state, true);
    }
}

QByteArray PreferencesStore::State::serialize(const Map& map) {
    QByteArray text = "{";
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        text += it == map.cbegin() ? "\n  " : ",\n  ";
        text += toJsonText(it.key());
        text += ": ";
        std::visit(
            [&text](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, bool>) {
                    text += value ? "true" : "false";
                } else if constexpr (std::is_same_v<T, qint64>) {
                    text += QByteArray::number(value);
                } else if constexpr (std::is_same_v<T, double>) {
                    text += doubleText(value);
                } else if constexpr (std::is_same_v<T, QString>) {
                    text += toJsonText(value);
                } else if constexpr (std::is_same_v<T, Utf8List>) {
                    QJsonArray array;
                    for (const QByteArray& item : value.items) array.append(QString::fromUtf8(item));
                    text += QJsonDocument(array).toJson(QJsonDocument::Compact);
                } else {
                    text += value.text;
                }
            },
            it.value());
    }
    text += map.isEmpty() ? "}\n" : "\n}\n";
    return text;
}

QString PreferencesStore::defaultFilePath() {
    return QDir(system::applicationSupportDirectory()).filePath(kFileName);
}

PreferencesStore::PreferencesStore(QString filePath, FileWriter writer)
    : m_filePath(std::move(filePath)), m_state(std::make_shared<State>(m_filePath, std::move(writer))) {
    // The first read is made here, before anything can ask.
    State::Job job;
    job.reload = true;
    State::load(m_filePath, job);
    m_state->values = std::move(job.loaded);
    m_state->unreadable = job.unreadable;
    m_state->corruptInPlace = job.corruptInPlace;
    // Quitting waits for the last write: the application's store is never destroyed.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        std::weak_ptr<State> weak = m_state;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak] {
            if (const std::shared_ptr<State> state = weak.lock()) State::flush(state);
        });
    }
}

PreferencesStore::~PreferencesStore() {
    flush();
}

bool PreferencesStore::containsKey(const QString& key) const {
    return m_state->values.contains(key);
}

QStringList PreferencesStore::keys() const {
    return m_state->values.keys();
}

template <typename T>
std::optional<T> PreferencesStore::get(const QString& key) const {
    const auto it = m_state->values.constFind(key);
    if (it == m_state->values.cend()) return std::nullopt;
    if (const T* value = std::get_if<T>(&it.value())) return *value;
    return std::nullopt;
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
    return get<bool>(key);
}
std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
    return get<qint64>(key);
}
std::optional<double> PreferencesStore::getDouble(const QString& key) const {
    return get<double>(key);
}
std::optional<QString> PreferencesStore::getString(const QString& key) const {
    return get<QString>(key);
}
std::optional<QList<QByteArray>> PreferencesStore::getUtf8StringList(const QString& key) const {
    std::optional<Utf8List> list = get<Utf8List>(key);
    if (!list) return std::nullopt;
    return std::move(list->items);
}
std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
    const std::optional<Utf8List> list = get<Utf8List>(key);
    if (!list) return std::nullopt;
    QStringList texts;
    texts.reserve(list->items.size());
    for (const QByteArray& item : list->items) texts.append(QString::fromUtf8(item));
    return texts;
}

namespace {

QCoro::Task<bool> answered(bool value) {
    co_return value;
}

}  // namespace

QCoro::Task<bool> PreferencesStore::setBool(const QString& key, bool value) {
    return put(key, value);
}
QCoro::Task<bool> PreferencesStore::setInt(const QString& key, qint64 value) {
    return put(key, value);
}
QCoro::Task<bool> PreferencesStore::setDouble(const QString& key, double value) {
    if (!std::isfinite(value)) return answered(false);
    return put(key, value);
}
QCoro::Task<bool> PreferencesStore::setString(const QString& key, const QString& value) {
    return put(key, value);
}
QCoro::Task<bool> PreferencesStore::setStringList(const QString& key, const QStringList& value) {
    Utf8List list;
    list.items.reserve(value.size());
    for (const QString& text : value) list.items.append(compactUtf8(text));
    return put(key, std::move(list));
}

QCoro::Task<bool> PreferencesStore::remove(const QString& key) {
    return State::enqueue(m_state, [key](Map& map) { return map.remove(key) > 0; });
}

QCoro::Task<bool> PreferencesStore::clear() {
    // Written even when already empty: the file then holds no leftover either.
    return State::enqueue(m_state, [](Map& map) {
        map.clear();
        return true;
    });
}

QCoro::Task<bool> PreferencesStore::put(const QString& key, Value value) {
    return State::enqueue(m_state, [key, value = std::move(value)](Map& map) {
        map.insert(key, value);
        return true;
    });
}

QCoro::Task<bool> PreferencesStore::reload() {
    return State::enqueueReload(m_state);
}

bool PreferencesStore::State::load(const QString& path, Job& job) {
    job.loaded.clear();
    job.unreadable = false;
    job.corruptInPlace = false;

    QFile file(path);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPreferences) << "cannot read" << path << file.errorString();
        job.unreadable = true;
        return false;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcPreferences) << "cannot read" << path << file.errorString();
        job.unreadable = true;
        return false;
    }
    file.close();
    if (text.trimmed().isEmpty()) return true;

    Map values;
    bool valid = QJsonDocument::fromJson(text).isObject();
    MemberScanner scanner(text);
    valid = valid && scanner.begin();
    QByteArray rawKey;
    QByteArray raw;
    while (valid && scanner.next(&rawKey, &raw)) {
        const QString key = parseValue(rawKey).toString();
        const QJsonValue value = parseValue(raw);
        if (value.isBool()) {
            values.insert(key, value.toBool());
        } else if (value.isDouble()) {
            bool ok = false;
            const bool integral = !raw.contains('.') && !raw.contains('e') && !raw.contains('E');
            const qint64 integer = integral ? raw.toLongLong(&ok) : 0;
            if (ok) {
                values.insert(key, integer);
            } else {
                values.insert(key, raw.toDouble());
            }
        } else if (value.isString()) {
            values.insert(key, value.toString());
        } else if (const QJsonArray array = value.toArray();
                   value.isArray() && std::all_of(array.begin(), array.end(), [](const QJsonValue& element) {
                       return element.isString();
                   })) {
            Utf8List list;
            list.items.reserve(array.size());
            for (const QJsonValue& element : array) list.items.append(compactUtf8(element.toString()));
            values.insert(key, std::move(list));
        } else {
            values.insert(key, RawJson{raw});
        }
    }
    if (!valid) {
        qCWarning(lcPreferences) << "cannot parse" << path << "- starting empty";
        job.corruptInPlace = !moveCorruptFileAside(path);
        return false;
    }
    job.loaded = std::move(values);
    return true;
}

bool PreferencesStore::State::moveCorruptFileAside(const QString& path) {
    // Never overwrite an earlier copy: it may be the only one of someone's data.
    const QString base = path + ".corrupt-" +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = attempt == 0 ? base : base + '-' + QString::number(attempt);
        if (QFileInfo::exists(target)) continue;
        QFile file(path);
        if (file.rename(target)) return true;
        if (QFileInfo::exists(target)) continue;
        qCWarning(lcPreferences) << "cannot move aside" << path << file.errorString();
        return false;
    }
    return false;
}

}  // namespace solv::preferences
