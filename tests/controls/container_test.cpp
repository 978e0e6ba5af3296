// Container decoration, input and the effect wrappers in a real window: pixels where the
// gradients, shadows, images, borders, filters and masks put them; the events the box sends
// and only when the backend listens; ripples, shimmer and switcher transitions.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QMouseEvent>

#include <cmath>
#include <numbers>

#include "tests/render/render_harness.h"

namespace qm {
namespace {

// A 200 x 100 box at (50, 50) on a white page.
Map page(Map box) {
    // The alignment of -1, -1 is the top left corner, so the box covers x 50 to 250 and y 50 to
    // 150. The window coordinates in the tests below are worked out from these edges.
    return ctl("Container", 100, {{"bgcolor", "#ffffff"}, {"padding", 50}, {"alignment", Map{{"x", -1}, {"y", -1}}},
                                  {"content", std::move(box)}});
}
Map box(Map props) {
    // Id 1 is what the tests update and filter events by. The given properties are set last, so
    // they can replace the default width and height.
    Map m = ctl("Container", 1, {{"width", 200}, {"height", 100}});
    for (const auto& [k, v] : props) m.set(k, v);
    return m;
}

// A 2 x 2 PNG: red, green on top; blue, black below.
Value quadPng() {
    QImage img(2, 2, QImage::Format_ARGB32);
    img.setPixelColor(0, 0, Qt::red);
    img.setPixelColor(1, 0, Qt::green);
    img.setPixelColor(0, 1, Qt::blue);
    img.setPixelColor(1, 1, Qt::black);
    QByteArray png;
    QBuffer buffer(&png);
    // QImage::save needs a device already open for writing. The encoded bytes land in the array,
    // so the image source needs no file on disk.
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return Value(Bytes(png.begin(), png.end()));
}

// Gives no direction, so the gradient runs from left to right by default, as the probes at both
// ends expect. Stops or a rotation come in through the extra map.
Map linear(List colors, Map extra = {}) {
    Map g{{"_type", "linear"}, {"colors", std::move(colors)}};
    for (const auto& [k, v] : extra) g.set(k, v);
    return g;
}

struct Probe {
    QPointF at;  // window coordinates
    QColor want;
    // Leaves room for probes that sit just inside an edge: at x = 52 a gradient over 200 is about
    // 1% along, so pure red has dropped to roughly 252.
    int tolerance = 24;
};

// Colours are worked out by hand. Blue with alpha 0x80 over red gives 255 * (1 - 128/255) = 127
// red and 128 blue. For the multiply filter, the empty alignment centres the green content at x
// 125 to 175, so (60, 60) is white times red, which is red, and (150, 100) is green times red,
// which is black.
TEST(ContainerPaintTest, DecorationsLandWhereTheyShould) {
    const QColor white(255, 255, 255), red(255, 0, 0), blue(0, 0, 255);
    struct Case {
        const char* what;
        Map props;
        // Probes often come as a point inside a shape and one just outside. The circle is 100
        // across and centred at (150, 100), so it reaches from x = 100 to 200: 105 is blue, while
        // the corner at (52, 52) shows the page.
        std::vector<Probe> probes;
    };
    // For the first shadow, an offset of 10 and a spread of 5 give x from 50 + 10 - 5 = 55 to 250
    // + 10 + 5 = 265, and y from 55 to 165. So (255, 155) lies in the shadow but outside the box,
    // and (45, 45) outside both. The radial probe at (52, 52) is about 109 from the centre, beyond
    // half of even the longer side, so it has the last colour.
    const Case cases[] = {
        {"linear gradient: red at the start, blue at the end",
         Map{{"gradient", linear(List{"#ff0000", "#0000ff"})}}, {{{52, 100}, red}, {{248, 100}, blue}}},
        {"a half turn puts the end colour first",
         Map{{"gradient", linear(List{"#ff0000", "#0000ff"}, Map{{"rotation", std::numbers::pi}})}},
         {{{52, 100}, blue}, {{248, 100}, red}}},
        {"stops hold the first colour until 0.5",
         Map{{"gradient", linear(List{"#ff0000", "#0000ff"}, Map{{"stops", List{0.5, 1.0}}})}},
         {{{140, 100}, red}, {{248, 100}, blue}}},
        {"radial gradient: first colour in the middle, last at the corner",
         Map{{"gradient", Map{{"_type", "radial"}, {"colors", List{"#ff0000", "#0000ff"}}, {"radius", 0.5}}}},
         {{{150, 100}, red}, {{52, 52}, blue}}},
        {"shadow: offset and spread reach outside the box, blurred at its edge",
         Map{{"bgcolor", "#ff0000"}, {"shadow", Map{{"color", "#000000"}, {"offset", Map{{"x", 10}, {"y", 10}}}, {"spread_radius", 5}}}},
         {{{255, 155}, QColor(0, 0, 0)}, {{45, 45}, white}, {{150, 100}, red}}},
        {"two shadows, one blurred: half-dark just past the edge",
         Map{{"bgcolor", "#ff0000"},
             {"shadow", List{Map{{"color", "#000000"}, {"blur_radius", 20}}, Map{{"color", "#0000ff"}, {"offset", Map{{"x", -30}, {"y", 0}}}}}}},
         {{{150, 151}, QColor(140, 140, 140), 60}, {{150, 175}, white, 10}, {{35, 100}, blue}}},
        {"rounded corners clip the content, not the shadow",
         Map{{"bgcolor", "#ff0000"}, {"border_radius", 20}, {"shadow", Map{{"color", "#000000"}, {"offset", Map{{"x", 0}, {"y", 10}}}}},
             {"content", ctl("Container", 2, {{"width", 300}, {"height", 100}, {"bgcolor", "#00ff00"}})}},
         {{{150, 155}, QColor(0, 0, 0)}, {{150, 100}, QColor(0, 255, 0)}, {{255, 100}, white}}},
        {"circle without radius; the corner stays page-white",
         Map{{"bgcolor", "#0000ff"}, {"shape", "circle"}, {"border_radius", 30}},
         {{{52, 52}, white}, {{150, 100}, blue}, {{105, 100}, blue}}},
        {"rounded border inside the edge",
         Map{{"bgcolor", "#ffffff"}, {"border_radius", 10},
             {"border", Map{{"top", Map{{"color", "#0000ff"}, {"width", 4}}}, {"left", Map{{"color", "#0000ff"}, {"width", 4}}},
                            {"right", Map{{"color", "#0000ff"}, {"width", 4}}}, {"bottom", Map{{"color", "#0000ff"}, {"width", 4}}}}}},
         {{{150, 52}, blue}, {{150, 58}, white}, {{51, 51}, white}}},
        {"decoration image, fill: each quarter of the picture",
         Map{{"image", Map{{"src", quadPng()}, {"fit", "fill"}, {"filter_quality", "none"}}}},
         {{{100, 75}, red}, {{200, 75}, QColor(0, 255, 0)}, {{100, 125}, blue}, {{200, 125}, QColor(0, 0, 0)}}},
        {"decoration image at half opacity over a white box",
         Map{{"bgcolor", "#ffffff"}, {"image", Map{{"src", quadPng()}, {"fit", "fill"}, {"filter_quality", "none"}, {"opacity", 0.5}}}},
         {{{100, 75}, QColor(255, 128, 128)}}},
        {"decoration image through a colour filter",
         Map{{"image", Map{{"src", quadPng()}, {"fit", "fill"}, {"filter_quality", "none"},
                            {"color_filter", Map{{"color", "#0000ff"}, {"blend_mode", "srcIn"}}}}}},
         {{{100, 75}, blue}, {{200, 125}, blue}}},
        {"background blend mode dst keeps what lies below",
         Map{{"bgcolor", "#ff0000"}, {"blend_mode", "dst"}}, {{{150, 100}, white}}},
        {"blend mode without colour or gradient is ignored",
         Map{{"blend_mode", "dst"}, {"image", Map{{"src", quadPng()}, {"fit", "fill"}, {"filter_quality", "none"}}}},
         {{{100, 75}, red}}},
        {"foreground decoration over the content",
         Map{{"content", ctl("Container", 2, {{"bgcolor", "#ff0000"}})},
             {"foreground_decoration", Map{{"bgcolor", "#800000ff"}}}},
         {{{150, 100}, QColor(127, 0, 128)}}},
        {"colour filter over the whole box",
         Map{{"bgcolor", "#ffffff"}, {"content", ctl("Container", 2, {{"width", 50}, {"height", 50}, {"bgcolor", "#00ff00"}})},
             {"alignment", Map{}}, {"color_filter", Map{{"color", "#ff0000"}, {"blend_mode", "multiply"}}}},
         {{{60, 60}, red}, {{150, 100}, QColor(0, 0, 0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderHarness h({400, 300});
        h.show(page(box(c.props)));
        h.frame();
        h.pump(120);  // grabs for filters come back a frame later
        // One grab serves all probes of the case, so they describe the same frame.
        const QImage img = h.grab();
        for (const Probe& p : c.probes) {
            // Window coordinates are used directly as image pixels, which holds as long as the
            // grab has one pixel per window unit.
            const QColor got = img.pixelColor(p.at.toPoint());
            EXPECT_TRUE(colorsNear(got, p.want, p.tolerance))
                << "at " << p.at.x() << "," << p.at.y() << " got " << got.name().toStdString() << " want "
                << p.want.name().toStdString();
        }
    }
}

TEST(ContainerPaintTest, BackdropBlurMixesWhatLiesBehind) {
    // A sigma past the largest one looks like the largest one (and costs no more).
    std::vector<QColor> seams;
    // The order matters: the last two results are compared by index after the loop, while 12
    // checks an ordinary blur.
    for (double sigma : {12.0, 128.0, 1e9}) {
        SCOPED_TRACE(sigma);
        RenderHarness h({400, 300});
        // Red on the left half, blue on the right, a blurred box across the seam.
        Map glass = ctl("Container", 1, {{"width", 100}, {"height", 100}, {"blur", sigma}});
        // Two colours share the stop at 0.5, which makes a hard seam at x = 200. A smooth gradient
        // would mix red and blue there without any blur. The padding puts the glass at x 150 to
        // 250 and y 100 to 200, with the seam through its middle.
        h.show(ctl("Container", 100, {{"gradient", linear(List{"#ff0000", "#ff0000", "#0000ff", "#0000ff"}, Map{{"stops", List{0.0, 0.5, 0.5, 1.0}}})},
                                      {"padding", Map{{"left", 150}, {"top", 100}}}, {"alignment", Map{{"x", -1}, {"y", -1}}},
                                      {"content", glass}}));
        h.frame();
        h.pump(150);
        const QColor seam = h.pixel({200, 150});
        // Unblurred, the colour beside the seam is pure red or pure blue, so one channel would be
        // 0. Both being above 60 shows that the two sides were mixed.
        EXPECT_GT(seam.red(), 60);
        EXPECT_GT(seam.blue(), 60);
        seams.push_back(seam);
        // Outside the box nothing is blurred.
        EXPECT_TRUE(colorsNear(h.pixel({140, 150}), QColor(255, 0, 0), 10));
    }
    EXPECT_TRUE(colorsNear(seams[2], seams[1], 6));
}

// Sends press, move and release separately, so a test can wait or drag while the button is down.
// It keeps a reference to the harness, which must outlive it.
struct Pointer {
    RenderHarness& h;
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        // Qt separates the button that caused an event from the buttons held during it. A move has
        // no causing button, and a release no longer counts its own button as held, which is why
        // release passes NoButton.
        QMouseEvent e(type, at, h.window().mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        // Delivery is synchronous and does not take ownership, so an event on the stack is enough.
        QCoreApplication::sendEvent(&h.window(), &e);
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::NoButton); }
};

// Returns copies in the order sent, leaving out events of other controls such as the surrounding
// page container.
std::vector<RenderHarness::SentEvent> eventsOf(const RenderHarness& h, std::int64_t id) {
    std::vector<RenderHarness::SentEvent> out;
    for (auto& e : h.events())
        if (e.target == id) out.push_back(e);
    return out;
}

TEST(ContainerInputTest, EventsGoOutOnlyWhenAskedWithTheirPayloads) {
    struct Case {
        const char* what;
        Map props;
        int holdMs;  // how long the button stays down
        std::vector<std::string> want;
        double dragBy = 0;  // how far the pointer moves right while down
    };
    // A hold of 700 ms is long enough for a long press, and the 10 ms used for a hold of 0 is not.
    // The drag by 40 ends at x = 100, still inside the box, so it is the movement that cancels the
    // long press and not leaving the box.
    const Case cases[] = {
        {"click", Map{{"on_click", true}}, 0, {"click"}},
        {"no handlers: nothing", Map{{"ink", true}}, 0, {}},
        {"tap down then click", Map{{"on_click", true}, {"on_tap_down", true}}, 0, {"tap_down", "click"}},
        {"long press instead of the click", Map{{"on_click", true}, {"on_long_press", true}}, 700, {"long_press"}},
        {"a long hold without a long-press handler still clicks", Map{{"on_click", true}}, 700, {"click"}},
        {"a short press is no long press", Map{{"on_long_press", true}}, 0, {}},
        {"a press that drags away is no long press", Map{{"on_long_press", true}}, 700, {}, 40},
        {"disabled: nothing", Map{{"on_click", true}, {"on_long_press", true}, {"disabled", true}}, 700, {}},
        {"ink well clicks too", Map{{"on_click", true}, {"ink", true}}, 0, {"click"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderHarness h({400, 300});
        Map props = c.props;
        props.set("bgcolor", "#ffffff");
        h.show(page(box(props)));
        h.frame();
        h.clearSent();
        Pointer pointer{h};
        pointer.press({60, 70});
        // The move comes before the wait, so the pointer has already travelled when the long-press
        // time runs out.
        if (c.dragBy > 0) pointer.send(QEvent::MouseMove, {60 + c.dragBy, 70}, Qt::LeftButton);
        h.pump(c.holdMs > 0 ? c.holdMs : 10);
        pointer.release({60 + c.dragBy, 70});
        h.frame();
        std::vector<std::string> got;
        for (auto& e : eventsOf(h, 1)) got.push_back(e.name);
        // Comparing the whole list catches extra events and a wrong order as well as missing ones.
        EXPECT_EQ(got, c.want);
        for (auto& e : eventsOf(h, 1)) {
            if (e.name == "tap_down") {
                // The press at (60, 70) is (10, 20) from the box's corner at (50, 50): "l" is
                // relative to the box and "g" to the window.
                EXPECT_EQ(e.data["k"], Value("mouse"));
                EXPECT_EQ(e.data["l"]["x"].toDouble(), 10.0);
                EXPECT_EQ(e.data["l"]["y"].toDouble(), 20.0);
                EXPECT_EQ(e.data["g"]["x"].toDouble(), 60.0);
                EXPECT_EQ(e.data["g"]["y"].toDouble(), 70.0);
            } else {
                EXPECT_TRUE(e.data.isNull());
            }
        }
    }
}

TEST(ContainerInputTest, HoverReportsEnterAndLeaveOnlyWithItsHandler) {
    for (bool onHover : {true, false}) {
        SCOPED_TRACE(onHover ? "on_hover" : "no on_hover");
        RenderHarness h({400, 300});
        // The click handler stays on in both runs, so the box reacts to the mouse either way and
        // the hover handler is the one difference.
        h.show(page(box(Map{{"on_hover", onHover}, {"on_click", true}})));
        h.frame();
        // Parks the pointer outside the box before clearing, so that entering it falls into the
        // recorded part.
        h.moveMouse({10, 10});
        h.clearSent();
        h.moveMouse({100, 100});
        // The box ends at (250, 150), so this point is outside and produces the leave.
        h.moveMouse({300, 250});
        std::vector<Value> got;
        for (auto& e : eventsOf(h, 1))
            if (e.name == "hover") got.push_back(e.data);
        const std::vector<Value> want = onHover ? std::vector<Value>{Value(true), Value(false)} : std::vector<Value>{};
        EXPECT_EQ(got, want);
    }
}

TEST(ContainerInputTest, InkRippleShowsOnlyOnAnInteractiveBox) {
    struct Case {
        const char* what;
        Map props;
        bool ripple;
    };
    const Case cases[] = {
        {"ink with a click handler", Map{{"ink", true}, {"on_click", true}}, true},
        {"ink without handlers", Map{{"ink", true}}, false},
        {"handler without ink", Map{{"on_click", true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderHarness h({400, 300});
        Map props = c.props;
        props.set("bgcolor", "#ffffff");
        // Red on a white box makes the ripple measurable: without one the pixel stays white.
        props.set("ink_color", "#ff0000");
        h.show(page(box(props)));
        h.frame();
        Pointer pointer{h};
        pointer.press({150, 100});
        // Gives the ripple time to spread while the button is still down. The colour is read
        // before the release, so the result does not depend on what happens to the ripple
        // afterwards.
        h.pump(200);
        const QColor at = h.pixel({150, 100});
        pointer.release({150, 100});
        h.frame();
        EXPECT_EQ(colorsNear(at, QColor(255, 0, 0), 10), c.ripple) << at.name().toStdString();
    }
}

TEST(ContainerAnimationTest, AnimatedColourMovesThenReportsTheEnd) {
    RenderHarness h({400, 300});
    h.show(page(box(Map{{"bgcolor", "#ff0000"}, {"animate", 600}, {"on_animation_end", true}})));
    h.frame();
    // Clears before the change, so the single event expected below must come from this animation.
    h.clearSent();
    h.update(1, Map{{"bgcolor", "#0000ff"}});
    h.frame();
    const QColor early = h.pixel({150, 100});
    // Red falls from 255 to 0, so a value above 128 means the animation is less than half done. A
    // box that jumped to the new colour would show 0.
    EXPECT_GT(early.red(), 128) << early.name().toStdString();
    // Waits well past the 600 ms, so the end colour and the end event are both due.
    h.pump(900);
    EXPECT_TRUE(colorsNear(h.pixel({150, 100}), QColor(0, 0, 255), 4));
    const auto events = eventsOf(h, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "animation_end");
    EXPECT_EQ(events[0].data, Value("container"));
}

TEST(ContainerAnimationTest, AnimateAlsoMovesTheSize) {
    RenderHarness h({400, 300});
    h.show(page(box(Map{{"bgcolor", "#ff0000"}, {"animate", 600}})));
    h.frame();
    h.update(1, Map{{"width", 100}});
    h.frame();
    // The right edge starts at x = 250 and ends at 150: early on x = 230 is still inside.
    EXPECT_TRUE(colorsNear(h.pixel({230, 100}), QColor(255, 0, 0), 10));
    h.pump(900);
    EXPECT_TRUE(colorsNear(h.pixel({230, 100}), QColor(255, 255, 255), 4));
    // Just inside the final edge at 150, which shows that the box shrank to its new width and did
    // not vanish.
    EXPECT_TRUE(colorsNear(h.pixel({140, 100}), QColor(255, 0, 0), 4));
}

TEST(EffectWrapperTest, ShaderMaskPaintsTheContentThroughTheGradient) {
    struct Case {
        const char* what;
        Map extra;
        const char* end;  // the gradient's last colour; it starts transparent
        QColor left, right;
    };
    const Case cases[] = {
        // Modulate: a transparent start hides the content, an opaque white end keeps it.
        {"modulate", Map{}, "#ffffffff", QColor(255, 255, 255), QColor(255, 0, 0)},
        // Source-in: the gradient's colour in the content's shape.
        {"srcIn", Map{{"blend_mode", "srcIn"}}, "#ff00ff00", QColor(255, 255, 255), QColor(0, 255, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderHarness h({400, 300});
        // The start is white with zero alpha, so the white page shows through on the left. At x =
        // 52 the mask is already about 1% opaque, which the tolerance of 20 absorbs.
        Map mask = ctl("ShaderMask", 1, {{"shader", linear(List{"#00ffffff", c.end})},
                                         {"content", ctl("Container", 2, {{"width", 200}, {"height", 100}, {"bgcolor", "#ff0000"}})}});
        // The modulate case adds nothing here and so relies on the default blend mode.
        for (const auto& [k, v] : c.extra) mask.set(k, v);
        h.show(page(mask));
        h.frame();
        h.pump(120);
        EXPECT_TRUE(colorsNear(h.pixel({52, 100}), c.left, 20)) << h.pixel({52, 100}).name().toStdString();
        EXPECT_TRUE(colorsNear(h.pixel({248, 100}), c.right, 20)) << h.pixel({248, 100}).name().toStdString();
    }
}

TEST(EffectWrapperTest, ShimmerRecoloursTheContentAndStandsStillWhenDisabled) {
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "disabled" : "running");
        RenderHarness h({400, 300});
        h.show(page(ctl("Shimmer", 1, {{"base_color", "#808080"}, {"highlight_color", "#ffffff"}, {"disabled", disabled},
                                       {"period", 400},
                                       {"content", ctl("Container", 2, {{"width", 200}, {"height", 100}, {"bgcolor", "#ff0000"}})}})));
        h.frame();
        h.pump(120);
        // The content's shape takes the shimmer's colours; its own red is gone.
        std::vector<QColor> samples;
        // Six samples 70 ms apart span 350 ms, most of the 400 ms period, so a running shimmer has
        // time to change the colour at this fixed point.
        for (int i = 0; i < 6; ++i) {
            const QColor c = h.pixel({150, 100});
            // Both shimmer colours are grey, so any mix of them has equal red and blue. The
            // content's own red would give 255 against 0.
            EXPECT_EQ(c.red(), c.blue()) << c.name().toStdString();
            samples.push_back(c);
            h.pump(70);
        }
        const bool moved = std::any_of(samples.begin(), samples.end(), [&](QColor c) { return c != samples.front(); });
        // Works in both directions: running needs at least one sample that differs from the first,
        // disabled needs all six to be identical.
        EXPECT_EQ(moved, !disabled);
        // Outside the content nothing is drawn.
        EXPECT_TRUE(colorsNear(h.pixel({300, 100}), QColor(255, 255, 255), 2));
    }
}

TEST(EffectWrapperTest, SwitcherShowsTheOldContentGoingOutThenTheNewOne) {
    for (const char* transition : {"fade", "scale", "rotation"}) {
        SCOPED_TRACE(transition);
        RenderHarness h({400, 300});
        h.show(page(ctl("AnimatedSwitcher", 1, {{"transition", transition}, {"duration", 600}, {"reverse_duration", 600},
                                               {"content", ctl("Container", 2, {{"width", 200}, {"height", 100}, {"bgcolor", "#ff0000"}})}})));
        h.frame();
        h.pump(100);
        // After 100 ms of a 600 ms transition the colour is already full, so the first content
        // appears without fading in.
        EXPECT_TRUE(colorsNear(h.pixel({150, 100}), QColor(255, 0, 0), 4));
        // Changes a property of the content and not the switcher's own content property. The
        // switcher has to treat that as new content and still be able to draw the old look.
        h.update(2, Map{{"bgcolor", "#0000ff"}});
        h.frame();
        // Right after the change the old content is still (nearly) all there.
        const QColor early = h.pixel({150, 100});
        // A direct swap to blue would give a red of 0 here. The threshold of 150 leaves room for
        // the transition having moved on a little.
        EXPECT_GT(early.red(), 150) << early.name().toStdString();
        // Both durations are 600 ms, so after 900 ms the old content must be gone and the new one
        // fully drawn.
        h.pump(900);
        EXPECT_TRUE(colorsNear(h.pixel({150, 100}), QColor(0, 0, 255), 4)) << h.pixel({150, 100}).name().toStdString();
    }
}

}  // namespace
}  // namespace qm
