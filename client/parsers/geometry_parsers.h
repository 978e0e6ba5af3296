#pragma once
// Alignments, insets, radii, sizes and size limits from property values.
// Null gives the default; a value of the wrong kind throws TypeError.

#include "parsers/geometry.h"
#include "parsers/widget_state.h"
#include "protocol/value.h"

#include <QSizeF>

#include <optional>

namespace qm {

// {"x", "y"} (each default 0, so {} is the centre), or a named constant such as "topLeft".
std::optional<Alignment> parseAlignment(const Value& value, std::optional<Alignment> defaultValue = std::nullopt);

// A number for all four sides, or {"left", "top", "right", "bottom"} (each default 0).
std::optional<EdgeInsets> parseEdgeInsets(const Value& value, std::optional<EdgeInsets> defaultValue = std::nullopt);
inline std::optional<EdgeInsets> parseMargin(const Value& v, std::optional<EdgeInsets> d = std::nullopt) {
    return parseEdgeInsets(v, d);
}
inline std::optional<EdgeInsets> parsePadding(const Value& v, std::optional<EdgeInsets> d = std::nullopt) {
    return parseEdgeInsets(v, d);
}
// The same shapes with "left" as the start side and "right" as the end side.
std::optional<EdgeInsetsDirectional> parseEdgeInsetsDirectional(
    const Value& value, std::optional<EdgeInsetsDirectional> defaultValue = std::nullopt);
std::optional<WidgetStateValue<EdgeInsets>> parseWidgetStateEdgeInsets(
    const Value& value, std::optional<EdgeInsets> defaultPadding = std::nullopt);

// A number gives a circular radius; anything else the default.
std::optional<Radius> parseRadius(const Value& value, std::optional<Radius> defaultValue = std::nullopt);
// A number for every corner, or {"top_left", "top_right", "bottom_left", "bottom_right"}.
std::optional<BorderRadius> parseBorderRadius(const Value& value,
                                              std::optional<BorderRadius> defaultValue = std::nullopt);

// {"width", "height"}; nothing unless both are given.
std::optional<QSizeF> parseSize(const Value& value, std::optional<QSizeF> defaultValue = std::nullopt);
std::optional<WidgetStateValue<QSizeF>> parseWidgetStateSize(const Value& value,
                                                             std::optional<QSizeF> defaultValue = std::nullopt);

// {"min_width", "min_height"} (default 0) and {"max_width", "max_height"} (default infinity).
std::optional<SizeLimits> parseBoxConstraints(const Value& value, std::optional<SizeLimits> defaultValue = std::nullopt);

}  // namespace qm
