// GLib's headers come before any of Qt's, whose keyword macros would otherwise rename their members.
#include <libsecret/secret.h>

#include "platform/secrets/secret_libraries.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kSecretLibrary[] = "libsecret-1.so.0";
constexpr char kCryptoLibrary[] = "libcrypto.so.3";

// Every function this folder calls from each library; each has a forwarding definition below.
// gio's and gobject's are found through libsecret, which links them; glib is linked, as Qt
// loads it anyway.
#define SOLV_SECRET_FUNCTIONS(X)                 \
    X(secret_password_lookupv)                   \
    X(secret_password_lookup_nonpageable_finish) \
    X(secret_password_storev)                    \
    X(secret_password_store_finish)              \
    X(secret_password_free)                      \
    X(g_cancellable_new)                         \
    X(g_cancellable_cancel)                      \
    X(g_object_ref)                              \
    X(g_object_unref)

#define SOLV_CRYPTO_FUNCTIONS(X) \
    X(CRYPTO_memcmp)             \
    X(RAND_bytes)                \
    X(EVP_EncodeBlock)           \
    X(EVP_DecodeBlock)           \
    X(EVP_CIPHER_CTX_new)        \
    X(EVP_CIPHER_CTX_free)       \
    X(EVP_CIPHER_CTX_ctrl)       \
    X(EVP_aes_256_gcm)           \
    X(EVP_CipherUpdate)          \
    X(EVP_EncryptInit_ex)        \
    X(EVP_EncryptUpdate)         \
    X(EVP_EncryptFinal_ex)       \
    X(EVP_DecryptInit_ex)        \
    X(EVP_DecryptUpdate)         \
    X(EVP_DecryptFinal_ex)

#define SOLV_POINTER(name) decltype(&::name) name = nullptr;
struct SecretFunctions {
    bool loaded = false;
    SOLV_SECRET_FUNCTIONS(SOLV_POINTER)
};
struct CryptoFunctions {
    bool loaded = false;
    SOLV_CRYPTO_FUNCTIONS(SOLV_POINTER)
};
#undef SOLV_POINTER
#define SOLV_RESOLVE(name) resolve(handle, #name, functions.name, missing);

template <typename Function>
void resolve(void* handle, const char* name, Function*& function, std::string& missing) {
    function = reinterpret_cast<Function*>(dlsym(handle, name));
    if (!function) missing += (missing.empty() ? "" : ", ") + std::string(name);
}

// All of a library's functions or none. The library stays open even when some are missing:
// gio registers types as it loads and must never be unloaded.
template <typename Functions, typename ResolveAll>
Functions load(const char* soname, ResolveAll resolveAll) {
    Functions functions;
    std::string reason;
    if (void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
        std::string missing;
        resolveAll(handle, functions, missing);
        if (missing.empty()) {
            functions.loaded = true;
            return functions;
        }
        reason = std::string(soname) + " lacks " + missing;
    } else {
        const char* error = dlerror();
        reason = error ? error : soname;
    }
    std::fprintf(stderr, "Protected storage and sealed files: %s could not be loaded (%s).\n", soname,
                 reason.c_str());
    return {};
}

const SecretFunctions& secret() {
    static const SecretFunctions loaded = load<SecretFunctions>(
        kSecretLibrary, [](void* handle, SecretFunctions& functions, std::string& missing) {
            SOLV_SECRET_FUNCTIONS(SOLV_RESOLVE)
        });
    return loaded;
}

const CryptoFunctions& crypto() {
    static const CryptoFunctions loaded = load<CryptoFunctions>(
        kCryptoLibrary, [](void* handle, CryptoFunctions& functions, std::string& missing) {
            SOLV_CRYPTO_FUNCTIONS(SOLV_RESOLVE)
        });
    return loaded;
}
#undef SOLV_RESOLVE

// A call that fails without an error would read as "no key stored", and a new key would replace
// the one that sealed the files.
void setUnavailable(GError** error) {
    g_set_error_literal(error, g_quark_from_static_string("solv-secret-library"), 0,
                        "libsecret is not loaded");
}

}  // namespace

namespace solv::secrets {

bool secretLibraryLoaded() {
    return secret().loaded;
}

bool cryptoLibraryLoaded() {
    return crypto().loaded;
}

bool secretLibrariesLoaded() {
    // Both are asked, so that the reason for each missing one is logged.
    const bool secretLoaded = secret().loaded;
    return crypto().loaded && secretLoaded;
}

}  // namespace solv::secrets

// Each calls the loaded function, else gives `fallback`. Hidden, so that nothing else in the
// process binds to them (Qt loads libcrypto for TLS).
#define SOLV_FORWARD(library, type, name, parameters, arguments, fallback)   \
    extern "C" __attribute__((visibility("hidden"))) type(name) parameters { \
        const auto& loaded = library().name;                                 \
        return loaded ? loaded arguments : fallback;                         \
    }

// The asynchronous calls have no fallback: callers ask whether libsecret is loaded first.
SOLV_FORWARD(secret, void, secret_password_lookupv,
             (const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable,
              GAsyncReadyCallback callback, gpointer data),
             (schema, attributes, cancellable, callback, data), void())
SOLV_FORWARD(secret, gchar*, secret_password_lookup_nonpageable_finish,
             (GAsyncResult * result, GError** error), (result, error), (setUnavailable(error), nullptr))
SOLV_FORWARD(secret, void, secret_password_storev,
             (const SecretSchema* schema, GHashTable* attributes, const gchar* collection, const gchar* label,
              const gchar* password, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data),
             (schema, attributes, collection, label, password, cancellable, callback, data), void())
SOLV_FORWARD(secret, gboolean, secret_password_store_finish, (GAsyncResult * result, GError** error),
             (result, error), (setUnavailable(error), FALSE))
SOLV_FORWARD(secret, void, secret_password_free, (gchar * password), (password), void())
SOLV_FORWARD(secret, GCancellable*, g_cancellable_new, (), (), nullptr)
SOLV_FORWARD(secret, void, g_cancellable_cancel, (GCancellable * cancellable), (cancellable), void())
SOLV_FORWARD(secret, gpointer, g_object_ref, (gpointer object), (object), object)
SOLV_FORWARD(secret, void, g_object_unref, (gpointer object), (object), void())

SOLV_FORWARD(crypto, int, CRYPTO_memcmp, (const void* a, const void* b, size_t size), (a, b, size), 1)
SOLV_FORWARD(crypto, int, RAND_bytes, (unsigned char* out, int size), (out, size), 0)
SOLV_FORWARD(crypto, int, EVP_EncodeBlock, (unsigned char* out, const unsigned char* in, int size),
             (out, in, size), -1)
SOLV_FORWARD(crypto, int, EVP_DecodeBlock, (unsigned char* out, const unsigned char* in, int size),
             (out, in, size), -1)
SOLV_FORWARD(crypto, EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (), (), nullptr)
SOLV_FORWARD(crypto, void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * ctx), (ctx), void())
SOLV_FORWARD(crypto, int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX * ctx, int type, int arg, void* ptr),
             (ctx, type, arg, ptr), 0)
SOLV_FORWARD(crypto, const EVP_CIPHER*, EVP_aes_256_gcm, (), (), nullptr)
SOLV_FORWARD(crypto, int, EVP_CipherUpdate,
             (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outSize, const unsigned char* in, int size),
             (ctx, out, outSize, in, size), 0)
SOLV_FORWARD(crypto, int, EVP_EncryptInit_ex,
             (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* engine, const unsigned char* key,
              const unsigned char* iv),
             (ctx, cipher, engine, key, iv), 0)
SOLV_FORWARD(crypto, int, EVP_EncryptUpdate,
             (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outSize, const unsigned char* in, int size),
             (ctx, out, outSize, in, size), 0)
SOLV_FORWARD(crypto, int, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outSize),
             (ctx, out, outSize), 0)
SOLV_FORWARD(crypto, int, EVP_DecryptInit_ex,
             (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* engine, const unsigned char* key,
              const unsigned char* iv),
             (ctx, cipher, engine, key, iv), 0)
SOLV_FORWARD(crypto, int, EVP_DecryptUpdate,
             (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outSize, const unsigned char* in, int size),
             (ctx, out, outSize, in, size), 0)
SOLV_FORWARD(crypto, int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outSize),
             (ctx, out, outSize), 0)
