#pragma once
// The client's one debug-print hook. Silent unless enabled ("--debug" on the
// command line); tests may install a sink to read the lines.

#include <functional>
#include <string_view>

namespace qm {

using DebugSink = std::function<void(std::string_view line)>;

bool debugPrintEnabled() noexcept;
void setDebugPrintEnabled(bool enabled) noexcept;
// Replaces where enabled lines go (standard error by default); an empty sink restores that.
void setDebugSink(DebugSink sink);
void debugPrint(std::string_view line);

}  // namespace qm
