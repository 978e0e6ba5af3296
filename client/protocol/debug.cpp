#include "protocol/debug.h"

#include <cstdio>
#include <string>

namespace qm {
namespace {
// All on the UI thread, like the rest of the client.
bool gEnabled = false;
DebugSink& sink() {
    static DebugSink s;
    return s;
}
}  // namespace

bool debugPrintEnabled() noexcept { return gEnabled; }
void setDebugPrintEnabled(bool enabled) noexcept { gEnabled = enabled; }
void setDebugSink(DebugSink s) { sink() = std::move(s); }

void debugPrint(std::string_view line) {
    if (!gEnabled) return;
    if (sink()) {
        sink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

std::string shortened(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t cut = maxBytes;
    // Back off continuation bytes so no UTF-8 sequence is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "\u2026";
}

}  // namespace qm
