// Where posters come from: base64 texts decoded through a small memory cache (one for the
// process, owned by the start-up), web URLs rewritten to the media cache proxy, and the disk cache
// that keeps web posters for 30 days.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <list>
#include <optional>
#include <utility>

#include "platform/imagecache/image_cache.h"

namespace solv::media {

// Decoded base64 posters held in memory, in bytes.
inline constexpr qsizetype kPosterMemoryLimitBytes = 16 * 1024 * 1024;
// Posters are decoded no larger than this, whatever their files hold.
inline constexpr QSize kPosterDecodeLimit{720, 1080};

inline constexpr const char* kPosterCacheKey = "solvantinePosterImages";
inline constexpr int kPosterCacheMaxFiles = 800;
inline constexpr std::chrono::hours kPosterCacheStalePeriod{24 * 30};

// "<length of the text>:<32-bit hash of the text>"; the hash is FNV-1a over the UTF-16 units, so
// keys are the same in every run.
[[nodiscard]] QString posterMemoryKey(QStringView base64Text);

// An insertion-ordered map used as a least-recently-used list (oldest first), holding at most
// limitBytes bytes in total. Used on the UI thread only.
class PosterMemoryCache {
public:
    explicit PosterMemoryCache(qsizetype limitBytes = kPosterMemoryLimitBytes) : limit_(limitBytes) {}
    PosterMemoryCache(const PosterMemoryCache&) = delete;
    PosterMemoryCache& operator=(const PosterMemoryCache&) = delete;

    // The bytes under the key, which becomes the most recent entry; none when absent.
    std::optional<QByteArray> find(const QString& key);
    // Evicts the oldest entries until the bytes fit, then keeps them as the most recent entry.
    // Bytes larger than the whole limit are not kept (and nothing is evicted for them).
    void insert(const QString& key, QByteArray bytes);

    [[nodiscard]] qsizetype totalBytes() const { return total_; }
    [[nodiscard]] qsizetype limitBytes() const { return limit_; }
    // Oldest first.
    [[nodiscard]] QStringList keys() const;

private:
    using Entries = std::list<std::pair<QString, QByteArray>>;
    void remove(Entries::iterator it);

    qsizetype limit_;
    qsizetype total_ = 0;
    Entries entries_;
    QHash<QString, Entries::iterator> index_;
};

// The bytes of a base64 poster, or none for an empty text, one that is not standard base64, or
// one that decodes to nothing. Of a data URL ("header,payload") only the part after the last ","
// is read. Each text is decoded once while the memory cache keeps it.
[[nodiscard]] std::optional<QByteArray> decodeBase64Poster(const QString& text, PosterMemoryCache& cache);

// Whether the picture of a base64 text (of a data URL, the part after the last ",") fits within
// `limitBytes` once decoded, told from the text's length without decoding it.
[[nodiscard]] bool base64PosterFits(QStringView text, qsizetype limitBytes);

// An absolute http or https URL with a host: the only posters fetched. Files, network paths and
// other schemes are never loaded.
[[nodiscard]] bool isWebPosterUrl(const QString& url);

// `base` with its path (without trailing "/") followed by "/image" and the single query parameter
// "url" (the poster URL, percent-encoded); the poster URL unchanged when the base has no scheme
// or no host.
[[nodiscard]] QString buildPosterProxyUrl(const QString& base, const QString& posterUrl);

// The media cache base of the settings document: the first of "mediaCacheBaseUrl",
// "cloudflareMediaCacheUrl", "cloudflareBaseUrl" with a non-null value (an empty text counts),
// trimmed and without trailing "/"; empty when none is set.
[[nodiscard]] QString mediaCacheBaseFromSettings(const QVariantMap& fields);

// After the load of `chosenUrl` failed: the poster's own URL when that is a different web URL,
// so it is tried once; none when nothing is left to try.
[[nodiscard]] std::optional<QString> posterRetryUrl(const QString& chosenUrl, const QString& ownUrl);

// The size a poster of `original` is decoded at: scaled down, keeping its aspect ratio, to fit
// within kPosterDecodeLimit; never scaled up. Given the box it is shown in (in device pixels), no
// larger than what covers that box.
[[nodiscard]] QSize posterDecodeSize(QSize original, QSize box = {});

// Decodes image bytes or an image file at posterDecodeSize; a null image when they are not an
// image. Safe on any thread.
[[nodiscard]] QImage decodePosterImage(const QByteArray& bytes, QSize box = {});
[[nodiscard]] QImage readPosterImageFile(const QString& path, QSize box = {});

// The disk cache of web posters: "solvantinePosterImages" in the temporary folder, 30 days, 800 files.
[[nodiscard]] imagecache::CacheConfig posterCacheConfig();

}  // namespace solv::media
