/*
 * Builds the underline indicator of a tab bar from a map, filling what is absent from defaults.
 */
#include "parsers/style_tab.h"

#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"

namespace qm {

std::optional<UnderlineTabIndicator> parseUnderlineTabIndicator(const Value& value, const ThemeColors* theme) {
    const Map* map = expectMap(value, "tab indicator");
    if (!map) return std::nullopt;
    UnderlineTabIndicator t;
    // The struct's initial side serves as parse default and as last resort, so the field holds a
    // side either way.
    t.borderSide = parseBorderSide(map->get("border_side"), theme, QColor(255, 255, 255), t.borderSide)
                       .value_or(t.borderSide);
    t.insets = parseEdgeInsets(map->get("insets"), EdgeInsets{}).value_or(EdgeInsets{});
    t.borderRadius = parseBorderRadius(map->get("border_radius"));
    return t;
}

}  // namespace qm
