#include <string>

#include "host/channels/host_channels.h"

namespace solv::host {

using namespace solv::engine;

void handleVeskVaultCall(HostStorage& storage, const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method != "getDeviceKey") {
        result->notImplemented();
        return;
    }
    std::string key;
    std::string error;
    if (!storage.loadOrCreateDeviceKey(key, error)) {
        wipeString(key);
        result->error("VESK_VAULT_KEY", error);
        return;
    }
    EncodableValue value(std::move(key));
    wipeString(key);
    result->success(value);
    wipeString(*value.getIf<std::string>());
}

}  // namespace solv::host
