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
#include <exception>
#include <stdexcept>
#include <vector>

namespace solv::imagecache {

namespace {

constexpr auto kFileSuffix = QLatin1StringView(".img");
// Last-used times change on every hit; they are written in batches.
constexpr int kSaveDelayMs = 2000;

QString hashOf(const QString& url) {
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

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
    return options;
}

CacheManager::CacheManager(CacheConfig config, http::HttpClientOptions httpOptions)
    : config_(std::move(config)), client_(std::move(httpOptions)) {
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
    auto request = http::HttpRequest::get(std::move(url));
    request.headers = std::move(headers);
    auto stream = co_await client_.openStream(std::move(request));

    // Written under a temporary name and renamed when complete; dropped unless committed.
    QDir().mkpath(folder_);
    const QString file = hash + kFileSuffix;
    QSaveFile out(pathOf(file));
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("The cache file could not be created.");
    for (;;) {
        const auto block = co_await stream.nextBlock();
        if (!block) break;
        if (out.write(*block) != block->size())
            throw std::runtime_error("The cache file could not be written.");
    }
    if (!out.commit()) throw std::runtime_error("The cache file could not be written.");

    const qint64 now = stamp();
    entries_.insert(hash, Entry{file, now, now});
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
        if (!QFileInfo::exists(pathOf(name))) continue;
        const Entry entry{name, static_cast<qint64>(storedAt.toDouble()),
                          static_cast<qint64>(lastUsed.toDouble())};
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

    if (config_.maxFiles <= 0) return;
    while (entries_.size() > config_.maxFiles) {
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
        removeEntry(oldest);
    }
}

}  // namespace solv::imagecache
