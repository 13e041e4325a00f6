#include "host/channels/storage_call.h"

#include "host/channels/host_channels.h"

namespace solv::host {

using namespace solv::engine;

namespace {

// What a call meets when the worker closed before its turn: every operation fails at once, the
// device key with the storage's one message.
class ClosedStorage final : public HostStorage {
public:
    bool loadOrCreateDeviceKey(std::string& keyText, std::string& errorText) override {
        wipeString(keyText);
        errorText =
            std::string("The encrypted vault key is unavailable for this ") + kHostSystemName + " account.";
        return false;
    }
    bool readSecureSession(std::string& text, bool& found) override {
        wipeString(text);
        found = false;
        return false;
    }
    bool writeSecureSession(const std::string&) override { return false; }
    bool clearSecureSession() override { return false; }
};

class StorageCall final : public StorageJob {
public:
    StorageCall(std::unique_ptr<MethodResult> result, StorageWork work, MethodReply reply)
        : result_(std::move(result)), work_(std::move(work)), reply_(std::move(reply)) {}

    ~StorageCall() override {
        if (auto* text = reply_.value.getIf<std::string>()) wipeString(*text);
    }

    void run(HostStorage& storage) override {
        if (work_) work_(storage, reply_);
    }

    // The reply a failing storage gives; a call refused before the storage (an invalid value, an
    // unknown method) keeps the reply it already has.
    void refuse() override {
        ClosedStorage closed;
        run(closed);
    }

    void answer() override {
        switch (reply_.kind) {
            case MethodReply::Kind::success:
                result_->success(reply_.value);
                break;
            case MethodReply::Kind::error:
                result_->error(reply_.error.code, reply_.error.message, reply_.error.details);
                break;
            case MethodReply::Kind::notImplemented:
                result_->notImplemented();
                break;
        }
    }

private:
    std::unique_ptr<MethodResult> result_;
    StorageWork work_;
    MethodReply reply_;
};

}  // namespace

void postStorageCall(StorageWorker& worker, std::unique_ptr<MethodResult> result, StorageWork work,
                     MethodReply reply) {
    worker.post(std::make_unique<StorageCall>(std::move(result), std::move(work), std::move(reply)));
}

}  // namespace solv::host
