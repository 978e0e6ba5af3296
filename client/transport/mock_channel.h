#pragma once
// A scripted backend for working on the client without Python: after a second it
// registers a small demo page, and three seconds later patches the window's size.

#include <QObject>
#include <memory>

#include "protocol/message.h"
#include "transport/backend_channel.h"

namespace qm {

class RuvoMockBackendChannel final : public RuvoBackendChannel {
public:
    struct Timing {
        int connectDelayMs = 1000;
        int patchDelayMs = 3000;
    };

    RuvoMockBackendChannel(OnDisconnect onDisconnect, OnPacket onPacket);
    RuvoMockBackendChannel(OnDisconnect onDisconnect, OnPacket onPacket, Timing timing);

    void connect(OnConnected done) override;
    void send(const QByteArray& packet) override;
    void disconnect() override;
    bool isLocalConnection() const override { return true; }
    int defaultReconnectIntervalMs() const override { return 200; }

    // The scripted messages, in the order they are played.
    static Message registrationMessage();
    static Message windowPatchMessage();

private:
    void play(const Message& message);

    OnDisconnect onDisconnect_;
    OnPacket onPacket_;
    Timing timing_;
    OnConnected pending_;
    // Context of the scenario's timers; replaced on disconnect to stop the scenario.
    std::unique_ptr<QObject> guard_;
};

}  // namespace qm
