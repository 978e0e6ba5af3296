/*
 * Turns a control's tooltip value into a Tooltip, from plain text or from a map. The text form
 * fills only the message and the delay; the map form reads each setting by key and leaves the box
 * to tooltipDecoration, which layers the given decoration over a default one. The page brightness
 * matters only for that box's fallback colour.
 */
#include "parsers/style_tooltip.h"

#include "parsers/animation.h"
#include "parsers/color.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "parsers/misc_values.h"

namespace qm {

namespace {

// Layers three sources, later ones winning: a default box with radius 4, then "bgcolor", then the
// "decoration" map. Without a usable "bgcolor" the box is 90% opaque, white for dark brightness
// and grey for light.
BoxDecoration tooltipDecoration(const Map& map, const ThemeColors* theme, Brightness brightness) {
    BoxDecoration box;
    box.borderRadius = BorderRadius::circular(4);
    box.color = parseColor(map.get("bgcolor"), theme, std::optional<QColor>());
    if (!box.color)
        box.color = brightness == Brightness::Dark ? withOpacity(QColor(255, 255, 255), 0.9)
                                                   : withOpacity(QColor(0x61, 0x61, 0x61), 0.9);
    const Value& raw = map.get("decoration");
    const std::optional<BoxDecoration> given = parseBoxDecoration(raw, theme);
    if (!given) return box;
    // Only what the decoration map sets replaces the tooltip's own box.
    const Map& keys = raw.asMap();
    if (given->color) box.color = given->color;
    // Tested by key instead of by value, so a map that mentions the radius replaces the default 4
    // whatever it parsed to, and one that does not keeps it. Shadows and shape follow the same
    // rule.
    if (keys.contains("border_radius")) box.borderRadius = given->borderRadius;
    if (given->border) box.border = given->border;
    if (keys.contains("shadows")) box.shadows = given->shadows;
    if (given->gradient) box.gradient = given->gradient;
    if (given->image) box.image = given->image;
    if (keys.contains("shape")) box.shape = given->shape;
    if (given->blendMode) box.blendMode = given->blendMode;
    return boxDecorationFromDetails(std::move(box));
}

}  // namespace

std::optional<Tooltip> parseTooltip(const Value& value, const ThemeColors* theme, Brightness brightness) {
    if (value.isNull()) return std::nullopt;
    Tooltip t;
    if (const std::string* text = value.ifString()) {
        t.message = *text;
        // This delay belongs to the text form alone; a map takes its delay from "wait_duration".
        t.waitDuration = Duration::fromMillis(800);
        return t;
    }
    // Null has already returned, so expectMap either yields a map or throws, and the pointer can
    // be used without a check.
    const Map* map = expectMap(value, "tooltip");
    t.message = parseString(map->get("message"));
    // Presence of the key is what counts: even a null "bgcolor" builds the box.
    if (map->contains("decoration") || map->contains("bgcolor")) t.decoration = tooltipDecoration(*map, theme, brightness);
    t.textStyle = parseTextStyle(map->get("text_style"), theme);
    t.textAlign = parseTextAlign(map->get("text_align"));
    t.padding = parseEdgeInsets(map->get("padding"));
    t.margin = parseEdgeInsets(map->get("margin"));
    t.sizeConstraints = parseBoxConstraints(map->get("size_constraints"));
    t.verticalOffset = parseDouble(map->get("vertical_offset"));
    t.preferBelow = parseBool(map->get("prefer_below"));
    t.waitDuration = parseDuration(map->get("wait_duration"));
    t.showDuration = parseDuration(map->get("show_duration"));
    t.exitDuration = parseDuration(map->get("exit_duration"));
    t.triggerMode = parseTooltipTriggerMode(map->get("trigger_mode"));
    t.enableFeedback = parseBool(map->get("enable_feedback"));
    t.tapToDismiss = parseBool(map->get("tap_to_dismiss"), true);
    t.excludeFromSemantics = parseBool(map->get("exclude_from_semantics"));
    t.mouseCursor = parseMouseCursor(map->get("mouse_cursor"));
    return t;
}

std::optional<Tooltip> getTooltip(const Control& c, const ThemeColors* theme, Brightness brightness) {
    return parseTooltip(c.get("tooltip"), theme, brightness);
}

}  // namespace qm
