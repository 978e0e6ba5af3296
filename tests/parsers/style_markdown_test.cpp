/*
 * Checks that Markdown settings turn into an extension choice, a code theme and a style sheet. The
 * smaller lookups show what an unknown name or a null value gives. The style sheet test follows
 * the layers from bottom to top: values derived from the app theme, the theme's own Markdown keys,
 * then the keys of the control.
 */
#include "parsers/style_markdown.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Markdown, ExtensionSetAndCodeTheme) {
    EXPECT_EQ(parseMarkdownExtensionSet(Value("GITHUBWEB")), MarkdownExtensionSet::GitHubWeb);
    EXPECT_EQ(parseMarkdownExtensionSet(Value("fancy"), MarkdownExtensionSet::CommonMark), MarkdownExtensionSet::CommonMark);

    // The underscore becomes a hyphen in meta-keyword, but built_in keeps it and class_name
    // shortens to class.
    const struct {
        const char* key;
        const char* cls;
    } classes[] = {{"class_name", "class"}, {"built_in", "built_in"}, {"meta_keyword", "meta-keyword"}, {"string", "string"}};
    for (const auto& c : classes) EXPECT_EQ(markdownCodeClass(c.key), c.cls);

    // Accepts lower-case names only, so Monokai-Sublime is found only if the parser lowers the
    // name before asking.
    const auto known = [](std::string_view name) { return name == "monokai-sublime" || name == "a11y-dark"; };
    EXPECT_EQ(parseMarkdownCodeTheme("Monokai-Sublime", nullptr, known)->builtinName, "monokai-sublime");
    // An unknown name gives a theme without styles, while a null value gives no theme at all.
    EXPECT_TRUE(parseMarkdownCodeTheme("no-such-theme", nullptr, known)->empty());
    EXPECT_FALSE(parseMarkdownCodeTheme(Value(), nullptr, known));
    const MarkdownCodeTheme custom = *parseMarkdownCodeTheme(
        Map{{"class_name", Map{{"color", "red"}}}, {"keyword", Value()}, {"meta_string", Map{{"italic", true}}}}, nullptr, known);
    ASSERT_EQ(custom.styles.size(), 2u);  // the entry without a style is dropped
    EXPECT_EQ(custom.styles[0].first, "class");
    EXPECT_EQ(custom.styles[0].second.color, QColor(0xF4, 0x43, 0x36));
    EXPECT_EQ(custom.styles[1].first, "meta-string");
}

TEST(Markdown, StyleSheetOverThemeBase) {
    Theme theme = parseTheme(Value(), Brightness::Light);
    const MarkdownStyleSheet base = markdownStyleSheetFromTheme(theme);
    EXPECT_EQ(base.textStyles.at("a").color, theme.colorScheme.primary);
    EXPECT_EQ(base.textStyles.at("code").fontFamily, QString("monospace"));
    EXPECT_EQ(base.textStyles.at("strong").weight, 700);
    EXPECT_EQ(base.textStyles.at("table_head").weight, 600);
    EXPECT_EQ(base.paddings.at("list_bullet"), (EdgeInsets{0, 0, 4, 0}));
    EXPECT_EQ(base.paddings.at("table_cells"), EdgeInsets::symmetric(16, 8));
    EXPECT_EQ(base.decorations.at("codeblock").borderRadius, BorderRadius::circular(2));
    EXPECT_EQ(base.decorations.at("horizontal_rule").border->top.width, 5.0);
    EXPECT_EQ(base.tableHeadAlign, TextAlign::Center);

    // The theme's sheet sits under the control's own keys.
    theme.extensions.markdown = Map{{"block_spacing", 4}, {"h1_text_style", Map{{"size", 40}}}};
    // Three layers meet here. The theme's block_spacing of 4 survives because the control does not
    // set it, but its h1 size of 40 is lost: a style map from the control replaces the theme's map
    // for that key before the result is merged onto the base.
    const MarkdownStyleSheet sheet = parseMarkdownStyleSheet(
        Map{{"h1_text_style", Map{{"color", "red"}}},
            {"em_text_style", Map{{"weight", "bold"}}},
            {"p_padding", 2},
            {"h2_alignment", "center"},
            {"table_head_text_align", "left"},
            {"list_indent", 30}},
        theme);
    EXPECT_EQ(sheet.blockSpacing, 4.0);
    EXPECT_FALSE(sheet.textStyles.at("h1").size == 40.0);  // the control's map replaces the theme's key
    EXPECT_EQ(sheet.textStyles.at("h1").color, QColor(0xF4, 0x43, 0x36));
    EXPECT_EQ(sheet.textStyles.at("em").italic, true);  // merged onto the base style
    EXPECT_EQ(sheet.textStyles.at("em").weight, 700);
    EXPECT_EQ(sheet.paddings.at("p"), EdgeInsets::all(2));
    EXPECT_EQ(sheet.alignments.at("h2"), WrapAlignment::Center);
    EXPECT_EQ(sheet.tableHeadAlign, TextAlign::Left);
    EXPECT_EQ(sheet.listIndent, 30.0);
}

}  // namespace
}  // namespace qm
