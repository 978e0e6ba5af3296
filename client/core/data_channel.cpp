/*
 * Carries one numbered byte stream inside the backend's packet stream. Outgoing bytes are framed
 * with the channel id and handed to the backend immediately, while incoming packets reach
 * subscribers on a later event-loop turn. Closing sets a flag that stops both directions and
 * queues the done callbacks.
 */
#include "core/data_channel.h"

#include "core/backend.h"
#include "core/event_loop.h"
#include "protocol/codec.h"

namespace qm {

ProtocolMuxedDataChannel::ProtocolMuxedDataChannel(std::weak_ptr<RuvoBackend> backend, std::uint32_t id)
    : backend_(std::move(backend)), id_(id) {}

ProtocolMuxedDataChannel::~ProtocolMuxedDataChannel() {
    // A consumer that forgot to close must not leave its number routed to nothing.
    if (!closed_)
        if (auto b = backend_.lock()) b->unregisterDataChannel(id_);
}

DataChannel::ListenerId ProtocolMuxedDataChannel::listen(OnMessage onMessage, OnDone onDone) {
    const auto id = nextId_++;
    subscribers_->push_back({id, std::make_shared<OnMessage>(std::move(onMessage)),
                             std::make_shared<OnDone>(std::move(onDone))});
    return id;
}

void ProtocolMuxedDataChannel::unlisten(ListenerId id) {
    auto& s = *subscribers_;
    std::erase_if(s, [&](const Subscriber& e) { return e.id == id; });
}

bool ProtocolMuxedDataChannel::send(std::span<const std::uint8_t> message) {
    if (closed_) return false;
    const Bytes packet = encodeDataFramePacket(id_, message);
    if (auto b = backend_.lock())
        b->sendRawPacket(QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(packet.size())));
    // True says only that the channel was open; without a backend the packet is dropped.
    return true;
}

void ProtocolMuxedDataChannel::close() {
    if (closed_) return;
    // Set before unregistering, so a repeated call returns early and the destructor does not
    // unregister again.
    closed_ = true;
    if (auto b = backend_.lock()) b->unregisterDataChannel(id_);
    // Listeners hear "done" after any message already on its way to them.
    auto subscribers = std::move(*subscribers_);
    subscribers_->clear();
    // The task owns the callbacks, so they can run even if the channel is destroyed first.
    postToLoop([subscribers = std::move(subscribers)]() {
        for (const auto& s : subscribers)
            if (s.onDone && *s.onDone) (*s.onDone)();
    });
}

void ProtocolMuxedDataChannel::deliver(const QByteArray& packet, std::size_t offset) {
    if (closed_) return;
    // The packet's storage is shared with the copy, so the view stays valid until delivered.
    std::weak_ptr<ProtocolMuxedDataChannel> weak = weak_from_this();
    postToLoop([weak, packet, offset]() {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        // The offset must not exceed the packet size, because the subtraction is unsigned; 10
        // bytes with offset 4 give a 6-byte view.
        const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(packet.constData()) + offset,
                                                 static_cast<std::size_t>(packet.size()) - offset);
        // Walk a copy, since a callback may listen, unlisten or close and so change the list.
        const auto snapshot = *self->subscribers_;
        for (const auto& s : snapshot)
            if (*s.onMessage) (*s.onMessage)(view);
    });
}

std::shared_ptr<DataChannel> ProtocolMuxedDataChannelFactory::open() {
    // The number is used up even when no backend is left to register the channel with.
    const std::uint32_t id = nextId_++;
    auto channel = std::make_shared<ProtocolMuxedDataChannel>(backend_, id);
    if (auto b = backend_.lock()) b->registerDataChannel(id, channel);
    return channel;
}

}  // namespace qm
