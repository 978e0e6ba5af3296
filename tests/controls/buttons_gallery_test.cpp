// The buttons gallery's page rendered whole: every control shows (no error box, nothing
// outside the window, no two controls of a row overlapping). The frame is written to
// buttons_gallery.png in the build directory for a look by eye.

#include <gtest/gtest.h>

#include "parsers/icon_table.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Six rows of controls go into one window with consecutive ids starting at 10. After a single
// frame, the closing loop walks that same id range and checks each control's rectangle, one corner
// pixel and its left neighbour. The running ids tie the two halves together: the loop needs no
// list of controls, and id - 1 is the control built just before. The screenshot is taken from the
// same frame that the checks read.
TEST(ButtonsGalleryTest, EveryControlShows) {
    RenderHarness h({760, 640});  // first: the fonts need its application
    registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts"));
    // Only controls the final loop has to measure draw from this counter. Container and column use
    // 1 and 2, rows start at 500 and nested children at 900, so the ranges stay apart.
    std::int64_t next = 10;
    std::vector<List> rows;
    // Appends to the last row, so a row must have been started before the first call. It sets
    // on_click on whatever it adds, the disabled button included; controls that need other
    // handlers are pushed directly.
    auto add = [&](const char* type, Map props) {
        props.set("on_click", true);
        rows.back().push_back(ctl(type, next++, std::move(props)));
    };
    rows.emplace_back();
    add("Button", {{"content", "Elevated"}});
    add("FilledButton", {{"content", "Filled"}});
    add("FilledTonalButton", {{"content", "Tonal"}});
    add("OutlinedButton", {{"content", "Outlined"}});
    add("TextButton", {{"content", "Text"}});
    rows.emplace_back();
    add("Button", {{"content", "Add"}, {"icon", icon("add")}});
    add("FilledButton", {{"content", "Send"}, {"icon", icon("send")}});
    add("OutlinedButton", {{"content", "Upload"}, {"icon", icon("upload")}});
    add("TextButton", {{"content", "Share"}, {"icon", icon("share")}});
    add("FilledButton", {{"content", "Disabled"}, {"icon", icon("block")}, {"disabled", true}});
    rows.emplace_back();
    add("IconButton", {{"icon", icon("favorite_border")}});
    add("IconButton", {{"icon", icon("favorite_border")}, {"selected_icon", icon("favorite")}, {"selected", true}});
    add("FilledIconButton", {{"icon", icon("add")}});
    add("FilledTonalIconButton", {{"icon", icon("edit")}});
    add("OutlinedIconButton", {{"icon", icon("delete")}});
    add("FloatingActionButton", {{"icon", icon("add")}});
    add("FloatingActionButton", {{"icon", icon("edit")}, {"mini", true}});
    add("FloatingActionButton", {{"icon", icon("navigation")}, {"content", "Navigate"}});
    rows.emplace_back();
    add("CupertinoButton", {{"content", "Plain"}});
    add("CupertinoFilledButton", {{"content", "Filled"}});
    add("CupertinoTintedButton", {{"content", "Tinted"}});
    // The menu item's id lies outside the counted range, so the loop never asks for its geometry.
    add("PopupMenuButton", {{"items", List{ctl("PopupMenuItem", 900, {{"content", "Rename"}})}}});
    rows.emplace_back();
    rows.back().push_back(ctl("Chip", next++, {{"label", "Tomato"}, {"on_select", true}, {"selected", true}}));
    rows.back().push_back(ctl("Chip", next++, {{"label", "Basil"}, {"on_select", true}, {"on_delete", true}}));
    rows.back().push_back(ctl("Chip", next++, {{"label", "Garlic"}, {"leading", ctl("Icon", 901, {{"icon", icon("eco")}})}, {"on_click", true}}));
    rows.back().push_back(ctl("Chip", next++, {{"label", "Disabled"}, {"disabled", true}}));
    rows.emplace_back();
    // The selection is a list of segment values: "week" matches the value of the second segment,
    // not its label or id.
    rows.back().push_back(ctl("SegmentedButton", next++,
                              {{"selected", List{"week"}},
                               {"segments", List{ctl("Segment", 902, {{"value", "day"}, {"label", "Day"}}),
                                                 ctl("Segment", 903, {{"value", "week"}, {"label", "Week"}}),
                                                 ctl("Segment", 904, {{"value", "month"}, {"label", "Month"}, {"icon", icon("calendar_month")}})}}}));
    rows.back().push_back(ctl("CupertinoSlidingSegmentedButton", next++,
                              {{"controls", List{ctl("Text", 905, {{"value", "One"}}), ctl("Text", 906, {{"value", "Two"}}),
                                                 ctl("Text", 907, {{"value", "Three"}})}}}));
    rows.back().push_back(ctl("CupertinoSegmentedButton", next++, {{"selected_index", 1},
                              {"controls", List{ctl("Text", 908, {{"value", "A"}}), ctl("Text", 909, {{"value", "B"}})}}}));

    List lines;
    std::int64_t rowId = 500;
    for (auto& r : rows) lines.push_back(ctl("Row", rowId++, {{"spacing", 12}, {"controls", r}}));
    h.show(ctl("Container", 1, {{"padding", 24}, {"bgcolor", "white"},
                                {"content", ctl("Column", 2, {{"spacing", 20}, {"controls", lines}})}}));
    h.frame();
    h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/buttons_gallery.png"));

    // Must match the size given to the harness, or the containment check measures against the
    // wrong window.
    const QRectF window(0, 0, 760, 640);
    // next is one past the last id handed out: 29 controls leave it at 39, so ids 10 to 38 are
    // checked.
    for (std::int64_t id = 10; id < next; ++id) {
        SCOPED_TRACE(id);
        const QRectF g = h.geometry(id);
        // Fatal, because the corner pixel and neighbour checks mean nothing for an empty
        // rectangle.
        ASSERT_FALSE(g.isEmpty());
        EXPECT_TRUE(window.contains(g));
        // The error box's red would show at its corner.
        const QColor corner = h.pixel({g.left() + 2, g.top() + 2});
        EXPECT_FALSE(std::abs(corner.red() - 0xF4) <= 4 && std::abs(corner.green() - 0x43) <= 4 &&
                     std::abs(corner.blue() - 0x36) <= 4);
        // Equal tops stand for "same row". This skips the step from one row to the next, such as
        // 14 to 15, where the new control starts at the left again. Touching edges pass.
        if (id > 10 && h.geometry(id - 1).top() == g.top()) {
            EXPECT_GE(g.left(), h.geometry(id - 1).right());
        }
    }
}

}  // namespace
}  // namespace qm
