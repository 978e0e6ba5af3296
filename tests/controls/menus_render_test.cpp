// Popup menus and segmented controls in a real window: choices, write-back and validation.

#include <gtest/gtest.h>

#include "parsers/icon_table.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {



class MenusTest : public ::testing::Test {
protected:
    void SetUp() override { registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts")); }
    RenderHarness h{{400, 300}};
};

TEST_F(MenusTest, PopupMenuChoiceAndDismissal) {
    // The divider is an item without content. It takes a place and height in the menu, so the
    // click positions below must allow for it.
    h.show(alone(ctl("PopupMenuButton", 1,
                     {{"on_open", true}, {"on_select", true}, {"on_cancel", true},
                      {"items", List{ctl("PopupMenuItem", 2, {{"content", "First"}, {"on_click", true}}),
                                     ctl("PopupMenuItem", 3),  // a divider
                                     ctl("PopupMenuItem", 4, {{"content", "Checked"}, {"checked", true}, {"on_click", true}})}}})));
    h.frame();
    EXPECT_EQ(h.geometry(1).size(), QSizeF(40, 40));

    // The menu opens over the button: 8 of padding, then 48 per item and 16 for the divider.
    h.click(1);
    // This is y = 96. The third entry spans 72 to 120, after 8 of padding, 48 for the first item
    // and 16 for the divider, so the click hits its middle.
    h.clickAt({40, 8 + 48 + 16 + 24});
        // The order matters: the button reports the opening and the choice, then the item reports
        // its click. "select" carries the item's id as a string. The checked item sends its new
        // state, false, since it was checked before.
        EXPECT_EQ(sent(h), (Sent{{1, "open", Value()}, {1, "select", Value("4")}, {4, "click", Value(false)}}));

    h.clearSent();
    h.click(1);
    h.clickAt({20, 8 + 24});
    // An item without "checked" has no state to send, so its click carries an empty value.
    EXPECT_EQ(sent(h), (Sent{{1, "open", Value()}, {1, "select", Value("2")}, {2, "click", Value()}}));

    h.clearSent();
    h.click(1);
    h.clickAt({380, 280});  // outside the menu
    h.click(1);             // the menu is gone: the button opens it again
    // The second "open" proves that the menu closed: had it still been up, the last click would
    // have gone to the menu and not to the button.
    EXPECT_EQ(sent(h), (Sent{{1, "open", Value()}, {1, "cancel", Value()}, {1, "open", Value()}}));
}

TEST_F(MenusTest, SegmentedButtonValidation) {
    auto seg = [](std::int64_t id, const char* value, Map extra = {}) {
        Map props{{"value", value}, {"label", value}};
        // Applied after the defaults, so a case can add a property such as "visible" or replace
        // one.
        for (const auto& [k, v] : extra) props.set(k, v);
        return ctl("Segment", id, props);
    };
    struct Case {
        const char* name;
        Map props;
        bool error;
    };
    const List two{seg(2, "a"), seg(3, "b")};
    // Each refused selection has an allowed neighbour that differs in one thing: the empty one
    // passes once "allow_empty_selection" is set, and "a" with "b" passes in multiple mode. A
    // third value fails there because only two segments exist.
    const Case cases[] = {
        {"one selected", {{"segments", two}, {"selected", List{"a"}}}, false},
        {"no visible segment", {{"segments", List{seg(2, "a", {{"visible", false}})}}, {"selected", List{"a"}}}, true},
        {"empty selection not allowed", {{"segments", two}, {"selected", List{}}}, true},
        {"empty selection allowed", {{"segments", two}, {"selected", List{}}, {"allow_empty_selection", true}}, false},
        {"two selected in single mode", {{"segments", two}, {"selected", List{"a", "b"}}}, true},
        {"three of two in multiple mode",
         {{"segments", two}, {"selected", List{"a", "b", "c"}}, {"allow_multiple_selection", true}}, true},
        {"two of two in multiple mode", {{"segments", two}, {"selected", List{"a", "b"}}, {"allow_multiple_selection", true}}, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        h.show(alone(ctl("SegmentedButton", 1, tc.props)));
        h.frame();
        const QRectF g = h.geometry(1);
        // Sampled 2 pixels inside the corner, which the red error box covers and a valid control
        // leaves in another colour.
        EXPECT_EQ(isErrorRed(h.pixel({g.left() + 2, g.top() + 2})), tc.error);
        if (!tc.error) {
            EXPECT_DOUBLE_EQ(g.height(), 40.0);
        }
    }
}

TEST_F(MenusTest, SegmentedButtonWritesTheSelectionBack) {
    struct Case {
        const char* name;
        Map props;
        int clicked;              // segment index
        // No value and an empty list mean different things: std::nullopt expects no event at all,
        // while List{} expects a "change" that reports an empty selection.
        std::optional<List> now;  // empty: nothing changes
    };
    // Without "allow_empty_selection" the last selected segment cannot be taken away, in single or
    // multiple mode. In multiple mode a click adds to the selection, so "a" plus the third segment
    // gives "a", "c".
    const Case cases[] = {
        {"single: another segment", {{"selected", List{"a"}}}, 1, List{"b"}},
        {"single: the selected one stays", {{"selected", List{"a"}}}, 0, std::nullopt},
        {"single with empty allowed: cleared", {{"selected", List{"a"}}, {"allow_empty_selection", true}}, 0, List{}},
        {"multiple: added", {{"selected", List{"a"}}, {"allow_multiple_selection", true}}, 2, List{"a", "c"}},
        {"multiple: the last one stays", {{"selected", List{"a"}}, {"allow_multiple_selection", true}}, 0, std::nullopt},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A copy, because the table is const and the shared properties are added here.
        Map props = tc.props;
        props.set("on_change", true);
        props.set("segments", List{ctl("Segment", 2, {{"value", "a"}, {"label", "Day"}}),
                                   ctl("Segment", 3, {{"value", "b"}, {"label", "Week"}}),
                                   ctl("Segment", 4, {{"value", "c"}, {"label", "Month"}})});
        h.show(alone(ctl("SegmentedButton", 1, props)));
        h.frame();
        // Drops whatever showing the control sent, so that only the click is counted.
        h.clearSent();
        const QRectF g = h.geometry(1);
        // Equal-ish segments: probe well inside the clicked one.
        const double x = g.left() + 14 + tc.clicked * (g.width() / 3.0);
        h.clickAt({x, g.center().y()});
        const auto events = h.events();
        if (!tc.now) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "change");
        EXPECT_EQ(events[0].data, Value(*tc.now));
        // The event alone is not enough: the control's own property must hold the new selection
        // too.
        EXPECT_EQ(h.control(1)->get("selected"), Value(*tc.now));
    }
}

TEST_F(MenusTest, CupertinoSegmentedControls) {
    auto text = [](std::int64_t id, const char* v) { return ctl("Text", id, {{"value", v}}); };
    for (const char* type : {"CupertinoSegmentedButton", "CupertinoSlidingSegmentedButton"}) {
        SCOPED_TRACE(type);
        // One segment leaves nothing to choose between, so a single child gives the error box.
        h.show(alone(ctl(type, 1, {{"controls", List{text(2, "One")}}})));
        h.frame();
        QRectF g = h.geometry(1);
        EXPECT_TRUE(isErrorRed(h.pixel({g.left() + 2, g.top() + 2})));

        h.show(alone(ctl(type, 1, {{"on_change", true}, {"controls", List{text(2, "One"), text(3, "Two"), text(4, "Three")}}})));
        h.frame();
        h.clearSent();
        // The click goes to the label by its id, 4, while the event and the property report its
        // position in the list, 2.
        h.click(4);
        ASSERT_EQ(h.events().size(), 1u);
        EXPECT_EQ(h.events()[0].name, "change");
        EXPECT_EQ(h.events()[0].data, Value(std::int64_t{2}));
        // The fallback is 0, so a property that was never written would fail the check and not
        // pass by chance.
        EXPECT_EQ(h.control(1)->get("selected_index", std::int64_t{0}), 2);
        // Equal segment widths by default: labels centred at equal steps.
        EXPECT_NEAR(h.geometry(3).center().x() - h.geometry(2).center().x(),
                    h.geometry(4).center().x() - h.geometry(3).center().x(), 1.0);

        h.clearSent();
        // Updates the control already shown, so it keeps index 2 selected.
        h.update(1, Map{{"disabled", true}});
        h.frame();
        // Clicks a segment that is not the selected one. On the selected one, silence would prove
        // nothing about being disabled.
        h.click(3);
        EXPECT_TRUE(h.events().empty());
    }
}

}  // namespace
}  // namespace qm
