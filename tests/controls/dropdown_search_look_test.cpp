// The look of dropdown menus and search bars in a real window: the page theme's component
// themes under the control's own style properties; and the search view's header, which
// takes over the typing while the view is open.

#include <gtest/gtest.h>

#include <functional>

#include "parsers/icon_table.h"
#include "tests/render/shown_text.h"

namespace qm {
namespace {


// Shows `control` (id 50) at the top of a light page with `theme`.
void showThemed(RenderHarness& h, const Map& theme, Map control) {
    // The zero padding puts the control against the window's left edge, so
    // ExpandedMenuFillsTheWidthLessTheInsets can take its left inset of 20 directly as the field's
    // x.
    const Map view = ctl("View", 2, {{"route", "/"}, {"padding", 0}, {"controls", List{std::move(control)}}});
    ControlPtr page = h.backend().page();
    // The view, the light mode and the theme all go into the page before it becomes the root
    // control, so the first frame is already drawn with the theme.
    page->update(Map{{"views", List{view}}, {"theme_mode", "light"}, {"theme", theme}}, true);
    h.root().setControl(page);
    h.frame();
    h.pump(50);
}

List twoFruits() {
    return List{ctl("DropdownOption", 3, {{"key", "a"}, {"text", "Apple"}}), ctl("DropdownOption", 4, {{"key", "b"}, {"text", "Banana"}})};
}

TEST(DropdownSearchLookTest, ComponentThemesUnderTheControlsOwnProperties) {
    auto dropdown = [](Map extra) {
        Map props{{"options", twoFruits()}, {"width", 200}};
        for (const auto& [k, v] : extra) props.set(std::string(k), v);
        return ctl("Dropdown", 50, props);
    };
    auto search = [](Map extra) {
        Map props{{"bar_hint_text", "Search"}};
        for (const auto& [k, v] : extra) props.set(std::string(k), v);
        return ctl("SearchBar", 50, props);
    };
    // Where to look once the control is shown (and, for menus and views, opened).
    using Probe = std::function<QPointF(RenderHarness&, QRectF)>;
    // The click opens the menu, and the point is then the middle of its first entry: 8 px below
    // the field plus half of a 48 px entry. It stays 20 px short of the right edge, away from the
    // option's text. For a 56 px field at y 0 that is y 88.
    const Probe menu = [](RenderHarness& h, QRectF field) {
        h.clickAt(field.center());
        return QPointF(field.right() - 20, field.bottom() + 8 + 24);
    };
    // One pixel below the top edge lies within the 3 px border of the case that uses this probe,
    // and the middle of the edge avoids the corners.
    const Probe fieldLine = [](RenderHarness&, QRectF field) { return QPointF(field.center().x(), field.top() + 1); };
    const Probe bar = [](RenderHarness&, QRectF b) { return QPointF(b.right() - 30, b.center().y()); };
    const Probe hoveredBar = [](RenderHarness& h, QRectF b) {
        // The pointer rests on the very pixel that is read later, so the bar is still hovered when
        // the colour is taken.
        h.moveMouse({b.right() - 30, b.center().y()});
        return QPointF(b.right() - 30, b.center().y());
    };
    const Probe focusedBar = [](RenderHarness& h, QRectF b) {
        // Qt Quick gives an item active focus only in an active window, so activation is requested
        // before the focus call.
        h.window().requestActivate();
        h.invoke(50, "focus");  // focus alone leaves the view closed
        return QPointF(b.right() - 30, b.center().y());
    };
    const Probe fieldInside = [](RenderHarness&, QRectF field) { return QPointF(field.right() - 60, field.center().y()); };
    const Probe view = [](RenderHarness& h, QRectF b) {
        h.invoke(50, "open_view");
        return QPointF(b.right() - 30, b.top() + 70);  // in a 72-high header, above the divider
    };
    // This point is 28 px below a 72 px header, so it samples the body of the view, where the
    // `view` probe samples the header.
    const Probe viewBelowHeader = [](RenderHarness& h, QRectF b) {
        h.invoke(50, "open_view");
        return QPointF(b.right() - 30, b.top() + 100);
    };
    const Map menuRed{{"dropdown_theme", Map{{"menu_style", Map{{"bgcolor", "#ff0000"}}}}}};
    const Map barRed{{"search_bar_theme", Map{{"bgcolor", "#ff0000"}, {"elevation", 0}}}};
    const Map viewGreen{{"search_view_theme", Map{{"bgcolor", "#00ff00"}, {"header_height", 72}, {"divider_color", "#0000ff"}}}};
    // The probe gets the control's rectangle, does whatever opens or focuses the control, and
    // returns the window point whose pixel must be near `expected`.
    struct Case {
        const char* name;
        Map theme;
        Map control;
        Probe probe;
        QColor expected;
    };
    // Every layer in an override case has its own colour, so a wrong pixel tells which layer won.
    // For the menu, the theme is red, the control's menu_style blue and its bgcolor green; with
    // all three set only green passes.
    const Case cases[] = {
        {"menu from the theme", menuRed, dropdown({}), menu, kRed},
        {"own menu style over the theme", menuRed, dropdown({{"menu_style", Map{{"bgcolor", "#0000ff"}}}}), menu, kBlue},
        {"bgcolor over both", menuRed, dropdown({{"menu_style", Map{{"bgcolor", "#0000ff"}}}, {"bgcolor", "#00ff00"}}), menu, kGreen},
        {"legacy border colour and width", Map{},
         dropdown({{"border_color", "#ff0000"}, {"border_width", 3}}), fieldLine, kRed},
        {"filled field in its own fill colour", Map{}, dropdown({{"filled", true}, {"fill_color", "#00ff00"}}), fieldInside, kGreen},
        {"bar from the theme", barRed, search({}), bar, kRed},
        {"bar overlay while hovered", Map{}, search({{"bar_overlay_color", Map{{"hovered", "#ff0000"}}}}), hoveredBar, kRed},
        {"no hovered overlay on an idle bar", Map{}, search({{"bar_bgcolor", "#0000ff"}, {"bar_overlay_color", Map{{"hovered", "#ff0000"}}}}), bar, kBlue},
        {"bar colour of the focused state", Map{}, search({{"bar_bgcolor", Map{{"focused", "#00ff00"}, {"default", "#0000ff"}}}}), focusedBar, kGreen},
        {"own bar colour over the theme", barRed, search({{"bar_bgcolor", "#0000ff"}}), bar, kBlue},
        {"view colour and header height from the theme", viewGreen, search({}), view, kGreen},
        {"the divider under the taller header", viewGreen, search({}),
         [](RenderHarness& h, QRectF b) {
             // The 72 px header ends at b.top() + 72, so this row must show the blue divider,
             // while the `view` probe 2 px higher must still find green.
             h.invoke(50, "open_view");
             return QPointF(b.right() - 30, b.top() + 72);
         },
         kBlue},
        {"own view colour over the theme", viewGreen, search({{"view_bgcolor", "#ff0000"}}), viewBelowHeader, kRed},
    };
    for (const Case& c : cases) {
        // A fresh window for each case keeps an open menu, a hovered bar or a focused field from
        // leaking into the next one.
        RenderHarness h({400, 400});
        registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts"));
        showThemed(h, c.theme, c.control);
        // The probe must run before the pump, because it may open a menu or a view that has to be
        // on screen when the pixel is read.
        const QPointF at = c.probe(h, h.geometry(50));
        h.pump(50);
        EXPECT_TRUE(colorsNear(h.pixel(at), c.expected, 40)) << c.name << ": " << h.pixel(at).name().toStdString();
    }
}

TEST(DropdownSearchLookTest, ExpandedMenuFillsTheWidthLessTheInsets) {
    RenderHarness h({400, 400});
    registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts"));
    showThemed(h, Map{}, ctl("Dropdown", 50, {{"options", twoFruits()}, {"expand", 1}, {"bgcolor", "#ff0000"},
                                             {"expanded_insets", Map{{"left", 20}, {"right", 40}}}}));
    // Expanded in the view's column, the control takes the height too; the field keeps its own.
    const QRectF field(20, h.geometry(50).top(), 400 - 20 - 40, 56);
    // The field spans x 20 to 360 of the 400 px window. Its rectangle is worked out by hand
    // because the control's own geometry is taller than the field.
    h.clickAt(field.center());
    h.pump(50);
    const double row = field.bottom() + 8 + 24;
    // Red 4 px inside both ends, at x 24 and 356, shows that the menu is as wide as the field and
    // not just as wide as its longest option.
    EXPECT_TRUE(colorsNear(h.pixel({field.left() + 4, row}), kRed, 40));
    EXPECT_TRUE(colorsNear(h.pixel({field.right() - 4, row}), kRed, 40));
    // Beyond the field's edges only the menu's faint shadow.
    EXPECT_FALSE(colorsNear(h.pixel({field.right() + 8, row}), kRed, 40));
    EXPECT_FALSE(colorsNear(h.pixel({field.left() - 8, row}), kRed, 40));
}

TEST(DropdownSearchLookTest, SearchViewHeaderTakesTheTypingAndItsBackArrowCloses) {
    RenderHarness h({400, 400});
    registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts"));
    List suggestions{ctl("Text", 10, {{"value", "Apple"}}), ctl("Text", 11, {{"value", "Apricot"}})};
    showThemed(h, Map{}, ctl("SearchBar", 50, {{"bar_hint_text", "Search"}, {"view_hint_text", "Type a fruit"},
                                              {"controls", suggestions}, {"on_change", true}, {"on_tap", true},
                                              {"view_trailing", List{ctl("Text", 12, {{"value", "Ctrl+K"}})}}}));
    // The bar's rectangle is taken while the view is still closed; the later checks and the click
    // on the back arrow are all measured from it.
    const QRectF bar = h.geometry(50);
    h.window().requestActivate();
    h.click(50);
    h.pump(50);
    // The header covers the bar: its hint, the trailing control, then the suggestions.
    EXPECT_TRUE(shownTextRect(h, "Type a fruit").intersects(bar));
    EXPECT_TRUE(shownTextRect(h, "Ctrl+K").intersects(bar));
    EXPECT_GT(shownTextRect(h, "Apple").top(), bar.bottom());
    h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/search_view.png"));

    h.type("ap");
    EXPECT_EQ(h.control(50)->get("value"), Value("ap"));
    ASSERT_FALSE(h.events().empty());
    // Only the last event is checked, since the click and the first letter may have sent events of
    // their own.
    EXPECT_EQ(h.events().back().name, "change");

    // The back arrow at the header's start closes the view; the bar shows the text.
    h.clearSent();
    h.clickAt({bar.left() + 8 + 20, bar.center().y()});
    h.pump(50);
    // An empty rectangle means the suggestion is no longer drawn, which is how the test knows the
    // view has closed.
    EXPECT_TRUE(shownTextRect(h, "Apple").isEmpty());
    // Closing is silent: the text stays as it was, so no "change" goes out, and the click on the
    // arrow does not count as a tap on the bar.
    EXPECT_TRUE(h.events().empty());
    // No click comes before this letter, so the bar must have kept the keyboard focus, with the
    // caret after "ap", for the value to become "app".
    h.type("p");
    EXPECT_EQ(h.control(50)->get("value"), Value("app"));
}

}  // namespace
}  // namespace qm
