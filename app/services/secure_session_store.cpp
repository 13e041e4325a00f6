#include "app/services/secure_session_store.h"

#include "platform/engine/method_channel_async.h"
#include "platform/preferences/preferences_store.h"

namespace solv::services {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;
using preferences::PreferencesStore;

namespace {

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

void removeLegacySessionCopy(PreferencesStore& preferences, bool& pending) {
    const QString key = QString::fromLatin1(kLegacySessionPreference);
    if (!preferences.containsKey(key) && !pending) return;
    pending = true;
    if (!preferences.remove(key)) {
        // The cached map may no longer match the file; the pending flag keeps the removal due.
        preferences.reload();
        throw SecureSessionException();
    }
    pending = false;
}

}  // namespace

SecureSessionStore::SecureSessionStore(engine::BinaryMessenger& messenger, PreferencesStore& preferences)
    : channel_(&messenger, kSecureSessionChannel), preferences_(preferences) {}

QCoro::Task<QString> SecureSessionStore::readSession() {
    return chain_.enqueue<QString>([this] { return readNow(); });
}

QCoro::Task<void> SecureSessionStore::writeSession(QString value, Guard guard) {
    return chain_.enqueue<void>(
        [this, value = std::move(value), guard = std::move(guard)] { return writeNow(value, guard); });
}

QCoro::Task<void> SecureSessionStore::clearSession() {
    return chain_.enqueue<void>([this] { return clearNow(); });
}

QCoro::Task<bool> SecureSessionStore::hasSession() {
    const QString text = co_await readSession();
    co_return !text.trimmed().isEmpty();
}

QCoro::Task<QString> SecureSessionStore::readNow() {
    PreferencesStore& preferences = preferences_;
    const QString legacy =
        preferences.getString(QString::fromLatin1(kLegacySessionPreference)).value_or(QString());

    const QString stored = storedText(co_await call(channel_, "readSession", {}));
    if (!stored.isEmpty()) {
        // The host's copy is the newer one; the plain copy only has to go.
        removeLegacySessionCopy(preferences, legacyRemovalPending_);
        co_return stored;
    }
    if (legacy.isEmpty()) co_return QString();

    // Move the plain copy into protected storage; it is deleted only once the host holds it.
    requireTrue(co_await call(channel_, "writeSession", writeArguments(legacy)));
    if (storedText(co_await call(channel_, "readSession", {})) != legacy) throw SecureSessionException();
    removeLegacySessionCopy(preferences, legacyRemovalPending_);
    co_return legacy;
}

QCoro::Task<void> SecureSessionStore::writeNow(QString value, Guard guard) {
    const auto check = [&guard] {
        if (guard && !guard()) throw SecureSessionException();
    };
    check();
    PreferencesStore& preferences = preferences_;
    check();
    requireTrue(co_await call(channel_, "writeSession", writeArguments(value)));
    check();
    // Only a value that reads back identically counts as stored.
    if (storedText(co_await call(channel_, "readSession", {})) != value) throw SecureSessionException();
    check();
    removeLegacySessionCopy(preferences, legacyRemovalPending_);
}

QCoro::Task<void> SecureSessionStore::clearNow() {
    PreferencesStore& preferences = preferences_;
    std::exception_ptr error;
    try {
        requireTrue(co_await call(channel_, "clearSession", {}));
    } catch (...) {
        error = std::current_exception();
    }
    // The plain copy goes whatever the host answered.
    removeLegacySessionCopy(preferences, legacyRemovalPending_);
    if (error) std::rethrow_exception(error);
}

}  // namespace solv::services
