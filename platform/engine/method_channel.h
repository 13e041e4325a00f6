// Method channels over the messenger with the standard method codec.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/engine/binary_messenger.h"
#include "platform/engine/standard_codec.h"

namespace solv::engine {

// The one-shot reply to a method call. Only the first answer is sent; a result
// dropped unanswered sends the not-implemented reply.
class MethodResult {
public:
    explicit MethodResult(std::unique_ptr<BinaryResponder> responder) : responder_(std::move(responder)) {}

    void success(const EncodableValue& value = {});
    void error(const std::string& code, const std::string& message, const EncodableValue& details = {});
    void notImplemented();
    bool answered() const { return !responder_ || responder_->answered(); }

private:
    std::unique_ptr<BinaryResponder> responder_;
};

using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
using MethodReplyHandler = std::function<void(MethodReply reply)>;

class MethodChannel {
public:
    MethodChannel(BinaryMessenger* messenger, std::string name)
        : messenger_(messenger), name_(std::move(name)) {}
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const std::string& name() const { return name_; }

    // Host side. A message that is not a method call gets the empty reply and a line
    // on standard error.
    void setMethodCallHandler(MethodCallHandler handler);

    // Application side. `onReply` runs once; an undecodable reply envelope arrives as
    // an error with code "DECODE_FAILED".
    void invokeMethod(const std::string& method, const EncodableValue& arguments, MethodReplyHandler onReply);

private:
    BinaryMessenger* messenger_;
    std::string name_;
    bool hasHandler_ = false;
};

}  // namespace solv::engine
