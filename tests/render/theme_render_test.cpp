// Themes in a real window: the page's theme and control-level themes reach the renderers
// of the controls below them, and only those.

#include <gtest/gtest.h>

#include "parsers/theme.h"
#include "render/items/paint_items.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

std::string str(QColor c) { return c.name(QColor::HexArgb).toStdString(); }

// A light page: a filled button and a text outside, the same two inside a themed container.
struct ThemedPage {
    RenderHarness h{{400, 300}};
    ControlPtr page;

    explicit ThemedPage(Map containerTheme, Map pageTheme = Map{{"color_scheme_seed", "#2196F3"}}) {
        Map container = ctl("Container", 20, {{"content", ctl("Column", 21, {{"controls", List{
                                                   ctl("FilledButton", 22, {{"content", "Inside"}}),
                                                   ctl("Text", 23, {{"value", "Inside"}})}}})}});
        for (const auto& [k, v] : containerTheme) container.set(k, v);
        const Map view = ctl("View", 2, {{"route", "/"}, {"controls", List{
                                             ctl("FilledButton", 10, {{"content", "Outside"}}),
                                             ctl("Text", 11, {{"value", "Outside"}}), std::move(container)}}});
        page = h.backend().page();
        page->update(Map{{"views", List{view}}, {"theme_mode", "light"},
                         {"theme", std::move(pageTheme)}},
                     true);
        h.root().setControl(page);
        h.frame();
        h.pump(50);
    }

    // The button's fill, probed just inside its left end (past the rounded corner, before the label).
    QColor fill(std::int64_t id) {
        const QRectF r = h.geometry(id);
        return h.pixel({r.left() + r.height() / 2 + 2, r.center().y()});
    }
    TextItem* text(std::int64_t id) {
        ControlWidget* w = h.widget(id);
        return w ? w->findChild<TextItem*>() : nullptr;
    }
    QColor textColor(std::int64_t id) {
        TextItem* t = text(id);
        return t ? t->style().color : QColor();
    }
};

TEST(ControlThemeTest, ContainerThemeReachesOnlyItsSubtree) {
    const Theme light = parseTheme(Value(Map{{"color_scheme_seed", "#2196F3"}}), Brightness::Light);
    const Theme greenDark = parseTheme(Value(Map{{"color_scheme_seed", "#4CAF50"}}), Brightness::Dark);
    Theme redPrimary = light;
    redPrimary.colorScheme.primary = QColor(0xFF, 0, 0);

    struct Case {
        const char* name;
        Map containerTheme;
        QColor insideFill;
        QColor insideText;
    };
    const Case cases[] = {
        // A mode of its own starts afresh from the container's dark map.
        {"dark mode, dark map", Map{{"theme_mode", "dark"}, {"dark_theme", Map{{"color_scheme_seed", "#4CAF50"}}},
                                    {"theme", Map{{"color_scheme_seed", "#FF0000"}}}},
         greenDark.colorScheme.primary, greenDark.colorScheme.onSurface},
        // Without a mode the container's map overrides single parts of the page's theme.
        {"derived from the page", Map{{"theme", Map{{"color_scheme", Map{{"primary", "#FF0000"}}}}}},
         redPrimary.colorScheme.primary, light.colorScheme.onSurface},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemedPage p(c.containerTheme);
        EXPECT_TRUE(near<6>(p.fill(10), light.colorScheme.primary)) << str(p.fill(10));
        EXPECT_TRUE(near<6>(p.fill(22), c.insideFill)) << str(p.fill(22));
        EXPECT_EQ(str(p.textColor(11)), str(light.colorScheme.onSurface));
        EXPECT_EQ(str(p.textColor(23)), str(c.insideText));
    }
}

TEST(ControlThemeTest, ChangingTheControlThemeRebuildsItsSubtree) {
    ThemedPage p(Map{{"theme_mode", "dark"}, {"dark_theme", Map{{"color_scheme_seed", "#4CAF50"}}}});
    const Theme greenDark = parseTheme(Value(Map{{"color_scheme_seed", "#4CAF50"}}), Brightness::Dark);
    // A light mode without a light map: the default light theme.
    const Theme plainLight = parseTheme(Value(), Brightness::Light);
    ASSERT_TRUE(near<6>(p.fill(22), greenDark.colorScheme.primary)) << str(p.fill(22));
    const int outsideBuilds = p.h.widget(10)->buildCount();

    // Only the container notifies; the button inside must still follow the new theme.
    p.h.update(20, Map{{"theme_mode", "light"}});
    p.h.frame();
    EXPECT_TRUE(near<6>(p.fill(22), plainLight.colorScheme.primary)) << str(p.fill(22));
    EXPECT_EQ(str(p.textColor(23)), str(plainLight.colorScheme.onSurface));
    EXPECT_EQ(p.h.widget(10)->buildCount(), outsideBuilds);
}

TEST(ControlThemeTest, ComponentThemesReachButtonsUnderTheirOwnStyle) {
    // The page's filled button theme paints every filled button; a container's theme
    // derived from the page's replaces it below the container only.
    ThemedPage p(Map{{"theme", Map{{"filled_button_theme", Map{{"style", Map{{"bgcolor", "#00FF00"}}}}}}}},
                 Map{{"color_scheme_seed", "#2196F3"},
                     {"filled_button_theme", Map{{"style", Map{{"bgcolor", "#FF00FF"}}}}}});
    EXPECT_TRUE(near<6>(p.fill(10), QColor(0xFF, 0x00, 0xFF))) << str(p.fill(10));
    EXPECT_TRUE(near<6>(p.fill(22), QColor(0x00, 0xFF, 0x00))) << str(p.fill(22));

    // The control's own style wins over the theme's.
    p.h.update(10, Map{{"style", Map{{"bgcolor", "#0000FF"}}}});
    p.h.frame();
    EXPECT_TRUE(near<6>(p.fill(10), QColor(0x00, 0x00, 0xFF))) << str(p.fill(10));
}

TEST(ControlThemeTest, ToggleThemesColourTheirStates) {
    struct Case {
        const char* name;
        Map themeMap;
        Map control;
        QPointF probe;  // from the control's top-left corner
    };
    const Map selectedGreen{{"selected", "#00FF00"}};
    const Case cases[] = {
        {"checkbox fill", Map{{"checkbox_theme", Map{{"fill_color", selectedGreen}}}},
         ctl("Checkbox", 30, {{"value", true}}), {13, 13}},
        {"switch track", Map{{"switch_theme", Map{{"track_color", selectedGreen}}}},
         ctl("Switch", 30, {{"value", true}}), {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderHarness h({400, 300});
        ControlPtr page = h.backend().page();
        Map theme = c.themeMap;
        page->update(Map{{"views", List{ctl("View", 2, {{"route", "/"}, {"controls", List{c.control}}})}},
                         {"theme_mode", "light"}, {"theme", theme}},
                     true);
        h.root().setControl(page);
        h.frame();
        h.pump(50);
        const QPointF at = h.geometry(30).topLeft() + c.probe;
        EXPECT_TRUE(near<6>(h.pixel(at), QColor(0, 0xFF, 0))) << str(h.pixel(at));
    }
}

TEST(ControlThemeTest, PageThemeChangeRecoloursWithoutLayingTextOutAgain) {
    ThemedPage p(Map{});
    const Theme dark = parseTheme(Value(Map{{"color_scheme_seed", "#2196F3"}}), Brightness::Dark);
    TextItem* outside = p.text(11);
    ASSERT_TRUE(outside);
    const int textLayouts = outside->layoutRuns();
    const int columnLayouts = p.h.widget(2)->layoutRuns();

    p.page->update(Map{{"theme_mode", "dark"}}, true);
    p.h.frame();
    p.h.pump(50);
    EXPECT_TRUE(near<6>(p.fill(10), dark.colorScheme.primary)) << str(p.fill(10));
    EXPECT_EQ(str(p.textColor(11)), str(dark.colorScheme.onSurface));
    EXPECT_EQ(p.text(11), outside);
    EXPECT_EQ(outside->layoutRuns(), textLayouts);
    EXPECT_EQ(p.h.widget(2)->layoutRuns(), columnLayouts);
}

}  // namespace
}  // namespace qm
