// Component themes in a real window: cards, dividers, list tiles, progress indicators and
// icons take their look from the page theme's component theme, and a control's own
// property wins over it.

#include <gtest/gtest.h>

#include <functional>

#include "parsers/icon_table.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Shows `control` (id 30) alone on a light page with `theme`.
void showThemed(RenderHarness& h, const Map& theme, Map control) {
    // The tree is page, view, column, then the control under test. The theme is a property of the
    // page, so the control has to be shown below a real page to pick it up.
    const Map view = ctl("View", 2, {{"route", "/"}, {"controls", List{ctl("Column", 3, {{"controls", List{std::move(control)}}})}}});
    ControlPtr page = h.backend().page();
    page->update(Map{{"views", List{view}}, {"theme_mode", "light"}, {"theme", theme}}, true);
    // The page is filled before it becomes the root's control, so theme and control are both in
    // place for the first frame.
    h.root().setControl(page);
    h.frame();
    h.pump(50);
}


// Cases mostly come in pairs: one sets the look through the theme alone, the next keeps the theme
// colour and gives the control another one. The colour found then tells which of the two won.
TEST(ComponentThemeTest, ControlsTakeTheirComponentThemeUnderTheirOwnProperties) {
    const std::int64_t home = iconCode(kMaterialIconSet, "home").value();
    // Fixed content makes the card sizes computable: a margin of 10 gives 120 + 2 * 10 = 140 by 60
    // + 2 * 10 = 80. Without a theme margin the expected 128 by 68 means 4 on each side.
    const Map box{{"content", ctl("Container", 31, {{"width", 120}, {"height", 60}})}};
    // Takes the map by value, so the shared box stays unchanged for the other cases.
    auto with = [](Map m, std::initializer_list<std::pair<const char*, Value>> extra) {
        for (const auto& [k, v] : extra) m.set(k, v);
        return m;
    };
    // Where to look in the control's box; empty: count the colour over the whole box instead.
    using Probe = std::function<QPointF(QRectF)>;
    const Probe centre = [](QRectF r) { return r.center(); };
    const Probe belowCentre = [](QRectF r) { return r.center() + QPointF(0, 2); };
    const Probe leftEdge = [](QRectF r) { return QPointF(r.left() + 4, r.center().y()); };

    struct Case {
        const char* name;
        Map theme;
        Map control;
        Probe probe;
        QColor expected;
        QSizeF size;  // a side of 0 is not checked
    };
    // The vertical divider is measured through its row, which carries id 30. With a space of 30
    // its line is centred at x = 15 and covers 12 to 18, so the probe at 17 again needs the
    // thickness of 6.
    const Case cases[] = {
        {"card colour and margin", Map{{"card_theme", Map{{"color", "#ff0000"}, {"margin", 10}}}},
         ctl("Card", 30, box), centre, kRed, {140, 80}},
        {"card's own colour", Map{{"card_theme", Map{{"color", "#ff0000"}}}},
         ctl("Card", 30, with(box, {{"bgcolor", "#0000ff"}})), centre, kBlue, {128, 68}},
        {"divider colour, thickness and space",
         Map{{"divider_theme", Map{{"color", "#00ff00"}, {"thickness", 6}, {"space", 30}}}},
         ctl("Divider", 30), belowCentre, kGreen, {0, 30}},
        {"divider's own colour", Map{{"divider_theme", Map{{"color", "#00ff00"}, {"thickness", 6}}}},
         ctl("Divider", 30, {{"color", "#0000ff"}}), belowCentre, kBlue, {0, 16}},
        {"vertical divider", Map{{"divider_theme", Map{{"color", "#00ff00"}, {"thickness", 6}, {"space", 30}}}},
         ctl("Row", 30, {{"height", 50}, {"controls", List{ctl("VerticalDivider", 32)}}}),
         [](QRectF r) { return QPointF(r.left() + 17, r.center().y()); }, kGreen, {0, 50}},
        {"tile colour", Map{{"list_tile_theme", Map{{"bgcolor", "#ff0000"}}}},
         ctl("ListTile", 30, {{"title", "Apples"}}), leftEdge, kRed, {0, 56}},
        {"tile's own colour", Map{{"list_tile_theme", Map{{"bgcolor", "#ff0000"}, {"min_height", 80}}}},
         ctl("ListTile", 30, {{"title", "Apples"}, {"bgcolor", "#0000ff"}}), leftEdge, kBlue, {0, 80}},
        {"bar colour and height",
         Map{{"progress_indicator_theme", Map{{"color", "#ff0000"}, {"linear_min_height", 10}}}},
         ctl("ProgressBar", 30, {{"value", 1.0}}), centre, kRed, {0, 10}},
        {"bar's own colour", Map{{"progress_indicator_theme", Map{{"color", "#ff0000"}}}},
         ctl("ProgressBar", 30, {{"value", 1.0}, {"color", "#0000ff"}}), centre, kBlue, {0, 4}},
        {"ring colour and stroke", Map{{"progress_indicator_theme", Map{{"color", "#ff0000"}, {"stroke_width", 8}}}},
         ctl("ProgressRing", 30, {{"value", 1.0}}), Probe{}, kRed, {}},
        {"ring's own colour", Map{{"progress_indicator_theme", Map{{"color", "#ff0000"}}}},
         ctl("ProgressRing", 30, {{"value", 1.0}, {"color", "#0000ff"}}), Probe{}, kBlue, {}},
        {"icon colour and size", Map{{"icon_theme", Map{{"color", "#ff0000"}, {"size", 48}}}},
         ctl("Icon", 30, {{"icon", home}}), Probe{}, kRed, {48, 48}},
        {"icon's own colour and size", Map{{"icon_theme", Map{{"color", "#ff0000"}, {"size", 48}}}},
         ctl("Icon", 30, {{"icon", home}, {"color", "#0000ff"}, {"size", 24}}), Probe{}, kBlue, {24, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps the theme of the one before from leaking in.
        RenderHarness h({400, 300});
        // Fonts need the application the first harness makes.
        static const bool fonts = registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts"));
        ASSERT_TRUE(fonts);
        showThemed(h, c.theme, c.control);
        const QRectF r = h.geometry(30);
        // Probing needs a real box. A failed assertion here leaves the whole test, so the
        // remaining cases do not run.
        ASSERT_FALSE(r.isEmpty());
        if (c.size.width() > 0) {
            EXPECT_DOUBLE_EQ(r.width(), c.size.width());
        }
        if (c.size.height() > 0) {
            EXPECT_DOUBLE_EQ(r.height(), c.size.height());
        }
        if (c.probe) {
            const QColor seen = h.pixel(c.probe(r));
            EXPECT_TRUE(colorsNear(seen, c.expected, 8)) << seen.name().toStdString();
        } else {
            // A glyph or ring covers a good share of its box in the expected colour.
            const QRect area = r.toAlignedRect();
            // The share is a tenth of the box: a 48 by 48 icon on whole pixels has 2304, so more
            // than 230 must match, and a 24 by 24 one needs more than 57.
            EXPECT_GT(countNear(h.grab(), area, c.expected), area.width() * area.height() / 10);
        }
    }
}

}  // namespace
}  // namespace qm
