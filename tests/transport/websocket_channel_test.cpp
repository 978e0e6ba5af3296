// The WebSocket channel against a real Python peer on loopback.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <memory>

#include "test_support.h"
#include "transport/websocket_channel.h"

namespace qm {
namespace {

using test::DebugLines;
using test::Peer;
using test::Recorder;
using test::runFor;
using test::runUntil;

// Runs the WebSocket channel against one Python peer process that the whole suite shares, while
// each test opens its own connections to it. Results arrive through callbacks that write into a
// local Recorder, and they come only while the event loop turns, so each step starts an action and
// then pumps the loop with runUntil or runFor before checking. Once connected, the peer greets
// unasked, which gives the tests packets to wait for before they send or disconnect.
class WebSocketChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::app();
        peer_ = new Peer(QStringLiteral("websocket_peer.py"), {});
    }
    static void TearDownTestSuite() { delete peer_; }
    // A fatal failure here keeps the test body from running, so no address is built with port 0,
    // which port() returns when the first line lacks a port.
    void SetUp() override { ASSERT_TRUE(peer_->ready() && peer_->port() > 0); }

    static inline Peer* peer_ = nullptr;
};

TEST_F(WebSocketChannelTest, CarriesBinaryPacketsAndDropsText) {
    DebugLines lines;
    Recorder rec;
    // Declared empty first so that the disconnect callback can capture the variable by reference
    // and reset it later.
    std::unique_ptr<RuvoWebSocketBackendChannel> channel;
    channel = std::make_unique<RuvoWebSocketBackendChannel>(
        QStringLiteral("http://127.0.0.1:%1/app/").arg(peer_->port()), false,
        [&] {
            ++rec.disconnects;
            channel.reset();
        },
        [&](const QByteArray& p) { rec.packets.push_back(p); });
    // The page address turns into the endpoint: http becomes ws, and "ws" is appended to the path,
    // so /app/ gives /app/ws.
    const std::string endpoint = "ws://127.0.0.1:" + std::to_string(peer_->port()) + "/app/ws";
    EXPECT_EQ(channel->address().toStdString(), endpoint);

    channel->connect([&](const QString& error) { rec.connectResult = error; });
    ASSERT_TRUE(runUntil([&] { return rec.connectResult.has_value(); }));
    ASSERT_EQ(*rec.connectResult, QString());
    EXPECT_TRUE(lines.contains("Connecting to WebSocket " + endpoint + "..."));
    EXPECT_TRUE(channel->isLocalConnection());
    EXPECT_EQ(channel->defaultReconnectIntervalMs(), 500);

    // The peer greets with binary, text, binary: the text is dropped and the connection stays.
    ASSERT_TRUE(runUntil([&] { return rec.packets.size() >= 2; }));
    EXPECT_EQ(rec.packets, (std::vector<QByteArray>{"one", "two"}));
    EXPECT_TRUE(lines.contains("Unexpected WebSocket message type: String"));

    // The explicit length keeps the leading zero byte; without it the C string would end there and
    // the packet would be empty.
    channel->send(QByteArray("\x00ping", 5));
    ASSERT_TRUE(runUntil([&] { return rec.packets.size() >= 3; }));
    EXPECT_EQ(rec.packets.back(), QByteArray("\x00ping", 5));

    // The peer closing is reported once, and the channel may be dropped from inside the report.
    channel->send("close");
    ASSERT_TRUE(runUntil([&] { return rec.disconnects > 0; }));
    // Keeps the loop turning after the first report so that a second one would be counted.
    runFor(100);
    EXPECT_EQ(rec.disconnects, 1);
    EXPECT_TRUE(lines.contains("WebSocket stream closed"));
    EXPECT_EQ(channel, nullptr);
}

TEST_F(WebSocketChannelTest, LocalDisconnectIsNotReportedBack) {
    Recorder rec;
    // A host name goes through the lookup before the private-host test.
    RuvoWebSocketBackendChannel channel(
        QStringLiteral("http://localhost:%1/app").arg(peer_->port()), false, [&] { ++rec.disconnects; },
        [&](const QByteArray& p) { rec.packets.push_back(p); });
    channel.connect([&](const QString& error) { rec.connectResult = error; });
    // The page has no trailing slash here, yet the greeting still has to arrive.
    ASSERT_TRUE(runUntil([&] { return rec.packets.size() >= 2; }));
    EXPECT_EQ(rec.connectResult, QString());
    EXPECT_TRUE(channel.isLocalConnection());
    channel.disconnect();
    channel.send("after");  // dropped
    runFor(150);
    EXPECT_EQ(rec.disconnects, 0);
    EXPECT_EQ(rec.packets.size(), 2u);
}

TEST_F(WebSocketChannelTest, FailedHandshakeFailsConnect) {
    // Listening without a port number gets a free one from the system; closing the probe then
    // leaves a port where connecting should be refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    for (const QString& page : {QStringLiteral("http://127.0.0.1:%1/app/").arg(closedPort),
                                // The peer serves /app/ws only and answers 404 here.
                                QStringLiteral("http://127.0.0.1:%1/elsewhere/").arg(peer_->port())}) {
        SCOPED_TRACE(page.toStdString());
        Recorder rec;
        RuvoWebSocketBackendChannel channel(
            page, false, [&] { ++rec.disconnects; }, [&](const QByteArray& p) { rec.packets.push_back(p); });
        channel.connect([&](const QString& error) { rec.connectResult = error; });
        ASSERT_TRUE(runUntil([&] { return rec.connectResult.has_value(); }));
        EXPECT_TRUE(rec.connectResult->startsWith(QLatin1String("WebSocket connect error: ")))
            << rec.connectResult->toStdString();
        // A failed connect is reported through the connect callback alone, so a late disconnect
        // report would show up here.
        runFor(50);
        EXPECT_EQ(rec.disconnects, 0);
        EXPECT_TRUE(rec.packets.empty());
    }
}

}  // namespace
}  // namespace qm
