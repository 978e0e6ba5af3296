/*
 * Feeds loosely typed values to the parsers for insets, borders, decorations, transforms,
 * animations and other properties, and compares the typed results. Most tests walk a table of
 * inputs and expected values, with the input printed as a trace when a row fails. Three outcomes
 * are kept apart throughout: a converted value, a default or empty result for input that is absent
 * or tolerated, and a TypeError for input of the wrong kind. Some results are taken one step
 * further, by resolving them for a widget state, turning them into a brush or mapping a point.
 */
#include "parsers/animation.h"
#include "parsers/decoration.h"
#include "parsers/geometry_parsers.h"
#include "parsers/misc_values.h"
#include "parsers/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace qm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const QColor kRed = QColor::fromRgba(0xFFF44336);

// Runs the callable and returns the message of the TypeError it throws, so a test can compare the
// exact text or just check that the result is not "(no error)". Only TypeError is caught: another
// exception type escapes and fails the test instead of passing as the expected error.
template <class F>
std::string typeErrorOf(F&& f) {
    try {
        f();
    } catch (const TypeError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(Insets, NumberListAndMapForms) {
    struct Case {
        Value in;
        std::optional<EdgeInsets> expected;
    };
    // Inside a map a side may be numeric text, as with "2" for top. An empty map is a real value
    // that means zero on each side, so it does not take the default of 9; only an absent value
    // does.
    const Case cases[] = {
        {Value(5), EdgeInsets::all(5)},
        {Value(2.5), EdgeInsets::all(2.5)},
        {Value(Map{{"left", 5}}), EdgeInsets{5, 0, 0, 0}},
        {Value(Map{{"left", 1}, {"top", "2"}, {"right", 3.5}, {"bottom", 4}}), EdgeInsets{1, 2, 3.5, 4}},
        {Value(Map{}), EdgeInsets{}},
        {Value(), EdgeInsets::all(9)},  // the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toString());
        EXPECT_EQ(parseEdgeInsets(c.in, EdgeInsets::all(9)), c.expected);
    }
    // Text is not accepted in place of the whole value, although it is for a single side, and
    // neither is a list.
    EXPECT_NE(typeErrorOf([] { parseEdgeInsets(Value("10")); }), "(no error)");
    EXPECT_NE(typeErrorOf([] { parseEdgeInsets(Value(List{1, 2})); }), "(no error)");
    // The left key is read as the start side. In right-to-left text the start is on the right, so
    // 1 moves to the right and 2 to the left.
    EXPECT_EQ(parseEdgeInsetsDirectional(Value(Map{{"left", 1}, {"right", 2}}))->resolve(TextDirection::Rtl),
              (EdgeInsets{2, 0, 1, 0}));

    // The hovered entry wins while that state is set, and "default" covers the case with no state.
    // Each entry may use its own form, here a number and a map.
    auto padding = parseWidgetStateEdgeInsets(Value(Map{{"hovered", 8}, {"default", Map{{"left", 2}}}}));
    EXPECT_EQ(padding->resolve({WidgetState::Hovered}), EdgeInsets::all(8));
    EXPECT_EQ(padding->resolve({}), (EdgeInsets{2, 0, 0, 0}));
}

TEST(Alignments, MapsAndNames) {
    // A missing axis counts as 0, so an empty map is the centre. The y axis points down, which
    // makes y = 1 the bottom.
    EXPECT_EQ(parseAlignment(Value(Map{})), Alignment::center);
    EXPECT_EQ(parseAlignment(Value(Map{{"x", -1}, {"y", 1}})), Alignment::bottomLeft);
    EXPECT_EQ(parseAlignment(Value("TopRight")), Alignment::topRight);
    // An unknown name quietly gives the default, but a number is the wrong kind and throws.
    EXPECT_EQ(parseAlignment(Value("middle"), Alignment::center), Alignment::center);
    EXPECT_EQ(parseAlignment(Value(), Alignment::topLeft), Alignment::topLeft);
    EXPECT_NE(typeErrorOf([] { parseAlignment(Value(3)); }), "(no error)");
}

TEST(Sizes, SizeAndConstraints) {
    EXPECT_EQ(parseSize(Value(Map{{"width", 10}, {"height", 20}})), QSizeF(10, 20));
    // A size needs both dimensions. With one missing the result is empty, and the default passed
    // in is not used because a value was present.
    EXPECT_EQ(parseSize(Value(Map{{"width", 10}}), QSizeF(1, 1)), std::nullopt);
    const auto limits = parseBoxConstraints(Value(Map{{"min_width", 5}, {"max_height", "inf"}, {"max_width", "-inf"}}));
    EXPECT_EQ(limits, (SizeLimits{5, 0, kInf, kInf}));  // "-inf" is unreadable, so the default
}

TEST(Borders, RadiiSidesAndShapes) {
    EXPECT_EQ(parseBorderRadius(Value(8)), BorderRadius::circular(8));
    // The unreadable "x" leaves its corner at zero, the same as the corner the map does not
    // mention.
    EXPECT_EQ(parseBorderRadius(Value(Map{{"top_left", 4}, {"bottom_right", 2.5}, {"top_right", "x"}})),
              (BorderRadius{Radius::circular(4), {}, {}, Radius::circular(2.5)}));
    EXPECT_EQ(parseRadius(Value("x"), Radius::circular(1)), Radius::circular(1));

    // The width of 2 is kept even though the style is none, so a caller cannot judge visibility by
    // width alone.
    const auto side = parseBorderSide(Value(Map{{"color", "red"}, {"width", 2}, {"style", "NONE"}}), nullptr);
    EXPECT_EQ(side, (BorderSide{kRed, 2, BorderStyle::None, -1}));
    EXPECT_EQ(parseBorderSide(Value(Map{}), nullptr, kRed)->color, kRed);

    // Sides missing from the map are none; they do not copy the top side.
    const auto border = parseBorder(Value(Map{{"top", Map{{"width", 3}}}}), nullptr);
    EXPECT_EQ(border->top.width, 3);
    EXPECT_TRUE(border->bottom.isNone());

    struct ShapeCase {
        Value in;
        std::optional<OutlinedBorder> expected;
    };
    // No parsed row expects a beveled rectangle, so a result equal to this can only be the
    // fallback.
    const OutlinedBorder fallback{ShapeKind::BeveledRectangle, BorderSide::none(), BorderRadius::circular(1), 0};
    // The type name is matched without regard to case. A radius applies only where the shape has
    // corners to round, so the stadium drops its 10. An unknown type such as "oval" gives the
    // fallback and does not throw.
    const ShapeCase shapes[] = {
        {Value(Map{{"_type", "ROUNDEDRECTANGLE"}, {"radius", 10}}),
         OutlinedBorder{ShapeKind::RoundedRectangle, BorderSide::none(), BorderRadius::circular(10), 0}},
        {Value(Map{{"_type", "stadium"}, {"radius", 10}}), OutlinedBorder{ShapeKind::Stadium, BorderSide::none(), {}, 0}},
        {Value(Map{{"_type", "circle"}, {"eccentricity", 0.5}}),
         OutlinedBorder{ShapeKind::Circle, BorderSide::none(), {}, 0.5}},
        {Value(Map{{"_type", "oval"}}), fallback},
        {Value(), fallback},
    };
    for (const ShapeCase& c : shapes) {
        SCOPED_TRACE(c.in.toString());
        EXPECT_EQ(parseOutlinedBorder(c.in, nullptr, fallback), c.expected);
    }

    // A border map where a state-dependent side is expected holds for every state.
    auto stateSide = parseWidgetStateBorderSide(Value(Map{{"color", "red"}, {"width", 2}}), nullptr);
    EXPECT_EQ(stateSide->resolve({WidgetState::Pressed})->width, 2);
    EXPECT_EQ(stateSide->resolve({})->color, kRed);
    // With no entry for the current state and no "default" entry, the result is a side of none.
    auto selectedOnly = parseWidgetStateBorderSide(Value(Map{{"selected", Map{{"width", 4}}}}), nullptr);
    EXPECT_TRUE(selectedOnly->resolve({})->isNone());
}

TEST(Decorations, ConsistencyRulesShadowsAndGradients) {
    // The circle shape discards the border radius of 8, since the two cannot be combined. A single
    // map is accepted for shadows and becomes a list of one.
    const auto circle = parseBoxDecoration(
        Value(Map{{"shape", "circle"}, {"border_radius", 8}, {"blend_mode", "multiply"}, {"shadows", Map{{"blur_radius", 4}}}}),
        nullptr);
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->shape, BoxShape::Circle);
    EXPECT_FALSE(circle->borderRadius);
    EXPECT_FALSE(circle->blendMode);  // no colour and no gradient to blend
    ASSERT_EQ(circle->shadows.size(), 1u);
    EXPECT_EQ(circle->shadows[0].blurRadius, 4);

    const auto tinted = parseBoxDecoration(Value(Map{{"bgcolor", "red"}, {"blend_mode", "multiply"}}), nullptr);
    // The background colour gives the blend mode something to act on, so here it is kept.
    EXPECT_EQ(tinted->blendMode, BlendMode::Multiply);
    EXPECT_EQ(tinted->color, kRed);

    // An offset may be a list or a map, and an axis missing from the map is 0.
    const auto shadows = parseBoxShadows(
        Value(List{Map{{"offset", List{1, 2}}, {"color", "red"}}, Map{{"offset", Map{{"x", 3}}}}}), nullptr);
    ASSERT_EQ(shadows.size(), 2u);
    EXPECT_EQ(shadows[0].offset, QPointF(1, 2));
    EXPECT_EQ(shadows[1].offset, QPointF(3, 0));
    EXPECT_TRUE(parseBoxShadows(Value(), nullptr).empty());

    // The unreadable stop "x" is dropped, which leaves three stops for three colours.
    const auto linear = parseGradient(
        Value(Map{{"_type", "linear"}, {"colors", List{"red", "#0000ff", "green"}}, {"stops", List{0, "x", 0.5, 1}}}),
        nullptr);
    ASSERT_TRUE(linear);
    EXPECT_EQ(linear->begin, Alignment::centerLeft);
    EXPECT_EQ(linear->stops, (std::vector<double>{0, 0.5, 1}));
    const auto radial = parseGradient(Value(Map{{"_type", "radial"}, {"colors", List{"red", "blue"}}}), nullptr);
    EXPECT_EQ(radial->radius, 0.5);
    // Without stops the colours are spread evenly, so two colours land on 0 and 1.
    EXPECT_EQ(radial->effectiveStops(), (std::vector<double>{0, 1}));
    const auto sweep = parseGradient(Value(Map{{"_type", "sweep"}, {"colors", List{"red", "blue"}}}), nullptr);
    EXPECT_DOUBLE_EQ(sweep->endAngle, 2 * std::numbers::pi);
    // Unlike shape types, the gradient type is matched by exact case, so "Linear" gives an empty
    // result.
    EXPECT_FALSE(parseGradient(Value(Map{{"_type", "Linear"}, {"colors", List{"red"}}}), nullptr));
    // A bad colour throws and does not get skipped as a bad stop does. Missing colours throw as
    // well.
    EXPECT_EQ(typeErrorOf([] { parseGradient(Value(Map{{"_type", "linear"}, {"colors", List{"red", "nope"}}}), nullptr); }),
              "Invalid gradient color: nope");
    EXPECT_NE(typeErrorOf([] { parseGradient(Value(Map{{"_type", "linear"}}), nullptr); }), "(no error)");
    // A linear brush spans the box from its left centre to its right centre.
    const QBrush brush = linear->toBrush(QRectF(0, 0, 100, 50));
    // A brush that is not a gradient returns null here, so this has to hold before the cast below
    // reads the pointer.
    ASSERT_NE(brush.gradient(), nullptr);
    const auto* lg = static_cast<const QLinearGradient*>(brush.gradient());
    EXPECT_EQ(lg->start(), QPointF(0, 25));
    EXPECT_EQ(lg->finalStop(), QPointF(100, 25));

    // Two colours at one stop make a hard edge: both stay, in order.
    const auto hard = parseGradient(Value(Map{{"_type", "linear"}, {"colors", List{"#ff0000", "#ff0000", "#0000ff", "#0000ff"}},
                                              {"stops", List{0.0, 0.5, 0.5, 1.0}}}),
                                    nullptr);
    const QGradientStops stops = hard->toBrush(QRectF(0, 0, 100, 50)).gradient()->stops();
    // QGradient::setColorAt replaces the colour already at an equal position, so the stops at 0.5
    // must differ slightly for both to survive. The checks below allow a gap too small to see but
    // still require red strictly before blue.
    ASSERT_EQ(stops.size(), 4);
    EXPECT_EQ(stops[1].second, QColor(Qt::red));
    EXPECT_EQ(stops[2].second, QColor(Qt::blue));
    EXPECT_NEAR(stops[1].first, 0.5, 1e-5);
    EXPECT_NEAR(stops[2].first, 0.5, 1e-5);
    EXPECT_LT(stops[1].first, stops[2].first);
}

TEST(Transforms, OffsetsDetailsAndMatrices) {
    // Numbers after the first two are ignored, while a list of one is too short and gives the
    // default.
    EXPECT_EQ(parseOffset(Value(List{1, 2, 3})), QPointF(1, 2));
    EXPECT_EQ(parseOffset(Value(Map{{"y", 4}})), QPointF(0, 4));
    EXPECT_EQ(parseOffset(Value(List{1}), QPointF(7, 7)), QPointF(7, 7));
    // The empty list is left out of the result, so the output can be shorter than the input.
    EXPECT_EQ(parseOffsetList(Value(List{List{1, 2}, List{}, Map{{"x", 3}}})),
              (std::vector<QPointF>{{1, 2}, {3, 0}}));
    EXPECT_EQ(parseScale(Value(2))->scale, 2.0);
    // Giving scale_x alone leaves the uniform scale unset, so the two can be told apart.
    const auto scale = parseScale(Value(Map{{"scale_x", 3}, {"alignment", Map{{"x", 1}}}, {"transform_hit_tests", false}}));
    EXPECT_EQ(scale->scaleX, 3.0);
    EXPECT_FALSE(scale->scale);
    EXPECT_EQ(scale->alignment, Alignment::centerRight);
    EXPECT_FALSE(scale->transformHitTests);
    EXPECT_EQ(parseRotationDetails(Value(1.5))->angle, 1.5);
    EXPECT_EQ(parseFlipDetails(Value(Map{{"flip_x", true}}))->flipX, true);

    struct MatrixCase {
        Value in;
        QPointF from;
        QPointF to;
    };
    // Later operations act on the point first. In the translate and scale row, (1, 1) is scaled by
    // (2, 3) to (2, 3) and then moved by 5 to (7, 3); the other order would give 12 for x. The
    // "junk" entry is skipped. One scale argument covers both axes, a missing translation is 0,
    // and set_entry takes row, column and value, so 9 at row 0, column 3 shifts x by 9.
    const MatrixCase matrices[] = {
        {Value(Map{{"ops", List{Map{{"name", "scale"}, {"args", List{2}}}}}}), {1, 3}, {2, 6}},
        {Value(Map{{"ctor", Map{{"name", "translation_values"}, {"args", List{10, 20}}}}}), {1, 1}, {11, 21}},
        {Value(Map{{"ctor", Map{{"name", "diagonal3_values"}, {"args", List{2, 3}}}}}), {1, 1}, {2, 3}},
        {Value(Map{{"ctor", Map{{"name", "rotation_z"}, {"args", List{std::numbers::pi / 2}}}}}), {1, 0}, {0, 1}},
        {Value(Map{{"ops", List{Map{{"name", "translate"}, {"args", List{5}}}, "junk",
                                Map{{"name", "scale"}, {"args", List{2, 3}}}}}}),
         {1, 1}, {7, 3}},
        {Value(Map{{"ops", List{Map{{"name", "set_entry"}, {"args", List{0, 3, 9}}}}}}), {0, 0}, {9, 0}},
        {Value(Map{{"ops", List{Map{{"name", "multiply"},
                                    {"args", List{Map{{"ctor", Map{{"name", "translation_values"}, {"args", List{1, 1}}}}}}}}}}}),
         {0, 0}, {1, 1}},
    };
    for (const MatrixCase& c : matrices) {
        SCOPED_TRACE(c.in.toString());
        const QPointF got = parseMatrix4(c.in).map(c.from);
        // The tolerance is needed because a quarter turn computed in floating point does not give
        // an exact 0.
        EXPECT_NEAR(got.x(), c.to.x(), 1e-5);
        EXPECT_NEAR(got.y(), c.to.y(), 1e-5);
    }
    EXPECT_EQ(typeErrorOf([] { parseMatrix4(Value(3)); }), "matrix must be a map");
    EXPECT_EQ(typeErrorOf([] { parseMatrix4(Value(Map{{"ctor", Map{{"name", "shear"}}}})); }),
              "Unsupported Matrix4 constructor: shear");
    EXPECT_EQ(typeErrorOf([] { parseMatrix4(Value(Map{{"ops", List{Map{{"name", "spin"}}}}})); }),
              "Unsupported Matrix4 operation: spin");
    // Rows run from 0 to 3, so row 4 has to be refused.
    EXPECT_NE(typeErrorOf([] { parseMatrix4(Value(Map{{"ops", List{Map{{"name", "set_entry"}, {"args", List{4, 0, 1}}}}}})); }),
              "(no error)");
}

TEST(Animations, DurationsCurvesAndAnimations) {
    struct DurationCase {
        Value in;
        DurationUnit unit;
        std::int64_t micros;
    };
    // The unit applies to plain numbers only: maps name their own units and a Duration passes
    // through unchanged. Fractions are cut off before scaling, so 2.9 hours becomes 2. The largest
    // integer taken as days would overflow when converted to microseconds, so the result stops at
    // the maximum.
    const DurationCase durations[] = {
        {Value(1500), DurationUnit::Seconds, 1500LL * 1000000},
        {Value(1500), DurationUnit::Milliseconds, 1500000},
        {Value(2.9), DurationUnit::Hours, 2LL * 3600000000},
        {Value(Map{{"seconds", 1}, {"milliseconds", 500}}), DurationUnit::Milliseconds, 1500000},
        {Value(Map{{"days", 1}, {"microseconds", 7}}), DurationUnit::Milliseconds, 86400000000LL + 7},
        {Value(Duration{42}), DurationUnit::Seconds, 42},
        {Value(std::numeric_limits<std::int64_t>::max()), DurationUnit::Days, std::numeric_limits<std::int64_t>::max()},
    };
    for (const DurationCase& c : durations) {
        SCOPED_TRACE(c.in.toString());
        EXPECT_EQ(parseDuration(c.in, std::nullopt, c.unit), Duration{c.micros});
    }
    EXPECT_EQ(parseDuration(Value(), Duration{5}), Duration{5});

    // Curve names are matched without regard to case, and an unknown name gives the default.
    EXPECT_EQ(parseCurve(Value("FASTOUTSLOWIN")), Curve::cubic(0.4, 0.0, 0.2, 1.0));
    EXPECT_EQ(parseCurve(Value("wobble"), Curve::linear()), Curve::linear());
    for (const char* name : {"ease", "bounceOut", "elasticInOut", "easeInOutCubicEmphasized", "decelerate"}) {
        SCOPED_TRACE(name);
        const auto curve = parseCurve(Value(name));
        ASSERT_TRUE(curve);
        // The end points are compared exactly, because an animation has to start and finish on its
        // target values without a leftover error.
        EXPECT_EQ(curve->transform(0.0), 0.0);
        EXPECT_EQ(curve->transform(1.0), 1.0);
        // Our evaluation and the one handed to Qt animations agree.
        for (double t : {0.1, 0.35, 0.5, 0.8})
            EXPECT_NEAR(curve->transform(t), curve->toEasingCurve().valueForProgress(t), 0.02) << t;
    }
    // The control points mirror each other about the centre (0.42 + 0.58 = 1), so the curve passes
    // through the midpoint.
    EXPECT_NEAR(Curve::cubic(0.42, 0.0, 0.58, 1.0).transform(0.5), 0.5, 1e-6);

    // True stands for one second with a linear curve, and a number is a count of milliseconds.
    // False means no animation, as the last check shows.
    EXPECT_EQ(parseAnimation(Value(true)), (ImplicitAnimationDetails{Duration::fromMillis(1000), Curve::linear()}));
    EXPECT_EQ(parseAnimation(Value(300)), (ImplicitAnimationDetails{Duration::fromMillis(300), Curve::linear()}));
    EXPECT_EQ(parseAnimation(Value(Map{{"duration", 200}, {"curve", "easeIn"}})),
              (ImplicitAnimationDetails{Duration::fromMillis(200), *parseCurve(Value("easeIn"))}));
    EXPECT_EQ(parseAnimation(Value(false)), std::nullopt);
}

TEST(OtherValues, KeysLocalesUrlsCursorsAndExpand) {
    EXPECT_EQ(parseKey(Value("k")), (ControlKey{ControlKey::Kind::Value, "k"}));
    // The key keeps the type of its value, so 3 stays a number and is not turned into text.
    EXPECT_EQ(parseKey(Value(Map{{"_type", "scroll"}, {"value", 3}})), (ControlKey{ControlKey::Kind::Scroll, 3}));
    EXPECT_EQ(typeErrorOf([] { parseKey(Value(Map{{"_type", "global"}, {"value", 3}})); }), "Unknown key type: global");
    EXPECT_FALSE(parseKey(Value()));

    // An empty language becomes "und", and an empty country counts as absent.
    const auto locale = parseLocale(Value(Map{{"language_code", ""}, {"country_code", ""}}));
    EXPECT_EQ(locale, (Locale{"und", std::nullopt, std::nullopt}));
    // Writing a locale replaces the old codes iw and BU with he and MM. The absent script is still
    // written, as an empty value.
    EXPECT_EQ((Locale{"iw", "BU", std::nullopt}.toMap()),
              (Map{{"language_code", "he"}, {"country_code", "MM"}, {"script_code", Value()}}));
    const auto config = parseLocaleConfiguration(Value(Map{
        {"supported_locales", List{Map{{"language_code", "de"}, {"country_code", "DE"}}, Map{{"language_code", "qqq"}}}},
        {"current_locale", Map{{"language_code", "de"}}}}));
    // The "qqq" entry is left out without an error, so a bad locale does not spoil the list.
    EXPECT_EQ(config.supportedLocales, (std::vector<Locale>{{"de", "DE", std::nullopt}}));
    EXPECT_EQ(config.currentLocale->languageCode, "de");
    // With no configuration the list still holds en and US, so it is not empty.
    EXPECT_EQ(parseLocaleConfiguration(Value()).supportedLocales, (std::vector<Locale>{{"en", "US", std::nullopt}}));

    EXPECT_EQ(parseUrl(Value("https://a.example")), (Url{"https://a.example", std::nullopt}));
    EXPECT_EQ(parseUrl(Value(Map{{"url", "u"}, {"target", "_blank"}})), (Url{"u", "_blank"}));
    // A number gives an empty result here and does not throw.
    EXPECT_FALSE(parseUrl(Value(5)));

    EXPECT_EQ(parseMouseCursor(Value("CLICK")), Qt::PointingHandCursor);
    EXPECT_EQ(parseMouseCursor(Value("resizeUpDown")), Qt::SizeVerCursor);
    EXPECT_FALSE(parseMouseCursor(Value("spinner")));

    // True and false are both real answers, 1 and 0, so false beats the default of 5. Only an
    // absent value takes the default.
    EXPECT_EQ(parseExpand(Value(true), 0), 1);
    EXPECT_EQ(parseExpand(Value(false), 5), 0);
    EXPECT_EQ(parseExpand(Value(3), 0), 3);
    EXPECT_EQ(parseExpand(Value(), 2), 2);

    // A missing host is filled in with a continuous rectangle, while an unknown notch type gives
    // an empty result.
    const auto notch = parseNotchedShape(Value(Map{{"_type", "auto"}, {"guest", Map{{"_type", "circle"}}}}), nullptr);
    EXPECT_EQ(notch->host.kind, ShapeKind::ContinuousRectangle);
    EXPECT_EQ(notch->guest->kind, ShapeKind::Circle);
    EXPECT_FALSE(parseNotchedShape(Value(Map{{"_type", "star"}}), nullptr));
}

TEST(Responsive, BreakpointsPickTheLargestReachedMinimum) {
    const Map breakpoints{{"xs", 0}, {"sm", 576}, {"md", 768}, {"lg", 992}};
    struct Case {
        Value numbers;
        double width;
        double expected;
    };
    // A number applies once the width reaches its breakpoint's minimum. At 600 only sm (576) is
    // reached, giving 6; at 800 md (768) is reached too and its larger minimum wins, giving 4. The
    // "" entry is the base for widths that reach no other.
    const Case cases[] = {
        {Value(Map{{"", 12}, {"sm", 6}, {"md", 4}}), 500, 12},
        {Value(Map{{"", 12}, {"sm", 6}, {"md", 4}}), 600, 6},
        {Value(Map{{"", 12}, {"sm", 6}, {"md", 4}}), 800, 4},
        {Value(Map{{"md", 4}, {"sm", 6}}), 800, 4},  // order does not beat a larger minimum
        {Value(Map{{"", 12}, {"xs", 1}}), 10, 1},    // a zero minimum overrides ""
        {Value(Map{{"", 12}, {"xl", 1}}), 2000, 12}, // unknown breakpoint names are ignored
        {Value(7), 2000, 7},
        {Value(Map{{"sm", 6}}), 100, 3},             // "" falls back to the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers.toString() + " @" + std::to_string(c.width));
        EXPECT_EQ(getBreakpointNumber(parseResponsiveNumber(c.numbers, 3), breakpoints, c.width), c.expected);
    }
    // This map skips parseResponsiveNumber, so nothing has filled in the "" entry. Width 100 is
    // below 576, no number applies, and the call throws.
    EXPECT_EQ(typeErrorOf([&] { getBreakpointNumber({{"sm", 6}}, breakpoints, 100); }),
              "Responsive number not found for width=100.0: {sm: 6.0}");
}

}  // namespace
}  // namespace qm
