// Cross-checks the codec against Debian's python3-msgpack in both directions.
#include "protocol/codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/protocol/hex.h"

using namespace qm;

using qm::test::hex;
using qm::test::unhex;

namespace {

// Runs the peer script through the shell and returns its output lines without their newlines. The
// arguments go into the command unquoted, so callers pass only plain words and hex digits. If the
// pipe can't be opened the list is empty, and the callers' size check then stops the test.
std::vector<std::string> runPeer(const std::string& args) {
    const std::string cmd = std::string("PYTHONIOENCODING=utf-8 ") + QM_PYTHON + " " + QM_SOURCE_DIR +
                            "/tests/data/protocol/msgpack_peer.py " + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::vector<std::string> lines;
    std::string line;
    char buf[4096];
    // A read stops at the end of the buffer, so a long line comes in pieces that are joined until
    // one ends in a newline. The text of 40,000 characters alone takes 80,000 hex digits, about
    // twenty reads.
    while (std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines.push_back(std::move(line));
            line.clear();
        }
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one
    // to return.
    EXPECT_EQ(pclose(p), 0) << cmd;
    return lines;
}

}  // namespace

TEST(PythonInterop, WeReadWhatPythonWrites) {
    List twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(i);
    const Value expected[] = {
        Map{{"_c", "Text"}, {"_i", 3}, {"value", "h\xc3\xa9llo"}, {"size", 14.5}, {"big", 1099511627776LL},
            {"neg", -200}, {"none", Value()}, {"ok", true}, {"raw", Bytes{0x00, 0xff}}, {"list", List{1, List{2, List{}}}}},
        *DateTime::parseIso("2024-01-02T03:04:05.006Z"),
        TimeOfDay{9, 5},
        Duration{1500000},
        Value(),
        List{Duration{-7}, std::string(40000, 'x'), twenty},
    };
    const auto lines = runPeer("pack");
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Value v = decodeMsgpack(unhex(lines[i]));
        EXPECT_EQ(v, expected[i]) << i;
        // Equality can hold across kinds, as between 3 and 3.0, so the kind is compared as well.
        EXPECT_EQ(v.kind(), expected[i].kind()) << i;
    }
    // Key order survives.
    const Map first = decodeMsgpack(unhex(lines[0])).asMap();
    // Map equality ignores order, so the comparison above would pass with the keys shuffled.
    EXPECT_EQ(first.begin()->first, "_c");
}

TEST(PythonInterop, PythonReadsWhatWeWrite) {
    struct Case {
        Value value;
        std::string repr;
    };
    const Case cases[] = {
        {Map{{"a", 1}, {"b", List{1.5, Value(), true}}}, "{'a': 1, 'b': [1.5, None, True]}"},
        {List{1099511627776LL, -200, -4294967296LL, 255}, "[1099511627776, -200, -4294967296, 255]"},
        {Bytes{0x00, 0xff}, "b'\\x00\\xff'"},
        {"h\xc3\xa9llo", "'h\xc3\xa9llo'"},
        {std::string(300, 'y'), "'" + std::string(300, 'y') + "'"},
        {Duration{1500000}, "('ext', 3, '1500000')"},
        {TimeOfDay{9, 5}, "('ext', 2, '9:5')"},
        {*DateTime::parseIso("2024-01-02T03:04:05.006Z"), "('ext', 1, '2024-01-02T03:04:05.006+00:00')"},
    };
    std::string args = "unpack";
    // One process takes the whole table, and its output lines pair with the cases by position.
    for (const auto& c : cases) args += " " + hex(encodeMsgpack(c.value));
    const auto lines = runPeer(args);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].repr) << cases[i].value.toString();
}
