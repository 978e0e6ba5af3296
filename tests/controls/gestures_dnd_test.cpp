// Drag and drop, swipe to dismiss and the interactive viewer in a real window, driven
// by real mouse, wheel and pinch events and by the backend's method calls.

#include <gtest/gtest.h>

#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Each test shows a control tree in the fixture's 500 by 300 window, runs frame() so that geometry
// and pixels exist, and then feeds input at points inside the laid-out controls. Results come back
// as recorded events filtered by control id, as values returned from call(), or as colours and
// positions read after a further frame. Where building the tree or an earlier step could leave
// events behind, clearSent() marks the start of the part under test. Solid boxes of known size
// serve as content, since the coordinate and pixel checks rest on them. Timed behaviour is reached
// with pump(), whose lengths are chosen to land inside or after an animation.
Map box(std::int64_t id, const char* color, double w = 100, double h = 100) {
    return ctl("Container", id, {{"width", w}, {"height", h}, {"bgcolor", color}});
}

// GoogleTest builds a new fixture for every TEST_F, so no window or event record passes from test
// to test. Cases looped inside one test do share the harness and have to clear the record
// themselves.
class DndTest : public ::testing::Test {
protected:
    // Events that went to one control, as name and payload.
    std::vector<std::pair<std::string, Value>> eventsOf(std::int64_t id) const {
        std::vector<std::pair<std::string, Value>> out;
        // Arrival order is kept, so callers can take front() and back() as the first and last
        // event the control sent. Neither may be used on an empty result.
        for (const auto& e : h.events())
            if (e.target == id) out.emplace_back(e.name, e.data);
        return out;
    }
    std::vector<std::string> namesOf(std::int64_t id) const {
        std::vector<std::string> out;
        for (const auto& [n, d] : eventsOf(id)) out.push_back(n);
        return out;
    }
    // Presses at `from`, moves there in steps and releases.
    void dragBetween(QPointF from, QPointF to, int steps = 8) {
        h.mouseDown(from);
        // The division is done in double, because i / steps in integers would stay 0 until the
        // last step. From x 50 to x 400 in 8 steps the pointer moves 43.75 px at a time, and the
        // last move lands exactly on `to`.
        for (int i = 1; i <= steps; ++i) h.mouseMove(from + (to - from) * (double(i) / steps));
        // This frame runs while the button is still down, so the effects of the moves are
        // processed before the release.
        h.frame();
        h.mouseUp(to);
        h.frame();
    }
    RenderHarness h{{500, 300}};
};

// The same tree is built for both cases and only the drop point changes. A target of another group
// still hears will_accept and move, but the release ends in leave, and the source gets no
// drag_complete.
TEST_F(DndTest, DropOnATargetOfTheSameGroupOnly) {
    struct Case {
        std::int64_t target;
        std::vector<std::string> targetEvents;
        std::vector<std::string> sourceEvents;
    };
    const Case cases[] = {
        {3, {"will_accept", "move", "accept"}, {"drag_start", "drag_complete"}},
        {5, {"will_accept", "move", "leave"}, {"drag_start"}},
    };
    for (const Case& c : cases) {
        h.show(ctl("Row", 10, {{"controls", List{
            ctl("Draggable", 1, {{"group", "a"}, {"on_drag_start", true}, {"on_drag_complete", true}, {"content", box(2, "#ff0000")}}),
            ctl("DragTarget", 3, {{"group", "a"}, {"on_will_accept", true}, {"on_move", true}, {"on_accept", true}, {"on_leave", true},
                                  {"content", box(4, "#008000")}}),
            ctl("DragTarget", 5, {{"group", "b"}, {"on_will_accept", true}, {"on_move", true}, {"on_accept", true}, {"on_leave", true},
                                  {"content", box(6, "#0000ff")}})}}}));
        h.frame();
        h.clearSent();
        const QPointF to = h.geometry(c.target).center();
        // The way to target 5 leads across target 3, which may send events of its own; filtering
        // by id keeps them out of the comparison.
        dragBetween(h.geometry(1).center(), to);

        std::vector<std::string> seen = namesOf(c.target);
        // std::unique drops only neighbouring repeats: will_accept, move, move, accept becomes
        // will_accept, move, accept. A move arriving after the accept would remain and fail the
        // test.
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());  // moves come many
        EXPECT_EQ(seen, c.targetEvents);
        EXPECT_EQ(namesOf(1), c.sourceEvents);
        const auto events = eventsOf(c.target);
        // The first event is will_accept, and its accept flag tells whether the groups match: true
        // for target 3, false for target 5.
        EXPECT_EQ(events.front().second, Value(Map{{"accept", c.target == 3}, {"src_id", std::int64_t(1)}}));
        const Value& last = events.back().second;
        EXPECT_EQ(last["src_id"], Value(std::int64_t(1)));
        if (c.target == 3) {
            // "g" is the release point in the window and "l" the same point relative to the
            // target, so the centre of a 100 px box gives (50, 50).
            EXPECT_EQ(last["g"], Value(Map{{"x", to.x()}, {"y", to.y()}}));
            EXPECT_EQ(last["l"], Value(Map{{"x", 50.0}, {"y", 50.0}}));
            EXPECT_EQ(eventsOf(1).back().second, Value("a"));
        }
    }
}

TEST_F(DndTest, FeedbackFollowsThePointerAndContentWhenDraggingStandsIn) {
    h.show(ctl("Row", 10, {{"controls", List{
        ctl("Draggable", 1, {{"content", box(2, "#ff0000")}, {"content_when_dragging", box(7, "#ffff00")},
                             {"content_feedback", box(8, "#800080", 40, 40)}}),
        ctl("DragTarget", 3, {{"content", box(4, "#008000")}})}}}));
    h.frame();
    // Grabbing the 100 px box at its centre gives a grab offset of (50, 50). The 40 px feedback
    // then covers -50 to -10 from the pointer on both axes, so a probe at -45 lies 5 px inside its
    // corner.
    const QPointF from = h.geometry(1).center();
    h.mouseDown(from);
    h.mouseMove(from + QPointF(10, 0));
    h.mouseMove(from + QPointF(200, 100));
    h.frame();
    // Grabbed at its centre, the feedback's corner sits at the pointer less the grab offset.
    EXPECT_TRUE(colorsNear(h.pixel(from + QPointF(200, 100) + QPointF(-45, -45)), QColor(128, 0, 128), 30));
    EXPECT_TRUE(colorsNear(h.pixel(from), QColor(255, 255, 0), 30));
    h.mouseUp(from + QPointF(200, 100));
    h.frame();
    EXPECT_TRUE(colorsNear(h.pixel(from), QColor(255, 0, 0), 30));
}

TEST_F(DndTest, DismissAsksTheBackendFirst) {
    struct Case {
        std::optional<bool> answer;  // none: the backend does not listen to confirm_dismiss
        bool dismissed;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.answer ? (*c.answer ? "yes" : "no") : "unasked");
        Map d = ctl("Dismissible", 1, {{"content", box(2, "#ff0000", 500, 50)}, {"background", box(3, "#008000", 500, 50)},
                                       {"on_dismiss", true}, {"on_update", true}, {"on_resize", true}});
        // Listening to confirm_dismiss is what makes the control ask. Without the property the
        // swipe completes by itself.
        if (c.answer) d.set("on_confirm_dismiss", true);
        h.show(ctl("Column", 10, {{"controls", List{d, box(4, "#0000ff", 500, 50)}}}));
        h.frame();
        h.clearSent();
        const double below = h.geometry(4).top();
        // The drag covers 350 of the item's 500 px, from left to right, which is reported as
        // startToEnd.
        dragBetween({50, 25}, {400, 25});
        // Unasked, 700 ms has to cover both the slide out and the collapse. When asked, the
        // control stops at the question, so 350 ms need only reach the confirm_dismiss event.
        h.pump(c.answer ? 350 : 700);
        if (c.answer) {
            ASSERT_EQ(namesOf(1).back(), "confirm_dismiss");
            EXPECT_EQ(eventsOf(1).back().second, Value(Map{{"direction", "startToEnd"}}));
            // `_completer` is true while a question is open. The answering call has to clear it to
            // null, whichever way the answer goes.
            EXPECT_EQ(h.control(1)->get("_completer"), Value(true));
            EXPECT_FALSE(h.call(1, "confirm_dismiss", Map{{"dismiss", *c.answer}}).isError());
            EXPECT_TRUE(h.control(1)->get("_completer").isNull());
            h.pump(450);
        }
        const auto names = namesOf(1);
        // dismiss must come exactly once, while the number of resize events depends on the
        // collapse animation, so only their presence is compared.
        EXPECT_EQ(std::count(names.begin(), names.end(), "dismiss"), c.dismissed ? 1 : 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "resize") > 0, c.dismissed);
        const Value update = eventsOf(1).front().second;
        EXPECT_EQ(update["direction"], Value("startToEnd"));
        if (c.dismissed) {
            EXPECT_EQ(eventsOf(1).back().second, Value(Map{{"direction", "startToEnd"}}));
            EXPECT_EQ(h.geometry(4).top(), below - 50);  // the item below moved up into its place
        } else {
            EXPECT_EQ(h.geometry(2).left(), 0);  // slid back
            EXPECT_EQ(h.geometry(4).top(), below);
        }
    }
    // The control last shown still answers calls after its dismissal, and an unknown method yields
    // an error naming the type and the method.
    EXPECT_EQ(h.call(1, "shake").error.value_or(""), "Unknown Dismissible method: shake");
}

TEST_F(DndTest, ViewerZoomsAndPansWithinItsLimits) {
    h.show(ctl("InteractiveViewer", 1, {{"content", box(2, "#ff0000", 500, 300)}, {"on_interaction_start", true},
                                        {"on_interaction_update", true}, {"on_interaction_end", true}}));
    h.frame();
    // A failed or missing answer becomes -1, which no expected scale equals.
    auto scale = [&] { return h.call(1, "get_scale").value.toDouble().value_or(-1); };
    struct Step {
        const char* method;
        Map args;
        double scaleAfter;
    };
    // Each step starts from the scale the one before left, so the order matters: 1 × 10 is cut to
    // 2.5, 2.5 × 0.1 = 0.25 is raised to 1, and the later 1 × 2 gives 2.
    const Step steps[] = {
        {"zoom", {{"factor", 10}}, 2.5},     // capped by max_scale
        {"zoom", {{"factor", 0.1}}, 1.0},    // never smaller than the viewport
        {"zoom", {}, 1.0},                   // no factor: nothing
        {"zoom", {{"factor", 2}}, 2.0},
        {"reset", {}, 1.0},
    };
    for (const Step& s : steps) {
        ASSERT_FALSE(h.call(1, s.method, s.args).isError()) << s.method;
        EXPECT_DOUBLE_EQ(scale(), s.scaleAfter) << s.method;
    }

    // Panning stays inside the content: at scale 2 the view may move one viewport each way.
    h.call(1, "zoom", Map{{"factor", 2}});
    // Pan distances are in content units and are multiplied by the scale: -100 and -50 at scale 2
    // move the view by -200 and -100. The next pan would reach -2200, but the 1000 px wide scaled
    // content leaves only 500 px to move.
    h.call(1, "pan", Map{{"dx", -100}, {"dy", -50}});
    Value t = h.call(1, "get_transform").value;
    EXPECT_DOUBLE_EQ(t["tx"].toDouble().value(), -200);
    EXPECT_DOUBLE_EQ(t["ty"].toDouble().value(), -100);
    h.call(1, "pan", Map{{"dx", -1000}});
    t = h.call(1, "get_transform").value;
    EXPECT_DOUBLE_EQ(t["tx"].toDouble().value(), -500);
    // The matrix is a flat 4 by 4 list in column order, so the x scale is at index 0 and the x
    // translation at index 12.
    EXPECT_EQ(t["m"].asList().size(), 16u);
    EXPECT_DOUBLE_EQ(t["m"].asList()[0].toDouble().value(), 2.0);
    EXPECT_DOUBLE_EQ(t["m"].asList()[12].toDouble().value(), -500);

    // Saved and restored; reset animates over its duration.
    h.call(1, "save_state");
    h.call(1, "reset", Map{{"animation_duration", Duration::fromMillis(500)}});
    // 200 ms falls inside the 500 ms animation, so the scale has to be strictly between its two
    // ends; the next pump takes the total past the end.
    h.pump(200);
    EXPECT_GT(scale(), 1.0);
    EXPECT_LT(scale(), 2.0);
    h.pump(500);
    EXPECT_DOUBLE_EQ(scale(), 1.0);
    h.call(1, "restore_state");
    EXPECT_DOUBLE_EQ(scale(), 2.0);
    h.call(1, "reset");

    // By hand: a pinch zooms about its centre, within the limits; a wheel notch away zooms in.
    h.clearSent();
    h.pinch({250, 150}, 10.0);
    EXPECT_DOUBLE_EQ(scale(), 2.5);
    // Only the first and last names are checked, as the number of updates between them is not part
    // of the rule.
    EXPECT_EQ(namesOf(1).front(), "interaction_start");
    EXPECT_EQ(namesOf(1).back(), "interaction_end");
    h.call(1, "reset");
    // 120 is one wheel notch in Qt's angle units.
    h.wheel({250, 150}, QPoint(0, 120));
    EXPECT_GT(scale(), 1.0);
    EXPECT_EQ(h.call(1, "spin").error.value_or(""), "Unknown InteractiveViewer method: spin");
}

TEST_F(DndTest, ViewerTransformReportsLeadAndTrail) {
    std::int64_t now = 10000;
    // The lambda reads `now` by reference, so adding to it moves the session's clock without
    // waiting. pump() is still needed for a delayed report to be sent.
    h.session().clockMs = [&] { return now; };
    h.show(ctl("InteractiveViewer", 1, {{"content", box(2, "#ff0000", 500, 300)}, {"on_transform_changed", true},
                                        {"interaction_update_interval", 100}}));
    h.frame();
    auto scales = [&] {
        std::vector<double> out;
        for (const auto& [name, data] : eventsOf(1)) out.push_back(data["s"].toDouble().value());
        return out;
    };
    // The first change goes at once; two more within the interval wait, and only the last goes.
    h.call(1, "zoom", Map{{"factor", 1.5}});
    now += 10;
    h.call(1, "zoom", Map{{"factor", 1.2}});
    h.call(1, "zoom", Map{{"factor", 1.1}});
    EXPECT_EQ(scales(), (std::vector<double>{1.5}));
    now += 200;
    h.pump(150);
    ASSERT_EQ(scales().size(), 2u);
    // Zoom factors multiply: 1.5 × 1.2 × 1.1 = 1.98. The intermediate 1.8 must never be reported.
    EXPECT_NEAR(scales()[1], 1.98, 1e-9);
    EXPECT_EQ(eventsOf(1)[1].second["m"].asList().size(), 16u);
}

TEST_F(DndTest, KeyboardZoomsPansAndDismisses) {
    h.show(ctl("Column", 10, {{"controls", List{
        ctl("InteractiveViewer", 1, {{"content", box(2, "#ff0000", 500, 150)}, {"height", 150}}),
        ctl("Dismissible", 3, {{"content", box(4, "#0000ff", 500, 50)}, {"on_dismiss", true}})}}}));
    h.frame();
    auto transform = [&] { return h.call(1, "get_transform").value; };
    // Tab reaches the viewer, then the dismissible item.
    h.tab();
    h.key(QEvent::KeyPress, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(transform()["s"].toDouble().value(), 1.25);
    const double tx = transform()["tx"].toDouble().value();
    // Right moves the view to the right, so the content goes left and tx falls.
    h.key(QEvent::KeyPress, Qt::Key_Right);
    EXPECT_LT(transform()["tx"].toDouble().value(), tx);
    h.key(QEvent::KeyPress, Qt::Key_0);
    EXPECT_DOUBLE_EQ(transform()["s"].toDouble().value(), 1.0);

    h.tab();
    // Delete stands for a completed swipe from start to end. Only on_dismiss is set, so the item's
    // whole record has to be that one event.
    h.key(QEvent::KeyPress, Qt::Key_Delete);
    h.pump(700);
    ASSERT_EQ(namesOf(3), (std::vector<std::string>{"dismiss"}));
    EXPECT_EQ(eventsOf(3)[0].second, Value(Map{{"direction", "startToEnd"}}));
}

TEST_F(DndTest, ViewerDragPansTheContent) {
    // At scale 1 the content just fills the viewport and could not move; the 100 px margin gives
    // the drag room.
    h.show(ctl("InteractiveViewer", 1, {{"content", box(2, "#ff0000", 500, 300)}, {"boundary_margin", 100}}));
    h.frame();
    dragBetween({250, 150}, {300, 180});
    const Value t = h.call(1, "get_transform").value;
    EXPECT_DOUBLE_EQ(t["tx"].toDouble().value(), 50);
    EXPECT_DOUBLE_EQ(t["ty"].toDouble().value(), 30);
    // After a shift of (50, 30), the point (20, 10) is off the content and (60, 40) is 10 px
    // inside its new corner.
    EXPECT_TRUE(colorsNear(h.pixel({20, 10}), QColor(255, 255, 255), 30));  // uncovered margin
    EXPECT_TRUE(colorsNear(h.pixel({60, 40}), QColor(255, 0, 0), 30));
}

}  // namespace
}  // namespace qm
