#pragma once
// MessagePack on our value model, with the protocol's extension types
// (1 date-time, 2 time of day, 3 duration; payloads are UTF-8 text), and packet framing.

#include <cstdint>
#include <span>

#include "protocol/message.h"
#include "protocol/value.h"

namespace qm {

enum class PacketType : std::uint8_t { message = 0x00, dataFrame = 0x01 };

// One MessagePack value. Throws ProtocolError("Invalid MessagePack format") on an
// unknown lead byte or truncated input, and on trailing bytes.
Value decodeMsgpack(std::span<const std::uint8_t> bytes);
// Appends the encoding of `value` to `out`.
void encodeMsgpack(const Value& value, Bytes& out);
Bytes encodeMsgpack(const Value& value);

// 0x00 followed by the MessagePack array of the message, encoded once into the final buffer.
Bytes encodeMessagePacket(const Message& message);
// 0x01, channel id little-endian, payload.
Bytes encodeDataFramePacket(std::uint32_t channelId, std::span<const std::uint8_t> payload);

}  // namespace qm
