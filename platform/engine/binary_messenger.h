// C++ view of the engine's messenger, used by both sides of a channel.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/engine_c_api.h"
#include "platform/engine/standard_codec.h"

namespace solv::engine {

// One-shot answer to a received message. Dropping it unanswered sends the empty reply,
// so every message is answered exactly once.
class BinaryResponder {
public:
    BinaryResponder(SolvMessengerRef messenger, SolvResponseHandleRef handle)
        : messenger_(messenger), handle_(handle) {}
    BinaryResponder(const BinaryResponder&) = delete;
    BinaryResponder& operator=(const BinaryResponder&) = delete;
    ~BinaryResponder() { respond(nullptr, 0); }

    // Returns false when this responder already answered.
    bool respond(const std::uint8_t* data, std::size_t size);
    bool respond(const ByteBuffer& bytes) { return respond(bytes.data(), bytes.size()); }
    bool answered() const { return handle_ == nullptr; }

private:
    SolvMessengerRef messenger_;
    SolvResponseHandleRef handle_;
};

using BinaryMessageHandler = std::function<void(const std::uint8_t* data, std::size_t size,
                                                std::unique_ptr<BinaryResponder> responder)>;
using BinaryReplyHandler = std::function<void(const std::uint8_t* data, std::size_t size)>;

class BinaryMessenger {
public:
    explicit BinaryMessenger(SolvMessengerRef messenger) : messenger_(messenger) {}
    ~BinaryMessenger();
    BinaryMessenger(const BinaryMessenger&) = delete;
    BinaryMessenger& operator=(const BinaryMessenger&) = delete;

    SolvMessengerRef raw() const { return messenger_; }

    // Sends on `channel`; `reply` runs once on the UI thread, later. False when the
    // messenger is gone (the reply then never runs).
    bool send(const std::string& channel, const ByteBuffer& message, BinaryReplyHandler reply);
    // An empty handler removes the channel's handler.
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler);

private:
    struct HandlerSlot {
        BinaryMessageHandler handler;
    };
    SolvMessengerRef messenger_;
    std::map<std::string, std::unique_ptr<HandlerSlot>> handlers_;
};

}  // namespace solv::engine
