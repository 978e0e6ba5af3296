#pragma once
// A backend channel moves whole packets between the client and one Python backend.
// Every kind lives on the Qt event loop and never blocks it.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QHostAddress;

namespace qm {

class RuvoBackendChannel {
public:
    using OnDisconnect = std::function<void()>;
    // A view of one packet; valid only during the call (copy to keep it).
    using OnPacket = std::function<void(const QByteArray& packet)>;
    using OnConnected = std::function<void(const QString& error)>;  // empty error = connected

    virtual ~RuvoBackendChannel() = default;

    // Opens the connection and starts delivering packets. `done` is called exactly
    // once, on the event loop, with an empty text on success or the error text.
    virtual void connect(OnConnected done) = 0;
    virtual void send(const QByteArray& packet) = 0;
    virtual void disconnect() = 0;
    virtual bool isLocalConnection() const = 0;
    virtual int defaultReconnectIntervalMs() const = 0;
};

// Chooses the kind from the page address: force-Pyodide → JavaScript placeholder,
// "http://"/"https://" → WebSocket, "mock" → the scripted demo, else a socket
// (TCP for "tcp://", otherwise a Unix-domain socket path).
std::unique_ptr<RuvoBackendChannel> createBackendChannel(const QString& address, bool embedded, bool forcePyodide,
                                                         RuvoBackendChannel::OnDisconnect onDisconnect,
                                                         RuvoBackendChannel::OnPacket onPacket);

// The private-host test: a literal address or the first resolved one is loopback,
// link-local (IPv6) or in 127/8, 192.168/16, 172.16/12, 10/8.
// Resolution happens synchronously only for literal addresses; names go through
// the asynchronous lookup in the channels themselves.
bool isPrivateAddress(const QHostAddress& address);

}  // namespace qm
