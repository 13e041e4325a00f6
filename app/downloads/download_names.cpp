/*
 * Builds the names and paths a download is stored under, and clears the files it leaves behind.
 * downloadFileName turns the URL's last segment and the title into one file name with a video
 * extension. vaultTargetPath keeps that name's stem, adds a digest of the identity JSON when there
 * is one, and appends ".vesk", so the same inputs give the same path. deletePartialFiles removes
 * the suffix-named temporaries next to such a path. The anonymous helpers hold the shared cleanup
 * rules: unsafe characters become underscores, stems are cut to a byte limit and Windows device
 * names get a leading underscore.
 */
#include "app/downloads/download_names.h"

#include "app/media/request_identity.h"
#include "platform/json/json_value.h"
#include "platform/system/app_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantList>

#include <stdexcept>

namespace solv::downloads {

namespace {

// Room for the digest, ".vesk" and the bridge's longest temporary suffix within the 255 bytes
// that common file systems allow for one name.
constexpr qsizetype kMaxStemBytes = 180;

// Static, so the pattern is compiled once. It matches only a final extension from the list, in any
// case, and captured(0) includes the dot: "Clip.MKV" gives ".MKV".
const QRegularExpression& videoExtension() {
    static const QRegularExpression pattern(QStringLiteral(R"(\.(mp4|mkv|webm|mov|m4v|avi|ts|apk)$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool isUnsafeCharacter(QChar c) {
    static const QString reserved = QStringLiteral("\\/:*?\"<>|");
    const char16_t code = c.unicode();
    // Path separators, Windows-reserved characters, C0 controls, DEL and the C1 range count as
    // unsafe. Every other character is kept, non-Latin letters included.
    return reserved.contains(c) || code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

QString cleanName(QString name) {
    for (QChar& c : name) {
        if (isUnsafeCharacter(c)) c = QLatin1Char('_');
    }
    // Replacement runs first, so control characters end up as underscores and trimming removes
    // only blanks at the ends.
    name = name.trimmed();
    // "." and ".." name folders, not files.
    if (!name.isEmpty() && name.count(QLatin1Char('.')) == name.size()) return {};
    return name;
}

// The last path segment, percent-decoded; none when the URL has no segment.
std::optional<QString> lastPathSegment(const QString& url) {
    const QUrl parsed(url);
    // An unparsable URL gives none, so the caller falls back to the title.
    if (!parsed.isValid()) return std::nullopt;
    // Splitting the still-encoded path keeps an encoded "%2F" inside its segment. After decoding,
    // that segment may hold a slash, which cleanName later replaces.
    QString path = parsed.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    if (path.isEmpty()) return std::nullopt;
    // A path ending in "/" gives an empty segment rather than none, so the title is not put in
    // here; downloadFileName still falls back to the title for the base.
    const QString segment = path.section(QLatin1Char('/'), -1);
    return QUrl::fromPercentEncoding(segment.toUtf8());
}

// Names Windows refuses whatever their extension.
bool isReservedDeviceName(const QString& stem) {
    static const QRegularExpression pattern(QStringLiteral(R"(^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(stem).hasMatch();
}

QString safeStem(QString stem) {
    // Whole UTF-16 characters are chopped until the UTF-8 form fits kMaxStemBytes. A trailing low
    // surrogate takes its high half with it, so no lone surrogate remains. A 200-byte ASCII stem
    // loses 20 characters.
    while (stem.toUtf8().size() > kMaxStemBytes) {
        stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    // Windows drops trailing dots and blanks, so two names would meet in one file.
    while (stem.endsWith(QLatin1Char('.')) || stem.endsWith(QLatin1Char(' '))) stem.chop(1);
    // Example: base ". ." survives cleanName (only 2 of its 3 characters are dots), then loses its
    // trailing dot, blank and dot here, and becomes "video".
    if (stem.isEmpty()) return QStringLiteral("video");
    // The check runs after trimming, so "CON." first becomes "CON" and then "_CON".
    if (isReservedDeviceName(stem)) stem.prepend(QLatin1Char('_'));
    return stem;
}

}  // namespace

QString downloadsDirectory() {
    return QDir(system::applicationSupportDirectory()).filePath(QStringLiteral("Solvantine"));
}

void ensureVaultMarker(const QString& folder) {
    const QString marker = QDir(folder).filePath(QStringLiteral(".nomedia"));
    if (QFileInfo::exists(marker)) return;
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly) || file.write("Solvantine private media vault") < 0) {
        throw std::runtime_error("The download folder could not be written.");
    }
}

QString downloadFileName(const QString& url, const QString& title) {
    // The parsed path never holds the query, but a decoded "%3F" or the title fallback can.
    // Everything from the first '?' on is therefore dropped.
    QString raw = lastPathSegment(url).value_or(title);
    if (const qsizetype query = raw.indexOf(QLatin1Char('?')); query >= 0) raw.truncate(query);
    const QString urlName = cleanName(raw);
    const QString titleName = cleanName(title);

    const auto extensionMatch = videoExtension().match(urlName);
    const QString urlExtension = extensionMatch.hasMatch() ? extensionMatch.captured(0) : QString();

    // The title wins as the base, and the URL only lends its extension. With URL
    // ".../clip.webm?x=1" and title "My Show" the result is "My Show.webm". With title "Ep1.mkv",
    // the ".mkv" comes from the title and the base is "Ep1".
    QString base = !titleName.isEmpty() ? titleName : !urlName.isEmpty() ? urlName : QStringLiteral("video");
    QString extension;
    if (const auto own = videoExtension().match(base); own.hasMatch()) {
        extension = own.captured(0);
        // The extension is cut off before safeStem shortens the stem, so length cutting never eats
        // it.
        base.chop(extension.size());
    } else {
        extension = urlExtension.isEmpty() ? QStringLiteral(".mp4") : urlExtension;
    }
    return safeStem(base) + extension;
}

QString downloadIdentityJson(const QString& sourceUrl, const QString& mediaId,
                             const std::optional<media::SeriesPlaybackContext>& seriesPlayback) {
    const QString sourceKey = media::sourceKeyFor(sourceUrl);
    const QString id = !mediaId.isEmpty() ? mediaId : seriesPlayback ? seriesPlayback->seriesId() : QString();
    if (id.isEmpty() && sourceKey.isEmpty()) return {};
    QVariantList parts{id, QVariant(), QVariant(), sourceKey};
    if (seriesPlayback) {
        parts[1] = qint64(seriesPlayback->currentEpisode().seasonNumber);
        parts[2] = seriesPlayback->currentEpisode().label;
    }
    return QString::fromUtf8(json::toJsonText(parts));
}

QString vaultTargetPath(const QString& folder, const QString& url, const QString& title,
                        const QString& identityJson) {
    // downloadFileName always ends in a dotted extension with no further dot, so this strips
    // exactly that extension and keeps only the stem.
    static const QRegularExpression finalExtension(QStringLiteral(R"(\.[^.]+$)"));
    QString base = downloadFileName(url, title);
    base.remove(finalExtension);
    QString name = base;
    if (!identityJson.isEmpty()) {
        const QByteArray digest = QCryptographicHash::hash(identityJson.toUtf8(), QCryptographicHash::Sha256).toHex();
        // The digest is the first 32 hex characters of the SHA-256. "My Show" with an identity
        // becomes "My Show_<32 hex>.vesk". With an empty identity there is no digest, and
        // downloads with the same file name share one path.
        name += QLatin1Char('_') + QString::fromLatin1(digest.left(32));
    }
    return folder + QLatin1Char('/') + name + QStringLiteral(".vesk");
}

void deleteFileIfPresent(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links, so a dangling link reports false; the isSymLink test still lets it
    // be removed.
    if (!info.exists() && !info.isSymLink()) return;
    if (!QFile::remove(path)) throw std::runtime_error("The partial download could not be deleted.");
}

void deletePartialFiles(const QString& targetPath) {
    for (const char* suffix : {".part", ".part.state", ".part.state.tmp", ".part.tail", ".assembling"}) {
        deleteFileIfPresent(targetPath + QLatin1String(suffix));
    }
    const QFileInfo target(targetPath);
    const QDir folder = target.dir();
    if (!folder.exists()) return;
    // anchoredPattern makes the escaped name match whole. "x.vesk.part12" matches, while
    // "x.vesk.part" and "x.vesk.part12.tmp" do not.
    const QRegularExpression numberedPart(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(target.fileName()) + QStringLiteral(R"(\.part[0-9]+)")));
    // Hidden and System are listed so that dot-names and special files are checked as well.
    const auto names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (numberedPart.match(name).hasMatch()) deleteFileIfPresent(folder.filePath(name));
    }
}

}  // namespace solv::downloads
