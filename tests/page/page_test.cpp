/*
 * Drives a whole page through the render harness and checks what the user would see and what the
 * backend would receive. Each test builds a PageFixture from page properties, then acts through
 * key presses, method calls or further property updates, and reads back sent events, visible
 * widgets, pixels or method answers. Sent events pile up in the harness until clearSent, so a test
 * that counts them clears first and acts afterwards. Work that takes time needs the harness pumped
 * before its result is checked.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include <cmath>

#include "routing/routing.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// The extra entries are set last, so they add to the basic ones or replace them when the names
// match.
Map view(std::int64_t id, const char* route, List controls = {}, Map extra = {}) {
    Map v{{"_c", "View"}, {"_i", id}, {"route", route}, {"controls", std::move(controls)}};
    for (const auto& [k, val] : extra) v.set(std::string(k), val);
    return v;
}

Map box(std::int64_t id, const char* color) {
    return Map{{"_c", "Container"}, {"_i", id}, {"width", 40}, {"height", 40}, {"bgcolor", color}};
}

// A page driven as the backend drives it: properties merged into the session's page.
struct PageFixture {
    // The 400 by 300 size is what the capture tests calculate their byte counts from, and what the
    // sampled pixel positions must lie within.
    RenderHarness h{{400, 300}};
    ControlPtr page;

    // The route handler is switched on for every test before the first update, so that the
    // router's first route is already reported. The properties go in before the page becomes the
    // root, so the first frame has its views.
    explicit PageFixture(Map props) {
        page = h.backend().page();
        props.set("on_route_change", true);
        page->update(props, true);
        h.root().setControl(page);
        h.frame();
        h.pump(50);
    }
    // Runs a single frame after the update. Tests that look at something still in progress, such
    // as a newly pushed view, pump further themselves.
    void set(Map props) {
        page->update(props, true);
        h.frame();
    }
    // Sends the press alone, without a release, straight to the window. sendEvent returns after
    // the event is handled, so its effects can be checked as soon as this returns.
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(&h.window(), &press);
        h.frame();
    }
    // False both when the id has no widget and when its widget is hidden, so a view that was
    // removed and one that is covered look alike here.
    bool shown(std::int64_t id) {
        ControlWidget* w = h.widget(id);
        return w && w->isVisible();
    }
    // Returns copies, so a result stays usable after clearSent or later events.
    std::vector<RenderHarness::SentEvent> named(const std::string& name) {
        std::vector<RenderHarness::SentEvent> out;
        for (auto& e : h.events())
            if (e.name == name) out.push_back(e);
        return out;
    }
    // Makes an asynchronous method look synchronous: the callback stores the answer while the loop
    // pumps the harness, stopping as soon as one is there. After 100 rounds without an answer it
    // returns the error "no answer", so a silent method fails the test instead of hanging it.
    MethodResult call(const std::string& method, Map args = {}) {
        std::optional<MethodResult> result;
        page->invokeMethod(method, Value(std::move(args)), std::chrono::seconds(2), [&](MethodResult r) { result = r; });
        for (int i = 0; i < 100 && !result; ++i) h.pump(20);
        return result.value_or(MethodResult::fail("no answer"));
    }
};

// The last view in the list is the top one, so 20 covers 10 at the start.
TEST(Page, RoutesFromTheBackendShowTheTopViewAndBackSendsViewPopOnce) {
    PageFixture f(Map{{"views", List{view(10, "/", {box(11, "red")}), view(20, "/store", {box(21, "blue")})}}});
    // The router's first route reaches the session.
    ASSERT_FALSE(f.named("route_change").empty());
    // The first route is "/" even though the view on top has "/store": the event reports the
    // router's route, not the top view's.
    EXPECT_EQ(f.named("route_change")[0].data["route"], Value("/"));
    EXPECT_TRUE(f.shown(20));
    EXPECT_FALSE(f.shown(10));

    // Back twice before the backend answers: one "view_pop", and the view is gone at once.
    f.h.clearSent();
    f.key(Qt::Key_Left, Qt::AltModifier);
    f.key(Qt::Key_Left, Qt::AltModifier);
    const auto pops = f.named("view_pop");
    ASSERT_EQ(pops.size(), 1u);
    // Compares the whole payload, so an additional field would fail as well.
    EXPECT_EQ(pops[0].data, Value(Map{{"route", "/store"}}));
    // The "views" property still lists both views at this point, so the page has hidden the popped
    // one by itself.
    EXPECT_TRUE(f.shown(10));
    EXPECT_FALSE(f.shown(20));

    // The backend drops the view; pushing the same route again shows it again.
    f.set(Map{{"views", List{view(10, "/")}}});
    // View 30 has a new id but the route that was just popped; the earlier pop must not keep it
    // hidden.
    f.set(Map{{"views", List{view(10, "/"), view(30, "/store")}}});
    f.h.pump(350);
    EXPECT_TRUE(f.shown(30));
    // With one view left, back is the toolkit's: nothing is sent.
    f.set(Map{{"views", List{view(10, "/")}}});
    // Cleared after the update, so that only the key press below can account for an event.
    f.h.clearSent();
    f.key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(f.named("view_pop").empty());
}

TEST(Page, PushRouteAndDeepLinkReachTheBackendNormalised) {
    // The bootstrap is shared by the whole process, so it is reset first to drop what another test
    // may have left, and again at the end.
    RuvoDeepLinkingBootstrap::reset();
    RuvoDeepLinkingBootstrap::install();
    RuvoDeepLinkingBootstrap::pushRoute({"settings-app://host/store/2?tab=a#top", Value()});
    PageFixture f(Map{{"views", List{view(10, "/")}}});
    ASSERT_FALSE(f.named("route_change").empty());
    EXPECT_EQ(f.named("route_change")[0].data["route"], Value("/store/2?tab=a#top"));

    f.h.clearSent();
    EXPECT_FALSE(f.call("push_route", Map{{"route", "/about"}}).isError());
    EXPECT_FALSE(f.call("push_route", Map{{"route", "/about"}}).isError());  // unchanged: nothing sent
    const auto changes = f.named("route_change");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].data["route"], Value("/about"));
    // Later platform pushes go to the router.
    f.h.clearSent();
    // With the page alive, the event is expected right after the push, with no frame or pump
    // between.
    RuvoDeepLinkingBootstrap::pushRoute({"x://h/later", Value()});
    ASSERT_EQ(f.named("route_change").size(), 1u);
    EXPECT_EQ(f.named("route_change")[0].data["route"], Value("/later"));
    RuvoDeepLinkingBootstrap::reset();
}

TEST(Page, ConfirmPopAsksTheBackendFirst) {
    PageFixture f(Map{{"views", List{view(10, "/"), view(20, "/edit", {}, Map{{"can_pop", false}, {"on_confirm_pop", true}})}}});
    // Plays the backend's part by invoking confirm_pop on the view itself, then gives the page
    // time to act on the decision. The method's own result is not checked; the tests look at the
    // view and the events.
    auto answer = [&](bool pop) {
        std::optional<MethodResult> r;
        f.h.control(20)->invokeMethod("confirm_pop", Map{{"should_pop", pop}}, std::chrono::seconds(1),
                                      [&](MethodResult m) { r = m; });
        f.h.pump(30);
        f.h.frame();
    };
    f.h.clearSent();
    f.key(Qt::Key_Left, Qt::AltModifier);
    ASSERT_EQ(f.named("confirm_pop").size(), 1u);
    EXPECT_EQ(f.named("confirm_pop")[0].target, 20);
    answer(false);
    EXPECT_TRUE(f.shown(20));
    // A refused pop must leave no trace: the view stays and no view_pop goes out.
    EXPECT_TRUE(f.named("view_pop").empty());

    // Asks again after the refusal, so an answered question must not block the next one.
    f.key(Qt::Key_Left, Qt::AltModifier);
    answer(true);
    EXPECT_FALSE(f.shown(20));
    // Nothing was cleared since the first key press, so this count covers the refused attempt too.
    ASSERT_EQ(f.named("view_pop").size(), 1u);
    EXPECT_EQ(f.named("view_pop")[0].data["route"], Value("/edit"));
}

TEST(Page, KeyboardEventsSkipModifiersAlone) {
    PageFixture f(Map{{"views", List{view(10, "/")}}, {"on_keyboard_event", true}});
    f.h.clearSent();
    // Ctrl+S has no text and Return has "\r", yet "S" and "Enter" are expected, so the reported
    // name cannot simply be the event's text.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        Value expected;  // null: nothing sent
    } cases[] = {
        {Qt::Key_Shift, Qt::ShiftModifier, "", Value()},
        {Qt::Key_Control, Qt::ControlModifier, "", Value()},
        {Qt::Key_A, Qt::ShiftModifier, "A",
         Map{{"key", "A"}, {"shift", true}, {"ctrl", false}, {"alt", false}, {"meta", false}}},
        {Qt::Key_S, Qt::ControlModifier, "", Map{{"key", "S"}, {"shift", false}, {"ctrl", true}, {"alt", false}, {"meta", false}}},
        {Qt::Key_Return, Qt::NoModifier, "\r", Map{{"key", "Enter"}, {"shift", false}, {"ctrl", false}, {"alt", false}, {"meta", false}}},
    };
    for (const auto& c : cases) {
        f.h.clearSent();
        f.key(c.key, c.mods, QString::fromUtf8(c.text));
        const auto sent = f.named("keyboard_event");
        if (c.expected.isNull()) {
            EXPECT_TRUE(sent.empty()) << c.key;
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.key;
            // The maps are compared whole, so all four modifier flags must be sent, including the
            // false ones.
            EXPECT_EQ(sent[0].data, c.expected) << c.key;
        }
    }
    // Without a handler nothing is sent.
    f.set(Map{{"on_keyboard_event", false}});
    f.h.clearSent();
    f.key(Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_TRUE(f.named("keyboard_event").empty());
}

TEST(Page, MethodsAnswerAsTheBackendExpects) {
    PageFixture f(Map{{"views", List{view(10, "/", {box(11, "red")})}}});
    EXPECT_TRUE(f.call("take_screenshot").value.isNull());  // screenshots not enabled
    // An unknown method gives an error that names it, not a missing answer.
    EXPECT_EQ(f.call("nope").error, std::optional<std::string>("Unknown Page method: nope"));
    const Map device = f.call("get_device_info").value.asMap();
    EXPECT_TRUE(device.get("locales").isList());
    EXPECT_TRUE(f.call("set_allowed_device_orientations").value.isNull());

    f.set(Map{{"enable_screenshots", true}});
    const MethodResult shot = f.call("take_screenshot", Map{{"pixel_ratio", 1.0}});
    ASSERT_TRUE(shot.value.isBytes());
    // Raw pixels at four bytes each: 400 x 300 x 4 = 480,000 bytes at ratio 1.
    EXPECT_EQ(shot.value.asBytes().size(), 400u * 300u * 4u);
    // One frame is taken per delay, so two delays give two. Ratio 0.5 halves each side: 200 x 150
    // x 4 = 120,000 bytes a frame.
    const MethodResult frames = f.call("take_animation", Map{{"frame_delays_ms", List{0, 10}}, {"pixel_ratio", 0.5}});
    ASSERT_EQ(frames.value.asList().size(), 2u);
    EXPECT_EQ(frames.value.asList()[1].asBytes().size(), 200u * 150u * 4u);
}

TEST(Page, CapturesRefuseRatiosAndSizesPastTheirBoundsWithAClearError) {
    PageFixture f(Map{{"views", List{view(10, "/", {box(11, "red")})}}, {"enable_screenshots", true}});
    struct Case {
        const char* method;
        Map args;
        const char* error;  // the start of the error text
    };
    // The last case passes the single limits, as ratio 8 is allowed and 200 frames are below 300.
    // It is the total that is refused: 3200 x 2400 x 4 is 30,720,000 bytes a frame, or
    // 6,144,000,000 for all of them.
    const Case cases[] = {
        {"take_screenshot", {{"pixel_ratio", 0}}, "pixel_ratio must be a number above 0 and at most 8, not 0"},
        {"take_screenshot", {{"pixel_ratio", -1}}, "pixel_ratio must be a number above 0"},
        {"take_screenshot", {{"pixel_ratio", std::nan("")}}, "pixel_ratio must be a number above 0"},
        {"take_screenshot", {{"pixel_ratio", 1e6}}, "pixel_ratio must be a number above 0"},
        {"take_screenshot", {{"pixel_ratio", 100}}, "pixel_ratio must be a number above 0"},
        {"take_screenshot", {{"pixel_ratio", "x"}}, "pixel_ratio must be a number above 0"},
        {"take_animation", {{"pixel_ratio", INFINITY}, {"frame_delays_ms", List{0}}}, "pixel_ratio must be"},
        {"take_animation", {{"frame_delays_ms", List(500, Value(0))}}, "500 frames are past the limit of 300"},
        // 200 frames of 3200x2400 pixels would take 5.7 GB.
        {"take_animation", {{"pixel_ratio", 8}, {"frame_delays_ms", List(200, Value(0))}}, "200 frames of 3200x2400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + Value(c.args).toString());
        const MethodResult r = f.call(c.method, c.args);
        ASSERT_TRUE(r.error) << r.value.toString();
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test; the rest of the message is free to change.
        EXPECT_EQ(r.error->rfind(c.error, 0), 0u) << *r.error;
    }
    // Within the bounds a ratio sizes the image; the frames are all there.
    EXPECT_EQ(f.call("take_screenshot", Map{{"pixel_ratio", 2.0}}).value.asBytes().size(), 800u * 600u * 4u);
    // No ratio is given here, so this also covers the default one.
    const MethodResult frames = f.call("take_animation", Map{{"frame_delays_ms", List(20, Value(0))}});
    ASSERT_TRUE(frames.value.isList()) << frames.error.value_or("");
    EXPECT_EQ(frames.value.asList().size(), 20u);
}

TEST(Page, OverlayFollowsTheTopViewAndThemeModePaintsTheFrame) {
    PageFixture f(Map{{"views", List{view(10, "/")}},
                      {"_overlay", Map{{"_c", "Overlay"}, {"_i", 40}, {"controls", List{box(41, "green")}}}},
                      {"_dialogs", Map{{"_c", "Dialogs"}, {"_i", 42}, {"controls", List{}}}},
                      {"theme_mode", "light"}});
    ASSERT_TRUE(f.h.widget(41));
    // The overlay's box sits directly under the widget of the top view, so the parent's id tells
    // which view carries it.
    EXPECT_EQ(f.h.widget(41)->parentWidget()->controlId(), 10);
    const QColor light = f.h.pixel({300, 250});
    EXPECT_GT(light.lightness(), 200);

    f.set(Map{{"views", List{view(10, "/"), view(20, "/next")}}});
    f.h.pump(400);
    ASSERT_TRUE(f.h.widget(41));
    // After the push the same box must hang under the new top view.
    EXPECT_EQ(f.h.widget(41)->parentWidget()->controlId(), 20);

    f.set(Map{{"theme_mode", "dark"}});
    f.h.pump(50);
    // Reads the same spot as in light mode. Lightness runs from 0 to 255, and the wide gap between
    // 60 and 200 leaves the exact theme colours open.
    EXPECT_LT(f.h.pixel({300, 250}).lightness(), 60);
    f.h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/page_dark.png"));
}

TEST(Page, PageletNeedsABoundedHeight) {
    auto pagelet = [](std::int64_t id, Value height, bool expand = false) {
        // The content's id is the pagelet's plus one, so pagelet 61 holds box 62, which is the id
        // the loop below looks for. A null height leaves the property out altogether instead of
        // sending a null.
        Map m{{"_c", "Pagelet"}, {"_i", id}, {"content", box(id + 1, "orange")}};
        if (!height.isNull()) m.set("height", height);
        if (expand) m.set("expand", true);
        return m;
    };
    const struct {
        const char* what;
        Map column;
        bool contentShown;
    } cases[] = {
        {"in a scrolling column without a height", Map{{"_c", "Column"}, {"_i", 60}, {"scroll", "auto"},
                                                       {"controls", List{pagelet(61, Value())}}}, false},
        {"in a scrolling column with a height", Map{{"_c", "Column"}, {"_i", 60}, {"scroll", "auto"},
                                                    {"controls", List{pagelet(61, 120)}}}, true},
        {"in a column without a height", Map{{"_c", "Column"}, {"_i", 60}, {"controls", List{pagelet(61, Value())}}}, false},
        {"expanded in the view", pagelet(61, Value(), true), true},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh fixture, so ids 60 to 62 can be used again. The last case puts
        // the pagelet straight into the view, without a column around it.
        PageFixture f(Map{{"views", List{view(10, "/", {c.column}, Map{{"_internals", Map{{"host_expanded", true}}}})}}});
        f.h.frame();
        EXPECT_EQ(f.shown(62), c.contentShown) << c.what;
    }
}

}  // namespace
}  // namespace qm
