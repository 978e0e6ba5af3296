/*
 * Parses text styles, strut styles and text selections from protocol values, and combines and
 * applies the styles. An empty optional means "not set" throughout: the parsers leave it for
 * absent keys, merged lets the underlying style show through it, and toFont keeps the base font's
 * setting for it. The get functions at the end fetch a control's property and hand it to the
 * matching parser.
 */
#include "parsers/text_style.h"

#include "parsers/color.h"
#include "parsers/decoration.h"
#include "parsers/literals.h"

#include <QStringList>

namespace qm {

namespace {

// An empty source leaves the target alone, so merging can replace a setting but cannot clear one.
template <class T>
void take(std::optional<T>& into, const std::optional<T>& from) {
    if (from) into = from;
}

// Keeps null apart from an empty string: null is unset, while an empty string is a set value that
// takes part in merging.
std::optional<QString> optionalText(const Value& v) {
    if (v.isNull()) return std::nullopt;
    return QString::fromStdString(parseString(v));
}

}  // namespace

// Lays `over` on top of this style, field by field. A style that does not inherit replaces this
// one entirely, unset fields included. The inherit flag is not merged, so the result keeps this
// style's own. A new field in TextStyle needs a line here, or its override is silently lost.
TextStyle TextStyle::merged(const TextStyle& over) const {
    if (!over.inherit) return over;
    TextStyle out = *this;
    take(out.size, over.size);
    take(out.weight, over.weight);
    take(out.italic, over.italic);
    take(out.fontFamily, over.fontFamily);
    take(out.fontFamilyFallback, over.fontFamilyFallback);
    take(out.height, over.height);
    take(out.letterSpacing, over.letterSpacing);
    take(out.wordSpacing, over.wordSpacing);
    take(out.color, over.color);
    take(out.bgcolor, over.bgcolor);
    take(out.decoration, over.decoration);
    take(out.decorationStyle, over.decorationStyle);
    take(out.decorationColor, over.decorationColor);
    take(out.decorationThickness, over.decorationThickness);
    take(out.shadows, over.shadows);
    // The foreground is a plain Value with null as its unset state, so take() does not fit it.
    if (!over.foreground.isNull()) out.foreground = over.foreground;
    take(out.overflow, over.overflow);
    take(out.baseline, over.baseline);
    take(out.variations, over.variations);
    return out;
}

// Applies the set fields to a copy of `base`. Fields QFont is not given here, such as colour,
// height and shadows, have to be drawn from the style itself.
QFont TextStyle::toFont(QFont base) const {
    if (fontFamily) {
        // setFamilies replaces the whole list, so the main family goes first and the fallbacks
        // follow in order. Fallbacks without a main family have no effect.
        QStringList families{*fontFamily};
        if (fontFamilyFallback)
            for (const QString& f : *fontFamilyFallback) families.append(f);
        base.setFamilies(families);
    }
    // Rounds to whole pixels: 13.5 gives 14 and 13.4 gives 13. QFont needs a pixel size above
    // zero, so 0.3, which rounds to 0, is raised to 1, and sizes of zero or less keep the base
    // size.
    if (size && *size > 0) base.setPixelSize(std::max(1, static_cast<int>(*size + 0.5)));
    // QFont accepts weights from 1 to 1000 only, hence the clamp before the cast.
    if (weight) base.setWeight(static_cast<QFont::Weight>(std::clamp(*weight, 1, 1000)));
    if (italic) base.setItalic(*italic);
    if (letterSpacing) base.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    if (wordSpacing) base.setWordSpacing(*wordSpacing);
    // A set decoration decides all three lines, so it also switches off a line that the base font
    // had and the decoration lacks.
    if (decoration) {
        base.setUnderline(decoration->has(TextDecorationLine::Underline));
        base.setOverline(decoration->has(TextDecorationLine::Overline));
        base.setStrikeOut(decoration->has(TextDecorationLine::LineThrough));
    }
    return base;
}

// Copies just the fields a theme style supplies; the rest, such as decoration and shadows, keep
// their initial state.
TextStyle TextStyle::fromTheme(const ThemeTextStyle& s) {
    TextStyle out;
    out.fontFamily = s.fontFamily;
    out.size = s.size;
    out.weight = s.weight;
    out.italic = s.italic;
    out.height = s.height;
    out.letterSpacing = s.letterSpacing;
    out.wordSpacing = s.wordSpacing;
    out.color = s.color;
    return out;
}

// Only text is read as a weight here; a number or another kind gives nothing.
std::optional<int> detail::parseFontWeightValue(const Value& value) {
    const std::string* s = value.ifString();
    if (!s) return std::nullopt;
    return parseFontWeight(std::string_view(*s));
}

// Text starting with "w" in either case also names a point on the variable weight axis: "w550"
// gives "wght" 550. "bold" gives an empty list.
std::vector<FontVariation> parseFontVariations(const Value& value) {
    const std::string* s = value.ifString();
    if (!s || s->empty() || (s->front() != 'w' && s->front() != 'W')) return {};
    const double weight = readDecimalDouble(std::string_view(*s).substr(1)).value_or(0.0);
    return {FontVariation{"wght", weight}};
}

// The default is used only when no map is given. A map yields a style of its own that is not
// merged with the default, so keys it lacks stay unset.
std::optional<TextStyle> parseTextStyle(const Value& value, const ThemeColors* theme,
                                        std::optional<TextStyle> defaultValue) {
    const Map* map = expectMap(value, "text style");
    if (!map) return defaultValue;
    TextStyle s;
    s.size = parseDouble(map->get("size"));
    // The weight text is read twice: as a static weight and as a possible "wght" axis.
    s.weight = parseFontWeight(map->get("weight"));
    // Stored only when there is an axis value; an empty list would count as set and wipe out the
    // variations of a style it is merged onto.
    if (auto variations = parseFontVariations(map->get("weight")); !variations.empty())
        s.variations = std::move(variations);
    s.italic = parseBool(map->get("italic"));
    s.fontFamily = optionalText(map->get("font_family"));
    // Null names are skipped. An empty list still counts as set, so on a merge it replaces the
    // fallbacks underneath.
    if (const List* fallback = map->get("font_family_fallback").ifList()) {
        std::vector<QString> families;
        for (const Value& f : *fallback)
            if (!f.isNull()) families.push_back(QString::fromStdString(parseString(f)));
        s.fontFamilyFallback = std::move(families);
    }
    s.height = parseDouble(map->get("height"));
    s.letterSpacing = parseDouble(map->get("letter_spacing"));
    s.wordSpacing = parseDouble(map->get("word_spacing"));
    s.color = parseColor(map->get("color"), theme, std::optional<QColor>());
    s.bgcolor = parseColor(map->get("bgcolor"), theme, std::optional<QColor>());
    const std::int64_t bits = parseInt(map->get("decoration"), 0);
    // Only the three low bits are kept: 9 becomes 1, and 8 becomes 0. Zero leaves the decoration
    // unset, so such a style lets an enclosing decoration through instead of removing it.
    const auto known = static_cast<std::uint8_t>(bits & 7);
    if (known != 0) s.decoration = TextDecoration{known};
    s.decorationStyle = parseTextDecorationStyle(map->get("decoration_style"));
    s.decorationColor = parseColor(map->get("decoration_color"), theme, std::optional<QColor>());
    s.decorationThickness = parseDouble(map->get("decoration_thickness"));
    if (const Value& shadow = map->get("shadow"); !shadow.isNull()) {
        // Shadows are parsed as box shadows and cut down to colour, offset and blur radius, the
        // parts a text shadow has.
        std::vector<TextShadow> shadows;
        for (const BoxShadow& b : parseBoxShadows(shadow, theme))
            shadows.push_back({b.color, b.offset, b.blurRadius});
        s.shadows = std::move(shadows);
    }
    // Kept as the raw value, unparsed, so whoever draws the text has to interpret it.
    s.foreground = map->get("foreground");
    s.overflow = parseTextOverflow(map->get("overflow"));
    s.baseline = parseTextBaseline(map->get("text_baseline"));
    return s;
}

// The converter gives each raw value no default of its own; the default style goes to
// getWidgetStateProperty instead.
std::optional<WidgetStateValue<TextStyle>> parseWidgetStateTextStyle(const Value& value, const ThemeColors* theme,
                                                                     std::optional<TextStyle> defaultTextStyle) {
    return getWidgetStateProperty<TextStyle>(
        value, [theme](const Value& raw) { return parseTextStyle(raw, theme); }, std::move(defaultTextStyle));
}

// Looks up a style by its name in the given text theme. A value that is not text, or a name the
// theme does not know, gives nothing.
std::optional<TextStyle> parseTextThemeStyle(const Value& value, const TextTheme& textTheme) {
    const std::string* name = value.ifString();
    if (!name) return std::nullopt;
    const std::optional<TextThemeStyle> which = textThemeStyleFromName(*name);
    if (!which) return std::nullopt;
    return TextStyle::fromTheme(textTheme[*which]);
}

std::optional<StrutStyle> parseStrutStyle(const Value& value) {
    const Map* map = expectMap(value, "strut style");
    if (!map) return std::nullopt;
    StrutStyle s;
    s.size = parseDouble(map->get("size"));
    s.weight = parseFontWeight(map->get("weight"));
    // Italic falls back to a definite false here, whereas parseTextStyle leaves it unset so that
    // it can be inherited.
    s.italic = parseBool(map->get("italic"), false);
    s.fontFamily = optionalText(map->get("font_family"));
    s.height = parseDouble(map->get("height"));
    s.leading = parseDouble(map->get("leading"));
    s.forceStrutHeight = parseBool(map->get("force_strut_height"));
    return s;
}

// The keys are the ones parseTextSelection reads, so a renamed key must change in both.
Map TextSelection::toMap() const {
    return Map{{"base_offset", baseOffset},
               {"extent_offset", extentOffset},
               {"affinity", std::string(enumName(affinity))},
               {"directional", directional}};
}

// Fits the selection to the current text: with length 5, offsets 2 and 9 become 2 and 5. The ends
// are not reordered, so a backward selection keeps its base after its extent.
std::optional<TextSelection> parseTextSelection(const Value& value, std::int64_t textLength) {
    const Map* map = expectMap(value, "text selection");
    if (!map) return std::nullopt;
    // std::clamp is undefined when the upper bound lies below the lower one, so a negative length
    // is raised to 0 first.
    const std::int64_t length = std::max<std::int64_t>(0, textLength);
    TextSelection s;
    s.baseOffset = std::clamp<std::int64_t>(parseInt(map->get("base_offset"), 0), 0, length);
    s.extentOffset = std::clamp<std::int64_t>(parseInt(map->get("extent_offset"), 0), 0, length);
    s.affinity = parseTextAffinity(map->get("affinity"), TextAffinity::Downstream).value_or(TextAffinity::Downstream);
    s.directional = parseBool(map->get("directional"), false);
    return s;
}

std::optional<TextStyle> getTextStyle(const Control& c, std::string_view name, const ThemeColors* theme,
                                      std::optional<TextStyle> defaultValue) {
    return parseTextStyle(c.get(name), theme, std::move(defaultValue));
}

std::optional<WidgetStateValue<TextStyle>> getWidgetStateTextStyle(const Control& c, std::string_view name,
                                                                   const ThemeColors* theme,
                                                                   std::optional<TextStyle> defaultTextStyle) {
    return parseWidgetStateTextStyle(c.get(name), theme, std::move(defaultTextStyle));
}

std::optional<StrutStyle> getStrutStyle(const Control& c, std::string_view name) {
    return parseStrutStyle(c.get(name));
}

// The length must belong to the text the selection will be applied to and use the same units as
// the offsets, since it is the upper bound for both.
std::optional<TextSelection> getTextSelection(const Control& c, std::string_view name, std::int64_t textLength) {
    return parseTextSelection(c.get(name), textLength);
}

}  // namespace qm
