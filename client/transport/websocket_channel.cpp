/*
 * Turns a page address into a WebSocket endpoint and runs one socket against it. connect() stores
 * the caller's callback in pending_, has the host classified, then opens the socket; the
 * handshake's result empties pending_ with an empty string for success or an error text. After
 * that open_ gates traffic both ways. Failed attempts, losses and local disconnects all go through
 * dropSocket(), which detaches the socket before it is destroyed.
 */
#include "transport/websocket_channel.h"

#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include "protocol/debug.h"
#include "transport/deliver.h"

namespace qm {
QString webSocketAddressFor(const QString& pageAddress) {
    const QUrl url(pageAddress);
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QString endpoint = path.isEmpty() ? QStringLiteral("ws") : path + QStringLiteral("/ws");
    const QString scheme = url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws");
    return scheme + QStringLiteral("://") + url.authority(QUrl::FullyEncoded) + QLatin1Char('/') + endpoint;
}

RuvoWebSocketBackendChannel::RuvoWebSocketBackendChannel(const QString& pageAddress, bool embedded,
                                                         OnDisconnect onDisconnect, OnPacket onPacket)
    : address_(webSocketAddressFor(pageAddress)),
      embedded_(embedded),
      onDisconnect_(std::move(onDisconnect)),
      onPacket_(std::move(onPacket)),
      guard_(std::make_unique<QObject>()) {}

RuvoWebSocketBackendChannel::~RuvoWebSocketBackendChannel() { dropSocket(Graceful::No); }

void RuvoWebSocketBackendChannel::connect(OnConnected done) {
    // socket_ stays set after a successful handshake, so a second connect() is refused until the
    // socket has been dropped. The refusal is queued, so `done` does not run inside connect().
    if (pending_ || socket_) {
        QTimer::singleShot(0, guard_.get(), [done = std::move(done)] { done(QStringLiteral("Already connecting")); });
        return;
    }
    pending_ = std::move(done);
    debugLine(QStringLiteral("Connecting to WebSocket ") + address_ + QStringLiteral("..."));
    const QUrl url(address_);
    if (!url.isValid() || url.host().isEmpty()) {
        failConnect(QStringLiteral("WebSocket connect error: Invalid address ") + address_);
        return;
    }
    // guard_ is the lookup's context object. local_ is set before open(), so isLocalConnection()
    // is already right when `done` runs.
    testPrivateHost(url.host(), guard_.get(), [this](bool isPrivate, const QString& error) {
        if (!error.isEmpty()) {
            failConnect(QStringLiteral("WebSocket connect error: ") + error);
            return;
        }
        local_ = isPrivate;
        open();
    });
}

void RuvoWebSocketBackendChannel::open() {
    auto* socket = new QWebSocket();
    socket_ = socket;
    QObject::connect(socket, &QWebSocket::connected, socket, [this] {
        open_ = true;
        // open_ is set and pending_ emptied before the call, so `done` may send at once. It runs
        // from a local copy, which stays valid if the callback destroys the channel.
        if (auto done = std::move(pending_)) {
            pending_ = nullptr;
            done(QString());
        }
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray& message) {
        if (open_) deliverPacket(onPacket_, message);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [](const QString&) {
        debugLine(QStringLiteral("Unexpected WebSocket message type: String"));
    });
    // Qt 6.4 names the error signal `error`, like the getter.
    const auto errorSignal = qOverload<QAbstractSocket::SocketError>(&QWebSocket::error);
    // Once the handshake is through, an error is only logged here; the loss itself is reported
    // from the disconnected signal.
    QObject::connect(socket, errorSignal, socket, [this, socket](QAbstractSocket::SocketError) {
        const QString error = socket->errorString();
        debugLine(QStringLiteral("WebSocket stream error: ") + error);
        if (!open_) failConnect(QStringLiteral("WebSocket connect error: ") + error);
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this] { onClosed(); });
    socket->open(QUrl(address_));
}

// Before the handshake a close counts as a failed connect and answers pending_; afterwards it is a
// loss, reported through onDisconnect_ at most once in the channel's life.
void RuvoWebSocketBackendChannel::onClosed() {
    if (!open_) {
        failConnect(QStringLiteral("WebSocket connect error: connection closed during the handshake"));
        return;
    }
    debugLine(QStringLiteral("WebSocket stream closed"));
    dropSocket(Graceful::No);
    if (closeReported_) return;
    closeReported_ = true;
    // Last: the receiver may destroy the channel.
    if (onDisconnect_) onDisconnect_();
}

void RuvoWebSocketBackendChannel::failConnect(const QString& error) {
    dropSocket(Graceful::No);
    if (!pending_) return;
    // Queued: this may run inside connect(), and `done` must not.
    QTimer::singleShot(0, guard_.get(), [done = std::move(pending_), error] { done(error); });
    pending_ = nullptr;
}

void RuvoWebSocketBackendChannel::send(const QByteArray& packet) {
    if (open_ && socket_) socket_->sendBinaryMessage(packet);
}

// A local disconnect does not call onDisconnect_, because dropSocket() has already unhooked
// onClosed(). A connect still waiting is answered with an error.
void RuvoWebSocketBackendChannel::disconnect() {
    dropSocket(Graceful::Yes);
    if (pending_) failConnect(QStringLiteral("WebSocket connect error: disconnected before the connection was made"));
}

void RuvoWebSocketBackendChannel::dropSocket(Graceful graceful) {
    open_ = false;
    QWebSocket* s = socket_;
    socket_ = nullptr;
    if (!s) return;
    // Must come before abort() or close(): their signals would otherwise re-enter onClosed(),
    // whose lambda holds a plain `this`. Deletion is deferred because this can run inside one of
    // the socket's own signals.
    s->disconnect();
    if (graceful == Graceful::Yes && s->state() == QAbstractSocket::ConnectedState) {
        // Send the close frame and let the peer answer; give up after a while.
        QObject::connect(s, &QWebSocket::disconnected, s, &QObject::deleteLater);
        s->close();
        QTimer::singleShot(5000, s, &QObject::deleteLater);
    } else {
        s->abort();
        s->deleteLater();
    }
}

}  // namespace qm
