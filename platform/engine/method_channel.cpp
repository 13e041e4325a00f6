/*
 * Connects typed method calls to the byte-level messenger. Incoming messages on the channel name
 * are decoded into calls and passed to the handler together with a MethodResult that encodes the
 * answer. Outgoing calls are encoded and sent, and their reply envelopes are decoded back for the
 * caller.
 */
#include "platform/engine/method_channel.h"

#include <cstdio>

namespace solv::engine {

void MethodResult::success(const EncodableValue& value) {
    // Each answer method checks answered() first, so once one success, error or notImplemented has
    // gone out, any later one is dropped.
    if (answered()) return;
    ByteBuffer bytes = StandardCodec::encodeSuccessEnvelope(value);
    responder_->respond(bytes);
    // A host's reply may carry a secret (the device key, a session), whose every other copy is
    // zeroed; so is this one, in a way the compiler keeps.
    volatile std::uint8_t* byte = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) byte[i] = 0;
}

void MethodResult::error(const std::string& code, const std::string& message, const EncodableValue& details) {
    if (answered()) return;
    responder_->respond(StandardCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented() {
    if (answered()) return;
    // The not-implemented reply is the empty message, which decodeEnvelope reads back as
    // not-implemented because its size is zero.
    responder_->respond(nullptr, 0);
}

MethodChannel::~MethodChannel() {
    // Only a channel that installed a handler clears it, so a channel that never set one leaves
    // the messenger's entry for this name alone.
    if (hasHandler_) messenger_->setMessageHandler(name_, nullptr);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    // An empty handler unregisters the name rather than installing a wrapper around an empty
    // std::function.
    if (!handler) {
        messenger_->setMessageHandler(name_, nullptr);
        hasHandler_ = false;
        return;
    }
    hasHandler_ = true;
    // The wrapper captures copies of the name and handler, not this, so it does not reach back
    // into the channel object.
    messenger_->setMessageHandler(
        name_, [name = name_, handler = std::move(handler)](const std::uint8_t* data, std::size_t size,
                                                            std::unique_ptr<BinaryResponder> responder) {
            auto call = StandardCodec::decodeMethodCall(data, size);
            if (!call) {
                std::fprintf(stderr, "Unable to construct method call from message on channel %s\n",
                             name.c_str());
                responder->respond(nullptr, 0);
                return;
            }
            // Ownership of the responder moves into the MethodResult, so the handler can keep it
            // and answer later.
            handler(*call, std::make_unique<MethodResult>(std::move(responder)));
        });
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 MethodReplyHandler onReply) {
    auto bytes = StandardCodec::encodeMethodCall(MethodCall{method, arguments});
    // The reply handler is held by shared_ptr so the send callback and the failure branch below
    // reach the same callable.
    auto shared = std::make_shared<MethodReplyHandler>(std::move(onReply));
    const bool sent = messenger_->send(name_, bytes, [shared](const std::uint8_t* data, std::size_t size) {
        auto reply = StandardCodec::decodeEnvelope(data, size);
        if (!reply) {
            reply = MethodReply::makeError("DECODE_FAILED", "The reply could not be decoded.");
        }
        if (*shared) (*shared)(std::move(*reply));
    });
    // A failed send is reported through the same handler as CHANNEL_UNAVAILABLE, so the caller
    // still gets an answer when no reply callback arrives.
    if (!sent && *shared) {
        (*shared)(MethodReply::makeError("CHANNEL_UNAVAILABLE", "The messenger is no longer available."));
    }
}

}  // namespace solv::engine
