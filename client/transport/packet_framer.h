#pragma once
// Length-prefixed packets on a byte stream: each packet is preceded by its length
// as an unsigned 32-bit little-endian integer, with nothing between packets.

#include <QByteArray>
#include <cstdint>
#include <functional>

class QIODevice;

namespace qm {

class PacketFramer {
public:
    // Anything longer is treated as a broken stream rather than an allocation to attempt.
    static constexpr std::uint32_t kMaxPacketLength = 1u << 30;

    enum class Result { Ok, Stopped, TooLong };
    // Returns false to stop delivering (the receiver went away); the rest stays unread.
    using Deliver = std::function<bool(const QByteArray& packet)>;

    // Appends what `device` has ready, then delivers each complete packet in order.
    Result readFrom(QIODevice& device, const Deliver& deliver);
    // Appends `bytes`, then delivers as above.
    Result feed(const char* bytes, qsizetype size, const Deliver& deliver);

    // Bytes held for a packet not yet complete.
    qsizetype pending() const { return buffer_.size() - offset_; }
    // The length that failed the check after TooLong.
    std::uint32_t rejectedLength() const { return rejected_; }
    void clear();

    // The 4-byte prefix for a packet of `size` bytes.
    static QByteArray lengthPrefix(std::uint32_t size);

private:
    Result drain(const Deliver& deliver);

    QByteArray buffer_;
    // Start of unconsumed bytes in buffer_; consumed bytes are dropped once per read.
    qsizetype offset_ = 0;
    // Length of the packet being received, or -1 between packets.
    std::int64_t expected_ = -1;
    std::uint32_t rejected_ = 0;
};

}  // namespace qm
