// Feeds arbitrary bytes to every decoder. Whatever decodes must survive a second trip
// unchanged: encode, decode again, and encode to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/engine/standard_codec.h"

using namespace solv::engine;

namespace {

// Prints the reason with a fixed prefix and aborts, so the fuzzer records the input as a crash.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "standard codec: %s\n", what);
        std::abort();
    }
}

// A notImplemented reply encodes as no bytes at all, which is the same empty buffer decodeEnvelope
// reads back as notImplemented.
ByteBuffer encodeReply(const MethodReply& reply) {
    switch (reply.kind) {
        case MethodReply::Kind::success:
            return StandardCodec::encodeSuccessEnvelope(reply.value);
        case MethodReply::Kind::error:
            return StandardCodec::encodeErrorEnvelope(reply.error.code, reply.error.message,
                                                      reply.error.details);
        case MethodReply::Kind::notImplemented:
            break;
    }
    return {};
}

}  // namespace

// Each decoder is tried on the same input independently. Whatever one accepts is encoded, decoded
// and encoded again, and the two encodings must match byte for byte. The first encoding, not the
// input, is the reference, because lenient input such as duplicate keys or long size forms need
// not re-encode to itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto value = StandardCodec::decodeValue(data, size)) {
        const ByteBuffer first = StandardCodec::encodeValue(*value);
        const auto again = StandardCodec::decodeValue(first.data(), first.size());
        check(again.has_value(), "re-encoded value does not decode");
        check(StandardCodec::encodeValue(*again) == first, "value encoding is not stable");
    }

    if (auto call = StandardCodec::decodeMethodCall(data, size)) {
        const ByteBuffer first = StandardCodec::encodeMethodCall(*call);
        const auto again = StandardCodec::decodeMethodCall(first.data(), first.size());
        check(again.has_value(), "re-encoded method call does not decode");
        // The method name is compared directly, in addition to the byte check below.
        check(again->method == call->method, "method name changed");
        check(StandardCodec::encodeMethodCall(*again) == first, "method call encoding is not stable");
    }

    if (auto reply = StandardCodec::decodeEnvelope(data, size)) {
        // Only empty input may come back as notImplemented.
        check(reply->kind != MethodReply::Kind::notImplemented || size == 0,
              "non-empty not-implemented reply");
        const ByteBuffer first = encodeReply(*reply);
        const auto again = StandardCodec::decodeEnvelope(first.data(), first.size());
        check(again.has_value(), "re-encoded envelope does not decode");
        check(again->kind == reply->kind, "reply kind changed");
        check(encodeReply(*again) == first, "envelope encoding is not stable");
    }
    return 0;
}
