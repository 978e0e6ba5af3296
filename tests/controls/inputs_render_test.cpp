// Input controls in a real window: typing, submitting, toggling, value write-back and looks.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "parsers/icon_table.h"
#include "parsers/material_scheme.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Input controls are checked by what an action leaves behind: the property on the control, the
// updates and events the harness recorded, and the pixels drawn. A typical test shows a tree, runs
// a frame, clears the record, acts, and runs another frame before reading. Text and keys are sent
// to the window as Qt events and go on to the control with focus, so a click, a focus property or
// Tab has to come first. Several case tables give each case a new id, so that a control's state
// does not carry over. Expected theme colours come from one scheme generated on first use and are
// looked up by role.
QColor role(material::Role r) {
    static const material::SchemeColors s = material::generateScheme(0xFF2196F3, false);
    return QColor::fromRgba(s[r]);
}

// Events of every control are listed, in order. Comparing the whole list therefore also catches an
// extra event, not just a missing one.
std::vector<std::string> eventNames(const RenderHarness& h) {
    std::vector<std::string> names;
    for (const auto& e : h.events()) names.push_back(e.name);
    return names;
}

class InputsTest : public ::testing::Test {
protected:
    // The fonts are read from the source tree, so QM_SOURCE_DIR has to be defined by the build and
    // the directory present when the tests run.
    void SetUp() override { registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts")); }

    // Text arrives as one input method commit and not as key presses, so a string of several
    // characters reaches the field in a single change.
    void type(const QString& text) {
        QInputMethodEvent input;
        input.setCommitString(text);
        QCoreApplication::sendEvent(&h.window(), &input);
        h.frame();
    }
    // Press and release are both sent, because a control may act on either. The events carry no
    // text, which suits keys such as Enter or End but would not type a character.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QCoreApplication::sendEvent(&h.window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, mods);
        QCoreApplication::sendEvent(&h.window(), &release);
        h.frame();
    }

    RenderHarness h{{400, 300}};
};

TEST_F(InputsTest, TypingWritesTheValueBackAndSendsChangeOnlyWhenAsked) {
    struct Case {
        bool onChange;
        std::vector<std::string> events;
    };
    // Without listeners no event may be sent, not even focus, yet the value still has to be
    // written back to the backend.
    for (const Case& tc : {Case{true, {"focus", "change", "change"}}, Case{false, {}}}) {
        SCOPED_TRACE(tc.onChange);
        Map props{{"label", "Name"}, {"value", "a"}};
        if (tc.onChange) {
            props.set("on_change", true);
            props.set("on_focus", true);
        }
        h.show(alone(ctl("TextField", 1, props)));
        h.frame();
        // Clearing before the click, not after it, keeps the focus event in the record.
        h.clearSent();
        h.click(1);
        h.frame();
        // The click may put the caret on either side of the "a"; End makes sure that "b" and "c"
        // follow it.
        key(Qt::Key_End);
        type("b");
        type("c");
        EXPECT_EQ(h.control(1)->get("value").asString(), "abc");
        ASSERT_FALSE(h.updates().empty());
        EXPECT_EQ(h.updates().back().props.find("value")->asString(), "abc");
        // Each commit sends its own change, so typing "b" and then "c" gives two.
        EXPECT_EQ(eventNames(h), tc.events);
        if (tc.onChange) {
            EXPECT_EQ(h.events().back().data.asString(), "abc");
        }
    }
}

TEST_F(InputsTest, EnterSubmitsAndTheBackendValueReplacesTheTextWithoutEcho) {
    h.show(alone(ctl("TextField", 1, {{"on_submit", true}, {"on_change", true}})));
    h.frame();
    h.click(1);
    h.frame();
    type("hello");
    // Typing has already sent change events; they are dropped here so that Enter can be shown to
    // send submit and nothing else.
    h.clearSent();
    key(Qt::Key_Return);
    ASSERT_EQ(eventNames(h), std::vector<std::string>{"submit"});
    EXPECT_EQ(h.events()[0].data.asString(), "hello");

    h.clearSent();
    h.update(1, Map{{"value", "from backend"}});
    h.frame();
    // A value set by the backend must not come back as a change or an update, even though
    // on_change is set; otherwise the two sides would echo each other.
    EXPECT_TRUE(h.events().empty());
    EXPECT_TRUE(h.updates().empty());
    // The typed character has to land at the end, so the caret must stand after the replaced text.
    type("!");
    EXPECT_EQ(h.control(1)->get("value").asString(), "from backend!");
}

TEST_F(InputsTest, ShiftEnterFieldSubmitsOnEnterAndBreaksTheLineWithShift) {
    // There is no click in this test: the focus property has to give the field the focus within
    // the two frames below, or the typed text goes nowhere.
    h.show(alone(ctl("TextField", 1, {{"shift_enter", true}, {"on_submit", true}, {"focus", "1"}})));
    h.frame();
    h.frame();
    type("a");
    h.clearSent();
    key(Qt::Key_Return);
    ASSERT_EQ(eventNames(h), std::vector<std::string>{"submit"});
    // With shift_enter the submit event has no payload, while an ordinary field sends its text
    // along.
    EXPECT_TRUE(h.events()[0].data.isNull());
    EXPECT_EQ(h.control(1)->get("value").asString(), "a");
    key(Qt::Key_Return, Qt::ShiftModifier);
    type("b");
    EXPECT_EQ(h.control(1)->get("value").asString(), "a\nb");
}

TEST_F(InputsTest, TheEyeButtonRevealsAndHidesAPassword) {
    h.show(alone(ctl("TextField", 1, {{"password", true}, {"can_reveal_password", true}, {"value", "secret"}})));
    h.frame();
    const QRectF g = h.geometry(1);
    // The button's centre is taken as 28 px from the right and top edges, which is half the height
    // of a 56 px field.
    const QPointF eye{g.right() - 28, g.top() + 28};
    // The inner editor is found by its echoMode property, and displayText is the text as drawn,
    // masked or not. If no editor is found the result is empty, which the check for "secret" after
    // the first click would catch.
    auto shownText = [this] {
        QQuickItem* editor = nullptr;
        for (QQuickItem* item : h.widget(1)->findChildren<QQuickItem*>())
            if (item->property("echoMode").isValid()) editor = item;
        return editor ? editor->property("displayText").toString() : QString();
    };
    EXPECT_NE(shownText(), QStringLiteral("secret"));
    h.clickAt(eye);
    h.frame();
    EXPECT_EQ(shownText(), QStringLiteral("secret"));
    h.clickAt(eye);
    h.frame();
    EXPECT_NE(shownText(), QStringLiteral("secret"));
}

TEST_F(InputsTest, DefaultFieldIsOutlinedAndFiftySixHigh) {
    h.show(alone(ctl("TextField", 1, {{"label", "Name"}})));
    h.frame();
    const QRectF g = h.geometry(1);
    EXPECT_EQ(g.height(), 56.0);
    EXPECT_EQ(g.width(), 300.0);
    // The outline is drawn on the left edge, the inside stays the surface.
    const QImage image = h.grab();
    bool outlined = false;
    // The scan starts at x 0 of the window, so it relies on the field touching the window's left
    // edge. Three columns are tried because the exact pixel of the thin line is not fixed.
    for (int x = 0; x < 3; ++x)
        outlined = outlined || near<6>(image.pixelColor(x, int(g.center().y())), role(material::Role::outline), 40);
    EXPECT_TRUE(outlined);
    EXPECT_FALSE(near<6>(h.pixel({g.left() + 8, g.center().y() + 20}), role(material::Role::outline), 40));
}

TEST_F(InputsTest, PasswordMaxLengthAndFilterShapeWhatIsKept) {
    struct Case {
        const char* name;
        Map props;
        QString typed;
        std::string kept;
    };
    // A filter judges the text as it would become: "12x" does not match the digits pattern, so the
    // x is refused and "12" stays. A password is masked only on screen; its value is kept as
    // typed.
    const Case cases[] = {
        {"max length", Map{{"max_length", 3}}, "abcdef", "abc"},
        {"digits only", Map{{"input_filter", Map{{"regex_string", "^[0-9]*$"}}}}, "12x", "12"},
        {"upper case", Map{{"capitalization", "characters"}}, "ab", "AB"},
        {"words", Map{{"capitalization", "words"}}, "hello   world", "Hello World"},
        {"sentences", Map{{"capitalization", "sentences"}}, "one. two", "One. Two"},
        {"password", Map{{"password", true}}, "secret", "secret"},
    };
    std::int64_t id = 1;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ++id;
        h.show(alone(ctl("TextField", id, tc.props)));
        h.frame();
        h.click(id);
        h.frame();
        // One commit per character lets the limit, the filter and the capitalization act at each
        // step, as they do when someone types.
        for (QChar ch : tc.typed) type(QString(ch));
        EXPECT_EQ(h.control(id)->get("value").asString(), tc.kept);
    }
}

TEST_F(InputsTest, ClickingACheckboxMovesItsValueOn) {
    struct Case {
        Value initial;
        bool tristate;
        Value next;
    };
    // Value() is null, the third state. With tristate the cycle runs false, true, null, false;
    // without it a ticked box goes straight back to false.
    const Case cases[] = {
        {Value(false), false, Value(true)},
        {Value(true), false, Value(false)},
        {Value(true), true, Value()},
        {Value(), true, Value(false)},
    };
    std::int64_t id = 1;
    for (const Case& tc : cases) {
        ++id;
        h.show(alone(ctl("Checkbox", id, {{"value", tc.initial}, {"tristate", tc.tristate}, {"on_change", true}, {"label", "Ok"}})));
        h.frame();
        h.clearSent();
        h.click(id);
        h.frame();
        EXPECT_EQ(h.control(id)->get("value"), tc.next);
        ASSERT_EQ(eventNames(h), std::vector<std::string>{"change"});
        EXPECT_EQ(h.events()[0].data, tc.next);
    }
}

// A missing value counts as off here, so the first click gives true and not the step that follows
// null.
TEST_F(InputsTest, ACheckboxWithoutAValueStartsOff) {
    h.show(ctl("Row", 100, {{"controls", List{ctl("Container", 2, {{"expand", true}, {"content", ctl("Checkbox", 1, {{"label", "milk"}, {"on_change", true}})}})}}}));
    h.frame();
    h.click(1);
    h.frame();
    EXPECT_EQ(h.control(1)->get("value"), Value(true));
}

TEST_F(InputsTest, RadiosSelectThroughTheirGroup) {
    struct Case {
        Value groupValue;
        bool toggleable;
        Value next;
    };
    // The selection lives on the group, so both the value and the change event are read from there
    // and not from the radio clicked. Clicking the radio that is already selected clears the group
    // to null only when it is toggleable.
    const Case cases[] = {
        {Value("b"), false, Value("a")},
        {Value("a"), true, Value()},  // a toggleable radio clears the group
    };
    for (const Case& tc : cases) {
        h.show(ctl("RadioGroup", 10, {{"value", tc.groupValue}, {"on_change", true},
                                      {"content", ctl("Column", 11, {{"controls", List{
                                          ctl("Radio", 1, {{"value", "a"}, {"label", "A"}, {"toggleable", tc.toggleable}}),
                                          ctl("Radio", 2, {{"value", "b"}, {"label", "B"}})}}})}}));
        h.frame();
        h.clearSent();
        h.click(1);
        h.frame();
        EXPECT_EQ(h.control(10)->get("value"), tc.next);
        ASSERT_EQ(eventNames(h), std::vector<std::string>{"change"});
        EXPECT_EQ(h.events()[0].data, tc.next);
    }
}

TEST_F(InputsTest, SwitchesSendTheirValueOnlyInTheMaterialForm) {
    struct Case {
        const char* type;
        Value payload;
    };
    std::int64_t id = 1;
    // Both forms write true to their value on the first click; they differ only in the event,
    // which has a null payload in the Cupertino form.
    for (const Case& tc : {Case{"Switch", Value(true)}, Case{"CupertinoSwitch", Value()}}) {
        ++id;
        h.show(alone(ctl(tc.type, id, {{"on_change", true}})));
        h.frame();
        h.clearSent();
        h.click(id);
        h.frame();
        EXPECT_EQ(h.control(id)->get("value"), Value(true));
        ASSERT_EQ(eventNames(h), std::vector<std::string>{"change"});
        EXPECT_EQ(h.events()[0].data, tc.payload);
    }
}

TEST_F(InputsTest, SpaceTogglesAFocusedSwitch) {
    // Focus has to come from autofocus, since a click to focus the switch would itself toggle it.
    h.show(alone(ctl("Switch", 1, {{"value", false}, {"autofocus", true}})));
    h.frame();
    h.frame();
    key(Qt::Key_Space);
    EXPECT_EQ(h.control(1)->get("value"), Value(true));
}

TEST_F(InputsTest, DraggingASliderStaysInsideItsRangeAndSnapsToDivisions) {
    struct Case {
        Map props;
        double toFraction;
        double expected;
    };
    // With a range of 0 to 10 and 5 divisions, 0.33 of the track is 3.3; the nearest multiple of 2
    // is 4. A fraction of 1.5 puts the pointer half a track beyond the end, where the value stays
    // at 1.
    const Case cases[] = {
        {Map{{"min", 0}, {"max", 10}, {"value", 15}}, 0.5, 5.0},             // clamped start, then free
        {Map{{"min", 0}, {"max", 10}, {"divisions", 5}}, 0.33, 4.0},        // snaps to steps of 2
        {Map{{"min", -1}, {"max", 1}}, 1.5, 1.0},                           // past the end stays at max
    };
    std::int64_t id = 1;
    for (const Case& tc : cases) {
        ++id;
        Map props = tc.props;
        props.set("on_change", true);
        props.set("width", 224);
        h.show(alone(ctl("Slider", id, props)));
        h.frame();
        const QRectF g = h.geometry(id);
        ASSERT_EQ(g.width(), 224.0);
        h.clearSent();
        const QPointF from{g.left() + 12, g.center().y()};
        // The track is inset by 12 px on each side, so a 224 px slider has 200 px of travel and a
        // fraction of 0.5 is 100 px from its start.
        const QPointF to{g.left() + 12 + tc.toFraction * 200, g.center().y()};
        QMouseEvent press(QEvent::MouseButtonPress, from, h.window().mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&h.window(), &press);
        // A move has no button of its own but reports the left one as held; the release below
        // names the left button and reports none held. Qt expects these states, and the drag
        // depends on them.
        QMouseEvent move(QEvent::MouseMove, to, h.window().mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&h.window(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, h.window().mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&h.window(), &release);
        h.frame();
        EXPECT_NEAR(h.control(id)->get("value").asDouble(), tc.expected, 1e-9);
        ASSERT_FALSE(h.events().empty());
        // The event that arrives last has to be the change with the final value, so it agrees with
        // the property.
        EXPECT_EQ(h.events().back().name, "change");
        EXPECT_NEAR(h.events().back().data.asDouble(), tc.expected, 1e-9);
    }
}

TEST_F(InputsTest, CheckedCheckboxIsFilledWithPrimary) {
    h.show(alone(ctl("Checkbox", 1, {{"value", true}})));
    h.frame();
    const QRectF g = h.geometry(1);
    // The 18 px box is centred in the 40 px control and spans 11 to 29, so a probe at 13.5 lies
    // 2.5 px inside its corner.
    EXPECT_EQ(g.size(), QSizeF(40, 40));
    // Inside the 18 px box, away from the check mark.
    EXPECT_TRUE(near<6>(h.pixel({g.left() + 13.5, g.top() + 13.5}), role(material::Role::primary)));
    h.update(1, Map{{"value", false}});
    h.frame();
    EXPECT_FALSE(near<6>(h.pixel({g.left() + 13.5, g.top() + 13.5}), role(material::Role::primary)));
}

TEST_F(InputsTest, AnEmptyFieldShowsItsLabelInsideAndFloatsItWithTheHintOnFocus) {
    // The white background makes any other colour count as ink, and the 20 px padding leaves room
    // above the field for the floating label.
    h.show(ctl("Container", 100, {{"padding", 20}, {"bgcolor", "white"},
                                  {"content", ctl("TextField", 1, {{"label", "Name"}, {"hint_text", "Your name"}})}}));
    const QRectF f = h.geometry(1);
    // Pixels of text (not white) in a strip of the field.
    auto ink = [&](QRectF strip) {
        const QRect r = strip.toRect();
        // Ink is the area of the strip less its nearly white pixels, so text of any colour counts.
        return r.width() * r.height() - countNear(h.grab(), r, QColor(Qt::white), 40);
    };
    const QRectF overBorder(f.left() + 12, f.top() - 8, 60, 6);  // where a floating label reaches above the outline
    const QRectF middle(f.left() + 16, f.top() + 20, 100, 16);   // the text line inside the field
    // The top outline, just before where the label starts and far to its right.
    auto outlineAt = [&](double x) { return !colorsNear(h.pixel({f.left() + x, f.top()}), QColor(Qt::white), 60); };
    EXPECT_EQ(ink(overBorder), 0) << "the label floats while the field is empty";
    EXPECT_GT(ink(middle), 20) << "the label does not show inside the empty field";
    EXPECT_TRUE(outlineAt(10)) << "the outline is open with no label on it";
    // The label's ink is the baseline for the hint: after focus the label has left this strip, so
    // only the longer hint can exceed the count.
    const int labelInk = ink(middle);

    h.key(Qt::Key_Tab);
    // The checks below hold only for a focused field, so the test stops here if Tab did not reach
    // it.
    ASSERT_EQ(h.focusedControl(), 1);
    EXPECT_GT(ink(overBorder), 5) << "the label did not float on focus";
    EXPECT_GT(ink(middle), labelInk) << "the hint, longer than the label, does not show on focus";
    EXPECT_FALSE(outlineAt(10)) << "the outline runs through the floating label";
    EXPECT_TRUE(outlineAt(150)) << "the outline is open beyond the label";
}

TEST_F(InputsTest, LabelledTogglesInExpandedBoxesLineUpAtTheLeadingEdge) {
    List rows;
    const char* labels[] = {"Milk", "A much longer task"};
    for (std::int64_t i = 0; i < 2; ++i)
        rows.push_back(ctl("Row", 10 + i, {{"_internals", Map{{"host_expanded", true}}},
                                           {"controls", List{ctl("Container", 20 + i, {{"expand", true},
                                                                                     {"content", ctl("Checkbox", 30 + i, {{"label", labels[i]}})}}),
                                                              ctl("TextButton", 40 + i, {{"content", "Edit"}})}}}));
    h.show(ctl("Column", 100, {{"controls", rows}}));
    // The box sits at the start of each row's container whatever the label's length.
    const auto boxLeft = [&](std::int64_t id) {
        const QImage img = h.grab();
        const QRectF g = h.geometry(id);
        // The row of pixels through the container's centre is searched from the left, and the
        // first one that is not white is the box's edge. If there is none the result is -1, which
        // the first check below rules out.
        for (int x = int(g.left()); x < int(g.right()); ++x)
            if (!colorsNear(img.pixelColor(x, int(g.center().y())), QColor(Qt::white), 60)) return x;
        return -1;
    };
    EXPECT_GE(boxLeft(20), 0);
    EXPECT_LE(boxLeft(20), 16);
    // Labels of different lengths would shift the box if the content were centred, so equal edges
    // show that it is aligned to the start.
    EXPECT_EQ(boxLeft(20), boxLeft(21));
}

TEST_F(InputsTest, AdaptiveInputsTakeTheIosFormOnApplePlatforms) {
    // Each case: where a pixel tells the two forms apart (from the control's centre), the
    // colour there in the iOS form, and the "change" payload a click or drag sends in each form.
    struct Case {
        const char* type;
        Map props;
        QPointF probe;
        QColor ios;
        Value iosPayload, materialPayload;
    };
    const QColor blue(0x00, 0x7A, 0xFF), green(0x34, 0xC7, 0x59);
    const Case cases[] = {
        {"Checkbox", Map{{"value", false}}, {-6.5, -6.5}, blue, Value(true), Value(true)},            // the ticked box
        {"Switch", Map{{"value", false}}, {-14, 0}, green, Value(), Value(true)},                      // the track, on
        {"Slider", Map{{"value", 0.0}, {"width", 224}}, {-90, 0}, blue, Value(), Value(1.0)},          // the filled track
        {"Radio", Map{{"value", "b"}}, {6.5, 0}, role(material::Role::primary), Value("b"), Value("b")},  // around the dot
    };
    std::int64_t id = 10;
    for (const Case& tc : cases) {
        for (const bool adaptive : {true, false}) {
            SCOPED_TRACE(std::string(tc.type) + (adaptive ? " adaptive" : " plain"));
            // Ids go up by 10 because a case may use three: the control, its radio group at id + 1
            // and the column at id + 2.
            id += 10;
            Map props = tc.props;
            props.set("adaptive", adaptive);
            props.set("on_change", true);
            Map control = ctl(tc.type, id, props);
            const bool radio = std::string_view(tc.type) == "Radio";
            // A radio needs a group to hold the selection. The group starts at "a" and the radio
            // stands for "b", so the click always changes something.
            if (radio) control = ctl("RadioGroup", id + 1, {{"value", "a"}, {"on_change", true}, {"content", control}});
            auto root = h.show(ctl("Column", id + 2, {{"platform", "macos"}, {"controls", List{control}}}));
            // The platform is set on the root column, which becomes the session's page only after
            // the tree was first built. The control is therefore marked for another build, so that
            // it picks its form with the page in place.
            h.session().page = root;
            h.widget(id)->markNeedsBuild();
            h.frame();
            h.clearSent();
            const QRectF g = h.geometry(id);
            if (std::string_view(tc.type) == "Slider") {
                // A drag across the track: the iOS form sends "change" without the value.
                const QPointF from{g.left() + 12, g.center().y()}, to{g.right() - 12, g.center().y()};
                h.mouseDown(from);
                h.mouseMove(to);
                h.mouseUp(to);
            } else {
                h.click(id);
            }
            h.frame();
            h.pump(50);
            const QColor seen = h.pixel(g.center() + tc.probe);
            // The comparison works both ways: the iOS colour has to show in the adaptive form and
            // has to be absent from the plain one.
            EXPECT_EQ(near<6>(seen, tc.ios, 12), adaptive) << seen.name().toStdString();
            std::vector<Value> changes;
            for (const auto& e : h.events())
                if (e.name == "change") changes.push_back(e.data);
            ASSERT_FALSE(changes.empty());
            // A drag may send several changes, so the last one counts. It ends 12 px from the
            // right edge, the end of the track, where the Material slider reports 1.0.
            EXPECT_EQ(changes.back(), adaptive ? tc.iosPayload : tc.materialPayload);
        }
    }
}

}  // namespace
}  // namespace qm
