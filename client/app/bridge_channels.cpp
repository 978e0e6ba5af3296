/*
 * Carries protocol packets and raw data messages over a byte bridge to Python. A packet goes
 * straight to the bridge when nothing waits; a refused one starts a queue that drains from a timer
 * or as soon as the bridge reports a receiver. Incoming packets arrive through one bridge
 * subscription, made by connect and ended by disconnect or by the bridge closing. Data channels
 * have no queue: their send just returns the bridge's answer.
 */
#include "app/bridge_channels.h"

#include <QTimer>

#include "app/startup_trace.h"
#include "core/event_loop.h"
#include "protocol/debug.h"

namespace qm {

// ---- VaneBridgeBackendChannel ------------------------------------------------------

VaneBridgeBackendChannel::VaneBridgeBackendChannel(std::shared_ptr<ByteBridge> bridge, OnDisconnect onDisconnect,
                                                   OnPacket onPacket)
    : VaneBridgeBackendChannel(std::move(bridge), std::move(onDisconnect), std::move(onPacket), Retry{}) {}

VaneBridgeBackendChannel::VaneBridgeBackendChannel(std::shared_ptr<ByteBridge> bridge, OnDisconnect onDisconnect,
                                                   OnPacket onPacket, Retry retry)
    : bridge_(std::move(bridge)), onDisconnect_(std::move(onDisconnect)), onPacket_(std::move(onPacket)), retry_(retry) {}

VaneBridgeBackendChannel::~VaneBridgeBackendChannel() {
    *alive_ = false;
    disconnect();
}

void VaneBridgeBackendChannel::connect(OnConnected done) {
    // A second connect while subscribed keeps the one listener, so packets aren't delivered twice;
    // only done is reported again.
    if (!subscription_) {
        std::weak_ptr<bool> alive = alive_;
        subscription_ = bridge_->listen(
            [this, alive](const QByteArray& packet) {
                startupMark("packet-in");
                if (!alive.expired() && onPacket_) onPacket_(packet);
            },
            [this, alive] {
                if (alive.expired()) return;
                debugPrint("PythonBridge stream closed.");
                // Cleared before the callback, so a handler that calls connect again gets a new
                // subscription.
                subscription_.reset();
                if (onDisconnect_) onDisconnect_();
            });
        // Python has just begun listening: what waits goes now, not on the next tick.
        bridge_->watchReceiver(*subscription_, [this, alive] {
            if (!alive.expired()) flushQueue();
        });
    }
    std::weak_ptr<bool> alive = alive_;
    postToLoop([alive, done = std::move(done)] {
        if (!alive.expired() && done) done(QString());
    });
}

bool VaneBridgeBackendChannel::trySend(const QByteArray& packet) {
    if (bridge_->isClosed()) return false;
    return bridge_->send(std::span(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                                   static_cast<std::size_t>(packet.size())));
}

void VaneBridgeBackendChannel::send(const QByteArray& packet) {
    startupMark("packet-out");
    if (queue_.empty() && trySend(packet)) return;
    startupMark("packet-queued");
    queue_.push_back(packet);
    // One timer serves the whole queue. A packet that joins later doesn't restart the count, so it
    // may wait less than the full limit.
    if (timer_) return;
    ticks_ = 0;
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(retry_.interval);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
    timer_->start();
}

void VaneBridgeBackendChannel::tick() {
    while (!queue_.empty() && trySend(queue_.front())) queue_.pop_front();
    if (queue_.empty()) {
        stopRetrying();
        return;
    }
    // Counts from the timer's start, even if some packets got through meanwhile. With maxTicks 3
    // and a 50 ms interval, the third tick that leaves packets waiting, about 150 ms in, gives up
    // and drops them.
    if (++ticks_ >= retry_.maxTicks) {
        stopRetrying();
        debugPrint("PythonBridge send timed out: Python handler never registered.");
    }
}

void VaneBridgeBackendChannel::flushQueue() {
    if (queue_.empty()) return;
    while (!queue_.empty() && trySend(queue_.front())) queue_.pop_front();
    // If the bridge refuses again part way, the timer keeps running for the rest.
    if (queue_.empty()) stopRetrying();
}

// Also drops whatever still waits, so packets that matter must be drained first. The next refused
// send starts a new timer from zero.
void VaneBridgeBackendChannel::stopRetrying() {
    if (timer_) {
        timer_->stop();
        // Not deleted from inside its own timeout signal.
        timer_.release()->deleteLater();
    }
    queue_.clear();
}

void VaneBridgeBackendChannel::disconnect() {
    stopRetrying();
    if (subscription_) {
        bridge_->unlisten(*subscription_);
        subscription_.reset();
    }
}

// ---- data channels -------------------------------------------------------------------

PythonBridgeDataChannel::~PythonBridgeDataChannel() { close(); }

DataChannel::ListenerId PythonBridgeDataChannel::listen(OnMessage onMessage, OnDone onDone) {
    return bridge_->listen(
        [onMessage = std::move(onMessage)](const QByteArray& bytes) {
            // The span points into the bridge's bytes; a listener that keeps the message must copy
            // it.
            if (onMessage)
                onMessage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size())));
        },
        std::move(onDone));
}

bool PythonBridgeDataChannel::send(std::span<const std::uint8_t> message) {
    if (closed_) return false;
    return bridge_->send(message);
}

void PythonBridgeDataChannel::close() {
    if (closed_) return;
    // Set before the bridge closes, so a callback during the close already sees a closed channel.
    closed_ = true;
    bridge_->close();
}

std::shared_ptr<DataChannel> PythonBridgeDataChannelFactory::open() {
    return std::make_shared<PythonBridgeDataChannel>(std::make_shared<PythonBridge>());
}

ChannelBuilder bridgeChannelBuilder(std::shared_ptr<ByteBridge> bridge) {
    return [bridge](RuvoBackendChannel::OnDisconnect onDisconnect, RuvoBackendChannel::OnPacket onPacket) {
        return std::unique_ptr<RuvoBackendChannel>(
            std::make_unique<VaneBridgeBackendChannel>(bridge, std::move(onDisconnect), std::move(onPacket)));
    };
}

}  // namespace qm
