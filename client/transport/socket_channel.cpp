/*
 * Carries length-prefixed packets over a TCP or Unix-domain socket, chosen by the address.
 * connect() stores its callback in pending_ and opens the socket; from there the socket's signals
 * drive everything: the connection answers pending_, incoming bytes pass through framer_ to the
 * receiver, and an error ends either the attempt or the connection. io_ points to whichever socket
 * is in use and is null when there is none. dropSocket() is the common way out and resets this
 * state.
 */
#include "transport/socket_channel.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <limits>

#include "protocol/debug.h"
#include "transport/deliver.h"

namespace qm {
namespace {
constexpr int kLocalIntervalMs = 200;
constexpr int kRemoteIntervalMs = 500;

}  // namespace

// Until connect() has looked at the host, a TCP address counts as remote (500 ms) and a Unix path
// as local (200 ms).
RuvoSocketBackendChannel::RuvoSocketBackendChannel(QString address, OnDisconnect onDisconnect, OnPacket onPacket)
    : address_(std::move(address)),
      tcp_(address_.startsWith(QLatin1String("tcp://"))),
      onDisconnect_(std::move(onDisconnect)),
      onPacket_(std::move(onPacket)),
      guard_(std::make_unique<QObject>()),
      local_(!tcp_),
      intervalMs_(tcp_ ? kRemoteIntervalMs : kLocalIntervalMs) {}

// A `done` still waiting is not called: pending_ and the timers on guard_ go away with the
// channel.
RuvoSocketBackendChannel::~RuvoSocketBackendChannel() { dropSocket(Flush::No); }

void RuvoSocketBackendChannel::connect(OnConnected done) {
    // pending_ covers the host lookup, when no socket exists yet, and io_ covers an open
    // connection. The second caller gets the error while the first attempt carries on.
    if (pending_ || io_) {
        QTimer::singleShot(0, guard_.get(), [done = std::move(done)] { done(QStringLiteral("Already connecting")); });
        return;
    }
    pending_ = std::move(done);
    debugLine(QStringLiteral("Connecting to Socket ") + address_ + QStringLiteral("..."));
    if (!tcp_) {
        local_ = true;
        intervalMs_ = kLocalIntervalMs;
        openUnix();
        return;
    }
    const QUrl url(address_, QUrl::StrictMode);
    const int port = url.port();
    if (!url.isValid() || port <= 0) {
        failConnect(QStringLiteral("Invalid socket address: ") + address_);
        return;
    }
    const QString host = url.host();
    // With guard_ as context, destroying the channel drops the lookup. For a literal address the
    // callback runs before testPrivateHost() returns.
    testPrivateHost(host, guard_.get(), [this, host, port](bool isPrivate, const QString& error) {
        if (!error.isEmpty()) {
            failConnect(error);
            return;
        }
        local_ = isPrivate;
        intervalMs_ = isPrivate ? kLocalIntervalMs : kRemoteIntervalMs;
        openTcp(host, static_cast<quint16>(port));
    });
}

void RuvoSocketBackendChannel::openTcp(const QString& host, quint16 port) {
    auto* socket = new QTcpSocket();
    tcpSocket_ = socket;
    io_ = socket;
    // The socket is the context of these handlers, so they end with it, and dropSocket() cuts them
    // off earlier.
    QObject::connect(socket, &QTcpSocket::connected, socket, [this, socket] {
        // Packets are messages waiting for an answer; do not hold them back to fill segments.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        onSocketConnected(socket->peerAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort()));
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { onReadyRead(); });
    // An error is often followed by disconnected(). Whichever comes first drops the socket and its
    // handlers, so the other is not handled as a second loss.
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this, socket](QAbstractSocket::SocketError e) {
        onSocketError(socket->errorString(), e == QAbstractSocket::RemoteHostClosedError);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { onSocketError(QString(), true); });
    socket->connectToHost(host, port);
}

void RuvoSocketBackendChannel::openUnix() {
    auto* socket = new QLocalSocket();
    localSocket_ = socket;
    io_ = socket;
    QObject::connect(socket, &QLocalSocket::connected, socket, [this] { onSocketConnected(address_); });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this] { onReadyRead(); });
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [this, socket](QLocalSocket::LocalSocketError e) {
        onSocketError(socket->errorString(), e == QLocalSocket::PeerClosedError);
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [this] { onSocketError(QString(), true); });
    // Qt would look a relative name up in the temporary directory; users mean the working directory.
    const QString path = QFileInfo(address_).absoluteFilePath();
    // Connecting can finish before connectToServer returns; the handlers above run from
    // inside it, so the result is queued to keep `done` out of this call.
    QTimer::singleShot(0, socket, [socket, path] { socket->connectToServer(path); });
}

void RuvoSocketBackendChannel::onSocketConnected(const QString& peer) {
    // Set before `done` runs, so the callback can already send.
    connected_ = true;
    debugLine(QStringLiteral("Connected to: ") + peer);
    // Moved to a local first, since `done` may destroy the channel; nothing of the channel is
    // touched after the call.
    if (auto done = std::move(pending_)) {
        pending_ = nullptr;
        done(QString());
    }
}

// Before the connection is made, a failure goes to `done` alone; after that it goes through
// close() to onDisconnect_.
void RuvoSocketBackendChannel::onSocketError(const QString& error, bool peerClosed) {
    if (!connected_) {
        failConnect(error.isEmpty() ? QStringLiteral("Server disconnected.") : error);
        return;
    }
    if (!peerClosed) {
        close(QStringLiteral("Error: ") + error);
        return;
    }
    // End of stream: whatever arrived before it is still delivered.
    std::weak_ptr<int> alive = alive_;
    onReadyRead();
    // Delivering the last packets may have destroyed the channel or dropped the socket. The weak
    // pointer tells the first case without touching a member, so it is tested first.
    if (alive.expired() || !io_) return;
    close(QStringLiteral("Server disconnected."));
}

void RuvoSocketBackendChannel::onReadyRead() {
    if (!io_ || !connected_) return;
    std::weak_ptr<int> alive = alive_;
    // False makes the framer return at once without touching its buffer, which may be gone with
    // the channel. `alive` is a local, so it can still be read then.
    const auto result = framer_.readFrom(*io_, [this, &alive](const QByteArray& packet) {
        deliverPacket(onPacket_, packet);
        return !alive.expired() && io_ != nullptr;
    });
    // Reading framer_ here needs the channel to exist, and it does: a receiver that destroyed it
    // would have produced Stopped instead.
    if (result == PacketFramer::Result::TooLong) {
        close(QStringLiteral("Error: packet length ") + QString::number(framer_.rejectedLength()) +
              QStringLiteral(" exceeds the limit of ") + QString::number(PacketFramer::kMaxPacketLength) +
              QStringLiteral(" bytes"));
    }
}

void RuvoSocketBackendChannel::failConnect(const QString& error) {
    dropSocket(Flush::No);
    // Nothing is waiting when connect() has been answered already, so an attempt is not answered
    // twice.
    if (!pending_) return;
    // Queued: this may run inside connect(), and `done` must not.
    QTimer::singleShot(0, guard_.get(), [done = std::move(pending_), error] { done(error); });
    pending_ = nullptr;
}

void RuvoSocketBackendChannel::close(const QString& line) {
    debugLine(line);
    dropSocket(Flush::No);
    // Keeps one loss from being reported more than once.
    if (closeReported_) return;
    closeReported_ = true;
    // Last: the receiver may destroy the channel.
    if (onDisconnect_) onDisconnect_();
}

void RuvoSocketBackendChannel::send(const QByteArray& packet) {
    if (!io_ || !connected_) return;
    // The prefix has 32 bits, so 4294967295 bytes is the most it can announce. Testing before the
    // cast keeps a longer size from wrapping to a small, wrong one.
    if (static_cast<std::uint64_t>(packet.size()) > std::numeric_limits<std::uint32_t>::max()) {
        debugLine(QStringLiteral("Dropping packet too long for the stream: ") + QString::number(packet.size()));
        return;
    }
    // Prefix and body must follow each other directly, as the reader takes the next four bytes
    // after a packet for a length.
    io_->write(PacketFramer::lengthPrefix(static_cast<std::uint32_t>(packet.size())));
    io_->write(packet);
}

void RuvoSocketBackendChannel::disconnect() {
    // Packets already sent are flushed. If the connection was not yet made, failConnect() finds
    // the socket gone and only queues the answer.
    dropSocket(Flush::Yes);
    if (pending_) failConnect(QStringLiteral("Disconnected before the connection was made"));
}

void RuvoSocketBackendChannel::dropSocket(Flush flush) {
    connected_ = false;
    framer_.clear();
    if (tcpSocket_) {
        QTcpSocket* s = tcpSocket_;
        // Removes the handlers before closing, so a close made here does not come back as a loss.
        s->disconnect();
        if (flush == Flush::Yes && s->state() == QAbstractSocket::ConnectedState) {
            // Let what was sent reach the peer, then go.
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            s->disconnectFromHost();
            // disconnectFromHost() waits for unsent data. The socket is then deleted on
            // disconnected(), or after five seconds if the peer keeps it open.
            if (s->state() != QAbstractSocket::UnconnectedState) QTimer::singleShot(5000, s, &QObject::deleteLater);
            else s->deleteLater();
        } else {
            s->abort();
            // Deferred because this may be running inside one of the socket's own signals.
            s->deleteLater();
        }
    }
    if (localSocket_) {
        QLocalSocket* s = localSocket_;
        s->disconnect();
        if (flush == Flush::Yes && s->state() == QLocalSocket::ConnectedState) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            s->disconnectFromServer();
            if (s->state() != QLocalSocket::UnconnectedState) QTimer::singleShot(5000, s, &QObject::deleteLater);
            else s->deleteLater();
        } else {
            s->abort();
            s->deleteLater();
        }
    }
    tcpSocket_ = nullptr;
    localSocket_ = nullptr;
    // Also tells a delivery loop still on the stack in onReadyRead() to stop after the current
    // packet.
    io_ = nullptr;
}

}  // namespace qm
