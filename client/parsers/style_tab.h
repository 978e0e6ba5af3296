#pragma once
// The underline indicator of tab bars.

#include "parsers/decoration.h"
#include "parsers/geometry.h"
#include "parsers/theme_colors.h"
#include "protocol/value.h"

#include <optional>

namespace qm {

struct UnderlineTabIndicator {
    BorderSide borderSide{QColor(255, 255, 255), 2.0, BorderStyle::Solid, -1.0};
    EdgeInsets insets;
    std::optional<BorderRadius> borderRadius;
    bool operator==(const UnderlineTabIndicator&) const = default;
};

// {"border_side", "insets", "border_radius"}. Null gives nothing; another kind than a map
// throws TypeError.
std::optional<UnderlineTabIndicator> parseUnderlineTabIndicator(const Value& value, const ThemeColors* theme);

}  // namespace qm
