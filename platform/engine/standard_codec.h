// The standard method codec: values, method calls and the three reply kinds as bytes.
//
// Wire format (little-endian): one type byte, then the payload.
//   0 null, 1 true, 2 false, 3 int32 (4 bytes), 4 int64 (8 bytes),
//   6 float64 (aligned to 8 from the start of the message),
//   7 UTF-8 text (size, bytes), 8 uint8 list (size, bytes),
//   9 int32 list (size, aligned 4), 10 int64 list (size, aligned 8),
//   11 float64 list (size, aligned 8), 12 list (size, values),
//   13 map (size, key/value pairs), 14 float32 list (size, aligned 4).
// Sizes: one byte below 254; 254 then a uint16; 255 then a uint32.
// A method call is the method name (text) followed by the arguments (one value).
// A reply envelope is 0 then the value (success), or 1 then code (text), message
// (text or null) and details (any value). The empty byte string is "not implemented".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/encodable_value.h"

namespace solv::engine {

using ByteBuffer = std::vector<std::uint8_t>;

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

struct MethodError {
    std::string code;
    std::string message;
    EncodableValue details;
};

// The outcome of one call as the caller sees it.
struct MethodReply {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    EncodableValue value;  // success
    MethodError error;     // error

    static MethodReply makeSuccess(EncodableValue v = {}) { return {Kind::success, std::move(v), {}}; }
    static MethodReply makeError(std::string code, std::string message, EncodableValue details = {}) {
        return {Kind::error, {}, {std::move(code), std::move(message), std::move(details)}};
    }
    static MethodReply makeNotImplemented() { return {}; }
};

class StandardCodec {
public:
    // Values nested deeper than this are rejected rather than risking the stack.
    static constexpr int kMaxDepth = 256;

    static ByteBuffer encodeValue(const EncodableValue& value);
    // Exactly one value spanning the whole buffer; anything else is nullopt.
    static std::optional<EncodableValue> decodeValue(const std::uint8_t* data, std::size_t size);

    static ByteBuffer encodeMethodCall(const MethodCall& call);
    static std::optional<MethodCall> decodeMethodCall(const std::uint8_t* data, std::size_t size);

    static ByteBuffer encodeSuccessEnvelope(const EncodableValue& value);
    static ByteBuffer encodeErrorEnvelope(const std::string& code, const std::string& message,
                                          const EncodableValue& details);
    // Empty input decodes to notImplemented; malformed input is nullopt.
    static std::optional<MethodReply> decodeEnvelope(const std::uint8_t* data, std::size_t size);
};

}  // namespace solv::engine
