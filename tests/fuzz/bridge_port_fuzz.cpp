// What the Python program sends to the client through the native ports of the embedded
// bridge, posted exactly as libvane_bridge posts it (through the runtime block it is
// bound to): bytes and integers to the protocol port (a live session reads them as
// packets), the exit port, data-channel and nested-app ports, closed ports and numbers
// never opened, with "handler set" notices in between. The real library is loaded and
// bound; no interpreter runs, so the client's own sends wait in the bridge's queue.
//
// Input: a little program, a byte at a time:
//   op % 6 == 0  port len bytes...  post bytes
//   op % 6 == 1  port value         post an integer
//   op % 6 == 2  port               the program set its handler for the port
//   op % 6 == 3                     open a data channel, or close the oldest (alternately)
//   op % 6 == 4                     open a nested app's bridge, or close the oldest
//   op % 6 == 5                     let the deliveries run

#include <QCoreApplication>
#include <QEvent>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "app/native_runtime.h"
#include "app/startup.h"
#include "core/backend.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace qm;

struct Bridges {
    StartupState state;
    Bridges() {
        EnvironmentMap environment;
        initBridges(state, environment);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzApplication<QCoreApplication>();
    static Bridges bridges;
    const QmNativeRuntimeApi* api = NativeRuntime::instance().api();

    // A fresh session over the protocol bridge; its registration waits in the bridge's queue.
    RuvoBackendOptions options;
    options.channelBuilder = bridgeChannelBuilder(bridges.state.protocolBridge);
    options.dataChannelFactory = std::make_shared<PythonBridgeDataChannelFactory>();
    auto backend = RuvoBackend::create(std::move(options));
    backend->connect();
    QCoreApplication::processEvents();

    std::deque<std::shared_ptr<DataChannel>> channels;
    std::deque<EmbeddedVaneBridge> nested;
    std::vector<std::int64_t> closedPorts;
    bool openNext = true;
    bool openNextNested = true;
    // The numbers a program may aim at: every open port, ports closed during this run, and
    // numbers never opened.
    auto port = [&](std::uint8_t pick) -> std::int64_t {
        std::vector<std::int64_t> ports{bridges.state.protocolBridge->port(), bridges.state.exitBridge->port(), 0, -1,
                                        INT64_MAX};
        for (const auto& c : channels) ports.push_back(c->id());
        for (const auto& n : nested) ports.push_back(n.port);
        ports.insert(ports.end(), closedPorts.begin(), closedPorts.end());
        return ports[pick % ports.size()];
    };

    ByteReader in(data, size);
    for (int steps = 0; !in.done() && steps < 128; ++steps) {
        switch (in.u8() % 6) {
        case 0: {
            const std::int64_t p = port(in.u8());
            const auto payload = in.bytes(in.u8());
            api->post_bytes(api->context, p, payload.empty() ? nullptr : payload.data(), payload.size());
            break;
        }
        case 1: {
            const std::int64_t p = port(in.u8());
            api->post_int(api->context, p, static_cast<std::int8_t>(in.u8()));
            break;
        }
        case 2: api->handler_set(api->context, port(in.u8())); break;
        case 3:
            if (openNext || channels.empty()) {
                auto channel = backend->openDataChannel();
                channel->listen([](std::span<const std::uint8_t>) {});
                channels.push_back(std::move(channel));
            } else {
                closedPorts.push_back(channels.front()->id());
                channels.front()->close();
                channels.pop_front();
            }
            openNext = !openNext;
            break;
        case 4:
            if (openNextNested || nested.empty()) {
                nested.push_back(bridges.state.embeddedBridgeFactory());
            } else {
                closedPorts.push_back(nested.front().port);
                nested.front().dispose();
                nested.pop_front();
            }
            openNextNested = !openNextNested;
            break;
        default: QCoreApplication::processEvents(); break;
        }
    }
    QCoreApplication::processEvents();
    for (auto& n : nested) n.dispose();
    channels.clear();
    backend->dispose();
    backend.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
