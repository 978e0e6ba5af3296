/*
 * Turns loosely typed property values into the plain geometry structs. Most parsers test in the
 * same order: null returns the caller's default, then a shorthand such as a number or a name is
 * tried, and what remains must be a map, whose entries fill the struct. The order matters because
 * expectMap rejects what is not a map, so a shorthand tested after it would never be reached. The
 * widget-state variants hand the matching plain parser to getWidgetStateProperty. No state is kept
 * between calls.
 */
#include "parsers/geometry_parsers.h"

#include "parsers/literals.h"

#include <limits>

namespace qm {

namespace {

// Pairs a wire name with its constant. The view does not own its text, so it has to point at
// storage that outlives the table, as string literals do.
struct NamedAlignment {
    std::string_view name;
    Alignment value;
};

// Searched from the top by parseAlignment, first match wins. The table can be constexpr because
// geometry.h defines these constants as constexpr after the struct is complete.
constexpr NamedAlignment kNamedAlignments[] = {
    {"topLeft", Alignment::topLeft},       {"topCenter", Alignment::topCenter},
    {"topRight", Alignment::topRight},     {"centerLeft", Alignment::centerLeft},
    {"center", Alignment::center},         {"centerRight", Alignment::centerRight},
    {"bottomLeft", Alignment::bottomLeft}, {"bottomCenter", Alignment::bottomCenter},
    {"bottomRight", Alignment::bottomRight},
};

// Reads one number from a map; defaultValue stands in when the key is absent, so a partial map is
// valid input.
double field(const Map& m, std::string_view key, double defaultValue) { return parseDouble(m.get(key), defaultValue); }

}  // namespace

// Strings and maps fail differently: an unknown name quietly gives the default, while a value that
// is neither string nor map throws. "TOPLEFT" gives (-1, -1), and {"x": 1} gives (1, 0), the same
// point as centerRight. Coordinates are not clamped to the -1 to 1 range.
std::optional<Alignment> parseAlignment(const Value& value, std::optional<Alignment> defaultValue) {
    if (value.isNull()) return defaultValue;
    if (const std::string* s = value.ifString()) {
        for (const NamedAlignment& n : kNamedAlignments)
            if (equalsIgnoreCase(n.name, *s)) return n.value;
        return defaultValue;
    }
    // The pointer is used without a null check below, which relies on expectMap throwing for a
    // value of another kind.
    const Map* m = expectMap(value, "alignment");
    return Alignment{field(*m, "x", 0.0), field(*m, "y", 0.0)};
}

// A value of 8 gives 8 on all four sides; {"left": 4} gives 4 on the left and 0 elsewhere, because
// the caller's default replaces only a null value and is not merged into a partial map.
std::optional<EdgeInsets> parseEdgeInsets(const Value& value, std::optional<EdgeInsets> defaultValue) {
    if (value.isNull()) return defaultValue;
    if (auto n = value.toDouble()) return EdgeInsets::all(*n);
    const Map* m = expectMap(value, "padding");
    return EdgeInsets{field(*m, "left", 0.0), field(*m, "top", 0.0), field(*m, "right", 0.0), field(*m, "bottom", 0.0)};
}

std::optional<EdgeInsetsDirectional> parseEdgeInsetsDirectional(const Value& value,
                                                                std::optional<EdgeInsetsDirectional> defaultValue) {
    if (value.isNull()) return defaultValue;
    if (auto n = value.toDouble()) return EdgeInsetsDirectional{*n, *n, *n, *n};
    const Map* m = expectMap(value, "padding");
    // The initializers follow the field order start, top, end, bottom, so "left" lands in start.
    // Once resolved for right-to-left text, {"left": 10} therefore becomes 10 on the right side.
    return EdgeInsetsDirectional{field(*m, "left", 0.0), field(*m, "top", 0.0), field(*m, "right", 0.0),
                                 field(*m, "bottom", 0.0)};
}

std::optional<WidgetStateValue<EdgeInsets>> parseWidgetStateEdgeInsets(const Value& value,
                                                                       std::optional<EdgeInsets> defaultPadding) {
    // The lambda passes no default, so a null handed to it yields an empty optional instead of the
    // padding default, which goes to the helper separately.
    return getWidgetStateProperty<EdgeInsets>(value, [](const Value& v) { return parseEdgeInsets(v); }, defaultPadding);
}

std::optional<Radius> parseRadius(const Value& value, std::optional<Radius> defaultValue) {
    // Unlike the other parsers this one never throws for a wrong kind: a string or a map gives the
    // default, just as null does.
    if (!value.isNumber()) return defaultValue;
    return Radius::circular(parseDouble(value, 0.0));
}

std::optional<BorderRadius> parseBorderRadius(const Value& value, std::optional<BorderRadius> defaultValue) {
    if (value.isNull()) return defaultValue;
    if (auto n = value.toDouble()) return BorderRadius::circular(*n);
    const Map* m = expectMap(value, "border radius");
    // Dereferencing is sound because the default passed in is a real Radius, so parseRadius
    // returns a filled optional on both of its paths. A missing or non-numeric corner becomes a
    // square one: {"top_left": 12} rounds that corner by 12 and leaves the other three at 0.
    const auto corner = [m](std::string_view key) { return *parseRadius(m->get(key), Radius{}); };
    return BorderRadius{corner("top_left"), corner("top_right"), corner("bottom_left"), corner("bottom_right")};
}

std::optional<QSizeF> parseSize(const Value& value, std::optional<QSizeF> defaultValue) {
    if (value.isNull()) return defaultValue;
    const Map* m = expectMap(value, "size");
    const auto w = parseDouble(m->get("width"));
    const auto h = parseDouble(m->get("height"));
    // A map with just one of the two gives nothing, not defaultValue; the default covers only a
    // null value. {"width": 40} is therefore an empty result even when the caller supplied a
    // default.
    if (!w || !h) return std::nullopt;
    return QSizeF(*w, *h);
}

std::optional<WidgetStateValue<QSizeF>> parseWidgetStateSize(const Value& value, std::optional<QSizeF> defaultValue) {
    // As with the insets, the per-value parser gets no default of its own; the caller's default
    // travels through the helper.
    return getWidgetStateProperty<QSizeF>(value, [](const Value& v) { return parseSize(v); }, defaultValue);
}

std::optional<SizeLimits> parseBoxConstraints(const Value& value, std::optional<SizeLimits> defaultValue) {
    if (value.isNull()) return defaultValue;
    const Map* m = expectMap(value, "box constraints");
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Missing minimums become 0 and missing maximums infinity, meaning no limit: {"max_width":
    // 300} allows widths from 0 to 300 and leaves the height unbounded. Minimum and maximum are
    // stored as given, without comparing them.
    return SizeLimits{field(*m, "min_width", 0.0), field(*m, "min_height", 0.0), field(*m, "max_width", inf),
                      field(*m, "max_height", inf)};
}

}  // namespace qm
