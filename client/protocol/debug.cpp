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

}  // namespace qm
