#include "app/services/secure_session_store.h"

#include "platform/engine/method_channel_async.h"
#include "platform/engine/ui_binding.h"
#include "platform/preferences/preferences_store.h"

namespace solv::services {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;
using preferences::PreferencesStore;

namespace {

bool g_legacyRemovalPending = false;

// An error reply, a missing handler and an undeliverable call all end the same way for the user.
QCoro::Task<EncodableValue> call(engine::MethodChannel& channel, std::string method,
                                 EncodableValue arguments) {
    MethodReply reply = co_await engine::invokeMethodAsync(channel, std::move(method), std::move(arguments));
    if (reply.kind != MethodReply::Kind::success) throw SecureSessionException();
    co_return std::move(reply.value);
}

// The stored text of a "readSession" answer: null means nothing stored; any other type is refused.
QString storedText(const EncodableValue& answer) {
    if (answer.isNull()) return {};
    const std::string* text = answer.getIf<std::string>();
    if (!text) throw SecureSessionException();
    return QString::fromStdString(*text);
}

void requireTrue(const EncodableValue& answer) {
    const bool* value = answer.getIf<bool>();
    if (!value || !*value) throw SecureSessionException();
}

EncodableValue writeArguments(const QString& value) {
    return EncodableValue(EncodableMap{{EncodableValue("value"), EncodableValue(value.toStdString())}});
}

void removeLegacySessionCopy(PreferencesStore& preferences) {
    const QString key = QString::fromLatin1(kLegacySessionPreference);
    if (!preferences.containsKey(key) && !g_legacyRemovalPending) return;
    g_legacyRemovalPending = true;
    if (!preferences.remove(key)) {
        // The cached map may no longer match the file; the pending flag keeps the removal due.
        preferences.reload();
        throw SecureSessionException();
    }
    g_legacyRemovalPending = false;
}

using Channel = std::shared_ptr<engine::MethodChannel>;

QCoro::Task<QString> readNow(Channel channel) {
    PreferencesStore& preferences = PreferencesStore::instance();
    const QString legacy =
        preferences.getString(QString::fromLatin1(kLegacySessionPreference)).value_or(QString());

    const QString stored = storedText(co_await call(*channel, "readSession", {}));
    if (!stored.isEmpty()) {
        // The host's copy is the newer one; the plain copy only has to go.
        removeLegacySessionCopy(preferences);
        co_return stored;
    }
    if (legacy.isEmpty()) co_return QString();

    // Move the plain copy into protected storage; it is deleted only once the host holds it.
    requireTrue(co_await call(*channel, "writeSession", writeArguments(legacy)));
    if (storedText(co_await call(*channel, "readSession", {})) != legacy) throw SecureSessionException();
    removeLegacySessionCopy(preferences);
    co_return legacy;
}

QCoro::Task<void> writeNow(Channel channel, QString value, async::StalenessToken request) {
    const auto check = [&request] {
        if (!request.isCurrent()) throw SecureSessionException();
    };
    check();
    PreferencesStore& preferences = PreferencesStore::instance();
    requireTrue(co_await call(*channel, "writeSession", writeArguments(value)));
    check();
    // Only a value that reads back identically counts as stored.
    if (storedText(co_await call(*channel, "readSession", {})) != value) throw SecureSessionException();
    check();
    removeLegacySessionCopy(preferences);
}

QCoro::Task<void> clearNow(Channel channel) {
    PreferencesStore& preferences = PreferencesStore::instance();
    std::exception_ptr error;
    try {
        requireTrue(co_await call(*channel, "clearSession", {}));
    } catch (...) {
        error = std::current_exception();
    }
    // The plain copy goes whatever the host answered.
    removeLegacySessionCopy(preferences);
    if (error) std::rethrow_exception(error);
}

}  // namespace

SecureSessionStore& SecureSessionStore::instance() {
    static SecureSessionStore store;
    return store;
}

SecureSessionStore::SecureSessionStore()
    : channel_(std::make_shared<engine::MethodChannel>(&engine::UiBinding::ensureInitialized().messenger(),
                                                        kSecureSessionChannel)) {}

bool SecureSessionStore::legacyRemovalPending() {
    return g_legacyRemovalPending;
}

QCoro::Task<QString> SecureSessionStore::readSession() {
    return chain_.enqueue<QString>([channel = channel_] { return readNow(channel); });
}

QCoro::Task<void> SecureSessionStore::writeSession(QString value, async::StalenessToken request) {
    return chain_.enqueue<void>([channel = channel_, value = std::move(value), request = std::move(request)] {
        return writeNow(channel, value, request);
    });
}

QCoro::Task<void> SecureSessionStore::clearSession() {
    return chain_.enqueue<void>([channel = channel_] { return clearNow(channel); });
}

QCoro::Task<bool> SecureSessionStore::hasSession() {
    const QString text = co_await readSession();
    co_return !text.trimmed().isEmpty();
}

}  // namespace solv::services
