/*
 * Parses button style maps, lays one style over another and flattens a style to plain values for a
 * set of widget states. Styles stay state-dependent until resolve, so merging has to come first:
 * merged works on ButtonStyle, and the resolved form has no counterpart. The fields are listed by
 * hand in merged, resolve and parseButtonStyle; one added to ButtonStyle but left out of a list is
 * silently lost at that step.
 */
#include "parsers/style_button.h"

#include "parsers/animation.h"
#include "parsers/color.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "parsers/misc_values.h"
#include "parsers/style_common.h"

namespace qm {

// Works on a copy, so neither style changes, and the order matters: a.merged(b) lets b win where
// both set a field, while b.merged(a) lets a win.
ButtonStyle ButtonStyle::merged(const ButtonStyle& over) const {
    ButtonStyle out = *this;
    overlayField(out.foregroundColor, over.foregroundColor);
    overlayField(out.backgroundColor, over.backgroundColor);
    overlayField(out.overlayColor, over.overlayColor);
    overlayField(out.shadowColor, over.shadowColor);
    overlayField(out.iconColor, over.iconColor);
    overlayField(out.elevation, over.elevation);
    overlayField(out.padding, over.padding);
    overlayField(out.side, over.side);
    overlayField(out.shape, over.shape);
    overlayField(out.textStyle, over.textStyle);
    overlayField(out.iconSize, over.iconSize);
    overlayField(out.mouseCursor, over.mouseCursor);
    overlayField(out.fixedSize, over.fixedSize);
    overlayField(out.minimumSize, over.minimumSize);
    overlayField(out.maximumSize, over.maximumSize);
    overlayField(out.visualDensity, over.visualDensity);
    overlayField(out.animationDuration, over.animationDuration);
    overlayField(out.alignment, over.alignment);
    overlayField(out.enableFeedback, over.enableFeedback);
    return out;
}

// The result holds for exactly these states, so it has to be computed again when the button's
// states change, for instance on hover or press.
ResolvedButtonStyle ButtonStyle::resolve(WidgetStates states) const {
    ResolvedButtonStyle r;
    r.foregroundColor = resolveState(foregroundColor, states);
    r.backgroundColor = resolveState(backgroundColor, states);
    r.overlayColor = resolveState(overlayColor, states);
    r.shadowColor = resolveState(shadowColor, states);
    r.iconColor = resolveState(iconColor, states);
    r.elevation = resolveState(elevation, states);
    r.padding = resolveState(padding, states);
    r.side = resolveState(side, states);
    r.shape = resolveState(shape, states);
    r.textStyle = resolveState(textStyle, states);
    r.iconSize = resolveState(iconSize, states);
    r.mouseCursor = resolveState(mouseCursor, states);
    r.fixedSize = resolveState(fixedSize, states);
    r.minimumSize = resolveState(minimumSize, states);
    r.maximumSize = resolveState(maximumSize, states);
    // From here on the fields do not depend on state and are copied as they are.
    r.visualDensity = visualDensity;
    r.animationDuration = animationDuration;
    r.alignment = alignment;
    r.enableFeedback = enableFeedback;
    return r;
}

// The defaults are handed to the individual field parsers, not merged in as a style afterwards. A
// null value returns before they are looked at, so it gives no style even when defaults were
// passed.
std::optional<ButtonStyle> parseButtonStyle(const Value& value, const ThemeColors* theme,
                                            const ButtonStyleDefaults& defaults) {
    const Map* map = expectMap(value, "button style");
    if (!map) return std::nullopt;
    // Looked up once, ahead of the fields, because the side parser below may need it for more than
    // one state's border. Black is the fallback colour.
    const QColor outline = themeRole(theme, "outline", QColor(0, 0, 0));

    ButtonStyle s;
    s.foregroundColor = parseWidgetStateColor(map->get("color"), theme, defaults.foregroundColor);
    s.backgroundColor = parseWidgetStateColor(map->get("bgcolor"), theme, defaults.backgroundColor);
    s.overlayColor = parseWidgetStateColor(map->get("overlay_color"), theme, defaults.overlayColor);
    s.shadowColor = parseWidgetStateColor(map->get("shadow_color"), theme, defaults.shadowColor);
    // The defaults have no icon colour of their own, so icons fall back on the foreground colour
    // and match the label.
    s.iconColor = parseWidgetStateColor(map->get("icon_color"), theme, defaults.foregroundColor);
    s.elevation = parseWidgetStateDouble(map->get("elevation"), defaults.elevation);
    s.padding = parseWidgetStateEdgeInsets(map->get("padding"), defaults.padding);
    // The lambda parses one raw border side and captures theme and outline by reference, so it
    // must not outlive this call.
    s.side = getWidgetStateProperty<BorderSide>(
        map->get("side"), [&](const Value& raw) { return parseBorderSide(raw, theme, outline); }, defaults.side);
    s.shape = parseWidgetStateOutlinedBorder(map->get("shape"), theme, defaults.shape);
    // The label style replaces the button's own instead of filling its gaps.
    s.textStyle = getWidgetStateProperty<TextStyle>(map->get("text_style"), [&](const Value& raw) {
        // An entry that gives no style is passed on as nothing; only a style that was really read
        // has its inherit flag cleared.
        std::optional<TextStyle> style = parseTextStyle(raw, theme);
        if (style) style->inherit = false;
        return style;
    });
    // ButtonStyleDefaults has no entries for the fields from here on, so no fallback is passed for
    // them.
    s.iconSize = parseWidgetStateDouble(map->get("icon_size"));
    s.mouseCursor = parseWidgetStateMouseCursor(map->get("mouse_cursor"));
    s.fixedSize = parseWidgetStateSize(map->get("fixed_size"));
    s.minimumSize = parseWidgetStateSize(map->get("minimum_size"));
    s.maximumSize = parseWidgetStateSize(map->get("maximum_size"));
    // The explicit nullopt keeps a missing density unset, so a style merged underneath can still
    // supply it.
    s.visualDensity = parseVisualDensity(map->get("visual_density"), std::nullopt);
    s.animationDuration = parseDuration(map->get("animation_duration"));
    s.alignment = parseAlignment(map->get("alignment"));
    // Read without a default to keep three outcomes: true, false and unset. A default of false
    // would count as set and override the theme's value in merged.
    s.enableFeedback = parseBool(map->get("enable_feedback"));
    return s;
}

// The caller names the property, so one control can hold several button styles under different
// names.
std::optional<ButtonStyle> getButtonStyle(const Control& c, std::string_view name, const ThemeColors* theme,
                                          const ButtonStyleDefaults& defaults) {
    return parseButtonStyle(c.get(name), theme, defaults);
}

}  // namespace qm
