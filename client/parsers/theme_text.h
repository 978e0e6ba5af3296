#pragma once
// The text theme: the fifteen named styles of the Material 3 type scale, and the subset of
// a text style a theme needs to override them.

#include "parsers/theme_colors.h"
#include "protocol/value.h"

#include <QColor>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace qm {

// A text style whose unset fields inherit from the style it is merged onto.
struct ThemeTextStyle {
    std::optional<QString> fontFamily;
    std::optional<double> size;           // logical pixels
    std::optional<int> weight;            // 100..900
    std::optional<bool> italic;
    std::optional<double> height;         // line height as a multiple of the size
    std::optional<double> letterSpacing;  // logical pixels
    std::optional<double> wordSpacing;
    std::optional<QColor> color;

    // This style with every field that `over` sets replaced.
    ThemeTextStyle merged(const ThemeTextStyle& over) const;
    bool operator==(const ThemeTextStyle&) const = default;
};

// The style `t` of the way from `a` to `b` (0 gives a, 1 gives b) for animated theme
// changes: sizes, spacings, heights and colours blend when both sides set them, the weight
// blends in steps of 100, and everything else switches halfway. A missing side contributes
// nothing but its fields' absence.
std::optional<ThemeTextStyle> lerpTextStyle(const std::optional<ThemeTextStyle>& a,
                                            const std::optional<ThemeTextStyle>& b, double t);

// "normal" 400, "bold" 700, "w100" ... "w900"; any case. Empty for anything else.
std::optional<int> parseFontWeight(std::string_view name);

// The theme-relevant keys of a text style map ("size", "weight", "italic", "font_family",
// "height", "letter_spacing", "word_spacing", "color"); colour names resolve against
// `theme`. Null gives nothing; a value that is not a map raises TypeError.
std::optional<ThemeTextStyle> parseThemeTextStyle(const Value& value, const ThemeColors* theme);

enum class TextThemeStyle : std::size_t {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
    count_,
};
inline constexpr std::size_t kTextThemeStyleCount = static_cast<std::size_t>(TextThemeStyle::count_);

// "displayLarge" or "display_large", any case.
std::optional<TextThemeStyle> textThemeStyleFromName(std::string_view name);
std::string_view textThemeStyleName(TextThemeStyle style);  // "displayLarge"

struct TextTheme {
    std::array<ThemeTextStyle, kTextThemeStyleCount> styles{};

    const ThemeTextStyle& operator[](TextThemeStyle s) const { return styles[static_cast<std::size_t>(s)]; }
    ThemeTextStyle& operator[](TextThemeStyle s) { return styles[static_cast<std::size_t>(s)]; }

    // The Material 3 type scale (sizes, weights, line heights, tracking) in `color`, and in
    // `fontFamily` when one is given (the platform's default family otherwise).
    static TextTheme material3(QColor color, std::optional<QString> fontFamily = std::nullopt);

    bool operator==(const TextTheme&) const = default;
};

// `parseTextTheme` of a "text_theme" map: `base` with each style the map names merged with
// the parsed style; unknown keys are ignored. Null gives nothing; a value that is not a map
// raises TypeError.
std::optional<TextTheme> parseTextTheme(const Value& value, const ThemeColors* theme, const TextTheme& base);

}  // namespace qm
