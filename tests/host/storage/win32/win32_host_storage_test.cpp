// The Windows host storage over real files, real data protection and named mutexes held by another
// process. Each test has a folder and mutex names of its own, so nothing of the user's is touched.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <wincrypt.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/storage/win32/win32_host_storage.h"
#include "solvantine/build_config.h"

using namespace solv::host;

namespace {

const char* kUnavailable = "The encrypted vault key is unavailable for this Windows account.";

using Bytes = std::string;

// Wine reuses small process ids from one run to the next: the start time keeps names apart.
std::wstring processTag() {
    static const ULONGLONG started = GetTickCount64();
    return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(started);
}

Bytes readFile(const std::wstring& path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    Bytes bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

bool writeFile(const std::wstring& path, const Bytes& bytes) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    return CloseHandle(file) && ok;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> entries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

bool underWine();
bool unixTool(const char* tool, std::initializer_list<std::wstring> paths, const std::function<bool()>& done);

// Removes a tree without following links: a link is removed itself, never what it points at. Under
// Wine, whose own calls act on what a link points at, through rm.
void removeTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (underWine()) {
        unixTool("Z:\\bin\\rm -rf", {path},
                 [&] { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; });
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        for (const auto& name : entries(path)) removeTree(path + L"\\" + name);
    }
    if (!RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
}

Bytes protect(const Bytes& plain, const std::string* entropy) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB extra{};
    if (entropy)
        extra = {static_cast<DWORD>(entropy->size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(entropy->data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"test", entropy ? &extra : nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
        return "<protect failed>";
    Bytes blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// The plain bytes and the description, or nothing when the blob does not open.
bool unprotect(const Bytes& blob, const std::string* entropy, Bytes& plain, std::wstring& description) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB extra{};
    if (entropy)
        extra = {static_cast<DWORD>(entropy->size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(entropy->data()))};
    DATA_BLOB out{};
    LPWSTR text = nullptr;
    if (!CryptUnprotectData(&in, &text, entropy ? &extra : nullptr, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    plain.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    description = text ? text : L"";
    LocalFree(out.pbData);
    LocalFree(text);
    return true;
}

Bytes base64Decode(const std::string& text) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr,
                              &size, nullptr, nullptr))
        return "<not base64>";
    Bytes bytes(size, '\0');
    CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                         reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr);
    bytes.resize(size);
    return bytes;
}

std::string narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

using UnixName = char*(CDECL*)(LPCWSTR);
UnixName wineUnixName() {
    return reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
}

bool underWine() {
    return wineUnixName() != nullptr;
}

bool isReparsePoint(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Under Wine: runs a Unix tool on the Unix names of `paths`, then waits until `done` holds. Wine
// makes and removes no links itself, but reports a Unix symbolic link as a reparse point. False
// outside Wine, or when `done` does not come about.
bool unixTool(const char* tool, std::initializer_list<std::wstring> paths,
              const std::function<bool()>& done) {
    const UnixName unixName = wineUnixName();
    if (!unixName) return false;
    std::string command = tool;
    for (const auto& path : paths) {
        char* name = unixName(path.c_str());
        if (!name) return false;
        // Wine splits a Unix program's command line at spaces, quotes and all.
        const bool plain = std::string(name).find(' ') == std::string::npos;
        command += std::string(" ") + name;
        HeapFree(GetProcessHeap(), 0, name);
        if (!plain) return false;
    }
    std::wstring wide(command.begin(), command.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The handle of a Unix program can end before the program does: wait for its effect.
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (!done() && GetTickCount64() < deadline) Sleep(5);
    return done();
}

// A reparse point at `link` that leads to `target`: Windows' own symbolic link where the account
// may make one, else (Wine) a Unix one. False when neither gives a reparse point.
bool makeLink(const std::wstring& link, const std::wstring& target, bool directory) {
    const DWORD flags =
        (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!underWine()) return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && isReparsePoint(link);
    if (!unixTool("Z:\\bin\\ln -sT", {target, link},
                  [&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; }))
        return false;
    if (isReparsePoint(link)) return true;
    // Wine shows a link to a file as the file itself.
    removeTree(link);
    return false;
}

// Another process of this program that takes a named mutex and holds it until told to let go,
// or ends while holding it ("abandon").
class MutexHolder {
public:
    MutexHolder(const std::wstring& mutexName, bool abandon) {
        const std::wstring tag = processTag() + L"." + std::to_wstring(++count_);
        readyName_ = L"Local\\SolvantineTest.Ready." + tag;
        releaseName_ = L"Local\\SolvantineTest.Release." + tag;
        ready_ = CreateEventW(nullptr, TRUE, FALSE, readyName_.c_str());
        release_ = CreateEventW(nullptr, TRUE, FALSE, releaseName_.c_str());
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" --hold-mutex " + mutexName + L" " +
                               readyName_ + L" " + releaseName_ + (abandon ? L" abandon" : L" release");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &process_);
    }
    ~MutexHolder() {
        SetEvent(release_);
        if (started_) {
            WaitForSingleObject(process_.hProcess, INFINITE);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        CloseHandle(ready_);
        CloseHandle(release_);
    }
    // True once the other process holds the mutex (or, abandoning it, has ended).
    bool holding() {
        if (!started_) return false;
        HANDLE both[] = {ready_, process_.hProcess};
        const DWORD waited = WaitForMultipleObjects(2, both, FALSE, 120000);
        return waited == WAIT_OBJECT_0 || (waited == WAIT_OBJECT_0 + 1 && exitCode() == 0);
    }
    // Lets go and waits until the process has ended.
    DWORD letGo() {
        SetEvent(release_);
        WaitForSingleObject(process_.hProcess, INFINITE);
        return exitCode();
    }

private:
    DWORD exitCode() {
        DWORD code = 1;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }
    static inline int count_ = 0;
    std::wstring readyName_, releaseName_;
    HANDLE ready_ = nullptr, release_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

int holdMutex(const wchar_t* mutexName, const wchar_t* readyName, const wchar_t* releaseName, bool abandon) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName);
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, releaseName);
    if (!mutex || !ready || !release || WaitForSingleObject(mutex, 60000) != WAIT_OBJECT_0) return 2;
    if (abandon) return 0;  // ends holding it
    SetEvent(ready);
    WaitForSingleObject(release, 120000);
    ReleaseMutex(mutex);
    return 0;
}

class Win32HostStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        const std::wstring tag = processTag() + L"." + std::to_wstring(++count_);
        root_ = std::wstring(temp) + L"solv-storage-" + tag;
        removeTree(root_);
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
        settings_.folder = root_ + L"\\Solvantine";
        settings_.deviceKeyMutexName = L"Local\\SolvantineTest.DeviceKey." + tag;
        settings_.sessionMutexName = L"Local\\SolvantineTest.Session." + tag;
    }
    void TearDown() override { removeTree(root_); }

    std::wstring folder() const { return settings_.folder; }
    std::wstring keyPath() const { return folder() + L"\\vesk_vault.key"; }
    std::wstring sessionPath() const { return folder() + L"\\telegram_session.dpapi"; }
    std::string entropy() const { return solv::build::deployment::kSessionFileEntropy; }

    // "<unreadable>" when reading fails, "" when nothing is stored.
    Bytes storedSession(Win32HostStorage& storage) {
        std::string text;
        bool found = true;
        if (!storage.readSecureSession(text, found))
            return found || !text.empty() ? "<dirty failure>" : "<unreadable>";
        return found ? text : "";
    }

    // A usable key and session in another folder, which a followed link would reach.
    std::wstring elsewhere() const { return root_ + L"\\elsewhere"; }
    void prepareElsewhere() {
        Win32HostStorage::Settings other = settings_;
        other.folder = elsewhere();
        Win32HostStorage storage(other);
        std::string key, error;
        ASSERT_TRUE(storage.loadOrCreateDeviceKey(key, error));
        ASSERT_TRUE(storage.writeSecureSession("elsewhere"));
        keyElsewhere_ = readFile(elsewhere() + L"\\vesk_vault.key");
        sessionElsewhere_ = readFile(elsewhere() + L"\\telegram_session.dpapi");
    }
    // Every operation fails, and nothing changes in the other folder.
    void expectEveryOperationFails() {
        Win32HostStorage storage(settings_);
        std::string key = "stale", error;
        EXPECT_FALSE(storage.loadOrCreateDeviceKey(key, error));
        EXPECT_EQ(key, "");
        EXPECT_EQ(error, kUnavailable);
        EXPECT_EQ(storedSession(storage), "<unreadable>");
        EXPECT_FALSE(storage.writeSecureSession("new"));
        EXPECT_FALSE(storage.clearSecureSession());
        EXPECT_EQ(readFile(elsewhere() + L"\\vesk_vault.key"), keyElsewhere_);
        EXPECT_EQ(readFile(elsewhere() + L"\\telegram_session.dpapi"), sessionElsewhere_);
        EXPECT_EQ(entries(elsewhere()).size(), 2u);
    }

    static inline int count_ = 0;
    std::wstring root_;
    Win32HostStorage::Settings settings_;
    Bytes keyElsewhere_, sessionElsewhere_;
};

TEST(Win32HostStorageDefaults, AreTheSystemsPlacesAndNames) {
    wchar_t local[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
    std::wstring folder;
    ASSERT_TRUE(resolveAppDataFolder(folder));
    EXPECT_EQ(narrow(folder), narrow(std::wstring(local) + L"\\Solvantine"));

    const Win32HostStorage::Settings defaults;
    EXPECT_TRUE(defaults.folder.empty());
    EXPECT_EQ(narrow(defaults.deviceKeyMutexName), "Local\\Solvantine.VeskVault.DeviceKey");
    EXPECT_EQ(narrow(defaults.sessionMutexName), "Local\\Solvantine.Telegram.SecureSession");
    EXPECT_EQ(std::string(solv::build::deployment::kSessionFileEntropy).size(), 30u);
}

TEST(Win32HostStorageDefaults, TemporaryPathsAreRandomHexadecimal) {
    const std::wstring first = randomTempPath(L"C:\\x\\telegram_session.dpapi");
    const std::wstring second = randomTempPath(L"C:\\x\\telegram_session.dpapi");
    const std::wstring prefix = L"C:\\x\\telegram_session.dpapi.tmp.";
    ASSERT_EQ(first.size(), prefix.size() + 32);
    EXPECT_EQ(first.substr(0, prefix.size()), prefix);
    EXPECT_EQ(first.substr(prefix.size()).find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
    EXPECT_NE(first, second);
}

TEST_F(Win32HostStorageTest, DeviceKeyIsCreatedOnceAndKept) {
    Win32HostStorage storage(settings_);
    std::string key, error = "stale";
    ASSERT_TRUE(storage.loadOrCreateDeviceKey(key, error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(key.size(), 44u);
    const Bytes raw = base64Decode(key);
    ASSERT_EQ(raw.size(), 32u);

    // The whole file is the protected key, under the key's description and no entropy.
    Bytes plain;
    std::wstring description;
    ASSERT_TRUE(unprotect(readFile(keyPath()), nullptr, plain, description));
    EXPECT_EQ(plain, raw);
    EXPECT_EQ(narrow(description), "Solvantine device vault");
    EXPECT_EQ(entries(folder()), std::vector<std::wstring>{L"vesk_vault.key"});

    const Bytes file = readFile(keyPath());
    for (int i = 0; i < 2; ++i) {
        Win32HostStorage again(settings_);
        std::string next;
        ASSERT_TRUE(again.loadOrCreateDeviceKey(next, error));
        EXPECT_EQ(next, key);
    }
    EXPECT_EQ(readFile(keyPath()), file);
}

// Every way a key file can be unusable fails with the one text and leaves the file as it was: a
// new key would orphan the vault sealed with the old one.
TEST_F(Win32HostStorageTest, UnusableKeyFileFailsAndIsKept) {
    const std::string key32(32, 'k');
    const std::string someEntropy = "not the account's";
    Bytes tampered = protect(key32, nullptr);
    tampered.back() ^= 0x01;
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty file", ""},
        {"not a protected blob", "plain bytes"},
        {"tampered blob", tampered},
        {"truncated blob", protect(key32, nullptr).substr(0, 40)},
        // This account cannot open it without the entropy, as it cannot open another account's.
        {"blob this account cannot open", protect(key32, &someEntropy)},
        {"31-byte key", protect(std::string(31, 'k'), nullptr)},
        {"33-byte key", protect(std::string(33, 'k'), nullptr)},
        {"file over 65,536 bytes", Bytes(65537, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(writeFile(keyPath(), c.file));
        Win32HostStorage storage(settings_);
        std::string key = "stale", error;
        EXPECT_FALSE(storage.loadOrCreateDeviceKey(key, error));
        EXPECT_EQ(key, "");
        EXPECT_EQ(error, kUnavailable);
        EXPECT_EQ(readFile(keyPath()), c.file);
        EXPECT_EQ(entries(folder()), std::vector<std::wstring>{L"vesk_vault.key"});
    }
}

// A directory or a link in place of the folder or of a file fails every operation, and nothing
// is written where the link leads.
TEST_F(Win32HostStorageTest, DirectoriesAndFolderLinkInPlaceFail) {
    prepareElsewhere();
    const struct {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"directories in place of the files",
         [&] {
             return CreateDirectoryW(folder().c_str(), nullptr) &&
                    CreateDirectoryW(keyPath().c_str(), nullptr) &&
                    CreateDirectoryW(sessionPath().c_str(), nullptr);
         }},
        {"folder is a link", [&] { return makeLink(folder(), elsewhere(), true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeTree(folder());
        ASSERT_TRUE(c.make()) << "neither Windows nor Wine made the link";
        expectEveryOperationFails();
    }
}

TEST_F(Win32HostStorageTest, FileLinksInPlaceFail) {
    prepareElsewhere();
    ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr));
    if (!makeLink(keyPath(), elsewhere() + L"\\vesk_vault.key", false) ||
        !makeLink(sessionPath(), elsewhere() + L"\\telegram_session.dpapi", false))
        GTEST_SKIP() << "no reparse point for a link to a file here (Wine shows such a link as the file)";
    expectEveryOperationFails();
}

// The same refusal where links to files cannot be made (Wine shows one as the file): usable files
// that the attribute query reports as reparse points, as Windows reports such links.
TEST_F(Win32HostStorageTest, FilesReportedAsLinksFail) {
    prepareElsewhere();
    {
        Win32HostStorage storage(settings_);
        std::string key, error;
        ASSERT_TRUE(storage.loadOrCreateDeviceKey(key, error));
        ASSERT_TRUE(storage.writeSecureSession("in place"));
    }
    const Bytes key = readFile(keyPath());
    const Bytes session = readFile(sessionPath());
    settings_.fileAttributes = [this](const std::wstring& path) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        const bool link = path == keyPath() || path == sessionPath();
        return attributes != INVALID_FILE_ATTRIBUTES && link ? attributes | FILE_ATTRIBUTE_REPARSE_POINT
                                                             : attributes;
    };
    expectEveryOperationFails();
    EXPECT_EQ(readFile(keyPath()), key);
    EXPECT_EQ(readFile(sessionPath()), session);
}

TEST_F(Win32HostStorageTest, SessionReadsBackExactly) {
    Bytes everyByte;
    for (int i = 0; i < 65536; ++i) everyByte += static_cast<char>(i % 255 + 1);
    const Bytes texts[] = {"x", "1BVtsOK4Bu3gQ2xN\xe1\x80\x99\xe1\x80\xbc", everyByte};
    for (const Bytes& text : texts) {
        SCOPED_TRACE(text.size());
        Win32HostStorage storage(settings_);
        ASSERT_TRUE(storage.writeSecureSession(text));
        EXPECT_EQ(storedSession(storage), text);

        // The header, then the text protected with the entropy under the session's description.
        const Bytes file = readFile(sessionPath());
        ASSERT_GT(file.size(), 4u);
        EXPECT_EQ(file.substr(0, 4), Bytes("SVQ\x01", 4));
        Bytes plain;
        std::wstring description;
        const std::string e = entropy();
        ASSERT_TRUE(unprotect(file.substr(4), &e, plain, description));
        EXPECT_EQ(plain, text);
        EXPECT_EQ(narrow(description), "Solvantine Telegram session");
        EXPECT_FALSE(unprotect(file.substr(4), nullptr, plain, description));
        EXPECT_EQ(entries(folder()), std::vector<std::wstring>{L"telegram_session.dpapi"});
    }

    // A build with another entropy cannot read it.
    Win32HostStorage::Settings other = settings_;
    other.sessionEntropy = std::string(30, 'o');
    Win32HostStorage otherStorage(other);
    EXPECT_EQ(storedSession(otherStorage), "<unreadable>");
}

TEST_F(Win32HostStorageTest, SessionOutsideTheSizeLimitsIsRefused) {
    Win32HostStorage storage(settings_);
    for (const Bytes& text : {Bytes(), Bytes(65537, 'L')}) {
        SCOPED_TRACE(text.size());
        EXPECT_FALSE(storage.writeSecureSession(text));
        EXPECT_FALSE(exists(folder()));
    }
    ASSERT_TRUE(storage.writeSecureSession("kept"));
    EXPECT_FALSE(storage.writeSecureSession(Bytes(65537, 'L')));
    EXPECT_EQ(storedSession(storage), "kept");
}

TEST_F(Win32HostStorageTest, DamagedSessionFileFailsToRead) {
    const std::string e = entropy();
    const Bytes blob = protect("session", &e);
    const Bytes header("SVQ\x01", 4);
    Bytes tampered = blob;
    tampered.back() ^= 0x01;
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", ""},
        {"header only", header},
        {"first byte differs", "TVQ\x01" + blob},
        {"second byte differs", "SWQ\x01" + blob},
        {"third byte differs", "SVR\x01" + blob},
        {"fourth byte differs", Bytes("SVQ\x02", 4) + blob},
        {"tampered blob", header + tampered},
        {"no entropy", header + protect("session", nullptr)},
        {"empty text", header + protect("", &e)},
        {"text over 65,536 bytes", header + protect(Bytes(65537, 's'), &e)},
        {"file over 1 MiB", header + blob + Bytes(1048576 - 4 - blob.size() + 1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(writeFile(sessionPath(), c.file));
        Win32HostStorage storage(settings_);
        EXPECT_EQ(storedSession(storage), "<unreadable>");
    }
    ASSERT_TRUE(writeFile(sessionPath(), header + blob));
    Win32HostStorage storage(settings_);
    EXPECT_EQ(storedSession(storage), "session");
}

TEST_F(Win32HostStorageTest, MissingFolderHoldsNothingAndAWriteCreatesIt) {
    Win32HostStorage storage(settings_);
    EXPECT_EQ(storedSession(storage), "");
    EXPECT_TRUE(storage.clearSecureSession());
    EXPECT_FALSE(exists(folder()));
    ASSERT_TRUE(storage.writeSecureSession("first"));
    EXPECT_EQ(storedSession(storage), "first");
    ASSERT_TRUE(storage.writeSecureSession("second"));
    EXPECT_EQ(storedSession(storage), "second");
    EXPECT_TRUE(storage.clearSecureSession());
    EXPECT_FALSE(exists(sessionPath()));
    EXPECT_EQ(storedSession(storage), "");
    EXPECT_TRUE(storage.clearSecureSession());
}

// A mutex held elsewhere for longer than the wait fails each operation after the wait and not
// before; once let go, the same operation goes through. An owner that ended holding it leaves it
// usable.
TEST_F(Win32HostStorageTest, MutexHeldElsewhereFailsAfterTheWait) {
    Win32HostStorage storage(settings_);
    ASSERT_TRUE(storage.writeSecureSession("before"));
    const struct {
        const char* name;
        std::wstring mutex;
        std::function<bool()> operation;
    } cases[] = {
        {"device key", settings_.deviceKeyMutexName,
         [&] {
             std::string key, error;
             return storage.loadOrCreateDeviceKey(key, error);
         }},
        {"read", settings_.sessionMutexName,
         [&] {
             std::string text;
             bool found = false;
             return storage.readSecureSession(text, found);
         }},
        {"write", settings_.sessionMutexName, [&] { return storage.writeSecureSession("during"); }},
        {"clear", settings_.sessionMutexName, [&] { return storage.clearSecureSession(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MutexHolder holder(c.mutex, /*abandon=*/false);
        ASSERT_TRUE(holder.holding());
        const ULONGLONG started = GetTickCount64();
        EXPECT_FALSE(c.operation());
        // The clock ticks in steps of up to 16 ms.
        EXPECT_GE(GetTickCount64() - started, Win32HostStorage::kMutexWaitMilliseconds - 32);
        EXPECT_EQ(holder.letGo(), 0u);
        EXPECT_TRUE(c.operation());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", abandoned");
        MutexHolder holder(c.mutex, /*abandon=*/true);
        ASSERT_TRUE(holder.holding());
        EXPECT_TRUE(c.operation());
    }
}

// A write that cannot reach the file (here: the file is open elsewhere, so it cannot be replaced)
// fails, leaves no temporary file, and the previous session stays readable.
TEST_F(Win32HostStorageTest, FailedWriteKeepsThePreviousSession) {
    Win32HostStorage storage(settings_);
    ASSERT_TRUE(storage.writeSecureSession("previous"));
    const Bytes before = readFile(sessionPath());
    HANDLE open = CreateFileW(sessionPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    const bool written = storage.writeSecureSession("next");
    CloseHandle(open);
    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(sessionPath()), before);
    EXPECT_EQ(entries(folder()), std::vector<std::wstring>{L"telegram_session.dpapi"});
    EXPECT_EQ(storedSession(storage), "previous");
}

}  // namespace

int main(int argc, char** argv) {
    int wideCount = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (wide && wideCount == 6 && std::wstring(wide[1]) == L"--hold-mutex")
        return holdMutex(wide[2], wide[3], wide[4], std::wstring(wide[5]) == L"abandon");
    LocalFree(wide);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
