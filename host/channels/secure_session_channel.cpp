/*
 * Turns "solvantine/secure_session" calls into jobs posted to the storage worker, each filling a
 * MethodReply that is answered later. Unknown methods and invalid write values are posted too,
 * with no work, so that every reply keeps the order of its call. Session text is wiped from local
 * strings once it has been used.
 */
#include <string>

#include "host/channels/host_channels.h"
#include "host/channels/storage_call.h"

namespace solv::host {

using namespace solv::engine;

namespace {

const char* kCode = "SECURE_SESSION";

void readSession(HostStorage& storage, MethodReply& reply) {
    std::string text;
    bool found = false;
    // text is wiped on both paths before it goes out of scope.
    if (!storage.readSecureSession(text, found)) {
        wipeString(text);
        reply = MethodReply::makeError(kCode, "The secure session could not be read.");
        return;
    }
    reply.kind = MethodReply::Kind::success;
    // A missing session is still a success, and found alone decides whether a value is set; the
    // wipe also covers text after the move.
    if (found) reply.value = std::move(text);
    wipeString(text);
}

void clearSession(HostStorage& storage, MethodReply& reply) {
    reply = storage.clearSecureSession()
                ? MethodReply::makeSuccess(true)
                : MethodReply::makeError(kCode, "The secure session could not be cleared.");
}

void postWrite(StorageWorker& worker, const EncodableValue& arguments, std::unique_ptr<MethodResult> result) {
    const EncodableValue* value = arguments.find("value");
    const std::string* text = value ? value->getIf<std::string>() : nullptr;
    // An empty string, a non-string, or kMaxSessionBytes + 1 bytes are refused without touching
    // the storage, yet still pass through the worker in order.
    if (!text || text->empty() || text->size() > kMaxSessionBytes) {
        postStorageCall(worker, std::move(result), {},
                        MethodReply::makeError(kCode, "The secure session value is invalid."));
        return;
    }
    // The call goes when this handler returns; the job keeps its own copy, zeroed with the job.
    auto secret = std::make_shared<SecretText>();
    secret->text = *text;
    postStorageCall(worker, std::move(result), [secret](HostStorage& storage, MethodReply& reply) {
        reply = storage.writeSecureSession(secret->text)
                    ? MethodReply::makeSuccess(true)
                    : MethodReply::makeError(kCode, "The secure session could not be saved.");
    });
}

}  // namespace

void handleSecureSessionCall(StorageWorker& worker, const MethodCall& call,
                             std::unique_ptr<MethodResult> result) {
    if (call.method == "readSession") {
        postStorageCall(worker, std::move(result), readSession);
    } else if (call.method == "writeSession") {
        postWrite(worker, call.arguments, std::move(result));
    } else if (call.method == "clearSession") {
        postStorageCall(worker, std::move(result), clearSession);
    } else {
        postStorageCall(worker, std::move(result), {});
    }
}

}  // namespace solv::host
