// Lists and grids in a real window: only the items near the viewport are built,
// scrolling reaches far items, and grid tiles share the width.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QQuickItem>

#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Items get ids 1000 + index and keys "item<index>".
List texts(int count) {
    List items;
    for (int i = 0; i < count; ++i)
        items.push_back(ctl("Text", 1000 + i, {{"value", "Item " + std::to_string(i)}, {"key", "item" + std::to_string(i)}}));
    return items;
}

int countWidgets(QQuickItem* item) {
    int n = qobject_cast<ControlWidget*>(item) ? 1 : 0;
    for (QQuickItem* child : item->childItems()) n += countWidgets(child);
    return n;
}

void call(RenderHarness& h, std::int64_t id, const char* method, Map args) {
    bool done = false;
    h.control(id)->invokeMethod(method, Value(std::move(args)), std::chrono::milliseconds(1000),
                                [&](MethodResult) { done = true; });
    for (int i = 0; i < 50 && !done; ++i) h.pump(10);
    ASSERT_TRUE(done);
}

// Presses at `from`, moves to `to` in steps and releases there.
void drag(RenderHarness& h, QPointF from, QPointF to) {
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, h.window().mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&h.window(), &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 5; ++i) send(QEvent::MouseMove, from + (to - from) * (i / 5.0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    h.frame();
}

class ListsTest : public ::testing::Test {
protected:
    RenderHarness h{{400, 300}};
};

TEST_F(ListsTest, LongListBuildsOnlyWhatIsNearTheViewport) {
    struct Case {
        const char* name;
        Map props;
    };
    const Case cases[] = {
        {"measured items", {}},
        {"fixed extent", {{"item_extent", 30}}},
        {"spaced", {{"spacing", 8}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Map props = tc.props;
        props.set("controls", texts(10000));
        h.show(ctl("ListView", 1, props));
        h.frame();
        const int built = countWidgets(h.widget(1)) - 1;
        EXPECT_GT(built, 5);
        EXPECT_LT(built, 80);
        ASSERT_NE(h.widget(1000), nullptr);
        EXPECT_EQ(h.widget(9999), nullptr);
        EXPECT_DOUBLE_EQ(h.geometry(1000).width(), 400.0);

        // Far items come into view by key, and the ones scrolled away are let go.
        call(h, 1, "scroll_to", {{"scroll_key", "item5000"}});
        h.frame();
        h.frame();
        ASSERT_NE(h.widget(6000), nullptr);
        const QRectF g = h.geometry(6000);
        EXPECT_GE(g.top(), -1.0);
        EXPECT_LE(g.bottom(), 301.0);
        EXPECT_EQ(h.widget(1000), nullptr);
        EXPECT_LT(countWidgets(h.widget(1)) - 1, 80);
    }
}

TEST_F(ListsTest, FixedExtentAndPaddingPlaceItems) {
    h.show(ctl("ListView", 1, {{"item_extent", 40}, {"padding", 10}, {"controls", texts(20)}}));
    h.frame();
    EXPECT_EQ(h.geometry(1003), QRectF(10, 10 + 3 * 40, 380, 40));
    call(h, 1, "scroll_to", {{"offset", 100}});
    h.frame();
    EXPECT_DOUBLE_EQ(h.geometry(1003).top(), 30.0);
}

TEST_F(ListsTest, ShortListShrinksInAnUnboundedColumn) {
    h.show(ctl("Column", 100, {{"controls", List{ctl("ListView", 1, {{"item_extent", 20}, {"controls", texts(3)}})}}}));
    h.frame();
    EXPECT_DOUBLE_EQ(h.geometry(1).height(), 60.0);
    // A horizontal list there has no height to take: an error box says so.
    h.show(ctl("Column", 100, {{"controls", List{ctl("ListView", 1, {{"horizontal", true}, {"controls", texts(3)}})}}}));
    h.frame();
    const QColor c = h.pixel(h.geometry(1).topLeft() + QPointF(2, 2));
    EXPECT_NEAR(c.red(), 0xF4, 4);
}

TEST_F(ListsTest, GridColumnsShareTheWidth) {
    struct Case {
        const char* name;
        Map props;
        QRectF second;  // tile 1
        QRectF fourth;  // tile 3
    };
    const Case cases[] = {
        {"three runs", {{"runs_count", 3}, {"spacing", 10}, {"run_spacing", 5}},
         QRectF(135, 0, 130, 130), QRectF(0, 140, 130, 130)},
        {"max extent", {{"max_extent", 150}, {"spacing", 0}, {"run_spacing", 0}, {"child_aspect_ratio", 2.0}},
         QRectF(400.0 / 3, 0, 400.0 / 3, 200.0 / 3), QRectF(0, 200.0 / 3, 400.0 / 3, 200.0 / 3)},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Map props = tc.props;
        props.set("controls", texts(1000));
        h.show(ctl("GridView", 1, props));
        h.frame();
        EXPECT_EQ(h.geometry(1001), tc.second);
        EXPECT_EQ(h.geometry(1003), tc.fourth);
        EXPECT_EQ(h.widget(1999), nullptr);
    }
}

TEST_F(ListsTest, DraggingAnItemUpOrDownReordersIt) {
    struct Case {
        const char* name;
        int from;
        double toY;             // drop point of the dragged item's handle
        std::int64_t dropIndex;  // "reorder_end": the place among all rows, the dragged one included
        std::int64_t newIndex;   // "reorder": the index after the move; -1 when nothing moved
    };
    // Rows are 40 px high; the handle sits at the right end.
    const Case cases[] = {
        {"first below the third", 0, 110, 3, 2},
        {"second below the last", 1, 150, 4, 3},
        {"last above the first", 3, 10, 0, 0},
        {"third above the second", 2, 50, 1, 1},
        {"second back on its own place", 1, 65, 1, -1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        List items;
        for (int i = 0; i < 4; ++i)
            items.push_back(ctl("Container", 1000 + i, {{"height", 40}, {"content", ctl("Text", 2000 + i, {{"value", "Row " + std::to_string(i)}})}}));
        h.show(ctl("ReorderableListView", 1, {{"on_reorder", true}, {"on_reorder_start", true}, {"on_reorder_end", true}, {"controls", items}}));
        h.frame();
        h.clearSent();
        const QRectF row = h.geometry(1000 + tc.from);
        drag(h, {388, row.center().y()}, {388, tc.toY});
        const auto events = h.events();
        ASSERT_EQ(events.size(), tc.newIndex < 0 ? 2u : 3u);
        EXPECT_EQ(events[0].name, "reorder_start");
        EXPECT_EQ(events[0].data, Value(Map{{"old_index", tc.from}}));
        EXPECT_EQ(events[1].name, "reorder_end");
        EXPECT_EQ(events[1].data, Value(Map{{"new_index", tc.dropIndex}}));
        const std::int64_t shownAt = tc.newIndex < 0 ? tc.from : tc.newIndex;
        if (tc.newIndex >= 0) {
            EXPECT_EQ(events[2].name, "reorder");
            EXPECT_EQ(events[2].data, Value(Map{{"old_index", tc.from}, {"new_index", tc.newIndex}}));
        }
        // The list shows the new order at once.
        EXPECT_NEAR(h.geometry(1000 + tc.from).top(), 40.0 * static_cast<double>(shownAt), 0.5);
    }
    // A drag that starts away from the handle moves nothing.
    h.clearSent();
    drag(h, {100, 20}, {100, 150});
    EXPECT_TRUE(h.events().empty());
}

TEST_F(ListsTest, PageViewMovesByWholePages) {
    h.show(ctl("PageView", 1, {{"selected_index", 1}, {"on_change", true}, {"controls", texts(3)}}));
    h.pump(50);
    EXPECT_EQ(h.geometry(1001), QRectF(0, 0, 400, 300));
    call(h, 1, "next_page", {{"duration", 0}});
    h.pump(50);
    EXPECT_EQ(h.geometry(1002).topLeft(), QPointF(0, 0));
    auto events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "change");
    EXPECT_EQ(events[0].data, Value(2));
    EXPECT_EQ(h.control(1)->get("selected_index", std::int64_t{0}), 2);

    // The backend's page wins, without an event; a page past the end stays on the last.
    h.clearSent();
    h.update(1, Map{{"selected_index", 0}});
    h.pump(50);
    EXPECT_EQ(h.geometry(1000).topLeft(), QPointF(0, 0));
    call(h, 1, "jump_to_page", {{"index", 7}});
    h.pump(50);
    EXPECT_EQ(h.geometry(1002).topLeft(), QPointF(0, 0));
    events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, Value(2));
}

}  // namespace
}  // namespace qm
