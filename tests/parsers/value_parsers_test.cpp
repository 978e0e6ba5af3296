/*
 * Checks the small parsers that turn loosely typed values into numbers, colours, enums and
 * state-dependent properties, and the mapping of some enums to Qt. Most tests are tables that pair
 * an input with its expected result. The common rule is that unreadable input does not raise: the
 * caller gets the fallback it passed, a fixed default or an empty optional. Colour role names are
 * answered by a small fake scheme, so no full theme has to be built, and the state tests reuse the
 * colour names from the colour tests.
 */
#include "parsers/color.h"
#include "parsers/enums.h"
#include "parsers/literals.h"
#include "parsers/qt_conversions.h"
#include "parsers/widget_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Knows just two roles. Returning std::nullopt for the rest lets the tests see what the colour
// parser does when a scheme has no answer for a name.
class FakeTheme : public ThemeColors {
public:
    std::optional<QColor> roleColor(std::string_view role) const override {
        if (role == "primary") return QColor(0x12, 0x34, 0x56);
        if (role == "error") return QColor(0xAB, 0x00, 0x00);
        return std::nullopt;
    }
};

// Every row goes through three parsers, whose fallbacks 7.5, 7 and true are chosen to be
// recognisable in the results.
TEST(Literals, DoubleIntAndBoolConversions) {
    struct Case {
        Value in;
        double dbl;  // with default 7.5
        std::int64_t integer;  // with default 7
        // Null alone takes the default. Other values that are neither a boolean nor the word
        // "true" count as false, so numbers and even a map give false although the default is
        // true.
        bool boolean;  // with default true
    };
    // Fractions given as numbers are cut toward zero, so -2.9 becomes -2. The text "12.5" is not a
    // whole number and gives the default 7 instead of 12. Spaces around a number are ignored, and
    // an exponent is read as a double but not as an integer.
    const Case cases[] = {
        {Value(), 7.5, 7, true},
        {Value(2.9), 2.9, 2, false},
        {Value(-2.9), -2.9, -2, false},
        {Value(3), 3.0, 3, false},
        {Value("12.5"), 12.5, 7, false},
        {Value(" 42 "), 42.0, 42, false},
        {Value("-1e3"), -1000.0, 7, false},
        {Value("+-1"), 7.5, 7, false},
        {Value(".5"), 0.5, 7, false},
        {Value("INF"), kInf, 7, false},
        {Value("-Infinity"), -kInf, 7, false},
        {Value("-inf"), 7.5, 7, false},  // only the bare word "inf" is special
        {Value("abc"), 7.5, 7, false},
        {Value(""), 7.5, 7, false},
        {Value("0x10"), 7.5, 7, false},
        {Value("TRUE"), 7.5, 7, true},
        {Value(true), 7.5, 7, true},
        {Value(false), 7.5, 7, false},
        {Value(Map{{"a", 1}}), 7.5, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toString());
        EXPECT_EQ(parseDouble(c.in, 7.5), c.dbl);
        EXPECT_EQ(parseInt(c.in, 7), c.integer);
        EXPECT_EQ(parseBool(c.in, true), c.boolean);
    }
    // NaN is unequal to itself, so it cannot sit in the table above, which compares with
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(parseDouble(Value("NaN"), 0.0)));
    EXPECT_EQ(parseString(Value(3)), "3");
    EXPECT_EQ(parseString(Value(), "d"), "d");

    // The callback is applied to each element in order, and the element types may differ: 1, "2"
    // and 3.5 become 2, 4 and 7. A value that is not a list gives an empty optional, not an empty
    // vector.
    auto doubled = parseList(Value(List{1, "2", 3.5}), [](const Value& v) { return parseDouble(v, 0) * 2; });
    ASSERT_TRUE(doubled);
    EXPECT_EQ(*doubled, (std::vector<double>{2, 4, 7}));
    EXPECT_FALSE(parseList(Value("x"), [](const Value& v) { return parseDouble(v, 0); }));
}

TEST(Colors, TextForms) {
    const FakeTheme theme;
    struct Case {
        const char* text;
        const ThemeColors* theme;
        std::optional<QRgb> expected;  // empty: no colour
    };
    // Short hex forms double each digit, so #8abc is alpha 88 with AABBCC. An opacity after the
    // comma replaces the alpha: 0.5 * 255 rounds to 128, or 0x80, and 0.25 to 64, or 0x40. A bad
    // opacity is ignored and the colour stays opaque, but a space before the comma spoils the
    // name. An unknown shade such as red150 falls back to the main shade.
    const Case cases[] = {
        {"#abc", nullptr, 0xFFAABBCC},
        {"#ffaabbcc", nullptr, 0xFFAABBCC},
        {"#8abc", nullptr, 0x88AABBCC},
        {"#80ff0000", nullptr, 0x80FF0000},
        {"#12345", nullptr, std::nullopt},
        {"#gg0000", nullptr, std::nullopt},
        {"0xff0000ff", nullptr, 0xFF0000FF},
        {"ff0000", nullptr, std::nullopt},
        {"red", nullptr, 0xFFF44336},
        {"RED500", nullptr, 0xFFF44336},
        {"red150", nullptr, 0xFFF44336},
        {"red900", nullptr, 0xFFB71C1C},
        {"grey350", nullptr, 0xFFD6D6D6},
        {"grey850", nullptr, 0xFF303030},
        {"redaccent", nullptr, 0xFFFF5252},
        {"redAccent700", nullptr, 0xFFD50000},
        {"black54", nullptr, 0x8A000000},
        {"white70", nullptr, 0xB3FFFFFF},
        {"transparent", nullptr, 0x00000000},
        {"systemgrey3", nullptr, 0xFFC7C7CC},
        {"systemGrey", nullptr, 0xFF8E8E93},
        {"activeblue", nullptr, 0xFF007AFF},
        {"primary", &theme, 0xFF123456},
        {"Primary", &theme, 0xFF123456},
        {"primary", nullptr, std::nullopt},
        {"onprimary", &theme, std::nullopt},  // a role the scheme does not answer falls through the tables
        {"red,0.5", nullptr, 0x80F44336},
        {"blue, 0.25 ", nullptr, 0x402196F3},
        {"#ff0000,0.2", nullptr, 0x33FF0000},
        {"red,abc", nullptr, 0xFFF44336},
        {"red ,0.5", nullptr, std::nullopt},
        {"nosuchcolour", nullptr, std::nullopt},
        {"red-500", nullptr, std::nullopt},
        {"", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QColor> got = parseColor(std::string_view(c.text), c.theme);
        // Stops the test when one side is empty, so the dereference of the expected value below is
        // reached only when both hold a colour.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->rgba(), *c.expected) << std::hex << got->rgba();
        }
    }
    const QColor fallback(1, 2, 3);
    // The overload taking a Value treats null and unreadable text alike. Both return the fallback,
    // which may itself be an empty optional.
    EXPECT_EQ(parseColor(Value(), nullptr, fallback), fallback);
    EXPECT_EQ(parseColor(Value("#12345"), nullptr, fallback), fallback);
    EXPECT_FALSE(parseColor(Value("bogus"), nullptr, std::optional<QColor>()));
}

TEST(Enums, NamesMatchWithoutCase) {
    EXPECT_EQ(parseMainAxisAlignment(Value("SpaceBetween")), MainAxisAlignment::SpaceBetween);
    EXPECT_EQ(parseMainAxisAlignment(Value("spacebetween")), MainAxisAlignment::SpaceBetween);
    // Matching ignores case but does not strip underscores, so the snake_case spelling is an
    // unknown name.
    EXPECT_EQ(parseMainAxisAlignment(Value("space_between")), std::nullopt);
    EXPECT_EQ(parseMainAxisAlignment(Value("space_between"), MainAxisAlignment::Center), MainAxisAlignment::Center);
    EXPECT_EQ(parseMainAxisAlignment(Value()), std::nullopt);
    // Fixed defaults apply unless the caller gives another.
    EXPECT_EQ(parseWrapAlignment(Value("diagonal")), WrapAlignment::Start);
    EXPECT_EQ(parseBorderStyle(Value()), BorderStyle::Solid);
    EXPECT_EQ(parseTargetPlatform(Value("IOS")), TargetPlatform::IOS);
    EXPECT_EQ(parseTargetPlatform(Value("beos")), TargetPlatform::Linux);
    EXPECT_EQ(parseBlendMode(Value("xor")), BlendMode::Xor);
    EXPECT_EQ(parseBlendMode(Value("luminosity")), BlendMode::Luminosity);
    EXPECT_EQ(parseTextInputAction(Value("newline")), TextInputAction::Newline);
    EXPECT_EQ(parseEnum<Axis>(Value(1), Axis::Vertical), Axis::Vertical);
    EXPECT_EQ(enumName(MainAxisAlignment::SpaceEvenly), "spaceEvenly");
    EXPECT_EQ(enumName(WindowResizeEdge::BottomRight), "bottomRight");
}

TEST(QtConversions, DirectionalAlignmentAndUnsupportedBlends) {
    // Start means right in right-to-left text. AlignAbsolute is needed because Qt would otherwise
    // mirror the flag again in a right-to-left layout and put the text back on the left.
    EXPECT_EQ(toQtAlignment(TextAlign::Start, TextDirection::Rtl), Qt::AlignRight | Qt::AlignAbsolute);
    EXPECT_EQ(toQtAlignment(TextAlign::End, TextDirection::Ltr), Qt::AlignRight | Qt::AlignAbsolute);
    // QPainter has no luminosity mode, so plain source-over painting stands in for it.
    EXPECT_EQ(toCompositionMode(BlendMode::Luminosity), QPainter::CompositionMode_SourceOver);
    EXPECT_EQ(toCompositionMode(BlendMode::Multiply), QPainter::CompositionMode_Multiply);
    EXPECT_EQ(toPenCapStyle(StrokeCap::Butt), Qt::FlatCap);
}

// Entries are tried in the order the map lists them, and the first one whose state is active wins.
// The two rows with pressed and hovered swapped show this: the same states give red or blue
// depending only on the key order. State names are trimmed and matched without case, and an active
// entry with a bad colour gives way to the default entry.
TEST(WidgetStates, ResolutionFollowsKeyOrder) {
    using S = WidgetState;
    const auto red = QColor::fromRgba(0xFFF44336);
    const auto blue = QColor::fromRgba(0xFF2196F3);
    const auto black = QColor(Qt::black);
    const QColor fallback(9, 9, 9);
    struct Case {
        Value in;
        WidgetStates states;
        std::optional<QColor> expected;
    };
    const Case cases[] = {
        {Value(Map{{"hovered", "red"}, {"default", "blue"}}), {S::Hovered, S::Pressed}, red},
        {Value(Map{{"hovered", "red"}, {"default", "blue"}}), {S::Pressed}, blue},
        {Value(Map{{"pressed", "red"}, {"hovered", "blue"}}), {S::Hovered, S::Pressed}, red},
        {Value(Map{{"hovered", "blue"}, {"pressed", "red"}}), {S::Hovered, S::Pressed}, blue},
        {Value(Map{{" ScrolledUnder ", "black"}}), {S::ScrolledUnder}, black},
        {Value(Map{{"scrolledUnder", "black"}}), {}, fallback},
        {Value("red"), {S::Disabled}, red},
        {Value(Map{{"hovered", "bogus"}, {"default", "blue"}}), {S::Hovered}, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toString());
        auto value = parseWidgetStateColor(c.in, nullptr, fallback);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->resolve(c.states), c.expected);
    }
    // With neither a value nor a fallback there is no property at all, as opposed to one that
    // resolves to nothing.
    EXPECT_FALSE(parseWidgetStateColor(Value(), nullptr));

    // A map with a non-state key is one plain value for every state.
    auto side = getWidgetStateProperty<Value>(Value(Map{{"color", "red"}, {"width", 2}}),
                                              [](const Value& v) { return std::optional<Value>(v); });
    ASSERT_TRUE(side);
    // "color" and "width" are not state names, so the map is taken whole as a single entry, and
    // any state set resolves to it.
    ASSERT_EQ(side->entries().size(), 1u);
    EXPECT_EQ(side->resolve({S::Hovered}), Value(Map{{"color", "red"}, {"width", 2}}));

    auto widths = parseWidgetStateDouble(Value(Map{{"selected", "2.5"}}), 1.0);
    EXPECT_EQ(widths->resolve({S::Selected}), 2.5);
    // No state is active and the map has no default entry, so the fallback of 1.0 answers.
    EXPECT_EQ(widths->resolve({}), 1.0);
}

}  // namespace
}  // namespace qm
