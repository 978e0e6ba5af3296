#pragma once
// Text styles, font weights and variations, strut styles, text-theme lookups and text
// selections from property values.
//
// A TextStyle is a set of optional fields: an unset field inherits from the style it is
// merged onto (the enclosing span, the theme's style, the control's default).

#include "core/control.h"
#include "parsers/enums.h"
#include "parsers/theme_colors.h"
#include "parsers/theme_text.h"
#include "parsers/widget_state.h"
#include "protocol/value.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Decoration lines as the wire's bit set: 1 underline, 2 overline, 4 line through.
enum class TextDecorationLine : std::uint8_t { Underline = 1, Overline = 2, LineThrough = 4 };

struct TextDecoration {
    std::uint8_t bits = 0;
    bool has(TextDecorationLine line) const { return (bits & static_cast<std::uint8_t>(line)) != 0; }
    bool operator==(const TextDecoration&) const = default;
};

// One variable-font axis setting ("wght" = 600).
struct FontVariation {
    std::string axis;
    double value = 0.0;
    bool operator==(const FontVariation&) const = default;
};

// Spread and blur style of a box shadow do not apply to glyphs, so they are not kept.
struct TextShadow {
    QColor color = QColor(0, 0, 0);
    QPointF offset;
    double blurRadius = 0.0;
    bool operator==(const TextShadow&) const = default;
};

struct TextStyle {
    std::optional<double> size;
    std::optional<int> weight;  // 100..900
    std::optional<bool> italic;
    std::optional<QString> fontFamily;
    std::optional<std::vector<QString>> fontFamilyFallback;
    std::optional<double> height;  // a multiple of the size
    std::optional<double> letterSpacing;
    std::optional<double> wordSpacing;
    std::optional<QColor> color;
    std::optional<QColor> bgcolor;
    std::optional<TextDecoration> decoration;
    std::optional<TextDecorationStyle> decorationStyle;
    std::optional<QColor> decorationColor;
    std::optional<double> decorationThickness;
    std::optional<std::vector<TextShadow>> shadows;
    // The paint map that draws the glyphs instead of `color`; read by the painting code.
    Value foreground;
    std::optional<TextOverflow> overflow;
    std::optional<TextBaseline> baseline;
    std::optional<std::vector<FontVariation>> variations;
    // false: the style replaces the one it is merged onto instead of filling its gaps.
    bool inherit = true;

    // This style with every field `over` sets replaced; a non-inheriting `over` wins whole.
    TextStyle merged(const TextStyle& over) const;
    // A font for this style, starting from `base` for what is unset.
    QFont toFont(QFont base = QFont()) const;

    static TextStyle fromTheme(const ThemeTextStyle& style);
    bool operator==(const TextStyle&) const = default;
};

// Feeds a renderer's plain style record (fields size, color, weight, italic, family) from a
// parsed style; unset fields keep what `spec` already holds.
template <class Spec>
Spec applyTextStyle(const TextStyle& style, Spec spec) {
    if (style.size) spec.size = *style.size;
    if (style.color) spec.color = *style.color;
    if (style.weight) spec.weight = *style.weight;
    if (style.italic) spec.italic = *style.italic;
    if (style.fontFamily) spec.family = *style.fontFamily;
    return spec;
}

namespace detail {
std::optional<int> parseFontWeightValue(const Value& value);
}
// "normal" 400, "bold" 700, "w100".."w900" (any case); nothing for other values. A
// template so that text arguments keep going to the text overload in theme_text.h.
template <class V>
    requires std::same_as<V, Value>
std::optional<int> parseFontWeight(const V& value) {
    return detail::parseFontWeightValue(value);
}
// A weight text beginning with "w" also sets the variable-font axis "wght" to the number
// after it (0 when unreadable); other values give no variations.
std::vector<FontVariation> parseFontVariations(const Value& value);

// Null gives the default; a map gives the style it describes; another kind throws TypeError.
// Unreadable fields (unknown names, bad numbers or colours) are left unset.
std::optional<TextStyle> parseTextStyle(const Value& value, const ThemeColors* theme,
                                        std::optional<TextStyle> defaultValue = std::nullopt);
std::optional<WidgetStateValue<TextStyle>> parseWidgetStateTextStyle(
    const Value& value, const ThemeColors* theme, std::optional<TextStyle> defaultTextStyle = std::nullopt);

// A style of the text theme by name ("titleLarge", any case); nothing for unknown names.
std::optional<TextStyle> parseTextThemeStyle(const Value& value, const TextTheme& textTheme);

struct StrutStyle {
    std::optional<double> size;
    std::optional<int> weight;
    bool italic = false;
    std::optional<QString> fontFamily;
    std::optional<double> height;
    std::optional<double> leading;  // extra space per line, a multiple of the size
    std::optional<bool> forceStrutHeight;
    bool operator==(const StrutStyle&) const = default;
};

// Null gives nothing; a map the strut it describes; another kind throws TypeError.
std::optional<StrutStyle> parseStrutStyle(const Value& value);

struct TextSelection {
    std::int64_t baseOffset = 0;
    std::int64_t extentOffset = 0;
    TextAffinity affinity = TextAffinity::Downstream;
    bool directional = false;

    std::int64_t start() const { return std::min(baseOffset, extentOffset); }
    std::int64_t end() const { return std::max(baseOffset, extentOffset); }
    // {"base_offset", "extent_offset", "affinity", "directional"}, as events carry it.
    Map toMap() const;
    bool operator==(const TextSelection&) const = default;
};

// Offsets are clamped to 0..textLength. Null gives nothing; another kind throws TypeError.
std::optional<TextSelection> parseTextSelection(const Value& value, std::int64_t textLength);

// ---- accessors on a control ------------------------------------------------------

std::optional<TextStyle> getTextStyle(const Control& c, std::string_view name, const ThemeColors* theme,
                                      std::optional<TextStyle> defaultValue = std::nullopt);
std::optional<WidgetStateValue<TextStyle>> getWidgetStateTextStyle(
    const Control& c, std::string_view name, const ThemeColors* theme,
    std::optional<TextStyle> defaultTextStyle = std::nullopt);
std::optional<StrutStyle> getStrutStyle(const Control& c, std::string_view name = "strut_style");
std::optional<TextSelection> getTextSelection(const Control& c, std::string_view name, std::int64_t textLength);
inline std::optional<TextAlign> getTextAlign(const Control& c, std::string_view name,
                                             std::optional<TextAlign> defaultValue = std::nullopt) {
    return parseTextAlign(c.get(name), defaultValue);
}
inline std::optional<TextOverflow> getTextOverflow(const Control& c, std::string_view name,
                                                   std::optional<TextOverflow> defaultValue = std::nullopt) {
    return parseTextOverflow(c.get(name), defaultValue);
}
inline std::optional<TextCapitalization> getTextCapitalization(
    const Control& c, std::string_view name, std::optional<TextCapitalization> defaultValue = std::nullopt) {
    return parseTextCapitalization(c.get(name), defaultValue);
}

}  // namespace qm
