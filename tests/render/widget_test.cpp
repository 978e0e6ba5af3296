// Controls rendered in a real window: geometry, pixels, events, rebuild scope.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "render/size_change.h"
#include "tests/render/render_harness.h"

// Google Test finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// QRectF. That is Qt's own namespace when Qt is built with one; otherwise both macros expand to
// nothing and the function is global.
QT_BEGIN_NAMESPACE
// Readable failures for geometry checks.
inline void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << "x" << r.height() << ")";
}
QT_END_NAMESPACE

namespace qm {
namespace {

// Goes into a parent's `_internals` so that the `expand` of its children counts. The case "expand
// without a flex host has no effect" shows the other side: without it the child keeps its own
// 30x30.
const Value kHostExpanded = Map{{"host_expanded", true}};
// The same switch for `left`, `top`, `right` and `bottom`. A child that sets one of these under a
// parent without the flag turns into an error box, which RenderErrorTest relies on.
const Value kHostPositioned = Map{{"host_positioned", true}};

// One tree and the rectangles it must produce. A new layout rule is covered by adding a row to the
// table, with no change to the loop.
struct GeometryCase {
    const char* name;
    Map tree;                                    // shown in a 400x300 window
    // Window coordinates by control id. Controls whose ids are left out are not checked, so a case
    // lists just the boxes that its rule moves or sizes.
    std::vector<std::pair<std::int64_t, QRectF>> expected;
};

// Each tree is laid out for real and read back through the harness. The root gets the whole
// 400x300 window, which is the base for all the expected numbers.
TEST(RenderGeometryTest, LaysOutControls) {
    auto box = [](std::int64_t id, Map props) { return ctl("Container", id, std::move(props)); };
    // A control's rectangle includes its margin: 100x40 with margin 10 becomes 120x60, and
    // centring puts it at (400-120)/2 = 140 and (300-60)/2 = 120. In the expand row 400-100 = 300
    // is left and shared 2:1 as 200 and 100; the loose child starts at 300 but takes just 20 of
    // its 100. Stack offsets count from the named side, so right 10 and bottom 20 put a 30x30 box
    // at 400-10-30 = 360 and 300-20-30 = 250.
    const GeometryCase cases[] = {
        {"fixed size inside a column", ctl("Column", 1, {{"controls", List{box(2, {{"width", 100}, {"height", 50}})}}}),
         {{1, {0, 0, 400, 300}}, {2, {0, 0, 100, 50}}}},
        {"margin and centre alignment",
         box(1, {{"alignment", Map{}}, {"content", box(2, {{"width", 100}, {"height", 40}, {"margin", 10}})}}),
         {{2, {140, 120, 120, 60}}}},
        {"align fills the given space and places the content",
         ctl("Stack", 1, {{"fit", "expand"}, {"controls", List{box(2, {{"align", Map{{"x", 1}, {"y", 1}}},
                                                                        {"content", box(3, {{"width", 50}, {"height", 50}})}})}}}),
         {{2, {0, 0, 400, 300}}, {3, {350, 250, 50, 50}}}},
        {"column spacing and cross alignment",
         ctl("Column", 1, {{"spacing", 5}, {"horizontal_alignment", "center"},
                           {"controls", List{box(2, {{"width", 100}, {"height", 20}}), box(3, {{"width", 50}, {"height", 20}})}}}),
         {{2, {150, 0, 100, 20}}, {3, {175, 25, 50, 20}}}},
        {"row expand tight and loose",
         ctl("Row", 1, {{"spacing", 0}, {"_internals", kHostExpanded},
                        {"controls", List{box(2, {{"width", 100}, {"height", 10}}),
                                          box(3, {{"expand", 2}, {"height", 10}}),
                                          box(4, {{"expand", 1}, {"expand_loose", true}, {"width", 20}, {"height", 10}})}}}),
         {{2, {0, 145, 100, 10}}, {3, {100, 145, 200, 10}}, {4, {300, 145, 20, 10}}}},
        {"expand without a flex host has no effect",
         ctl("Column", 1, {{"controls", List{box(2, {{"expand", true}, {"width", 30}, {"height", 30}})}}}),
         {{2, {0, 0, 30, 30}}}},
        {"column main-axis end",
         ctl("Column", 1, {{"alignment", "end"}, {"controls", List{box(2, {{"width", 10}, {"height", 100}})}}}),
         {{2, {0, 200, 10, 100}}}},
        {"stack positions from each side",
         ctl("Stack", 1, {{"fit", "expand"}, {"_internals", kHostPositioned},
                          {"controls", List{box(2, {{"left", 10}, {"top", 20}, {"width", 30}, {"height", 30}}),
                                            box(3, {{"right", 10}, {"bottom", 20}, {"width", 30}, {"height", 30}}),
                                            box(4, {{"left", 100}, {"right", 100}, {"top", 0}, {"height", 5}})}}}),
         {{2, {10, 20, 30, 30}}, {3, {360, 250, 30, 30}}, {4, {100, 0, 200, 5}}}},
        {"animated position without offsets sits at the top-left",
         ctl("Stack", 1, {{"fit", "expand"}, {"alignment", Map{}}, {"_internals", kHostPositioned},
                          {"controls", List{box(2, {{"animate_position", 300}, {"width", 30}, {"height", 30}})}}}),
         {{2, {0, 0, 30, 30}}}},
        {"skipping height drops the fixed size",
         ctl("Column", 1, {{"controls", List{box(2, {{"width", 100}, {"height", 30}, {"bgcolor", "red"},
                                                     {"_internals", Map{{"skip_properties", List{"height"}}}},
                                                     {"content", box(3, {{"width", 20}, {"height", 20}})}})}}}),
         {{2, {0, 0, 20, 20}}}},
        {"a maximum below the minimum is raised to it",
         ctl("Column", 1, {{"controls", List{box(2, {{"min_width", 80}, {"max_width", 50}, {"height", 10},
                                                     {"content", box(3, {{"width", 10}, {"height", 10}})}})}}}),
         {{2, {0, 0, 80, 10}}}},
        {"scrolling column gives children unbounded height",
         ctl("Column", 1, {{"scroll", "auto"}, {"spacing", 0},
                           {"controls", List{box(2, {{"height", 250}, {"width", 10}}), box(3, {{"height", 250}, {"width", 10}})}}}),
         {{2, {0, 0, 10, 250}}, {3, {0, 250, 10, 250}}}},
        {"scrolling column still centres content that fits",
         ctl("Column", 1, {{"scroll", "auto"}, {"alignment", "center"},
                           {"controls", List{box(2, {{"height", 100}, {"width", 10}})}}}),
         {{2, {0, 100, 10, 100}}}},
        {"right-to-left row",
         ctl("Row", 1, {{"rtl", true}, {"vertical_alignment", "start"},
                        {"controls", List{box(2, {{"width", 50}, {"height", 10}})}}}),
         {{2, {350, 0, 50, 10}}}},
    };
    // One window serves all cases. They reuse the same ids, so each show() has to replace the
    // former tree completely before geometry() is read.
    RenderHarness h({400, 300});
    for (const GeometryCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        h.show(tc.tree);
        // EXPECT rather than ASSERT, so one wrong rectangle doesn't hide the others of the same
        // case.
        for (const auto& [id, rect] : tc.expected) EXPECT_EQ(h.geometry(id), rect) << "control " << id;
    }
}

// Three 100x100 boxes fill three quarters of a 200x200 window. The fourth quarter stays empty and
// gives the window's own white for comparison.
TEST(RenderPixelsTest, ColourOpacityAndDecoration) {
    RenderHarness h({200, 200});
    h.show(ctl("Stack", 1, {{"_internals", kHostPositioned}, {"fit", "expand"},
                            {"controls", List{
                                ctl("Container", 2, {{"left", 0}, {"top", 0}, {"width", 100}, {"height", 100}, {"bgcolor", "#ff0000"}}),
                                ctl("Container", 3, {{"left", 100}, {"top", 0}, {"width", 100}, {"height", 100},
                                                     {"bgcolor", "#0000ff"}, {"opacity", 0.5}}),
                                ctl("Container", 4, {{"left", 0}, {"top", 100}, {"width", 100}, {"height", 100},
                                                     {"bgcolor", "#00ff00"}, {"border_radius", 30},
                                                     {"border", Map{{"left", Map{{"width", 6}, {"color", "#000000"}}},
                                                                    {"top", Map{{"width", 6}, {"color", "#000000"}}},
                                                                    {"right", Map{{"width", 6}, {"color", "#000000"}}},
                                                                    {"bottom", Map{{"width", 6}, {"color", "#000000"}}}}}}),
                            }}}));
    // The picture is for a person to look at after a failure; no check reads it.
    h.saveScreenshot("/tmp/render_pixels.png");
    struct Probe {
        const char* what;
        QPointF at;
        QColor colour;
    };
    // Half-opaque blue over white leaves 255 * 0.5, about 127, in red and green. The rounded box
    // starts at (0,100) with radius 30, so its corner circle is centred at (30,130); (2,102) is
    // about 39.6 away from that and lies outside. The border probe at y 150 is on the straight
    // part of the left edge, 3 pixels into a 6 pixel band.
    const Probe probes[] = {
        {"solid background", {50, 50}, QColor(255, 0, 0)},
        {"half-transparent blue over white", {150, 50}, QColor(127, 127, 255)},
        {"inside the rounded box", {50, 150}, QColor(0, 255, 0)},
        {"border band", {3, 150}, QColor(0, 0, 0)},
        {"rounded corner leaves the window colour", {2, 102}, QColor(255, 255, 255)},
        {"uncovered window", {150, 150}, QColor(255, 255, 255)},
    };
    // A single grab, so that all probes read the same frame.
    const QImage img = h.grab();
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(near<3>(img.pixelColor(p.at.toPoint()), p.colour, 4)) << img.pixelColor(p.at.toPoint()).name().toStdString();
    }
}

TEST(RenderPixelsTest, TransformsBadgeAndTooltip) {
    RenderHarness h({300, 300});
    // Entries of `extra` are set after the defaults, so they take their place: bar 5 turns white
    // this way and can't be mistaken for a blue one.
    auto bar = [](std::int64_t id, double left, double top, Map extra) {
        Map m{{"left", left}, {"top", top}, {"width", 80}, {"height", 20}, {"bgcolor", "#0000ff"}};
        for (const auto& [k, v] : extra) m.set(k, v);
        return ctl("Container", id, m);
    };
    // Transforms change where a bar is painted but are checked by pixels, since the bars
    // themselves are all placed as plain 80x20 boxes by `left` and `top`.
    h.show(ctl("Stack", 1, {{"_internals", kHostPositioned}, {"fit", "expand"}, {"controls", List{
        bar(2, 10, 10, {{"rotate", 1.5707963267948966}}),                      // a vertical bar about its centre
        bar(3, 110, 10, {{"scale", 0.5}}),                                     // half size about the centre
        bar(4, 210, 10, {{"offset", Map{{"x", 0.5}, {"y", 0}}}}),              // half a width to the right
        bar(5, 10, 150, {{"badge", "3"}, {"bgcolor", "#ffffff"}}),
        bar(6, 150, 150, {{"tooltip", "Hello"}}),
    }}}));
    h.saveScreenshot("/tmp/render_transforms.png");
    struct Probe {
        const char* what;
        QPointF at;
        bool blue;
    };
    // Bar 2 has its centre at (50,20); turned by a quarter it covers x 40 to 60 and y -20 to 60,
    // so (50,0) is blue and (15,20) is not. Bar 3 shrinks to 40x10 around (150,20), covering x 130
    // to 170. Bar 4 moves by 0.5 * 80 = 40, from 210..290 to 250..330, where the window cuts it
    // off at 300.
    const Probe probes[] = {
        {"rotated bar covers above its centre", {50, 0}, true},
        {"rotated bar leaves its old ends", {15, 20}, false},
        {"scaled bar keeps its centre", {150, 20}, true},
        {"scaled bar drops its ends", {115, 20}, false},
        {"offset bar moved right", {295, 20}, true},
        {"offset bar left its start", {215, 20}, false},
    };
    QImage img = h.grab();
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        // Comparing with `blue` checks both ways: a bar has to show at its new place and must also
        // be gone from the old one.
        EXPECT_EQ(near<3>(img.pixelColor(p.at.toPoint()), QColor(0, 0, 255), 40), p.blue);
    }
    // The badge sits over the top end corner, in the error colour.
    EXPECT_TRUE(near<3>(img.pixelColor(QPoint(86, 154)), QColor(0xB3, 0x26, 0x1E), 30)) << img.pixelColor(QPoint(86, 154)).name().toStdString();

    // The tooltip appears under the control only after the pointer has rested on it.
    const QPointF below(190, 160 + 24 + 8);
    // Read from the image grabbed before the pointer moved, so it proves that no tooltip is there
    // at first. The point is 32 pixels below the centre of bar 6, clear of the bar, which ends at
    // y 170.
    EXPECT_TRUE(near<3>(img.pixelColor(below.toPoint()), QColor(255, 255, 255)));
    h.moveMouse({190, 160});
    h.pump(1000);
    h.saveScreenshot("/tmp/render_tooltip.png");
    EXPECT_FALSE(near<3>(h.pixel(below), QColor(255, 255, 255), 40));
    // The new position is away from every bar. No pump follows, so the tooltip has to be gone by
    // the very next pixel read, without a fade or delay.
    h.moveMouse({5, 290});
    EXPECT_TRUE(near<3>(h.pixel(below), QColor(255, 255, 255)));
}

// Two different failures: control 2 has an unknown type, and control 3 sets `left` although its
// Column doesn't position children. Neither may stop the Column from building the valid control 4.
TEST(RenderErrorTest, ErrorBoxesReplaceOnlyTheFailingControl) {
    RenderHarness h({400, 300});
    h.show(ctl("Column", 1, {{"spacing", 0}, {"controls", List{
        ctl("NoSuchThing", 2),
        ctl("Container", 3, {{"left", 10}, {"width", 10}, {"height", 10}}),
        ctl("Container", 4, {{"width", 40}, {"height", 10}, {"bgcolor", "#00ff00"}}),
    }}}));
    h.saveScreenshot("/tmp/render_errors.png");
    // Both error boxes are red boxes of the error look; the sibling renders normally.
    const QRectF unknown = h.geometry(2);
    const QRectF positioned = h.geometry(3);
    // The probes below are computed from these rectangles, so the test stops here if an error box
    // has no size.
    ASSERT_FALSE(unknown.isEmpty());
    ASSERT_FALSE(positioned.isEmpty());
    EXPECT_GT(positioned.height(), unknown.height());  // message plus details
    EXPECT_TRUE(near<3>(h.pixel(unknown.topLeft() + QPointF(2, unknown.height() / 2)), QColor(0xF4, 0x43, 0x36)));
    EXPECT_TRUE(near<3>(h.pixel(positioned.topLeft() + QPointF(2, positioned.height() / 2)), QColor(0xF4, 0x43, 0x36)));
    // Only the size is compared, because the top of control 4 depends on how high the two error
    // boxes above it turn out.
    EXPECT_EQ(h.geometry(4).size(), QSizeF(40, 10));
    EXPECT_TRUE(near<3>(h.pixel(h.geometry(4).center()), QColor(0, 255, 0)));
}

// Build counters show which widgets were rebuilt, and comparing pointers shows that a rebuild
// reused a widget instead of creating a new one. Both are needed: a freshly created widget could
// have a plausible count.
TEST(RenderRebuildTest, PatchRebuildsOnlyTheNotifiedSubtreeAndKeepsItems) {
    RenderHarness h({400, 300});
    h.show(ctl("Column", 1, {{"controls", List{
        ctl("Container", 2, {{"width", 50}, {"height", 50}, {"content", ctl("Text", 3, {{"value", "a"}})}}),
        ctl("Container", 4, {{"width", 50}, {"height", 50}}),
    }}}));
    ControlWidget* column = h.widget(1);
    ControlWidget* first = h.widget(2);
    ControlWidget* text = h.widget(3);
    ControlWidget* second = h.widget(4);
    ASSERT_TRUE(column && first && text && second);
    // The starting counts are kept and later checks are relative to them, so the test doesn't
    // depend on how many builds the first show takes.
    const int builds[] = {column->buildCount(), first->buildCount(), text->buildCount(), second->buildCount()};

    h.update(2, Map{{"bgcolor", "#0000ff"}, {"width", 80}});
    h.frame();
    EXPECT_EQ(h.widget(2), first);
    EXPECT_EQ(h.widget(3), text);
    EXPECT_EQ(column->buildCount(), builds[0]);
    EXPECT_EQ(first->buildCount(), builds[1] + 1);
    // The text sits inside the rebuilt container and still isn't built again, since its own
    // control didn't change.
    EXPECT_EQ(text->buildCount(), builds[2]);
    EXPECT_EQ(second->buildCount(), builds[3]);
    EXPECT_EQ(h.geometry(2).width(), 80);
    // The point is (60,35) within the box. It lies beyond the old width of 50, so it is blue only
    // if both the new width and the new colour have arrived.
    EXPECT_TRUE(near<3>(h.pixel(h.geometry(2).center() + QPointF(20, 10)), QColor(0, 0, 255)));

    // The parent rebuilds (a child became invisible); the remaining child keeps its widget untouched.
    h.update(2, Map{{"visible", false}});
    h.frame();
    // Still just one above the start: the earlier patch of control 2 left the column alone, while
    // hiding a child changes what the column has to place.
    EXPECT_EQ(column->buildCount(), builds[0] + 1);
    EXPECT_EQ(h.widget(4), second);
    EXPECT_EQ(second->buildCount(), builds[3]);
    EXPECT_TRUE(h.geometry(2).isEmpty());
    // The hidden box leaves no gap, so its sibling moves up to the top.
    EXPECT_EQ(h.geometry(4).topLeft(), QPointF(0, 0));
}

TEST(RenderRebuildTest, ManySiblingsChangedInOneFrameLayTheirParentOutOnce) {
    // Laying the parent out once per changed child made big pages quadratic.
    RenderHarness h({400, 300});
    // The ids run from 10 to 59, which the update loop below relies on.
    List texts;
    for (int i = 0; i < 50; ++i) texts.push_back(ctl("Text", 10 + i, {{"value", "a"}}));
    h.show(ctl("Container", 1, {{"width", 300}, {"height", 200},
                                {"content", ctl("Row", 2, {{"wrap", true}, {"controls", texts}})}}));
    // A control may wrap its content in several boxes, so this goes down through single children
    // until it meets the one with 50. If there is none, the walk ends at null and the assertion
    // catches it.
    BoxItem* row = h.widget(2);  // down to the box that places the 50 texts
    while (row && row->boxChildren().size() != 50) row = row->boxChild();
    ASSERT_TRUE(row);
    const int layouts = row->layoutRuns();

    // No frame runs between these updates, so all 50 changes are waiting when the next one starts.
    for (int i = 0; i < 50; ++i) h.update(10 + i, Map{{"value", "a longer text"}});
    h.pump(200);  // the window's own frames, in the window's polish order
    EXPECT_EQ(row->layoutRuns(), layouts + 1);
    EXPECT_GT(h.geometry(2).height(), h.geometry(10).height());  // the new widths wrapped the row
}

TEST(RenderRebuildTest, ABoxTakenOutOfTheWindowAndPutBackIsLaidOutAndSettles) {
    // A bar moving between layers leaves the window and comes back; its boxes kept a layout
    // flag that no parent would clear, so the window never counted as settled.
    RenderHarness h({400, 300});
    h.show(ctl("Container", 1, {{"width", 300}, {"height", 50},
                                {"content", ctl("Row", 2, {{"controls", List{ctl("Text", 3, {{"value", "a"}})}}})}}));
    ControlWidget* top = h.widget(1);
    // The parent item is remembered because it is needed to put the box back in the same place.
    QQuickItem* holder = top->parentItem();
    // Counts the visible boxes that still want a layout; each true condition adds 1. Zero after a
    // frame means that the window has settled.
    const auto pending = [&] {
        int n = 0;
        for (BoxItem* b : h.window().contentItem()->findChildren<BoxItem*>())
            n += b->isVisible() && b->needsLayout();
        return n;
    };
    top->setParentItem(nullptr);
    top->setParentItem(holder);
    h.frame();
    EXPECT_EQ(pending(), 0);

    // A change made while out of the window is laid out once the box is back.
    const double before = h.geometry(3).width();
    // The order matters here: a frame runs while the box is outside, and the changed text must
    // still be laid out by the frame after its return. Losing the request in the first frame would
    // leave the old width.
    top->setParentItem(nullptr);
    h.update(3, Map{{"value", "a much longer text"}});
    h.frame();
    top->setParentItem(holder);
    h.frame();
    EXPECT_GT(h.geometry(3).width(), before);
    EXPECT_EQ(pending(), 0);
}

// A rebuild finds last build's items by slot: each once, the last put of a slot wins, a
// failed build's items join the table where the slot is free, and deleted items are gone.
TEST(SlotTableTest, TakesEachOnceKeepsTheLastPutAndAbsorbsWhereFree) {
    // The items live on the stack, so the table may refer to them but must not delete them.
    // `deleted` is on the heap because it has to die while the table still holds it.
    QQuickItem a, b, c, d;
    auto* deleted = new QQuickItem();
    SlotTable t;
    t.put("b", &a);
    t.put("a", &b);
    t.put("b", &c);
    t.put("e", deleted);
    delete deleted;
    // Slot "b" was put twice, first with `a` and then with `c`, so `c` comes out. Taking empties
    // the slot, hence null the second time; a slot never put and one whose item was destroyed also
    // give null.
    EXPECT_EQ(t.take("b"), &c);
    EXPECT_EQ(t.take("b"), nullptr);
    EXPECT_EQ(t.take("z"), nullptr);
    EXPECT_EQ(t.take("e"), nullptr);

    // By now `t` holds just slot "a" with item `b`. Absorbing offers `d` for "a", which is taken,
    // and item `a` for "b", which take() has freed.
    SlotTable failed;
    failed.put("a", &d);
    failed.put("b", &a);
    t.absorb(std::move(failed));
    std::vector<QQuickItem*> left;
    t.forEachItem([&](QQuickItem* item) { left.push_back(item); });
    EXPECT_EQ(left, (std::vector<QQuickItem*>{&b, &a}));  // "a" stays ours, "b" was free
    // Visiting the items did not take them out: the slot still gives its item.
    EXPECT_EQ(t.take("a"), &b);
}

// Four boxes differ only in what they listen for and whether they are enabled. All are clicked, so
// both the events sent and the ones held back are checked.
TEST(RenderEventsTest, ClickRunsOnlyWithAHandler) {
    RenderHarness h({300, 200});
    h.show(ctl("Row", 1, {{"controls", List{
        ctl("Container", 2, {{"width", 50}, {"height", 50}, {"bgcolor", "red"}, {"on_click", true}}),
        ctl("Container", 3, {{"width", 50}, {"height", 50}, {"bgcolor", "blue"}}),
        ctl("Container", 4, {{"width", 50}, {"height", 50}, {"bgcolor", "red"}, {"on_click", true}, {"disabled", true}}),
        ctl("Container", 5, {{"width", 50}, {"height", 50}, {"bgcolor", "red"}, {"on_tap_down", true}}),
    }}}));
    h.click(2);
    h.click(3);
    h.click(4);
    h.click(5);
    const auto events = h.events();
    // Control 3 has no handler and control 4 is disabled, so two of the four clicks send
    // something. The assertion guards the indexing below.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].target, 2);
    EXPECT_EQ(events[0].name, "click");
    EXPECT_EQ(events[1].target, 5);
    EXPECT_EQ(events[1].name, "tap_down");
    const QRectF five = h.geometry(5);
    // The click lands in the centre of the 50x50 box: `l` is that point within the box, 25 and 25,
    // and `g` is the same point in the window.
    EXPECT_EQ(events[1].data, Value(Map{{"k", "mouse"}, {"l", Map{{"x", 25.0}, {"y", 25.0}}},
                                        {"g", Map{{"x", five.center().x()}, {"y", five.center().y()}}}}));
}

// A black box over a white window makes the red channel a gauge of opacity: it reads 255 * (1 -
// opacity), so 0 is fully opaque and 255 fully gone.
TEST(RenderAnimationTest, AnimatedOpacityMovesAndReportsItsEnd) {
    RenderHarness h({100, 100});
    h.show(ctl("Container", 1, {{"bgcolor", "#000000"}, {"opacity", 1.0},
                                {"animate_opacity", Map{{"duration", 1000}, {"curve", "linear"}}},
                                {"on_animation_end", true}}));
    EXPECT_TRUE(near<3>(h.pixel({50, 50}), QColor(0, 0, 0)));
    h.update(1, Map{{"opacity", 0.0}});
    // Long enough that a loaded machine still catches it half-way.
    h.pump(200);
    // After 200 of 1000 ms the linear curve would give about 51. The wide limits of 10 and 245 fit
    // any moment from roughly 40 to 960 ms, while a jump straight to the end or no movement at all
    // fails.
    const int mid = h.pixel({50, 50}).red();
    EXPECT_GT(mid, 10);
    EXPECT_LT(mid, 245);
    // Together with the first 200 ms this goes past the duration of 1000 ms, so the end has been
    // reached and reported.
    h.pump(1100);
    EXPECT_TRUE(near<3>(h.pixel({50, 50}), QColor(255, 255, 255)));
    const auto events = h.events();
    // One event for the whole run: none per frame, and its data names the property that finished.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "animation_end");
    EXPECT_EQ(events[0].data, Value("opacity"));
}

TEST(RenderScrollTest, ScrollToOffsetDeltaAndKey) {
    RenderHarness h({200, 100});
    List rows;
    for (int i = 0; i < 10; ++i) {
        Map row{{"width", 50}, {"height", 40}};
        // Row 7 alone gets a scroll key; the other rows can't be found by key.
        if (i == 7) row.set("key", Map{{"_type", "scroll"}, {"value", "row7"}});
        rows.push_back(ctl("Container", 10 + i, row));
    }
    auto column = h.show(ctl("Column", 1, {{"scroll", "auto"}, {"spacing", 0}, {"controls", rows}}));
    // An ASSERT that fails in here leaves just the lambda, so the loop over the steps goes on. Its
    // plain return also means that the lambda must return void.
    auto scrollTo = [&](Map args) {
        std::optional<MethodResult> result;
        column->invokeMethod("scroll_to", Value(std::move(args)), std::chrono::milliseconds(1000),
                             [&](MethodResult r) { result = std::move(r); });
        h.pump(20);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->isError());
    };
    struct Step {
        const char* what;
        Map args;
        double firstRowTop;  // where control 10 ends up; content is 400 high in a 100 high view
    };
    // The steps build on one another, so their order counts. The largest offset is 400-100 = 300,
    // which -1 reaches; 50 back gives 250, and 40 is absolute. Row 7 spans 280 to 320, so showing
    // it at the bottom needs 320-100 = 220. The last step has no target and has to stay there.
    const Step steps[] = {
        {"-1 is the end", Map{{"offset", -1}}, -300},
        {"delta back", Map{{"delta", -50}}, -250},
        {"absolute", Map{{"offset", 40}}, -40},
        {"key below the view scrolls it into view at the bottom", Map{{"scroll_key", Map{{"_type", "scroll"}, {"value", "row7"}}}}, -220},
        {"no target does nothing", Map{}, -220},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        scrollTo(s.args);
        // Scrolling down by an offset moves the first row up by as much, hence the negative tops.
        EXPECT_EQ(h.geometry(10).top(), s.firstRowTop);
    }
}

// The throttle alone, driven by a made-up clock.
TEST(SizeChangeThrottleTest, ReportsAtMostOncePerIntervalAndAlwaysTheLastSize) {
    struct Step {
        std::int64_t now;
        QSizeF size;
        bool reportNow;
        // Milliseconds until the pending size is due; nullopt when no timer is needed.
        std::optional<std::int64_t> wait;
    };
    // Waits count from the last report, not from the last change. With the report at 0 and an
    // interval of 100, a change at 10 waits 90 and one at 20 waits 80. At 150 the interval is
    // over, so the size goes out directly.
    const Step steps[] = {
        {0, {10, 10}, true, std::nullopt},     // first size goes out at once
        {10, {20, 10}, false, 90},             // inside the interval: wait for the rest of it
        {20, {30, 10}, false, 80},             // replaces the pending size, restarts the timer
        {20, {10, 10}, false, std::nullopt},   // back to what was reported: nothing pending
        {150, {40, 10}, true, std::nullopt},   // interval passed
    };
    SizeChangeThrottle t;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        const auto d = t.onSize(s.size, s.now, 100);
        EXPECT_EQ(d.reportNow, s.reportNow);
        EXPECT_EQ(d.waitMs, s.wait);
        // onSize() only decides. The caller has to confirm with reported(), which sets the size
        // and time that later calls are measured against; without it the next steps would not be
        // held back.
        if (d.reportNow) t.reported(s.size, s.now);
    }
    // With no interval every change is reported.
    SizeChangeThrottle free;
    // The second size comes at the same time as this report, so only the interval of 0 can let it
    // through.
    free.reported({1, 1}, 0);
    EXPECT_TRUE(free.onSize({2, 2}, 0, 0).reportNow);
}

// The observer in a running window, with real timers in place of the made-up clock. The exact
// number of events varies with the machine, so the test sets an upper limit and checks the last
// one.
TEST(SizeChangeObserverTest, ResizedEvery10msReportsEvery100msAndTheFinalSize) {
    RenderHarness h({300, 100});
    h.show(ctl("Row", 1, {{"controls", List{ctl("Container", 2, {{"width", 10}, {"height", 10}, {"on_size_change", true},
                                                                {"size_change_interval", 100}})}}}));
    // Drops what showing the tree has sent, so that only events caused by the resizing are
    // counted.
    h.clearSent();
    QElapsedTimer clock;
    clock.start();
    for (int w = 11; w <= 40; ++w) {
        h.update(2, Map{{"width", w}});
        h.pump(10);
    }
    // Real time is measured because pump(10) may take longer on a busy machine. It is read before
    // the last pump, which only waits for the final report.
    const qint64 elapsed = clock.elapsed();
    // Longer than the interval of 100, so a size still pending gets its turn.
    h.pump(250);
    const auto events = h.events();
    ASSERT_FALSE(events.empty());
    // One report can go out at once, one after each full interval, and one at the end. For 300 ms
    // that allows 300/100 + 2 = 5 events for 30 changes.
    EXPECT_LE(static_cast<qint64>(events.size()), elapsed / 100 + 2);
    EXPECT_EQ(events.back().name, "size_change");
    EXPECT_EQ(events.back().data, Value(Map{{"w", 40.0}, {"h", 10.0}}));
}

}  // namespace
}  // namespace qm
