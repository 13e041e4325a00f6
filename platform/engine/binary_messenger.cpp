/*
 * Adapts the engine's C messenger to C++ callables. Each outgoing reply callable is boxed on the
 * heap, its address passed as user data, and freed in deliverReply when the engine answers.
 * Incoming messages reach the handler held in a HandlerSlot, each wrapped in a BinaryResponder.
 * The destructor unregisters every channel so the engine keeps no pointer into freed slots.
 */
#include "platform/engine/binary_messenger.h"

namespace solv::engine {

bool BinaryResponder::respond(const std::uint8_t* data, std::size_t size) {
    if (!handle_) return false;
    solvMessengerSendResponse(messenger_, handle_, data, size);
    // A cleared handle makes later calls, the destructor's included, return false instead of
    // answering twice.
    handle_ = nullptr;
    return true;
}

namespace {

void dispatchToSlot(SolvMessengerRef messenger, const SolvPlatformMessage* message, void* userData) {
    auto responder = std::make_unique<BinaryResponder>(messenger, message->responseHandle);
    auto* handler = static_cast<BinaryMessageHandler*>(userData);
    (*handler)(message->message, message->messageSize, std::move(responder));
}

void deliverReply(const std::uint8_t* data, std::size_t size, void* userData) {
    std::unique_ptr<BinaryReplyHandler> reply(static_cast<BinaryReplyHandler*>(userData));
    if (*reply) (*reply)(data, size);
}

}  // namespace

BinaryMessenger::~BinaryMessenger() {
    for (auto& [channel, slot] : handlers_)
        solvMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
}

bool BinaryMessenger::send(const std::string& channel, const ByteBuffer& message, BinaryReplyHandler reply) {
    auto* heapReply = new BinaryReplyHandler(std::move(reply));
    if (!solvMessengerSend(messenger_, channel.c_str(), message.data(), message.size(), deliverReply,
                           heapReply)) {
        // When sending fails the engine never calls deliverReply, so the box is freed here.
        delete heapReply;
        return false;
    }
    return true;
}

void BinaryMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
    if (!handler) {
        solvMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
        handlers_.erase(channel);
        return;
    }
    auto slot = std::make_unique<HandlerSlot>();
    slot->handler = std::move(handler);
    solvMessengerSetCallback(messenger_, channel.c_str(), dispatchToSlot, &slot->handler);
    // Replacing the map entry frees the old slot only after the engine points at the new one.
    handlers_[channel] = std::move(slot);
}

}  // namespace solv::engine
