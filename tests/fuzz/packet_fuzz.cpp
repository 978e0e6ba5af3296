// Arbitrary packets through decoding, dispatch and patch application on a live tree.
// Input: packets, each behind a 2-byte little-endian length; a short tail is one packet.

#include <QCoreApplication>
#include <QEvent>
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace qm;

Value ctl(const char* type, std::int64_t id, Map props = {}) {
    Map m{{"_c", type}, {"_i", id}};
    for (auto& [k, v] : props) m.append(k, v);
    return Value(std::move(m));
}

// A small page with lists, plain maps, components and a service to aim at.
Map seedPage() {
    return Map{{"controls",
                List{ctl("Column", 10,
                         {{"controls", List{ctl("Text", 11, {{"value", "a"}}), ctl("Text", 12, {{"visible", true}})}},
                          {"style", Map{{"color", "red"}, {"pad", List{1, 2}}}}}),
                     ctl("C", 13, {{"_b", ctl("Row", 14, {{"controls", List{ctl("Text", 15)}}})}})}},
               {"services", List{ctl("Clipboard", 20)}}};
}

std::shared_ptr<RuvoBackend> liveBackend() {
    auto backend = nullChannelSession(seedPage());
    backend->findControl(11)->addInvokeMethodListener(
        [](const std::string&, const Value& args, MethodReply r) { r.resolve(args); });
    backend->findControl(20)->addInvokeMethodListener([](const std::string&, const Value&, MethodReply) {});
    return backend;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzApplication<QCoreApplication>();

    auto backend = liveBackend();
    auto channel = backend->openDataChannel();
    channel->listen([](std::span<const std::uint8_t>) {});
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t len = size - pos;
        if (size - pos >= 2) {
            len = std::min<std::size_t>(data[pos] | (std::size_t{data[pos + 1]} << 8), size - pos - 2);
            pos += 2;
        }
        backend->onPacket(QByteArray(reinterpret_cast<const char*>(data + pos), static_cast<qsizetype>(len)));
        pos += len;
        QCoreApplication::processEvents();
    }
    backend->dispose();
    backend.reset();
    channel.reset();
    QCoreApplication::processEvents();
    // Finished timers are released with deleteLater, which only a running loop would handle.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
