/*
 * Encodes and decodes the standard binary message format. A value is a type byte followed by its
 * payload: little-endian scalars, variable-length sizes, and zero padding that aligns numeric data
 * to its own width counted from the start of the message. Writer appends to a ByteBuffer, and
 * Reader walks a borrowed byte range, reporting failure by returning false. Because of this, any
 * truncated or malformed input makes the public decoders return nullopt. A method call is framed
 * as its name then its arguments; a reply envelope is a leading 0 with a value, or a leading 1
 * with code, message and details.
 */
#include "platform/engine/standard_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace solv::engine {
namespace {

// The enumerator values are the wire bytes. Reader rejects any tag not listed here, including 5.
enum Type : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kText = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// A lying element count must not turn into a big up-front allocation, even repeated at
// every nesting level; beyond this the list grows only as elements actually decode.
constexpr std::size_t kMaxListReserve = 256;

// Maps each scalar to the unsigned integer of the same width, with floats reinterpreted bit for
// bit, so the byte loops can work by shifting.
template <typename T>
auto toBits(T v) {
    if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<std::uint32_t>(v);
    else if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<std::uint64_t>(v);
    else
        return static_cast<std::make_unsigned_t<T>>(v);
}

template <typename T>
T fromBits(const std::uint8_t* p) {
    using U = decltype(toBits(T{}));
    U u = 0;
    // Bytes are assembled little-endian, with byte i landing at bits 8*i. For a uint16, the bytes
    // 0x01 0x02 give 0x0201.
    for (std::size_t i = 0; i < sizeof(U); ++i) u |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
    if constexpr (std::is_floating_point_v<T>)
        return std::bit_cast<T>(u);
    else
        return static_cast<T>(u);
}

class Writer {
public:
    explicit Writer(ByteBuffer& out) : out_(out) {}

    void byte(std::uint8_t b) { out_.push_back(b); }

    template <typename T>
    void scalar(T v) {
        auto u = toBits(v);
        // Emits the lowest byte first, the order fromBits reads back.
        for (std::size_t i = 0; i < sizeof(u); ++i) out_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }

    void size(std::size_t n) {
        // Sizes below 254 take one byte. A 254 marker is followed by a two-byte size and a 255
        // marker by a four-byte size. For example, 300 is written as 254, 0x2C, 0x01.
        if (n < 254) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= 0xFFFF) {
            byte(254);
            scalar(static_cast<std::uint16_t>(n));
        } else if (n <= 0xFFFFFFFFu) {
            byte(255);
            scalar(static_cast<std::uint32_t>(n));
        } else {
            // The wire has no larger form; truncating the size would corrupt the stream.
            throw std::length_error("standard codec: container too large to encode");
        }
    }

    // Offsets count from the start of the message, which is the start of the buffer.
    void align(std::size_t n) {
        while (out_.size() % n != 0) out_.push_back(0);
    }

    void bytes(const std::uint8_t* p, std::size_t n) { out_.insert(out_.end(), p, p + n); }

    template <typename T>
    void typedList(std::uint8_t type, const std::vector<T>& v) {
        byte(type);
        size(v.size());
        // Padding goes between the size and the elements. For an int64 list written at offset 5,
        // the type and size bytes leave the buffer at length 7, and one zero byte starts the data
        // at offset 8.
        align(sizeof(T));
        out_.reserve(out_.size() + v.size() * sizeof(T));
        for (T x : v) scalar(x);
    }

    void value(const EncodableValue& v) {
        // Dispatches on the held alternative to the write overload for that type.
        std::visit([this](const auto& x) { write(x); }, static_cast<const EncodableVariant&>(v));
    }

private:
    void write(std::monostate) { byte(kNull); }
    void write(bool b) { byte(b ? kTrue : kFalse); }
    void write(std::int32_t i) {
        byte(kInt32);
        scalar(i);
    }
    void write(std::int64_t i) {
        byte(kInt64);
        scalar(i);
    }
    void write(double d) {
        byte(kFloat64);
        // Only doubles are padded before their payload; single int32 and int64 values follow their
        // type byte directly.
        align(8);
        scalar(d);
    }
    void write(const std::string& s) {
        byte(kText);
        size(s.size());
        bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    void write(const std::vector<std::uint8_t>& v) {
        byte(kUint8List);
        size(v.size());
        bytes(v.data(), v.size());
    }
    void write(const std::vector<std::int32_t>& v) { typedList(kInt32List, v); }
    void write(const std::vector<std::int64_t>& v) { typedList(kInt64List, v); }
    void write(const std::vector<float>& v) { typedList(kFloat32List, v); }
    void write(const std::vector<double>& v) { typedList(kFloat64List, v); }
    void write(const EncodableList& list) {
        byte(kList);
        size(list.size());
        for (const auto& item : list) value(item);
    }
    void write(const EncodableMap& map) {
        byte(kMap);
        size(map.size());
        // Each entry is written as the key value, then the item value, in the map's iteration
        // order.
        for (const auto& [key, item] : map) {
            value(key);
            value(item);
        }
    }

    ByteBuffer& out_;
};

// Every read checks the bytes left first; nothing is read or allocated past the end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The public decoders use this check to reject any bytes left after the expected values.
    bool atEnd() const { return pos_ == size_; }
    std::size_t remaining() const { return size_ - pos_; }

    bool byte(std::uint8_t& out) {
        if (remaining() < 1) return false;
        out = data_[pos_++];
        return true;
    }

    template <typename T>
    bool scalar(T& out) {
        if (remaining() < sizeof(T)) return false;
        out = fromBits<T>(data_ + pos_);
        pos_ += sizeof(T);
        return true;
    }

    bool size(std::size_t& out) {
        std::uint8_t b;
        if (!byte(b)) return false;
        if (b < 254) {
            out = b;
            return true;
        }
        if (b == 254) {
            std::uint16_t n;
            if (!scalar(n)) return false;
            out = n;
            return true;
        }
        // Any marker byte other than 254 here is 255, which is followed by a four-byte size.
        std::uint32_t n;
        if (!scalar(n)) return false;
        out = n;
        return true;
    }

    bool align(std::size_t n) {
        // Computes the padding needed to reach a multiple of n. At pos_ 5 with n 8, (8 - 5) % 8 =
        // 3; at pos_ 8, (8 - 0) % 8 = 0.
        std::size_t pad = (n - pos_ % n) % n;
        if (remaining() < pad) return false;
        pos_ += pad;
        return true;
    }

    // Only call after checking remaining() >= n.
    const std::uint8_t* take(std::size_t n) {
        const std::uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }

    template <typename T>
    bool typedList(EncodableValue& out) {
        std::size_t n;
        // The count is compared with the bytes left divided by the element width, which cannot
        // overflow the way n * sizeof(T) could, and the check comes before the vector is
        // allocated.
        if (!size(n) || !align(sizeof(T)) || n > remaining() / sizeof(T)) return false;
        std::vector<T> v(n);
        const std::uint8_t* p = take(n * sizeof(T));
        for (std::size_t i = 0; i < n; ++i) v[i] = fromBits<T>(p + i * sizeof(T));
        out = std::move(v);
        return true;
    }

    // depth counts the containers around this value.
    bool value(EncodableValue& out, int depth) {
        std::uint8_t type;
        if (!byte(type)) return false;
        switch (type) {
            case kNull:
                out = std::monostate{};
                return true;
            case kTrue:
            case kFalse:
                out = type == kTrue;
                return true;
            case kInt32: {
                std::int32_t i;
                if (!scalar(i)) return false;
                out = i;
                return true;
            }
            case kInt64: {
                std::int64_t i;
                if (!scalar(i)) return false;
                out = i;
                return true;
            }
            case kFloat64: {
                double d;
                // Mirrors Writer: the padding before a double must be present and is skipped
                // before the eight bytes are read.
                if (!align(8) || !scalar(d)) return false;
                out = d;
                return true;
            }
            case kText: {
                std::string s;
                if (!textPayload(s)) return false;
                out = std::move(s);
                return true;
            }
            case kUint8List: {
                std::size_t n;
                // The byte count is checked against what is left before take() and the copy.
                if (!size(n) || n > remaining()) return false;
                const std::uint8_t* p = take(n);
                out = std::vector<std::uint8_t>(p, p + n);
                return true;
            }
            case kInt32List:
                return typedList<std::int32_t>(out);
            case kInt64List:
                return typedList<std::int64_t>(out);
            case kFloat64List:
                return typedList<double>(out);
            case kFloat32List:
                return typedList<float>(out);
            case kList: {
                std::size_t n;
                // Each element takes at least its type byte.
                if (depth >= StandardCodec::kMaxDepth || !size(n) || n > remaining()) return false;
                EncodableList list;
                list.reserve(std::min(n, kMaxListReserve));
                for (std::size_t i = 0; i < n; ++i) {
                    // emplace_back creates the element in place for value() to fill; a failing
                    // element abandons the whole list and leaves out untouched.
                    if (!value(list.emplace_back(), depth + 1)) return false;
                }
                out = std::move(list);
                return true;
            }
            case kMap: {
                std::size_t n;
                // Each map entry takes at least two type bytes, which is why the count is bounded
                // by remaining() / 2.
                if (depth >= StandardCodec::kMaxDepth || !size(n) || n > remaining() / 2) return false;
                EncodableMap map;
                for (std::size_t i = 0; i < n; ++i) {
                    EncodableValue key, item;
                    if (!value(key, depth + 1) || !value(item, depth + 1)) return false;
                    map.insert_or_assign(std::move(key), std::move(item));  // the last duplicate wins
                }
                out = std::move(map);
                return true;
            }
            default:
                return false;
        }
    }

    bool textPayload(std::string& out) {
        std::size_t n;
        if (!size(n) || n > remaining()) return false;
        out.assign(reinterpret_cast<const char*>(take(n)), n);
        return true;
    }

    bool text(std::string& out) {
        std::uint8_t type;
        return byte(type) && type == kText && textPayload(out);
    }

    // Text, or null read as the empty string.
    bool textOrNull(std::string& out) {
        // The null tag is peeked and consumed only when it matches. Any other byte goes to text(),
        // which accepts only kText.
        if (remaining() >= 1 && data_[pos_] == kNull) {
            ++pos_;
            out.clear();
            return true;
        }
        return text(out);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

// Writer::size throws std::length_error for a string or container longer than 0xFFFFFFFF, so this
// call can throw.
ByteBuffer StandardCodec::encodeValue(const EncodableValue& value) {
    ByteBuffer out;
    Writer(out).value(value);
    return out;
}

std::optional<EncodableValue> StandardCodec::decodeValue(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    EncodableValue value;
    // Exactly one complete value must fill the buffer; trailing bytes make the decode fail.
    if (!in.value(value, 0) || !in.atEnd()) return std::nullopt;
    return value;
}

ByteBuffer StandardCodec::encodeMethodCall(const MethodCall& call) {
    ByteBuffer out;
    Writer w(out);
    w.value(EncodableValue(call.method));
    w.value(call.arguments);
    return out;
}

std::optional<MethodCall> StandardCodec::decodeMethodCall(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    MethodCall call;
    // The method name must be a text value, while the arguments may be any value, including null.
    if (!in.text(call.method) || !in.value(call.arguments, 0) || !in.atEnd()) return std::nullopt;
    return call;
}

ByteBuffer StandardCodec::encodeSuccessEnvelope(const EncodableValue& value) {
    ByteBuffer out;
    Writer w(out);
    w.byte(0);
    w.value(value);
    return out;
}

ByteBuffer StandardCodec::encodeErrorEnvelope(const std::string& code, const std::string& message,
                                              const EncodableValue& details) {
    ByteBuffer out;
    Writer w(out);
    w.byte(1);
    w.value(EncodableValue(code));
    w.value(EncodableValue(message));
    w.value(details);
    return out;
}

std::optional<MethodReply> StandardCodec::decodeEnvelope(const std::uint8_t* data, std::size_t size) {
    // An empty message means not-implemented, matching what MethodResult::notImplemented sends.
    if (size == 0) return MethodReply::makeNotImplemented();
    Reader in(data, size);
    std::uint8_t kind;
    // size is nonzero at this point, so this one-byte read always succeeds.
    in.byte(kind);
    MethodReply reply;
    if (kind == 0) {
        reply.kind = MethodReply::Kind::success;
        if (!in.value(reply.value, 0)) return std::nullopt;
    } else if (kind == 1) {
        reply.kind = MethodReply::Kind::error;
        MethodError& e = reply.error;
        // The error code must be text, the message may also be null (which becomes the empty
        // string), and the details may be any value.
        if (!in.text(e.code) || !in.textOrNull(e.message) || !in.value(e.details, 0)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Both envelope kinds fail if anything follows their last field.
    if (!in.atEnd()) return std::nullopt;
    return reply;
}

}  // namespace solv::engine
