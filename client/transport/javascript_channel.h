#pragma once
// Stands in for builds that run the Python program inside a web page: it connects at
// once and carries nothing.

#include <QObject>
#include <memory>

#include "transport/backend_channel.h"

namespace qm {

class RuvoJavaScriptBackendChannel final : public RuvoBackendChannel {
public:
    RuvoJavaScriptBackendChannel() : guard_(std::make_unique<QObject>()) {}

    void connect(OnConnected done) override;
    void send(const QByteArray&) override {}
    void disconnect() override {}
    bool isLocalConnection() const override { return false; }
    int defaultReconnectIntervalMs() const override { return 10; }

private:
    std::unique_ptr<QObject> guard_;
};

}  // namespace qm
