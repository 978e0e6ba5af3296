/*
 * Reads colour filters and blurs out of loosely typed property values. The get functions fetch a
 * control's property by name and pass it to the matching parse function, which decides between no
 * result and a usable default.
 */
#include "parsers/image_filters.h"

#include "parsers/color.h"
#include "parsers/literals.h"

namespace qm {

std::optional<ColorFilter> parseColorFilter(const Value& value, const ThemeColors* theme) {
    const Map* map = expectMap(value, "color filter");
    if (!map) return std::nullopt;
    const std::optional<QColor> color = parseColor(map->get("color"), theme, std::optional<QColor>());
    const std::optional<BlendMode> mode = parseBlendMode(map->get("blend_mode"));
    if (!color || !mode) return std::nullopt;
    return ColorFilter{*color, *mode};
}

std::optional<Blur> parseBlur(const Value& value) {
    if (value.isNull()) return std::nullopt;
    // A number or a list leaves the tile mode unset; a map is the one form that can carry it.
    if (value.isNumber()) {
        const double s = parseDouble(value, 0.0);
        return Blur{s, s, std::nullopt};
    }
    if (const List* list = value.ifList()) {
        if (list->empty()) return Blur{};
        const double x = parseDouble((*list)[0], 0.0);
        // [4] gives (4, 4) and [4, 2] gives (4, 2); further elements are ignored.
        const double y = list->size() > 1 ? parseDouble((*list)[1], 0.0) : x;
        return Blur{x, y, std::nullopt};
    }
    if (const Map* map = value.ifMap())
        return Blur{parseDouble(map->get("sigma_x"), 0.0), parseDouble(map->get("sigma_y"), 0.0),
                    parseTileMode(map->get("tile_mode"))};
    return Blur{};
}

std::optional<ColorFilter> getColorFilter(const Control& c, std::string_view name, const ThemeColors* theme) {
    return parseColorFilter(c.get(name), theme);
}

std::optional<Blur> getBlur(const Control& c, std::string_view name) { return parseBlur(c.get(name)); }

}  // namespace qm
