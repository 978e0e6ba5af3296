#pragma once
// MessagePack on our value model, with the protocol's extension types
// (1 date-time, 2 time of day, 3 duration; payloads are UTF-8 text), and packet framing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "protocol/message.h"
#include "protocol/value.h"

namespace qm {

enum class PacketType : std::uint8_t { message = 0x00, dataFrame = 0x01 };

// Extension type codes. `unknown` is only ever written (with an empty payload)
// for values MessagePack cannot carry; any other incoming code reads as null.
enum class ExtType : std::int8_t { unknown = 0, dateTime = 1, timeOfDay = 2, duration = 3 };

// Containers nested deeper than this are refused, so hostile input cannot
// exhaust the stack when the decoded value is walked or destroyed.
inline constexpr std::size_t kMaxMsgpackDepth = 512;

// One MessagePack value. Throws ProtocolError("Invalid MessagePack format") on an
// unknown lead byte or truncated input, and on trailing bytes.
//
// Map keys: our maps are keyed by text, so a non-text key (rare on this protocol)
// becomes its text form, e.g. the integer key 1 becomes "1". Duplicate keys keep
// the first key's position and the last value. Unsigned integers above the int64
// range become reals rather than wrapping around.
Value decodeMsgpack(std::span<const std::uint8_t> bytes);
// Appends the encoding of `value` to `out`.
void encodeMsgpack(const Value& value, Bytes& out);
Bytes encodeMsgpack(const Value& value);

// 0x00 followed by the MessagePack array of the message, encoded once into the final buffer.
Bytes encodeMessagePacket(const Message& message);
// 0x01, channel id little-endian, payload.
Bytes encodeDataFramePacket(std::uint32_t channelId, std::span<const std::uint8_t> payload);

// The extension code `value` travels as: date-time, time of day or duration, or
// `unknown` for what MessagePack cannot write natively (with its debug line).
// Null for values that need no extension.
std::optional<ExtType> extTypeForObject(const Value& value);
// The UTF-8 payload text of a date-time, time of day or duration; empty otherwise.
std::string encodeExtObject(const Value& value);
// The value of an incoming extension: null for codes other than 1, 2, 3.
// Throws ProtocolError when the payload of a known code does not parse.
Value decodeExtObject(std::int8_t type, std::span<const std::uint8_t> payload);
// Writes an extension header and payload with the smallest fixext/ext form.
// Throws ProtocolError("Negative ext type is reserved") for negative codes.
void writeMsgpackExt(std::int8_t type, std::span<const std::uint8_t> payload, Bytes& out);

}  // namespace qm
