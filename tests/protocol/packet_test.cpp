/*
 * Checks how a raw packet is sorted by its first byte into a message, a data frame or a dropped
 * packet. Faults in the outer framing come back as a dropped packet with a debug line, while a bad
 * message body throws a ProtocolError. The second test feeds packets from the encoder back through
 * the classifier and expects the original contents.
 */
#include "protocol/packet.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/codec.h"

using namespace qm;

TEST(Packet, Classification) {
    struct Case {
        const char* name;
        Bytes packet;
        // One enum holds both the three kinds of result and the thrown error, so a single table
        // can cover returns and exceptions.
        enum { message, frame, drop, error } outcome;
        std::string detail;  // action text, "channel:payload size", debug line or error text
    };
    // A frame needs at least five bytes, the type and a four-byte id, so four are dropped while
    // five give an empty payload. The id bytes 01 02 00 80 read low byte first are 0x80000201, or
    // 2147484161, which shows that the id is unsigned.
    const Case cases[] = {
        {"empty", {}, Case::drop, "Dropping empty packet"},
        {"message", {0x00, 0x92, 0x06, 0x81, 0xa7, 'm', 'e', 's', 's', 'a', 'g', 'e', 0xa1, 'x'}, Case::message,
         "MessageAction.sessionCrashed"},
        {"client-side action", {0x00, 0x92, 0x03, 0x80}, Case::message, "MessageAction.controlEvent"},
        {"no message bytes", {0x00}, Case::error, "Invalid MessagePack format"},
        {"trailing garbage", {0x00, 0x92, 0x06, 0x80, 0x00}, Case::error, "Invalid MessagePack format"},
        {"not a list", {0x00, 0xc0}, Case::error, "A message must be a list, not Null"},
        {"action 0", {0x00, 0x92, 0x00, 0x80}, Case::error, "No element"},
        {"action 8", {0x00, 0x92, 0x08, 0x80}, Case::error, "No element"},
        {"frame, empty payload", {0x01, 0x02, 0x00, 0x00, 0x00}, Case::frame, "2:0"},
        {"frame, little-endian id", {0x01, 0x01, 0x02, 0x00, 0x80, 0xaa, 0xbb}, Case::frame, "2147484161:2"},
        {"short frame", {0x01, 0x00, 0x00, 0x02}, Case::drop, "Dropping malformed data channel frame (len=4)"},
        {"bare frame byte", {0x01}, Case::drop, "Dropping malformed data channel frame (len=1)"},
        {"unknown type", {0x07, 0x00}, Case::drop, "Dropping packet with unknown type byte 0x7"},
        {"unknown type, two digits", {0xfe}, Case::drop, "Dropping packet with unknown type byte 0xfe"},
    };
    for (const auto& c : cases) {
        try {
            const ReceivedPacket r = classifyPacket(c.packet);
            switch (c.outcome) {
            case Case::message:
                // Stops the test on the wrong kind, before std::get would throw on it.
                ASSERT_TRUE(std::holds_alternative<Message>(r)) << c.name;
                EXPECT_EQ(toString(std::get<Message>(r).action), c.detail) << c.name;
                break;
            case Case::frame: {
                ASSERT_TRUE(std::holds_alternative<DataFrame>(r)) << c.name;
                const auto& f = std::get<DataFrame>(r);
                EXPECT_EQ(std::to_string(f.channelId) + ":" + std::to_string(f.payload.size()), c.detail) << c.name;
                // A view into the packet, not a copy.
                EXPECT_EQ(f.payload.data(), c.packet.data() + 5) << c.name;
                break;
            }
            case Case::drop:
                ASSERT_TRUE(std::holds_alternative<DroppedPacket>(r)) << c.name;
                EXPECT_EQ(std::get<DroppedPacket>(r).debugLine, c.detail) << c.name;
                break;
            case Case::error: ADD_FAILURE() << c.name << ": accepted"; break;
            }
        } catch (const ProtocolError& e) {
            // An exception for a case that expected a result is reported here with its name and
            // text.
            EXPECT_EQ(c.outcome, Case::error) << c.name << ": " << e.what();
            EXPECT_EQ(e.what(), c.detail) << c.name;
        }
    }
}

TEST(Packet, EncodedPacketsClassifyBack) {
    const Message sent{MessageAction::invokeControlMethod,
                       Map{{"control_id", 4}, {"call_id", "c1"}, {"result", List{Duration{1500000}, TimeOfDay{9, 5}}},
                           {"error", Value()}}};
    const Bytes packet = encodeMessagePacket(sent);
    const auto received = std::get<Message>(classifyPacket(packet));
    EXPECT_EQ(received.action, sent.action);
    EXPECT_EQ(received.body, sent.body);

    const Bytes payload{1, 2, 3};
    // The frame needs a name of its own: the classified payload points into these bytes, so a
    // temporary would be gone before the last check. Channel 70000 is above 65535, so its id needs
    // more than two bytes.
    const Bytes frame = encodeDataFramePacket(70000, payload);
    const auto f = std::get<DataFrame>(classifyPacket(frame));
    EXPECT_EQ(f.channelId, 70000u);
    EXPECT_EQ(Bytes(f.payload.begin(), f.payload.end()), payload);
}
