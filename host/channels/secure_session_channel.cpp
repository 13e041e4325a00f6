#include <string>

#include "host/channels/host_channels.h"

namespace solv::host {

using namespace solv::engine;

namespace {

const char* kCode = "SECURE_SESSION";

void readSession(HostStorage& storage, MethodResult& result) {
    std::string text;
    bool found = false;
    if (!storage.readSecureSession(text, found)) {
        wipeString(text);
        result.error(kCode, "The secure session could not be read.");
        return;
    }
    if (!found) {
        wipeString(text);
        result.success(EncodableValue());
        return;
    }
    EncodableValue value(std::move(text));
    wipeString(text);
    result.success(value);
    wipeString(*value.getIf<std::string>());
}

void writeSession(HostStorage& storage, const EncodableValue& arguments, MethodResult& result) {
    const EncodableValue* value = arguments.find("value");
    const std::string* text = value ? value->getIf<std::string>() : nullptr;
    if (!text || text->empty() || text->size() > kMaxSessionBytes) {
        result.error(kCode, "The secure session value is invalid.");
        return;
    }
    // Handed over as it arrived: no copy of the secret is made here.
    if (storage.writeSecureSession(*text)) {
        result.success(true);
    } else {
        result.error(kCode, "The secure session could not be saved.");
    }
}

}  // namespace

void handleSecureSessionCall(HostStorage& storage, const MethodCall& call,
                             std::unique_ptr<MethodResult> result) {
    if (call.method == "readSession") {
        readSession(storage, *result);
    } else if (call.method == "writeSession") {
        writeSession(storage, call.arguments, *result);
    } else if (call.method == "clearSession") {
        if (storage.clearSecureSession()) {
            result->success(true);
        } else {
            result->error(kCode, "The secure session could not be cleared.");
        }
    } else {
        result->notImplemented();
    }
}

}  // namespace solv::host
