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

#include <coroutine>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/async/worker.h"

namespace solv::imagecache {

namespace {

constexpr auto kFileSuffix = QLatin1StringView(".img");
// Last-used times change on every hit; they are written in batches.
constexpr int kSaveDelayMs = 2000;

QString hashOf(const QString& url) {
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A download on its way to the disk, written on the thread pool one block at a time (never two
// at once). Removed unless committed; it may end on the pool thread, so it is no QObject.
class PartFile {
public:
    PartFile(QString part, QString target)
        : part_(std::move(part)),
          target_(std::move(target)),
          file_(std::fopen(QFile::encodeName(part_).constData(), "wb")) {}
    ~PartFile() {
        if (file_) std::fclose(file_);
        if (!committed_) QFile::remove(part_);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }

    bool write(const QByteArray& block) {
        return file_ &&
               std::fwrite(block.constData(), 1, size_t(block.size()), file_) == size_t(block.size());
    }

    // Closes the file and moves it onto the target.
    bool commit() {
        if (!file_) return false;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) return false;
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

bool isHash(const QString& text) {
    if (text.size() != 64) return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

}  // namespace

http::HttpClientOptions CacheManager::defaultHttpOptions() {
    http::HttpClientOptions options;
    options.connectTimeout = std::chrono::seconds(15);
    options.sendTimeout = std::chrono::seconds(15);
    options.receiveTimeout = std::chrono::seconds(30);
    options.setLimits(http::BodyKind::Poster);
    return options;
}

CacheManager::CacheManager(CacheConfig config, http::HttpClientOptions httpOptions)
    : config_(std::move(config)),
      client_(std::move(httpOptions)),
      downloads_(config_.maxConcurrentDownloads) {
    const QString& key = config_.key;
    if (key.isEmpty() || key == u"." || key == u".." || key.contains(u'/') || key.contains(u'\\')) {
        throw std::invalid_argument("The cache key must be a plain name.");
    }
    folder_ = QDir::tempPath() + u'/' + key;
    indexPath_ = folder_ + u'/' + key + QStringLiteral(".json");
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelayMs);
    saveTimer_.callOnTimeout([this] { saveIndex(); });
}

CacheManager::~CacheManager() {
    if (saveTimer_.isActive()) saveIndex();
}

QCoro::Task<QString> CacheManager::getFile(QString url, http::HeaderList headers) {
    ensureLoaded();
    const QString hash = hashOf(url);
    if (auto it = entries_.find(hash); it != entries_.end()) {
        const QString path = pathOf(it->file);
        if (!isStale(*it, QDateTime::currentMSecsSinceEpoch()) && QFileInfo::exists(path)) {
            it->lastUsed = stamp();
            scheduleSave();
            co_return path;
        }
        removeEntry(hash);
        saveIndex();
    }

    // Callers asking for one URL meanwhile share its download. Named: g++ 12 mishandles a capturing
    // lambda built inside a co_await expression.
    std::function<QCoro::Task<QString>()> start = [this, url, headers, hash] {
        return download(url, headers, hash);
    };
    QCoro::Task<QString> shared = flights_.run(hash, std::move(start));
    co_return co_await std::move(shared);
}

QCoro::Task<QString> CacheManager::download(QString url, http::HeaderList headers, QString hash) {
    const async::Limiter::Slot slot = co_await downloads_.acquire();
    auto request = http::HttpRequest::get(std::move(url));
    request.headers = std::move(headers);
    if (config_.maxFileBytes > 0) request.maxBodyBytes = config_.maxFileBytes;
    auto stream = co_await client_.openStream(std::move(request));

    // Written under a temporary name and renamed when complete; removed unless committed.
    QDir().mkpath(folder_);
    const QString file = hash + kFileSuffix;
    auto out = std::make_shared<PartFile>(pathOf(file + QStringLiteral(".part")), pathOf(file));
    if (!out->isOpen()) throw std::runtime_error("The cache file could not be created.");
    qint64 size = 0;
    for (;;) {
        const auto block = co_await stream.nextBlock();
        if (!block) break;
        size += block->size();
        std::function<bool()> write = [out, data = *block] { return out->write(data); };
        const bool written = co_await async::onWorker(std::move(write));
        if (!written) throw std::runtime_error("The cache file could not be written.");
    }
    std::function<bool()> commit = [out] { return out->commit(); };
    const bool committed = co_await async::onWorker(std::move(commit));
    if (!committed) throw std::runtime_error("The cache file could not be written.");

    const qint64 now = stamp();
    entries_.insert(hash, Entry{file, now, now, size});
    prune(QDateTime::currentMSecsSinceEpoch(), hash);
    saveIndex();
    co_return pathOf(file);
}

void CacheManager::removeFile(const QString& url) {
    ensureLoaded();
    const QString hash = hashOf(url);
    removeEntry(hash);
    QFile::remove(pathOf(hash + kFileSuffix));
    saveIndex();
}

void CacheManager::emptyCache() {
    ensureLoaded();
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) QFile::remove(pathOf(it->file));
    entries_.clear();
    saveIndex();
}

void CacheManager::ensureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    QDir().mkpath(folder_);
    loadIndex();

    // Whatever the index does not name is a leftover (an interrupted write, a lost index).
    QSet<QString> known;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) known.insert(it->file);
    const QString indexName = QFileInfo(indexPath_).fileName();
    const auto names = QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name != indexName && !known.contains(name)) QFile::remove(pathOf(name));
    }
    prune(QDateTime::currentMSecsSinceEpoch(), {});
    saveIndex();
}

void CacheManager::loadIndex() {
    entries_.clear();
    QFile file(indexPath_);
    if (!file.open(QIODevice::ReadOnly)) return;
    // A damaged index starts the cache afresh.
    const auto entries = QJsonDocument::fromJson(file.readAll()).object().value(u"entries").toArray();
    for (const auto& value : entries) {
        const QJsonObject object = value.toObject();
        const QString hash = object.value(u"hash").toString();
        const QString name = object.value(u"file").toString();
        const QJsonValue storedAt = object.value(u"storedAt");
        const QJsonValue lastUsed = object.value(u"lastUsed");
        // Only names this cache makes are trusted, so an edited index cannot reach other files.
        if (!isHash(hash) || name != hash + kFileSuffix || !storedAt.isDouble() || !lastUsed.isDouble())
            continue;
        const QFileInfo stored(pathOf(name));
        if (!stored.exists()) continue;
        // The size on disk, whatever the index says.
        const Entry entry{name, static_cast<qint64>(storedAt.toDouble()),
                          static_cast<qint64>(lastUsed.toDouble()), stored.size()};
        entries_.insert(hash, entry);
        lastStamp_ = qMax(lastStamp_, qMax(entry.storedAt, entry.lastUsed));
    }
}

void CacheManager::saveIndex() {
    saveTimer_.stop();
    QJsonArray list;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        list.append(QJsonObject{{"hash", it.key()},
                                {"file", it->file},
                                {"storedAt", static_cast<double>(it->storedAt)},
                                {"lastUsed", static_cast<double>(it->lastUsed)}});
    }
    QDir().mkpath(folder_);
    QSaveFile out(indexPath_);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(QJsonDocument(QJsonObject{{"entries", list}}).toJson(QJsonDocument::Compact));
    // A failed write keeps the previous index; the next change tries again.
    out.commit();
}

void CacheManager::scheduleSave() {
    if (!saveTimer_.isActive()) saveTimer_.start();
}

// Strictly increasing, so that the order of use is exact even within one millisecond.
qint64 CacheManager::stamp() {
    lastStamp_ = qMax(QDateTime::currentMSecsSinceEpoch(), lastStamp_ + 1);
    return lastStamp_;
}

bool CacheManager::isStale(const Entry& entry, qint64 now) const {
    const qint64 period = config_.stalePeriod.count();
    return period > 0 && now - entry.storedAt >= period;
}

void CacheManager::removeEntry(const QString& hash) {
    const auto it = entries_.find(hash);
    if (it == entries_.end()) return;
    QFile::remove(pathOf(it->file));
    entries_.erase(it);
}

void CacheManager::prune(qint64 now, const QString& keep) {
    QStringList stale;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        if (it.key() != keep && isStale(*it, now)) stale.append(it.key());
    }
    for (const QString& hash : stale) removeEntry(hash);

    qint64 total = 0;
    for (const Entry& entry : std::as_const(entries_)) total += entry.size;
    const auto overLimit = [&] {
        return (config_.maxFiles > 0 && entries_.size() > config_.maxFiles) ||
               (config_.maxTotalBytes > 0 && total > config_.maxTotalBytes);
    };
    while (overLimit()) {
        QString oldest;
        qint64 oldestUse = 0;
        for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
            if (it.key() == keep) continue;
            if (oldest.isEmpty() || it->lastUsed < oldestUse) {
                oldest = it.key();
                oldestUse = it->lastUsed;
            }
        }
        if (oldest.isEmpty()) break;
        total -= entries_.value(oldest).size;
        removeEntry(oldest);
    }
}

}  // namespace solv::imagecache
