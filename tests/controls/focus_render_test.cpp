// Keyboard focus across the focusable control families: Tab and Shift+Tab walk them in
// reading order, and the control that has keyboard focus shows a ring around its own
// shape, which hover does not.

#include <gtest/gtest.h>

#include "parsers/icon_table.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Where two frames differ (empty when they do not).
QRect changedArea(const QImage& a, const QImage& b) {
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!colorsNear(a.pixelColor(x, y), b.pixelColor(x, y), 24)) area |= QRect(x, y, 1, 1);
    return area;
}

bool within(const QRect& changed, const QRectF& box) { return changed.isEmpty() || box.contains(QRectF(changed)); }

class FocusTest : public ::testing::Test {
protected:
    // Every control stretched to the full width, as a form column lays them out, so an
    // indicator that follows the widget's box rather than the control's shape shows.
    void showForm() {
        registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts"));
        const List controls{
            ctl("Button", 2, {{"content", "Save"}, {"on_click", true}}),
            ctl("Button", 20, {{"content", "Disabled"}, {"disabled", true}}),
            ctl("TextField", 3, {{"label", "Name"}}),
            ctl("Checkbox", 4, {{"label", "Done"}}),
            ctl("RadioGroup", 5, {{"content", ctl("Row", 50, {{"controls", List{ctl("Radio", 51, {{"value", "a"}, {"label", "A"}}),
                                                                                  ctl("Radio", 52, {{"value", "b"}, {"label", "B"}})}}})}}),
            ctl("Switch", 6, {{"label", "Sync"}}),
            ctl("Slider", 7, {{"value", 0.5}}),
            ctl("Row", 8, {{"controls", List{ctl("Chip", 81, {{"label", "Tomato"}, {"on_click", true}}),
                                              ctl("IconButton", 82, {{"icon", icon("favorite")}}),
                                              ctl("FloatingActionButton", 83, {{"icon", icon("add")}})}}}),
            ctl("ListTile", 9, {{"title", ctl("Text", 90, {{"value", "Profile"}})}, {"on_click", true}}),
            ctl("SegmentedButton", 10, {{"selected", List{"day"}},
                                        {"segments", List{ctl("Segment", 101, {{"value", "day"}, {"label", "Day"}}),
                                                          ctl("Segment", 102, {{"value", "week"}, {"label", "Week"}})}}}),
            ctl("PopupMenuButton", 11, {{"items", List{ctl("PopupMenuItem", 110, {{"content", "Rename"}})}}}),
            // A box with a click handler is a button to the keyboard; the boxes around it are not.
            ctl("Container", 12, {{"height", 40}, {"bgcolor", "#e0e0e0"}, {"border_radius", 8}, {"on_click", true},
                                  {"content", ctl("Text", 120, {{"value", "Open"}})}}),
        };
        h.show(ctl("Container", 1, {{"padding", 16}, {"bgcolor", "white"},
                                    {"content", ctl("Column", 100, {{"spacing", 8}, {"horizontal_alignment", "stretch"},
                                                                    {"controls", controls}})}}));
        h.frame();
    }
    // The controls keyboard focus visits, `n` presses of `key` from where it is.
    std::vector<std::int64_t> walk(int n, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        std::vector<std::int64_t> seen;
        for (int i = 0; i < n; ++i) {
            h.key(Qt::Key_Tab, mods);
            const std::int64_t id = h.focusedControl();
            if (seen.empty() || seen.back() != id) seen.push_back(id);  // a segmented button has a stop per segment
        }
        return seen;
    }
    RenderHarness h{{700, 900}};
};

TEST_F(FocusTest, TabAndShiftTabVisitEveryFocusableControlInReadingOrder) {
    showForm();
    const std::vector<std::int64_t> order{2, 3, 4, 51, 52, 6, 7, 81, 82, 83, 9, 10, 11, 12};
    EXPECT_EQ(walk(15), order);  // the segmented button takes two presses
    const std::vector<std::int64_t> back{11, 10, 9, 83, 82, 81, 7, 6, 52, 51, 4, 3, 2};
    EXPECT_EQ(walk(14, Qt::ShiftModifier), back);
}

TEST_F(FocusTest, EnterAndSpaceClickAFocusedBoxOncePerPress) {
    showForm();
    for (int i = 0; i < 20 && h.focusedControl() != 12; ++i) h.key(Qt::Key_Tab);
    ASSERT_EQ(h.focusedControl(), 12);
    h.clearSent();
    h.key(Qt::Key_Return);
    h.key(Qt::Key_Space);
    h.frame();
    int clicks = 0;
    for (const auto& e : h.events()) clicks += e.target == 12 && e.name == "click";
    EXPECT_EQ(clicks, 2);
}

TEST_F(FocusTest, KeyboardFocusDrawsARingAroundTheControlsShapeOnly) {
    showForm();
    const QImage idle = h.grab();
    // The widest indicator each stop may draw: its shape plus the ring, whatever width
    // the column gave the control.
    const struct {
        std::int64_t id;
        int maxWidth;
    } stops[] = {{2, 0}, {3, 0}, {4, 60}, {51, 60}, {52, 60}, {6, 80}, {7, 40}, {81, 0}, {82, 60}, {83, 70}, {9, 0}, {12, 0}};
    for (const auto& stop : stops) {
        for (int i = 0; i < 20 && h.focusedControl() != stop.id; ++i) h.key(Qt::Key_Tab);
        ASSERT_EQ(h.focusedControl(), stop.id);
        const QImage focused = h.grab();
        const QRect changed = changedArea(idle, focused);
        const QRectF box = h.geometry(stop.id);
        SCOPED_TRACE(stop.id);
        ASSERT_FALSE(changed.isEmpty()) << "no focus indicator";
        EXPECT_LE(changed.width(), stop.maxWidth ? stop.maxWidth : box.width() + 12) << "indicator spans " << changed.width();
        EXPECT_TRUE(box.adjusted(-6, -12, 6, 6).contains(QRectF(changed))) << "indicator outside the control";
        if (stop.id == 4) h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/focus_checkbox.png"));
    }
}

TEST_F(FocusTest, HoverStaysInsideTheButtonWhileKeyboardFocusRingsIt) {
    h.show(ctl("Container", 1, {{"padding", 40}, {"bgcolor", "white"},
                                {"content", ctl("Row", 100, {{"controls", List{ctl("TextButton", 2, {{"content", "Save"}, {"on_click", true}})}}})}}));
    const QImage idle = h.grab();
    const QRectF box = h.geometry(2);
    h.moveMouse(box.center());
    const QRect hovered = changedArea(idle, h.grab());
    EXPECT_TRUE(within(hovered, box)) << "hover drew outside the button";
    // A click does not count as keyboard focus: no ring.
    h.click(2);
    EXPECT_TRUE(within(changedArea(idle, h.grab()), box)) << "a click drew a focus ring";
    h.moveMouse({5, 5});

    h.key(Qt::Key_Tab);
    ASSERT_EQ(h.focusedControl(), 2);
    const QRect ring = changedArea(idle, h.grab());
    h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/focus_button.png"));
    // The ring sits outside the button's shape, on every side.
    EXPECT_LE(ring.left(), box.left() - 3);
    EXPECT_GE(ring.right(), box.right() + 2);
    EXPECT_LE(ring.top(), box.top() - 3);
    EXPECT_GE(ring.bottom(), box.bottom() + 2);
}

}  // namespace
}  // namespace qm
