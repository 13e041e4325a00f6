/*
 * Checks the standard codec in two ways: round trips and fixed bytes. Values, method calls and
 * reply envelopes are encoded, decoded and re-encoded, and exact hex strings pin down the type
 * bytes, the size forms and the alignment padding, which depends on where a value starts. Table
 * rows carry values in the Value wrapper. toString prints an EncodableValue for QCOMPARE failures
 * and spells out integer widths, so an int32 and an int64 of the same number look different.
 * Lenient rows hold input the encoder would not write but the decoder must accept. Malformed rows
 * give each of the three decoders input it must reject, including counts too large to trust and
 * nesting past kMaxDepth.
 */
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/engine/standard_codec.h"

using namespace solv::engine;

Q_DECLARE_METATYPE(solv::engine::MethodReply)

namespace solv::engine {
// Readable values in QCOMPARE failures; integers carry their width.
static void describe(const EncodableValue& v, std::string& out) {
    auto number = [&out](auto x) { out += std::to_string(x); };
    auto floats = [&out](const auto& list) {
        out += "f[";
        for (auto x : list) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g,", double(x));
            out += buf;
        }
        out += "]";
    };
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                out += "null";
            else if constexpr (std::is_same_v<T, bool>)
                out += x ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::int32_t>)
                number(x), out += "i32";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                number(x), out += "i64";
            else if constexpr (std::is_same_v<T, double>)
                floats(std::vector<double>{x});
            else if constexpr (std::is_same_v<T, std::string>)
                out += '"' + x + '"';
            else if constexpr (std::is_same_v<T, std::vector<float>> ||
                               std::is_same_v<T, std::vector<double>>)
                floats(x);
            else if constexpr (std::is_same_v<T, EncodableList>) {
                out += "[";
                for (const auto& item : x) describe(item, out), out += ",";
                out += "]";
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                out += "{";
                for (const auto& [key, item] : x)
                    describe(key, out), out += ":", describe(item, out), out += ",";
                out += "}";
            } else {
                out += "ints[";
                // number() writes each element in decimal, so uint8 elements print as numbers
                // rather than as characters.
                for (auto i : x) number(i), out += ",";
                out += "]";
            }
        },
        static_cast<const EncodableVariant&>(v));
}

// QCOMPARE calls toString on failure and frees the returned buffer, hence the qstrdup copy. Living
// in solv::engine lets argument-dependent lookup find it for EncodableValue.
char* toString(const EncodableValue& v) {
    std::string out;
    describe(v, out);
    return qstrdup(out.c_str());
}
}  // namespace solv::engine

namespace {

// Chooses which decoder a malformed row is fed to.
enum class Decoder { value, call, envelope };

// A value in a test table. QMetaType probes operator<, which EncodableValue cannot offer.
struct Value {
    Value() = default;
    // The constructor is not explicit, so rows can pass literals such as true or 1. Value() wraps
    // a default EncodableValue, which the "null" row relies on.
    Value(EncodableValue value) : v(std::move(value)) {}
    EncodableValue v;
};

const std::uint8_t* ptr(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}
// Produces lowercase, space-separated hex, the same form as the expected strings, so a mismatch
// prints as readable bytes.
QByteArray hex(const ByteBuffer& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())).toHex(' ');
}
// QByteArray::fromHex skips characters that are not hex digits, so the spaces and uneven grouping
// in the expected strings do not matter.
QByteArray fromHex(const char* h) {
    return QByteArray::fromHex(h);
}

std::optional<EncodableValue> decode(const QByteArray& a) {
    return StandardCodec::decodeValue(ptr(a), a.size());
}

// Depth 0 gives null, and each pass wraps the value in a one-element list, so nested(3) is
// [[[null]]].
EncodableValue nested(int depth) {
    EncodableValue v;
    for (int i = 0; i < depth; ++i) v = EncodableList{std::move(v)};
    return v;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

Q_DECLARE_METATYPE(Decoder)
Q_DECLARE_METATYPE(Value)

class StandardCodecTest : public QObject {
    Q_OBJECT

private slots:
    // Sizes 253/254 and 65535/65536 sit on either side of a change of size form, as sizeForms
    // shows for text.
    void roundTrip_data() {
        QTest::addColumn<Value>("row");
        using I32 = std::int32_t;
        using I64 = std::int64_t;
        QTest::newRow("null") << Value();
        QTest::newRow("true") << Value(true);
        QTest::newRow("false") << Value(false);
        QTest::newRow("int32 min") << Value(std::numeric_limits<I32>::min());
        QTest::newRow("int32 max") << Value(std::numeric_limits<I32>::max());
        QTest::newRow("int64 min") << Value(std::numeric_limits<I64>::min());
        QTest::newRow("int64 max") << Value(std::numeric_limits<I64>::max());
        // An int64 that fits in 32 bits must come back as int64, not narrowed to int32.
        QTest::newRow("int64 fitting in 32 bits stays int64") << Value(I64{5});
        QTest::newRow("double") << Value(-1.25e300);
        QTest::newRow("negative zero") << Value(-0.0);
        QTest::newRow("denormal") << Value(std::numeric_limits<double>::denorm_min());
        QTest::newRow("infinity") << Value(kInf);
        QTest::newRow("-infinity") << Value(-kInf);
        QTest::newRow("NaN") << Value(kNaN);
        QTest::newRow("empty text") << Value("");
        QTest::newRow("UTF-8 text") << Value("grüße ✓");
        QTest::newRow("text with NUL") << Value(std::string("a\0b", 3));
        for (std::size_t n : {253u, 254u, 65535u, 65536u})
            QTest::addRow("text of %zu bytes", n) << Value(std::string(n, 'x'));
        QTest::newRow("empty uint8 list") << Value(std::vector<std::uint8_t>{});
        QTest::newRow("uint8 list") << Value(std::vector<std::uint8_t>{0, 255, 7});
        QTest::newRow("uint8 list of 65536") << Value(std::vector<std::uint8_t>(65536, 0xab));
        QTest::newRow("empty int32 list") << Value(std::vector<I32>{});
        QTest::newRow("int32 list") << Value(
            std::vector<I32>{std::numeric_limits<I32>::min(), -1, 0, 1 << 30});
        QTest::newRow("int64 list") << Value(std::vector<I64>{std::numeric_limits<I64>::min(), -1, 42});
        QTest::newRow("float32 list") << Value(std::vector<float>{
            1.5f, -0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()});
        QTest::newRow("empty float64 list") << Value(std::vector<double>{});
        QTest::newRow("float64 list") << Value(std::vector<double>{1.5, kNaN, -kInf});
        QTest::newRow("empty list") << Value(EncodableList{});
        // Each aligned value lands at a different offset.
        QTest::newRow("mixed list") << Value(EncodableList{{},
                                                           true,
                                                           1,
                                                           I64{2},
                                                           2.5,
                                                           "x",
                                                           std::vector<std::uint8_t>{1},
                                                           std::vector<I32>{3},
                                                           4.5,
                                                           std::vector<float>{5.5f},
                                                           std::vector<I64>{6},
                                                           std::vector<double>{7.5},
                                                           EncodableMap{}});
        QTest::newRow("nested lists")
            << Value(EncodableList{EncodableList{EncodableList{}}, EncodableList{EncodableList{1}}});
        // 254 is the first size that sizeForms shows in the uint16 form; here it is an element
        // count.
        QTest::newRow("list of 254") << Value(EncodableList(254, EncodableValue(1.0)));
        QTest::newRow("empty map") << Value(EncodableMap{});
        QTest::newRow("text keys") << Value(EncodableMap{
            {"a", 1}, {"b", EncodableList{"c", EncodableMap{{"d", 2.0}}}}, {"", EncodableValue()}});
        // Keys of every kind must round-trip, including lists and a map; int32 7 and int64 7 are
        // separate keys.
        QTest::newRow("non-text keys") << Value(EncodableMap{{EncodableValue(), 1},
                                                             {true, "t"},
                                                             {7, I64{7}},
                                                             {I64{7}, 7},
                                                             {2.5, "float"},
                                                             {std::vector<std::uint8_t>{1, 2}, "bytes"},
                                                             {EncodableList{1, "x"}, EncodableMap{}},
                                                             {EncodableMap{{"k", 1}}, "map key"}});
        // Under plain < these keys order in a cycle, and the map would re-encode differently.
        QTest::newRow("NaN inside list keys") << Value(EncodableMap{{std::vector<double>{0, 2}, 1},
                                                                    {std::vector<double>{2, 0}, 2},
                                                                    {std::vector<double>{kNaN, 1}, 3}});
        // This is the deepest nesting that must still decode; the malformed rows add one more
        // level.
        QTest::newRow("nesting at kMaxDepth") << Value(nested(StandardCodec::kMaxDepth));
    }

    // Comparing variant indexes catches a change of alternative, such as an int64 decoded as
    // int32. This check still runs for the NaN rows, where the equality check is skipped.
    void roundTrip() {
        QFETCH(Value, row);
        const EncodableValue& value = row.v;
        const ByteBuffer encoded = StandardCodec::encodeValue(value);
        const auto decoded = StandardCodec::decodeValue(encoded.data(), encoded.size());
        QVERIFY(decoded);
        QCOMPARE(decoded->index(), value.index());
        // NaN is unequal to itself; such values are checked by their bytes alone.
        if (value == value) QCOMPARE(*decoded, value);
        // Re-encoding the decoded value must give exactly the same bytes.
        QCOMPARE(hex(StandardCodec::encodeValue(*decoded)), hex(encoded));

        // Behind the envelope's prefix byte the padding differs; the value must not.
        const ByteBuffer envelope = StandardCodec::encodeSuccessEnvelope(value);
        const auto reply = StandardCodec::decodeEnvelope(envelope.data(), envelope.size());
        QVERIFY(reply);
        // The envelope's value is re-encoded on its own and compared with the standalone bytes, so
        // padding inside the envelope cannot mask a changed value.
        QCOMPARE(reply->kind, MethodReply::Kind::success);
        QCOMPARE(hex(StandardCodec::encodeValue(reply->value)), hex(encoded));
    }

    void exactBytes_data() {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QByteArray>("expected");
        // Each row is encoded in the data function and carried as hex, so the test function
        // compares two strings.
        auto row = [](const char* name, const ByteBuffer& b, const char* expected) {
            QTest::newRow(name) << hex(b) << QByteArray(expected);
        };
        using C = StandardCodec;
        row("null", C::encodeValue({}), "00");
        row("true", C::encodeValue(true), "01");
        row("false", C::encodeValue(false), "02");
        row("int32", C::encodeValue(-2), "03 fe ff ff ff");
        row("int64 fitting in 32 bits", C::encodeValue(std::int64_t{5}), "04 05 00 00 00 00 00 00 00");
        // The type byte sits at offset 0, so seven zero bytes bring the eight bytes of the double
        // to offset 8, sixteen bytes in all.
        row("float64 padded to 8", C::encodeValue(1.0), "06 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f");
        row("float64 in a list", C::encodeValue(EncodableList{1.0}),
            "0c 01 06 00 00 00 00 00 00 00 00 00 00 00 f0 3f");
        row("text", C::encodeValue("hé"), "07 03 68 c3 a9");
        row("uint8 list", C::encodeValue(std::vector<std::uint8_t>{1, 2}), "08 02 01 02");
        row("int32 list padded to 4", C::encodeValue(std::vector<std::int32_t>{1, -1}),
            "09 02 00 00 01 00 00 00 ff ff ff ff");
        row("int64 list padded to 8", C::encodeValue(std::vector<std::int64_t>{1}),
            "0a 01 00 00 00 00 00 00 01 00 00 00 00 00 00 00");
        // With no elements, the six padding bytes after the count still bring the total to 8.
        row("empty float64 list is still padded", C::encodeValue(std::vector<double>{}),
            "0b 00 00 00 00 00 00 00");
        // The count ends at offset 2, so two padding bytes put the first float at offset 4.
        row("float32 list padded to 4", C::encodeValue(std::vector<float>{1.0f}), "0e 01 00 00 00 00 80 3f");
        row("map", C::encodeValue(EncodableMap{{"k", true}}), "0d 01 07 01 6b 01");
        // The int32 after the prefix byte starts unpadded at offset 2. The float64 in the next row
        // is padded instead, getting six padding bytes rather than the seven it gets at offset 0.
        row("success envelope", C::encodeSuccessEnvelope(7), "00 03 07 00 00 00");
        row("float64 after the envelope's prefix byte", C::encodeSuccessEnvelope(1.0),
            "00 06 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f");
        // Code, message and details follow the kind byte in that order; null details encode as a
        // single 00.
        row("error envelope", C::encodeErrorEnvelope("E", "bad", {}), "01 07 01 45 07 03 62 61 64 00");
        // An empty message is written as text of length zero, 07 00, not as null.
        row("error envelope with empty message", C::encodeErrorEnvelope("E", "", 1),
            "01 07 01 45 07 00 03 01 00 00 00");
    }

    void exactBytes() {
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, expected);
        QCOMPARE(encoded, expected);
    }

    // The smallest size form is used at each boundary.
    void sizeForms_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("253: one byte") << 253 << fromHex("07 fd");
        QTest::newRow("254: uint16") << 254 << fromHex("07 fe fe 00");
        QTest::newRow("65535: uint16") << 65535 << fromHex("07 fe ff ff");
        QTest::newRow("65536: uint32") << 65536 << fromHex("07 ff 00 00 01 00");
    }

    // The whole buffer must be the prefix plus the payload, and its first bytes must be the
    // prefix. For example, 254 needs the marker fe and a two-byte size, so four bytes come before
    // the 254 x's.
    void sizeForms() {
        QFETCH(int, size);
        QFETCH(QByteArray, prefix);
        const ByteBuffer b = StandardCodec::encodeValue(std::string(size, 'x'));
        QCOMPARE(qsizetype(b.size()), prefix.size() + size);
        QCOMPARE(hex(ByteBuffer(b.begin(), b.begin() + prefix.size())), prefix.toHex(' '));
    }

    void methodCall_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<Value>("arguments");
        QTest::addColumn<QByteArray>("expected");
        // The name is written as text, followed directly by the argument value, with no envelope
        // kind byte.
        QTest::newRow("list arguments") << QByteArray("add") << Value(EncodableList{1, "x"})
                                        << QByteArray("07 03 61 64 64 0c 02 03 01 00 00 00 07 01 78");
        QTest::newRow("float64 aligned past the name")
            << QByteArray("ab") << Value(1.5)
            << QByteArray("07 02 61 62 06 00 00 00 00 00 00 00 00 00 f8 3f");
        // An empty name encodes as text of length zero, and null arguments add one byte.
        QTest::newRow("empty name, null arguments") << QByteArray() << Value() << QByteArray("07 00 00");
    }

    void methodCall() {
        QFETCH(QByteArray, method);
        QFETCH(Value, arguments);
        QFETCH(QByteArray, expected);
        QCOMPARE(hex(StandardCodec::encodeMethodCall({method.toStdString(), arguments.v})), expected);
        // The expected bytes are also decoded, which checks the decoder against the same layout.
        const QByteArray bytes = QByteArray::fromHex(expected);
        const auto call = StandardCodec::decodeMethodCall(ptr(bytes), bytes.size());
        QVERIFY(call);
        QCOMPARE(call->method, method.toStdString());
        QCOMPARE(call->arguments, arguments.v);
    }

    void decodeEnvelope_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<MethodReply>("expected");
        // Empty input decodes as notImplemented, not as an error.
        QTest::newRow("empty is not implemented") << QByteArray() << MethodReply::makeNotImplemented();
        QTest::newRow("success, null") << fromHex("00 00") << MethodReply::makeSuccess();
        QTest::newRow("success, aligned float64")
            << fromHex("00 06 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f") << MethodReply::makeSuccess(1.0);
        QTest::newRow("error with message and details")
            << fromHex("01 07 01 45 07 03 62 61 64 0c 01 03 07 00 00 00")
            << MethodReply::makeError("E", "bad", EncodableList{7});
        // A null message decodes to an empty string, as an empty text would.
        QTest::newRow("error with null message")
            << fromHex("01 07 01 45 00 00") << MethodReply::makeError("E", "");
    }

    // Fields the kind does not set are compared too, so a success must leave the error fields at
    // their defaults, and an error must leave the value at its default.
    void decodeEnvelope() {
        QFETCH(QByteArray, input);
        QFETCH(MethodReply, expected);
        const auto reply = StandardCodec::decodeEnvelope(ptr(input), input.size());
        QVERIFY(reply);
        QCOMPARE(reply->kind, expected.kind);
        QCOMPARE(reply->value, expected.value);
        QCOMPARE(reply->error.code, expected.error.code);
        QCOMPARE(reply->error.message, expected.error.message);
        QCOMPARE(reply->error.details, expected.error.details);
    }

    // Input a peer may send that is not what we would encode, but is still well formed.
    void decodeLenient_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<Value>("expected");
        // The second value for "k" replaces the first.
        QTest::newRow("duplicate map key: last wins")
            << fromHex("0d 02 07 01 6b 03 01 00 00 00 07 01 6b 03 02 00 00 00")
            << Value(EncodableMap{{"k", 2}});
        // The keys arrive as b, then a; the decoded map still equals one built in order.
        QTest::newRow("map keys out of order")
            << fromHex("0d 02 07 01 62 00 07 01 61 01") << Value(EncodableMap{{"a", true}, {"b", {}}});
        // The size uses the uint32 form where one byte would do.
        QTest::newRow("size in a longer form than needed") << fromHex("07 ff 01 00 00 00 61") << Value("a");
        QTest::newRow("text is not validated as UTF-8") << fromHex("07 02 ff fe") << Value("\xff\xfe");
    }

    void decodeLenient() {
        QFETCH(QByteArray, input);
        QFETCH(Value, expected);
        const auto decoded = decode(input);
        QVERIFY(decoded);
        QCOMPARE(*decoded, expected.v);
    }

    // NaN is a key of its own, not equal to whichever number it is compared with.
    void nanMapKeysStayDistinct() {
        // The at() lookups below show the keys are 1.0, NaN and 2.0, each with an int32 value. The
        // first type byte, at offset 2, needs five padding bytes; the later ones, at offsets 21
        // and 37, need two each.
        const QByteArray input = fromHex(
            "0d 03 06 0000000000 000000000000f03f 0301000000"
            "06 0000 000000000000f87f 0302000000"
            "06 0000 0000000000000040 0303000000");
        const auto decoded = decode(input);
        QVERIFY(decoded);
        const auto* map = decoded->getIf<EncodableMap>();
        QVERIFY(map);
        QCOMPARE(map->size(), std::size_t(3));
        QCOMPARE(map->at(1.0), EncodableValue(1));
        // at(kNaN) finds the NaN key, so lookup treats NaN as matching itself while keeping it
        // apart from 1.0 and 2.0.
        QCOMPARE(map->at(kNaN), EncodableValue(2));
        QCOMPARE(map->at(2.0), EncodableValue(3));
    }

    void malformed_data() {
        QTest::addColumn<Decoder>("decoder");
        QTest::addColumn<QByteArray>("input");
        auto value = [](const char* reason, const QByteArray& input) {
            QTest::newRow(reason) << Decoder::value << input;
        };
        value("empty", {});
        value("type 5 is unsupported", fromHex("05"));
        value("unknown type 15", fromHex("0f"));
        value("unknown type 255", fromHex("ff"));
        value("truncated int32", fromHex("03 01 00 00"));
        value("truncated int64", fromHex("04 01 00 00 00 00 00 00"));
        value("float64 padding cut off", fromHex("06 00 00"));
        value("float64 truncated", fromHex("06 00 00 00 00 00 00 00 00 00 f0"));
        value("text past the end", fromHex("07 05 61 62"));
        value("truncated uint16 size", fromHex("07 fe 01"));
        value("truncated uint32 size", fromHex("07 ff 01 00 00"));
        value("uint16 size past the end", fromHex("07 fe 00 01 61"));
        value("int32 list padding cut off", fromHex("09 01 00"));
        value("int32 list element truncated", fromHex("09 02 00 00 01 00 00 00 ff ff"));
        value("float64 list count past the end", fromHex("0b 02 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f"));
        // Each of these would need gigabytes if the count were trusted.
        value("huge uint8 list count", fromHex("08 ff ff ff ff ff 01 02"));
        value("huge int64 list count", fromHex("0a ff ff ff ff ff 00 00 00 00 00 00 00 00 00 00"));
        value("huge list count", fromHex("0c ff ff ff ff ff 00 00 00"));
        value("huge map count", fromHex("0d ff ff ff ff 7f 00 00"));
        value("list missing an element", fromHex("0c 02 00"));
        value("map missing a value", fromHex("0d 01 07 01 6b"));
        value("unknown type inside a list", fromHex("0c 01 05"));
        value("unknown type as a map key", fromHex("0d 01 05 00"));
        value("trailing byte after a value", fromHex("00 00"));
        value("trailing byte after a list", fromHex("0c 00 00"));
        // kMaxDepth + 1 list headers around a null make one level more than the deepest roundTrip
        // row.
        value("nesting deeper than kMaxDepth",
              fromHex("0c 01").repeated(StandardCodec::kMaxDepth + 1) + fromHex("00"));
        // Each 0d 01 00 opens a one-entry map with a null key whose value is the next map. The
        // innermost entry ends with a null key and a null value.
        value("map nesting deeper than kMaxDepth",
              fromHex("0d 01 00").repeated(StandardCodec::kMaxDepth + 1) + fromHex("00 00"));

        auto call = [](const char* reason, const QByteArray& input) {
            QTest::newRow(reason) << Decoder::call << input;
        };
        // A call needs a text name, one well-formed argument value and nothing after it.
        call("call: empty", {});
        call("call: name is not text", fromHex("03 01 00 00 00 00"));
        // Null is refused as a name, although an empty text name decodes.
        call("call: name is null", fromHex("00 00"));
        call("call: name past the end", fromHex("07 05 6d 00"));
        call("call: arguments missing", fromHex("07 01 6d"));
        call("call: arguments malformed", fromHex("07 01 6d 05"));
        call("call: trailing byte", fromHex("07 01 6d 00 00"));

        auto envelope = [](const char* reason, const QByteArray& input) {
            QTest::newRow(reason) << Decoder::envelope << input;
        };
        // Kind bytes other than 00 and 01 are rejected, as 02 is here.
        envelope("envelope: unknown kind", fromHex("02 00"));
        envelope("envelope: success without a value", fromHex("00"));
        envelope("envelope: success value malformed", fromHex("00 05"));
        envelope("envelope: trailing byte after success", fromHex("00 00 00"));
        envelope("envelope: error without a code", fromHex("01"));
        envelope("envelope: error code is not text", fromHex("01 00 00 00"));
        envelope("envelope: error message is neither text nor null",
                 fromHex("01 07 01 45 03 01 00 00 00 00"));
        // An error needs details even when they are null, so a code and message alone are too
        // short.
        envelope("envelope: error without details", fromHex("01 07 01 45 00"));
        envelope("envelope: trailing byte after error", fromHex("01 07 01 45 00 00 00"));
    }

    // Each decoder reports a rejection by returning an empty optional.
    void malformed() {
        QFETCH(Decoder, decoder);
        QFETCH(QByteArray, input);
        switch (decoder) {
            case Decoder::value:
                QVERIFY(!StandardCodec::decodeValue(ptr(input), input.size()));
                break;
            case Decoder::call:
                QVERIFY(!StandardCodec::decodeMethodCall(ptr(input), input.size()));
                break;
            case Decoder::envelope:
                QVERIFY(!StandardCodec::decodeEnvelope(ptr(input), input.size()));
                break;
        }
    }
};

// No application object is created, since the codec tests need no event loop.
QTEST_APPLESS_MAIN(StandardCodecTest)
#include "standard_codec_test.moc"
