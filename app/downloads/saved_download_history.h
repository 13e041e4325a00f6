// The list of finished videos in the vault, kept in the preferences under one key: its record and
// stored forms, the queue that keeps writers apart, and the load that repairs the list against
// the disk.
#pragma once

#include "app/downloads/download_service.h"
#include "app/downloads/saved_download_index.h"
#include "app/downloads/vault_bridge.h"
#include "app/media/request_identity.h"
#include "app/media/saved_video_choice.h"
#include "platform/async/serial_chain.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace solv::preferences {
class PreferencesStore;
}

namespace solv::downloads {

inline constexpr const char* kDownloadHistoryKey = "solvantineDownloadHistory";
inline constexpr const char* kRegisterFailedText = "The saved video could not be registered. Please retry.";
inline constexpr const char* kLinkFailedText = "The saved video could not be linked. Please retry.";

struct SavedDownload {
    // Its source URL, stored as "originalSourceUrl", is the source the video was downloaded from.
    media::TitleSource source;
    QString path;  // the vault file
    QDateTime savedAt;  // local time
    qint64 fileSize = 0;   // 0 when unknown
    QString contentScope;  // "movie", "episode" or ""

    // Carries nothing that ties it to a title: from older versions or adopted from the folder.
    [[nodiscard]] bool isLegacy() const;
    [[nodiscard]] media::SavedCopyFields matchFields() const;

    // One stored element: the JSON object, or the older "time\ntitle\npath" text. None when it
    // does not parse.
    [[nodiscard]] static std::optional<SavedDownload> parse(const QString& element);
    // The JSON object element, members in their fixed order.
    [[nodiscard]] QString toJson() const;

    friend bool operator==(const SavedDownload&, const SavedDownload&) = default;
};

// Two paths name the same file when their keys are equal: absolute, "." and ".." resolved, as a
// file URI; letter case counts where the file system's does (Linux), and not where it does not.
[[nodiscard]] QString pathKey(const QString& path);

// True when `path` lies inside `folder`, both before and after symbolic links are resolved. Paths
// read back from storage are untrusted: nothing outside the vault folder is ever deleted, converted
// or linked.
[[nodiscard]] bool isInsideFolder(const QString& path, const QString& folder);

class SavedDownloadHistory {
public:
    // `vaultFolder` answers the download folder; it need not exist yet. The store and the bridge
    // must outlive every operation started here.
    SavedDownloadHistory(preferences::PreferencesStore& store, VaultBridge& bridge,
                         std::function<QString()> vaultFolder);
    SavedDownloadHistory(const SavedDownloadHistory&) = delete;
    SavedDownloadHistory& operator=(const SavedDownloadHistory&) = delete;
    ~SavedDownloadHistory();

    // The stored records in stored order, read directly (not queued, and from the disk where the store
    // keeps the history there); never changes the history.
    [[nodiscard]] QList<SavedDownload> readSavedDownloads() const;
    // The repaired list, newest first: old plain files converted, missing or short files dropped,
    // stray vault files adopted. Queued behind every earlier write.
    [[nodiscard]] QCoro::Task<QList<SavedDownload>> loadSavedDownloads();
    // Stores `record` first, replacing any record of the same file; a store that fails throws
    // DownloadException.
    [[nodiscard]] QCoro::Task<void> registerSavedDownload(SavedDownload record);
    // Deletes the file (when it is in the vault) and every record of it.
    [[nodiscard]] QCoro::Task<void> deleteSavedDownload(SavedDownload record);

    // The download manager's view of this history: finished downloads registered here.
    [[nodiscard]] std::shared_ptr<SavedDownloadRegistrar> registrar() const;

    // The lookup's view of this history: its records and the vault check of its files.
    [[nodiscard]] std::shared_ptr<SavedCopySource> savedCopySource() const;

    // Shared with the linker, whose writes go through the same queue.
    struct State;
    [[nodiscard]] const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

class SavedVideoLinker {
public:
    explicit SavedVideoLinker(const SavedDownloadHistory& history);

    // The legacy records stored under exactly this (trimmed) title whose files are vault files.
    [[nodiscard]] QCoro::Task<QList<media::LegacySavedVideo>> listLegacySavedVideos(QString title) const;
    // Ties the video's record to the request, when nothing changed since it was listed and the
    // request is still wanted; none otherwise.
    [[nodiscard]] QCoro::Task<std::optional<media::SavedCopyMatch>> linkSavedVideo(
        media::LegacySavedVideo video, media::MediaRequestIdentity identity, std::function<bool()> stillWanted) const;

private:
    std::shared_ptr<SavedDownloadHistory::State> state_;
};

}  // namespace solv::downloads
