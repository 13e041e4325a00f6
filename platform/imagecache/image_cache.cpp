/*
 * Keeps a disk cache of URL downloads. getFile looks up the URL's SHA-256 in an in-memory index,
 * which is loaded lazily from a JSON file. A fresh entry's path is answered at once; otherwise one
 * shared download per hash runs through a concurrency limiter. The download streams blocks to a
 * temporary file on worker threads, renames it into place, records the entry, then prunes stale
 * and least recently used entries. The manager owns State through a shared_ptr while downloads
 * hold it weakly, so every resumed step checks that the cache is still open. The index is
 * rewritten at once after entries are added or removed, and on a delayed timer after a hit.
 */
#include "platform/imagecache/image_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

#include <coroutine>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/async/worker.h"

namespace solv::imagecache {

namespace {

// loadIndex accepts only a file named exactly hash plus this suffix.
constexpr auto kFileSuffix = QLatin1StringView(".img");
// Last-used times change on every hit; they are written in batches.
constexpr int kSaveDelayMs = 2000;

// Gives 64 lowercase hex digits, the only form isHash accepts when the index is read back.
QString hashOf(const QString& url) {
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Wraps a path already known in a task, so a hit returns the same type as a download without
// waiting.
QCoro::Task<QString> answer(QString path) {
    co_return path;
}

// A download on its way to the disk, written on the thread pool one block at a time (never two
// at once). Removed unless committed; it may end on the pool thread, so it is no QObject.
class PartFile {
public:
    // "wb" truncates any leftover part file of that name. A failed open leaves file_ null, which
    // isOpen reports and which makes write and commit answer false.
    PartFile(QString part, QString target)
        : part_(std::move(part)),
          target_(std::move(target)),
          file_(std::fopen(QFile::encodeName(part_).constData(), "wb")) {}
    // Runs wherever the last shared copy dies: after a failed write, a thrown read error or a
    // closed cache, the part file is deleted.
    ~PartFile() {
        if (file_) std::fclose(file_);
        if (!committed_) QFile::remove(part_);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }

    // True only when every byte of the block reached the file.
    bool write(const QByteArray& block) {
        return file_ &&
               std::fwrite(block.constData(), 1, size_t(block.size()), file_) == size_t(block.size());
    }

    // Closes the file and moves it onto the target.
    bool commit() {
        if (!file_) return false;
        // file_ is cleared even when fclose fails, so the destructor never closes it a second
        // time.
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) return false;
        // QFile::rename does not replace an existing file, so an older copy at the target is
        // removed first. A failed rename leaves committed_ false, and the destructor deletes the
        // part file.
        QFile::remove(target_);
        committed_ = QFile::rename(part_, target_);
        return committed_;
    }

private:
    QString part_;
    QString target_;
    std::FILE* file_;
    bool committed_ = false;
};

// Accepts exactly 64 digits 0-9 or a-f; uppercase hex is rejected.
bool isHash(const QString& text) {
    if (text.size() != 64) return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

}  // namespace

struct CacheManager::State {
    // file is a name inside folder. storedAt and lastUsed come from stamp(), and size is in bytes.
    struct Entry {
        QString file;
        qint64 storedAt = 0;
        qint64 lastUsed = 0;
        qint64 size = 0;
    };

    // folder and indexPath stay empty here; the CacheManager constructor sets them.
    State(CacheConfig cacheConfig, http::HttpClientOptions httpOptions)
        : config(std::move(cacheConfig)),
          client(std::move(httpOptions)),
          downloads(config.maxConcurrentDownloads) {}

    void ensureLoaded();
    void loadIndex();
    void saveIndex();
    void scheduleSave();
    qint64 stamp();
    bool isStale(const Entry& entry, qint64 now) const;
    QString pathOf(const QString& file) const { return folder + u'/' + file; }
    void removeEntry(const QString& hash);
    void prune(qint64 now, const QString& keep);

    CacheConfig config;
    http::HttpClient client;
    QString folder;
    QString indexPath;
    // Set by ensureLoaded so that the index is read and the folder swept once per manager.
    bool loaded = false;
    // The highest stamp given out or read from the index, so stamps keep rising across runs even
    // when the clock goes back.
    qint64 lastStamp = 0;
    // Keyed by URL hash.
    QHash<QString, Entry> entries;
    async::KeyedSingleFlight<QString, QString> flights;
    async::Limiter downloads;
    QTimer saveTimer;
};

namespace {

using State = CacheManager::State;

// The State may be destroyed during any co_await, so each resume goes through this before touching
// it.
std::shared_ptr<State> stillOpen(const std::weak_ptr<State>& weak) {
    auto state = weak.lock();
    if (!state) throw std::runtime_error("The cache was closed during the download.");
    return state;
}

// Holds a limiter slot, opens the stream, writes the body to hash.img.part and renames it to
// hash.img, then records the entry. Any throw skips the entry, and the part file goes with its
// last owner.
QCoro::Task<QString> download(std::weak_ptr<State> weak, QString url, http::HeaderList headers, QString hash) {
    // The acquire task is made before the co_await, so the locked State is held only for the call
    // and not while waiting.
    QCoro::Task<async::Limiter::Slot> waiting = stillOpen(weak)->downloads.acquire();
    // The slot is kept for the whole download.
    const async::Limiter::Slot slot = co_await std::move(waiting);
    auto request = http::HttpRequest::get(std::move(url));
    request.headers = std::move(headers);
    // A maxFileBytes of zero or less leaves the client's own size limit in force.
    if (const qint64 cap = stillOpen(weak)->config.maxFileBytes; cap > 0) request.maxBodyBytes = cap;
    QCoro::Task<http::HttpStream> opening = stillOpen(weak)->client.openStream(std::move(request));
    auto stream = co_await std::move(opening);

    // Written under a temporary name and renamed when complete; removed unless committed.
    const QString file = hash + kFileSuffix;
    // Shared with the worker lambdas, so the file stays alive while a write runs on the pool.
    std::shared_ptr<PartFile> out;
    {
        const auto state = stillOpen(weak);
        QDir().mkpath(state->folder);
        out = std::make_shared<PartFile>(state->pathOf(file + QStringLiteral(".part")), state->pathOf(file));
    }
    if (!out->isOpen()) throw std::runtime_error("The cache file could not be created.");
    qint64 size = 0;
    for (;;) {
        // nextBlock throws on a size overrun, time-out or failure; the coroutine ends there and
        // the part file is deleted.
        const auto block = co_await stream.nextBlock();
        if (!block) break;
        size += block->size();
        // Each write is awaited before the next block is read, so two writes never run at once.
        std::function<bool()> write = [out, data = *block] { return out->write(data); };
        const bool written = co_await async::onWorker(std::move(write));
        if (!written) throw std::runtime_error("The cache file could not be written.");
    }
    (void)stillOpen(weak);  // a closed cache takes no new file
    std::function<bool()> commit = [out] { return out->commit(); };
    const bool committed = co_await async::onWorker(std::move(commit));
    if (!committed) throw std::runtime_error("The cache file could not be written.");
    // If the cache closed during the commit, the renamed file stays out of the index, and the
    // sweep in a later ensureLoaded deletes it.
    const auto state = stillOpen(weak);

    // One stamp serves as both the stored time and the last-used time of the new entry.
    const qint64 now = state->stamp();
    state->entries.insert(hash, State::Entry{file, now, now, size});
    // The new entry is passed as keep, so it survives even alone over a limit. Example: with
    // maxFiles 3 and three older entries, the one with the smallest lastUsed is removed.
    state->prune(QDateTime::currentMSecsSinceEpoch(), hash);
    state->saveIndex();
    co_return state->pathOf(file);
}

}  // namespace

// 15 s to connect and to upload, and 30 s of server silence; size limit and total deadline from
// the Poster kind.
http::HttpClientOptions CacheManager::defaultHttpOptions() {
    http::HttpClientOptions options;
    options.connectTimeout = std::chrono::seconds(15);
    options.sendTimeout = std::chrono::seconds(15);
    options.receiveTimeout = std::chrono::seconds(30);
    options.setLimits(http::BodyKind::Poster);
    return options;
}

// Rejecting ".", "..", slashes and backslashes keeps the folder directly under the temp path.
// Example: key "posters" gives folder <temp>/posters and index <temp>/posters/posters.json.
CacheManager::CacheManager(CacheConfig config, http::HttpClientOptions httpOptions)
    : state_(std::make_shared<State>(std::move(config), std::move(httpOptions))) {
    const QString& key = state_->config.key;
    if (key.isEmpty() || key == u"." || key == u".." || key.contains(u'/') || key.contains(u'\\')) {
        throw std::invalid_argument("The cache key must be a plain name.");
    }
    state_->folder = QDir::tempPath() + u'/' + key;
    state_->indexPath = state_->folder + u'/' + key + QStringLiteral(".json");
    state_->saveTimer.setSingleShot(true);
    state_->saveTimer.setInterval(kSaveDelayMs);
    // The raw pointer is sound because the timer is a member of the State it calls into.
    State* state = state_.get();
    state_->saveTimer.callOnTimeout([state] { state->saveIndex(); });
}

CacheManager::~CacheManager() {
    // Writes out a pending batched save that the timer would otherwise never run.
    if (state_->saveTimer.isActive()) state_->saveIndex();
}

QString CacheManager::folder() const {
    return state_->folder;
}

// A fresh entry whose file still exists gets a new lastUsed and a delayed save. A stale or
// vanished one is removed, and the index is saved at once before downloading again.
QCoro::Task<QString> CacheManager::getFile(QString url, http::HeaderList headers) {
    State& state = *state_;
    state.ensureLoaded();
    const QString hash = hashOf(url);
    if (auto it = state.entries.find(hash); it != state.entries.end()) {
        const QString path = state.pathOf(it->file);
        if (!state.isStale(*it, QDateTime::currentMSecsSinceEpoch()) && QFileInfo::exists(path)) {
            it->lastUsed = state.stamp();
            state.scheduleSave();
            return answer(path);
        }
        state.removeEntry(hash);
        state.saveIndex();
    }
    // Callers asking for one URL meanwhile share its download.
    std::weak_ptr<State> weak = state_;
    // The lambda holds only a weak pointer, so a waiting download does not keep the cache alive.
    return state.flights.run(hash, [weak, url, headers, hash] { return download(weak, url, headers, hash); });
}

void CacheManager::removeFile(const QString& url) {
    State& state = *state_;
    state.ensureLoaded();
    const QString hash = hashOf(url);
    state.removeEntry(hash);
    // Removes the file by its computed name, even when the index had no entry for it.
    QFile::remove(state.pathOf(hash + kFileSuffix));
    state.saveIndex();
}

void CacheManager::emptyCache() {
    State& state = *state_;
    state.ensureLoaded();
    // Only indexed files are removed. A download's part file is not in the index, and that
    // download adds its entry when it finishes.
    for (auto it = state.entries.cbegin(); it != state.entries.cend(); ++it) QFile::remove(state.pathOf(it->file));
    state.entries.clear();
    state.saveIndex();
}

void CacheManager::State::ensureLoaded() {
    if (loaded) return;
    // Set first, so that prune and saveIndex below cannot load again.
    loaded = true;
    QDir().mkpath(folder);
    loadIndex();

    // Whatever the index does not name is a leftover (an interrupted write, a lost index).
    QSet<QString> known;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) known.insert(it->file);
    const QString indexName = QFileInfo(indexPath).fileName();
    // Hidden and system files are listed too. Part files left by an interrupted run are not in the
    // index, so they are deleted.
    const auto names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name != indexName && !known.contains(name)) QFile::remove(pathOf(name));
    }
    // An empty keep lets any entry go.
    prune(QDateTime::currentMSecsSinceEpoch(), {});
    saveIndex();
}

void CacheManager::State::loadIndex() {
    entries.clear();
    QFile file(indexPath);
    if (!file.open(QIODevice::ReadOnly)) return;
    // A damaged index starts the cache afresh.
    const auto stored = QJsonDocument::fromJson(file.readAll()).object().value(u"entries").toArray();
    for (const auto& value : stored) {
        const QJsonObject object = value.toObject();
        const QString hash = object.value(u"hash").toString();
        const QString name = object.value(u"file").toString();
        const QJsonValue storedAt = object.value(u"storedAt");
        const QJsonValue lastUsed = object.value(u"lastUsed");
        // Only names this cache makes are trusted, so an edited index cannot reach other files.
        if (!isHash(hash) || name != hash + kFileSuffix || !storedAt.isDouble() || !lastUsed.isDouble())
            continue;
        // An entry whose file is missing is dropped; the sweep in ensureLoaded never sees it as
        // known.
        const QFileInfo onDisk(pathOf(name));
        if (!onDisk.exists()) continue;
        // The size on disk, whatever the index says.
        const Entry entry{name, static_cast<qint64>(storedAt.toDouble()),
                          static_cast<qint64>(lastUsed.toDouble()), onDisk.size()};
        entries.insert(hash, entry);
        // Keeps later stamps above every time read back.
        lastStamp = qMax(lastStamp, qMax(entry.storedAt, entry.lastUsed));
    }
}

void CacheManager::State::saveIndex() {
    // This write covers any batched save still pending.
    saveTimer.stop();
    QJsonArray list;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        list.append(QJsonObject{{"hash", it.key()},
                                {"file", it->file},
                                {"storedAt", static_cast<double>(it->storedAt)},
                                {"lastUsed", static_cast<double>(it->lastUsed)}});
    }
    QDir().mkpath(folder);
    // QSaveFile writes a temporary file and replaces the index only on commit, so an interrupted
    // write leaves the old index whole.
    QSaveFile out(indexPath);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(QJsonDocument(QJsonObject{{"entries", list}}).toJson(QJsonDocument::Compact));
    // A failed write keeps the previous index; the next change tries again.
    out.commit();
}

void CacheManager::State::scheduleSave() {
    if (!saveTimer.isActive()) saveTimer.start();
}

// Strictly increasing, so that the order of use is exact even within one millisecond.
qint64 CacheManager::State::stamp() {
    // Example: lastStamp 1000 with the clock at 1000 gives 1001; with the clock at 1005 it gives
    // 1005.
    lastStamp = qMax(QDateTime::currentMSecsSinceEpoch(), lastStamp + 1);
    return lastStamp;
}

bool CacheManager::State::isStale(const Entry& entry, qint64 now) const {
    // A period of zero or less means never stale. Example: period 60000 and storedAt 1000 make the
    // entry stale from now 61000 on.
    const qint64 period = config.stalePeriod.count();
    return period > 0 && now - entry.storedAt >= period;
}

void CacheManager::State::removeEntry(const QString& hash) {
    const auto it = entries.find(hash);
    // An unknown hash is ignored.
    if (it == entries.end()) return;
    QFile::remove(pathOf(it->file));
    entries.erase(it);
}

// First drops every stale entry except keep. Then, while the file count or the total byte limit is
// exceeded, removes the entry with the smallest lastUsed, skipping keep, scanning all entries each
// round.
void CacheManager::State::prune(qint64 now, const QString& keep) {
    QStringList stale;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key() != keep && isStale(*it, now)) stale.append(it.key());
    }
    for (const QString& hash : stale) removeEntry(hash);

    qint64 total = 0;
    for (const Entry& entry : std::as_const(entries)) total += entry.size;
    const auto overLimit = [&] {
        return (config.maxFiles > 0 && entries.size() > config.maxFiles) ||
               (config.maxTotalBytes > 0 && total > config.maxTotalBytes);
    };
    while (overLimit()) {
        QString oldest;
        qint64 oldestUse = 0;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (it.key() == keep) continue;
            if (oldest.isEmpty() || it->lastUsed < oldestUse) {
                oldest = it.key();
                oldestUse = it->lastUsed;
            }
        }
        // Only keep is left, so pruning stops even while still over a limit.
        if (oldest.isEmpty()) break;
        // Read before removeEntry erases the entry.
        total -= entries.value(oldest).size;
        removeEntry(oldest);
    }
}

}  // namespace solv::imagecache
