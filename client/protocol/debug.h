#pragma once
// The client's one debug-print hook. Silent unless enabled ("--debug" on the
// command line); tests may install a sink to read the lines.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qm {

using DebugSink = std::function<void(std::string_view line)>;

bool debugPrintEnabled() noexcept;
void setDebugPrintEnabled(bool enabled) noexcept;
// Replaces where enabled lines go (standard error by default); an empty sink restores that.
void setDebugSink(DebugSink sink);
void debugPrint(std::string_view line);

// `text` cut to at most `maxBytes` bytes at a character boundary, with "…" marking the
// cut: for messages that quote a backend's value, which may be megabytes long.
std::string shortened(std::string_view text, std::size_t maxBytes);

}  // namespace qm
