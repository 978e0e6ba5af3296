#pragma once
// Hands one packet to the session. A packet the session cannot handle is lost on its
// own: the error must not unwind through the event loop and take later packets with it.

#include <QByteArray>
#include <QString>
#include <exception>
#include <string>

#include "protocol/debug.h"
#include "transport/backend_channel.h"

namespace qm {

// A diagnostic line from a channel (shown with --debug).
inline void debugLine(const QString& line) { debugPrint(line.toStdString()); }

inline void deliverPacket(const RuvoBackendChannel::OnPacket& onPacket, const QByteArray& packet) {
    if (!onPacket) return;
    try {
        onPacket(packet);
    } catch (const std::exception& e) {
        debugPrint(std::string("Error handling packet: ") + e.what());
    }
}

}  // namespace qm
