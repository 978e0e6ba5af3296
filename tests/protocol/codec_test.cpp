/*
 * Pins the MessagePack codec to exact bytes, exact values and exact error texts. Expected wire
 * data is written as hex strings, which the encoder's output is turned into and the decoder's
 * input is parsed from. Table-driven tests run encoding alone, then encode followed by decode,
 * then decoding of forms the encoder would not pick, and finally input that must be refused. The
 * last two tests cover the debug line printed for an object with no wire form and the packet
 * framing around an encoded body. That debug test changes process-wide settings and has to restore
 * them before it asserts.
 */
#include "protocol/codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "protocol/debug.h"
#include "tests/protocol/hex.h"

using namespace qm;

using qm::test::hex;
using qm::test::unhex;

namespace {

// Gives the hex of the text's raw bytes, so an expected string can be a literal header followed by
// its payload.
std::string textHex(std::string_view t) {
    return hex(Bytes(t.begin(), t.end()));
}

// Milliseconds and microseconds are printed as two three-digit groups that join into one six-digit
// fraction: ms 6 and us 7 give ".006007Z". Both must stay within 0 to 999, and the fields must
// form a real date, because the parse result is dereferenced unchecked.
DateTime utc(int y, int mo, int d, int h, int mi, int s, int ms, int us = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%03dZ", y, mo, d, h, mi, s, ms, us);
    return *DateTime::parseIso(buf);
}

// A value object of a kind the encoder does not know, used to reach its fallback. Its toString
// text reappears in the debug line checked further down.
class Gadget : public ValueObject {
public:
    bool equals(const ValueObject& o) const override { return this == &o; }
    std::size_t hash() const override { return 7; }
    std::string toString() const override { return "Gadget(1)"; }
};

}  // namespace

// Cases sit on both sides of each size limit, because the shortest form is expected: 127 is the
// single byte 7f, while 128 needs cc80. Non-negative integers use the unsigned forms, so even the
// largest int64 starts with cf, not d3.
TEST(Codec, ExactEncodings) {
    struct Case {
        Value value;
        std::string hex;
    };
    // 31 bytes is the longest text whose length fits in the lead byte (a0 + 1f = bf), 32 needs a
    // separate length byte, and 256 needs two.
    const std::string s31(31, 'x'), s32(32, 'x'), s256(256, 'x');
    // Sixteen is one more than a one-byte array header can count. The parentheses matter: braces
    // would build a two-element list holding 16 and 0.
    List sixteen(16, Value(0));
    Map sixteenKeys;
    for (int i = 0; i < 16; ++i) sixteenKeys.set(std::string(1, static_cast<char>('a' + i)), i);
    // An extension is a header, a type byte and text. "1500000" has 7 characters, giving c7 07 03,
    // and the date-time with milliseconds has 29, giving c7 1d 01. Microseconds add three digits
    // when they are not zero, so that length becomes 32, or 20 in hex.
    const Case cases[] = {
        {Value(), "c0"},
        {true, "c3"},
        {false, "c2"},
        {0, "00"},
        {127, "7f"},
        {128, "cc80"},
        {255, "ccff"},
        {256, "cd0100"},
        {65535, "cdffff"},
        {65536, "ce00010000"},
        {4294967296LL, "cf0000000100000000"},
        {std::numeric_limits<std::int64_t>::max(), "cf7fffffffffffffff"},
        {-1, "ff"},
        {-32, "e0"},
        {-33, "d0df"},
        {-128, "d080"},
        {-129, "d1ff7f"},
        {-32768, "d18000"},
        {-32769, "d2ffff7fff"},
        {-2147483649LL, "d3ffffffff7fffffff"},
        {1.5, "cb3ff8000000000000"},
        {1.0, "cb3ff0000000000000"},  // reals stay reals even when integral
        {"", "a0"},
        {"é", "a2c3a9"},
        {s31, "bf" + textHex(s31)},
        {s32, "d920" + textHex(s32)},
        {s256, "da0100" + textHex(s256)},
        {Bytes{1, 2}, "c4020102"},
        {Bytes{}, "c400"},
        {List{}, "90"},
        {List{1, List{}}, "920190"},
        {sixteen, "dc0010" + std::string(32, '0')},
        {Map{{"a", 1}}, "81a16101"},
        {sixteenKeys, [&] {
             std::string h = "de0010";
             // Each entry is a one-character key and a one-byte integer, so the first is a1 61 00
             // and the last a1 70 0f.
             for (int i = 0; i < 16; ++i) h += "a1" + textHex(std::string(1, static_cast<char>('a' + i))) + hex(Bytes{static_cast<std::uint8_t>(i)});
             return h;
         }()},
        // The protocol's extensions: text payloads, smallest ext form for their length.
        {Duration{1500000}, "c70703" + textHex("1500000")},
        {Duration{-5}, "d5032d35"},  // "-5" fits fixext 2
        {TimeOfDay{9, 5}, "c70302" + textHex("9:5")},
        {TimeOfDay{12, 3}, "d60231323a33"},  // "12:3" fits fixext 4
        {utc(2024, 1, 2, 3, 4, 5, 6), "c71d01" + textHex("2024-01-02T03:04:05.006+00:00")},
        {utc(2024, 1, 2, 3, 4, 5, 6, 7), "c72001" + textHex("2024-01-02T03:04:05.006007+00:00")},
        {Value(std::shared_ptr<ValueObject>(std::make_shared<Gadget>())), "c70000"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(encodeMsgpack(c.value)), c.hex) << c.value.toString();
}

// Kind is compared as well as value, so a real that came back as an integer would fail however
// equality treats the two.
TEST(Codec, RoundTrips) {
    Map nested{{"_c", "Column"}, {"_i", 12}, {"controls", List{Map{{"_c", "Text"}, {"value", "héllo ✓"}}}}};
    // Distinct keys whose cheap hashes collide must all survive, in order, small map or large.
    Map sixteen, forty;
    for (int i = 0; i < 16; ++i) sixteen.set("key" + std::to_string(i * 7), i);
    // The number at the end keeps the keys distinct while length and first letter repeat: 0 gives
    // "a0" and 9 gives "bbbbb9".
    for (int i = 0; i < 40; ++i) forty.set(std::string(static_cast<std::size_t>(i % 5 + 1), static_cast<char>('a' + i % 8)) + std::to_string(i), i);
    // Sizes are chosen to pass header limits: 70000 characters need a four-byte length and 300
    // bytes a two-byte one. The 1969 date lies 999 microseconds before 1970, so it covers times
    // before the epoch.
    const Value cases[] = {
        Value(),
        true,
        0,
        -1,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        3.25,
        -0.0,
        std::string(70000, 'q'),
        "clef \xf0\x9d\x84\x9e, 2\xc2\xb2",
        Bytes(300, 0xab),  // bytes stay bytes, never a list of integers
        List{1, "two", 3.0, Value(), List{List{}}},
        nested,
        sixteen,
        forty,
        Duration{1500000},
        Duration{-42},
        TimeOfDay{23, 59},
        utc(1969, 12, 31, 23, 59, 59, 999, 1),
        utc(2024, 1, 2, 3, 4, 5, 6),
    };
    for (const auto& v : cases) {
        const Value back = decodeMsgpack(encodeMsgpack(v));
        EXPECT_EQ(back, v) << v.toString();
        EXPECT_EQ(back.kind(), v.kind()) << v.toString();
        // Key order is checked by walking both maps side by side, rather than relying on map
        // equality to notice it.
        if (const Map* m = v.ifMap()) {
            auto it = back.asMap().begin();
            for (const auto& [k, e] : *m) EXPECT_EQ((it++)->first, k);
        }
    }
}

TEST(Codec, DecodesWhatOtherWritersProduce) {
    struct Case {
        std::string hex;
        Value expected;
    };
    // Several inputs are longer than needed, such as -1 in nine bytes where the encoder writes ff.
    // The +02:00 time must come out as the same instant in UTC, 05:04:05 becoming 03:04:05. In the
    // nested key case, 91 81 05 06 is a list holding a map, whose text "[{5: 6}]" becomes the key
    // for 7.
    const Case cases[] = {
        {"ca3fc00000", 1.5},                                   // float32 widens
        {"c70909" + textHex("something"), Value()},            // unknown ext type reads as null
        {"d4ff00", Value()},                                   // negative ext types too
        {"c70000", Value()},                                   // our own "unknown" marker
        {"c71901" + textHex("2024-01-02T05:04:05+02:00"), utc(2024, 1, 2, 3, 4, 5, 0)},
        {"c71801" + textHex("2024-01-02T03:04:05.006Z"), utc(2024, 1, 2, 3, 4, 5, 6)},
        {"c70802" + textHex("09:05:00"), TimeOfDay{9, 5}},
        {"d90161", "a"},                                       // str8 for a short text
        {"cfffffffffffffffff", 18446744073709551615.0},          // beyond int64: a real, not wrapped
        {"d3ffffffffffffffff", -1},
        {"8201a1610203", Map{{"1", "a"}, {"2", 3}}},          // non-text keys use their text form
        {"829201a16103a178c0", Map{{"[1, a]", 3}, {"x", Value()}}},  // so do containers
        {"82918105060791c005", Map{{"[{5: 6}]", 7}, {"[null]", 5}}},  // nested, then another
        {"8181a1780181a17802", Map{{"{x: 1}", Map{{"x", 2}}}}},    // a map key beside a map value
        {"83a16101a16202a16103", Map{{"a", 3}, {"b", 2}}},    // a repeated key: last value wins
        {"dd00000001c0", List{Value()}},                       // array32 for one element
    };
    for (const auto& c : cases) {
        const Value v = decodeMsgpack(unhex(c.hex));
        EXPECT_EQ(v, c.expected) << c.hex;
        EXPECT_EQ(v.kind(), c.expected.kind()) << c.hex;
    }
    // The repeated key keeps its first position.
    const Map m = decodeMsgpack(unhex("83a16101a16202a16103")).asMap();
    // Removing and re-adding the repeated key would put "b" first.
    EXPECT_EQ(m.begin()->first, "a");
}

TEST(Codec, DuplicateKeysInLargeMaps) {
    // Past the linear-search size the map is indexed; repeats must still be found.
    Bytes in{0xde, 0x00, 40};
    // Keys k0 to k19 are written twice, the second time with values 20 to 39.
    for (int i = 0; i < 40; ++i) {
        const std::string key = "k" + std::to_string(i % 20);
        // Keys are two or three bytes long, so the length fits in the lead byte: "k5" gives a2 and
        // "k12" gives a3.
        in.push_back(static_cast<std::uint8_t>(0xa0 | key.size()));
        in.insert(in.end(), key.begin(), key.end());
        in.push_back(static_cast<std::uint8_t>(i));
    }
    const Map m = decodeMsgpack(in).asMap();
    ASSERT_EQ(m.size(), 20u);
    // The second write must win: k5 is first 5, then 25.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(m.get("k" + std::to_string(i)), Value(i + 20));
}

TEST(Codec, ExtensionSizing) {
    struct Case {
        std::size_t length;
        std::string header;
    };
    // Lengths 1, 2, 4, 8 and 16 have headers that imply the length, so just the type byte follows.
    // Other lengths carry a count of one, two or four bytes before the type: 3 gives c7 03 05 and
    // 256 gives c8 01 00 05. Zero has no fixed form and takes the counted one.
    const Case cases[] = {
        {0, "c70005"},        {1, "d405"},          {2, "d505"},          {3, "c70305"},
        {4, "d605"},          {8, "d705"},          {16, "d805"},         {17, "c71105"},
        {255, "c7ff05"},      {256, "c8010005"},    {65535, "c8ffff05"},  {65536, "c90001000005"},
    };
    for (const auto& c : cases) {
        Bytes out;
        const Bytes payload(c.length, 'z');
        writeMsgpackExt(5, payload, out);
        // Two hex digits make one header byte. This stops the test on a wrong size, so the slice
        // below cannot run past the end of the buffer.
        ASSERT_EQ(out.size(), c.header.size() / 2 + c.length) << c.length;
        EXPECT_EQ(hex(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.header.size() / 2))), c.header)
            << c.length;
    }
    // Starts with a byte already present, so both a stray append and a cleared buffer would show.
    Bytes out{0x01};
    try {
        writeMsgpackExt(-1, Bytes{1}, out);
        FAIL() << "negative ext type accepted";
    } catch (const ProtocolError& e) {
        EXPECT_STREQ(e.what(), "Negative ext type is reserved");
    }
    EXPECT_EQ(out, Bytes{0x01});  // a failed write leaves the buffer as it was
}

TEST(Codec, RefusesMalformedInput) {
    struct Case {
        const char* name;
        Bytes input;
        std::string error;
    };
    const std::string invalid = "Invalid MessagePack format";
    // Builds one-element arrays around a null: a depth of 2 gives 91 91 c0.
    auto nested = [](std::size_t depth) {
        Bytes b(depth, 0x91);
        b.push_back(0xc0);
        return b;
    };
    // The huge counts announce over four billion elements with almost no data behind them, and
    // must end in the ordinary format error. The depth messages spell out 512, so changing
    // kMaxMsgpackDepth means changing these texts too.
    const Case cases[] = {
        {"empty", {}, invalid},
        {"never-used lead byte", {0xc1}, invalid},
        {"truncated array", {0x92, 0x01}, invalid},
        {"truncated text", {0xa5, 'a'}, invalid},
        {"truncated int", {0xcd, 0x01}, invalid},
        {"trailing bytes", {0x01, 0x02}, invalid},
        {"huge declared array", {0xdd, 0xff, 0xff, 0xff, 0xff, 0x01}, invalid},
        {"huge declared map", {0xdf, 0xff, 0xff, 0xff, 0xff}, invalid},
        {"cut inside a list key", {0x81, 0x92, 0x01}, invalid},
        {"key without its value", {0x82, 0xa1, 'a', 0x01, 0xa1, 'b'}, invalid},
        {"too deep", nested(kMaxMsgpackDepth + 1), "MessagePack nesting deeper than 512 levels"},
        {"far too deep", nested(1'000'000), "MessagePack nesting deeper than 512 levels"},
        {"malformed UTF-8", {0xa2, 0xc3, 0x28}, "Invalid UTF-8 in MessagePack text"},
        {"overlong UTF-8", {0xa2, 0xc0, 0xaf}, "Invalid UTF-8 in MessagePack text"},
        {"encoded surrogate", {0xa3, 0xed, 0xa0, 0x80}, "Invalid UTF-8 in MessagePack text"},
        {"cut UTF-8 in a key", {0x81, 0xa1, 0xe2, 0x01}, "Invalid UTF-8 in MessagePack text"},
        {"bad date-time", unhex("c70501" + textHex("2024x")), "Invalid date-time: 2024x"},
        {"bad time of day", unhex("c70102" + textHex("9")), "Invalid time of day: 9"},
        {"bad duration", unhex("c70303" + textHex("1.5")), "Invalid duration: 1.5"},
    };
    for (const auto& c : cases) {
        try {
            (void)decodeMsgpack(c.input);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ProtocolError& e) {
            EXPECT_EQ(e.what(), c.error) << c.name;
        }
    }
    // The deepest allowed nesting still decodes.
    Value v = decodeMsgpack(nested(kMaxMsgpackDepth));
    // Peels off one list per level. The element is copied into a new Value first, so the copy does
    // not depend on the old list surviving the assignment.
    for (std::size_t i = 0; i < kMaxMsgpackDepth; ++i) v = Value(v.asList().at(0));
    EXPECT_TRUE(v.isNull());
}

TEST(Codec, UnknownObjectsPrintADebugLine) {
    std::vector<std::string> lines;
    setDebugPrintEnabled(true);
    // The sink holds a reference to the local vector, and copies each line because it receives
    // just a view.
    setDebugSink([&](std::string_view l) { lines.emplace_back(l); });
    const Bytes out = encodeMsgpack(List{Value(std::shared_ptr<ValueObject>(std::make_shared<Gadget>()))});
    // Reset before the assertions: a failing ASSERT returns at once and would leave a sink
    // pointing at a destroyed vector.
    setDebugSink({});
    setDebugPrintEnabled(false);
    EXPECT_EQ(hex(out), "91c70000");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "RuvoMsgpackEncoder: unknown type: Gadget: Gadget(1)");
}

// A message packet is a 00 byte and then the two-element list of action number and body. A data
// frame is 01, a four-byte channel id with the low byte first, and the raw payload, which may be
// empty.
TEST(Codec, FramesPackets) {
    Message m{MessageAction::controlEvent, Map{{"target", 5}, {"name", "click"}, {"data", Value()}}};
    EXPECT_EQ(hex(encodeMessagePacket(m)),
              "00" "92" "03" "83" "a6" + textHex("target") + "05" "a4" + textHex("name") + "a5" + textHex("click") +
                  "a4" + textHex("data") + "c0");
    EXPECT_EQ(hex(encodeDataFramePacket(2, {})), "0102000000");
    EXPECT_EQ(hex(encodeDataFramePacket(0x04030201, Bytes{0xaa, 0xbb})), "0101020304aabb");
}
