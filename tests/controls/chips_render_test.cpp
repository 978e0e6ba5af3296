// Chips in a real window: selection write-back, events, the delete icon and error boxes.

#include <gtest/gtest.h>

#include "parsers/icon_table.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {


// Clicks a chip in a 400 by 300 window and compares what it sends and draws with what its
// properties call for. The harness is a member, so it is already built when SetUp registers the
// icon fonts. The tests show a control tree and render a frame before they read geometry, then
// click and read back events, property updates or pixels. Sent events pile up over successive
// clicks, so a test that reuses the window for several cases clears them before each click.
class ChipsTest : public ::testing::Test {
protected:
    void SetUp() override { registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts")); }
    RenderHarness h{{400, 300}};
};

TEST_F(ChipsTest, SelectTogglesAndWritesBack) {
    h.show(alone(ctl("Chip", 1, {{"label", "Tomato"}, {"on_select", true}})));
    h.frame();
    EXPECT_DOUBLE_EQ(h.geometry(1).height(), 32.0);
    const double unselectedWidth = h.geometry(1).width();
    h.click(1);
    // The fallback is the opposite of the expected value, here and after the second click, so a
    // property that was not written back fails the check.
    EXPECT_TRUE(h.control(1)->get("selected", false));
    // The check mark now leads the label.
    EXPECT_GT(h.geometry(1).width(), unselectedWidth);
    h.click(1);
    EXPECT_FALSE(h.control(1)->get("selected", true));

    const auto events = h.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "select");
    EXPECT_EQ(events[0].data, Value(true));
    EXPECT_EQ(events[1].data, Value(false));
    const auto updates = h.updates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].id, 1);
    EXPECT_EQ(updates[0].props.get("selected"), Value(true));

    // The backend's change wins over the chip's own state.
    h.update(1, Map{{"selected", true}});
    // The second click left the chip unselected, so a wide chip here can only come from this
    // update.
    h.frame();
    EXPECT_GT(h.geometry(1).width(), unselectedWidth);
}

TEST_F(ChipsTest, EventsAndErrorBoxes) {
    struct Case {
        const char* name;
        Map props;
        std::vector<std::string> sent;  // after a click at the chip's centre
        bool error = false;
    };
    const Case cases[] = {
        {"click", {{"label", "a"}, {"on_click", true}}, {"click"}},
        {"no handler", {{"label", "a"}}, {}},
        {"disabled", {{"label", "a"}, {"on_click", true}, {"disabled", true}}, {}},
        {"disabled select", {{"label", "a"}, {"on_select", true}, {"disabled", true}}, {}},
        {"both handlers", {{"label", "a"}, {"on_click", true}, {"on_select", true}}, {}, true},
        {"no label", {{"on_click", true}}, {}, true},
        {"invisible label control", {{"label", ctl("Text", 2, {{"value", "x"}, {"visible", false}})}}, {}, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        h.show(alone(ctl("Chip", 1, tc.props)));
        h.frame();
        // Drops the previous case's click, so the names below belong to this case alone.
        h.clearSent();
        const QRectF g = h.geometry(1);
        EXPECT_EQ(isErrorRed(h.pixel({g.left() + 2, g.top() + 2})), tc.error);
        h.click(1);
        std::vector<std::string> names;
        for (const auto& e : h.events()) names.push_back(e.name);
        EXPECT_EQ(names, tc.sent);
    }
}

TEST_F(ChipsTest, DeleteIconShowsOnlyWithAHandler) {
    h.show(alone(ctl("Chip", 1, {{"label", "Delete me"}})));
    h.frame();
    const double plain = h.geometry(1).width();
    h.show(alone(ctl("Chip", 1, {{"label", "Delete me"}, {"on_delete", true}, {"on_click", true}})));
    h.frame();
    const QRectF g = h.geometry(1);
    EXPECT_GT(g.width(), plain + 16);
    h.clickAt({g.right() - 14, g.center().y()});
    // The right-hand click lands on the delete icon and this one on the label. The exact list also
    // shows that pressing the icon does not send "click" as well.
    h.clickAt({g.left() + 20, g.center().y()});
    std::vector<std::string> names;
    for (const auto& e : h.events()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"delete", "click"}));
}

}  // namespace
}  // namespace qm
