/*
 * Implements the host storage on Linux as sealed files in the storage folder. Every operation
 * takes a named cross-process lock, opens the folder and checks what stands at the file's name
 * before touching it. The device key file and the session file are sealed with the per-user key
 * from platform/secrets, each under its own authenticated context. Only the creating paths may
 * make that per-user key; reads fail without it. The public methods catch any exception and report
 * failure, so the private steps may throw.
 */
#include "host/storage/linux/linux_host_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/storage/linux/storage_files.h"
#include "platform/secrets/sealed_blob.h"
#include "platform/secrets/user_key.h"
#include "solvantine/build_config.h"

namespace solv::host {

using namespace linux_storage;
using secrets::kKeyBytes;
using secrets::SecretBytes;

namespace {

// A constexpr strlen, so the deployment's entropy length is checked at compile time.
constexpr std::size_t constLength(const char* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}
static_assert(constLength(build::deployment::kSessionFileEntropy) == 30,
              "SOLVANTINE_SESSION_FILE_ENTROPY must be 30 ASCII characters");

constexpr std::chrono::milliseconds kLockTimeout{5000};
constexpr const char* kUnavailableKeyMessage =
    "The encrypted vault key is unavailable for this Linux account.";
// Authenticated with the device key blob; the session blob uses the entropy, whose length differs,
// so neither file opens as the other.
constexpr std::string_view kDeviceKeyContext = "Solvantine device vault";
// Session files begin with this header; a file whose first four bytes differ is refused before any
// key is fetched.
constexpr std::uint8_t kSessionHeader[4] = {'S', 'V', 'Q', 0x01};
constexpr std::size_t kMaxDeviceKeyFileBytes = 65536;
// The header's 4 bytes plus at least one more, so the header comparison never reads past the data.
constexpr std::size_t kMinSessionFileBytes = 5;
constexpr std::size_t kMaxSessionFileBytes = 1048576;

// The per-user key; made on first use only when `create` is set (a read never needs a new one).
bool hostKey(const LinuxHostStorage::Settings& settings, bool create, SecretBytes& key) {
    // Only KeyState::found counts; every other state of the user key is a failure.
    const secrets::KeySettings keys{settings.keyPurpose, settings.secretServiceTimeout};
    return secrets::loadUserKey(keys, create, key) == secrets::KeyState::found;
}

}  // namespace

std::unique_ptr<HostStorage> createHostStorage() {
    return std::make_unique<LinuxHostStorage>();
}

LinuxHostStorage::LinuxHostStorage() : LinuxHostStorage(Settings{}) {}

LinuxHostStorage::LinuxHostStorage(Settings settings) : settings_(std::move(settings)) {
    // An empty setting falls back to the build's entropy, so default Settings and an explicit ""
    // seal alike.
    if (settings_.sessionEntropy.empty()) settings_.sessionEntropy = build::deployment::kSessionFileEntropy;
}

bool LinuxHostStorage::loadOrCreateDeviceKey(std::string& keyText, std::string& errorText) {
    // deviceKeyText wipes keyText and sets the one unavailable message on any failure or exception
    // from deviceKey.
    return deviceKeyText([this](std::string& text) { return deviceKey(text); }, kUnavailableKeyMessage,
                         keyText, errorText);
}

bool LinuxHostStorage::deviceKey(std::string& keyText) {
    NamedLock lock;
    // The lock keeps two processes from both finding the file missing and each sealing a different
    // key.
    if (!lock.acquire(kDeviceKeyLockName, kLockTimeout)) return false;
    const std::string folderPath = storageFolder();
    if (!makeFolders(folderPath)) return false;
    FileDescriptor folder;
    if (openFolder(folderPath, folder) != FolderState::present) return false;

    SecretBytes deviceKey(kKeyBytes);
    const EntryState keyFile = entryState(folder.get(), kDeviceKeyFileName);
    if (keyFile == EntryState::other) return false;
    // A missing file means first use: fresh random bytes are sealed with the per-user key, which
    // may be created here, and written under the name.
    if (keyFile == EntryState::missing) {
        SecretBytes protectionKey;
        std::vector<std::uint8_t> blob;
        if (!secrets::randomBytes(deviceKey.data(), deviceKey.size()) ||
            !hostKey(settings_, true, protectionKey) ||
            !secrets::sealBlob(protectionKey, deviceKey.data(), deviceKey.size(), kDeviceKeyContext, blob) ||
            !replaceFile(folder.get(), kDeviceKeyFileName, {{blob.data(), blob.size()}}, false)) {
            return false;
        }
    } else {
        // A file that cannot be read or unsealed is never replaced by a new key: whatever the old
        // key protected would be lost.
        FileDescriptor file(
            ::openat(folder.get(), kDeviceKeyFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        std::vector<std::uint8_t> blob;
        SecretBytes protectionKey;
        SecretBytes plain;
        // The size check refuses a blob that opens but does not hold exactly kKeyBytes.
        if (!file.valid() || !readWholeFile(file.get(), 1, kMaxDeviceKeyFileBytes, blob) ||
            !hostKey(settings_, false, protectionKey) ||
            !secrets::openBlob(protectionKey, blob.data(), blob.size(), kDeviceKeyContext, plain) ||
            plain.size() != kKeyBytes) {
            return false;
        }
        std::memcpy(deviceKey.data(), plain.data(), kKeyBytes);
    }
    keyText = secrets::base64Encode(deviceKey.data(), deviceKey.size());
    // 32 key bytes give 44 base64 characters (11 groups of 4), the form HostStorage promises.
    return keyText.size() == 44;
}

bool LinuxHostStorage::readSecureSession(std::string& text, bool& found) {
    try {
        return readSession(text, found);
    } catch (...) {
        wipeString(text);
        found = false;
        return false;
    }
}

namespace {

enum class SessionFile { absent, unusable, present };

// Opens the storage folder into `folder` and tells whether a session file stands there.
SessionFile locateSessionFile(FileDescriptor& folder) {
    // A missing folder means nothing was ever stored, so it reads as no session rather than as a
    // failure.
    switch (openFolder(storageFolder(), folder)) {
        case FolderState::missing:
            return SessionFile::absent;
        case FolderState::failed:
            return SessionFile::unusable;
        case FolderState::present:
            break;
    }
    switch (entryState(folder.get(), LinuxHostStorage::kSessionFileName)) {
        case EntryState::missing:
            return SessionFile::absent;
        case EntryState::other:
            return SessionFile::unusable;
        case EntryState::file:
            break;
    }
    return SessionFile::present;
}

}  // namespace

bool LinuxHostStorage::readSession(std::string& text, bool& found) {
    // The outputs are reset first, so every failing return leaves text empty and found false.
    wipeString(text);
    found = false;
    NamedLock lock;
    if (!lock.acquire(kSessionLockName, kLockTimeout)) return false;
    FileDescriptor folder;
    switch (locateSessionFile(folder)) {
        case SessionFile::absent:
            return true;
        case SessionFile::unusable:
            return false;
        case SessionFile::present:
            break;
    }
    FileDescriptor file(
        ::openat(folder.get(), kSessionFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A file that vanished between the check and the open counts as no session.
    if (!file.valid()) return errno == ENOENT;
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(file.get(), kMinSessionFileBytes, kMaxSessionFileBytes, bytes) ||
        std::memcmp(bytes.data(), kSessionHeader, sizeof kSessionHeader) != 0) {
        return false;
    }
    SecretBytes protectionKey;
    SecretBytes plain;
    // The sealed part follows the header; a session that opens to zero bytes or to more than
    // kMaxSessionBytes is refused, matching what writeSession accepts.
    if (!hostKey(settings_, false, protectionKey) ||
        !secrets::openBlob(protectionKey, bytes.data() + sizeof kSessionHeader,
                           bytes.size() - sizeof kSessionHeader, settings_.sessionEntropy, plain) ||
        plain.size() < 1 || plain.size() > kMaxSessionBytes) {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(plain.data()), plain.size());
    found = true;
    return true;
}

bool LinuxHostStorage::writeSecureSession(const std::string& text) {
    try {
        return writeSession(text);
    } catch (...) {
        return false;
    }
}

bool LinuxHostStorage::writeSession(const std::string& text) {
    // The same bounds that readSession checks after opening: 1 to kMaxSessionBytes bytes.
    if (text.empty() || text.size() > kMaxSessionBytes) return false;
    NamedLock lock;
    if (!lock.acquire(kSessionLockName, kLockTimeout)) return false;
    const std::string folderPath = storageFolder();
    if (!makeFolders(folderPath)) return false;
    FileDescriptor folder;
    // An existing session file is left for replaceFile to overwrite; only an entry of another kind
    // at the name stops the write.
    if (openFolder(folderPath, folder) != FolderState::present ||
        entryState(folder.get(), kSessionFileName) == EntryState::other) {
        return false;
    }
    SecretBytes protectionKey;
    std::vector<std::uint8_t> blob;
    // Writing may create the per-user key, since a first session can come before any key exists.
    if (!hostKey(settings_, true, protectionKey) ||
        !secrets::sealBlob(protectionKey, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                           settings_.sessionEntropy, blob)) {
        return false;
    }
    // The file is the header followed by the sealed blob, passed as two pieces to one replacement.
    return replaceFile(folder.get(), kSessionFileName,
                       {{kSessionHeader, sizeof kSessionHeader}, {blob.data(), blob.size()}}, true);
}

bool LinuxHostStorage::clearSecureSession() {
    try {
        return clearSession();
    } catch (...) {
        return false;
    }
}

bool LinuxHostStorage::clearSession() {
    NamedLock lock;
    if (!lock.acquire(kSessionLockName, kLockTimeout)) return false;
    FileDescriptor folder;
    switch (locateSessionFile(folder)) {
        case SessionFile::absent:
            return true;
        case SessionFile::unusable:
            return false;
        case SessionFile::present:
            break;
    }
    // A file removed by someone else since the check still counts as cleared; the folder's fsync
    // makes the removal durable.
    if (::unlinkat(folder.get(), kSessionFileName, 0) != 0) return errno == ENOENT;
    ::fsync(folder.get());
    return true;
}

}  // namespace solv::host
