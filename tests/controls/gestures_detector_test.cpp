// GestureDetector, WindowDragArea and KeyboardListener in a real window, driven by real
// input events: which events go out, in which order, with which payloads.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "tests/render/render_harness.h"

namespace qm {
namespace {

// A detector over a 200 x 100 box at the window's top-left corner.
Map detector(std::initializer_list<const char*> events, Map extra = {}) {
    // The box is plain blue so that a test can tell by counting pixels whether the content is
    // shown.
    Map d = ctl("GestureDetector", 1, {{"content", ctl("Container", 2, {{"width", 200}, {"height", 100}, {"bgcolor", "#0000ff"}})}});
    // A handler is switched on by its event name, so "tap" sets on_tap to true; events that are
    // not listed stay unheard.
    for (const char* e : events) d.set(std::string("on_") + e, true);
    for (const auto& [k, v] : extra) d.set(std::string(k), v);
    return ctl("Column", 10, {{"controls", List{std::move(d)}}});
}

class GestureTest : public ::testing::Test {
protected:
    // The session reads its time from `now`, so a test sets the gap between two inputs by adding
    // to it instead of sleeping.
    void SetUp() override { h.session().clockMs = [this] { return now; }; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : h.events()) out.push_back(e.name);
        return out;
    }
    // Payloads come in the order they were sent. The result is empty when the event never went
    // out, so callers check the size or use at(0), which throws, before relying on an entry.
    std::vector<Value> payloads(const std::string& name) const {
        std::vector<Value> out;
        for (const auto& e : h.events())
            if (e.name == name) out.push_back(e.data);
        return out;
    }
    // A missing coordinate becomes -1, so an absent position fails against an expected point
    // instead of passing for the origin.
    static QPointF pointOf(const Value& v) { return {v["x"].toDouble().value_or(-1), v["y"].toDouble().value_or(-1)}; }

    // Declared before the harness and therefore destroyed after it, so the clock that reads it
    // stays valid for as long as the harness lives.
    std::int64_t now = 100000;
    RenderHarness h{{400, 300}};
};

TEST_F(GestureTest, WithoutHandlersItShowsTheErrorBox) {
    h.show(detector({}));
    h.frame();
    EXPECT_EQ(countNear(h.grab(), QRect(0, 0, 200, 100), QColor(0, 0, 255), 10), 0);
    // A cursor alone is enough to show the content.
    h.show(detector({}, {{"mouse_cursor", "click"}}));
    h.frame();
    EXPECT_GT(countNear(h.grab(), QRect(0, 0, 200, 100), QColor(0, 0, 255), 10), 1000);
}

TEST_F(GestureTest, TapsOfEachButton) {
    struct Case {
        Qt::MouseButton button;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {Qt::LeftButton, {"tap_down", "tap_up", "tap"}},
        {Qt::RightButton, {"secondary_tap_down", "secondary_tap_up", "secondary_tap"}},
        {Qt::MiddleButton, {"tertiary_tap_down", "tertiary_tap_up"}},
    };
    for (const Case& c : cases) {
        // Handlers for all three buttons are on in every case, so an event sent for the wrong
        // button would show up in the list of names.
        h.show(detector({"tap", "tap_down", "tap_up", "secondary_tap", "secondary_tap_down", "secondary_tap_up",
                         "tertiary_tap_down", "tertiary_tap_up"}));
        h.frame();
        h.clearSent();
        h.mouseDown({30, 40}, c.button);
        h.mouseUp({30, 40}, c.button);
        EXPECT_EQ(names(), c.expected);
        const Value down = h.events()[0].data;
        EXPECT_EQ(down["k"], Value("mouse"));
        // The detector sits in the window's corner, so its local and global positions are the same
        // here.
        EXPECT_EQ(pointOf(down["l"]), QPointF(30, 40));
        EXPECT_EQ(pointOf(down["g"]), QPointF(30, 40));
    }
}

TEST_F(GestureTest, EnterTapsAFocusedDetector) {
    h.show(detector({"tap"}));
    h.frame();
    h.tab();
    h.key(QEvent::KeyPress, Qt::Key_Return);
    h.key(QEvent::KeyPress, Qt::Key_Space);
    ASSERT_EQ(names(), (std::vector<std::string>{"tap", "tap"}));
    // A tap from the keyboard has no pointer position, so it carries no data.
    EXPECT_TRUE(h.events()[0].data.isNull());
}

TEST_F(GestureTest, TapCarriesItsDownPositionEvenUnheard) {
    // The 50 px box above pushes the detector down, so that local and global positions differ and
    // a mix-up between them would show.
    h.show(ctl("Column", 10, {{"controls", List{ctl("Container", 3, {{"height", 50}}), detector({"tap"})}}}));
    h.frame();
    h.mouseDown({30, 80});
    // The release is 2 px right of and 1 px below the press, yet both positions in the tap must be
    // those of the press.
    h.mouseUp({32, 81});
    ASSERT_EQ(names(), (std::vector<std::string>{"tap"}));
    EXPECT_EQ(pointOf(h.events()[0].data["l"]), QPointF(30, 80 - h.geometry(1).top()));  // local to the detector
    EXPECT_EQ(pointOf(h.events()[0].data["g"]), QPointF(30, 80));
}

TEST_F(GestureTest, DoubleTapAndLongPress) {
    h.show(detector({"double_tap", "double_tap_down", "long_press_start", "long_press", "long_press_end", "long_press_up",
                     "long_press_move_update"}));
    h.frame();
    h.mouseDown({50, 50});
    h.mouseUp({50, 50});
    // The second press comes 150 ms later and 2 px away, which still counts as the same double
    // tap.
    now += 150;
    h.mouseDown({52, 50});
    h.mouseUp({52, 50});
    EXPECT_EQ(names(), (std::vector<std::string>{"double_tap_down", "double_tap"}));

    // Held past the long-press time, moved, released.
    h.clearSent();
    // A whole second passes, so that the next press is not paired with the taps before it.
    now += 1000;
    h.mouseDown({100, 50});
    // The hold is waited out in the event loop while `now` stands still, so moving the test clock
    // alone would not replace this pump.
    h.pump(650);
    h.mouseMove({110, 55});
    h.mouseUp({110, 55});
    EXPECT_EQ(names(), (std::vector<std::string>{"long_press_start", "long_press", "long_press_move_update", "long_press_end",
                                                 "long_press_up"}));
    const Value move = payloads("long_press_move_update").at(0);
    // The offset is counted from where the press began: (110, 55) less (100, 50) gives (10, 5).
    EXPECT_EQ(pointOf(move["ofo"]), QPointF(10, 5));
    EXPECT_EQ(pointOf(move["lofo"]), QPointF(10, 5));
}

TEST_F(GestureTest, PanUpdatesAreThrottledAndCarryDeltasSinceTheLastSent) {
    h.show(detector({"pan_start", "pan_update", "pan_end"}, {{"drag_interval", 100}}));
    h.frame();
    h.mouseDown({10, 50});
    // Thirteen moves 30 ms apart, 5 px each.
    for (int i = 1; i <= 13; ++i) {
        // The clock moves before each input, so every move arrives with its own time; the whole
        // drag takes 390 ms.
        now += 30;
        h.mouseMove({10.0 + 5 * i, 50});
    }
    h.mouseUp({75, 50});
    const auto updates = payloads("pan_update");
    // With moves 30 ms apart, a 100 ms interval is first passed at the fourth move, after 120 ms.
    // The 390 ms hold three such gaps, and the upper bound leaves room for one more update near
    // the start.
    ASSERT_GE(updates.size(), 3u);
    ASSERT_LE(updates.size(), 4u);
    double total = 0;
    for (const Value& u : updates) {
        EXPECT_EQ(pointOf(u["ld"]), pointOf(u["gd"]));
        // A pan follows no single axis, so it has no primary delta.
        EXPECT_TRUE(u["pd"].isNull());
        total += pointOf(u["ld"]).x();
    }
    // The deltas add up to the distance from the start to the last sent position.
    const auto start = payloads("pan_start").at(0);
    // Movement held back by the throttle must be added to the next update. If only the last 5 px
    // step were sent each time, the sum would fall short of the distance.
    EXPECT_DOUBLE_EQ(total, pointOf(updates.back()["l"]).x() - pointOf(start["l"]).x());
    ASSERT_EQ(payloads("pan_end").size(), 1u);
    EXPECT_GT(pointOf(payloads("pan_end")[0]["v"]).x(), 0);
}

TEST_F(GestureTest, DragsFollowTheAxisTheHandMoves) {
    struct Case {
        QPointF to;
        const char* start;
    };
    // The first move is 40 px along one axis and 2 px along the other, with handlers for both axes
    // on, so the detector has to choose by the larger movement.
    for (const Case& c : {Case{{60, 52}, "horizontal_drag_start"}, Case{{22, 90}, "vertical_drag_start"}}) {
        h.show(detector({"horizontal_drag_start", "horizontal_drag_update", "vertical_drag_start", "vertical_drag_update"}));
        h.frame();
        h.clearSent();
        h.mouseDown({20, 50});
        now += 20;
        h.mouseMove(c.to);
        now += 20;
        h.mouseMove(c.to + QPointF(2, 2));
        h.mouseUp(c.to + QPointF(2, 2));
        ASSERT_FALSE(names().empty());
        EXPECT_EQ(names()[0], c.start);
        // The primary delta is the movement along the drag's own axis.
        const auto updates = payloads(std::string(c.start).replace(std::string(c.start).find("start"), 5, "update"));
        ASSERT_FALSE(updates.empty());
        // The last move adds 2 px on both axes, so the primary delta is 2 whichever way the drag
        // went.
        EXPECT_DOUBLE_EQ(updates.back()["pd"].toDouble().value(), 2.0);
    }
}

TEST_F(GestureTest, HoverScrollAndRightPan) {
    h.show(detector({"enter", "hover", "exit", "scroll", "right_pan_start", "right_pan_update", "right_pan_end"}));
    h.frame();
    // Coming in sends only "enter". The second move is the hover, with the delta (10, 5) from the
    // first, and the third lands outside the box and sends only "exit".
    h.moveMouse({20, 20});
    now += 10;
    h.moveMouse({30, 25});
    h.moveMouse({300, 250});
    EXPECT_EQ(names(), (std::vector<std::string>{"enter", "hover", "exit"}));
    EXPECT_EQ(pointOf(payloads("hover")[0]["ld"]), QPointF(10, 5));

    h.clearSent();
    h.wheel({50, 50}, QPoint(0, -120));  // one notch towards the user: content scrolls down
    ASSERT_EQ(names(), (std::vector<std::string>{"scroll"}));
    // The sign is turned round: a wheel delta of -120 gives a positive scroll delta.
    EXPECT_GT(pointOf(h.events()[0].data["sd"]).y(), 0);

    h.clearSent();
    h.mouseDown({50, 50}, Qt::RightButton);
    now += 20;
    h.mouseMove({60, 50}, Qt::RightButton);
    h.mouseUp({60, 50}, Qt::RightButton);
    EXPECT_EQ(names(), (std::vector<std::string>{"right_pan_start", "right_pan_update", "right_pan_end"}));
    // The single move must deliver its full 10 px; nothing may be swallowed as a threshold before
    // the pan starts.
    EXPECT_EQ(pointOf(payloads("right_pan_update")[0]["ld"]), QPointF(10, 0));
}

TEST_F(GestureTest, PinchScales) {
    h.show(detector({"scale_start", "scale_update", "scale_end"}));
    h.frame();
    h.pinch({100, 50}, 2.0, 1);
    const auto updates = payloads("scale_update");
    ASSERT_FALSE(updates.empty());
    // However many updates a pinch sends, it has one start and one end.
    EXPECT_EQ(payloads("scale_start").size(), 1u);
    EXPECT_EQ(payloads("scale_end").size(), 1u);
    // The scale is relative to the start of the pinch, so the last update carries the full factor
    // of 2.
    EXPECT_NEAR(updates.back()["s"].toDouble().value(), 2.0, 1e-6);
    EXPECT_EQ(payloads("scale_start")[0]["pc"], Value(std::int64_t(2)));
}

TEST_F(GestureTest, KeyboardListenerReportsKeyLabels) {
    h.show(ctl("KeyboardListener", 1, {{"autofocus", true}, {"on_key_down", true}, {"on_key_up", true}, {"on_key_repeat", true},
                                       {"content", ctl("Text", 2, {{"value", "keys"}})}}));
    h.frame();
    h.key(QEvent::KeyPress, Qt::Key_A, false, "a");
    // The same key marked as auto-repeat must be reported as "key_repeat", not as a second
    // "key_down".
    h.key(QEvent::KeyPress, Qt::Key_A, true, "a");
    h.key(QEvent::KeyRelease, Qt::Key_A, false, "a");
    // Enter and the arrow produce no text here, so their labels must come from the key itself.
    h.key(QEvent::KeyPress, Qt::Key_Return);
    h.key(QEvent::KeyPress, Qt::Key_Left);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : h.events()) got.emplace_back(e.name, e.data["key"].asString());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"key_down", "A"}, {"key_repeat", "A"}, {"key_up", "A"}, {"key_down", "Enter"}, {"key_down", "Arrow Left"}}));
    EXPECT_FALSE(h.call(1, "focus").isError());
    EXPECT_EQ(h.call(1, "blink").error.value_or(""), "Unknown KeyboardListener method: blink");
}

TEST_F(GestureTest, WindowDragAreaMaximisesOnAQuickSecondPress) {
    // Maximising is carried out by a window manager, so one has to run for as long as the test
    // does.
    WindowManagerProcess wm;
    h.show(ctl("WindowDragArea", 1, {{"on_double_tap", true}, {"content", ctl("Container", 2, {{"bgcolor", "#0000ff"}})}}));
    h.pump(300);
    // The window's state changes only some time after the request, so this polls for up to 3
    // seconds and returns whether the wanted state was reached.
    auto waitMaximized = [&](bool want) {
        QElapsedTimer t;
        t.start();
        while (bool(h.window().windowStates() & Qt::WindowMaximized) != want && t.elapsed() < 3000) h.pump(20);
        return bool(h.window().windowStates() & Qt::WindowMaximized) == want;
    };
    struct Case {
        int gapMs;
        QPointF second;
        bool toggles;
    };
    // A gap of 350 ms is too long and 250 ms is short enough. The second press may land 40 px away
    // and still toggle, so only the time between the presses counts. The last case starts
    // maximised and brings the window back.
    for (const Case& c : {Case{350, {60, 60}, false}, Case{250, {60, 100}, true}, Case{250, {60, 60}, true}}) {
        h.clearSent();
        const bool before = h.window().windowStates() & Qt::WindowMaximized;
        h.mouseDown({60, 60});
        h.mouseUp({60, 60});
        now += c.gapMs;
        h.mouseDown(c.second);
        h.mouseUp(c.second);
        now += 1000;  // the next case starts afresh
        if (!c.toggles) {
            EXPECT_TRUE(h.events().empty()) << c.gapMs;
            continue;
        }
        ASSERT_EQ(h.events().size(), 1u);
        EXPECT_EQ(h.events()[0].data, Value(before ? "unmaximize" : "maximize"));
        // The state has to settle before the next case reads it into `before`, or that case would
        // expect the wrong payload.
        EXPECT_TRUE(waitMaximized(!before));
    }
}

}  // namespace
}  // namespace qm
