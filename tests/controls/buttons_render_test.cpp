// Buttons in a real window: sizes, theme colours, state layers, events and methods.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <chrono>

#include "parsers/icon_table.h"
#include "parsers/material_scheme.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Colours as text for failure messages, alpha first: opaque red gives "#ffff0000".
std::string str(QColor c) { return c.name(QColor::HexArgb).toStdString(); }

// A role of the light scheme of the theme a page without one gets (seed: Material blue).
QColor role(material::Role r) {
    // Generated on the first call and kept for the rest of the run, so the tests can ask for roles
    // freely, even while building their case tables.
    static const material::SchemeColors s = material::generateScheme(0xFF2196F3, false);
    return QColor::fromRgba(s[r]);
}

// Shared ground for the button tests. GoogleTest builds a new fixture for each test, so each
// starts with its own window and an empty event record. Within one test the window is reused from
// case to case, which is why the cases can all give their button the id 1.
class ButtonsTest : public ::testing::Test {
protected:
    // The harness is a member and therefore constructed before SetUp runs, so the application that
    // font registration needs already exists here.
    void SetUp() override { registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts")); }

    // Delivers a move with no button held straight to the window, then renders a frame, so a pixel
    // read after the call shows the new hover state.
    void hoverAt(QPointF p) {
        QMouseEvent move(QEvent::MouseMove, p, h.window().mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&h.window(), &move);
        h.frame();
    }

    // Turns the callback-style invokeMethod into a plain return value. Silence comes back as an
    // error, so a test that expects no error also proves that an answer arrived.
    MethodResult call(std::int64_t id, const std::string& method) {
        std::optional<MethodResult> result;
        h.control(id)->invokeMethod(method, Value(), std::chrono::milliseconds(500),
                                    [&](MethodResult r) { result = std::move(r); });
        // Events are pumped in short steps because the answer may come later than the call. The
        // loop stops at the first answer and gives up after 50 rounds of 10, in line with the 500
        // ms timeout passed above.
        for (int i = 0; i < 50 && !result; ++i) h.pump(10);
        return result.value_or(MethodResult::fail("no answer"));
    }

    RenderHarness h{{400, 300}};
};

TEST_F(ButtonsTest, SizesFollowTheMaterialDefaults) {
    struct Case {
        const char* name;
        Map control;
        std::optional<double> width;  // empty: only the minimum is checked
        double height;
    };
    // The last case asks for a height of 30, below the 40 the plain button gets, so it shows that
    // a fixed size in the style wins over the default minimum.
    const Case cases[] = {
        {"elevated", ctl("Button", 1, {{"content", "Go"}}), std::nullopt, 40},
        {"filled", ctl("FilledButton", 1, {{"content", "Save changes"}}), std::nullopt, 40},
        {"outlined with icon", ctl("OutlinedButton", 1, {{"content", "Add"}, {"icon", icon("add")}}), std::nullopt, 40},
        {"text with neither icon nor content", ctl("TextButton", 1), 64, 40},
        {"icon button", ctl("IconButton", 1, {{"icon", icon("favorite")}}), 40, 40},
        {"filled icon button", ctl("FilledIconButton", 1, {{"icon", icon("add")}}), 40, 40},
        {"floating action button", ctl("FloatingActionButton", 1, {{"icon", icon("add")}}), 56, 56},
        {"mini floating action button", ctl("FloatingActionButton", 1, {{"icon", icon("add")}, {"mini", true}}), 40, 40},
        {"extended floating action button",
         ctl("FloatingActionButton", 1, {{"icon", icon("add")}, {"content", "Create"}}), std::nullopt, 56},
        {"iOS-style button", ctl("CupertinoButton", 1, {{"content", "Done"}}), std::nullopt, 44},
        {"style fixed size", ctl("Button", 1, {{"content", "x"}, {"style", Map{{"fixed_size", Map{{"width", 120}, {"height", 30}}}}}}), 120, 30},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        h.show(alone(tc.control));
        h.frame();
        const QRectF g = h.geometry(1);
        EXPECT_DOUBLE_EQ(g.height(), tc.height);
        // A label's width depends on the font, so cases with text can only be held to the 64
        // minimum. Exact widths are given where no text decides them.
        if (tc.width)
            EXPECT_DOUBLE_EQ(g.width(), *tc.width);
        else
            EXPECT_GE(g.width(), 64.0);
    }
}

TEST_F(ButtonsTest, LooksComeFromTheTheme) {
    struct Case {
        const char* type;
        Map props;
        QColor inside;  // just inside the left end, clear of the label
        QColor edge;    // on the outline at the top middle (invalid: not checked)
    };
    const QColor white(255, 255, 255);
    const Case cases[] = {
        {"FilledButton", {}, role(material::Role::primary), {}},
        {"FilledTonalButton", {}, role(material::Role::secondaryContainer), {}},
        {"Button", {}, role(material::Role::surfaceContainerLow), {}},
        {"OutlinedButton", {}, white, role(material::Role::outline)},
        {"TextButton", {}, white, {}},
        {"FilledButton", {{"bgcolor", "#ff0000"}}, QColor(255, 0, 0), {}},
        {"FilledButton", {{"disabled", true}}, QColor(), {}},  // onSurface at 12% over white
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.type);
        // The table is const, and the label is common to all cases, so it is added to a copy.
        Map props = tc.props;
        props.set("content", "Label");
        h.show(alone(ctl(tc.type, 1, props)));
        h.frame();
        const QRectF g = h.geometry(1);
        QColor expected = tc.inside;
        // An invalid colour marks the disabled case, whose background is a blend and not a role.
        // Laying 12% of a channel c over white gives 0.88 + 0.12c, written here as 1 - 0.12(1 -
        // c). A channel of 0.1 becomes 0.892, about 227 of 255.
        if (!expected.isValid()) {
            const QColor on = role(material::Role::onSurface);
            expected = QColor::fromRgbF(1 - 0.12f * (1 - on.redF()), 1 - 0.12f * (1 - on.greenF()), 1 - 0.12f * (1 - on.blueF()));
        }
        const QColor got = h.pixel({g.left() + 8, g.center().y()});
        EXPECT_TRUE(near<4>(got, expected)) << str(got) << " vs " << str(expected);
        if (tc.edge.isValid()) {
            // The darkest of the top rows: the 1 px line may straddle two of them.
            QColor top = h.pixel({g.center().x(), g.top()});
            for (double y : {g.top() + 1, g.top() + 2})
                if (h.pixel({g.center().x(), y}).lightness() < top.lightness()) top = h.pixel({g.center().x(), y});
            // The tolerance is wide because a line spread over two pixel rows is mixed with the
            // white around it and never reaches the full outline colour.
            EXPECT_TRUE(near<4>(top, tc.edge, 40)) << str(top) << " vs " << str(tc.edge);
        }
    }
}

// The style names a colour for the hovered state alone, so bgcolor has to fill in for the others.
// The probe is read before, during and after a hover to show both the switch and the way back.
TEST_F(ButtonsTest, StateDependentStyleOverTheFlatColour) {
    h.show(alone(ctl("FilledButton", 1,
                     {{"content", "Hover me"}, {"bgcolor", "#0000ff"}, {"style", Map{{"bgcolor", Map{{"hovered", "#ff0000"}}}}}, {"on_hover", true}})));
    h.frame();
    const QRectF g = h.geometry(1);
    // The pointer goes to the centre while the pixel is read near the left end, so the colour
    // change is seen away from both the pointer and the label.
    const QPointF probe(g.left() + 8, g.center().y());
    EXPECT_TRUE(near<4>(h.pixel(probe), QColor(0, 0, 255))) << str(h.pixel(probe));
    // With a white foreground, an 8% layer lifts green and blue by about 20 of 255, which stays
    // inside the 24 allowed below.
    hoverAt(g.center());
    // Red under the foreground's 8% hover layer.
    EXPECT_TRUE(near<4>(h.pixel(probe), QColor(255, 0, 0), 24)) << str(h.pixel(probe));
    // Still inside the 400 by 300 window but off the button, so the button sees the pointer leave.
    hoverAt({390, 290});
    EXPECT_TRUE(near<4>(h.pixel(probe), QColor(0, 0, 255))) << str(h.pixel(probe));
    const auto events = h.events();
    // Exactly one event for entering and one for leaving. The moves carry the state as data, true
    // and then false, under the same event name.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "hover");
    EXPECT_EQ(events[0].data, Value(true));
    EXPECT_EQ(events[1].data, Value(false));
}

// Each case is clicked the same way and the full list of event names is compared, so an unexpected
// extra event fails just as a missing click does. The disabled cases keep their on_click, which
// shows that being disabled, directly or through the parent, is what silences them.
TEST_F(ButtonsTest, ClicksAreSentOnlyWhenHandledAndEnabled) {
    struct Case {
        const char* name;
        Map control;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"handled click", ctl("Button", 1, {{"content", "a"}, {"on_click", true}}), {"click"}},
        {"no handler", ctl("FilledButton", 1, {{"content", "a"}}), {}},
        {"disabled", ctl("OutlinedButton", 1, {{"content", "a"}, {"on_click", true}, {"disabled", true}}), {}},
        {"disabled by the parent",
         ctl("Column", 2, {{"disabled", true}, {"controls", List{ctl("TextButton", 1, {{"content", "a"}, {"on_click", true}})}}}), {}},
        {"icon button", ctl("IconButton", 1, {{"icon", icon("add")}, {"on_click", true}}), {"click"}},
        {"floating action button", ctl("FloatingActionButton", 1, {{"icon", icon("add")}, {"on_click", true}}), {"click"}},
        {"iOS-style button", ctl("CupertinoFilledButton", 1, {{"content", "a"}, {"on_click", true}}), {"click"}},
        {"disabled iOS-style button", ctl("CupertinoButton", 1, {{"content", "a"}, {"on_click", true}, {"disabled", true}}), {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        h.show(alone(tc.control));
        h.frame();
        // Drops whatever showing this case or clicking the previous one has recorded, so only the
        // coming click is counted.
        h.clearSent();
        h.click(1);
        std::vector<std::string> names;
        // A click must name the button itself as its target and carry no data.
        for (const auto& e : h.events()) {
            EXPECT_EQ(e.target, 1);
            EXPECT_TRUE(e.data.isNull());
            names.push_back(e.name);
        }
        EXPECT_EQ(names, tc.expected);
    }
}

// Both handlers are set, so a press that is held could trigger either. One event in total means
// the release after a long press no longer counts as a click.
TEST_F(ButtonsTest, LongPressReplacesTheClick) {
    h.show(alone(ctl("Button", 1, {{"content", "Hold"}, {"on_click", true}, {"on_long_press", true}})));
    h.frame();
    const QPointF p = h.geometry(1).center();
    const QPointF global = h.window().mapToGlobal(p);
    // Press and release are sent separately, since h.click would leave no room for the wait
    // between them. The last button argument is the state after the event: left is down here and
    // nothing is down in the release.
    QMouseEvent press(QEvent::MouseButtonPress, p, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&h.window(), &press);
    // Has to outlast the long-press threshold, with the button still held.
    h.pump(700);
    QMouseEvent release(QEvent::MouseButtonRelease, p, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&h.window(), &release);
    h.frame();
    const auto events = h.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "long_press");
}

// Moves the focus from button 1 to button 2 and then tries a disabled one. The recorded order
// matters: the old holder's blur comes before the new holder's focus. Button 2 has no blur
// handler, and button 3 would show up in the list if it took the focus.
TEST_F(ButtonsTest, FocusMethodAndFocusEvents) {
    h.show(ctl("Column", 100, {{"controls", List{ctl("Button", 1, {{"content", "a"}, {"on_focus", true}, {"on_blur", true}}),
                                                  ctl("IconButton", 2, {{"icon", icon("add")}, {"on_focus", true}}),
                                                  ctl("FilledButton", 3, {{"content", "c"}, {"disabled", true}, {"on_focus", true}})}}}));
    h.frame();
    // Qt Quick items hold active focus only while their window is active, so activation is
    // requested before the first focus call.
    h.window().requestActivate();
    EXPECT_FALSE(call(1, "focus").isError());
    h.frame();
    EXPECT_FALSE(call(2, "focus").isError());
    h.frame();
    // A disabled button answers without error and does not take the focus.
    EXPECT_FALSE(call(3, "focus").isError());
    h.frame();
    std::vector<std::pair<std::int64_t, std::string>> sent;
    for (const auto& e : h.events()) sent.emplace_back(e.target, e.name);
    const std::vector<std::pair<std::int64_t, std::string>> expected{{1, "focus"}, {1, "blur"}, {2, "focus"}};
    EXPECT_EQ(sent, expected);

    const struct {
        std::int64_t id;
        const char* error;
    } unknown[] = {{1, "Unknown Button method: blink"}, {2, "Unknown IconButton method: blink"}};
    // The message names the control's type along with the method. The assertion on isError must
    // come first because the error is an optional that is dereferenced next.
    for (const auto& u : unknown) {
        const MethodResult r = call(u.id, "blink");
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(*r.error, u.error);
    }
}

// Here no focus method is called: the focus event must come from the autofocus property alone. The
// window asks for activation before the button is shown.
TEST_F(ButtonsTest, AutofocusAndIconButtonStyle) {
    h.window().requestActivate();
    h.show(alone(ctl("IconButton", 1, {{"icon", icon("add")}, {"autofocus", true}, {"on_focus", true},
                                       {"style", Map{{"bgcolor", "#00ff00"}}}})));
    h.frame();
    // Gives activation and the focus change time to arrive before the events are counted.
    h.pump(50);
    ASSERT_EQ(h.events().size(), 1u);
    EXPECT_EQ(h.events()[0].name, "focus");
    const QRectF g = h.geometry(1);
    // Read at the top middle because a corner of a round button lies outside its shape, while the
    // centre is covered by the icon.
    EXPECT_TRUE(near<4>(h.pixel({g.center().x(), g.top() + 3}), QColor(0, 255, 0), 30)) << str(h.pixel({g.center().x(), g.top() + 3}));
}

TEST_F(ButtonsTest, ContentChoicesAndErrorBoxes) {
    const QColor errorRed(0xF4, 0x43, 0x36);
    struct Case {
        const char* name;
        Map control;
        // Whether the corner pixel must be the error box's red. The flag is compared for equality,
        // so the valid cases also prove that no box appears.
        bool error;
    };
    const Case cases[] = {
        {"icon button without icon or content", ctl("IconButton", 1), true},
        {"icon button with a content control", ctl("IconButton", 1, {{"content", ctl("Text", 2, {{"value", "x"}})}}), false},
        {"floating action button with nothing", ctl("FloatingActionButton", 1), true},
        {"text button with only an icon", ctl("TextButton", 1, {{"icon", icon("add")}}), false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        h.show(alone(tc.control));
        h.frame();
        const QRectF g = h.geometry(1);
        EXPECT_EQ(near<4>(h.pixel({g.left() + 2, g.top() + 2}), errorRed), tc.error);
    }
}

TEST_F(ButtonsTest, SelectedIconButtonShowsTheSelectedIcon) {
    // The filled toggle's selected look is primary; unselected it is the highest container.
    h.show(alone(ctl("FilledIconButton", 1, {{"icon", icon("favorite_border")}, {"selected_icon", icon("favorite")}, {"selected", true}})));
    h.frame();
    QRectF g = h.geometry(1);
    EXPECT_TRUE(near<4>(h.pixel({g.center().x(), g.top() + 3}), role(material::Role::primary)));
    // Sends just the changed property, so the same button goes from selected to unselected without
    // being shown anew. Its rectangle is read again after the frame in case the layout moved.
    h.update(1, Map{{"selected", false}});
    h.frame();
    g = h.geometry(1);
    EXPECT_TRUE(near<4>(h.pixel({g.center().x(), g.top() + 3}), role(material::Role::surfaceContainerHighest)));
}

TEST_F(ButtonsTest, AdaptiveButtonsBecomeIosStyleOnApplePlatforms) {
    // The column doubles as the page: it carries the platform that the adaptive button looks up.
    // The second button differs in lacking the adaptive flag and serves as the control case.
    auto root = h.show(ctl("Column", 100, {{"platform", "macos"},
                                             {"controls", List{ctl("FilledButton", 1, {{"content", "OK"}, {"adaptive", true}, {"on_click", true}}),
                                                               ctl("FilledButton", 2, {{"content", "OK"}})}}}));
    // The page is set only after the tree has been shown, so both buttons are marked to build
    // again. Without that they could keep the look chosen before the platform was known.
    h.session().page = root;
    h.widget(1)->markNeedsBuild();
    h.widget(2)->markNeedsBuild();
    h.frame();
    EXPECT_DOUBLE_EQ(h.geometry(1).height(), 44.0);  // iOS-style large size
    EXPECT_DOUBLE_EQ(h.geometry(2).height(), 40.0);  // not adaptive: Material
    const QRectF g = h.geometry(1);
    // Changing to the iOS-style form must keep the theme's primary colour, and the click below
    // must still reach the same handler.
    EXPECT_TRUE(near<4>(h.pixel({g.left() + 8, g.center().y()}), role(material::Role::primary)));
    h.click(1);
    ASSERT_EQ(h.events().size(), 1u);
    EXPECT_EQ(h.events()[0].name, "click");
}

}  // namespace
}  // namespace qm
