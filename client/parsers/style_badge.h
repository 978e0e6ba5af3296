#pragma once
// The "badge" of any control: a badge control, or any other value shown as its label.

#include "core/control.h"
#include "parsers/geometry.h"
#include "parsers/text_style.h"
#include "parsers/theme_colors.h"
#include "protocol/value.h"

#include <QColor>
#include <QPointF>

#include <memory>
#include <optional>
#include <string_view>

namespace qm {

struct Badge {
    Value label;  // text or a control; null for no label
    bool labelVisible = true;  // false: a small dot
    std::optional<QPointF> offset;
    std::optional<Alignment> alignment;
    std::optional<QColor> bgcolor;
    std::optional<QColor> textColor;
    std::optional<double> largeSize;
    std::optional<double> smallSize;
    std::optional<EdgeInsets> padding;
    std::optional<TextStyle> textStyle;
    bool operator==(const Badge&) const = default;
};

// Null gives nothing. A badge control is read (and marked so its changes rebuild the
// control it decorates); any other value becomes the text label of a visible badge.
std::optional<Badge> parseBadge(const Value& value, const ThemeColors* theme);
std::optional<Badge> getBadge(const Control& c, const ThemeColors* theme);

}  // namespace qm
