/*
 * Supplies the poster helpers: a stable key for base64 texts, a byte-bounded least-recently-used
 * cache of decoded bytes, and base64 decoding that checks that cache before decoding and fills it
 * after. Web URLs are vetted and rewritten to an "/image" proxy under a base taken from the
 * settings fields, with a retry rule that falls back to the poster's own URL. Images are read
 * through QImageReader, which is asked to scale while decoding and is scaled afterwards when it
 * could not, so no result exceeds the decode limit or what covers the box.
 */
#include "app/media/poster_images.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace solv::media {

QString posterMemoryKey(QStringView base64Text) {
    // Starts from the FNV-1a offset basis and multiplies by its prime after each XOR, wrapping
    // modulo 2^32; the length prefix keeps texts of different lengths apart even when their hashes
    // match.
    quint32 hash = 2166136261u;
    for (const QChar unit : base64Text) {
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    return QString::number(base64Text.size()) + u':' + QString::number(hash, 16);
}

std::optional<QByteArray> PosterMemoryCache::find(const QString& key) {
    const auto found = index_.constFind(key);
    if (found == index_.constEnd()) return std::nullopt;
    // Moving the node keeps the iterator in the index valid.
    entries_.splice(entries_.end(), entries_, *found);
    return entries_.back().second;
}

void PosterMemoryCache::insert(const QString& key, QByteArray bytes) {
    // A key already present is dropped first, so its old bytes leave the total before the new size
    // is checked.
    if (const auto found = index_.constFind(key); found != index_.constEnd()) remove(*found);
    const qsizetype length = bytes.size();
    if (length > limit_) return;
    while (!entries_.empty() && total_ + length > limit_) remove(entries_.begin());
    entries_.emplace_back(key, std::move(bytes));
    index_.insert(key, std::prev(entries_.end()));
    total_ += length;
}

QStringList PosterMemoryCache::keys() const {
    QStringList keys;
    keys.reserve(qsizetype(entries_.size()));
    for (const auto& entry : entries_) keys << entry.first;
    return keys;
}

void PosterMemoryCache::remove(Entries::iterator it) {
    total_ -= it->second.size();
    index_.remove(it->first);
    entries_.erase(it);
}

std::optional<QByteArray> decodeBase64Poster(const QString& text, PosterMemoryCache& cache) {
    if (text.isEmpty()) return std::nullopt;
    // The last comma ends a data URL header; with none, the whole text is the payload. The key
    // covers the payload only, so one picture under different headers shares one entry.
    const qsizetype comma = text.lastIndexOf(u',');
    const QStringView payload = comma >= 0 ? QStringView(text).mid(comma + 1) : QStringView(text);
    const QString key = posterMemoryKey(payload);
    if (auto cached = cache.find(key)) return cached;

    const auto decoded =
        QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Non-Latin-1 characters became '?', which the strict decoder rejects as well.
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    cache.insert(key, decoded.decoded);
    return decoded.decoded;
}

bool base64PosterFits(QStringView text, qsizetype limitBytes) {
    // Without a comma lastIndexOf gives -1, so the whole text is read. Each 4 digits give 3 bytes
    // and a tail of n digits gives n-1 bytes: 10 digits make 6 + 1 = 7 bytes.
    const QStringView payload = text.mid(text.lastIndexOf(u',') + 1);
    qsizetype digits = 0;
    for (const QChar c : payload)
        if (!c.isSpace() && c != u'=') ++digits;
    return digits / 4 * 3 + std::max<qsizetype>(0, digits % 4 - 1) <= limitBytes;
}

bool isWebPosterUrl(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QString buildPosterProxyUrl(const QString& base, const QString& posterUrl) {
    QUrl url(base, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return posterUrl;
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/')) path.chop(1);
    url.setPath(path + QStringLiteral("/image"), QUrl::TolerantMode);
    url.setQuery(QStringLiteral("url=") + QString::fromLatin1(QUrl::toPercentEncoding(posterUrl)),
                 QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded);
}

QString mediaCacheBaseFromSettings(const QVariantMap& fields) {
    static const char* const keys[] = {"mediaCacheBaseUrl", "cloudflareMediaCacheUrl", "cloudflareBaseUrl"};
    for (const char* key : keys) {
        const auto found = fields.constFind(QString::fromLatin1(key));
        // A present but empty value still ends the search, giving an empty base.
        if (found == fields.constEnd() || found->isNull()) continue;
        QString base = found->toString().trimmed();
        while (base.endsWith(u'/')) base.chop(1);
        return base;
    }
    return {};
}

std::optional<QString> posterRetryUrl(const QString& chosenUrl, const QString& ownUrl) {
    const QString own = ownUrl.trimmed();
    // The own URL is compared trimmed, chosenUrl as given.
    if (chosenUrl == own || !isWebPosterUrl(own)) return std::nullopt;
    return own;
}

QSize posterDecodeSize(QSize original, QSize box) {
    if (original.isEmpty()) return original;
    // The scale is capped at 1 and by both limit ratios: 1440x2160 gives min(1, 0.5, 0.5) = 0.5,
    // so 720x1080.
    double scale = std::min({1.0, double(kPosterDecodeLimit.width()) / original.width(),
                             double(kPosterDecodeLimit.height()) / original.height()});
    // Covering the box takes the larger of its two ratios.
    if (!box.isEmpty())
        scale = std::min(scale, std::max(double(box.width()) / original.width(),
                                         double(box.height()) / original.height()));
    // With a 300x400 box that poster gets max(0.208, 0.185) = 0.208 and becomes 300x450, covering
    // the box; a scale of 1 or more keeps the original, and each side stays at least one pixel.
    if (scale >= 1.0) return original;
    return QSize(std::max(1, int(std::lround(original.width() * scale))),
                 std::max(1, int(std::lround(original.height() * scale))));
}

namespace {

QImage readPoster(QImageReader& reader, QSize box) {
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    const QSize target = posterDecodeSize(original, box);
    // A reader that cannot tell its size gives an invalid size, which posterDecodeSize returns
    // unchanged, so no scaled size is requested.
    if (original.isValid() && target != original) reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) return image;
    // Readers that cannot scale while decoding (or report no size) are scaled afterwards.
    const QSize fitted = posterDecodeSize(image.size(), box);
    if (fitted != image.size()) image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace

QImage decodePosterImage(const QByteArray& bytes, QSize box) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    return readPoster(reader, box);
}

QImage readPosterImageFile(const QString& path, QSize box) {
    QImageReader reader(path);
    return readPoster(reader, box);
}

imagecache::CacheConfig posterCacheConfig() {
    return imagecache::CacheConfig{
        QString::fromLatin1(kPosterCacheKey),
        std::chrono::duration_cast<std::chrono::milliseconds>(kPosterCacheStalePeriod), kPosterCacheMaxFiles};
}

}  // namespace solv::media
