/*
 * Covers the parsers for scrollbars, text entry, floating button positions, system bar colours and
 * tab indicators, which are fed loosely typed values. The tests share one question: what comes out
 * for a null, an unknown name or an incomplete map. Some parsers answer with no value, others with
 * a fixed default, and the checks pin down which. Several names are written in odd letter case to
 * show that matching ignores it.
 */
#include "parsers/style_page.h"
#include "parsers/style_scrollbar.h"
#include "parsers/style_tab.h"
#include "parsers/style_text_field.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Scrollbar, ModesAndMaps) {
    using C = ScrollbarConfiguration;
    // The expected fields are thumb visibility, track visibility, thickness, radius, interactivity
    // and orientation. Auto gives a configuration with nothing set, which differs from no
    // configuration. Hidden works through thickness 0 and leaves the thumb flag unset, so an
    // explicit thickness of 4 beside it wins.
    const struct {
        Value value;
        std::optional<C> expected;
    } cases[] = {
        {Value(), std::nullopt},
        {"auto", C{}},
        {"ALWAYS", C{true, {}, {}, {}, {}, {}}},
        {"adaptive", C{true, {}, {}, {}, {}, {}}},
        {"hidden", C{{}, {}, 0.0, {}, {}, {}}},
        {"sideways", std::nullopt},
        {Map{{"mode", "always"}, {"thickness", 12}}, C{true, {}, 12.0, {}, {}, {}}},
        {Map{{"mode", "hidden"}, {"thickness", 4}, {"orientation", "left"}}, C{{}, {}, 4.0, {}, {}, ScrollbarOrientation::Left}},
        {Map{{"thumb_visibility", false}, {"track_visibility", true}, {"radius", 3}, {"interactive", false}},
         C{false, true, {}, 3.0, false, {}}},
        {Map{{"mode", "bogus"}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseScrollbarConfiguration(c.value), c.expected) << c.value.toString();
}

TEST(TextFieldValues, KeyboardAutofillAndFilter) {
    EXPECT_EQ(parseTextInputType(Value("VisiblePassword")), TextInputType::VisiblePassword);
    EXPECT_EQ(parseTextInputType(Value("email")), TextInputType::Email);
    EXPECT_EQ(parseTextInputType(Value("hologram")), TextInputType::Text);
    EXPECT_EQ(parseTextInputType(Value()), TextInputType::Text);
    EXPECT_EQ(parseAutofillContextAction(Value("CANCEL")), AutofillContextAction::Cancel);
    EXPECT_EQ(parseAutofillContextAction(Value("later")), AutofillContextAction::Commit);

    // One hint given as text becomes a list of one, in its canonical spelling. In a list, unknown
    // hints are dropped and the rest are kept.
    EXPECT_EQ(parseAutofillHints(Value("CREDITCARDNUMBER")), (std::vector<std::string>{"creditCardNumber"}));
    EXPECT_EQ(parseAutofillHints(List{"email", "telepathy", "oneTimeCode"}),
              (std::vector<std::string>{"email", "oneTimeCode"}));
    EXPECT_FALSE(parseAutofillHints(Value()));

    struct Case {
        Map filter;
        const char* text;
        bool accepted;
    };
    // The expression is searched for anywhere in the text, so checking the whole text needs both
    // anchors. A dot does not match a line break unless dot_all is set, and multiline lets ^ match
    // after one.
    const Case cases[] = {
        {{{"regex_string", "[0-9]"}}, "a1", true},  // a match anywhere keeps the edit
        {{{"regex_string", "[0-9]"}}, "ab", false},
        {{{"regex_string", "^[0-9]*$"}}, "", true},
        {{{"regex_string", "^[0-9]*$"}}, "12a", false},
        {{{"regex_string", "^abc$"}}, "ABC", false},
        {{{"regex_string", "^abc$"}, {"case_sensitive", false}}, "ABC", true},
        {{{"regex_string", "a.b"}}, "a\nb", false},
        {{{"regex_string", "a.b"}, {"dot_all", true}}, "a\nb", true},
        {{{"regex_string", "^b"}, {"multiline", true}}, "a\nb", true},
        {{{"regex_string", "[0-9]"}, {"allow", false}, {"replacement_string", "x"}}, "1", true},  // read, no effect
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Value(c.filter).toString() + " / " + c.text);
        const std::optional<InputFilter> f = parseInputFilter(c.filter);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->accepts(QString::fromUtf8(c.text)), c.accepted);
        // An edit is taken or refused whole: when refused, the old text comes back and no
        // characters are stripped.
        EXPECT_EQ(f->apply("old", QString::fromUtf8(c.text)), c.accepted ? QString::fromUtf8(c.text) : QString("old"));
    }
    EXPECT_FALSE(parseInputFilter(Map{{"multiline", true}}));
    EXPECT_FALSE(parseInputFilter(Map{{"regex_string", "([0-9"}}));  // does not compile: no filter
}

TEST(PageValues, FloatingActionButtonLocations) {
    // A known name gives its canonical spelling, and a point gives an offset with an empty name.
    // The rest, including a list with a single number, falls back to endFloat.
    const struct {
        Value value;
        std::string name;
        std::optional<QPointF> offset;
    } cases[] = {
        {"CenterDocked", "centerDocked", std::nullopt},
        {"miniendtop", "miniEndTop", std::nullopt},
        {"nowhere", "endFloat", std::nullopt},
        {Value(), "endFloat", std::nullopt},
        {true, "endFloat", std::nullopt},
        {Map{{"x", 100}, {"y", 50}}, "", QPointF(100, 50)},
        {List{10, 20}, "", QPointF(10, 20)},
        {List{10}, "endFloat", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString());
        const FloatingActionButtonLocation loc = parseFloatingActionButtonLocation(c.value);
        EXPECT_EQ(loc.name, c.name);
        EXPECT_EQ(loc.offset, c.offset);
    }
    // The offset counts from the right and bottom edges: 800 - 100 = 700 and 600 - 50 = 550.
    EXPECT_EQ(parseFloatingActionButtonLocation(Map{{"x", 100}, {"y", 50}}).topLeftIn(QSizeF(800, 600)), QPointF(700, 550));
    EXPECT_EQ(parseFloatingActionButtonLocation(Map{{"x", 1}, {"y", 2}}), parseFloatingActionButtonLocation(List{1, 2}));
}

TEST(PageValues, OverlayStyleAndTabIndicator) {
    const SystemUiOverlayStyle dark = *parseSystemUiOverlayStyle(Map{{"status_bar_color", "red"}}, nullptr, Brightness::Dark);
    EXPECT_EQ(dark.statusBarColor, QColor(0xF4, 0x43, 0x36));
    // The bar takes the brightness passed in and the icons take the opposite, so dark gives light
    // icons.
    EXPECT_EQ(dark.statusBarBrightness, Brightness::Dark);
    EXPECT_EQ(dark.statusBarIconBrightness, Brightness::Light);
    EXPECT_EQ(dark.systemNavigationBarIconBrightness, Brightness::Light);
    // Without a brightness nothing is derived, and just the given key is set.
    const SystemUiOverlayStyle none = *parseSystemUiOverlayStyle(Map{{"status_bar_icon_brightness", "dark"}}, nullptr, std::nullopt);
    EXPECT_FALSE(none.statusBarBrightness);
    EXPECT_EQ(none.statusBarIconBrightness, Brightness::Dark);
    EXPECT_FALSE(none.systemNavigationBarIconBrightness);
    EXPECT_FALSE(parseSystemUiOverlayStyle(Value(), nullptr, Brightness::Light));

    // An empty map is still a value and gives the default white line of width 2.
    const UnderlineTabIndicator plain = *parseUnderlineTabIndicator(Map{}, nullptr);
    EXPECT_EQ(plain.borderSide, (BorderSide{QColor(255, 255, 255), 2.0, BorderStyle::Solid, -1.0}));
    EXPECT_EQ(plain.insets, EdgeInsets{});
    // The side sets a width alone, so its colour stays at the default white.
    const UnderlineTabIndicator given = *parseUnderlineTabIndicator(
        Map{{"border_side", Map{{"width", 3}}}, {"insets", 4}, {"border_radius", 2}}, nullptr);
    EXPECT_EQ(given.borderSide.width, 3.0);
    EXPECT_EQ(given.borderSide.color, QColor(255, 255, 255));
    EXPECT_EQ(given.insets, EdgeInsets::all(4));
    EXPECT_EQ(given.borderRadius, BorderRadius::circular(2));
}

}  // namespace
}  // namespace qm
