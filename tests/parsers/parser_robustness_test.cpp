// Every parser meets hostile values: it returns something or throws TypeError,
// and nothing else escapes (no crash, no other exception type).

#include "parsers/animation.h"
#include "parsers/color.h"
#include "parsers/decoration.h"
#include "parsers/enums.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "parsers/misc_values.h"
#include "parsers/transform.h"
#include "parsers/widget_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

namespace qm {
namespace {

// Values at the edges of their types: integer limits that overflow when negated or narrowed,
// infinity and NaN, text that starts like a list, a colour or a hex number and then stops, digits
// too many for 64 bits, and a time of 25:61. They serve both as inputs of their own and as leaves
// of the random trees.
std::vector<Value> scalars() {
    const double inf = std::numeric_limits<double>::infinity();
    return {Value(),
            Value(true),
            Value(0),
            Value(-1),
            Value(std::numeric_limits<std::int64_t>::max()),
            Value(std::numeric_limits<std::int64_t>::min()),
            Value(1e308),
            Value(-inf),
            Value(std::numeric_limits<double>::quiet_NaN()),
            Value(""),
            Value(","),
            Value("#"),
            Value("0x"),
            Value("red,,"),
            Value("inf"),
            Value("99999999999999999999999"),
            Value("linear"),
            Value("circle"),
            Value(Bytes{1, 2}),
            Value(Duration{-5}),
            Value(DateTime{-62135596800000000LL}),
            Value(TimeOfDay{25, 61})};
}

// Random maps take their keys from here, so odd values land under names that parsers look up. A
// parser with new keys is reached more deeply once they are added.
const char* const kKeys[] = {"_type", "colors", "stops", "x", "y", "left", "width", "color", "radius", "side",
                             "matrix", "ctor", "ops", "name", "args", "value", "duration", "curve", "top",
                             "offset", "shadows", "gradient", "border", "image", "src", "hovered", "default",
                             "supported_locales", "language_code", "url", "host", "guest"};
// These names can turn up as any leaf, not only under "_type", so they also land where a number or
// a map is expected.
const char* const kTypes[] = {"linear", "radial", "sweep", "roundedrectangle", "circle", "value", "scroll",
                              "auto", "circular", "translate", "scale", "set_entry", "multiply", "identity"};

// Builds a tree of at most five levels, since depth 4 forces a leaf. Above that, half the draws
// are leaves, a quarter lists of up to three items and a quarter maps filled by up to four draws,
// which may repeat a key.
Value randomValue(std::mt19937& rng, int depth) {
    // Gives an index from 0 to n - 1. n must be at least 1, because 0 - 1 wraps round to the
    // largest size_t.
    const auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    static const std::vector<Value> leaves = scalars();
    const std::size_t kind = depth >= 4 ? 0 : pick(4);
    if (kind <= 1) return pick(3) == 0 ? Value(kTypes[pick(std::size(kTypes))]) : leaves[pick(leaves.size())];
    if (kind == 2) {
        List l;
        for (std::size_t i = pick(4); i > 0; --i) l.push_back(randomValue(rng, depth + 1));
        return Value(std::move(l));
    }
    Map m;
    for (std::size_t i = pick(5); i > 0; --i) m.set(kKeys[pick(std::size(kKeys))], randomValue(rng, depth + 1));
    return Value(std::move(m));
}

TEST(ParserRobustness, OnlyTypeErrorsEscape) {
    // The results are dropped, as only exceptions count. A TypeError ends its group for that
    // value, so the parsers after it in the same lambda do not see that value.
    const std::vector<std::function<void(const Value&)>> parsers = {
        [](const Value& v) { parseDouble(v, 0); parseInt(v, 0); parseBool(v, false); parseString(v); },
        [](const Value& v) { parseColor(v, nullptr, QColor()); parseWidgetStateColor(v, nullptr); },
        [](const Value& v) { parseMainAxisAlignment(v); parseBlendMode(v); parseTargetPlatform(v); },
        [](const Value& v) { parseAlignment(v); parseEdgeInsets(v); parseEdgeInsetsDirectional(v); },
        [](const Value& v) { parseWidgetStateEdgeInsets(v); parseSize(v); parseBoxConstraints(v); },
        [](const Value& v) { parseRadius(v); parseBorderRadius(v); parseBorderSide(v, nullptr); parseBorder(v, nullptr); },
        [](const Value& v) { parseWidgetStateBorderSide(v, nullptr); parseOutlinedBorder(v, nullptr); },
        [](const Value& v) { parseBoxShadows(v, nullptr); parseBoxDecoration(v, nullptr); parseDecorationImage(v, nullptr); },
        [](const Value& v) {
            // Painting is tried as well, since stops and colours that pass the parser still have
            // to make a brush.
            if (auto g = parseGradient(v, nullptr)) g->toBrush(QRectF(0, 0, 10, 10));
        },
        [](const Value& v) { parseOffset(v); parseOffsetList(v); parseOffsetDetails(v); parseScale(v); },
        [](const Value& v) { parseRotationDetails(v); parseFlipDetails(v); parseTransformDetails(v); parseMatrix4(v); },
        [](const Value& v) { parseAnimation(v); parseCurve(v); parseAnimationStyle(v); parseDateTime(v); },
        [](const Value& v) {
            for (DurationUnit u : {DurationUnit::Microseconds, DurationUnit::Days}) parseDuration(v, std::nullopt, u);
        },
        [](const Value& v) { parseMouseCursor(v); parseKey(v); parseLocale(v); parseLocaleConfiguration(v); },
        [](const Value& v) { parseUrl(v); parseExpand(v, 0); parseNotchedShape(v, nullptr); },
        [](const Value& v) { getBreakpointNumber(parseResponsiveNumber(v, 1), Map{{"sm", 10}}, 20); },
    };
    // The fixed seed makes each run of one build draw the same values, so a failure can be
    // repeated. Changing randomValue or its lists shifts all later draws.
    std::mt19937 rng(20261217);
    // The 22 plain values come first and 1500 random ones follow, giving 1522 inputs for each
    // parser group.
    std::vector<Value> inputs = scalars();
    for (int i = 0; i < 1500; ++i) inputs.push_back(randomValue(rng, 0));
    for (const Value& v : inputs) {
        for (std::size_t p = 0; p < parsers.size(); ++p) {
            // The try sits inside both loops, so one failure is recorded and the remaining groups
            // and values still run. Handlers are tried in order, which is why TypeError stands
            // before the general one.
            try {
                parsers[p](v);
            } catch (const TypeError&) {
            } catch (const std::exception& e) {
                // The group number counts from 0 in the order of the parsers list.
                ADD_FAILURE() << "parser group " << p << " threw " << e.what() << " for " << v.toString();
            }
        }
    }
}

}  // namespace
}  // namespace qm
