// A storage channel's call as a job of the storage worker: the work fills the reply on the storage
// thread, the method result is answered on the UI thread.
#pragma once

#include <functional>
#include <memory>

#include "host/storage/storage_worker.h"
#include "platform/engine/method_channel.h"

namespace solv::host {

// Fills `reply` in place, so a secret in it is never copied.
using StorageWork = std::function<void(HostStorage& storage, engine::MethodReply& reply)>;

// Queues `work` behind the calls before it and answers `result` with the reply it leaves. Without
// work the reply is `reply` as given; it still waits its turn, so replies keep the calls' order.
void postStorageCall(StorageWorker& worker, std::unique_ptr<engine::MethodResult> result, StorageWork work,
                     engine::MethodReply reply = {});

// A text that is zeroed when it goes: the copy of a secret that travels with a job.
struct SecretText {
    std::string text;
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { wipeString(text); }
};

}  // namespace solv::host
