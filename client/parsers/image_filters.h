#pragma once
// Colour filters and blurs applied to images and painted layers.

#include "core/control.h"
#include "parsers/enums.h"
#include "parsers/theme_colors.h"
#include "protocol/value.h"

#include <QColor>

#include <optional>
#include <string_view>

namespace qm {

struct ColorFilter {
    QColor color;
    BlendMode blendMode = BlendMode::SrcIn;
    bool operator==(const ColorFilter&) const = default;
};

// {"color", "blend_mode"}: nothing unless both are present and readable. A value that is
// not a map (null aside) throws TypeError.
std::optional<ColorFilter> parseColorFilter(const Value& value, const ThemeColors* theme);

struct Blur {
    double sigmaX = 0.0;
    double sigmaY = 0.0;
    std::optional<TileMode> tileMode;
    bool operator==(const Blur&) const = default;
};

// Null gives nothing; a number s is (s, s); a list [x, y] (y = x when alone, 0 when empty);
// a map {"sigma_x", "sigma_y", "tile_mode"}; anything else a blur of 0.
std::optional<Blur> parseBlur(const Value& value);

std::optional<ColorFilter> getColorFilter(const Control& c, std::string_view name, const ThemeColors* theme);
std::optional<Blur> getBlur(const Control& c, std::string_view name);
inline std::optional<BlendMode> getBlendMode(const Control& c, std::string_view name,
                                             std::optional<BlendMode> defaultValue = std::nullopt) {
    return parseBlendMode(c.get(name), defaultValue);
}
inline std::optional<BoxFit> getBoxFit(const Control& c, std::string_view name,
                                       std::optional<BoxFit> defaultValue = std::nullopt) {
    return parseBoxFit(c.get(name), defaultValue);
}
inline std::optional<ImageRepeat> getImageRepeat(const Control& c, std::string_view name,
                                                 std::optional<ImageRepeat> defaultValue = ImageRepeat::NoRepeat) {
    return parseImageRepeat(c.get(name), defaultValue);
}
inline std::optional<FilterQuality> getFilterQuality(const Control& c, std::string_view name,
                                                     std::optional<FilterQuality> defaultValue = std::nullopt) {
    return parseFilterQuality(c.get(name), defaultValue);
}

}  // namespace qm
