/*
 * Test helpers that reach the Secret Service through GLib's D-Bus client and libsecret. A probe
 * opens a private session-bus connection and asks the bus whether anything owns
 * org.freedesktop.secrets. Three item helpers forget, store and read the host key item selected by
 * its purpose attribute; all go through one fixed schema and attribute name, so an item written by
 * one is found by the others. The last helper claims the Secret Service name on the session bus
 * and leaves every method call pending, so callers can test their own timeouts.
 */
#include "tests/host/keyring_support.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>

namespace solv::testing {

bool secretServiceAnswers() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An unset or empty bus address answers false at once, without trying to connect.
    if (!address || !*address) return false;
    GError* error = nullptr;
    // A new private connection rather than the shared session bus: it authenticates as a client
    // and registers with the bus so it can call the bus daemon, and it is closed and released
    // below.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // NameHasOwner on the bus daemon returns a single boolean; the call waits at most 5,000 ms,
    // and any failure leaves owned at FALSE.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    // Cleared whether or not the call failed, so no error object leaks on either path.
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
}

namespace {

// Spelled out rather than taken from platform/secrets: this is the item users already have, and a
// change of the code's names must not move the tests along with it.
constexpr const char* kHostKeySchema = "com.solvantine.HostKey";
constexpr const char* kHostKeyPurposeAttribute = "purpose";

// Built once on first use. The attribute list ends at the entry with a null name, and with
// SECRET_SCHEMA_NONE libsecret matches the schema name as well as the purpose attribute, so only
// items written under this schema are found.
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

}  // namespace

// Any error is dropped: a missing item and a failed removal both leave the caller with nothing to
// check.
void forgetHostKey(const std::string& purpose) {
    GError* error = nullptr;
    secret_password_clear_sync(hostKeySchema(), nullptr, &error, kHostKeyPurposeAttribute, purpose.c_str(),
                               nullptr);
    g_clear_error(&error);
}

// The item goes to the default collection under a fixed label; the return value is libsecret's own
// success flag and the error detail is discarded.
bool storeHostKeyText(const std::string& purpose, const std::string& text) {
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        hostKeySchema(), SECRET_COLLECTION_DEFAULT, "Solvantine protected storage key (test)", text.c_str(),
        nullptr, &error, kHostKeyPurposeAttribute, purpose.c_str(), nullptr);
    g_clear_error(&error);
    return stored;
}

// A missing item and a failed lookup both give "", so a caller cannot tell them apart from the
// result alone.
std::string hostKeyText(const std::string& purpose) {
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(hostKeySchema(), nullptr, &error, kHostKeyPurposeAttribute,
                                              purpose.c_str(), nullptr);
    g_clear_error(&error);
    if (!text) return {};
    std::string copy(text);
    // The returned text is copied first and then released with libsecret's own free function,
    // which the library pairs with its lookup call.
    secret_password_free(text);
    return copy;
}

namespace {

// Introspection data for just the two methods listed, enough to register an object that callers
// can reach under the Secret Service interface name.
const char* kServiceXml =
    "<node><interface name='org.freedesktop.Secret.Service'>"
    "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
    "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
    "<method name='SearchItems'><arg type='a{ss}' direction='in'/>"
    "<arg type='ao' direction='out'/><arg type='ao' direction='out'/></method>"
    "</interface></node>";

// Every method call on the registered object lands here whatever its name, and no reply or error
// is ever returned.
void keepUnanswered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer) {
    g_object_ref(invocation);  // held forever: the caller waits for a reply that never comes
}

// Runs once the bus grants the name; the flush matters because standard output to a pipe is
// buffered, and the parent process waits to read "ready".
void onNameAcquired(GDBusConnection*, const gchar*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
}

}  // namespace

// Each failure while connecting, parsing the interface or registering the object returns 1; after
// that the main loop runs and never returns on its own.
int runSilentSecretService() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) return 1;
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) return 1;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kServiceXml, &error);
    if (!node) return 1;
    // Only a method-call handler is given; the interface declares no properties, so the getter and
    // setter stay null.
    static const GDBusInterfaceVTable vtable = {keepUnanswered, nullptr, nullptr, {}};
    if (!g_dbus_connection_register_object(bus, "/org/freedesktop/secrets", node->interfaces[0], &vtable,
                                           nullptr, nullptr, &error)) {
        return 1;
    }
    // Name-lost and acquisition failures have no handler here; only a successful acquisition
    // prints "ready".
    g_bus_own_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE, onNameAcquired,
                                 nullptr, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}

}  // namespace solv::testing
