// GLib's headers come before any of Qt's, whose keyword macros would otherwise rename their members.
#include <libsecret/secret.h>

#include "platform/secrets/user_key.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/secrets/secret_libraries.h"
#include "platform/secrets/user_folders.h"

namespace solv::secrets {

namespace {

constexpr const char* kItemLabel = "Solvantine protected storage key";
constexpr std::chrono::milliseconds kMakerLockWait{5000};

std::mutex settingsMutex;
KeySettings& storedSettings() {
    static KeySettings settings;
    return settings;
}

const SecretSchema* keySchema() {
    static const SecretSchema schema = {kUserKeySchema,
                                        SECRET_SCHEMA_NONE,
                                        {{kUserKeyPurposeAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Without an address GLib looks for $XDG_RUNTIME_DIR/bus and then starts a bus of its own through
// X11 autolaunch, which would outlive this process; no session bus means no Secret Service here.
bool sessionBusKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return false;
    struct stat info {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

struct PendingCall {
    bool done = false;
    bool expired = false;
    GAsyncResult* result = nullptr;
};

void onCallReady(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    // Plain casts: gio's checked ones would call into gio, which is opened on first use.
    pending->result = static_cast<GAsyncResult*>(g_object_ref(result));
    pending->done = true;
}

gboolean onDeadline(gpointer cancellable) {
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
    return G_SOURCE_REMOVE;
}

gboolean onGraceOver(gpointer data) {
    static_cast<PendingCall*>(data)->expired = true;
    return G_SOURCE_REMOVE;
}

// Runs one asynchronous libsecret call on a private main context and cancels it at the deadline,
// so a missing or stuck Secret Service (or an unanswered prompt) cannot block the caller for long.
// Returns the call's result (the caller unrefs it), or null when it never finished; such a call
// is abandoned and its record leaked so that a late completion stays harmless.
template <typename Start>
GAsyncResult* runBounded(std::chrono::milliseconds timeout, Start start) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    auto* pending = new PendingCall;

    const auto deadlineMs = static_cast<guint>(std::max<std::int64_t>(1, timeout.count()));
    GSource* deadline = g_timeout_source_new(deadlineMs);
    g_source_set_callback(deadline, onDeadline, cancellable, nullptr);
    g_source_attach(deadline, context);
    GSource* grace = g_timeout_source_new(deadlineMs + 2000);
    g_source_set_callback(grace, onGraceOver, pending, nullptr);
    g_source_attach(grace, context);

    start(cancellable, &onCallReady, pending);
    while (!pending->done && !pending->expired) g_main_context_iteration(context, TRUE);

    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_source_destroy(grace);
    g_source_unref(grace);
    GAsyncResult* result = pending->result;
    if (pending->done) delete pending;
    // Let what the call left queued (idle completions, clean-ups) run before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(cancellable);
    return result;
}

struct ResultUnref {
    void operator()(GAsyncResult* result) const {
        if (result) g_object_unref(result);
    }
};
using OwnedResult = std::unique_ptr<GAsyncResult, ResultUnref>;

struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// The item's attributes, copied: an abandoned call may still read them after the caller is gone.
std::unique_ptr<GHashTable, TableUnref> purposeAttributes(const std::string& purpose) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup(kUserKeyPurposeAttribute), g_strdup(purpose.c_str()));
    return std::unique_ptr<GHashTable, TableUnref>(attributes);
}

// The maker lock's file: in the runtime folder, else in the host's storage folder
// ($XDG_DATA_HOME/Solvantine), made with mode 0700 on the way; empty when neither is known.
std::string makerLockPath() {
    const std::string name = kUserKeyMakerLockName;
    if (const char* runtime = absoluteEnv("XDG_RUNTIME_DIR"))
        return std::string(runtime) + "/" + name + ".lock";
    std::string folder;
    if (const char* dataHome = absoluteEnv("XDG_DATA_HOME")) {
        folder = std::string(dataHome) + "/Solvantine";
    } else {
        const std::string home = homeFolder();
        if (home.empty()) return {};
        folder = home + "/.local/share/Solvantine";
    }
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return {};
        if (slash == std::string::npos) break;
    }
    return folder + "/." + name + ".lock";
}

// Held from a successful acquire until destruction.
class MakerLock {
public:
    MakerLock() = default;
    MakerLock(const MakerLock&) = delete;
    MakerLock& operator=(const MakerLock&) = delete;
    ~MakerLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool acquire() {
        const std::string path = makerLockPath();
        if (path.empty()) return false;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + kMakerLockWait;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20), deadline - now));
        }
    }

private:
    int fd_ = -1;
};

// Stores fresh random bytes and reads them back: what the service holds seals the files, whatever
// was sent.
bool makeKey(const KeySettings& settings, SecretBytes& key) {
    SecretBytes fresh(kKeyBytes);
    if (!randomBytes(fresh.data(), fresh.size())) return false;
    std::string text = base64Encode(fresh.data(), fresh.size());
    fresh.wipe();
    const auto attributes = purposeAttributes(settings.purpose);
    OwnedResult result(runBounded(
        settings.timeout, [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            secret_password_storev(keySchema(), attributes.get(), SECRET_COLLECTION_DEFAULT, kItemLabel,
                                   text.c_str(), cancellable, ready, data);
        }));
    wipeMemory(text.data(), text.size());
    if (!result) return false;
    GError* error = nullptr;
    const bool stored = secret_password_store_finish(result.get(), &error);
    if (error) g_error_free(error);
    return stored && lookupUserKey(settings, key) == KeyState::found;
}

}  // namespace

KeySettings keySettings() {
    const std::lock_guard lock(settingsMutex);
    return storedSettings();
}

void setKeySettings(const KeySettings& settings) {
    const std::lock_guard lock(settingsMutex);
    storedSettings() = settings;
}

KeyState lookupUserKey(const KeySettings& settings, SecretBytes& key) {
    key.wipe();
    // Without libcrypto a key would open nothing, and a file it fails to open would pass for a
    // damaged one; the key is unavailable instead, as when the Secret Service does not answer.
    if (!sessionBusKnown() || !secretLibrariesLoaded()) return KeyState::unavailable;
    const auto attributes = purposeAttributes(settings.purpose);
    OwnedResult result(runBounded(
        settings.timeout, [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            secret_password_lookupv(keySchema(), attributes.get(), cancellable, ready, data);
        }));
    if (!result) return KeyState::unavailable;
    GError* error = nullptr;
    // Non-pageable memory that secret_password_free zeroes.
    gchar* secret = secret_password_lookup_nonpageable_finish(result.get(), &error);
    if (error) {
        g_error_free(error);
        if (secret) secret_password_free(secret);
        return KeyState::unavailable;
    }
    if (!secret) return KeyState::missing;
    SecretBytes decoded(kKeyBytes);
    // Only the canonical text of 32 bytes: a damaged item never passes for a key.
    const bool valid = base64DecodeExact(secret, decoded);
    secret_password_free(secret);
    if (!valid) return KeyState::unavailable;
    key = std::move(decoded);
    return KeyState::found;
}

KeyState loadUserKey(const KeySettings& settings, bool create, SecretBytes& key) {
    const KeyState state = lookupUserKey(settings, key);
    if (state != KeyState::missing || !create) return state;
    MakerLock lock;
    if (!lock.acquire()) return KeyState::unavailable;
    // Another process may have made it while this one waited.
    const KeyState again = lookupUserKey(settings, key);
    if (again != KeyState::missing) return again;
    return makeKey(settings, key) ? KeyState::found : KeyState::unavailable;
}

}  // namespace solv::secrets
