#include "transport/packet_framer.h"

#include <QIODevice>
#include <algorithm>

namespace qm {
namespace {
// Reserving for an announced length is only worth it up to a point: the peer may lie.
constexpr qsizetype kMaxReserve = 16 * 1024 * 1024;

std::uint32_t readLength(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{u[0]} | std::uint32_t{u[1]} << 8 | std::uint32_t{u[2]} << 16 | std::uint32_t{u[3]} << 24;
}
}  // namespace

PacketFramer::Result PacketFramer::readFrom(QIODevice& device, const Deliver& deliver) {
    const qint64 available = device.bytesAvailable();
    if (available > 0) {
        const qsizetype old = buffer_.size();
        buffer_.resize(old + available);
        const qint64 got = device.read(buffer_.data() + old, available);
        buffer_.resize(old + std::max<qint64>(got, 0));
    }
    return drain(deliver);
}

PacketFramer::Result PacketFramer::feed(const char* bytes, qsizetype size, const Deliver& deliver) {
    buffer_.append(bytes, size);
    return drain(deliver);
}

PacketFramer::Result PacketFramer::drain(const Deliver& deliver) {
    for (;;) {
        const qsizetype held = buffer_.size() - offset_;
        if (expected_ < 0) {
            if (held < 4) break;
            const std::uint32_t length = readLength(buffer_.constData() + offset_);
            offset_ += 4;
            if (length > kMaxPacketLength) {
                rejected_ = length;
                clear();
                return Result::TooLong;
            }
            expected_ = length;
            // A large packet arrives over many reads; grow once instead of repeatedly.
            const qsizetype want = offset_ + std::min<qsizetype>(expected_, kMaxReserve);
            if (buffer_.capacity() < want) buffer_.reserve(want);
            continue;
        }
        if (held < expected_) break;
        QByteArray packet;
        if (offset_ == 0 && held == expected_) {
            // The common case, one whole packet per read: hand over the buffer itself.
            packet = std::move(buffer_);
            buffer_ = QByteArray();
        } else {
            packet = QByteArray(buffer_.constData() + offset_, static_cast<qsizetype>(expected_));
            offset_ += static_cast<qsizetype>(expected_);
        }
        expected_ = -1;
        // The receiver may have destroyed us: touch nothing after a stop.
        if (!deliver(packet)) return Result::Stopped;
    }
    // Compact once per read rather than once per packet.
    if (offset_ > 0) {
        if (offset_ >= buffer_.size()) {
            buffer_.clear();
        } else {
            buffer_.remove(0, offset_);
        }
        offset_ = 0;
    }
    return Result::Ok;
}

void PacketFramer::clear() {
    buffer_.clear();
    offset_ = 0;
    expected_ = -1;
}

QByteArray PacketFramer::lengthPrefix(std::uint32_t size) {
    const char prefix[4] = {static_cast<char>(size & 0xFF), static_cast<char>(size >> 8 & 0xFF),
                            static_cast<char>(size >> 16 & 0xFF), static_cast<char>(size >> 24 & 0xFF)};
    return QByteArray(prefix, 4);
}

}  // namespace qm
