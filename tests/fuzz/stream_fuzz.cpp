// The byte streams a backend in developer mode sends, through the real channels over a
// loopback connection: WebSocket frames (after a correct handshake, or in place of one)
// and the length-prefixed packet stream of the socket channel.
//
// Input: a mode byte, then the bytes the backend writes. Mode % 3: 0 a correct WebSocket
// handshake answer followed by the bytes, 1 the bytes as the handshake answer, 2 the
// socket channel's stream. Bit 2 of the mode splits the bytes into small writes.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEvent>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "transport/socket_channel.h"
#include "transport/websocket_channel.h"

namespace {

using namespace qm;

QByteArray handshakeAnswer(const QByteArray& request) {
    QByteArray key;
    for (const QByteArray& line : request.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("sec-websocket-key:")) key = l.mid(18).trimmed();
    }
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\n\r\n";
}

// The packets a correct reader of the length-prefixed stream delivers, in order.
std::vector<QByteArray> expectedPackets(const QByteArray& stream) {
    std::vector<QByteArray> out;
    qsizetype at = 0;
    while (stream.size() - at >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(stream.constData() + at);
        const std::uint64_t length = p[0] | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 | std::uint64_t{p[3]} << 24;
        if (static_cast<std::uint64_t>(stream.size() - at - 4) < length) break;
        out.push_back(stream.mid(at + 4, static_cast<qsizetype>(length)));
        at += 4 + static_cast<qsizetype>(length);
    }
    return out;
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTcpServer* server = [] {
        auto* s = new QTcpServer(&fuzzApplication<QCoreApplication>());
        if (!s->listen(QHostAddress::LocalHost)) std::abort();
        return s;
    }();
    if (size < 1) return 0;
    const int mode = data[0] % 3;
    const bool smallWrites = (data[0] & 4) != 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    std::vector<QByteArray> packets;
    bool disconnected = false;
    bool connectDone = false;
    auto onPacket = [&](const QByteArray& p) { packets.push_back(p); };
    auto onDisconnect = [&] { disconnected = true; };
    const QString port = QString::number(server->serverPort());
    std::unique_ptr<RuvoBackendChannel> channel;
    if (mode == 2)
        channel = std::make_unique<RuvoSocketBackendChannel>("tcp://127.0.0.1:" + port, onDisconnect, onPacket);
    else
        channel = std::make_unique<RuvoWebSocketBackendChannel>("http://127.0.0.1:" + port + "/", false, onDisconnect,
                                                               onPacket);
    channel->connect([&](const QString&) { connectDone = true; });

    if (!waitFor([] { return server->hasPendingConnections(); }, 5000)) std::abort();
    std::unique_ptr<QTcpSocket> peer(server->nextPendingConnection());
    if (mode != 2) {
        QByteArray request;
        waitFor([&] {
            request += peer->readAll();
            return request.contains("\r\n\r\n") || peer->state() != QAbstractSocket::ConnectedState;
        }, 5000);
        if (mode == 0) peer->write(handshakeAnswer(request));
    }
    if (mode == 0) waitFor([&] { return connectDone; }, 5000);
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype n = smallWrites ? std::min<qsizetype>(7, bytes.size() - at) : bytes.size() - at;
        peer->write(bytes.constData() + at, n);
        at += n;
        if (smallWrites) {
            peer->flush();
            QCoreApplication::processEvents();
        }
    }
    peer->flush();
    // The backend hangs up once it has said everything; the channel must notice.
    peer->disconnectFromHost();
    const bool ended = waitFor([&] { return disconnected || (connectDone && mode == 1); }, 5000);
    channel.reset();
    peer.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A hang-up is always noticed; on the socket stream, every whole packet arrives,
    // unchanged and in order.
    if (!ended) std::abort();
    if (mode == 2 && packets != expectedPackets(bytes)) std::abort();
    return 0;
}
