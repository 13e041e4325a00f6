/*
 * Implements the Windows host storage: a 32-byte device key kept DPAPI-protected in a key file and
 * returned as base64 text, and a session text kept DPAPI-protected with extra entropy behind a
 * 4-byte header. Each operation first takes a named mutex chosen in the settings, refuses a folder
 * or file that is a directory or reparse point where it should not be, reads through a handle
 * opened without following reparse points, and writes through a hidden temporary file that is
 * flushed and then moved onto the target. Key and session bytes pass through buffers that are
 * wiped when they go. Settings may supply the folder, mutex names, entropy and attribute query;
 * the constructor fills in missing ones.
 */
#include "host/storage/win32/win32_host_storage.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <wincrypt.h>
// clang-format on

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "solvantine/build_config.h"

namespace solv::host {

namespace {

// Passed to deviceKeyText as the error text.
constexpr const char* kUnavailableKeyMessage =
    "The encrypted vault key is unavailable for this Windows account.";
// Stored with the protected blob as its description.
constexpr const wchar_t* kDeviceKeyDescription = L"Solvantine device vault";
constexpr const wchar_t* kSessionDescription = L"Solvantine Telegram session";
// Begins with a backslash because it is appended directly to the known folder path.
constexpr const wchar_t* kFolderName = L"\\Solvantine";

// Base64 of 32 bytes is ceil(32 / 3) * 4 = 11 * 4 = 44 characters, one of them padding.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kKeyTextLength = 44;
constexpr LONGLONG kMaxKeyFileBytes = 65536;
// The smallest session file is the 4-byte header plus at least one byte.
constexpr LONGLONG kMinSessionFileBytes = 5;
constexpr LONGLONG kMaxSessionFileBytes = 1048576;
constexpr std::uint32_t kSessionHeader = 0x01515653;  // "SVQ" 0x01, little-endian
// NOCRLF keeps the encoding on one line, so its length is exactly 44.
constexpr DWORD kBase64NoLineBreaks = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

// Counts characters up to the terminating null at compile time, for the check below.
constexpr std::size_t constLength(const char* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}
// The build fails unless the configured entropy has exactly 30 characters.
static_assert(constLength(build::deployment::kSessionFileEntropy) == 30,
              "SOLVANTINE_SESSION_FILE_ENTROPY must be 30 ASCII characters");

// A missing folder gives ERROR_PATH_NOT_FOUND, so both errors count as missing.
bool missingError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A kernel handle closed on every way out; file handles fail as INVALID_HANDLE_VALUE, others as null.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { close(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    // Both null and INVALID_HANDLE_VALUE count as empty, so one class serves both kinds of handle.
    bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
    // Nulls the handle after closing so the destructor never closes it twice; returns false only
    // when CloseHandle failed, and replaceThroughTemporary treats that as a failed write.
    bool close() {
        if (!valid()) return true;
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = nullptr;
        return closed;
    }

private:
    HANDLE handle_ = nullptr;
};

// Waits for a named mutex of the Windows session; releases and closes it on every way out.
class NamedMutexLock {
public:
    // CreateMutexW opens the mutex when it already exists. A timeout or a failure leaves owned_
    // false, and every caller then returns false.
    explicit NamedMutexLock(const std::wstring& name) : handle_(CreateMutexW(nullptr, FALSE, name.c_str())) {
        if (!handle_) return;
        const DWORD waited = WaitForSingleObject(handle_, Win32HostStorage::kMutexWaitMilliseconds);
        // An abandoned mutex is ours: files only ever change through a completed move.
        owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    // Releases only when the wait succeeded, because releasing an unowned mutex would fail.
    ~NamedMutexLock() {
        if (owned_) ReleaseMutex(handle_);
        if (handle_) CloseHandle(handle_);
    }
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;

    bool owned() const { return owned_; }

private:
    HANDLE handle_;
    bool owned_ = false;
};

// The output of CryptProtectData or CryptUnprotectData: zeroed and freed on every way out.
class ProtectedOutputBuffer {
public:
    ProtectedOutputBuffer() = default;
    // CryptProtectData and CryptUnprotectData allocate their output for LocalFree; it is wiped
    // first because it may hold the plain key or session.
    ~ProtectedOutputBuffer() {
        if (!blob.pbData) return;
        wipeBytes(blob.pbData, blob.cbData);
        LocalFree(blob.pbData);
    }
    ProtectedOutputBuffer(const ProtectedOutputBuffer&) = delete;
    ProtectedOutputBuffer& operator=(const ProtectedOutputBuffer&) = delete;

    DATA_BLOB blob{};
};

// The device key, zeroed on every way out.
struct DeviceKey {
    std::array<BYTE, kKeyBytes> bytes{};
    DeviceKey() = default;
    ~DeviceKey() { wipeBytes(bytes.data(), bytes.size()); }
    DeviceKey(const DeviceKey&) = delete;
    DeviceKey& operator=(const DeviceKey&) = delete;
};

// Bytes read from a file, zeroed when they go: a protected blob is no secret, but its size and
// form are nobody's business either, and the Linux storage treats it the same.
struct FileBytes {
    std::vector<BYTE> bytes;
    ~FileBytes() { wipeBytes(bytes.data(), bytes.size()); }
};

// A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG uses the system generator; zero is
// STATUS_SUCCESS.
bool randomBytes(BYTE* out, ULONG size) {
    return BCryptGenRandom(nullptr, out, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

// DATA_BLOB has a non-const pointer, hence the cast. The DPAPI calls only read their input blobs,
// and every size passed here is bounded well below DWORD range.
DATA_BLOB blobOf(const void* data, std::size_t size) {
    return DATA_BLOB{static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(data))};
}

enum class PathState { present, missing, refused };

using AttributeQuery = std::function<unsigned long(const std::wstring& path)>;

// Our folder is used only when it is a real directory: a junction or symbolic link in its place
// could send the secrets elsewhere.
PathState folderState(const AttributeQuery& attributesOf, const std::wstring& folder) {
    // Only the directory bit set with the reparse bit clear counts as present: a junction carries
    // both bits and is refused. Errors other than not-found are refused.
    const DWORD attributes = attributesOf(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return missingError(GetLastError()) ? PathState::missing : PathState::refused;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                   FILE_ATTRIBUTE_DIRECTORY
               ? PathState::present
               : PathState::refused;
}

PathState fileState(const AttributeQuery& attributesOf, const std::wstring& path) {
    // A missing file is reported as such and left for the caller to accept; a directory or reparse
    // point is refused.
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return missingError(GetLastError()) ? PathState::missing : PathState::refused;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 ? PathState::present
                                                                                         : PathState::refused;
}

bool createFolder(const std::wstring& folder) {
    // ERROR_ALREADY_EXISTS is also returned for a file in the way; callers then check folderState.
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Reads an open file of `minSize` to `maxSize` bytes whole, after checking through the handle that
// it is neither a directory nor a reparse point.
bool readWholeFile(HANDLE file, LONGLONG minSize, LONGLONG maxSize, FileBytes& out) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    LARGE_INTEGER size{};
    // The size is checked against its bounds before allocating. One ReadFile covers the whole file
    // because the largest size allowed (1 MiB) fits in a DWORD, and a short read fails.
    if (!GetFileSizeEx(file, &size) || size.QuadPart < minSize || size.QuadPart > maxSize) return false;
    out.bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    return ReadFile(file, out.bytes.data(), static_cast<DWORD>(out.bytes.size()), &read, nullptr) &&
           read == out.bytes.size();
}

bool writeAll(HANDLE file, const void* data, std::size_t size) {
    DWORD written = 0;
    // A single call; a short write counts as a failure.
    return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

// Writes `parts` to `temporary` (made new, hidden, flushed) and moves it onto `target`. Whatever
// fails, the temporary file is removed and `target` is as it was.
bool replaceThroughTemporary(const std::wstring& temporary, const std::wstring& target,
                             std::initializer_list<std::pair<const void*, std::size_t>> parts,
                             DWORD extraFlags, DWORD moveFlags) {
    // CREATE_NEW fails when the temporary name exists, so no existing file is ever written into.
    // Share mode 0 keeps other opens out while writing.
    UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | extraFlags,
                                  nullptr));
    if (!file.valid()) return false;
    bool written = true;
    // Once a part fails, the rest are skipped through the short-circuit.
    for (const auto& [data, size] : parts) written = written && writeAll(file.get(), data, size);
    written = written && FlushFileBuffers(file.get());
    // A close that fails may have lost what was written.
    written = file.close() && written;
    // Without MOVEFILE_REPLACE_EXISTING in `moveFlags`, the move fails when `target` exists.
    if (!written || !MoveFileExW(temporary.c_str(), target.c_str(), moveFlags)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

bool readDeviceKeyFile(const std::wstring& path, DeviceKey& key) {
    // The key file itself must not be a link either; the handle is checked before reading.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // With FILE_FLAG_OPEN_REPARSE_POINT a link is opened as itself, so readWholeFile sees its
    // reparse attribute and refuses it.
    if (!file.valid()) return false;
    FileBytes blob;
    if (!readWholeFile(file.get(), 1, kMaxKeyFileBytes, blob)) return false;
    // The handle is closed before unprotecting; only exactly 32 plain bytes are accepted as a key.
    file.close();

    DATA_BLOB input = blobOf(blob.bytes.data(), blob.bytes.size());
    ProtectedOutputBuffer plain;
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &plain.blob) ||
        plain.blob.cbData != kKeyBytes)
        return false;
    std::copy(plain.blob.pbData, plain.blob.pbData + kKeyBytes, key.bytes.begin());
    return true;
}

bool writeDeviceKeyFile(const std::wstring& path, const DeviceKey& key) {
    DATA_BLOB input = blobOf(key.bytes.data(), key.bytes.size());
    ProtectedOutputBuffer blob;
    if (!CryptProtectData(&input, kDeviceKeyDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &blob.blob))
        return false;
    // This name is built from the process id and tick count; the key mutex held by deviceKey keeps
    // other processes from writing alongside.
    const std::wstring temporary =
        path + L".tmp." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetTickCount64());
    // Without MOVEFILE_REPLACE_EXISTING: a key file that appeared meanwhile is never overwritten.
    return replaceThroughTemporary(temporary, path, {{blob.blob.pbData, blob.blob.cbData}}, 0,
                                   MOVEFILE_WRITE_THROUGH);
}

// The first call returns the length needed, including a terminating null; the second fills the
// buffer. Trailing nulls are stripped, so the result must then be exactly 44 characters.
bool encodeKey(const DeviceKey& key, std::string& keyText) {
    DWORD length = 0;
    if (!CryptBinaryToStringA(key.bytes.data(), kKeyBytes, kBase64NoLineBreaks, nullptr, &length) ||
        length == 0)
        return false;
    keyText.resize(length);
    if (!CryptBinaryToStringA(key.bytes.data(), kKeyBytes, kBase64NoLineBreaks, keyText.data(), &length))
        return false;
    while (!keyText.empty() && keyText.back() == '\0') keyText.pop_back();
    return keyText.size() == kKeyTextLength;
}

}  // namespace

// KF_FLAG_CREATE creates the known folder if it is missing. An allocation failure while building
// the string is caught so the path is still freed.
bool resolveAppDataFolder(std::wstring& folder) {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path);
    bool resolved = false;
    if (SUCCEEDED(result) && path) {
        try {
            folder = std::wstring(path) + kFolderName;
            resolved = true;
        } catch (...) {
        }
    }
    // Freed on failure too, as the call asks.
    CoTaskMemFree(path);
    return resolved;
}

// 16 random bytes become 32 hex digits appended after ".tmp."; an empty result when random bytes
// fail is treated as failure by writeSessionFile.
std::wstring randomTempPath(const std::wstring& target) {
    std::array<BYTE, 16> random{};
    if (!randomBytes(random.data(), static_cast<ULONG>(random.size()))) return {};
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring path = target + L".tmp.";
    for (BYTE byte : random) {
        path += kDigits[byte >> 4];
        path += kDigits[byte & 0x0f];
    }
    return path;
}

Win32HostStorage::Win32HostStorage() : Win32HostStorage(Settings{}) {}

Win32HostStorage::Win32HostStorage(Settings settings) : settings_(std::move(settings)) {
    // The configured entropy and GetFileAttributesW are used only when the settings leave these
    // empty.
    if (settings_.sessionEntropy.empty()) settings_.sessionEntropy = build::deployment::kSessionFileEntropy;
    if (!settings_.fileAttributes) {
        settings_.fileAttributes = [](const std::wstring& path) { return GetFileAttributesW(path.c_str()); };
    }
}

std::unique_ptr<HostStorage> createHostStorage() {
    return std::make_unique<Win32HostStorage>();
}

bool Win32HostStorage::folder(std::wstring& path) const {
    // A folder in the settings takes precedence over the known folder.
    if (!settings_.folder.empty()) {
        path = settings_.folder;
        return true;
    }
    return resolveAppDataFolder(path);
}

bool Win32HostStorage::loadOrCreateDeviceKey(std::string& keyText, std::string& errorText) {
    // The work is done by deviceKey, which deviceKeyText calls through this callback.
    return deviceKeyText([this](std::string& text) { return deviceKey(text); }, kUnavailableKeyMessage, keyText,
                         errorText);
}

bool Win32HostStorage::deviceKey(std::string& keyText) {
    // The mutex is taken before anything is checked, so two processes cannot both find no key and
    // each create one.
    NamedMutexLock lock(settings_.deviceKeyMutexName);
    if (!lock.owned()) return false;

    std::wstring folderPath;
    if (!folder(folderPath) || !createFolder(folderPath) ||
        folderState(settings_.fileAttributes, folderPath) != PathState::present)
        return false;

    const std::wstring keyPath = folderPath + L"\\" + kDeviceKeyFileName;
    DeviceKey key;
    const DWORD attributes = settings_.fileAttributes(keyPath);
    // Only ERROR_FILE_NOT_FOUND creates a new key: 32 random bytes written before encoding. If the
    // write fails, including when a key file appeared meanwhile, no key is returned.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        if (!randomBytes(key.bytes.data(), kKeyBytes) || !writeDeviceKeyFile(keyPath, key)) return false;
    } else {
        // A file that cannot be read or unprotected is never replaced: a new key would orphan
        // every vault file sealed with the old one.
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
        if (!readDeviceKeyFile(keyPath, key)) return false;
    }
    return encodeKey(key, keyText);
}

bool Win32HostStorage::readSecureSession(std::string& text, bool& found) {
    // Allocation failures are caught so that the text is wiped and nothing is reported as found.
    try {
        wipeString(text);
        found = false;
        std::wstring folderPath;
        if (!folder(folderPath)) return false;
        return readSessionFile(folderPath, text, found);
    } catch (...) {
        wipeString(text);
        found = false;
        return false;
    }
}

bool Win32HostStorage::writeSecureSession(const std::string& text) {
    try {
        std::wstring folderPath;
        if (!folder(folderPath)) return false;
        return writeSessionFile(folderPath, text);
    } catch (...) {
        return false;
    }
}

bool Win32HostStorage::clearSecureSession() {
    try {
        std::wstring folderPath;
        if (!folder(folderPath)) return false;
        return deleteSessionFile(folderPath);
    } catch (...) {
        return false;
    }
}

bool Win32HostStorage::readSessionFile(const std::wstring& folderPath, std::string& text, bool& found) {
    wipeString(text);
    found = false;
    NamedMutexLock lock(settings_.sessionMutexName);
    if (!lock.owned() || folderPath.empty()) return false;

    const std::wstring path = folderPath + L"\\" + kSessionFileName;
    // A missing folder or file passes here; CreateFileW then fails with a not-found error and the
    // call succeeds with `found` false.
    if (folderState(settings_.fileAttributes, folderPath) == PathState::refused ||
        fileState(settings_.fileAttributes, path) == PathState::refused)
        return false;

    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return missingError(GetLastError());
    FileBytes bytes;
    if (!readWholeFile(file.get(), kMinSessionFileBytes, kMaxSessionFileBytes, bytes)) return false;
    file.close();

    // Reading at indexes 0 to 3 is in range because the read required at least five bytes; the
    // bytes are combined little-endian.
    const std::uint32_t header = std::uint32_t(bytes.bytes[0]) | std::uint32_t(bytes.bytes[1]) << 8 |
                                 std::uint32_t(bytes.bytes[2]) << 16 | std::uint32_t(bytes.bytes[3]) << 24;
    if (header != kSessionHeader) return false;

    DATA_BLOB input = blobOf(bytes.bytes.data() + 4, bytes.bytes.size() - 4);
    // The entropy must equal what writeSessionFile used, or unprotecting fails.
    DATA_BLOB entropy = blobOf(settings_.sessionEntropy.data(), settings_.sessionEntropy.size());
    ProtectedOutputBuffer plain;
    // The plain text must be 1 to kMaxSessionBytes bytes, the same limits writeSessionFile
    // enforces.
    if (!CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &plain.blob) ||
        plain.blob.cbData < 1 || plain.blob.cbData > kMaxSessionBytes)
        return false;
    // Sized once, so no reallocation leaves a copy behind.
    text.assign(reinterpret_cast<const char*>(plain.blob.pbData), plain.blob.cbData);
    found = true;
    return true;
}

bool Win32HostStorage::writeSessionFile(const std::wstring& folderPath, const std::string& text) {
    // Out-of-range text is refused before the mutex is waited for.
    if (text.empty() || text.size() > kMaxSessionBytes) return false;
    NamedMutexLock lock(settings_.sessionMutexName);
    if (!lock.owned() || folderPath.empty()) return false;

    const std::wstring path = folderPath + L"\\" + kSessionFileName;
    // The folder is created if needed and must then be a real directory; a missing session file is
    // fine.
    if (!createFolder(folderPath) ||
        folderState(settings_.fileAttributes, folderPath) != PathState::present ||
        fileState(settings_.fileAttributes, path) == PathState::refused)
        return false;

    DATA_BLOB input = blobOf(text.data(), text.size());
    DATA_BLOB entropy = blobOf(settings_.sessionEntropy.data(), settings_.sessionEntropy.size());
    ProtectedOutputBuffer blob;
    if (!CryptProtectData(&input, kSessionDescription, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &blob.blob))
        return false;

    const std::wstring temporary = randomTempPath(path);
    if (temporary.empty()) return false;
    // Written byte by byte, these read back as kSessionHeader in readSessionFile.
    const std::array<BYTE, 4> header{'S', 'V', 'Q', 0x01};
    // Unlike the key file, the session replaces any earlier one; write-through applies to both the
    // writes and the move.
    return replaceThroughTemporary(
        temporary, path, {{header.data(), header.size()}, {blob.blob.pbData, blob.blob.cbData}},
        FILE_FLAG_WRITE_THROUGH, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool Win32HostStorage::deleteSessionFile(const std::wstring& folderPath) {
    NamedMutexLock lock(settings_.sessionMutexName);
    if (!lock.owned() || folderPath.empty()) return false;

    const std::wstring path = folderPath + L"\\" + kSessionFileName;
    if (folderState(settings_.fileAttributes, folderPath) == PathState::refused ||
        fileState(settings_.fileAttributes, path) == PathState::refused)
        return false;
    // A session file that is already missing counts as cleared.
    return DeleteFileW(path.c_str()) || missingError(GetLastError());
}

}  // namespace solv::host
