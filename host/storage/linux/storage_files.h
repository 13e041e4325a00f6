// File-system pieces of the protected storage: the folder, cross-process locks, whole-file reads
// and replacing a file through a temporary one.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/secrets/sealed_blob.h"

namespace solv::host::linux_storage {

// An open file descriptor, closed on scope exit.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// $XDG_DATA_HOME/Solvantine, or ~/.local/share/Solvantine; empty when no home is known.
std::string storageFolder();

// Creates `path` and its missing parents with mode 0700; an existing directory is fine.
bool makeFolders(const std::string& path);

// An exclusive lock on a file named after `name`, shared by every process of the user: in
// $XDG_RUNTIME_DIR, or in the storage folder when there is none. Held until destruction.
class NamedLock {
public:
    // Tries until `timeout` has passed; false when the lock was not obtained.
    bool acquire(const std::string& name, std::chrono::milliseconds timeout);

private:
    FileDescriptor fd_;
};

enum class FolderState { present, missing, failed };
// Opens the storage folder as a directory. A symbolic link, a file or any error other than "does
// not exist" is a failure. A folder of ours open to others is narrowed to 0700 on the way.
FolderState openFolder(const std::string& path, FileDescriptor& folder);

enum class EntryState { missing, file, other };
// What `name` in `folder` is, without following a symbolic link: a regular file, missing, or
// something else (directory, link, device, ...). Errors count as "other".
EntryState entryState(int folder, const char* name);

// Reads a regular file of `minSize` to `maxSize` bytes whole.
bool readWholeFile(int fd, std::size_t minSize, std::size_t maxSize, std::vector<std::uint8_t>& bytes);

// Writes `parts` to a new hidden temporary file in `folder` (mode 0600), flushes it to disk and
// moves it onto `name`. With `replace` false an existing `name` is never overwritten. On failure
// the temporary file is removed and any earlier `name` is untouched.
bool replaceFile(int folder, const std::string& name,
                 const std::vector<std::pair<const std::uint8_t*, std::size_t>>& parts, bool replace);

}  // namespace solv::host::linux_storage
