/*
 * Checks how the border and decoration settings of an input field, written as loosely typed maps,
 * become the values a field is drawn with. The larger tests are tables of named rows: a parser
 * runs on the settings of a row and the result is compared with a hand-built value. Expected
 * colours are either fixed constants or roles of the shared light scheme, so a row also shows
 * whether a side came from the settings or was filled in from the scheme.
 */
#include "parsers/style_input.h"

#include "parsers/color_scheme.h"

#include <gtest/gtest.h>

#include "tests/parsers/test_scheme.h"

namespace qm {
namespace {

using test::scheme;

// Takes the map by value, so adding the type and id leaves the caller's row unchanged. Callers may
// dereference the returned pointer as a temporary, since it lives until the end of the full
// expression.
ControlPtr field(Map props) {
    props.set("_c", "TextField");
    props.set("_i", 1);
    return Control::fromMap(props, nullptr);
}

BorderSide side(QColor c, double w) { return BorderSide{c, w, BorderStyle::Solid, -1.0}; }

// The names grey, blue and red in the settings below resolve to these, even when no scheme is
// passed. Black is the colour of a side that neither the settings nor the caller supplies.
const QColor kGrey(0x9E, 0x9E, 0x9E), kBlue(0x21, 0x96, 0xF3), kRed(0xF4, 0x43, 0x36), kBlack(0, 0, 0);

TEST(InputBorder, Types) {
    const InputBorder under = *parseInputBorder(Map{{"_type", "underline"}}, nullptr);
    EXPECT_EQ(under.kind, InputBorder::Kind::Underline);
    EXPECT_EQ(under.side, side(kBlack, 1));
    // An underline rounds its two top corners only. The extra parentheses are needed because the
    // macro would otherwise split the braced list at its commas.
    EXPECT_EQ(under.radius, (BorderRadius{Radius::circular(4), Radius::circular(4), {}, {}}));
    const InputBorder out = *parseInputBorder(Map{{"_type", "OUTLINE"}, {"gap_padding", 6}}, nullptr, side(kRed, 3));
    EXPECT_EQ(out.side, side(kRed, 3));  // the caller's default side
    EXPECT_EQ(out.radius, BorderRadius::circular(4));
    EXPECT_EQ(out.gapPadding, 6.0);
    // Type none is a result in its own right, while an unknown type gives no value at all.
    EXPECT_TRUE(parseInputBorder(Map{{"_type", "none"}}, nullptr)->isNone());
    EXPECT_FALSE(parseInputBorder(Map{{"_type", "dashed"}}, nullptr));
    // A value that is not a map falls back to the last argument, even though the text names a
    // valid type.
    EXPECT_EQ(parseInputBorder("outline", nullptr, std::nullopt, InputBorder::none()), InputBorder::none());
}

TEST(FormFieldBorders, StatesAndLegacyProperties) {
    const InputBorder outline;  // black 1, radius 4, gap 4
    struct Case {
        const char* name;
        Map props;
        bool themeHasBorder;
        FormFieldBorders expected;
    };
    const Map greyThenBlue{{"default", Map{{"_type", "outline"}, {"side", Map{{"color", "grey"}}}}},
                           {"focused", Map{{"_type", "outline"}, {"side", Map{{"color", "blue"}, {"width", 2}}}}}};
    const InputBorder grey = outline.withSide(side(kGrey, 1));
    const InputBorder noSide = outline.withSide(BorderSide::none());
    // The six expected slots are in the order the loop compares them. A base side fills both
    // border and enabledBorder; a base without one leaves enabledBorder empty. An error entry
    // fills focusedErrorBorder as well. The older flat keys lose to a base side: border_width 0
    // alone clears all six, but next to a grey side it changes nothing. With border_color red and
    // no width, the side is 1 wide, or 2 when focused.
    const Case cases[] = {
        {"nothing: our outline, states from the toolkit", {}, false, {outline, {}, {}, {}, {}, {}}},
        {"nothing, theme border: the theme decides", {}, true, {}},
        {"underline without side", {{"border", Map{{"_type", "underline"}}}}, false,
         {*parseInputBorder(Map{{"_type", "underline"}}, nullptr), {}, {}, {}, {}, {}}},
        {"none", {{"border", Map{{"_type", "none"}}}}, false, {InputBorder::none(), InputBorder::none(), {}, {}, {}, {}}},
        {"state map", {{"border", greyThenBlue}}, false,
         {grey, grey, outline.withSide(side(kBlue, 2)), {}, {}, {}}},
        {"state entry without side takes the base side",
         {{"border", Map{{"default", Map{{"_type", "outline"}, {"side", Map{{"color", "grey"}}}}},
                         {"error", Map{{"_type", "underline"}}}}}},
         false,
         {grey, grey, {}, *parseInputBorder(Map{{"_type", "underline"}, {"side", Map{{"color", "grey"}}}}, nullptr),
          *parseInputBorder(Map{{"_type", "underline"}, {"side", Map{{"color", "grey"}}}}, nullptr), {}}},
        {"legacy width 0 removes every border", {{"border_width", 0}}, false,
         {noSide, noSide, noSide, noSide, noSide, noSide}},
        {"legacy colour", {{"border_color", "red"}, {"border_radius", 8}}, false,
         {[] { InputBorder b; b.side = side(kRed, 1); b.radius = BorderRadius::circular(8); return b; }(),
          [] { InputBorder b; b.side = side(kRed, 1); b.radius = BorderRadius::circular(8); return b; }(),
          [] { InputBorder b; b.side = side(kRed, 2); b.radius = BorderRadius::circular(8); return b; }(), {}, {}, {}}},
        {"legacy focused falls back to the theme primary", {{"focused_border_width", 3}}, false,
         {outline, outline, outline.withSide(side(scheme().primary, 3)), {}, {}, {}}},
        {"legacy ignored under a base side",
         {{"border", Map{{"_type", "outline"}, {"side", Map{{"color", "grey"}}}}}, {"border_width", 0}}, false,
         {grey, grey, {}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FormFieldBorders got = parseFormFieldBorders(*field(c.props), &scheme(), c.themeHasBorder);
        EXPECT_EQ(got.border, c.expected.border);
        EXPECT_EQ(got.enabledBorder, c.expected.enabledBorder);
        EXPECT_EQ(got.focusedBorder, c.expected.focusedBorder);
        EXPECT_EQ(got.errorBorder, c.expected.errorBorder);
        EXPECT_EQ(got.focusedErrorBorder, c.expected.focusedErrorBorder);
        EXPECT_EQ(got.disabledBorder, c.expected.disabledBorder);
    }
    // State entries without a base side fall back on the theme's colours.
    const FormFieldBorders themed = parseFormFieldBorders(
        *field({{"border", Map{{"default", Map{{"_type", "outline"}}},
                               {"focused", Map{{"_type", "outline"}}},
                               {"error", Map{{"_type", "outline"}}},
                               {"disabled", Map{{"_type", "outline"}}}}}}),
        &scheme());
    // Neither the default nor the state entries carry a side here, so colour and width come from
    // the scheme. The single error entry gives two borders, of width 1 when not focused and 2 when
    // focused.
    EXPECT_EQ(themed.focusedBorder->side, side(scheme().primary, 2));
    EXPECT_EQ(themed.errorBorder->side, side(scheme().error, 1));
    EXPECT_EQ(themed.focusedErrorBorder->side, side(scheme().error, 2));
    EXPECT_EQ(themed.disabledBorder->side, side(withOpacity(scheme().onSurface, 0.12), 1));
    // The default entry has no side, so nothing is set for the enabled state.
    EXPECT_FALSE(themed.enabledBorder);

    // Answers the question that the table above settles with a plain flag: an empty theme has no
    // input border, one with a border entry does.
    EXPECT_FALSE(themeHasInputBorder(parseTheme(Value(), Brightness::Light)));
    EXPECT_TRUE(themeHasInputBorder(
        parseTheme(Map{{"input_decoration_theme", Map{{"border", Map{{"_type", "underline"}}}}}}, Brightness::Light)));
}

TEST(FormFieldBoxBorder, IosStyleField) {
    struct Case {
        const char* name;
        Map props;
        bool focused;
        FormFieldBoxBorder expected;
    };
    const BorderSide grey = side(kGrey, 1), red = side(kRed, 2);
    // The result is one box with four sides, and the flag picks the state it is for. An underline
    // becomes a bottom line only, and its top radii of 4 are dropped for square corners. Without
    // border_radius the radius stays unset instead of becoming zero. A focused field with just a
    // default entry takes that entry.
    const Case cases[] = {
        {"nothing: the field keeps its own", {}, false, {}},
        {"outline side", {{"border", Map{{"_type", "outline"}, {"side", Map{{"color", "grey"}}}, {"border_radius", 6}}}},
         false, {Border{grey, grey, grey, grey}, BorderRadius::circular(6)}},
        {"focused entry",
         {{"border", Map{{"default", Map{{"side", Map{{"color", "grey"}}}}},
                         {"focused", Map{{"side", Map{{"color", "red"}, {"width", 2}}}}}}}},
         true, {Border{red, red, red, red}, std::nullopt}},
        {"absent focused entry uses the base", {{"border", Map{{"default", Map{{"side", Map{{"color", "grey"}}}}}}}},
         true, {Border{grey, grey, grey, grey}, std::nullopt}},
        {"underline with its usual radius is square",
         {{"border", Map{{"_type", "underline"}, {"side", Map{{"color", "grey"}}}, {"border_radius", Map{{"top_left", 4}, {"top_right", 4}}}}}},
         false, {[&] { Border b; b.bottom = grey; return b; }(), BorderRadius{}}},
        {"none", {{"border", Map{{"_type", "none"}}}}, false, {Border{}, std::nullopt}},
        {"legacy focused side", {{"border_color", "grey"}, {"focused_border_color", "red"}, {"focused_border_width", 2}, {"border_radius", 3}},
         true, {Border{red, red, red, red}, BorderRadius::circular(3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseFormFieldBoxBorder(*field(c.props), nullptr, c.focused), c.expected);
    }
}

TEST(InputDecorationThemeBorder, SideFollowsStates) {
    using S = WidgetState;
    const StatefulInputBorder outlined = *parseInputDecorationThemeBorder(
        Map{{"default", Map{{"_type", "outline"}}}, {"hovered", Map{{"side", Map{{"color", "red"}}}}}}, &scheme());
    const StatefulInputBorder underlined = *parseInputDecorationThemeBorder(Map{{"_type", "underline"}}, &scheme());
    struct Case {
        const char* name;
        const StatefulInputBorder* border;
        WidgetStates states;
        BorderSide expected;
    };
    // States are ranked: disabled, error, focused, hovered. Focused with hovered gives the primary
    // side of width 2, not the red hovered entry, and error with hovered passes over red too. The
    // two shapes differ when idle and when disabled, where the outline uses opacity 0.12 and the
    // underline 0.38.
    const Case cases[] = {
        {"idle outline", &outlined, {}, side(scheme().outline, 1)},
        {"idle underline", &underlined, {}, side(scheme().onSurfaceVariant, 1)},
        {"hovered entry", &outlined, {S::Hovered}, side(kRed, 1)},
        {"hovered default", &underlined, {S::Hovered}, side(scheme().onSurface, 1)},
        {"focused", &outlined, {S::Focused, S::Hovered}, side(scheme().primary, 2)},
        {"error focused", &outlined, {S::Error, S::Focused}, side(scheme().error, 2)},
        {"error hovered", &outlined, {S::Error, S::Hovered}, side(scheme().onErrorContainer, 1)},
        {"error", &underlined, {S::Error}, side(scheme().error, 1)},
        {"disabled wins, outline", &outlined, {S::Disabled, S::Error}, side(withOpacity(scheme().onSurface, 0.12), 1)},
        {"disabled, underline", &underlined, {S::Disabled}, side(withOpacity(scheme().onSurface, 0.38), 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.border->sideFor(c.states), c.expected);
    }
    // Type none still yields a border object, whose base draws nothing; plain text yields no
    // value.
    EXPECT_TRUE(parseInputDecorationThemeBorder(Map{{"_type", "none"}}, nullptr)->base().isNone());
    EXPECT_FALSE(parseInputDecorationThemeBorder("outline", nullptr));
}

TEST(InputDecoration, FieldsCounterAndFill) {
    // A missing maximum is printed as None, also for the remaining count, which is maximum minus
    // length: 10 - 3 = 7. Unknown names and an unclosed brace stay in the text as written.
    const struct {
        const char* text;
        std::int64_t length;
        std::optional<std::int64_t> max;
        const char* expected;
    } counters[] = {
        {"{value_length}/{max_length}", 3, std::nullopt, "3/None"},
        {"{value_length}/{max_length}", 3, 10, "3/10"},
        {"{symbols_left} left", 3, 10, "7 left"},
        {"{symbols_left}", 3, std::nullopt, "None"},
        {"{unknown} {value_length", 1, 2, "{unknown} {value_length"},
    };
    for (const auto& c : counters) EXPECT_EQ(formatCounterText(c.text, c.length, c.max), c.expected) << c.text;

    const ControlPtr f = field({{"label", "Name"},
                                {"hint_text", "Your name"},
                                {"counter", "{value_length}/{max_length}"},
                                {"error", "Required"},
                                {"filled", true},
                                {"bgcolor", "red"},
                                {"focused_bgcolor", "blue"},
                                {"content_padding", 12},
                                {"prefix_icon", 0x10000},
                                {"disabled", true}});
    // The last three arguments are the focus flag, the maximum length and the current length, so
    // the counter template becomes 4/20.
    const InputDecoration idle = buildInputDecoration(*f, nullptr, false, 20, 4);
    EXPECT_EQ(idle.label, Value("Name"));
    EXPECT_EQ(idle.hintText, "Your name");
    EXPECT_EQ(idle.counter, Value("4/20"));
    EXPECT_TRUE(idle.hasError());
    EXPECT_EQ(idle.fillColor, kRed);
    EXPECT_EQ(idle.contentPadding, EdgeInsets::all(12));
    EXPECT_TRUE(idle.useFallbackSuffixIcon);
    EXPECT_FALSE(idle.enabled);
    // Only the focus flag changes, and the fill switches from bgcolor to focused_bgcolor.
    EXPECT_EQ(buildInputDecoration(*f, nullptr, true, 20, 4).fillColor, kBlue);
}

}  // namespace
}  // namespace qm
