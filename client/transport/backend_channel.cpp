/*
 * Maps a page address to one of four channel classes and moves the callbacks into it; the caller
 * owns the result.
 */
#include "transport/backend_channel.h"

#include "transport/javascript_channel.h"
#include "transport/mock_channel.h"
#include "transport/socket_channel.h"
#include "transport/websocket_channel.h"

namespace qm {

std::unique_ptr<RuvoBackendChannel> createBackendChannel(const QString& address, bool embedded, bool forcePyodide,
                                                         RuvoBackendChannel::OnDisconnect onDisconnect,
                                                         RuvoBackendChannel::OnPacket onPacket) {
    // Tested first, so it overrides the address. The callbacks are not passed on, because this
    // channel delivers nothing and never loses a connection.
    if (forcePyodide) return std::make_unique<RuvoJavaScriptBackendChannel>();
    if (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"))) {
        return std::make_unique<RuvoWebSocketBackendChannel>(address, embedded, std::move(onDisconnect),
                                                             std::move(onPacket));
    }
    // Only the exact text selects the demo; a Unix socket file of that name can still be reached
    // as "./mock".
    if (address == QLatin1String("mock")) {
        return std::make_unique<RuvoMockBackendChannel>(std::move(onDisconnect), std::move(onPacket));
    }
    return std::make_unique<RuvoSocketBackendChannel>(address, std::move(onDisconnect), std::move(onPacket));
}

}  // namespace qm
