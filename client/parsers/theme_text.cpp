/*
 * Builds, overrides and blends text styles whose fields are all optional, where an unset field
 * means "no opinion". The scale table drives both the default theme from TextTheme::material3 and
 * the matching of style names. parseTextTheme starts from a base theme, reads each named entry
 * with parseThemeTextStyle and lays it over the base through ThemeTextStyle::merged. lerpTextStyle
 * works field by field on two finished styles and needs no parsing.
 */
#include "parsers/theme_text.h"

#include "parsers/color.h"
#include "parsers/literals.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace qm {
namespace {

// Applied to both the table name and the requested one, so "display_large" and "displayLarge" meet
// as "displaylarge".
std::string foldName(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != '_') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// One row of the type scale. Rows must stand in the order of TextThemeStyle, because
// textThemeStyleName uses the enum value as the row index.
struct Scale {
    TextThemeStyle style;
    std::string_view name;
    double size;
    int weight;
    double height;
    double letterSpacing;
};

// The Material 3 type scale; line heights are the scale's line height over its size.
constexpr Scale kScale[] = {
    {TextThemeStyle::displayLarge, "displayLarge", 57, 400, 1.12, -0.25},
    {TextThemeStyle::displayMedium, "displayMedium", 45, 400, 1.16, 0.0},
    {TextThemeStyle::displaySmall, "displaySmall", 36, 400, 1.22, 0.0},
    {TextThemeStyle::headlineLarge, "headlineLarge", 32, 400, 1.25, 0.0},
    {TextThemeStyle::headlineMedium, "headlineMedium", 28, 400, 1.29, 0.0},
    {TextThemeStyle::headlineSmall, "headlineSmall", 24, 400, 1.33, 0.0},
    {TextThemeStyle::titleLarge, "titleLarge", 22, 400, 1.27, 0.0},
    {TextThemeStyle::titleMedium, "titleMedium", 16, 500, 1.50, 0.15},
    {TextThemeStyle::titleSmall, "titleSmall", 14, 500, 1.43, 0.1},
    {TextThemeStyle::bodyLarge, "bodyLarge", 16, 400, 1.50, 0.5},
    {TextThemeStyle::bodyMedium, "bodyMedium", 14, 400, 1.43, 0.25},
    {TextThemeStyle::bodySmall, "bodySmall", 12, 400, 1.33, 0.4},
    {TextThemeStyle::labelLarge, "labelLarge", 14, 500, 1.43, 0.1},
    {TextThemeStyle::labelMedium, "labelMedium", 12, 500, 1.33, 0.5},
    {TextThemeStyle::labelSmall, "labelSmall", 11, 500, 1.45, 0.5},
};
// Catches a missing or extra row, but not two rows in the wrong order.
static_assert(std::size(kScale) == kTextThemeStyleCount);

// An unset override leaves the field alone, so merging can replace a value but can't clear one.
template <class T>
void take(std::optional<T>& field, const std::optional<T>& over) {
    if (over) field = over;
}

}  // namespace

ThemeTextStyle ThemeTextStyle::merged(const ThemeTextStyle& over) const {
    ThemeTextStyle out = *this;
    take(out.fontFamily, over.fontFamily);
    take(out.size, over.size);
    take(out.weight, over.weight);
    take(out.italic, over.italic);
    take(out.height, over.height);
    take(out.letterSpacing, over.letterSpacing);
    take(out.wordSpacing, over.wordSpacing);
    take(out.color, over.color);
    return out;
}

namespace {

// With both sides set, 10 and 20 at t 0.25 give 12.5. With one side unset there is nothing to
// blend with, so the nearer side is taken as it is, which may mean unset; exactly 0.5 counts as
// `b`.
std::optional<double> lerpNumber(const std::optional<double>& a, const std::optional<double>& b, double t) {
    if (a && b) return *a + (*b - *a) * t;
    return t < 0.5 ? a : b;
}

std::optional<QColor> lerpColor(const std::optional<QColor>& a, const std::optional<QColor>& b, double t) {
    if (!a || !b) return t < 0.5 ? a : b;
    auto mix = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    return QColor::fromRgbF(mix(a->redF(), b->redF()), mix(a->greenF(), b->greenF()), mix(a->blueF(), b->blueF()),
                            mix(a->alphaF(), b->alphaF()));
}

}  // namespace

std::optional<ThemeTextStyle> lerpTextStyle(const std::optional<ThemeTextStyle>& a,
                                            const std::optional<ThemeTextStyle>& b, double t) {
    if (!a && !b) return std::nullopt;
    // A missing side becomes a style with nothing set. If `a` is missing, the result therefore has
    // no fields set until t reaches 0.5, and from then on it carries the fields of `b`.
    const ThemeTextStyle from = a.value_or(ThemeTextStyle{});
    const ThemeTextStyle to = b.value_or(ThemeTextStyle{});
    const ThemeTextStyle& near = t < 0.5 ? from : to;
    // Family, italic and a weight set on one side only keep this copy's value; the lines below
    // overwrite the rest.
    ThemeTextStyle out = near;
    out.size = lerpNumber(from.size, to.size, t);
    out.height = lerpNumber(from.height, to.height, t);
    out.letterSpacing = lerpNumber(from.letterSpacing, to.letterSpacing, t);
    out.wordSpacing = lerpNumber(from.wordSpacing, to.wordSpacing, t);
    out.color = lerpColor(from.color, to.color, t);
    if (from.weight && to.weight) {
        const double w = *from.weight + (*to.weight - *from.weight) * t;
        // Rounds to the nearest hundred: 400 to 700 at t 0.5 is 550, and lround takes 5.5 up to 6,
        // giving 600. The clamp keeps the weight in range when t lies outside 0 to 1.
        out.weight = std::clamp(static_cast<int>(std::lround(w / 100.0)) * 100, 100, 900);
    }
    return out;
}

std::optional<int> parseFontWeight(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "normal") return 400;
    if (key == "bold") return 700;
    // The size test comes first so that the indexing and substr(2) stay within the string. "w450"
    // and "w1000" both fail.
    if (key.size() == 4 && key[0] == 'w' && key[1] >= '1' && key[1] <= '9' && key.substr(2) == "00")
        return (key[1] - '0') * 100;
    return std::nullopt;
}

std::optional<ThemeTextStyle> parseThemeTextStyle(const Value& value, const ThemeColors* theme) {
    const Map* map = expectMap(value, "text style");
    if (!map) return std::nullopt;
    ThemeTextStyle s;
    if (const Value& v = map->get("font_family"); !v.isNull()) s.fontFamily = QString::fromStdString(parseString(v));
    s.size = parseDouble(map->get("size"));
    // Only a string is read as a weight; a number such as 700 leaves the field unset, as does an
    // unknown name.
    if (const std::string* w = map->get("weight").ifString()) s.weight = parseFontWeight(*w);
    s.italic = parseBool(map->get("italic"));
    s.height = parseDouble(map->get("height"));
    s.letterSpacing = parseDouble(map->get("letter_spacing"));
    s.wordSpacing = parseDouble(map->get("word_spacing"));
    // The empty default keeps a missing colour unset, so a merge keeps the base style's colour.
    s.color = parseColor(map->get("color"), theme, std::optional<QColor>());
    return s;
}

std::optional<TextThemeStyle> textThemeStyleFromName(std::string_view name) {
    const std::string key = foldName(name);
    for (const Scale& s : kScale)
        if (foldName(s.name) == key) return s.style;
    return std::nullopt;
}

std::string_view textThemeStyleName(TextThemeStyle style) {
    const auto i = static_cast<std::size_t>(style);
    // The bound check makes count_, or any larger value, give an empty name instead of reading
    // past the table.
    return i < kTextThemeStyleCount ? kScale[i].name : std::string_view{};
}

TextTheme TextTheme::material3(QColor color, std::optional<QString> fontFamily) {
    TextTheme t;
    for (const Scale& s : kScale) {
        // Italic and word spacing are not part of the scale and stay unset.
        ThemeTextStyle& style = t[s.style];
        style.fontFamily = fontFamily;
        style.size = s.size;
        style.weight = s.weight;
        style.height = s.height;
        style.letterSpacing = s.letterSpacing;
        style.color = color;
    }
    return t;
}

std::optional<TextTheme> parseTextTheme(const Value& value, const ThemeColors* theme, const TextTheme& base) {
    const Map* map = expectMap(value, "text_theme");
    if (!map) return std::nullopt;
    TextTheme out = base;
    for (const auto& [key, v] : *map) {
        const std::optional<TextThemeStyle> style = textThemeStyleFromName(key);
        if (!style) continue;
        // Merges onto `out` and not `base`, so if two keys fold to the same style, such as
        // "body_large" and "bodyLarge", their fields add up and the later one in map order wins a
        // clash.
        if (std::optional<ThemeTextStyle> parsed = parseThemeTextStyle(v, theme))
            out[*style] = out[*style].merged(*parsed);
    }
    return out;
}

}  // namespace qm
