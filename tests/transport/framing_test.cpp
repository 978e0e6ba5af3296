// Pure parts of the transport: stream reassembly, the private-host test and the
// WebSocket endpoint derivation.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QObject>

#include "test_support.h"
#include "transport/backend_channel.h"
#include "transport/packet_framer.h"

namespace qm {
namespace {

// Tests the parts of the transport that need no server, mostly by running tables of inputs through
// them. This helper builds a stream from the framer's own length prefix, so the framer tests check
// that prefix and parser agree, not which byte layout they use. The framer hands each complete
// packet to a callback whose return value decides whether it goes on. Address classification and
// endpoint derivation are plain calls, while host lookup answers through a callback that the test
// waits for.
QByteArray framed(const QByteArray& packet) { return PacketFramer::lengthPrefix(packet.size()) + packet; }

TEST(PacketFramer, ReassemblesPacketsWhateverTheReadSizes) {
    // 70000 is above 65535, so its length does not fit in two bytes, and with 4096-byte reads the
    // body spans many feeds.
    const QByteArray big(70000, 'x');
    const std::vector<QByteArray> packets{"abc", "hello", "", big, "z"};
    QByteArray stream;
    for (const auto& p : packets) stream += framed(p);

    // Whole stream, one byte at a time, chunks that cut prefixes and bodies at varied places.
    for (qsizetype chunk : {stream.size(), qsizetype{1}, qsizetype{2}, qsizetype{3}, qsizetype{5}, qsizetype{7},
                            qsizetype{4096}}) {
        SCOPED_TRACE(chunk);
        // A framer keeps unfinished data between feeds, so each chunk size starts with a fresh
        // one.
        PacketFramer framer;
        std::vector<QByteArray> got;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            // The last read may be shorter than the chunk, and min keeps it inside the stream.
            const auto result = framer.feed(stream.constData() + at, std::min(chunk, stream.size() - at),
                                            [&](const QByteArray& p) {
                                                got.push_back(p);
                                                return true;
                                            });
            // A read that ends in the middle of a prefix or body is still Ok; the framer just
            // waits for more.
            ASSERT_EQ(result, PacketFramer::Result::Ok);
        }
        // Comparing the whole list also proves the order and that the empty packet is delivered,
        // not skipped.
        EXPECT_EQ(got, packets);
        EXPECT_EQ(framer.pending(), 0);
    }
}

TEST(PacketFramer, StopsWhenTheReceiverAsksAndKeepsTheRest) {
    PacketFramer framer;
    int delivered = 0;
    const QByteArray stream = framed("a") + framed("b") + framed("c");
    // The first call makes the count 1 and returns true; the second makes it 2 and returns false.
    // So "b" still counts as delivered, and "c" is never handed over.
    EXPECT_EQ(framer.feed(stream.constData(), stream.size(), [&](const QByteArray&) { return ++delivered < 2; }),
              PacketFramer::Result::Stopped);
    EXPECT_EQ(delivered, 2);
}

TEST(PacketFramer, RefusesAbsurdLengths) {
    struct Case {
        std::uint32_t length;
        PacketFramer::Result result;
    };
    // The limit itself is allowed and one more is refused. The largest 32-bit value would be -1 if
    // read as signed, and would then slip under a plain upper bound.
    for (const Case& c : {Case{PacketFramer::kMaxPacketLength, PacketFramer::Result::Ok},
                          Case{PacketFramer::kMaxPacketLength + 1, PacketFramer::Result::TooLong},
                          Case{0xFFFFFFFF, PacketFramer::Result::TooLong}}) {
        SCOPED_TRACE(c.length);
        PacketFramer framer;
        // Only two bytes of body follow. The permitted length therefore stays incomplete and
        // delivers nothing, while an excessive one is refused from the prefix alone.
        const QByteArray stream = PacketFramer::lengthPrefix(c.length) + "xy";
        bool delivered = false;
        EXPECT_EQ(framer.feed(stream.constData(), stream.size(), [&](const QByteArray&) { return delivered = true; }),
                  c.result);
        EXPECT_FALSE(delivered);
        if (c.result == PacketFramer::Result::TooLong) {
            // After a refusal the length remains readable, but the buffered bytes are gone.
            EXPECT_EQ(framer.rejectedLength(), c.length);
            EXPECT_EQ(framer.pending(), 0);
        }
    }
}

TEST(PrivateHost, ClassifiesLiteralAddresses) {
    struct Case {
        const char* address;
        bool isPrivate;
    };
    for (const Case& c : {Case{"127.0.0.1", true}, Case{"127.200.1.1", true}, Case{"10.1.2.3", true},
                          Case{"172.16.0.1", true}, Case{"172.31.255.255", true}, Case{"172.32.0.1", false},
                          Case{"192.168.1.1", true}, Case{"192.169.1.1", false}, Case{"8.8.8.8", false},
                          Case{"::1", true}, Case{"fe80::1", true}, Case{"2001:db8::1", false}}) {
        SCOPED_TRACE(c.address);
        const QHostAddress address(QString::fromLatin1(c.address));
        // A literal that failed to parse could otherwise pass as "not private" for the wrong
        // reason.
        ASSERT_FALSE(address.isNull());
        EXPECT_EQ(isPrivateAddress(address), c.isPrivate);
    }
}

TEST(PrivateHost, ResolvesNamesWithoutBlocking) {
    struct Case {
        const char* host;
        bool isPrivate;
        const char* error;
    };
    QObject context;
    for (const Case& c : {Case{"10.0.0.7", true, ""}, Case{"8.8.4.4", false, ""}, Case{"localhost", true, ""},
                          Case{"", false, "Cannot resolve host: "}}) {
        SCOPED_TRACE(c.host);
        // Starts empty for each host, so the wait below cannot be satisfied by the previous
        // answer.
        std::optional<std::pair<bool, QString>> result;
        testPrivateHost(QString::fromLatin1(c.host), &context,
                        [&](bool isPrivate, const QString& error) { result.emplace(isPrivate, error); });
        ASSERT_TRUE(test::runUntil([&] { return result.has_value(); }));
        // A failed lookup reports false together with an error text, so false alone does not mean
        // a public host.
        EXPECT_EQ(result->first, c.isPrivate);
        EXPECT_EQ(result->second, QString::fromLatin1(c.error));
    }
}

TEST(WebSocketAddress, DerivesTheEndpointFromThePageAddress) {
    struct Case {
        const char* page;
        const char* endpoint;
    };
    // https becomes wss and http becomes ws; user, host and port are kept, query and fragment are
    // dropped. For "//x//", taking one slash from each end leaves "/x/", and putting "/" before it
    // and "/ws" after it gives "//x//ws".
    for (const Case& c : {
             Case{"https://example.com/app/", "wss://example.com/app/ws"},
             Case{"http://example.com", "ws://example.com/ws"},
             Case{"http://127.0.0.1:8550/", "ws://127.0.0.1:8550/ws"},
             Case{"http://host:1/a/b", "ws://host:1/a/b/ws"},
             // Only one slash is taken from each end.
             Case{"https://host//x//", "wss://host//x//ws"},
             Case{"http://user@host:8080/p?q=1#f", "ws://user@host:8080/p/ws"},
             Case{"http://[::1]:8550/app", "ws://[::1]:8550/app/ws"},
         }) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(webSocketAddressFor(QString::fromLatin1(c.page)).toStdString(), c.endpoint);
    }
}

}  // namespace
}  // namespace qm
