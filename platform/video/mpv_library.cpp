/*
 * Loads libmpv at run time and defines the libmpv client functions itself, each forwarding through
 * a table of pointers filled once on first use. One list of names drives both the table's fields
 * and their lookup. When the library, a symbol or a matching API major version is missing, the
 * table stays empty, the reason is logged and kept for mpvLibraryError, and each forwarder returns
 * a failure value instead.
 */
#include "platform/video/mpv_library.h"

#include <QStringList>
#include <QtGlobal>

#include <mpv/client.h>
#include <mpv/render.h>

#include <dlfcn.h>

namespace {

constexpr char kLibraryName[] = "libmpv.so.2";
// The client API version keeps the major in its upper 16 bits and the minor in the lower, so
// 0x00020003 means 2.3; only the major must match the headers built against.
constexpr unsigned long kApiMajor = MPV_CLIENT_API_VERSION >> 16;

// Every libmpv function the code calls; each has a forwarding definition below.
#define SOLV_MPV_FUNCTIONS(X)                 \
    X(mpv_client_api_version)                 \
    X(mpv_error_string)                       \
    X(mpv_free)                               \
    X(mpv_create)                             \
    X(mpv_initialize)                         \
    X(mpv_terminate_destroy)                  \
    X(mpv_set_option_string)                  \
    X(mpv_set_property)                       \
    X(mpv_set_property_async)                 \
    X(mpv_get_property_string)                \
    X(mpv_observe_property)                   \
    X(mpv_command_async)                      \
    X(mpv_wait_event)                         \
    X(mpv_set_wakeup_callback)                \
    X(mpv_render_context_create)              \
    X(mpv_render_context_set_update_callback) \
    X(mpv_render_context_update)              \
    X(mpv_render_context_render)              \
    X(mpv_render_context_free)

// All functions resolved, or none (with the reason): a handle exists only when all are there.
struct Library {
    // Empty exactly when every pointer below is set.
    QString error;
// Each pointer has the type of the header's declaration of that name.
#define SOLV_MPV_POINTER(name) decltype(&::name) name = nullptr;
    SOLV_MPV_FUNCTIONS(SOLV_MPV_POINTER)
#undef SOLV_MPV_POINTER
};

Library unusable(const QString& reason) {
    Library library;
    library.error = QStringLiteral("The video player library could not be loaded (%1).").arg(reason);
    qWarning("%s", qPrintable(library.error));
    return library;
}

Library loadLibrary() {
    // RTLD_NOW binds every symbol up front, so an incomplete install fails here; dlsym on this
    // handle then finds libmpv's own definitions, not the same-named forwarders below.
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return unusable(QString::fromLocal8Bit(dlerror()));
    Library library;
    QStringList missing;
#define SOLV_MPV_RESOLVE(name)                                                      \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
    if (!library.name) missing << QStringLiteral(#name);
    SOLV_MPV_FUNCTIONS(SOLV_MPV_RESOLVE)
#undef SOLV_MPV_RESOLVE
    QString reason;
    // The version is asked only once every pointer is present. Example: a library reporting
    // 0x00010068 has major 1 and, against headers of major 2, is refused as version 1.104.
    if (!missing.isEmpty())
        reason = QStringLiteral("%1 lacks %2").arg(QLatin1String(kLibraryName), missing.join(QStringLiteral(", ")));
    else if (const unsigned long version = library.mpv_client_api_version(); version >> 16 != kApiMajor)
        reason = QStringLiteral("%1 has API version %2.%3, not %4.x")
                     .arg(QLatin1String(kLibraryName))
                     .arg(version >> 16)
                     .arg(version & 0xffff)
                     .arg(kApiMajor);
    if (reason.isEmpty()) return library;
    // Nothing of it was called apart from the version, so it may go again.
    dlclose(handle);
    return unusable(reason);
}

const Library& library() {
    // A function-local static: the load runs once, on the first call from any thread, and later
    // callers see the finished table.
    static const Library loaded = loadLibrary();
    return loaded;
}

}  // namespace

namespace solv::video {

// Empty once the library loaded; the first call triggers the load if nothing else has.
QString mpvLibraryError() {
    return library().error;
}

}  // namespace solv::video

// Only mpv_create and mpv_error_string can be reached without a loaded library (every other
// call needs a handle or a render context from it); the fallbacks keep a stray call harmless.
extern "C" {

// Each forwarder returns what the real call returns, or a fixed failure value while the pointer is
// null.
unsigned long mpv_client_api_version() {
    const auto& f = library().mpv_client_api_version;
    return f ? f() : 0;
}

const char* mpv_error_string(int error) {
    const auto& f = library().mpv_error_string;
    return f ? f(error) : "libmpv is not available";
}

// Void forwarders do nothing while the pointer is null.
void mpv_free(void* data) {
    if (const auto& f = library().mpv_free) f(data);
}

mpv_handle* mpv_create() {
    const auto& f = library().mpv_create;
    return f ? f() : nullptr;
}

int mpv_initialize(mpv_handle* ctx) {
    const auto& f = library().mpv_initialize;
    // MPV_ERROR_UNINITIALIZED is a negative libmpv error code, so callers that check results treat
    // it as failure.
    return f ? f(ctx) : MPV_ERROR_UNINITIALIZED;
}

void mpv_terminate_destroy(mpv_handle* ctx) {
    if (const auto& f = library().mpv_terminate_destroy) f(ctx);
}

int mpv_set_option_string(mpv_handle* ctx, const char* name, const char* data) {
    const auto& f = library().mpv_set_option_string;
    return f ? f(ctx, name, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_property(mpv_handle* ctx, const char* name, mpv_format format, void* data) {
    const auto& f = library().mpv_set_property;
    return f ? f(ctx, name, format, data) : MPV_ERROR_UNINITIALIZED;
}

int mpv_set_property_async(mpv_handle* ctx, uint64_t reply_userdata, const char* name, mpv_format format,
                           void* data) {
    const auto& f = library().mpv_set_property_async;
    return f ? f(ctx, reply_userdata, name, format, data) : MPV_ERROR_UNINITIALIZED;
}

// Null, as libmpv returns for a property it cannot read, so there is nothing to mpv_free.
char* mpv_get_property_string(mpv_handle* ctx, const char* name) {
    const auto& f = library().mpv_get_property_string;
    return f ? f(ctx, name) : nullptr;
}

int mpv_observe_property(mpv_handle* mpv, uint64_t reply_userdata, const char* name, mpv_format format) {
    const auto& f = library().mpv_observe_property;
    return f ? f(mpv, reply_userdata, name, format) : MPV_ERROR_UNINITIALIZED;
}

int mpv_command_async(mpv_handle* ctx, uint64_t reply_userdata, const char** args) {
    const auto& f = library().mpv_command_async;
    return f ? f(ctx, reply_userdata, args) : MPV_ERROR_UNINITIALIZED;
}

mpv_event* mpv_wait_event(mpv_handle* ctx, double timeout) {
    const auto& f = library().mpv_wait_event;
    if (f) return f(ctx, timeout);
    // Zero-initialised, its event_id is MPV_EVENT_NONE, which event loops read as nothing left to
    // process; one static instance serves every caller.
    static mpv_event none{};
    return &none;
}

void mpv_set_wakeup_callback(mpv_handle* ctx, void (*cb)(void* d), void* d) {
    if (const auto& f = library().mpv_set_wakeup_callback) f(ctx, cb, d);
}

int mpv_render_context_create(mpv_render_context** res, mpv_handle* mpv, mpv_render_param* params) {
    const auto& f = library().mpv_render_context_create;
    return f ? f(res, mpv, params) : MPV_ERROR_UNINITIALIZED;
}

void mpv_render_context_set_update_callback(mpv_render_context* ctx, mpv_render_update_fn callback,
                                            void* callback_ctx) {
    if (const auto& f = library().mpv_render_context_set_update_callback) f(ctx, callback, callback_ctx);
}

uint64_t mpv_render_context_update(mpv_render_context* ctx) {
    const auto& f = library().mpv_render_context_update;
    // 0 sets no update flags, so the renderer has no new frame to draw.
    return f ? f(ctx) : 0;
}

int mpv_render_context_render(mpv_render_context* ctx, mpv_render_param* params) {
    const auto& f = library().mpv_render_context_render;
    return f ? f(ctx, params) : MPV_ERROR_UNINITIALIZED;
}

void mpv_render_context_free(mpv_render_context* ctx) {
    if (const auto& f = library().mpv_render_context_free) f(ctx);
}

}  // extern "C"
