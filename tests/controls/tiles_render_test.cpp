// Tiles in a real window: Material heights, when a click reaches the backend, and
// expansion tiles and panels opening by hand and from the backend.

#include <gtest/gtest.h>

#include "controls/buttons.h"
#include "parsers/icon_table.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Puts the control in a column with id 100 and no spacing. Controls passed in need other ids; the
// tests here use small numbers. The map is taken by value and moved into the list.
Map aloneUnspaced(Map control) { return ctl("Column", 100, {{"controls", List{std::move(control)}}, {"spacing", 0}}); }

// Reduces the events to their names in the order sent, so a test can compare the whole list,
// including an empty one.
std::vector<std::string> names(const std::vector<RenderHarness::SentEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.name);
    return out;
}

// googletest creates a new fixture for each TEST_F, so every test starts with its own 400 by 400
// window. Within a test, repeated calls to show() use that same window.
class TilesTest : public ::testing::Test {
protected:
    // Loads the icon fonts from the source tree before the test body builds tiles with icons or
    // arrows.
    void SetUp() override { registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts")); }
    RenderHarness h{{400, 400}};
};

TEST_F(TilesTest, ListTileHeightsFollowTheLineCount) {
    struct Case {
        const char* name;
        Map props;
        double height;
    };
    // Icons leave the one-line height at 56, and dense takes 8 off: 56 becomes 48 and 72 becomes
    // 64.
    const Case cases[] = {
        {"one line", {{"title", "Apples"}}, 56},
        {"one line with icons", {{"title", "Apples"}, {"leading", materialIcon("home")}, {"trailing", materialIcon("check")}}, 56},
        {"two lines", {{"title", "Apples"}, {"subtitle", "Fresh"}}, 72},
        {"three lines", {{"title", "Apples"}, {"subtitle", "Fresh"}, {"is_three_line", true}}, 88},
        {"dense", {{"title", "Apples"}, {"dense", true}}, 48},
        {"dense two lines", {{"title", "Apples"}, {"subtitle", "Fresh"}, {"dense", true}}, 64},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        h.show(aloneUnspaced(ctl("ListTile", 1, tc.props)));
        h.frame();
        // Exact on purpose: the heights are fixed by the line count and do not depend on font
        // metrics.
        EXPECT_DOUBLE_EQ(h.geometry(1).height(), tc.height);
        // A bounded width is taken whole.
        EXPECT_DOUBLE_EQ(h.geometry(1).width(), 400.0);
    }
    // In a row the tile takes its natural width instead of failing.
    h.show(ctl("Row", 100, {{"controls", List{ctl("ListTile", 1, {{"title", "Apples"}})}}}));
    h.frame();
    // The lower bound shows that the title got some room, the upper one that the tile did not
    // stretch across the 400 px window.
    EXPECT_GT(h.geometry(1).width(), 40.0);
    EXPECT_LT(h.geometry(1).width(), 200.0);
}

TEST_F(TilesTest, ListTileClicksOnlyWithAHandler) {
    struct Case {
        const char* name;
        Map props;
        std::vector<std::string> sent;
    };
    // A disabled tile stays silent although it has a click handler, and a tile with just a
    // long-press handler sends nothing for a short click.
    const Case cases[] = {
        {"click", {{"on_click", true}}, {"click"}},
        {"no handler", {}, {}},
        {"disabled", {{"on_click", true}, {"disabled", true}}, {}},
        {"long press only", {{"on_long_press", true}}, {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Map props = tc.props;
        props.set("title", "Store");
        h.show(aloneUnspaced(ctl("ListTile", 1, props)));
        h.frame();
        // Cleared after the first frame, so anything sent while the tile is being built is not
        // taken for a result of the click.
        h.clearSent();
        h.click(1);
        EXPECT_EQ(names(h.events()), tc.sent);
    }
}

TEST_F(TilesTest, ExpansionTileTogglesByHandAndFromTheBackend) {
    h.show(aloneUnspaced(ctl("ExpansionTile", 1,
                     {{"title", "More"}, {"on_change", true},
                      {"controls", List{ctl("Text", 2, {{"value", "inside"}})}}})));
    h.frame();
    const double collapsed = h.geometry(1).height();
    EXPECT_DOUBLE_EQ(collapsed, 56.0);
    // While the tile is shut its child has no widget at all, rather than a hidden one.
    EXPECT_EQ(h.widget(2), nullptr);

    h.click(1);
    // Gives the opening animation time to end before the height and the child are checked.
    h.pump(400);
    // The click also writes the new state into the control itself, without any update from the
    // backend.
    EXPECT_TRUE(h.control(1)->get("expanded", false));
    ASSERT_NE(h.widget(2), nullptr);
    EXPECT_GT(h.geometry(1).height(), collapsed + 10);
    auto events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "change");
    // The payload is the bare new state, not a map around it.
    EXPECT_EQ(events[0].data, Value(true));

    // The backend closes it: no event, and the children go once it is shut.
    h.clearSent();
    // The same property the click wrote is now set from outside. The tile has to follow it without
    // sending it back as a change.
    h.update(1, Map{{"expanded", false}});
    h.pump(400);
    EXPECT_DOUBLE_EQ(h.geometry(1).height(), collapsed);
    EXPECT_EQ(h.widget(2), nullptr);
    EXPECT_TRUE(h.events().empty());

    // Clicking the header (not the arrow) opens it again.
    h.clickAt(h.geometry(1).topLeft() + QPointF(40, 28));
    // The click lands 40 px from the left and at y 28, halfway down the 56 px header. Events were
    // cleared before the backend closed the tile, so the single event expected next belongs to
    // this click.
    h.pump(400);
    events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, Value(true));
}

TEST_F(TilesTest, ExpansionPanelToggleSendsItsIndex) {
    // Builds a panel from three ids: the panel, its header text and its body text. The separate
    // header id lets the test click on the header of one chosen panel.
    auto panel = [](std::int64_t id, std::int64_t header, std::int64_t body) {
        return ctl("ExpansionPanel", id, {{"header", ctl("Text", header, {{"value", "Header"}})},
                                          {"content", ctl("Text", body, {{"value", "Body"}})},
                                          {"can_tap_header", true}});
    };
    h.show(aloneUnspaced(ctl("ExpansionPanelList", 1, {{"on_change", true}, {"controls", List{panel(2, 3, 4), panel(5, 6, 7)}}})));
    h.frame();
    const double before = h.geometry(1).height();
    // Control 6 is the header text of the second panel; it reacts because can_tap_header is set.
    h.click(6);
    h.pump(400);
    const auto events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "change");
    // The list sends the event, with the panel's position counted from 0: panel 5 is the second
    // one and gives 1. The whole map is compared, so an added or missing key fails the test.
    EXPECT_EQ(events[0].data, Value(Map{{"index", 1}, {"expanded", true}, {"data", 1}}));
    // The open state is kept on the panel that was clicked, not on the list around it.
    EXPECT_TRUE(h.control(5)->get("expanded", false));
    EXPECT_GT(h.geometry(1).height(), before + 10);
}

TEST_F(TilesTest, RequiredTitlesShowErrorBoxes) {
    for (const char* type : {"CupertinoListTile", "ExpansionTile"}) {
        SCOPED_TRACE(type);
        h.show(aloneUnspaced(ctl(type, 1, {})));
        h.frame();
        // Samples 2 px inside the top left corner, to read the fill of the box rather than its
        // message. Red is then expected near 244 and green near 67.
        const QColor c = h.pixel(h.geometry(1).topLeft() + QPointF(2, 2));
        EXPECT_NEAR(c.red(), 0xF4, 4);
        EXPECT_NEAR(c.green(), 0x43, 4);
    }
}

}  // namespace
}  // namespace qm
