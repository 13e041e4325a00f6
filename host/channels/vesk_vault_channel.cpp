/*
 * Answers the vault channel on the storage worker: getDeviceKey yields the device key text or a
 * VESK_VAULT_KEY error, and any other method gets the default reply, still queued in call order.
 */
#include <string>

#include "host/channels/host_channels.h"
#include "host/channels/storage_call.h"

namespace solv::host {

using namespace solv::engine;

namespace {

void deviceKey(HostStorage& storage, MethodReply& reply) {
    std::string key;
    std::string error;
    if (!storage.loadOrCreateDeviceKey(key, error)) {
        wipeString(key);
        reply = MethodReply::makeError("VESK_VAULT_KEY", error);
        return;
    }
    reply.kind = MethodReply::Kind::success;
    reply.value = std::move(key);
    // The moved-from string may still hold key bytes, so it is wiped as well.
    wipeString(key);
}

}  // namespace

void handleVeskVaultCall(StorageWorker& worker, const MethodCall& call,
                         std::unique_ptr<MethodResult> result) {
    postStorageCall(worker, std::move(result), call.method == "getDeviceKey" ? deviceKey : StorageWork());
}

}  // namespace solv::host
