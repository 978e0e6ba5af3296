// Tabs in a real window: the controller's index from the backend, taps and swipes, the
// "change" after every settled move, "move_to", and the error boxes.

#include <gtest/gtest.h>

#include "parsers/icon_table.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Tabs (id 1) around a bar (id 2) of `n` tabs (ids 10+) and a view (id 3) of pages (ids 20+).
Map tabs(int n, Map props = {}) {
    List items, pages;
    // Tab i gets id 10 + i and page i gets 20 + i, so `n` must stay at 10 or below: an eleventh
    // tab would take id 20, the first page's.
    for (int i = 0; i < n; ++i) {
        items.push_back(ctl("Tab", 10 + i, {{"label", "Tab " + std::to_string(i)}}));
        pages.push_back(ctl("Container", 20 + i, {{"bgcolor", "blue"}}));
    }
    Map p{{"length", n}, {"on_change", true},
          {"content", ctl("Column", 4, {{"_internals", Map{{"host_expanded", true}}}, {"controls", List{ctl("TabBar", 2, {{"tabs", items}, {"on_click", true}, {"scrollable", false}}),
                                                          ctl("TabBarView", 3, {{"controls", pages}, {"expand", true}})}}})}};
    // Set last and on the Tabs control only, so a property meant for the bar or the view has to go
    // through `h.update` on its own id.
    for (const auto& [k, v] : props) p.set(k, v);
    return ctl("Tabs", 1, p);
}

class NavigationTabsTest : public ::testing::Test {
protected:
    void SetUp() override { registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts")); }
    RenderHarness h{{600, 400}};

    // The page that fills the view now (0-based), or -1.
    int shownPage(int n) {
        const QRectF view = h.geometry(3);
        for (int i = 0; i < n; ++i) {
            auto* w = h.widget(20 + i);
            // A page counts only when it covers the view's rectangle. Halfway through a slide no
            // page does and the result is -1, so pump until the move has settled before asking.
            if (w && w->isVisible() && h.geometry(20 + i) == view) return i;
        }
        return -1;
    }
};

TEST_F(NavigationTabsTest, TheIndexIsNormalisedIntoTheTabs) {
    struct Case {
        std::int64_t index;
        int shown;
    };
    // With three tabs, -1 counts from the end (3 - 1 = 2) and -3 reaches 0, while 7 is past the
    // end and stops at the last index, 2.
    for (const Case& tc : {Case{-1, 2}, Case{7, 2}, Case{-3, 0}, Case{1, 1}}) {
        SCOPED_TRACE(tc.index);
        h.show(tabs(3, {{"selected_index", tc.index}}));
        h.frame();
        EXPECT_EQ(shownPage(3), tc.shown);
        // Correcting an index on the first show is silent, even though `on_change` is set.
        EXPECT_TRUE(h.events().empty());
    }
}

TEST_F(NavigationTabsTest, TapsAndTheBackendSettleWithOneChange) {
    h.show(tabs(3));
    h.frame();
    ASSERT_EQ(shownPage(3), 0);

    // A tap: "click" from the bar at once, "change" from the controller once it settles.
    h.click(11);
    h.pump(300);
    // Without names `sent` returns every event, so this also fails on a second "change" or on the
    // wrong order.
    EXPECT_EQ(sent(h), (Sent{{2, "click", Value(1)}, {1, "change", Value(1)}}));
    EXPECT_EQ(shownPage(3), 1);
    // The controller writes the index a tap led to back into the control's own property.
    EXPECT_EQ(h.control(1)->get("selected_index"), Value(1));

    // The backend's index animates there and is reported too.
    h.clearSent();
    h.update(1, Map{{"selected_index", 2}});
    h.frame();
    h.pump(300);
    EXPECT_EQ(sent(h), (Sent{{1, "change", Value(2)}}));
    EXPECT_EQ(shownPage(3), 2);

    // Fewer tabs: the controller starts over on the last one and says so only through the update.
    h.clearSent();
    // Only `length` shrinks; the bar and the view keep three children. Index 2 no longer fits a
    // length of 2, so it becomes 1.
    h.update(1, Map{{"length", 2}});
    h.frame();
    h.pump(200);
    EXPECT_TRUE(h.events().empty());
    ASSERT_EQ(h.updates().size(), 1u);
    EXPECT_EQ(h.updates()[0].props, (Map{{"selected_index", 1}}));

    // A disabled tab takes no tap: no "click", the bar stays where it was.
    h.show(tabs(3));
    h.frame();
    h.update(12, Map{{"disabled", true}});
    // The disabled state gets a frame of its own before the click, and `clearSent` then leaves
    // only what the click causes.
    h.frame();
    h.clearSent();
    h.click(12);
    h.pump(300);
    EXPECT_EQ(sent(h), Sent{});
    EXPECT_EQ(shownPage(3), 0);
}

TEST_F(NavigationTabsTest, MoveToAndUnknownMethods) {
    h.show(tabs(3));
    h.frame();
    // The result arrives through a callback while the loop is pumped. It stays empty if nothing
    // answered, which is why callers check the optional before reading it.
    auto call = [&](const char* method, Map args) {
        std::optional<MethodResult> result;
        h.control(1)->invokeMethod(method, Value(std::move(args)), std::chrono::milliseconds(500),
                                   [&](MethodResult r) { result = std::move(r); });
        h.pump(300);
        return result;
    };
    auto moved = call("move_to", {{"index", 2}});
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->isError());
    EXPECT_EQ(sent(h), (Sent{{1, "change", Value(2)}}));
    EXPECT_EQ(shownPage(3), 2);

    auto unknown = call("jump", {});
    ASSERT_TRUE(unknown && unknown->isError());
    EXPECT_EQ(*unknown->error, "Unknown Tabs method: jump");
}

TEST_F(NavigationTabsTest, ASwipeTurnsThePage) {
    h.show(tabs(3));
    h.frame();
    const QRectF view = h.geometry(3);
    // Starting 40 px inside the right edge leaves room for the drag: in a view reaching x = 600 it
    // runs from 560 to 260.
    const QPointF from(view.right() - 40, view.center().y());
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, h.window().mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&h.window(), &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Fifteen moves of 20 px make a gradual drag of 300 px, and the release lands where the last
    // move ended.
    for (int dx = 20; dx <= 300; dx += 20) send(QEvent::MouseMove, from - QPointF(dx, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from - QPointF(300, 0), Qt::NoButton);
    h.pump(400);
    EXPECT_EQ(sent(h), (Sent{{1, "change", Value(1)}}));
    EXPECT_EQ(shownPage(3), 1);
}

TEST_F(NavigationTabsTest, ErrorBoxes) {
    const Map view = ctl("TabBarView", 3, {{"controls", List{ctl("Container", 20)}}});
    struct Case {
        const char* name;
        Map tree;
        std::int64_t id;
    };
    // `id` names the control that must show the box. The lone view sits in a container 100 high,
    // so only the missing Tabs is at fault; in the last case Tabs is present, but the scrolling
    // column gives the view no bounded height.
    const Case cases[] = {
        {"tab bar alone", ctl("Column", 100, {{"controls", List{ctl("TabBar", 2, {{"tabs", List{ctl("Tab", 10, {{"label", "A"}})}}})}}}), 2},
        {"tab view alone", ctl("Column", 100, {{"controls", List{ctl("Container", 5, {{"height", 100}, {"content", view}})}}}), 3},
        {"tabs without content", ctl("Column", 100, {{"controls", List{ctl("Tabs", 1, {{"length", 1}})}}}), 1},
        {"tab view without a height", ctl("Column", 100, {{"scroll", "auto"}, {"controls", List{ctl("Tabs", 1, {{"length", 1}, {"content", view}})}}}), 3},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        h.show(tc.tree);
        h.frame();
        const QRectF g = h.geometry(tc.id);
        ASSERT_FALSE(g.isEmpty());
        EXPECT_TRUE(isErrorRed(h.pixel({g.left() + 2, g.top() + 2})));
    }
}

TEST_F(NavigationTabsTest, AnElasticIndicatorStretchesOnTheWayAndALinearOneKeepsItsWidth) {
    struct Case {
        const char* animation;
        bool stretches;
    };
    for (const Case& tc : {Case{"elastic", true}, Case{"linear", false}}) {
        SCOPED_TRACE(tc.animation);
        h.show(tabs(3, {{"animation_duration", 1000}}));
        h.update(2, Map{{"indicator_animation", tc.animation}});
        h.frame();
        // The indicator's width: the run of its colour just above the bar's bottom edge.
        const QRectF bar = h.geometry(2);
        // Tab 0 is selected, so the pixel below its centre is indicator colour. Counting similar
        // pixels along this one-pixel row gives the indicator's width.
        const int y = static_cast<int>(bar.bottom()) - 2;
        const QColor colour = h.pixel({h.geometry(10).center().x(), double(y)});
        auto width = [&] { return countNear(h.grab(), QRect(0, y, 600, 1), colour, 20); };
        const int settled = width();
        ASSERT_GT(settled, 20);
        // Created before the index changes, so the move is timed by `advanceBy`; each case gets a
        // fresh clock.
        SteppedAnimationClock clock;
        h.update(1, Map{{"selected_index", 1}});
        h.frame();
        // 400 of 1000 ms puts the indicator between the two tabs, where the elastic one must be
        // over 40 px wider than at rest.
        clock.advanceBy(400);
        h.frame();
        const int moving = width();
        if (tc.stretches) {
            EXPECT_GT(moving, settled + 40);
        } else {
            EXPECT_NEAR(moving, settled, 3);
        }
        // 400 + 700 = 1100 ms, past the 1000 ms duration, so both kinds must be back at their
        // resting width.
        clock.advanceBy(700);
        h.frame();
        EXPECT_NEAR(width(), settled, 3);
    }
}

}  // namespace
}  // namespace qm
