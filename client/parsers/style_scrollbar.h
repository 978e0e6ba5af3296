#pragma once
// The "scroll" of scrollable controls: a scroll-mode name or a map of scroll-bar settings.

#include "core/control.h"
#include "parsers/enums.h"
#include "protocol/value.h"

#include <optional>
#include <string_view>

namespace qm {

// Unset fields keep the platform's scroll bar as it is.
struct ScrollbarConfiguration {
    std::optional<bool> thumbVisibility;
    std::optional<bool> trackVisibility;
    std::optional<double> thickness;
    std::optional<double> radius;
    std::optional<bool> interactive;
    std::optional<ScrollbarOrientation> orientation;
    bool operator==(const ScrollbarConfiguration&) const = default;
};

// "auto" sets nothing, "adaptive" and "always" keep the thumb visible, "hidden" makes the
// bar 0 thick; map keys override the mode's settings. Null or an unknown mode gives nothing.
std::optional<ScrollbarConfiguration> parseScrollbarConfiguration(const Value& value);
std::optional<ScrollbarConfiguration> getScrollbarConfiguration(const Control& c, std::string_view name = "scroll");

}  // namespace qm
