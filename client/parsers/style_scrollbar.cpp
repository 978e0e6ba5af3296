/*
 * Reads a scroll setting given either as a bare mode or as a map. Both routes go through forMode,
 * which supplies the starting configuration; map keys are then laid over it, so a key that parses
 * wins and one that does not leaves the mode's choice alone.
 */
#include "parsers/style_scrollbar.h"

#include "parsers/literals.h"

namespace qm {

namespace {

std::optional<ScrollbarConfiguration> forMode(const Value& name) {
    const std::optional<ScrollMode> mode = parseScrollMode(name);
    if (!mode) return std::nullopt;
    ScrollbarConfiguration c;
    switch (*mode) {
    case ScrollMode::Auto:
        break;
    case ScrollMode::Adaptive:
    case ScrollMode::Always:
        c.thumbVisibility = true;
        break;
    case ScrollMode::Hidden:
        c.thickness = 0.0;
        break;
    }
    return c;
}

}  // namespace

std::optional<ScrollbarConfiguration> parseScrollbarConfiguration(const Value& value) {
    if (value.isNull()) return std::nullopt;
    const Map* map = value.ifMap();
    if (!map) return forMode(value);
    const Value& mode = map->get("mode");
    // A map without "mode" starts from "auto", which sets no field. An unknown mode discards the
    // whole map, its other keys included.
    std::optional<ScrollbarConfiguration> c = forMode(mode.isNull() ? Value("auto") : mode);
    if (!c) return std::nullopt;
    if (auto v = parseBool(map->get("thumb_visibility"))) c->thumbVisibility = v;
    if (auto v = parseBool(map->get("track_visibility"))) c->trackVisibility = v;
    // Overrides the mode: "hidden" with a thickness of 4 ends up 4 thick, not 0.
    if (auto v = parseDouble(map->get("thickness"))) c->thickness = v;
    if (auto v = parseDouble(map->get("radius"))) c->radius = v;
    if (auto v = parseBool(map->get("interactive"))) c->interactive = v;
    if (auto v = parseScrollbarOrientation(map->get("orientation"))) c->orientation = v;
    return c;
}

std::optional<ScrollbarConfiguration> getScrollbarConfiguration(const Control& c, std::string_view name) {
    return parseScrollbarConfiguration(c.get(name));
}

}  // namespace qm
