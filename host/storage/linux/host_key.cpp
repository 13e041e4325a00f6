#include "host/storage/linux/host_key.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "host/storage/linux/secret_libraries.h"

namespace solv::host::linux_storage {

namespace {

const SecretSchema* hostKeySchema() {
    static const SecretSchema schema = {kHostKeySchema,
                                        SECRET_SCHEMA_NONE,
                                        {{kHostKeyPurposeAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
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
    g_hash_table_insert(attributes, g_strdup(kHostKeyPurposeAttribute), g_strdup(purpose.c_str()));
    return std::unique_ptr<GHashTable, TableUnref>(attributes);
}

}  // namespace

KeyLookup lookupHostKey(const std::string& purpose, std::chrono::milliseconds timeout, SecretBytes& key) {
    key.wipe();
    if (!sessionBusKnown() || !secretLibraryLoaded()) return KeyLookup::failed;
    const auto attributes = purposeAttributes(purpose);
    OwnedResult result(
        runBounded(timeout, [&](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
            secret_password_lookupv(hostKeySchema(), attributes.get(), cancellable, ready, data);
        }));
    if (!result) return KeyLookup::failed;
    GError* error = nullptr;
    // Non-pageable memory that secret_password_free zeroes.
    gchar* secret = secret_password_lookup_nonpageable_finish(result.get(), &error);
    if (error) {
        g_error_free(error);
        if (secret) secret_password_free(secret);
        return KeyLookup::failed;
    }
    if (!secret) return KeyLookup::missing;
    SecretBytes decoded(kKeyBytes);
    const bool valid = base64DecodeExact(secret, decoded);
    secret_password_free(secret);
    // A damaged item is a failure, never a reason to make a new key: the files it protects
    // would be lost for good.
    if (!valid) return KeyLookup::failed;
    key = std::move(decoded);
    return KeyLookup::found;
}

bool createHostKey(const std::string& purpose, std::chrono::milliseconds timeout, SecretBytes& key) {
    key.wipe();
    if (!sessionBusKnown() || !secretLibraryLoaded()) return false;
    SecretBytes fresh(kKeyBytes);
    if (!randomBytes(fresh.data(), fresh.size())) return false;
    std::string text = base64Encode(fresh.data(), fresh.size());
    fresh.wipe();
    const auto attributes = purposeAttributes(purpose);
    OwnedResult result(runBounded(timeout, [&](GCancellable* cancellable, GAsyncReadyCallback ready,
                                               gpointer data) {
        secret_password_storev(hostKeySchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                               "Solvantine protected storage key", text.c_str(), cancellable, ready, data);
    }));
    wipeMemory(text.data(), text.size());
    if (!result) return false;
    GError* error = nullptr;
    const bool stored = secret_password_store_finish(result.get(), &error);
    if (error) g_error_free(error);
    if (!stored) return false;
    // What the service holds is what protects the files, whatever was sent.
    return lookupHostKey(purpose, timeout, key) == KeyLookup::found;
}

}  // namespace solv::host::linux_storage
