/*
 * Reads the border and decoration properties of a control, fills gaps from theme colours and
 * returns plain values without changing the control. A form field goes through
 * buildInputDecoration, which takes all its state borders at once from parseFormFieldBorders. The
 * box field takes another path that settles one state per call, so its result depends on the focus
 * passed in. A theme's border becomes a StatefulInputBorder, whose side is worked out later from
 * the states given to it. The flat border properties are the fallback in both control paths, and
 * parseInputBorder does the reading for the form field and the theme.
 */
#include "parsers/style_input.h"

#include "parsers/animation.h"
#include "parsers/color.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "parsers/style_common.h"

namespace qm {

namespace {

// Without a theme the Material 3 baseline colours stand in.
QColor primaryOf(const ThemeColors* t) { return themeRole(t, "primary", QColor(0x67, 0x50, 0xA4)); }
QColor errorOf(const ThemeColors* t) { return themeRole(t, "error", QColor(0xB3, 0x26, 0x1E)); }
QColor onSurfaceOf(const ThemeColors* t) { return themeRole(t, "onsurface", QColor(0x1D, 0x1B, 0x20)); }

BorderSide sideOf(QColor color, double width) { return BorderSide{color, width, BorderStyle::Solid, -1.0}; }

// Passed as the default value of parseInputBorder, this guarantees a result, which is why the
// callers below can dereference it directly.
InputBorder defaultOutline() { return InputBorder{}; }

// The presence of "_type" alone tells one border from a map of states; its value is not looked at.
// A map holding just "side" therefore counts as a state map, and its "default" entry is what gets
// read.
bool isInputBorderMap(const Value& v) {
    const Map* m = v.ifMap();
    return m && m->contains("_type");
}

// No default side is passed here, so that a state without a side can stay empty and
// StatefulInputBorder can pick its theme colour.
std::optional<BorderSide> sideEntry(const Value& entry, const ThemeColors* theme) {
    const Map* m = entry.ifMap();
    if (!m) return std::nullopt;
    return parseBorderSide(m->get("side"), theme);
}

// The older flat border properties.
struct LegacyBorder {
    // Kept as raw values because null, meaning not given, has to stay distinct from a given zero
    // or colour.
    Value radius, width, color, focusedWidth, focusedColor;

    explicit LegacyBorder(const Control& c)
        : radius(c.get("border_radius")),
          width(c.get("border_width")),
          color(c.get("border_color")),
          focusedWidth(c.get("focused_border_width")),
          focusedColor(c.get("focused_border_color")) {}

    bool anySet() const {
        return !radius.isNull() || !width.isNull() || !color.isNull() || !focusedWidth.isNull() ||
               !focusedColor.isNull();
    }
    // The radius is left out on purpose of this test: rounding the corners alone must not give the
    // box field a side.
    bool sideSet() const { return !width.isNull() || !color.isNull() || !focusedWidth.isNull() || !focusedColor.isNull(); }
    // Only a given "border_width" of zero counts. A missing width does not remove the border, and
    // neither does a zero "focused_border_width".
    bool removed() const { return !width.isNull() && parseDouble(width, 1.0) == 0.0; }

    BorderSide side(const ThemeColors* theme) const {
        if (removed()) return BorderSide::none();
        return sideOf(parseColor(color, theme, QColor(0, 0, 0)), parseDouble(width, 1.0));
    }
    // The colour falls from the focused one to the plain one to the theme's primary, and the width
    // from the focused one to the plain one to 2. With just "border_width" 3 set, focus draws
    // primary at width 3. A plain width of 0 wins over a given focused width, so focus does not
    // bring a removed border back.
    BorderSide focusedSide(const ThemeColors* theme) const {
        if (removed()) return BorderSide::none();
        std::optional<QColor> c = parseColor(focusedColor, theme, std::optional<QColor>());
        if (!c) c = parseColor(color, theme, std::optional<QColor>());
        const double w = parseDouble(focusedWidth).value_or(parseDouble(width, 2.0));
        return sideOf(c.value_or(primaryOf(theme)), w);
    }
};

}  // namespace

InputBorder InputBorder::withSide(const BorderSide& s) const {
    // Keeping the None kind lets callers apply a side to any border without making a removed one
    // visible again.
    if (kind == Kind::None) return *this;
    InputBorder out = *this;
    out.side = s;
    return out;
}

// A value that is not a map, or whose "_type" is missing, not text or unknown, gives the default
// value as a whole; its other keys are then ignored.
std::optional<InputBorder> parseInputBorder(const Value& value, const ThemeColors* theme,
                                            std::optional<BorderSide> defaultSide,
                                            std::optional<InputBorder> defaultValue) {
    const Map* map = value.ifMap();
    if (!map) return defaultValue;
    const std::string* type = map->get("_type").ifString();
    if (!type) return defaultValue;
    const BorderSide fallbackSide = defaultSide.value_or(sideOf(QColor(0, 0, 0), 1.0));
    if (equalsIgnoreCase(*type, "none")) return InputBorder::none();
    InputBorder b;
    b.side = parseBorderSide(map->get("side"), theme, QColor(0, 0, 0), fallbackSide).value_or(fallbackSide);
    if (equalsIgnoreCase(*type, "underline")) {
        b.kind = InputBorder::Kind::Underline;
        // An underline rounds only two of its corners by default. "gap_padding" is not read for
        // this kind, so the struct's 4 stays.
        const BorderRadius top{Radius::circular(4), Radius::circular(4), {}, {}};
        b.radius = parseBorderRadius(map->get("border_radius"), top).value_or(top);
        return b;
    }
    if (equalsIgnoreCase(*type, "outline")) {
        b.kind = InputBorder::Kind::Outline;
        b.radius = parseBorderRadius(map->get("border_radius"), BorderRadius::circular(4)).value_or(BorderRadius::circular(4));
        b.gapPadding = parseDouble(map->get("gap_padding"), 4.0);
        return b;
    }
    return defaultValue;
}

// The steps depend on their order: later ones overwrite borders set by earlier ones, and a border
// left unset is a result in itself, because it leaves that state to the theme.
FormFieldBorders parseFormFieldBorders(const Control& c, const ThemeColors* theme, bool themeHasBorder) {
    FormFieldBorders out;
    const LegacyBorder legacy(c);

    // 1. One border, or a state map whose "default" is the base.
    const Value value = c.get("border");
    const bool isStateMap = value.isMap() && !isInputBorderMap(value);
    const Value base = isStateMap ? value["default"] : value;
    const Value baseSideValue = base.isMap() ? base["side"] : Value();
    // Parsed apart from the border because parseInputBorder fills in black at width 1, after which
    // a given side can't be told from a default one. Whether it is set decides three things below:
    // the enabled border, the default side of the state entries, and whether the legacy properties
    // count.
    const std::optional<BorderSide> baseSide =
        baseSideValue.isNull() ? std::nullopt : parseBorderSide(baseSideValue, theme);

    // 2. Nothing of our own: the theme decides.
    if (value.isNull() && themeHasBorder && !legacy.anySet()) return out;

    // 3-4. The border, and the enabled border when it has a side of its own.
    InputBorder border = *parseInputBorder(base, theme, std::nullopt, defaultOutline());
    out.border = border;
    // Without a side of its own, the enabled border stays unset so that the made-up black side is
    // not forced on the idle field. A None border is copied too, so the idle state has no border
    // either.
    if (baseSide || border.isNone()) out.enabledBorder = border;

    // 5. State entries.
    if (isStateMap) {
        // The fallback supplies only a side. A state missing from the map yields no border, since
        // no default value is passed. A base side beats the state colour: with a base side of
        // width 3, a focused entry without a side gets that side, not primary at width 2.
        const auto entry = [&](std::string_view key, BorderSide fallback) {
            return parseInputBorder(value[key], theme, baseSide.value_or(fallback));
        };
        out.focusedBorder = entry("focused", sideOf(primaryOf(theme), 2));
        out.errorBorder = entry("error", sideOf(errorOf(theme), 1));
        // Both error borders come from the same "error" entry; they differ only when neither it
        // nor the base has a side, with width 1 unfocused and 2 focused.
        out.focusedErrorBorder = entry("error", sideOf(errorOf(theme), 2));
        out.disabledBorder = entry("disabled", sideOf(withOpacity(onSurfaceOf(theme), 0.12), 1));
    }

    // 6. The legacy properties, when nothing newer says how the sides look.
    if (legacy.anySet() && !isStateMap && !baseSide) {
        // Only an outline takes the legacy radius; an underline keeps the corners from its own
        // map.
        if (!legacy.radius.isNull() && border.kind == InputBorder::Kind::Outline)
            if (auto r = parseBorderRadius(legacy.radius)) border.radius = *r;
        // With only "border_radius" 8 set, this gives a black side of width 1 at radius 8, and the
        // focused border below gets primary at width 2. If the newer border is None, withSide
        // returns it unchanged and the legacy side has no effect.
        const InputBorder plain = border.withSide(legacy.side(theme));
        out.border = plain;
        out.enabledBorder = plain;
        out.focusedBorder = border.withSide(legacy.focusedSide(theme));
        // A zero width removes the border in every state, not just the idle ones.
        if (legacy.removed()) out.errorBorder = out.focusedErrorBorder = out.disabledBorder = plain;
    }
    return out;
}

// Meant for the `themeHasBorder` argument: when true, a control with no border properties at all
// gets empty borders instead of the default outline.
bool themeHasInputBorder(const Theme& theme) {
    const Map* component = theme.componentMaps.get("input_decoration_theme");
    return component && !component->get("border").isNull();
}

// Settles the border for a single state, so it has to be called again when focus or the disabled
// flag changes. Error entries are not read here.
FormFieldBoxBorder parseFormFieldBoxBorder(const Control& c, const ThemeColors* theme, bool focused) {
    FormFieldBoxBorder out;
    const LegacyBorder legacy(c);
    const bool disabled = c.disabled();

    // 1. The entry for the current state, else the base.
    const Value value = c.get("border");
    Value base = value;
    Value chosen = value;
    if (value.isMap() && !isInputBorderMap(value)) {
        base = value["default"];
        // Disabled is tested first, so a disabled field that has focus uses the disabled entry, or
        // the base when there is none, but not the focused one.
        const Value& entry = disabled ? value["disabled"] : focused ? value["focused"] : Value::null();
        // The state's entry replaces the base for type and radius; only the side falls back to the
        // base below. A focused entry without "_type" is thus an outline even over an underline
        // base.
        chosen = entry.isNull() ? base : entry;
    }

    // 2-3. The side: the entry's, the base's, or the legacy one.
    std::optional<BorderSide> side;
    if (const Value& s = chosen["side"]; !s.isNull())
        side = parseBorderSide(s, theme, QColor(0, 0, 0), sideOf(QColor(0, 0, 0), 1));
    else if (const Value& b = base["side"]; !b.isNull())
        side = parseBorderSide(b, theme, QColor(0, 0, 0), sideOf(QColor(0, 0, 0), 1));
    // Reached only when neither entry gave a side. Disabled beats focus here as well.
    if (!side && legacy.sideSet()) side = (focused && !disabled) ? legacy.focusedSide(theme) : legacy.side(theme);

    // 4. The entry's type.
    const std::string* typeText = chosen["_type"].ifString();
    // Any type other than "underline" and "none", known or not, ends up as the four-sided box.
    const std::string type = typeText ? asciiLower(*typeText) : "outline";
    const Value& radiusValue = chosen["border_radius"];

    if (type == "underline") {
        // 5. A bottom line; the underline's usual rounded top makes no sense on a box.
        Border border;
        border.bottom = side.value_or(sideOf(QColor(0, 0, 0), 1));
        out.border = border;
        const BorderRadius underlineDefault{Radius::circular(4), Radius::circular(4), {}, {}};
        std::optional<BorderRadius> r = parseBorderRadius(radiusValue);
        const bool flat = border.bottom.width == 0.0 && border.bottom.style == BorderStyle::Solid;
        // The radius is set to square corners rather than left unset. An explicit radius equal to
        // the underline default of 4 on the first two corners can't be told from the default and
        // is dropped as well; a different one is kept unless the line has zero width.
        out.radius = (!r || *r == underlineDefault || flat) ? BorderRadius{} : *r;
        return out;
    }
    if (type == "none") {
        // 6. No sides at all.
        out.border = Border{};
        // The border is set but empty, which differs from leaving it unset: unset would let the
        // field keep its own sides.
        return out;
    }
    // 7. A box on all four sides.
    if (side) out.border = Border{*side, *side, *side, *side};
    out.radius = parseBorderRadius(radiusValue);
    if (!out.radius) out.radius = parseBorderRadius(legacy.radius);
    return out;
}

// Theme colours are looked up once here and the theme pointer is not kept. A changed theme
// therefore needs a new object.
StatefulInputBorder::StatefulInputBorder(InputBorder base, std::optional<BorderSide> baseSide,
                                         std::optional<BorderSide> disabled, std::optional<BorderSide> error,
                                         std::optional<BorderSide> focused, std::optional<BorderSide> hovered,
                                         const ThemeColors* theme)
    : base_(base),
      baseSide_(baseSide),
      disabled_(disabled),
      error_(error),
      focused_(focused),
      hovered_(hovered),
      primary_(primaryOf(theme)),
      errorColor_(errorOf(theme)),
      onErrorContainer_(themeRole(theme, "onerrorcontainer", QColor(0x41, 0x0E, 0x0B))),
      onSurface_(onSurfaceOf(theme)),
      onSurfaceVariant_(themeRole(theme, "onsurfacevariant", QColor(0x49, 0x45, 0x4F))),
      outline_(themeRole(theme, "outline", QColor(0x79, 0x74, 0x7E))) {}

BorderSide StatefulInputBorder::sideFor(WidgetStates states) const {
    const bool outline = base_.kind == InputBorder::Kind::Outline;
    if (states.contains(WidgetState::Disabled))
        return disabled_.value_or(sideOf(withOpacity(onSurface_, outline ? 0.12 : 0.38), 1));
    // A given error side covers focused and hovered too. Without one, focus is tested before
    // hover, so a field in both states gets the error colour at width 2.
    if (states.contains(WidgetState::Error)) {
        if (error_) return *error_;
        if (states.contains(WidgetState::Focused)) return sideOf(errorColor_, 2);
        if (states.contains(WidgetState::Hovered)) return sideOf(onErrorContainer_, 1);
        return sideOf(errorColor_, 1);
    }
    if (states.contains(WidgetState::Focused)) return focused_.value_or(sideOf(primary_, 2));
    if (states.contains(WidgetState::Hovered)) return hovered_.value_or(sideOf(onSurface_, 1));
    // The idle colour depends on the kind: an outline uses the outline role, the others the
    // on-surface variant.
    return baseSide_.value_or(sideOf(outline ? outline_ : onSurfaceVariant_, 1));
}

std::optional<StatefulInputBorder> parseInputDecorationThemeBorder(const Value& value, const ThemeColors* theme) {
    if (!value.isMap()) return std::nullopt;
    const bool isStateMap = !isInputBorderMap(value);
    const Value base = isStateMap ? value["default"] : value;
    const InputBorder border = *parseInputBorder(base, theme, std::nullopt, defaultOutline());
    // State entries contribute only their side; kind, radius and gap come from the base in every
    // state. A single border has no state entries, so all four are empty.
    const auto state = [&](std::string_view key) {
        return isStateMap ? sideEntry(value[key], theme) : std::nullopt;
    };
    return StatefulInputBorder(border, sideEntry(base, theme), state("disabled"), state("error"), state("focused"),
                               state("hovered"), theme);
}

// With the text "{value_length}/{max_length}", length 3 and maximum 10, the result is "3/10". A
// value longer than the maximum gives a negative remainder: 12 of 10 leaves "-2".
std::string formatCounterText(std::string_view text, std::int64_t valueLength, std::optional<std::int64_t> maxLength) {
    const std::string max = maxLength ? std::to_string(*maxLength) : "None";
    const std::string left = maxLength ? std::to_string(*maxLength - valueLength) : "None";
    const std::pair<std::string_view, std::string> fills[] = {
        {"{value_length}", std::to_string(valueLength)}, {"{max_length}", max}, {"{symbols_left}", left}};
    std::string out;
    // One pass from left to right, with filled-in text not scanned again. Unknown or cut-off
    // placeholders match no key and are copied character by character.
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [key, fill] : fills) {
            if (text.substr(i, key.size()) == key) {
                out += fill;
                i += key.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// `focused` affects only the fill colour, because the borders are returned for all states
// together.
InputDecoration buildInputDecoration(const Control& c, const ThemeColors* theme, bool focused,
                                     std::optional<std::int64_t> maxLength, std::int64_t valueLength,
                                     bool themeHasBorder) {
    InputDecoration d;
    const auto style = [&](std::string_view key) { return parseTextStyle(c.get(key), theme); };
    const auto optInt = [&](std::string_view key) { return parseInt(c.get(key)); };

    d.borders = parseFormFieldBorders(c, theme, themeHasBorder);
    d.label = c.get("label");
    d.labelStyle = style("label_style");
    d.alignLabelWithHint = parseBool(c.get("align_label_with_hint"));
    d.icon = c.get("icon");
    // Unset and empty hints stay distinct: null leaves the hint unset, while an empty string is
    // passed on as one.
    if (const Value& hint = c.get("hint_text"); !hint.isNull()) d.hintText = parseString(hint);
    d.hintStyle = style("hint_style");
    d.hintFadeDuration = parseDuration(c.get("hint_fade_duration"));
    d.hintMaxLines = optInt("hint_max_lines");
    d.helper = c.get("helper");
    d.helperStyle = style("helper_style");
    d.helperMaxLines = optInt("helper_max_lines");
    d.error = c.get("error");
    d.errorStyle = style("error_style");
    d.errorMaxLines = optInt("error_max_lines");
    d.counter = c.get("counter");
    // The new text is complete before the assignment replaces the string that `text` points into.
    // A counter that is not text passes through unchanged.
    if (const std::string* text = d.counter.ifString()) d.counter = Value(formatCounterText(*text, valueLength, maxLength));
    d.counterStyle = style("counter_style");
    d.prefix = c.get("prefix");
    d.prefixStyle = style("prefix_style");
    d.suffix = c.get("suffix");
    d.suffixStyle = style("suffix_style");
    d.prefixIcon = c.get("prefix_icon");
    d.suffixIcon = c.get("suffix_icon");
    d.useFallbackSuffixIcon = d.suffixIcon.isNull();
    d.prefixIconConstraints = parseBoxConstraints(c.get("prefix_icon_constraints"));
    d.suffixIconConstraints = parseBoxConstraints(c.get("suffix_icon_constraints"));
    d.filled = parseBool(c.get("filled"));
    d.fillColor = parseColor(c.get("fill_color"), theme, std::optional<QColor>());
    // "fill_color" hides both background colours, focused or not. Otherwise a focused field tries
    // "focused_bgcolor" and then "bgcolor".
    if (!d.fillColor && focused) d.fillColor = parseColor(c.get("focused_bgcolor"), theme, std::optional<QColor>());
    if (!d.fillColor) d.fillColor = parseColor(c.get("bgcolor"), theme, std::optional<QColor>());
    d.hoverColor = parseColor(c.get("hover_color"), theme, std::optional<QColor>());
    d.focusColor = parseColor(c.get("focus_color"), theme, std::optional<QColor>());
    d.contentPadding = parseEdgeInsets(c.get("content_padding"));
    d.dense = parseBool(c.get("dense"));
    d.collapsed = parseBool(c.get("collapsed"), false);
    d.sizeConstraints = parseBoxConstraints(c.get("size_constraints"));
    d.enabled = !c.disabled();
    return d;
}

}  // namespace qm
