#pragma once
// Classifying one received packet. Pure: the caller prints the drop lines,
// routes frames to data channels and messages to the session.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "protocol/message.h"

namespace qm {

// A data-channel frame. `payload` views the packet's bytes: it is valid only as
// long as the packet is, and nothing was copied.
struct DataFrame {
    std::uint32_t channelId = 0;
    std::span<const std::uint8_t> payload;
};

// A packet that is dropped without an error, with the debug line to print.
struct DroppedPacket {
    std::string debugLine;
};

using ReceivedPacket = std::variant<Message, DataFrame, DroppedPacket>;

// Throws ProtocolError when a message packet is not valid MessagePack, is not a
// list, or names no known action; TypeError when its body is not a map. The
// packet is then lost and the session goes on.
ReceivedPacket classifyPacket(std::span<const std::uint8_t> packet);

}  // namespace qm
