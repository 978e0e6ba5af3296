// Data-channel frames as the backend sends them, through the session's packet handler to
// two raw-image controls (each with a channel of its own), which decode and draw them.
//
// Input: a little program, a byte at a time:
//   op % 5 == 0  channel len bytes...  a frame for a channel (a live one, one never opened
//                                      or one closed earlier)
//   op % 5 == 1  len bytes...          a packet as it came, of any type
//   op % 5 == 2  channel w h bytes...  a raw RGBA frame of w x h pixels that fits
//   op % 5 == 3                        let the deliveries run and draw
//   op % 5 == 4                        replace the second image: its channel closes and
//                                      a new one opens

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/offscreen_page.h"

namespace {

using namespace qm;

QByteArray bytesOf(std::span<const std::uint8_t> s) {
    return QByteArray(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.size()));
}

QByteArray framePacket(std::uint32_t channel, const QByteArray& payload) {
    QByteArray p(5, '\0');
    p[0] = 1;
    for (int i = 0; i < 4; ++i) p[1 + i] = static_cast<char>(channel >> (8 * i) & 0xFF);
    return p + payload;
}

std::int64_t gNextId = 10;

Map rawImage() { return ctl("RawImage", gNextId++, {{"width", 64}, {"height", 48}, {"on_data_channel_open", true}}); }

// The channel numbers the images announced, newest last.
std::vector<std::uint32_t> announcedChannels(const RenderHarness& h) {
    std::vector<std::uint32_t> ids;
    for (const auto& e : h.events())
        if (e.name == "data_channel_open" && e.data.isMap())
            ids.push_back(static_cast<std::uint32_t>(e.data.asMap().get("channel_id").asInt()));
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RenderHarness& h = offscreenPage();

    h.clearSent();
    Map first = rawImage();
    h.update(1, Map{{"controls", List{Value(first), Value(rawImage())}}});
    h.session().flushBuilds();
    std::vector<std::uint32_t> channels = announcedChannels(h);
    // Numbers no live channel has: one closed with the last run's images, and two never opened.
    if (!channels.empty()) channels.push_back(channels.front() - 1);
    channels.push_back(0);
    channels.push_back(0xFFFFFFFFu);

    ByteReader in(data, size);
    int frames = 0;
    for (int steps = 0; !in.done() && steps < 64; ++steps) {
        const std::uint8_t op = in.u8();
        switch (op % 5) {
        case 0: {
            const std::uint32_t channel = channels[in.u8() % channels.size()];
            const std::size_t n = in.u8() * 4u;
            h.backend().onPacket(framePacket(channel, bytesOf(in.bytes(n))));
            break;
        }
        case 1: h.backend().onPacket(bytesOf(in.bytes(in.u8()))); break;
        case 2: {
            const std::uint32_t channel = channels[in.u8() % channels.size()];
            const std::uint32_t w = 1 + in.u8() % 16;
            const std::uint32_t ht = 1 + in.u8() % 16;
            QByteArray payload(9, '\0');
            payload[0] = 4;
            for (int i = 0; i < 4; ++i) {
                payload[1 + i] = static_cast<char>(w >> (8 * i) & 0xFF);
                payload[5 + i] = static_cast<char>(ht >> (8 * i) & 0xFF);
            }
            QByteArray pixels = bytesOf(in.bytes(w * ht * 4));
            pixels.resize(w * ht * 4, '\x7f');
            h.backend().onPacket(framePacket(channel, payload + pixels));
            break;
        }
        case 3:
            if (frames++ < 3) h.frame();
            else QCoreApplication::processEvents();
            break;
        default: {
            h.clearSent();
            h.update(1, Map{{"controls", List{Value(first), Value(rawImage())}}});
            h.session().flushBuilds();
            for (std::uint32_t id : announcedChannels(h)) channels.push_back(id);
            break;
        }
        }
    }
    QCoreApplication::processEvents();
    h.frame();
    endRun(h);
    return 0;
}
