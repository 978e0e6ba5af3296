#pragma once
// Colour values: hexadecimal forms, named colours, theme roles and an opacity suffix.

#include "parsers/theme_colors.h"
#include "protocol/value.h"

#include <QColor>

#include <optional>
#include <string_view>

namespace qm {

// A colour text: "#rgb", "#argb", "#rrggbb", "#aarrggbb" (alpha first), the same after
// "0x", or a name (theme role, plain, swatch with optional shade, iOS system, accent),
// optionally followed by "," and an opacity ("red,0.5"). Empty when nothing matches.
std::optional<QColor> parseColor(std::string_view text, const ThemeColors* theme = nullptr);
// Same, for a raw property value: null gives the default; other values are read by their text.
std::optional<QColor> parseColor(const Value& value, const ThemeColors* theme, std::optional<QColor> defaultValue);
QColor parseColor(const Value& value, const ThemeColors* theme, QColor defaultValue);

// The same colour text reader under the name other code knows it by.
struct HexColor {
    static std::optional<QColor> fromString(std::string_view text, const ThemeColors* theme = nullptr) {
        return parseColor(text, theme);
    }
};

// Only the hexadecimal part ("ff0000", "8abc"); empty when malformed.
std::optional<QColor> parseHexColor(std::string_view digits);
// Only the name lookups (no opacity, no hexadecimal).
std::optional<QColor> namedColor(std::string_view name, const ThemeColors* theme = nullptr);

// The colour with its alpha replaced by `opacity` (clamped to 0..1).
QColor withOpacity(QColor color, double opacity);

// Whether `name` (any case) is one of the colour roles a theme provides.
bool isThemeColorRole(std::string_view name);

}  // namespace qm
