// "solvantine/secure_session" and "solvantine/vesk_vault" on Windows: the real codec, messenger
// client and channel handlers, answered through the storage worker from the Windows storage, with
// the same table of calls as on Linux.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <thread>

#include "host/channels/host_channels.h"
#include "host/storage/win32/win32_host_storage.h"
#include "platform/engine/method_channel.h"
#include "tests/host/storage/win32/loopback_engine.h"
#include "tests/host/storage_channel_cases.h"

using namespace solv::engine;
using namespace solv::host;
using solv::testing::loopbackMessenger;
using solv::testing::loopbackPost;
using solv::testing::loopbackRunUntil;

namespace {

const char* kKeyUnavailable = "The encrypted vault key is unavailable for this Windows account.";

// Creates or truncates the file and returns true only when every byte was written and the handle
// closed; `CloseHandle` is called first in the final expression, so the handle is closed even when
// the write failed.
bool writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    return CloseHandle(file) && ok;
}

// Yields an empty string when the reply holds no string, so a comparison with the expected text
// fails rather than dereferencing null.
std::string textOf(const MethodReply& reply) {
    const std::string* text = reply.value.getIf<std::string>();
    return text ? *text : std::string();
}

// The host's side as the runner wires it: both channels on a worker over the storage, answered on
// the loop's thread.
class StorageChannelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // The counter persists across fixtures; together with the process id and tick count it
        // gives each test its own folder and mutex names, even when runs overlap.
        static int count = 0;
        const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(GetTickCount64()) + L"." + std::to_wstring(++count);
        root_ = std::wstring(temp) + L"solv-channels-" + tag;
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
        Win32HostStorage::Settings settings;
        settings.folder = root_ + L"\\Solvantine";
        // Both mutex names carry the tag, so another test process never contends for the same
        // named mutex.
        settings.deviceKeyMutexName = L"Local\\SolvantineTest.Channels.DeviceKey." + tag;
        settings.sessionMutexName = L"Local\\SolvantineTest.Channels.Session." + tag;
        storage_.emplace(settings);
        // The worker hands finished jobs to the loopback loop, so replies run on the thread that
        // `loopbackRunUntil` pumps.
        worker_.emplace(*storage_, [](std::function<void()> task) { loopbackPost(std::move(task)); });
        vault_.setMethodCallHandler([this](const MethodCall& c, std::unique_ptr<MethodResult> r) {
            // `handled_` counts calls that reached a handler; the closing test waits on it to know
            // all its calls are queued before it closes the worker.
            ++handled_;
            handleVeskVaultCall(*worker_, c, std::move(r));
        });
        session_.setMethodCallHandler([this](const MethodCall& c, std::unique_ptr<MethodResult> r) {
            ++handled_;
            handleSecureSessionCall(*worker_, c, std::move(r));
        });
        // Kept so the closing test's holder thread can take the very mutex the storage uses for
        // the device key.
        keyMutexName_ = settings.deviceKeyMutexName;
    }
    void TearDown() override {
        // The worker goes first, before the files it serves are removed.
        worker_.reset();
        // The folder holds no links: a plain removal is safe.
        for (const wchar_t* name : {L"\\telegram_session.dpapi", L"\\vesk_vault.key"}) {
            const std::wstring path = folder() + name;
            // In the "folder" setup the entry is a directory, so `DeleteFileW` fails and
            // `RemoveDirectoryW` removes it instead.
            if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
        }
        RemoveDirectoryW(folder().c_str());
        RemoveDirectoryW(root_.c_str());
    }

    std::wstring folder() const { return root_ + L"\\Solvantine"; }
    std::wstring sessionPath() const { return folder() + L"\\telegram_session.dpapi"; }
    std::wstring keyPath() const { return folder() + L"\\vesk_vault.key"; }

    // Uses an app-side channel on the same messenger and pumps the loop for up to 60 seconds; on
    // timeout it records a failure and returns a TEST error, so that case's expectations fail too.
    MethodReply call(const char* channel, const std::string& method, const EncodableValue& args) {
        MethodChannel app(&messenger_, channel);
        std::optional<MethodReply> reply;
        app.invokeMethod(method, args, [&](MethodReply r) { reply = std::move(r); });
        if (!loopbackRunUntil([&] { return reply.has_value(); }, 60000)) ADD_FAILURE() << "no reply";
        return reply.value_or(MethodReply::makeError("TEST", "no reply"));
    }

    // Returns "<unreadable>" when the read fails; otherwise it returns the text as the read leaves
    // it, whether or not a session was found.
    std::string storedSession() {
        std::string text;
        bool found = false;
        if (!storage_->readSecureSession(text, found)) return "<unreadable>";
        return text;
    }

    // "none", "stored", "damaged" (a 4-byte file), "folder" (a directory in the file's place).
    void prepare(const std::string& setup, const std::string& text, const std::wstring& path) {
        // "stored" writes through the storage itself, so the file has the storage's own format;
        // "none" leaves the folder untouched.
        if (setup == "stored") {
            ASSERT_TRUE(storage_->writeSecureSession(text));
        } else if (setup == "damaged") {
            // An earlier step may already have created the folder, so an existing folder counts as
            // success.
            ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr) ||
                        GetLastError() == ERROR_ALREADY_EXISTS);
            // A short file whose content the storage must reject as damaged.
            ASSERT_TRUE(writeFile(path, std::string("SVQ\x01", 4)));
        } else if (setup == "folder") {
            ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr) ||
                        GetLastError() == ERROR_ALREADY_EXISTS);
            ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
        }
    }
    // Each case starts from an empty root with a fresh worker, while the same storage object and
    // mutex names are kept.
    void reset() {
        TearDown();
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
        worker_.emplace(*storage_, [](std::function<void()> task) { loopbackPost(std::move(task)); });
    }

    std::wstring root_;
    std::wstring keyMutexName_;
    int handled_ = 0;
    // The optionals let `SetUp` build the settings first and let `reset` replace the worker.
    std::optional<Win32HostStorage> storage_;
    std::optional<StorageWorker> worker_;
    // Declared before both channels, so it is constructed before they take its address.
    BinaryMessenger messenger_{loopbackMessenger()};
    MethodChannel vault_{&messenger_, kVeskVaultChannel};
    MethodChannel session_{&messenger_, kSecureSessionChannel};
};

TEST_F(StorageChannelsTest, SecureSessionCalls) {
    // The same table of calls is shared with the Linux test; `reset` isolates each case from the
    // one before.
    for (const auto& c : solv::testing::secureSessionChannelCases()) {
        SCOPED_TRACE(c.name);
        reset();
        prepare(c.setup, c.setupText, sessionPath());
        const MethodReply r = call(kSecureSessionChannel, c.method, c.args);
        if (c.reply == "not implemented") {
            EXPECT_EQ(r.kind, MethodReply::Kind::notImplemented);
        } else if (c.reply == "error") {
            EXPECT_EQ(r.kind, MethodReply::Kind::error);
            EXPECT_EQ(r.error.code, "SECURE_SESSION");
            EXPECT_EQ(r.error.message, c.expected);
            EXPECT_TRUE(r.error.details.isNull());
        } else {
            EXPECT_EQ(r.kind, MethodReply::Kind::success);
            if (c.reply == "null") {
                EXPECT_TRUE(r.value.isNull());
            } else if (c.reply == "true") {
                EXPECT_TRUE(r.value.getIf<bool>() && *r.value.getIf<bool>());
            } else {
                EXPECT_EQ(textOf(r), c.expected);
            }
        }
        // Every case also checks what the storage holds afterwards, including cases whose reply is
        // an error.
        EXPECT_EQ(storedSession(), c.storedAfter);
    }
}

TEST_F(StorageChannelsTest, VeskVaultCalls) {
    const struct {
        const char* name;
        std::string setup;
        std::string method;
        EncodableValue args;
        std::string reply;  // "key", "error", "not implemented"
    } cases[] = {
        {"first request", "none", "getDeviceKey", {}, "key"},
        {"arguments ignored", "none", "getDeviceKey", EncodableValue("x"), "key"},
        {"case differs", "none", "getdevicekey", {}, "not implemented"},
        {"session method", "none", "readSession", {}, "not implemented"},
        {"a folder in the file's place", "folder", "getDeviceKey", {}, "error"},
        {"damaged file", "damaged", "getDeviceKey", {}, "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        prepare(c.setup, "", keyPath());
        // Each call is made twice: a key must come back the same on the second request, and an
        // error must repeat rather than be replaced by a new key.
        const MethodReply first = call(kVeskVaultChannel, c.method, c.args);
        const MethodReply second = call(kVeskVaultChannel, c.method, c.args);
        if (c.reply == "not implemented") {
            EXPECT_EQ(first.kind, MethodReply::Kind::notImplemented);
            // Calls the handler does not implement must leave no key file behind.
            EXPECT_EQ(GetFileAttributesW(keyPath().c_str()), INVALID_FILE_ATTRIBUTES);
        } else if (c.reply == "error") {
            for (const MethodReply* r : {&first, &second}) {
                EXPECT_EQ(r->kind, MethodReply::Kind::error);
                EXPECT_EQ(r->error.code, "VESK_VAULT_KEY");
                EXPECT_EQ(r->error.message, kKeyUnavailable);
                EXPECT_TRUE(r->error.details.isNull());
            }
        } else {
            EXPECT_EQ(first.kind, MethodReply::Kind::success);
            // Only the key text's length and its stability across calls are checked, not its
            // content.
            EXPECT_EQ(textOf(first).size(), 44u);
            EXPECT_EQ(second.kind, MethodReply::Kind::success);
            EXPECT_EQ(textOf(second), textOf(first));
        }
    }
}

// The runner's close while another thread holds the device key's mutex: the calls still waiting get
// their errors at once instead of running (and waiting) in turn, and the session write among them
// never reaches the file. The first call may be under way by then or refused too; either way it fails.
TEST_F(StorageChannelsTest, ClosingRefusesTheCallsStillWaiting) {
    // Unlike the other tests, this worker runs in the mode that refuses waiting jobs when it is
    // closed.
    worker_.emplace(
        *storage_, [](std::function<void()> task) { loopbackPost(std::move(task)); },
        StorageClosing::refuseWaitingJobs);
    // Both are manual-reset events that start unsignalled: `taken` reports that the holder owns
    // the mutex, and `release` lets the holder give it up.
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, keyMutexName_.c_str());
        WaitForSingleObject(mutex, INFINITE);
        SetEvent(taken);
        WaitForSingleObject(release, INFINITE);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    // The calls are issued only once the mutex is held, so the first `getDeviceKey` cannot finish
    // before the close.
    ASSERT_EQ(WaitForSingleObject(taken, 60000), WAIT_OBJECT_0);

    MethodChannel vault(&messenger_, kVeskVaultChannel);
    MethodChannel session(&messenger_, kSecureSessionChannel);
    std::optional<MethodReply> replies[4];
    // `into(i)` builds a callback that stores reply i; `i` is captured by value because the
    // callback runs after this call returns.
    const auto into = [&](int i) { return [&replies, i](MethodReply r) { replies[i] = std::move(r); }; };
    vault.invokeMethod("getDeviceKey", {}, into(0));
    session.invokeMethod("writeSession",
                         EncodableValue(EncodableMap{{EncodableValue("value"), EncodableValue("late")}}),
                         into(1));
    session.invokeMethod("readSession", {}, into(2));
    vault.invokeMethod("getDeviceKey", {}, into(3));
    // All four calls have reached their handlers and sit on the worker before it is closed.
    ASSERT_TRUE(loopbackRunUntil([&] { return handled_ == 4; }, 60000));
    // The mutex is still held here, so the close happens while the first job is blocked or not yet
    // started.
    worker_.reset();
    // The mutex is released only after the worker is gone, so the holder thread can finish and be
    // joined.
    SetEvent(release);
    holder.join();
    CloseHandle(taken);
    CloseHandle(release);

    // Replies arrive through loop posts, so the loop is pumped again until all four are stored.
    ASSERT_TRUE(
        loopbackRunUntil([&] { return replies[0] && replies[1] && replies[2] && replies[3]; }, 60000));
    const std::pair<const char*, const char*> expected[] = {
        {"VESK_VAULT_KEY", kKeyUnavailable},
        {"SECURE_SESSION", "The secure session could not be saved."},
        {"SECURE_SESSION", "The secure session could not be read."},
        {"VESK_VAULT_KEY", kKeyUnavailable},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(replies[i]->kind, MethodReply::Kind::error);
        EXPECT_EQ(replies[i]->error.code, expected[i].first);
        EXPECT_EQ(replies[i]->error.message, expected[i].second);
    }
    // No session file exists, so the refused write never reached the disk.
    EXPECT_EQ(GetFileAttributesW(sessionPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
