/*
 * Implements the Linux storage's file-system work: an owning file descriptor, locating and
 * creating the storage folder from the XDG variables or the home folder, a per-user exclusive lock
 * taken with flock and polled until a deadline, opening the folder and inspecting entries without
 * following symbolic links, size-bounded whole-file reads, and writing a file through a randomly
 * named temporary one that is flushed and then renamed into place. `entryState` and `replaceFile`
 * take a directory descriptor, such as the one `openFolder` fills, and resolve names relative to
 * it.
 */
#include "host/storage/linux/storage_files.h"

#include "platform/secrets/user_folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace solv::host::linux_storage {

using secrets::absoluteEnv;
using secrets::homeFolder;

// Self-move is skipped; otherwise the old descriptor is closed and `other` is left holding -1.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

// Hands the descriptor to the caller without closing it; this object is empty afterwards.
int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Any negative value leaves the object empty.
void FileDescriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// A write may take only part of the buffer, so the loop advances and retries: 10 bytes written as
// 6 and then 4 take two calls. EINTR retries, and a zero-byte write fails instead of looping
// forever.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// RENAME_NOREPLACE fails with EEXIST when `to` exists, which is returned as false; EINVAL or
// ENOSYS mean the flag is unsupported, so a hard link plus removal of the source is used. linkat
// fails with EEXIST in the same way.
bool moveWithoutReplacing(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link never replaces its target either.
    if (::linkat(folder, from, folder, to, 0) != 0) return false;
    ::unlinkat(folder, from, 0);
    return true;
}

}  // namespace

// An XDG_DATA_HOME value that absoluteEnv returns takes precedence; with no home folder the empty
// result is what callers such as NamedLock treat as failure.
std::string storageFolder() {
    if (const char* dataHome = absoluteEnv("XDG_DATA_HOME")) return std::string(dataHome) + "/Solvantine";
    const std::string home = homeFolder();
    if (home.empty()) return {};
    return home + "/.local/share/Solvantine";
}

// For "/a/b" the loop makes "/a" (slash at 2), then the whole path (slash is npos, so substr takes
// everything) and stops. Prefixes ending in '/' from doubled or trailing slashes are skipped, and
// relative paths are refused.
bool makeFolders(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0700) != 0 &&
            errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) break;
    }
    // EEXIST is also returned for a file in the way, so the final stat confirms that the path is a
    // directory.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Dropping fd_ first releases any lock held from an earlier call before the new attempt.
bool NamedLock::acquire(const std::string& name, std::chrono::milliseconds timeout) {
    fd_.reset();
    std::string path;
    if (const char* runtime = absoluteEnv("XDG_RUNTIME_DIR")) {
        path = std::string(runtime) + "/" + name + ".lock";
    } else {
        const std::string folder = storageFolder();
        if (folder.empty() || !makeFolders(folder)) return false;
        path = folder + "/." + name + ".lock";
    }
    // O_NOFOLLOW makes open fail when the lock path is a symbolic link.
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return false;

    // LOCK_NB keeps each attempt from blocking, and the loop polls every 20 ms, with the last
    // sleep cut to the deadline. A 50 ms timeout tries at about 0, 20, 40 and 50 ms; a zero
    // timeout tries once. Only EWOULDBLOCK (held elsewhere) is waited on.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            fd_ = std::move(fd);
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20), deadline - now));
    }
}

// `folder` is emptied first, so on any failure it holds no descriptor.
FolderState openFolder(const std::string& path, FileDescriptor& folder) {
    folder.reset();
    if (path.empty()) return FolderState::failed;
    folder.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    // With O_NOFOLLOW and O_DIRECTORY, a link or a non-directory fails with an error other than
    // ENOENT, and so is reported as failed rather than missing.
    if (!folder.valid()) return errno == ENOENT ? FolderState::missing : FolderState::failed;
    // An older or hand-made folder may be readable by others; the files in it are private.
    struct stat info {};
    // Only a folder owned by the effective user is narrowed; an fstat or fchmod failure still
    // counts as present.
    if (::fstat(folder.get(), &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) {
        ::fchmod(folder.get(), 0700);
    }
    return FolderState::present;
}

EntryState entryState(int folder, const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? EntryState::missing : EntryState::other;
    }
    return S_ISREG(info.st_mode) ? EntryState::file : EntryState::other;
}

// `bytes` is emptied first so that a failure leaves nothing behind. The size from fstat bounds the
// allocation before any read.
bool readWholeFile(int fd, std::size_t minSize, std::size_t maxSize, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size < minSize || size > maxSize) return false;
    std::vector<std::uint8_t> data(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data.data() + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A file that grew after fstat is read only up to its old size.
        if (n == 0) return false;  // shorter than it said
        done += static_cast<std::size_t>(n);
    }
    bytes = std::move(data);
    return true;
}

bool replaceFile(int folder, const std::string& name,
                 const std::vector<std::pair<const std::uint8_t*, std::size_t>>& parts, bool replace) {
    // 16 random bytes become 32 hex digits, giving ".<name>.tmp.<32 digits>"; O_EXCL below fails
    // rather than reuse an existing file.
    std::uint8_t random[16];
    if (!secrets::randomBytes(random, sizeof random)) return false;
    // Hidden, and unique without relying on the clock or the process id.
    std::string temporary = "." + name + ".tmp.";
    static const char* kHex = "0123456789abcdef";
    for (std::uint8_t b : random) {
        temporary += kHex[b >> 4];
        temporary += kHex[b & 0x0f];
    }

    FileDescriptor file(
        ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return false;
    bool written = true;
    for (const auto& [data, size] : parts) {
        if (!writeAll(file.get(), data, size)) {
            written = false;
            break;
        }
    }
    // fsync comes before the move so the contents are on disk before the name points at them. The
    // close result is checked because a failed close can lose written data; release() keeps the
    // destructor from closing again.
    written = written && ::fsync(file.get()) == 0;
    written = ::close(file.release()) == 0 && written;
    // renameat swaps the file in atomically over any existing `name`.
    const bool moved = written && (replace ? ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0
                                           : moveWithoutReplacing(folder, temporary.c_str(), name.c_str()));
    // Any failure removes the temporary file, so only a complete file ever takes the name.
    if (!moved) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    // The new file is in place either way; this only makes the rename itself durable.
    ::fsync(folder);
    return true;
}

}  // namespace solv::host::linux_storage
