#pragma once
// Length-prefixed packets over TCP ("tcp://host:port") or a Unix-domain socket (any other address is its path).

#include <QObject>
#include <QString>
#include <memory>

#include "transport/backend_channel.h"
#include "transport/packet_framer.h"

class QIODevice;
class QLocalSocket;
class QTcpSocket;

namespace qm {

class RuvoSocketBackendChannel final : public RuvoBackendChannel {
public:
    RuvoSocketBackendChannel(QString address, OnDisconnect onDisconnect, OnPacket onPacket);
    ~RuvoSocketBackendChannel() override;
    RuvoSocketBackendChannel(const RuvoSocketBackendChannel&) = delete;
    RuvoSocketBackendChannel& operator=(const RuvoSocketBackendChannel&) = delete;

    void connect(OnConnected done) override;
    void send(const QByteArray& packet) override;
    void disconnect() override;
    bool isLocalConnection() const override { return local_; }
    int defaultReconnectIntervalMs() const override { return intervalMs_; }

    bool isTcp() const { return tcp_; }

private:
    void openTcp(const QString& host, quint16 port);
    void openUnix();
    void onSocketConnected(const QString& peer);
    void onSocketError(const QString& error, bool peerClosed);
    void onReadyRead();
    void failConnect(const QString& error);
    // Reports a connection loss: one debug line, the socket dropped, onDisconnect at most once.
    void close(const QString& line);
    enum class Flush { No, Yes };
    void dropSocket(Flush flush);

    QString address_;
    bool tcp_;
    OnDisconnect onDisconnect_;
    OnPacket onPacket_;
    OnConnected pending_;
    // Context of lookups and queued calls, so none outlives the channel.
    std::unique_ptr<QObject> guard_;
    QTcpSocket* tcpSocket_ = nullptr;
    QLocalSocket* localSocket_ = nullptr;
    QIODevice* io_ = nullptr;
    bool connected_ = false;
    bool closeReported_ = false;
    PacketFramer framer_;
    bool local_;
    int intervalMs_;
    // Lets a callback tell whether it destroyed the channel.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace qm
