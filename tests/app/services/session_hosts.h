// Host sides of "solvantine/secure_session" for the application's tests, installed on the engine's
// messenger as the host installs its handler: the real handler over the real Linux storage, and a
// scripted one for answers the real host never gives.
#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QTimer>

#include <functional>

#include <memory>
#include <optional>
#include <string>

#include "app/services/secure_session_store.h"
#include "host/channels/host_channels.h"
#include "host/storage/linux/linux_host_storage.h"
#include "platform/engine/method_channel.h"
#include "platform/engine/ui_binding.h"

namespace solv::testing {

// What a test needs of either host: put a session in place and look at what is stored.
class SessionHost {
public:
    virtual ~SessionHost() = default;
    virtual void seed(const std::optional<std::string>& text) = 0;
    virtual std::optional<std::string> stored() = 0;
};

// The host's own handler and storage.
class RealSessionHost : public SessionHost {
public:
    // Its own Secret Service item, so a developer's real key is never touched.
    static constexpr const char* kKeyPurpose = "solvantine-services-test";

    RealSessionHost()
        : storage_(std::make_unique<host::LinuxHostStorage>(makeSettings())),
          worker_(*storage_),
          channel_(&engine::UiBinding::ensureInitialized().messenger(), services::kSecureSessionChannel) {
        channel_.setMethodCallHandler(
            [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                host::handleSecureSessionCall(worker_, call, std::move(result));
            });
    }

    void seed(const std::optional<std::string>& text) override {
        const bool ok = text ? storage_->writeSecureSession(*text) : storage_->clearSecureSession();
        if (!ok) qFatal("the host storage refused to seed a session");
    }

    std::optional<std::string> stored() override {
        std::string text;
        bool found = false;
        if (!storage_->readSecureSession(text, found)) qFatal("the host storage could not be read");
        if (!found) return std::nullopt;
        return text;
    }

private:
    static host::LinuxHostStorage::Settings makeSettings() {
        host::LinuxHostStorage::Settings settings;
        settings.keyPurpose = kKeyPurpose;
        return settings;
    }

    std::unique_ptr<host::HostStorage> storage_;
    host::StorageWorker worker_;
    engine::MethodChannel channel_;
};

// Keeps the session in memory and answers as told.
class ScriptedSessionHost : public SessionHost {
public:
    enum class Answer { normal, falseValue, error, notImplemented };

    ScriptedSessionHost()
        : channel_(&engine::UiBinding::ensureInitialized().messenger(), services::kSecureSessionChannel) {
        channel_.setMethodCallHandler(
            [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
                std::shared_ptr<engine::MethodResult> shared(std::move(result));
                calls.append(QString::fromStdString(call.method));
                if (onCall) onCall(calls.back());
                if (holdClear && call.method == "clearSession") {
                    releaseClear = [this, call, shared] { answer(call, *shared); };
                    return;
                }
                const int delay = call.method == "writeSession" ? writeDelayMs : 0;
                if (delay == 0) {
                    answer(call, *shared);
                } else {
                    QTimer::singleShot(delay, [this, call, shared] { answer(call, *shared); });
                }
            });
    }

    void seed(const std::optional<std::string>& text) override { text_ = text; }
    std::optional<std::string> stored() override { return text_; }

    Answer readAnswer = Answer::normal;
    Answer writeAnswer = Answer::normal;
    Answer clearAnswer = Answer::normal;
    // "readSession" answers this in place of what is stored.
    std::optional<engine::EncodableValue> readOverride;
    // false: "writeSession" answers true but keeps what was stored before.
    bool writeStores = true;
    int writeDelayMs = 0;
    // "clearSession" is answered only when the test calls releaseClear.
    bool holdClear = false;
    std::function<void()> releaseClear;
    QStringList calls;
    // Told of each call as it arrives, before it is answered.
    std::function<void(const QString& method)> onCall;

private:
    void answer(const engine::MethodCall& call, engine::MethodResult& result) {
        if (call.method == "readSession") {
            if (!common(readAnswer, result)) return;
            if (readOverride) {
                result.success(*readOverride);
            } else {
                result.success(text_ ? engine::EncodableValue(*text_) : engine::EncodableValue());
            }
        } else if (call.method == "writeSession") {
            if (!common(writeAnswer, result)) return;
            const engine::EncodableValue* value = call.arguments.find("value");
            const std::string* text = value ? value->getIf<std::string>() : nullptr;
            if (!text || text->empty()) {
                result.error("SECURE_SESSION", "The secure session value is invalid.");
                return;
            }
            if (writeStores) text_ = *text;
            result.success(true);
        } else if (call.method == "clearSession") {
            if (!common(clearAnswer, result)) return;
            text_.reset();
            result.success(true);
        } else {
            result.notImplemented();
        }
    }

    // Answers the scripted failures; true when the call should go on normally.
    static bool common(Answer answer, engine::MethodResult& result) {
        switch (answer) {
            case Answer::normal:
                return true;
            case Answer::falseValue:
                result.success(false);
                return false;
            case Answer::error:
                result.error("SECURE_SESSION", "The secure session could not be used.");
                return false;
            case Answer::notImplemented:
                result.notImplemented();
                return false;
        }
        return false;
    }

    std::optional<std::string> text_;
    engine::MethodChannel channel_;
};

}  // namespace solv::testing
