#include "host/channels/storage_call.h"

namespace solv::host {

using namespace solv::engine;

namespace {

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
