#pragma once
// Numbered two-way byte streams between one consumer control and the Python backend,
// kept apart from protocol messages so bulk data needs no MessagePack.

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/observable.h"

namespace qm {

class RuvoBackend;

class DataChannel {
public:
    // A view valid only during the call; copy to keep.
    using OnMessage = std::function<void(std::span<const std::uint8_t> message)>;
    using OnDone = std::function<void()>;
    using ListenerId = std::uint64_t;

    virtual ~DataChannel() = default;
    virtual std::int64_t id() const = 0;
    // Subscribes to messages from the backend, delivered in arrival order on later
    // event-loop turns; `onDone` runs once when the channel closes.
    virtual ListenerId listen(OnMessage onMessage, OnDone onDone = {}) = 0;
    virtual void unlisten(ListenerId id) = 0;
    // False when the channel is closed.
    virtual bool send(std::span<const std::uint8_t> message) = 0;
    // Idempotent: ends the stream and releases the number.
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

class DataChannelFactory {
public:
    virtual ~DataChannelFactory() = default;
    virtual std::shared_ptr<DataChannel> open() = 0;
};

// A channel that travels inside the session's packet stream as type 0x01 frames.
class ProtocolMuxedDataChannel final : public DataChannel, public std::enable_shared_from_this<ProtocolMuxedDataChannel> {
public:
    ProtocolMuxedDataChannel(std::weak_ptr<RuvoBackend> backend, std::uint32_t id);
    ~ProtocolMuxedDataChannel() override;

    std::int64_t id() const override { return id_; }
    ListenerId listen(OnMessage onMessage, OnDone onDone = {}) override;
    void unlisten(ListenerId id) override;
    bool send(std::span<const std::uint8_t> message) override;
    void close() override;
    bool isClosed() const override { return closed_; }

    // Called by the backend's packet handler with the whole packet and the payload offset;
    // the packet's storage is shared, not copied.
    void deliver(const QByteArray& packet, std::size_t offset);

private:
    struct Subscriber {
        ListenerId id;
        std::shared_ptr<OnMessage> onMessage;
        std::shared_ptr<OnDone> onDone;
    };
    std::weak_ptr<RuvoBackend> backend_;
    std::uint32_t id_;
    bool closed_ = false;
    ListenerId nextId_ = 1;
    std::shared_ptr<std::vector<Subscriber>> subscribers_ = std::make_shared<std::vector<Subscriber>>();
};

// Hands out muxed channels with ids 1, 2, 3 …, never reusing one within its backend.
class ProtocolMuxedDataChannelFactory final : public DataChannelFactory {
public:
    explicit ProtocolMuxedDataChannelFactory(std::weak_ptr<RuvoBackend> backend) : backend_(std::move(backend)) {}
    std::shared_ptr<DataChannel> open() override;

private:
    std::weak_ptr<RuvoBackend> backend_;
    std::uint32_t nextId_ = 1;
};

}  // namespace qm
