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
#include <QMutex>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <deque>

#include "platform/async/promise.h"
#include "platform/async/worker.h"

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

    // False at the end of the object or on text it does not understand. `valueOffset` is where the
    // value starts in the text.
    bool next(QByteArray* key, QByteArray* value, qsizetype* valueOffset) {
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
        *valueOffset = valueStart;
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

QList<QByteArray> utf8Items(const QJsonArray& array) {
    QList<QByteArray> items;
    items.reserve(array.size());
    for (const QJsonValue& element : array) items.append(compactUtf8(element.toString()));
    return items;
}

bool allStrings(const QJsonArray& array) {
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& element) { return element.isString(); });
}

std::size_t textHash(QByteArrayView text) {
    return qHashBits(text.data(), size_t(text.size()));
}

template <typename T>
QCoro::Task<T> ready(T value) {
    co_return value;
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

// Unbuffered, so that it holds nothing of the file in memory; one read at a time, from any thread.
struct PreferencesStore::OpenFile {
    explicit OpenFile(const QString& path) : file(path) {}

    bool open() { return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    // The text of a list kept on disk, when the file still holds it.
    std::optional<QByteArray> text(const OnDisk& list) {
        QByteArray bytes;
        {
            QMutexLocker lock(&mutex);
            if (!file.seek(list.offset)) return std::nullopt;
            bytes = file.read(list.length);
        }
        if (bytes.size() != list.length || textHash(bytes) != list.hash) {
            qCWarning(lcPreferences) << "a list kept on disk is no longer in" << file.fileName();
            return std::nullopt;
        }
        return bytes;
    }

    QFile file;
    QMutex mutex;
};

struct PreferencesStore::State {
    // Where a list to keep on disk lies in a file's text.
    struct Span {
        QString key;
        qint64 offset = 0;
        qint64 length = 0;
    };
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

    State(QString path, FileWriter writeFile, QSet<QString> keep)
        : path(std::move(path)), writer(std::move(writeFile)), keptOnDisk(std::move(keep)) {
        // One thread: writes reach the disk in the order they were made.
        pool.setMaxThreadCount(1);
    }

    static QCoro::Task<bool> enqueue(const std::shared_ptr<State>& state, std::function<bool(Map&)> change);
    static QCoro::Task<bool> enqueueReload(const std::shared_ptr<State>& state);
    static void schedulePump(const std::shared_ptr<State>& state);
    // Starts the next file operation when none is under way; `wait` runs them all here, to the end.
    static void pump(const std::shared_ptr<State>& state, bool wait);
    static void run(const QString& path, const FileWriter& writer, const QSet<QString>& keep, Job& job);
    static void flush(const std::shared_ptr<State>& state);
    void complete(const std::shared_ptr<Job>& job);

    // The file's text, and where the lists to keep on disk lie in it; none when a list kept on disk could
    // not be read back.
    static std::optional<QByteArray> serialize(const Map& map, const QSet<QString>& keep, QList<Span>* spans);
    // Once `text` is in place at `path`: the lists at `spans` in `map` are read from there from now on.
    static void keepOnDisk(const QString& path, const QByteArray& text, const QList<Span>& spans, Map& map);
    static bool moveCorruptFileAside(const QString& path);
    // Reads the file into `job.loaded`; a file that does not parse is moved aside.
    static bool load(const QString& path, const QSet<QString>& keep, Job& job);

    const QString path;
    const FileWriter writer;
    const QSet<QString> keptOnDisk;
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
            run(state->path, state->writer, state->keptOnDisk, *job);
            state->complete(job);
            continue;
        }
        std::weak_ptr<State> weak = state;
        state->pool.start([weak, job, path = state->path, writer = state->writer, keep = state->keptOnDisk] {
            run(path, writer, keep, *job);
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

void PreferencesStore::State::run(const QString& path, const FileWriter& writer, const QSet<QString>& keep,
                                  Job& job) {
    if (job.reload) {
        job.ok = load(path, keep, job);
        return;
    }
    if (job.moveAsideFirst) {
        if (!moveCorruptFileAside(path)) return;
        job.movedAside = true;
    }
    QString error;
    QList<Span> spans;
    const std::optional<QByteArray> text = serialize(job.next, keep, &spans);
    if (!text) {
        qCWarning(lcPreferences) << "cannot write" << path << "- a list kept on disk could not be read back";
        return;
    }
    job.ok = writer ? writer(path, *text, &error) : system::writePrivateFile(path, *text, &error);
    if (!job.ok) {
        qCWarning(lcPreferences) << "cannot write" << path << error;
        return;
    }
    keepOnDisk(path, *text, spans, job.next);
}

void PreferencesStore::State::keepOnDisk(const QString& path, const QByteArray& text, const QList<Span>& spans,
                                         Map& map) {
    if (spans.isEmpty()) return;
    // Should the file not be what was just written, the lists stay in memory.
    auto file = std::make_shared<OpenFile>(path);
    if (!file->open() || file->file.size() != text.size()) return;
    for (const Span& span : spans)
        map.insert(span.key, OnDisk{file, span.offset, span.length,
                                    textHash(QByteArrayView(text).sliced(span.offset, span.length))});
}

std::optional<QList<QByteArray>> PreferencesStore::readBack(const OnDisk& list) {
    const std::optional<QByteArray> text = list.file->text(list);
    if (!text) return std::nullopt;
    return utf8Items(QJsonDocument::fromJson(*text).array());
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

std::optional<QByteArray> PreferencesStore::State::serialize(const Map& map, const QSet<QString>& keep,
                                                             QList<Span>* spans) {
    QByteArray text = "{";
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        text += it == map.cbegin() ? "\n  " : ",\n  ";
        text += toJsonText(it.key());
        text += ": ";
        const qsizetype start = text.size();
        bool list = false;
        bool readable = true;
        std::visit(
            [&text, &list, &readable](const auto& value) {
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
                    list = true;
                } else if constexpr (std::is_same_v<T, OnDisk>) {
                    // Copied as it stands in the file: the list is never parsed to be written again.
                    const std::optional<QByteArray> kept = value.file->text(value);
                    readable = kept.has_value();
                    if (kept) text += *kept;
                    list = true;
                } else {
                    text += value.text;
                }
            },
            it.value());
        if (!readable) return std::nullopt;
        if (list && keep.contains(it.key())) spans->append({it.key(), start, text.size() - start});
    }
    text += map.isEmpty() ? "}\n" : "\n}\n";
    return text;
}

QString PreferencesStore::defaultFilePath() {
    return QDir(system::applicationSupportDirectory()).filePath(kFileName);
}

PreferencesStore::PreferencesStore(QString filePath, FileWriter writer, QSet<QString> keptOnDisk)
    : m_filePath(std::move(filePath)),
      m_state(std::make_shared<State>(m_filePath, std::move(writer), std::move(keptOnDisk))) {
    // The first read is made here, before anything can ask.
    State::Job job;
    job.reload = true;
    State::load(m_filePath, m_state->keptOnDisk, job);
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
    if (std::optional<OnDisk> kept = get<OnDisk>(key)) return readBack(*kept);
    std::optional<Utf8List> list = get<Utf8List>(key);
    if (!list) return std::nullopt;
    return std::move(list->items);
}

namespace {

std::optional<QStringList> textsOf(const std::optional<QList<QByteArray>>& items) {
    if (!items) return std::nullopt;
    QStringList texts;
    texts.reserve(items->size());
    for (const QByteArray& item : *items) texts.append(QString::fromUtf8(item));
    return texts;
}

QCoro::Task<bool> answered(bool value) {
    co_return value;
}

}  // namespace

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
    return textsOf(getUtf8StringList(key));
}

QCoro::Task<std::optional<QList<QByteArray>>> PreferencesStore::readUtf8StringList(const QString& key) const {
    if (std::optional<OnDisk> kept = get<OnDisk>(key))
        return async::onWorker<std::optional<QList<QByteArray>>>([kept = std::move(*kept)] { return readBack(kept); });
    return ready(getUtf8StringList(key));
}

QCoro::Task<std::optional<QStringList>> PreferencesStore::readStringList(const QString& key) const {
    if (std::optional<OnDisk> kept = get<OnDisk>(key))
        return async::onWorker<std::optional<QStringList>>(
            [kept = std::move(*kept)] { return textsOf(readBack(kept)); });
    return ready(getStringList(key));
}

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

bool PreferencesStore::State::load(const QString& path, const QSet<QString>& keep, Job& job) {
    job.loaded.clear();
    job.unreadable = false;
    job.corruptInPlace = false;

    // Held open while lists are kept on disk in it.
    auto opened = std::make_shared<OpenFile>(path);
    QFile& file = opened->file;
    if (!file.exists()) return true;
    if (!opened->open()) {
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
    if (text.trimmed().isEmpty()) return true;

    Map values;
    bool valid = QJsonDocument::fromJson(text).isObject();
    MemberScanner scanner(text);
    valid = valid && scanner.begin();
    QByteArray rawKey;
    QByteArray raw;
    qsizetype offset = 0;
    while (valid && scanner.next(&rawKey, &raw, &offset)) {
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
        } else if (const QJsonArray array = value.toArray(); value.isArray() && allStrings(array)) {
            if (keep.contains(key)) {
                values.insert(key, OnDisk{opened, offset, raw.size(), textHash(raw)});
            } else {
                values.insert(key, Utf8List{utf8Items(array)});
            }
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
