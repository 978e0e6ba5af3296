// Context menus in a real window: which button or long press opens which list, choices,
// dismissals and the "open" method.

#include <gtest/gtest.h>

#include "tests/render/render_harness.h"

namespace qm {
namespace {

List items(std::int64_t firstId, std::initializer_list<const char*> labels) {
    List out;
    for (const char* label : labels) out.push_back(ctl("PopupMenuItem", firstId++, {{"content", label}}));
    return out;
}

Map menu(Map extra = {}) {
    Map props{{"content", ctl("Container", 2, {{"width", 200}, {"height", 100}, {"bgcolor", "blue"}})},
              {"on_select", true},
              {"on_dismiss", true},
              {"primary_items", items(10, {"P1"})},
              {"secondary_items", items(20, {"S1", "S2", "S3"})},
              {"tertiary_items", items(30, {"T1"})},
              {"items", items(40, {"M1", "M2"})}};
    for (const auto& [k, v] : extra) props.set(k, v);
    return ctl("Column", 100, {{"controls", List{ctl("ContextMenu", 1, props)}}});
}

Value field(const RenderHarness::SentEvent& e, const char* key) { return e.data.asMap().get(key); }

class ContextMenuTest : public ::testing::Test {
protected:
    RenderHarness h{{400, 400}};
};

TEST_F(ContextMenuTest, ButtonsOpenTheirListsAndChoicesReportIdAndIndex) {
    h.show(menu());
    h.frame();
    h.clickAt({50, 50});  // primary is disabled by default
    EXPECT_TRUE(h.events().empty());

    // Secondary opens its three items at the pointer: 8 of padding, then 48 per item.
    h.clickAt({50, 40}, Qt::RightButton);
    h.clickAt({80, 40 + 8 + 2 * 48 + 24});
    const auto sent = h.events();
    ASSERT_EQ(sent.size(), 1u);
    const auto& select = sent[0];
    EXPECT_EQ(select.name, "select");
    EXPECT_EQ(field(select, "b"), Value("secondary"));
    EXPECT_EQ(field(select, "tr"), Value("down"));
    EXPECT_EQ(field(select, "id"), Value(std::int64_t{22}));
    EXPECT_EQ(field(select, "idx"), Value(std::int64_t{2}));
    EXPECT_EQ(field(select, "ic"), Value(std::int64_t{3}));
    EXPECT_EQ(field(select, "l"), Value(Map{{"x", 50.0}, {"y", 40.0}}));

    // A right click while it is open dismisses it and opens a new one at the new point;
    // the middle button has its own list.
    h.clearSent();
    h.clickAt({20, 20}, Qt::RightButton);
    h.clickAt({150, 60}, Qt::RightButton);
    h.clickAt({150, 60}, Qt::MiddleButton);
    h.clickAt({160, 60 + 8 + 24});
    ASSERT_EQ(h.events().size(), 3u);
    EXPECT_EQ(h.events()[0].name, "dismiss");
    EXPECT_EQ(field(h.events()[0], "l"), Value(Map{{"x", 20.0}, {"y", 20.0}}));
    EXPECT_EQ(field(h.events()[0], "id"), Value());
    EXPECT_EQ(h.events()[1].name, "dismiss");
    EXPECT_EQ(field(h.events()[1], "l"), Value(Map{{"x", 150.0}, {"y", 60.0}}));
    EXPECT_EQ(h.events()[2].name, "select");
    EXPECT_EQ(field(h.events()[2], "b"), Value("tertiary"));
    EXPECT_EQ(field(h.events()[2], "id"), Value(std::int64_t{30}));
}

TEST_F(ContextMenuTest, LongPressTriggerAndEmptyList) {
    h.show(menu({{"primary_trigger", "longPress"}, {"secondary_items", List{}}}));
    h.frame();
    h.clickAt({50, 50});  // a short left click does not open it
    EXPECT_TRUE(h.events().empty());
    h.holdAt({50, 50}, 700);
    h.key(Qt::Key_Escape);
    ASSERT_EQ(h.events().size(), 1u);
    EXPECT_EQ(h.events()[0].name, "dismiss");
    EXPECT_EQ(field(h.events()[0], "b"), Value("primary"));
    EXPECT_EQ(field(h.events()[0], "tr"), Value("longPress"));
    EXPECT_EQ(field(h.events()[0], "ic"), Value(std::int64_t{1}));

    // Nothing to show: "dismiss" at once, with no menu left open.
    h.clearSent();
    h.clickAt({60, 60}, Qt::RightButton);
    ASSERT_EQ(h.events().size(), 1u);
    EXPECT_EQ(h.events()[0].name, "dismiss");
    EXPECT_EQ(field(h.events()[0], "ic"), Value(std::int64_t{0}));
}

TEST_F(ContextMenuTest, OpenMethod) {
    h.show(menu());
    h.frame();
    MethodResult result = h.invoke(1, "open");
    EXPECT_FALSE(result.isError());
    h.clickAt({100 + 10, 50 + 8 + 48 + 24});  // opened at the centre of the content
    ASSERT_EQ(h.events().size(), 1u);
    EXPECT_EQ(field(h.events()[0], "b"), Value());
    EXPECT_EQ(field(h.events()[0], "id"), Value(std::int64_t{41}));
    EXPECT_EQ(field(h.events()[0], "l"), Value(Map{{"x", 100.0}, {"y", 50.0}}));

    h.clearSent();
    result = h.invoke(1, "open", {{"local_position", Map{{"x", 10}, {"y", 10}}}});
    h.clickAt({20, 10 + 8 + 24});
    ASSERT_EQ(h.events().size(), 1u);
    EXPECT_EQ(field(h.events()[0], "id"), Value(std::int64_t{40}));

    result = h.invoke(1, "close");
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(*result.error, "Unsupported method: close");
}

TEST_F(ContextMenuTest, MissingContentAndNotLaidOut) {
    h.show(ctl("Column", 100, {{"controls", List{ctl("ContextMenu", 1)}}}));
    h.frame();
    const QImage img = h.grab();
    EXPECT_GT(countNear(img, QRect(0, 0, 400, 40), QColor(0xF4, 0x43, 0x36)), 0);  // the error box

    // With no laid-out box there is nowhere to open the menu.
    h.show(ctl("Column", 100, {{"controls", List{ctl("ContextMenu", 1, {{"content", ctl("Container", 2, {{"width", 0}, {"height", 0}})}})}}}));
    h.frame();
    const MethodResult result = h.invoke(1, "open");
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(*result.error, "ContextMenu render box is not ready to display a menu.");
}

TEST_F(ContextMenuTest, CupertinoContextMenuLongPressAndAction) {
    List actions{ctl("CupertinoContextMenuAction", 3, {{"content", "Copy"}, {"on_click", true}}),
                 ctl("CupertinoContextMenuAction", 4, {{"content", "Delete"}, {"destructive", true}, {"on_click", true}})};
    h.show(ctl("Column", 100, {{"controls", List{ctl("CupertinoContextMenu", 1, {{"content", ctl("Container", 2, {{"width", 200}, {"height", 100}})},
                                                                                  {"actions", actions}})}}}));
    h.frame();
    h.clickAt({50, 50});  // a click does not open it
    h.clickAt({50, 100 + 8 + 44 + 22});
    EXPECT_TRUE(h.events().empty());
    h.holdAt({50, 50}, 700);
    h.clickAt({50, 100 + 8 + 44 + 22});  // the second action, under the content
    h.pump(50);
    h.clickAt({50, 100 + 8 + 22});  // the list closed after the press
    ASSERT_EQ(h.events().size(), 1u);
    EXPECT_EQ(h.events()[0].target, 4);
    EXPECT_EQ(h.events()[0].name, "click");

    h.show(ctl("Column", 100, {{"controls", List{ctl("CupertinoContextMenu", 1, {{"content", ctl("Text", 2, {{"value", "x"}})}})}}}));
    h.frame();
    EXPECT_GT(countNear(h.grab(), QRect(0, 0, 400, 40), QColor(0xF4, 0x43, 0x36)), 0);  // no action: the error box
}

}  // namespace
}  // namespace qm
