/*
 * Sorts a received packet by its first byte into a message, a data frame or a drop with a reason,
 * throwing only for faults in a message body.
 */
#include "protocol/packet.h"

#include <cstdio>

#include "protocol/codec.h"

namespace qm {

ReceivedPacket classifyPacket(std::span<const std::uint8_t> packet) {
    if (packet.empty()) return DroppedPacket{"Dropping empty packet"};
    switch (packet[0]) {
    case static_cast<std::uint8_t>(PacketType::message): {
        const Value decoded = decodeMsgpack(packet.subspan(1));
        if (!decoded.isList())
            throw ProtocolError(std::string("A message must be a list, not ") + Value::kindName(decoded.kind()));
        return Message::fromList(decoded);
    }
    case static_cast<std::uint8_t>(PacketType::dataFrame): {
        // Five bytes are the type byte plus a four-byte id, so a frame of exactly five passes with
        // an empty payload.
        if (packet.size() < 5)
            return DroppedPacket{"Dropping malformed data channel frame (len=" + std::to_string(packet.size()) + ")"};
        // The id is little-endian: bytes 01 02 00 00 give 513.
        const std::uint32_t id = std::uint32_t{packet[1]} | std::uint32_t{packet[2]} << 8 |
                                 std::uint32_t{packet[3]} << 16 | std::uint32_t{packet[4]} << 24;
        return DataFrame{id, packet.subspan(5)};
    }
    default: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", packet[0]);
        return DroppedPacket{std::string("Dropping packet with unknown type byte 0x") + hex};
    }
    }
}

}  // namespace qm
