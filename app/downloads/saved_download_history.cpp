/*
 * Keeps the list of saved downloads in the preferences store as one string list, each element
 * either a JSON object or an older text form of timestamp, title and path lines. Every step that
 * writes the list runs on the shared State's serial chain, so loads, registrations, deletions and
 * links never interleave; parsing and disk checks run on worker threads, and each resumption
 * checks `closed` before touching the store or bridge. Loading repairs the list: it drops records
 * outside the vault folder or whose files are gone, deletes too-short files, hands plain videos to
 * the bridge for migration, then adopts vault files no record names, writing the list back when
 * anything changed. SavedVideoLinker lists legacy records by title with a token of what the user
 * saw, and a later link rewrites a record only while that token still matches.
 */
#include "app/downloads/saved_download_history.h"

#include "app/ui/text_helpers.h"
#include "platform/async/worker.h"
#include "platform/json/json_value.h"
#include "platform/json/lenient.h"
#include "platform/preferences/preferences_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <algorithm>
#include <utility>

namespace solv::downloads {

// Shared through a shared_ptr by the history, its registrar, its saved-copy source and any linker;
// `store` and `bridge` are references, so it does not own them.
struct SavedDownloadHistory::State {
    preferences::PreferencesStore& store;
    VaultBridge& bridge;
    std::function<QString()> vaultFolder;
    async::SerialChain queue;
    // Set when the history goes: `store` and `bridge` may go with it, so a load that resumes
    // afterwards stops instead of touching them.
    bool closed = false;
};

namespace {

using State = SavedDownloadHistory::State;

// Files shorter than this are never taken as vault files: the stray listing skips them and
// checkedRecord deletes them.
constexpr qint64 kMinVaultFileSize = 1024;
// A trimmed title longer than this gives an empty legacy listing without reading the store.
constexpr qsizetype kMaxLegacyTitleLength = 1024;

// The only contentScope values kept when a stored element is read; any other text is dropped.
const QString kScopeMovie = QStringLiteral("movie");
const QString kScopeEpisode = QStringLiteral("episode");

QString historyKey() {
    return QString::fromLatin1(kDownloadHistoryKey);
}

// Called after each co_await so a history destroyed meanwhile surfaces as a DownloadException
// instead of a use of `store` or `bridge`.
void checkOpen(const State& state) {
    if (state.closed) throw DownloadException(QStringLiteral("The saved videos are no longer available."));
}

// Absent and null read as ""; any other non-text makes the element unreadable.
std::optional<QString> textMember(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (json::isNullValue(value)) return QString();
    return json::asText(value);
}

// The time is converted to local time and written without a zone offset, so the text holds local
// wall-clock time.
QString storedTimestampText(const QDateTime& dateTime) {
    // QDateTime keeps milliseconds only, so the microsecond digits never apply.
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

// Any malformed part rejects the whole element: non-JSON text, a non-object, a null or unreadable
// "savedAt", or a non-text value in one of the text members.
std::optional<SavedDownload> parseObject(const QString& text) {
    const std::optional<QVariant> decoded = json::parseJson(text.toUtf8());
    if (!decoded) return std::nullopt;
    const std::optional<QVariantMap> map = json::asMap(*decoded);
    if (!map) return std::nullopt;

    const QVariant savedAtValue = map->value(QStringLiteral("savedAt"));
    if (json::isNullValue(savedAtValue)) return std::nullopt;
    const std::optional<QDateTime> savedAt = ui::tryParseStoredTimestamp(json::textForm(savedAtValue));
    if (!savedAt) return std::nullopt;

    SavedDownload record;
    record.savedAt = *savedAt;
    // Each pair binds a record field to its stored key, so one loop applies the same text rule to
    // all six members.
    const std::pair<QString*, const char*> texts[] = {
        {&record.source.title, "title"},
        {&record.path, "path"},
        {&record.source.thumbnailUrl, "thumbnailUrl"},
        {&record.source.thumbnailBase64, "thumbnailBase64"},
        {&record.source.sourceUrl, "originalSourceUrl"},
        {&record.source.mediaId, "mediaId"},
    };
    for (const auto& [field, key] : texts) {
        std::optional<QString> value = textMember(*map, QString::fromLatin1(key));
        if (!value) return std::nullopt;
        *field = std::move(*value);
    }

    // Accepts a JSON integer, else decimal digits in text form; anything else gives 0, which
    // checkedRecord later replaces with the file's length.
    const QVariant sizeValue = map->value(QStringLiteral("fileSize"));
    record.fileSize = json::integerValue(sizeValue)
                          .value_or(json::parseDecimalInteger(json::textForm(sizeValue)).value_or(0));

    const QVariant context = map->value(QStringLiteral("seriesPlayback"));
    record.source.seriesPlayback = SeriesPlaybackContext::fromJson(context);
    const QVariant scope = map->value(QStringLiteral("contentScope"));
    // An unknown or missing scope is inferred: a present "seriesPlayback" makes the record an
    // episode, otherwise the scope stays empty.
    if (scope == kScopeMovie || scope == kScopeEpisode)
        record.contentScope = scope.toString();
    else if (!json::isNullValue(context))
        record.contentScope = kScopeEpisode;
    return record;
}

std::optional<SavedDownload> parseLines(const QString& element) {
    const QStringList lines = element.split(u'\n');
    if (lines.size() < 3) return std::nullopt;
    const std::optional<QDateTime> savedAt = ui::tryParseStoredTimestamp(lines.at(0));
    if (!savedAt) return std::nullopt;
    SavedDownload record;
    record.savedAt = *savedAt;
    record.source.title = lines.at(1);
    record.path = lines.mid(2).join(u'\n');
    return record;
}

// The store keeps the history on disk, so it is read back on the pool each time; the caller checks
// that the history is still open once it has it.
QCoro::Task<QStringList> rawList(const preferences::PreferencesStore& store) {
    auto reading = store.readStringList(historyKey());
    // A missing key or a failed read gives an empty list.
    co_return (co_await std::move(reading)).value_or(QStringList{});
}

// The same as UTF-8, to be parsed on the pool: turning a long history into text is work that grows with it.
QCoro::Task<QList<QByteArray>> rawUtf8List(const preferences::PreferencesStore& store) {
    auto reading = store.readUtf8StringList(historyKey());
    co_return (co_await std::move(reading)).value_or(QList<QByteArray>{});
}

// Every record is written in JSON form, so a rewrite turns older text-form elements into objects
// and leaves out elements that failed to parse.
QStringList elementsOf(const QList<SavedDownload>& records) {
    QStringList elements;
    elements.reserve(records.size());
    for (const SavedDownload& record : records) elements.append(record.toJson());
    return elements;
}

QCoro::Task<void> writeHistoryOrFail(preferences::PreferencesStore& store, QStringList list,
                                     const char* message) {
    auto writing = store.setStringList(historyKey(), list);
    // A refused write reloads the store and throws `message`; an accepted one returns at once.
    if (co_await std::move(writing)) co_return;
    // Memory may no longer mirror the file after a refused write.
    co_await store.reload();
    throw DownloadException(QString::fromUtf8(message));
}

bool isSymLinkOrNotFile(const QFileInfo& info) {
    // A symbolic link is excluded even when it points at a regular file.
    return info.isSymLink() || !info.isFile();
}

// Opening a lease is the bridge's proof that it can read the file; the lease is closed at once.
// Answers false when the bridge cannot verify it; other failures pass on.
QCoro::Task<bool> bridgeOpens(std::shared_ptr<State> state, QString path) {
    std::shared_ptr<media::VaultPlaybackLease> lease;
    try {
        // Only the bridge's verification failure becomes false; any other exception from opening
        // leaves bridgeOpens unchanged.
        lease = co_await state->bridge.openPlaybackLease(path);
    } catch (const ProtectedVideoVerificationException&) {
        co_return false;
    }
    // The lease is released before answering, so verification leaves nothing open.
    co_await lease->release();
    co_return true;
}

// A vault file in the folder that no record names, as the listing found it.
struct StrayFile {
    QString path;
    QString title;
    QDateTime modified;
    qint64 size = 0;
};

// The folder's vault files that no record names, none without the folder; reads the folder, so it
// runs on the pool.
std::optional<QList<StrayFile>> strayVaultFiles(const QList<SavedDownload>& records, const QString& folder) {
    // An empty folder name or a folder that does not exist gives nullopt, and the caller then
    // keeps the records unchanged.
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return std::nullopt;
    QList<StrayFile> strays;

    QSet<QString> known;
    // Keys come from pathKey, so on Windows and macOS a record whose path differs only in letter
    // case still counts as naming the file.
    for (const SavedDownload& record : records) known.insert(pathKey(record.path));

    // The bridge's temporaries next to a target.
    static const QRegularExpression partName(QStringLiteral("\\.part\\d*$"));
    // Hidden and system files are listed too so no vault file escapes; the order is arbitrary
    // until the caller sorts.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        const QString path = info.filePath();
        // A file is a stray only when unnamed, not an ".assembling" or ".part"/".partN" temporary,
        // ending in ".vesk" in any case, a regular non-link file and at least kMinVaultFileSize
        // bytes.
        if (known.contains(pathKey(path)) || name.endsWith(QLatin1String(".assembling")) ||
            partName.match(name).hasMatch() || !name.toLower().endsWith(QLatin1String(".vesk")) ||
            isSymLinkOrNotFile(info) || info.size() < kMinVaultFileSize)
            continue;
        strays.append({path, info.completeBaseName(), info.lastModified(), info.size()});
    }
    return strays;
}

QCoro::Task<QList<SavedDownload>> adoptOrphanVaultFiles(std::shared_ptr<State> state, QList<SavedDownload> records,
                                                        QString folder) {
    // The listing reads the folder, so it runs on a worker with its own copies of the records and
    // folder.
    auto listing = async::onWorker<std::optional<QList<StrayFile>>>(
        [records, folder] { return strayVaultFiles(records, folder); });
    const std::optional<QList<StrayFile>> strays = co_await std::move(listing);
    checkOpen(*state);
    if (!strays) co_return records;

    // Guards against two listing entries with one path key; a key is recorded only after the
    // bridge verified its file.
    QSet<QString> known;
    for (const StrayFile& stray : *strays) {
        const QString key = pathKey(stray.path);
        if (known.contains(key)) continue;
        // Files are verified one at a time, each followed by an open check.
        const bool verified = co_await bridgeOpens(state, stray.path);
        checkOpen(*state);
        if (!verified) continue;

        known.insert(key);
        // An adopted record takes its title from the base name ("Film.vesk" gives "Film"), its
        // date from the file's modification time and has no source fields, so it reads as legacy.
        SavedDownload adopted;
        adopted.source.title = stray.title;
        adopted.path = stray.path;
        adopted.savedAt = stray.modified;
        adopted.fileSize = stray.size;
        records.append(std::move(adopted));
    }
    // The whole list, older records included, is ordered newest first; records with equal times
    // keep their relative order.
    std::stable_sort(records.begin(), records.end(),
                     [](const SavedDownload& a, const SavedDownload& b) { return a.savedAt > b.savedAt; });
    co_return records;
}

// The stored list read up to the next record whose plain video must go through the bridge first.
struct RepairScan {
    // Records that passed the checks, in stored order.
    QList<SavedDownload> kept;
    bool changed = false;
    // Where the next scan starts.
    qsizetype next = 0;
    // The record whose plain video stopped the scan, if any.
    std::optional<SavedDownload> toMigrate;
};

// A record kept when its file is a vault-sized file inside the folder; a short one is removed.
std::optional<SavedDownload> checkedRecord(SavedDownload record, bool* changed) {
    const QFileInfo info(record.path);
    if (!info.isFile()) {
        *changed = true;
        return std::nullopt;
    }
    if (info.size() < kMinVaultFileSize) {
        QFile::remove(record.path);
        *changed = true;
        return std::nullopt;
    }
    if (record.fileSize < 1) record.fileSize = info.size();
    return record;
}

// Parses and checks the files of the stored elements from `from` on; touches only the disk.
RepairScan scanForRepair(const QStringList& elements, qsizetype from, const QString& folder) {
    // Extensions of plain video files the bridge must convert, matched in any letter case.
    static const QRegularExpression plainVideo(QStringLiteral("\\.(mp4|mkv|webm|mov|m4v|avi|ts)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    RepairScan scan;
    for (qsizetype i = from; i < elements.size(); ++i) {
        std::optional<SavedDownload> parsed = SavedDownload::parse(elements.at(i));
        // An unparseable element is skipped without setting `changed`, so it stays stored until
        // some other change rewrites the list.
        if (!parsed) continue;
        SavedDownload record = std::move(*parsed);
        // A record naming a file outside the vault was not written by us: drop it, touch nothing.
        if (!isInsideFolder(record.path, folder)) {
            scan.changed = true;
            continue;
        }
        if (const auto match = plainVideo.match(record.path); match.hasMatch()) {
            // The vault sibling swaps the extension: "/v/Film.mp4" gives "/v/Film.vesk"; the
            // record is dropped only when neither file exists.
            const QString sibling = record.path.left(match.capturedStart()) + QStringLiteral(".vesk");
            if (!QFileInfo::exists(record.path) && !QFileInfo::exists(sibling)) {
                scan.changed = true;
                continue;
            }
            // The scan stops here so the migration can be awaited outside the worker; `next`
            // resumes just after this element.
            scan.toMigrate = std::move(record);
            scan.next = i + 1;
            return scan;
        }
        if (std::optional<SavedDownload> kept = checkedRecord(std::move(record), &scan.changed))
            scan.kept.append(std::move(*kept));
    }
    // Reaching the end sets `next` to the list size, which ends the caller's loop.
    scan.next = elements.size();
    return scan;
}

QCoro::Task<QList<SavedDownload>> loadAndRepair(std::shared_ptr<State> state) {
    // The folder is read once, so one load checks every record against the same folder.
    const QString folder = state->vaultFolder();
    const QStringList elements = co_await rawList(state->store);
    checkOpen(*state);
    QList<SavedDownload> result;
    bool changed = false;

    // The list grows with every download (posters included) and each record's file is checked: the
    // parse and the checks run on the pool, stopping at each plain video the bridge converts.
    qsizetype next = 0;
    while (next < elements.size()) {
        // Each worker call gets its own copy of the elements and resumes at `next`.
        auto scanning = async::onWorker<RepairScan>(
            [elements, next, folder] { return scanForRepair(elements, next, folder); });
        RepairScan scan = co_await std::move(scanning);
        checkOpen(*state);
        result.append(std::move(scan.kept));
        changed = changed || scan.changed;
        next = scan.next;
        if (!scan.toMigrate) continue;

        SavedDownload record = std::move(*scan.toMigrate);
        // The bridge answers with the record's new path; a failure leaves this load without
        // writing anything.
        record.path = co_await state->bridge.migrateToVault(record.path);
        checkOpen(*state);
        changed = true;
        // The migrated file gets the same folder and size checks; `unused` because `changed` is
        // already set.
        auto checking = async::onWorker<std::optional<SavedDownload>>([record, folder] {
            bool unused = false;
            if (!isInsideFolder(record.path, folder)) return std::optional<SavedDownload>();
            return checkedRecord(record, &unused);
        });
        std::optional<SavedDownload> kept = co_await std::move(checking);
        checkOpen(*state);
        if (kept) result.append(std::move(*kept));
    }

    // The store's answer is ignored: the repaired list is still right for this load.
    if (changed) {
        auto writing = state->store.setStringList(historyKey(), elementsOf(result));
        co_await std::move(writing);
        checkOpen(*state);
    }
    // Adoption only appends, so a changed size is the signal that something was adopted; a
    // reordering alone is not written.
    const qsizetype before = result.size();
    result = co_await adoptOrphanVaultFiles(state, std::move(result), folder);
    if (result.size() != before) {
        auto writing = state->store.setStringList(historyKey(), elementsOf(result));
        co_await std::move(writing);
    }
    co_return result;
}

// The new record goes first and every parseable element with the same path key is dropped, while
// unparseable elements stay. Registering path p into [A at p, B at q] gives [new, B].
QCoro::Task<void> registerNow(std::shared_ptr<State> state, SavedDownload record) {
    const QString key = pathKey(record.path);
    QStringList next{record.toJson()};
    const QStringList stored = co_await rawList(state->store);
    checkOpen(*state);
    for (const QString& element : stored) {
        const std::optional<SavedDownload> parsed = SavedDownload::parse(element);
        if (!parsed || pathKey(parsed->path) != key) next.append(element);
    }
    // A refused write reloads the store and throws with kRegisterFailedText.
    co_await writeHistoryOrFail(state->store, next, kRegisterFailedText);
}

QCoro::Task<void> deleteNow(std::shared_ptr<State> state, SavedDownload record) {
    const QFileInfo info(record.path);
    // The file is removed only when it exists or is a link and lies inside the vault folder; a
    // failed removal throws before the list is touched.
    if ((info.exists() || info.isSymLink()) && isInsideFolder(record.path, state->vaultFolder()) &&
        !QFile::remove(record.path))
        // Dropping the record of a file that stays would only see it adopted again.
        throw DownloadException(QStringLiteral("The saved video could not be deleted. Please retry."));

    // Called directly rather than enqueued because this already runs as a step of the queue.
    QList<SavedDownload> repaired = co_await loadAndRepair(state);
    checkOpen(*state);
    const QString key = pathKey(record.path);
    // Every record sharing the path key goes, duplicates included.
    repaired.removeIf([&key](const SavedDownload& r) { return pathKey(r.path) == key; });
    auto writing = state->store.setStringList(historyKey(), elementsOf(repaired));
    co_await std::move(writing);
}

// What the user saw when listing: the stored element, the file's length and its change time.
QString linkToken(const QString& element, const QString& path) {
    const QFileInfo info(path);
    // The default is the millisecond change time scaled to microseconds: 1500 ms gives 1500000.
    qint64 modifiedMicros = info.lastModified().toMSecsSinceEpoch() * 1000;
#ifdef Q_OS_UNIX
    struct stat status {};
    // On Unix the nanosecond change time from stat is truncated to microseconds, so an edit within
    // the same millisecond still changes the token.
    if (::stat(QFile::encodeName(path).constData(), &status) == 0)
        modifiedMicros = qint64(status.st_mtim.tv_sec) * 1000000 + status.st_mtim.tv_nsec / 1000;
#endif
    // Hashing the element text, the size and the change time together means a change to any of
    // them between listing and linking gives a different 64-character hex token.
    const QByteArray text = json::toJsonText(QVariantList{element, info.size(), modifiedMicros});
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

// A JSON element keeps its members in place with the linked ones set; the older text form becomes
// the JSON object of its record.
QString linkedElement(const QString& element, SavedDownload record, const media::SavedCopyFields& linked) {
    const QString trimmed = element.trimmed();
    // A text-form element is rebuilt from its parsed record with the linked fields set, so the
    // stored result is JSON.
    if (!trimmed.startsWith(u'{')) {
        record.source.mediaId = linked.source.mediaId;
        record.source.sourceUrl = linked.source.sourceUrl;
        record.contentScope = linked.contentScope;
        if (linked.source.seriesPlayback) record.source.seriesPlayback = linked.source.seriesPlayback;
        return record.toJson();
    }
    json::OrderedJsonObject object = json::parseJsonObject(trimmed.toUtf8()).value_or(json::OrderedJsonObject{});
    object.insert(QStringLiteral("mediaId"), linked.source.mediaId);
    object.insert(QStringLiteral("originalSourceUrl"), linked.source.sourceUrl);
    object.insert(QStringLiteral("contentScope"), linked.contentScope);
    // An existing "seriesPlayback" member is replaced only when the link carries a context.
    if (linked.source.seriesPlayback)
        object.insert(QStringLiteral("seriesPlayback"),
                      QVariant::fromValue(linked.source.seriesPlayback->toJson()));
    return QString::fromUtf8(object.toJsonText());
}

QCoro::Task<std::optional<media::SavedCopyMatch>> linkQueued(std::shared_ptr<State> state,
                                                             media::LegacySavedVideo video,
                                                             media::SavedCopyFields linked,
                                                             std::function<bool()> stillWanted) {
    // `stillWanted` is asked before and after every wait and right before the write, so a caller
    // that lost interest ends with nullopt and no write.
    if (state->closed || !stillWanted()) co_return std::nullopt;
    QStringList raw = co_await rawList(state->store);
    if (state->closed || !stillWanted()) co_return std::nullopt;
    const QString key = pathKey(video.path);
    qsizetype position = -1;
    std::optional<SavedDownload> record;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        std::optional<SavedDownload> parsed = SavedDownload::parse(raw.at(i));
        if (!parsed || pathKey(parsed->path) != key) continue;
        if (record) co_return std::nullopt;  // two records of one file: which one is meant is unclear
        position = i;
        record = std::move(parsed);
    }
    // The record must still be legacy and carry the listed title; a record linked or renamed since
    // the listing is left alone.
    if (!record || !record->isLegacy() || record->source.title != video.title) co_return std::nullopt;
    const QFileInfo info(record->path);
    // The file must still be a regular file inside the folder with the length the listing saw.
    if (!info.isFile() || info.size() != video.fileSize || !isInsideFolder(record->path, state->vaultFolder()))
        co_return std::nullopt;
    // The token is recomputed from the element as stored now; any difference means the user saw
    // something else.
    if (linkToken(raw.at(position), record->path) != video.linkToken || !stillWanted()) co_return std::nullopt;

    raw[position] = linkedElement(raw.at(position), *record, linked);
    if (!stillWanted()) co_return std::nullopt;
    co_await writeHistoryOrFail(state->store, raw, kLinkFailedText);
    // The answer carries the path and the series context that was linked.
    co_return media::SavedCopyMatch{record->path, linked.source.seriesPlayback};
}

QCoro::Task<std::optional<media::SavedCopyMatch>> linkVideo(std::shared_ptr<State> state, media::LegacySavedVideo video,
                                                     media::MediaRequestIdentity identity,
                                                     std::function<bool()> stillWanted) {
    const QString mediaId = identity.effectiveMediaId();
    // Nothing is linked without a listing token, an effective media id and at least one source
    // key.
    if (!stillWanted() || video.linkToken.isEmpty() || mediaId.isEmpty() || identity.sourceKeys().isEmpty())
        co_return std::nullopt;
    const bool episode = identity.isEpisodeRequest();
    if (episode) {
        const auto& context = identity.seriesPlayback();
        // An episode link needs a season of at least 1, a non-blank label, and a series context
        // whose id is the media id and whose current episode has that season and label.
        if (identity.effectiveSeasonNumber() < 1 || identity.effectiveEpisodeLabel().trimmed().isEmpty() ||
            !context || context->seriesId() != mediaId ||
            context->currentEpisode().seasonNumber != identity.effectiveSeasonNumber() ||
            context->currentEpisode().label != identity.effectiveEpisodeLabel())
            co_return std::nullopt;
    }
    // The canonical link is stored when it yields a source key, else the request's source link.
    media::SavedCopyFields linked{
        .contentScope = episode ? kScopeEpisode : kScopeMovie,
        .source = {.mediaId = mediaId,
                   .sourceUrl = media::sourceKeyFor(identity.canonicalLink()).isEmpty()
                                    ? identity.sourceLink()
                                    : identity.canonicalLink(),
                   .seriesPlayback = identity.seriesPlayback()},
    };

    // Cheap path and header checks come before the bridge is asked to open the file.
    if (!isInsideFolder(video.path, state->vaultFolder()) || !isVaultFile(video.path) || !stillWanted())
        co_return std::nullopt;
    const bool verified = co_await bridgeOpens(state, video.path);
    if (state->closed || !verified || !stillWanted()) co_return std::nullopt;

    // Started apart from the co_await: g++ 12 mishandles temporaries inside an awaited expression.
    auto queued = state->queue.enqueue<std::optional<media::SavedCopyMatch>>(
        [state, video, linked, stillWanted] { return linkQueued(state, video, linked, stillWanted); });
    co_return co_await std::move(queued);
}

// Gives the download engine a way to register finished downloads; it copies the download's fields
// into a record and uses the same queued registration as the history.
class HistoryRegistrar final : public SavedDownloadRegistrar {
public:
    explicit HistoryRegistrar(std::shared_ptr<State> state) : state_(std::move(state)) {}

    QCoro::Task<void> registerSavedDownload(FinishedDownload download) override {
        SavedDownload record;
        record.source = download.source;
        record.path = download.path;
        record.savedAt = download.savedAt;
        record.fileSize = download.fileSize;
        record.contentScope = download.contentScope;
        return state_->queue.enqueue<void>([state = state_, record] { return registerNow(state, record); });
    }

private:
    std::shared_ptr<State> state_;
};

// The list grows with every download (posters included), so it is parsed on the pool.
QCoro::Task<QList<SavedCopyRecord>> readSavedCopies(std::shared_ptr<State> state) {
    // Raw bytes are read here and decoded on the worker; unparseable elements are skipped.
    QList<QByteArray> elements = co_await rawUtf8List(state->store);
    checkOpen(*state);
    auto parsing = async::onWorker<QList<SavedCopyRecord>>([elements = std::move(elements)] {
        QList<SavedCopyRecord> records;
        for (const QByteArray& element : elements) {
            if (const std::optional<SavedDownload> parsed = SavedDownload::parse(QString::fromUtf8(element)))
                records.append({parsed->path, parsed->savedAt, parsed->matchFields()});
        }
        return records;
    });
    co_return co_await std::move(parsing);
}

// Reads here go straight to the store without the queue, so they may see the list before a queued
// write lands.
class HistorySavedCopies final : public SavedCopySource {
public:
    explicit HistorySavedCopies(std::shared_ptr<State> state) : state_(std::move(state)) {}

    QCoro::Task<QList<SavedCopyRecord>> readSavedDownloads() override { return readSavedCopies(state_); }

    // Resolves the path and reads the file's head: off the UI thread.
    QCoro::Task<bool> isVaultFile(QString path) override {
        // The folder is read on the calling thread when the call is made, then the path check and
        // header read run on a worker.
        return async::onWorker<bool>([path, folder = state_->vaultFolder()] {
            return isInsideFolder(path, folder) && downloads::isVaultFile(path);
        });
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace

// A record is legacy when it has no source URL or media id after trimming, no series context and
// no scope, as text-form and adopted records do.
bool SavedDownload::isLegacy() const {
    return source.sourceUrl.trimmed().isEmpty() && source.mediaId.trimmed().isEmpty() &&
           !source.seriesPlayback && contentScope.isEmpty();
}

media::SavedCopyFields SavedDownload::matchFields() const {
    return {contentScope, source};
}

// Elements starting with "{" after trimming are JSON; the text form gets the untrimmed element, so
// its path keeps any trailing characters.
std::optional<SavedDownload> SavedDownload::parse(const QString& element) {
    const QString trimmed = element.trimmed();
    if (trimmed.startsWith(u'{')) return parseObject(trimmed);
    return parseLines(element);
}

// Optional members are written only when set, so an unlinked record reads back as legacy.
QString SavedDownload::toJson() const {
    json::OrderedJsonObject object{
        {QStringLiteral("savedAt"), storedTimestampText(savedAt)},
        {QStringLiteral("title"), source.title},
        {QStringLiteral("path"), path},
        {QStringLiteral("fileSize"), fileSize},
        {QStringLiteral("thumbnailUrl"), source.thumbnailUrl},
        {QStringLiteral("thumbnailBase64"), source.thumbnailBase64},
    };
    if (source.seriesPlayback)
        object.insert(QStringLiteral("seriesPlayback"), QVariant::fromValue(source.seriesPlayback->toJson()));
    if (!source.sourceUrl.isEmpty()) object.insert(QStringLiteral("originalSourceUrl"), source.sourceUrl);
    if (!source.mediaId.isEmpty()) object.insert(QStringLiteral("mediaId"), source.mediaId);
    if (!contentScope.isEmpty()) object.insert(QStringLiteral("contentScope"), contentScope);
    return QString::fromUtf8(object.toJsonText());
}

// Two paths are the same record when their cleaned absolute forms match as file URLs:
// "/v/a/../Film.vesk" and "/v/Film.vesk" share a key. Links are not resolved.
QString pathKey(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString key = QUrl::fromLocalFile(absolute).toString();
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return key.toLower();
#else
    // Linux file names differ by letter case: "Film.vesk" and "film.vesk" are two files.
    return key;
#endif
}

// The folder must resolve to a canonical path; the path must lie below it both as written and once
// resolved. Appending "/" to the base keeps "/vault2/x" outside "/vault" and the folder itself
// outside its own contents.
bool isInsideFolder(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QFileInfo folderInfo(folder);
    const QString root = folderInfo.canonicalFilePath();
    if (root.isEmpty()) return false;
    const auto within = [](const QString& candidate, const QString& base) {
        return candidate.startsWith(base + u'/');
    };

    const QFileInfo info(path);
    const QString lexical = QDir::cleanPath(info.absoluteFilePath());
    if (!within(lexical, QDir::cleanPath(folderInfo.absoluteFilePath())) && !within(lexical, root)) return false;

    QString resolved;
    // An existing path resolves fully; a path not yet created resolves through its parent, which
    // must exist.
    if (info.exists()) {
        resolved = info.canonicalFilePath();
    } else if (info.isSymLink()) {
        return false;  // dangling: where it points is unknown
    } else {
        const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (parent.isEmpty()) return false;
        resolved = parent + u'/' + info.fileName();
    }
    return within(resolved, root);
}

// The queue starts empty and `closed` false.
SavedDownloadHistory::SavedDownloadHistory(preferences::PreferencesStore& store, VaultBridge& bridge,
                                           std::function<QString()> vaultFolder)
    : state_(std::make_shared<State>(State{store, bridge, std::move(vaultFolder), {}})) {}

SavedDownloadHistory::~SavedDownloadHistory() {
    // Pending steps keep State alive through their shared_ptr; this flag makes each of them stop
    // at its next open check.
    state_->closed = true;
}

// Reads the store's current list synchronously, with no repair, no queue and no file checks.
QList<SavedDownload> SavedDownloadHistory::readSavedDownloads() const {
    QList<SavedDownload> records;
    const QStringList elements = state_->store.getStringList(historyKey()).value_or(QStringList{});
    for (const QString& element : elements) {
        if (std::optional<SavedDownload> parsed = SavedDownload::parse(element)) records.append(std::move(*parsed));
    }
    return records;
}

QCoro::Task<QList<SavedDownload>> SavedDownloadHistory::loadSavedDownloads() {
    // Queued so a load never overlaps a registration, deletion or link.
    return state_->queue.enqueue<QList<SavedDownload>>([state = state_] { return loadAndRepair(state); });
}

QCoro::Task<void> SavedDownloadHistory::registerSavedDownload(SavedDownload record) {
    return state_->queue.enqueue<void>([state = state_, record] { return registerNow(state, record); });
}

QCoro::Task<void> SavedDownloadHistory::deleteSavedDownload(SavedDownload record) {
    return state_->queue.enqueue<void>([state = state_, record] { return deleteNow(state, record); });
}

std::shared_ptr<SavedDownloadRegistrar> SavedDownloadHistory::registrar() const {
    // Each call makes a new adapter over the same State, so all of them share one queue and one
    // `closed` flag.
    return std::make_shared<HistoryRegistrar>(state_);
}

std::shared_ptr<SavedCopySource> SavedDownloadHistory::savedCopySource() const {
    return std::make_shared<HistorySavedCopies>(state_);
}

// The linker keeps the history's State, so after the history goes its calls see `closed` and
// answer empty.
SavedVideoLinker::SavedVideoLinker(const SavedDownloadHistory& history) : state_(history.state()) {}

QCoro::Task<QList<media::LegacySavedVideo>> SavedVideoLinker::listLegacySavedVideos(QString title) const {
    const QString wanted = title.trimmed();
    if (wanted.isEmpty() || wanted.size() > kMaxLegacyTitleLength) co_return QList<media::LegacySavedVideo>{};
    // Copied so the coroutine holds its own reference across the wait.
    const std::shared_ptr<State> state = state_;
    QList<QByteArray> stored = co_await rawUtf8List(state->store);
    if (state->closed) co_return QList<media::LegacySavedVideo>{};
    // The list grows with every download and each candidate's file is read: on the pool.
    auto listing = async::onWorker<QList<media::LegacySavedVideo>>(
        [wanted, folder = state->vaultFolder(), elements = std::move(stored)] {
            QList<media::LegacySavedVideo> candidates;
            for (const QByteArray& element : elements) {
                const std::optional<SavedDownload> record = SavedDownload::parse(QString::fromUtf8(element));
                // A candidate must have the wanted trimmed title, be legacy, lie inside the
                // folder, pass the vault-file check and be a regular file.
                if (!record || record->source.title.trimmed() != wanted || !record->isLegacy()) continue;
                if (!isInsideFolder(record->path, folder) || !isVaultFile(record->path)) continue;
                const QFileInfo info(record->path);
                if (!info.isFile()) continue;
                candidates.append(
                    {record->path, record->source.title, linkToken(element, record->path), info.size()});
            }
            return candidates;
        });
    co_return co_await std::move(listing);
}

QCoro::Task<std::optional<media::SavedCopyMatch>> SavedVideoLinker::linkSavedVideo(media::LegacySavedVideo video,
                                                                            media::MediaRequestIdentity identity,
                                                                            std::function<bool()> stillWanted) const {
    // Forwards to linkVideo with the shared State.
    return linkVideo(state_, std::move(video), std::move(identity), std::move(stillWanted));
}

}  // namespace solv::downloads
