// The socket channel against a real Python peer, over TCP and a Unix-domain socket.

#include <gtest/gtest.h>

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "test_support.h"
#include "transport/socket_channel.h"

namespace qm {
namespace {

using test::DebugLines;
using test::Peer;
using test::Recorder;
using test::runFor;
using test::runUntil;

enum class Kind { Tcp, Unix };

// One peer per kind for the whole suite; every connection plays the scenario it is sent.
class SocketChannelTest : public ::testing::TestWithParam<Kind> {
protected:
    static void SetUpTestSuite() {
        test::app();
        // Under the working directory, so that the relative path below means something.
        dir_ = new QTemporaryDir(QStringLiteral("transport-test-XXXXXX"));
        socketPath_ = dir_->filePath(QStringLiteral("peer.sock"));
        tcpPeer_ = new Peer(QStringLiteral("stream_peer.py"), {});
        unixPeer_ = new Peer(QStringLiteral("stream_peer.py"), {QStringLiteral("--unix"), socketPath_});
    }
    static void TearDownTestSuite() {
        delete tcpPeer_;
        delete unixPeer_;
        delete dir_;
    }

    void SetUp() override {
        ASSERT_TRUE(tcpPeer_->ready() && tcpPeer_->port() > 0);
        ASSERT_TRUE(unixPeer_->ready());
    }

    // The Unix path is given relative to the working directory, as a user would type it.
    QString address() const {
        return GetParam() == Kind::Tcp ? QStringLiteral("tcp://127.0.0.1:%1").arg(tcpPeer_->port())
                                       : QDir::current().relativeFilePath(socketPath_);
    }

    // A channel whose callbacks land in `rec`; a disconnect destroys the channel, as a session does.
    // A packet in `refused` makes the receiver throw, as a session does on a message it cannot read.
    void open(Recorder& rec, const QByteArray& refused = "refused") {
        channel_ = std::make_unique<RuvoSocketBackendChannel>(
            address(),
            [this, &rec] {
                ++rec.disconnects;
                channel_.reset();
            },
            [&rec, refused](const QByteArray& p) {
                if (p == refused) throw std::runtime_error("cannot read " + p.toStdString());
                rec.packets.push_back(p);
            });
        channel_->connect([&rec](const QString& error) { rec.connectResult = error; });
        ASSERT_FALSE(rec.connectResult) << "connect must not complete inside the call";
        ASSERT_TRUE(runUntil([&] { return rec.connectResult.has_value(); }));
        ASSERT_EQ(*rec.connectResult, QString());
    }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline QString socketPath_;
    static inline Peer* tcpPeer_ = nullptr;
    static inline Peer* unixPeer_ = nullptr;
    std::unique_ptr<RuvoSocketBackendChannel> channel_;
};

TEST_P(SocketChannelTest, DeliversPacketsHoweverThePeerWritesThem) {
    struct Case {
        const char* scenario;
        std::vector<QByteArray> packets;
        int disconnects;
        const char* lastLine;
    };
    const Case cases[] = {
        {"two-in-one", {"abc", "hello"}, 0, nullptr},
        {"split-prefix", {"split"}, 0, nullptr},
        {"byte-by-byte", {"bytes"}, 0, nullptr},
        // The partial packet is lost with the connection; the loss is reported once.
        {"close-mid-packet", {"whole"}, 1, "Server disconnected."},
        {"huge-length", {}, 1, "Error: packet length 4294967295 exceeds the limit of 1073741824 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        DebugLines lines;
        Recorder rec;
        open(rec);
        channel_->send(c.scenario);
        ASSERT_TRUE(runUntil(
            [&] { return rec.packets.size() >= c.packets.size() && rec.disconnects >= c.disconnects; }));
        runFor(150);  // nothing more may follow
        EXPECT_EQ(rec.packets, c.packets);
        EXPECT_EQ(rec.disconnects, c.disconnects);
        if (c.lastLine) {
            EXPECT_EQ(lines.lines().back(), c.lastLine);
        } else {
            // A disconnect the client asks for is not reported back.
            channel_->disconnect();
            runFor(50);
            EXPECT_EQ(rec.disconnects, 0);
        }
        channel_.reset();
    }
}

TEST_P(SocketChannelTest, AReceiverErrorLosesOnlyThatPacket) {
    DebugLines lines;
    Recorder rec;
    open(rec, "abc");
    channel_->send("two-in-one");
    ASSERT_TRUE(runUntil([&] { return !rec.packets.empty(); }));
    EXPECT_EQ(rec.packets, std::vector<QByteArray>{"hello"});
    EXPECT_TRUE(lines.contains("Error handling packet: cannot read abc"));
    EXPECT_EQ(rec.disconnects, 0);
}

TEST_P(SocketChannelTest, RoundTripsWhatItSends) {
    DebugLines lines;
    Recorder rec;
    open(rec);
    EXPECT_TRUE(channel_->isLocalConnection());
    EXPECT_EQ(channel_->defaultReconnectIntervalMs(), 200);
    EXPECT_TRUE(lines.contains("Connecting to Socket " + address().toStdString() + "..."));
    EXPECT_TRUE(lines.contains("Connected to: " + (GetParam() == Kind::Tcp
                                                       ? "127.0.0.1:" + std::to_string(tcpPeer_->port())
                                                       : address().toStdString())));

    channel_->send("echo");
    const std::vector<QByteArray> sent{"", "\x00\x01\x02", QByteArray(3 * 65536 + 7, 'q'), "last"};
    for (const auto& p : sent) channel_->send(p);
    ASSERT_TRUE(runUntil([&] { return rec.packets.size() >= sent.size(); }));
    EXPECT_EQ(rec.packets, sent);
}

TEST_P(SocketChannelTest, FailsToConnectWithoutHanging) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    struct Case {
        QString address;
        QString error;  // empty: any non-empty text
    };
    const std::vector<Case> cases = GetParam() == Kind::Tcp
        ? std::vector<Case>{{QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort), {}},
                            {QStringLiteral("tcp://127.0.0.1"),
                             QStringLiteral("Invalid socket address: tcp://127.0.0.1")}}
        : std::vector<Case>{{dir_->filePath(QStringLiteral("nobody-listens.sock")), {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        Recorder rec;
        RuvoSocketBackendChannel channel(
            c.address, [&] { ++rec.disconnects; }, [&](const QByteArray& p) { rec.packets.push_back(p); });
        channel.connect([&](const QString& error) { rec.connectResult = error; });
        ASSERT_TRUE(runUntil([&] { return rec.connectResult.has_value(); }));
        EXPECT_FALSE(rec.connectResult->isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(*rec.connectResult, c.error);
        }
        runFor(50);
        EXPECT_EQ(rec.disconnects, 0);
        channel.send("dropped");  // not connected: dropped quietly
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SocketChannelTest, ::testing::Values(Kind::Tcp, Kind::Unix),
                         [](const auto& info) { return info.param == Kind::Tcp ? "Tcp" : "Unix"; });

}  // namespace
}  // namespace qm
