#pragma once
// Packets as binary WebSocket messages, to the endpoint derived from the page address.

#include <QObject>
#include <QString>
#include <memory>

#include "transport/backend_channel.h"

class QWebSocket;

namespace qm {

class RuvoWebSocketBackendChannel final : public RuvoBackendChannel {
public:
    RuvoWebSocketBackendChannel(const QString& pageAddress, bool embedded, OnDisconnect onDisconnect,
                                OnPacket onPacket);
    ~RuvoWebSocketBackendChannel() override;
    RuvoWebSocketBackendChannel(const RuvoWebSocketBackendChannel&) = delete;
    RuvoWebSocketBackendChannel& operator=(const RuvoWebSocketBackendChannel&) = delete;

    // Completes once the handshake has succeeded, so that what is sent next is not lost.
    void connect(OnConnected done) override;
    void send(const QByteArray& packet) override;
    void disconnect() override;
    bool isLocalConnection() const override { return local_; }
    int defaultReconnectIntervalMs() const override { return 500; }

    const QString& address() const { return address_; }
    bool embedded() const { return embedded_; }

private:
    void open();
    void failConnect(const QString& error);
    void onClosed();
    enum class Graceful { No, Yes };
    void dropSocket(Graceful graceful);

    QString address_;
    bool embedded_;
    OnDisconnect onDisconnect_;
    OnPacket onPacket_;
    OnConnected pending_;
    std::unique_ptr<QObject> guard_;
    QWebSocket* socket_ = nullptr;
    bool open_ = false;
    bool closeReported_ = false;
    bool local_ = false;
};

}  // namespace qm
