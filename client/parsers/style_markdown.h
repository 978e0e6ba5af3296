#pragma once
// Markdown values: the syntax extension set, the code highlighting theme and the style
// sheet of the rendered elements.

#include "parsers/decoration.h"
#include "parsers/enum_parse.h"
#include "parsers/enums.h"
#include "parsers/geometry.h"
#include "parsers/text_style.h"
#include "parsers/theme.h"
#include "protocol/value.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

QM_PARSED_ENUM(MarkdownExtensionSet, "commonMark,gitHubWeb,gitHubFlavored", CommonMark, GitHubWeb, GitHubFlavored)

// A highlighter theme by name, or token-class styles given by the backend.
struct MarkdownCodeTheme {
    std::optional<std::string> builtinName;  // lower case
    std::vector<std::pair<std::string, TextStyle>> styles;  // highlighter class -> style
    bool empty() const { return !builtinName && styles.empty(); }
    bool operator==(const MarkdownCodeTheme&) const = default;
};

// The highlighter's class for a snake-case key: "class_name" -> "class", "built_in" kept,
// other "_" -> "-".
std::string markdownCodeClass(std::string_view key);

// A name the highlighter knows (`isBuiltinTheme`), or a map of class styles (entries with
// no style dropped); an unknown name gives an empty theme. Null gives nothing.
std::optional<MarkdownCodeTheme> parseMarkdownCodeTheme(const Value& value, const ThemeColors* theme,
                                                        const std::function<bool(std::string_view)>& isBuiltinTheme);

struct MarkdownStyleSheet {
    // By element: "a", "p", "code", "h1".."h6", "em", "strong", "del", "blockquote", "img",
    // "checkbox", "list_bullet", "table_head", "table_body".
    std::map<std::string, TextStyle> textStyles;
    // By element: "p", "h1".."h6", "list_bullet", "table", "table_cells", "blockquote", "codeblock".
    std::map<std::string, EdgeInsets> paddings;
    // "table_cells", "blockquote", "codeblock", "horizontal_rule".
    std::map<std::string, BoxDecoration> decorations;
    // "blockquote", "codeblock", "h1".."h6", "text", "ordered_list", "unordered_list".
    std::map<std::string, WrapAlignment> alignments;
    double blockSpacing = 8.0;
    double listIndent = 24.0;
    TextAlign tableHeadAlign = TextAlign::Center;
    bool operator==(const MarkdownStyleSheet&) const = default;
};

// The base sheet of a theme: body text, links in the primary colour, monospace code, and
// the usual block paddings and decorations.
MarkdownStyleSheet markdownStyleSheetFromTheme(const Theme& theme);

// The theme's markdown extension map with `value`'s keys laid over it, applied to the base
// sheet. Text styles merge onto the base style of their element; the rest replace.
MarkdownStyleSheet parseMarkdownStyleSheet(const Value& value, const Theme& theme);

}  // namespace qm
