#pragma once
// The "tooltip" of any control: a message text, or a map with the message and its look.

#include "core/control.h"
#include "parsers/decoration.h"
#include "parsers/enums.h"
#include "parsers/geometry.h"
#include "parsers/text_style.h"
#include "parsers/theme_colors.h"
#include "parsers/theme_enums.h"
#include "protocol/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct Tooltip {
    std::string message;
    // Built only when the map gives "bgcolor" or "decoration"; else the toolkit's own box.
    std::optional<BoxDecoration> decoration;
    std::optional<TextStyle> textStyle;
    std::optional<TextAlign> textAlign;
    std::optional<EdgeInsets> padding;
    std::optional<EdgeInsets> margin;
    std::optional<SizeLimits> sizeConstraints;
    std::optional<double> verticalOffset;
    std::optional<bool> preferBelow;
    std::optional<Duration> waitDuration;
    std::optional<Duration> showDuration;
    std::optional<Duration> exitDuration;
    std::optional<TooltipTriggerMode> triggerMode;
    std::optional<bool> enableFeedback;
    bool tapToDismiss = true;
    std::optional<bool> excludeFromSemantics;
    std::optional<Qt::CursorShape> mouseCursor;
    bool operator==(const Tooltip&) const = default;
};

// Text gives that message shown after 800 ms; a map the tooltip it describes; null
// nothing. Other kinds throw TypeError. `brightness` picks the default box colour.
std::optional<Tooltip> parseTooltip(const Value& value, const ThemeColors* theme, Brightness brightness);
std::optional<Tooltip> getTooltip(const Control& c, const ThemeColors* theme, Brightness brightness);

}  // namespace qm
