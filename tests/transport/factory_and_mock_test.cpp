// Channel choice by address, and the scripted mock backend.

#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "protocol/codec.h"
#include "test_support.h"
#include "transport/javascript_channel.h"
#include "transport/mock_channel.h"
#include "transport/socket_channel.h"
#include "transport/websocket_channel.h"

namespace qm {
namespace {

using test::DebugLines;
using test::Recorder;
using test::runFor;
using test::runUntil;

// Checks which concrete channel class the factory picks for an address, then runs the JavaScript
// and mock channels without a server. The factory test only builds channels and reads their
// defaults, while the other tests call connect and wait for callbacks to fill a Recorder. Packets
// from the mock go through decodePacket, so the assertions compare decoded messages and not raw
// bytes.
enum class Kind { JavaScript, WebSocket, Mock, Tcp, Unix };

// Tries the concrete classes one by one and takes whatever is left to be a socket channel, where
// isTcp separates the last two kinds. That final static_cast is unchecked, so a new channel class
// needs its own dynamic_cast line above it.
Kind kindOf(const RuvoBackendChannel& channel) {
    if (dynamic_cast<const RuvoJavaScriptBackendChannel*>(&channel)) return Kind::JavaScript;
    if (dynamic_cast<const RuvoWebSocketBackendChannel*>(&channel)) return Kind::WebSocket;
    if (dynamic_cast<const RuvoMockBackendChannel*>(&channel)) return Kind::Mock;
    return static_cast<const RuvoSocketBackendChannel&>(channel).isTcp() ? Kind::Tcp : Kind::Unix;
}

TEST(ChannelFactory, ChoosesTheKindFromTheAddress) {
    struct Case {
        const char* address;
        bool forcePyodide;
        Kind kind;
        int intervalMs;
        bool local;
    };
    for (const Case& c : {
             // The flag outranks the address: with it set, an http address gives the JavaScript
             // channel, while the next rows show http and https giving a WebSocket.
             Case{"http://127.0.0.1:8550", true, Kind::JavaScript, 10, false},
             Case{"http://127.0.0.1:8550/app/", false, Kind::WebSocket, 500, false},
             Case{"https://example.com", false, Kind::WebSocket, 500, false},
             Case{"mock", false, Kind::Mock, 200, true},
             Case{"tcp://127.0.0.1:8550", false, Kind::Tcp, 500, false},
             // Any other address is the path of a Unix-domain socket: always local.
             Case{"/tmp/backend.sock", false, Kind::Unix, 200, true},
             Case{"relative/backend.sock", false, Kind::Unix, 200, true},
         }) {
        SCOPED_TRACE(c.address);
        // The channel is never connected, so empty callbacks are enough and no address here has to
        // be reachable.
        const auto channel = createBackendChannel(QString::fromLatin1(c.address), false, c.forcePyodide, [] {},
                                                  [](const QByteArray&) {});
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(kindOf(*channel), c.kind);
        // Before connect these are the kind's defaults; TCP and WebSocket fix them from the host later.
        EXPECT_EQ(channel->defaultReconnectIntervalMs(), c.intervalMs);
        EXPECT_EQ(channel->isLocalConnection(), c.local);
    }
}

TEST(JavaScriptChannel, ConnectsAtOnceAndCarriesNothing) {
    test::app();
    Recorder rec;
    RuvoJavaScriptBackendChannel channel;
    channel.connect([&](const QString& error) { rec.connectResult = error; });
    // The result must not arrive inside connect itself; it may come only once runUntil is waiting.
    EXPECT_FALSE(rec.connectResult);
    ASSERT_TRUE(runUntil([&] { return rec.connectResult.has_value(); }, 1000));
    // An empty string means success, whereas an optional without a value means that the callback
    // has not run yet.
    EXPECT_EQ(*rec.connectResult, QString());
    channel.send("ignored");
    channel.disconnect();
}

// Splits a packet into its type byte, which must be 0, and the MessagePack body after it: a packet
// of 3 bytes hands 2 to the decoder.
Message decodePacket(const QByteArray& packet) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(packet.constData());
    EXPECT_GE(packet.size(), 2);
    EXPECT_EQ(data[0], 0x00);
    return Message::fromList(decodeMsgpack(std::span(data + 1, static_cast<std::size_t>(packet.size() - 1))));
}

TEST(MockChannel, PlaysTheDemoPageThenPatchesTheWindow) {
    test::app();
    DebugLines lines;
    // Declared before the channel, so it is destroyed after it and the callbacks' references to it
    // stay valid for the channel's whole life.
    Recorder rec;
    RuvoMockBackendChannel channel([&] { ++rec.disconnects; }, [&](const QByteArray& p) { rec.packets.push_back(p); },
                                   {.connectDelayMs = 20, .patchDelayMs = 30});
    channel.connect([&](const QString& error) {
        rec.connectResult = error;
        // The registration reply comes only after the client has been told it is connected.
        EXPECT_TRUE(rec.packets.empty());
    });
    ASSERT_TRUE(runUntil([&] { return rec.packets.size() >= 2; }));
    EXPECT_EQ(rec.connectResult, QString());
    EXPECT_TRUE(lines.contains("Connected to the Mock Ruvo backend channel"));

    const Message reg = decodePacket(rec.packets[0]);
    EXPECT_EQ(reg.action, MessageAction::registerClient);
    const Value& view = reg.body.get("page_patch")["views"].asList().at(0);
    EXPECT_EQ(view["_c"], Value("View"));
    EXPECT_EQ(view["route"], Value("/"));
    // Collects only the view's direct children, in order; whatever the Row holds is not looked at.
    std::vector<std::string> types;
    for (const Value& c : view["controls"].asList()) types.push_back(c["_c"].asString());
    EXPECT_EQ(types, (std::vector<std::string>{"Text", "Text", "Row"}));

    const Message patch = decodePacket(rec.packets[1]);
    EXPECT_EQ(patch.action, MessageAction::patchControl);
    EXPECT_EQ(patch.body.get("id"), Value(2));
    // The whole list is compared, so the width entry has to come before the height entry.
    EXPECT_EQ(patch.body.get("patch"), Value(List{List{0}, List{0, 0, "width", 300}, List{0, 0, "height", 300}}));

    // The explicit length is needed because the data starts with a zero byte, at which a plain C
    // string would end.
    channel.send(QByteArray("\x00\x92\x01", 3));
    channel.send(QByteArray(1, '\x00'));
    channel.disconnect();
    // The logged length counts the type byte too: 3 for a type and two bytes of body. A lone byte
    // is logged as type -1, even though that byte is 0.
    EXPECT_TRUE(lines.contains("Send packet: type=0 len=3"));
    EXPECT_TRUE(lines.contains("Send packet: type=-1 len=1"));
    EXPECT_TRUE(lines.contains("Disconnected from the Mock Ruvo backend channel"));
    // Calling disconnect does not fire the channel's own disconnect callback.
    EXPECT_EQ(rec.disconnects, 0);
}

TEST(MockChannel, DisconnectStopsTheScenario) {
    test::app();
    Recorder rec;
    RuvoMockBackendChannel channel([&] { ++rec.disconnects; }, [&](const QByteArray& p) { rec.packets.push_back(p); },
                                   {.connectDelayMs = 0, .patchDelayMs = 50});
    channel.connect([&](const QString& error) { rec.connectResult = error; });
    // Stops waiting at the first packet, while the patch, set to follow 50 ms later, is still due.
    ASSERT_TRUE(runUntil([&] { return rec.packets.size() == 1; }));
    channel.disconnect();
    // 120 ms is more than twice the patch delay, so a patch that outlived disconnect would show up
    // as a second packet.
    runFor(120);
    EXPECT_EQ(rec.packets.size(), 1u);
}

}  // namespace
}  // namespace qm
