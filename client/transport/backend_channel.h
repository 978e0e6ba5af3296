#pragma once
// A backend channel moves whole packets between the client and one Python backend.
// Every kind lives on the Qt event loop and never blocks it.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QHostAddress;
class QObject;

namespace qm {

class RuvoBackendChannel {
public:
    using OnDisconnect = std::function<void()>;
    // One whole packet. The array may be kept (it owns its bytes). The callback may
    // disconnect or destroy the channel; nothing more is delivered after that. An
    // exception it throws loses that packet only (with a debug line).
    using OnPacket = std::function<void(const QByteArray& packet)>;
    using OnConnected = std::function<void(const QString& error)>;  // empty error = connected

    virtual ~RuvoBackendChannel() = default;

    // Opens the connection and starts delivering packets. `done` is called exactly
    // once, from the event loop (never from inside this call), with an empty text on
    // success or the error text. A failed connect never reports a disconnect.
    // Destroying the channel before then cancels the call.
    virtual void connect(OnConnected done) = 0;
    // Sends one packet; dropped while not connected.
    virtual void send(const QByteArray& packet) = 0;
    // Closes the connection. A disconnect asked for here is not reported back
    // through onDisconnect, which is only for losses the client did not ask for.
    virtual void disconnect() = 0;
    // Fixed during connect; before that the kind's default.
    virtual bool isLocalConnection() const = 0;
    virtual int defaultReconnectIntervalMs() const = 0;
};

// Chooses the kind from the page address: force-Pyodide → JavaScript placeholder,
// "http://"/"https://" → WebSocket, "mock" → the scripted demo, else a socket
// (TCP for "tcp://", otherwise a Unix-domain socket path).
std::unique_ptr<RuvoBackendChannel> createBackendChannel(const QString& address, bool embedded, bool forcePyodide,
                                                         RuvoBackendChannel::OnDisconnect onDisconnect,
                                                         RuvoBackendChannel::OnPacket onPacket);

// Whether an address is on this machine or a private network: IPv6 loopback or
// link-local, IPv4 in 127/8, 192.168/16, 172.16/12 or 10/8.
bool isPrivateAddress(const QHostAddress& address);

// The private-host test for a host text (literal or name), without blocking.
// `done(isPrivate, error)` runs once: at once for a literal, otherwise when the
// lookup ends, with error "Cannot resolve host: " + host on failure. It is not
// called when `context` is destroyed first.
using PrivateHostResult = std::function<void(bool isPrivate, const QString& error)>;
void testPrivateHost(const QString& host, QObject* context, PrivateHostResult done);

// The WebSocket endpoint for a page address: https → wss, anything else → ws; the
// same authority; the page path without one leading and one trailing "/", then
// "/ws", or just "ws" when that leaves nothing.
QString webSocketAddressFor(const QString& pageAddress);

}  // namespace qm
