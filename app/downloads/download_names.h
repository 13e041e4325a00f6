// Where downloads go and what they are called: the download folder, file names, the identity
// text that tells two downloads of one title apart, and the vault target paths.
#pragma once

#include "app/media/series_playback_context.h"

#include <QString>

#include <optional>

namespace solv::downloads {

// The per-user application-support folder followed by "Solvantine".
[[nodiscard]] QString downloadsDirectory();

// Writes the ".nomedia" marker into `folder` when it is missing, so media scanners skip the vault.
void ensureVaultMarker(const QString& folder);

// A single file name for the download of `url` titled `title`, with a video extension. It never
// names a folder, never climbs out of one and holds no control characters, whatever the inputs.
[[nodiscard]] QString downloadFileName(const QString& url, const QString& title);

// The compact JSON array [id, season or null, episode label or null, source key], or "" when there
// is neither an id nor a source key.
[[nodiscard]] QString downloadIdentityJson(const QString& sourceUrl, const QString& mediaId,
                                           const std::optional<media::SeriesPlaybackContext>& seriesPlayback);

// The vault file in `folder` for these inputs; the same inputs always give the same path, which is
// how a paused or failed download resumes into its partial data.
[[nodiscard]] QString vaultTargetPath(const QString& folder, const QString& url, const QString& title,
                                      const QString& identityJson);

// Deletes `path` when it is there (a dangling link too). Throws std::runtime_error when it stays.
void deleteFileIfPresent(const QString& path);

// Deletes the bridge's temporary files next to `targetPath` and every "<name>.part<digits>" in its
// folder. Throws std::runtime_error when a file that exists cannot be deleted.
void deletePartialFiles(const QString& targetPath);

}  // namespace solv::downloads
