#pragma once
// Session channels over a Python byte bridge: the backend channel that carries
// protocol packets (with a retry queue for packets sent before the Python side
// listens), bridge data channels, and the bridge bundle an embedded app uses.

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/vane_bridge_binding.h"
#include "core/backend.h"
#include "core/data_channel.h"
#include "transport/backend_channel.h"

class QTimer;

namespace qm {

// Protocol packets over a byte bridge. Until Python registers its handler the
// bridge refuses packets; they wait in a queue that is retried on a timer, and a
// packet sent while anything waits joins the queue, so order is always kept.
class VaneBridgeBackendChannel final : public RuvoBackendChannel {
public:
    struct Retry {
        std::chrono::milliseconds interval{50};
        int maxTicks = 600;  // 30 seconds at the default interval
    };

    VaneBridgeBackendChannel(std::shared_ptr<ByteBridge> bridge, OnDisconnect onDisconnect, OnPacket onPacket);
    VaneBridgeBackendChannel(std::shared_ptr<ByteBridge> bridge, OnDisconnect onDisconnect, OnPacket onPacket,
                             Retry retry);
    ~VaneBridgeBackendChannel() override;

    void connect(OnConnected done) override;
    void send(const QByteArray& packet) override;
    void disconnect() override;
    // In-process: there is no network to wait for between attempts.
    bool isLocalConnection() const override { return true; }
    int defaultReconnectIntervalMs() const override { return 0; }

    std::size_t pendingCount() const { return queue_.size(); }
    bool retrying() const { return timer_ != nullptr; }

private:
    bool trySend(const QByteArray& packet);
    void tick();
    void flushQueue();
    void stopRetrying();

    std::shared_ptr<ByteBridge> bridge_;
    OnDisconnect onDisconnect_;
    OnPacket onPacket_;
    Retry retry_;
    std::optional<ByteBridge::ListenerId> subscription_;
    std::deque<QByteArray> queue_;
    std::unique_ptr<QTimer> timer_;
    int ticks_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A data channel with a bridge of its own; its id is the bridge's port.
class PythonBridgeDataChannel final : public DataChannel {
public:
    explicit PythonBridgeDataChannel(std::shared_ptr<ByteBridge> bridge) : bridge_(std::move(bridge)) {}
    ~PythonBridgeDataChannel() override;

    std::int64_t id() const override { return bridge_->port(); }
    ListenerId listen(OnMessage onMessage, OnDone onDone = {}) override;
    void unlisten(ListenerId id) override { bridge_->unlisten(id); }
    // False once closed, without touching the bridge.
    bool send(std::span<const std::uint8_t> message) override;
    void close() override;
    bool isClosed() const override { return closed_; }

private:
    std::shared_ptr<ByteBridge> bridge_;
    bool closed_ = false;
};

// Opens each data channel on a new PythonBridge.
class PythonBridgeDataChannelFactory final : public DataChannelFactory {
public:
    std::shared_ptr<DataChannel> open() override;
};

// A channel builder over one bridge (the session's protocol bridge, or an embedded app's).
ChannelBuilder bridgeChannelBuilder(std::shared_ptr<ByteBridge> bridge);

// What a nested app needs to talk to a Python session of its own on a new bridge.
struct EmbeddedVaneBridge {
    std::int64_t port = 0;
    ChannelBuilder channelBuilder;
    std::shared_ptr<DataChannelFactory> dataChannelFactory;
    std::function<void()> dispose;  // closes the bridge
};
using EmbeddedBridgeFactory = std::function<EmbeddedVaneBridge()>;

}  // namespace qm
