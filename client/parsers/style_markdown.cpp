/*
 * Builds the markdown style sheet in layers and, separately, reads the code highlighting theme.
 * The sheet starts from theme defaults; then the theme's markdown map, overlaid with the caller's
 * map, is read by joining each element name in the tables below with a suffix such as "_padding".
 * Those tables therefore decide which keys are recognised, and other keys are ignored apart from
 * the few read by name at the end.
 */
#include "parsers/style_markdown.h"

#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"

#include <array>

namespace qm {

namespace {

// Each name here gets the body style in the base sheet and has its "_text_style" key read. The
// array size must match the list: too small does not compile, and too large adds empty names that
// would be processed as elements.
constexpr std::array<std::string_view, 16> kTextElements = {
    "a", "p", "code", "h1", "h2", "h3", "h4", "h5", "h6", "em", "strong", "del", "blockquote", "img", "checkbox",
    "list_bullet"};
constexpr std::array<std::string_view, 2> kTableTextElements = {"table_head", "table_body"};
constexpr std::array<std::string_view, 12> kPaddingElements = {
    "p", "h1", "h2", "h3", "h4", "h5", "h6", "list_bullet", "table", "table_cells", "blockquote", "codeblock"};
constexpr std::array<std::string_view, 4> kDecorationElements = {"table_cells", "blockquote", "codeblock",
                                                                 "horizontal_rule"};
constexpr std::array<std::string_view, 11> kAlignmentElements = {
    "blockquote", "codeblock", "h1", "h2", "h3", "h4", "h5", "h6", "text", "ordered_list", "unordered_list"};

BoxDecoration roundedBox(QColor color, double radius) {
    BoxDecoration d;
    d.color = color;
    d.borderRadius = BorderRadius::circular(radius);
    return d;
}

}  // namespace

std::string markdownCodeClass(std::string_view key) {
    if (key == "class_name") return "class";
    // Both special keys have to be caught before the replacement, which would turn them into
    // "class-name" and "built-in". An ordinary key such as "template_tag" becomes "template-tag".
    if (key == "built_in") return std::string(key);
    std::string out(key);
    for (char& c : out)
        if (c == '_') c = '-';
    return out;
}

std::optional<MarkdownCodeTheme> parseMarkdownCodeTheme(const Value& value, const ThemeColors* theme,
                                                        const std::function<bool(std::string_view)>& isBuiltinTheme) {
    if (value.isNull()) return std::nullopt;
    MarkdownCodeTheme out;
    if (const std::string* name = value.ifString()) {
        const std::string lower = asciiLower(*name);
        // The callback is asked with the lower-case name. An empty callback makes every name
        // unknown, since calling an empty std::function would throw. Unknown names still return a
        // theme, an empty one, so the caller can tell them from a null value.
        if (isBuiltinTheme && isBuiltinTheme(lower)) out.builtinName = lower;
        return out;
    }
    const Map* map = expectMap(value, "code theme");
    for (const auto& [key, raw] : *map)
        if (std::optional<TextStyle> style = parseTextStyle(raw, theme))
            out.styles.emplace_back(markdownCodeClass(key), std::move(*style));
    return out;
}

MarkdownStyleSheet markdownStyleSheetFromTheme(const Theme& theme) {
    MarkdownStyleSheet s;
    const TextStyle body = TextStyle::fromTheme(theme.textTheme[TextThemeStyle::bodyMedium]);
    // The loops must run before the adjustments below, which change single fields of the copied
    // body style and would otherwise be overwritten. Headings are not adjusted, so they look like
    // body text until a style is given.
    for (std::string_view e : kTextElements) s.textStyles[std::string(e)] = body;
    for (std::string_view e : kTableTextElements) s.textStyles[std::string(e)] = body;
    s.textStyles["a"].color = theme.colorScheme.primary;
    s.textStyles["code"].fontFamily = QString("monospace");
    s.textStyles["em"].italic = true;
    s.textStyles["strong"].weight = 700;
    s.textStyles["del"].decoration = TextDecoration{static_cast<std::uint8_t>(TextDecorationLine::LineThrough)};
    s.textStyles["table_head"].weight = 600;

    s.paddings["list_bullet"] = EdgeInsets{0, 0, 4, 0};
    s.paddings["table"] = EdgeInsets{0, 0, 0, 4};
    s.paddings["table_cells"] = EdgeInsets::symmetric(16, 8);
    s.paddings["blockquote"] = EdgeInsets::all(8);
    s.paddings["codeblock"] = EdgeInsets::all(8);

    s.decorations["blockquote"] = roundedBox(theme.colorScheme.surfaceContainerHigh, 4);
    s.decorations["codeblock"] = roundedBox(theme.cardColor, 2);
    BoxDecoration rule;
    Border top;
    // The rule is just a top border of width 5 on a box without a fill.
    top.top = BorderSide{theme.dividerColor, 5.0, BorderStyle::Solid, -1.0};
    rule.border = top;
    s.decorations["horizontal_rule"] = rule;
    return s;
}

MarkdownStyleSheet parseMarkdownStyleSheet(const Value& value, const Theme& theme) {
    MarkdownStyleSheet s = markdownStyleSheetFromTheme(theme);
    // A copy, so laying keys over it leaves the theme unchanged.
    Map merged = theme.extensions.markdown.value_or(Map{});
    if (const Map* own = expectMap(value, "markdown style sheet"))
        for (const auto& [key, v] : *own)
            if (!v.isNull()) merged.set(key, v);
    const ThemeColors* colors = theme.colors();

    // Keys are replaced whole before this merge. If the theme's map sets a weight in
    // "p_text_style" and the caller's sets only italic, the weight is gone and italic alone lands
    // on the base style. Fields the style leaves unset keep the base value.
    const auto readStyle = [&](std::string_view element) {
        if (auto style = parseTextStyle(merged.get(std::string(element) + "_text_style"), colors)) {
            TextStyle& base = s.textStyles[std::string(element)];
            base = base.merged(*style);
        }
    };
    for (std::string_view e : kTextElements) readStyle(e);
    for (std::string_view e : kTableTextElements) readStyle(e);
    for (std::string_view e : kPaddingElements)
        if (auto p = parseEdgeInsets(merged.get(std::string(e) + "_padding"))) s.paddings[std::string(e)] = *p;
    // A given decoration drops the base one completely: a "blockquote_decoration" with only a
    // border also loses the default fill and rounding, so both have to be repeated.
    for (std::string_view e : kDecorationElements)
        if (auto d = parseBoxDecoration(merged.get(std::string(e) + "_decoration"), colors))
            s.decorations[std::string(e)] = *d;
    // The base sheet sets no alignments, so an element without a valid key has no entry in the
    // map.
    for (std::string_view e : kAlignmentElements)
        if (auto a = parseWrapAlignment(merged.get(std::string(e) + "_alignment"), std::nullopt))
            s.alignments[std::string(e)] = *a;
    s.blockSpacing = parseDouble(merged.get("block_spacing"), 8.0);
    s.listIndent = parseDouble(merged.get("list_indent"), 24.0);
    s.tableHeadAlign = parseTextAlign(merged.get("table_head_text_align"), TextAlign::Center).value_or(TextAlign::Center);
    return s;
}

}  // namespace qm
