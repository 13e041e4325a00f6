#include "app/services/secure_session_store.h"

#include "platform/engine/method_channel_async.h"
#include "platform/preferences/preferences_store.h"

namespace solv::services {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;
using preferences::PreferencesStore;

struct SecureSessionStore::State {
    State(engine::BinaryMessenger& messenger, PreferencesStore& preferencesStore)
        : channel(&messenger, kSecureSessionChannel), preferences(preferencesStore) {}

    engine::MethodChannel channel;
    PreferencesStore& preferences;
    bool legacyRemovalPending = false;
    // False once the store is destroyed: `preferences` may dangle from then on.
    bool alive = true;
};

namespace {

using State = SecureSessionStore::State;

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

QCoro::Task<void> removeLegacySessionCopy(std::shared_ptr<State> state) {
    if (!state->alive) throw SecureSessionException();
    PreferencesStore& preferences = state->preferences;
    const QString key = QString::fromLatin1(kLegacySessionPreference);
    if (!preferences.containsKey(key) && !state->legacyRemovalPending) co_return;
    state->legacyRemovalPending = true;
    auto removing = preferences.remove(key);
    if (!co_await std::move(removing)) {
        // The cached map may no longer match the file; the pending flag keeps the removal due.
        co_await preferences.reload();
        throw SecureSessionException();
    }
    state->legacyRemovalPending = false;
}

QCoro::Task<QString> readNow(std::shared_ptr<State> state) {
    if (!state->alive) throw SecureSessionException();
    const QString legacy =
        state->preferences.getString(QString::fromLatin1(kLegacySessionPreference)).value_or(QString());

    const QString stored = storedText(co_await call(state->channel, "readSession", {}));
    if (!stored.isEmpty()) {
        // The host's copy is the newer one; the plain copy only has to go.
        co_await removeLegacySessionCopy(state);
        co_return stored;
    }
    if (legacy.isEmpty()) co_return QString();

    // Move the plain copy into protected storage; it is deleted only once the host holds it.
    requireTrue(co_await call(state->channel, "writeSession", writeArguments(legacy)));
    if (storedText(co_await call(state->channel, "readSession", {})) != legacy) throw SecureSessionException();
    co_await removeLegacySessionCopy(state);
    co_return legacy;
}

QCoro::Task<void> writeNow(std::shared_ptr<State> state, QString value, async::StalenessToken request) {
    const auto check = [&request] {
        if (!request.isCurrent()) throw SecureSessionException();
    };
    check();
    requireTrue(co_await call(state->channel, "writeSession", writeArguments(value)));
    check();
    // Only a value that reads back identically counts as stored.
    if (storedText(co_await call(state->channel, "readSession", {})) != value) throw SecureSessionException();
    check();
    co_await removeLegacySessionCopy(state);
}

QCoro::Task<void> clearNow(std::shared_ptr<State> state) {
    std::exception_ptr error;
    try {
        requireTrue(co_await call(state->channel, "clearSession", {}));
    } catch (...) {
        error = std::current_exception();
    }
    // The plain copy goes whatever the host answered.
    co_await removeLegacySessionCopy(state);
    if (error) std::rethrow_exception(error);
}

}  // namespace

SecureSessionStore::SecureSessionStore(engine::BinaryMessenger& messenger, PreferencesStore& preferences)
    : state_(std::make_shared<State>(messenger, preferences)) {}

SecureSessionStore::~SecureSessionStore() {
    state_->alive = false;
}

bool SecureSessionStore::legacyRemovalPending() const {
    return state_->legacyRemovalPending;
}

QCoro::Task<QString> SecureSessionStore::readSession() {
    return chain_.enqueue<QString>([state = state_] { return readNow(state); });
}

QCoro::Task<void> SecureSessionStore::writeSession(QString value, async::StalenessToken request) {
    return chain_.enqueue<void>([state = state_, value = std::move(value), request = std::move(request)] {
        return writeNow(state, value, request);
    });
}

QCoro::Task<void> SecureSessionStore::clearSession() {
    return chain_.enqueue<void>([state = state_] { return clearNow(state); });
}

QCoro::Task<bool> SecureSessionStore::hasSession() {
    const QString text = co_await readSession();
    co_return !text.trimmed().isEmpty();
}

}  // namespace solv::services
