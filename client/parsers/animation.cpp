/*
 * Turns property values into easing curves, durations, animation settings and date/time values.
 * Curve names are looked up in one shared table, and a curve can then be evaluated directly by
 * transform or handed to Qt by toEasingCurve, so the two have to describe the same shape.
 * Durations are counted in 64-bit microseconds and clamp at the ends of that range instead of
 * wrapping. parseAnimation and parseAnimationStyle are built on parseCurve and parseDuration and
 * differ in how they treat absent entries.
 */
#include "parsers/animation.h"

#include "parsers/literals.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>

namespace qm {

namespace {

// One cubic Bezier coordinate at parameter s.
double bezier(double p0, double p1, double p2, double p3, double s) {
    const double u = 1.0 - s;
    return u * u * u * p0 + 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s * p3;
}

// y at x on one segment; x is monotonic in s for easing curves, so bisection is safe.
double segmentAt(QPointF p0, QPointF c1, QPointF c2, QPointF p3, double x) {
    double lo = 0.0, hi = 1.0, s = x;
    // Halves the s interval until the curve's x is within 1e-9 of the wanted x; the cap of 60 ends
    // the loop if that tolerance is not met. For control points (0.42, 0) and (0.58, 1) at x =
    // 0.5, the first midpoint already gives x = 0.5, so y = 0.5 comes back after one step.
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2.0;
        const double bx = bezier(p0.x(), c1.x(), c2.x(), p3.x(), s);
        if (std::abs(bx - x) < 1e-9) break;
        (bx < x ? lo : hi) = s;
    }
    return bezier(p0.y(), c1.y(), c2.y(), p3.y(), s);
}

// Four parabolas with the same steepness, each shifted so that it meets its neighbour at height 1.
// At t = 2/2.75 the second piece gives 0.25 + 0.75 and the third 0.0625 + 0.9375. Changing one
// offset without its partner makes the curve jump.
double bounceOut(double t) {
    if (t < 1.0 / 2.75) return 7.5625 * t * t;
    if (t < 2.0 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

// Shared by elastic and toEasingCurve, so that transform and the Qt curve oscillate at the same
// rate.
constexpr double kElasticPeriod = 0.4;

// The quarter-period shift makes this -1 at t = 0. The elastic cases rely on that: ElasticOut
// starts at 1 * -1 + 1 = 0, and both halves of ElasticInOut meet at 0.5.
double elastic(double t) {
    const double s = kElasticPeriod / 4.0;
    return std::sin((t - s) * 2.0 * std::numbers::pi / kElasticPeriod);
}

// Built on the first call and shared from then on. Keys have to be lower case because parseCurve
// lowers the name before looking it up.
const std::unordered_map<std::string, Curve>& curveTable() {
    static const std::unordered_map<std::string, Curve> table = [] {
        using K = Curve::Kind;
        std::unordered_map<std::string, Curve> t;
        // Lowers the name itself, so the entries below can keep their camel-case spelling; the
        // direct emplace calls have to spell their keys in lower case.
        const auto cubic = [&t](const char* name, double a, double b, double c, double d) {
            t.emplace(asciiLower(name), Curve::cubic(a, b, c, d));
        };
        t.emplace("linear", Curve::linear());
        t.emplace("decelerate", Curve::ofKind(K::Decelerate));
        t.emplace("bouncein", Curve::ofKind(K::BounceIn));
        t.emplace("bounceout", Curve::ofKind(K::BounceOut));
        t.emplace("bounceinout", Curve::ofKind(K::BounceInOut));
        t.emplace("elasticin", Curve::ofKind(K::ElasticIn));
        t.emplace("elasticout", Curve::ofKind(K::ElasticOut));
        t.emplace("elasticinout", Curve::ofKind(K::ElasticInOut));
        // Two segments joined at (0.166666, 0.4), which a single cubic call cannot express.
        t.emplace("easeinoutcubicemphasized",
                  Curve::threePointCubic({0.05, 0.0}, {0.133333, 0.06}, {0.166666, 0.4}, {0.208333, 0.82}, {0.25, 1.0}));
        cubic("fastLinearToSlowEaseIn", 0.18, 1.0, 0.04, 1.0);
        cubic("ease", 0.25, 0.1, 0.25, 1.0);
        cubic("easeIn", 0.42, 0.0, 1.0, 1.0);
        cubic("easeInToLinear", 0.67, 0.03, 0.65, 0.09);
        cubic("easeInSine", 0.47, 0.0, 0.745, 0.715);
        cubic("easeInQuad", 0.55, 0.085, 0.68, 0.53);
        cubic("easeInCubic", 0.55, 0.055, 0.675, 0.19);
        cubic("easeInQuart", 0.895, 0.03, 0.685, 0.22);
        cubic("easeInQuint", 0.755, 0.05, 0.855, 0.06);
        cubic("easeInExpo", 0.95, 0.05, 0.795, 0.035);
        cubic("easeInCirc", 0.6, 0.04, 0.98, 0.335);
        cubic("easeInBack", 0.6, -0.28, 0.735, 0.045);
        cubic("easeOut", 0.0, 0.0, 0.58, 1.0);
        cubic("linearToEaseOut", 0.35, 0.91, 0.33, 0.97);
        cubic("easeOutSine", 0.39, 0.575, 0.565, 1.0);
        cubic("easeOutQuad", 0.25, 0.46, 0.45, 0.94);
        cubic("easeOutCubic", 0.215, 0.61, 0.355, 1.0);
        cubic("easeOutQuart", 0.165, 0.84, 0.44, 1.0);
        cubic("easeOutQuint", 0.23, 1.0, 0.32, 1.0);
        cubic("easeOutExpo", 0.19, 1.0, 0.22, 1.0);
        cubic("easeOutCirc", 0.075, 0.82, 0.165, 1.0);
        cubic("easeOutBack", 0.175, 0.885, 0.32, 1.275);
        cubic("easeInOut", 0.42, 0.0, 0.58, 1.0);
        cubic("easeInOutSine", 0.445, 0.05, 0.55, 0.95);
        cubic("easeInOutQuad", 0.455, 0.03, 0.515, 0.955);
        cubic("easeInOutCubic", 0.645, 0.045, 0.355, 1.0);
        cubic("easeInOutQuart", 0.77, 0.0, 0.175, 1.0);
        cubic("easeInOutQuint", 0.86, 0.0, 0.07, 1.0);
        cubic("easeInOutExpo", 1.0, 0.0, 0.0, 1.0);
        cubic("easeInOutCirc", 0.785, 0.135, 0.15, 0.86);
        cubic("easeInOutBack", 0.68, -0.55, 0.265, 1.55);
        cubic("fastOutSlowIn", 0.4, 0.0, 0.2, 1.0);
        cubic("slowMiddle", 0.15, 0.85, 0.85, 0.15);
        return t;
    }();
    return table;
}

// count * factor, saturating instead of overflowing.
std::int64_t saturatingMul(std::int64_t count, std::int64_t factor) {
    std::int64_t out = 0;
    // On overflow the sign of count alone picks the limit, which holds only while factor is
    // positive, as each result of microsPer is.
    if (__builtin_mul_overflow(count, factor, &out))
        return (count < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return out;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    // A sum can overflow only when both operands have the same sign, so checking b is enough.
    if (__builtin_add_overflow(a, b, &out))
        return (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return out;
}

std::int64_t microsPer(DurationUnit unit) {
    switch (unit) {
    case DurationUnit::Microseconds: return 1;
    case DurationUnit::Milliseconds: return 1000;
    case DurationUnit::Seconds: return 1000000;
    case DurationUnit::Minutes: return 60LL * 1000000;
    case DurationUnit::Hours: return 3600LL * 1000000;
    case DurationUnit::Days: return 86400LL * 1000000;
    }
    // Reached only by a value outside the enumerators, which is then counted as milliseconds.
    return 1000;
}

}  // namespace

Curve Curve::cubic(double a, double b, double c, double d) {
    Curve curve(Kind::Cubic);
    // The start (0,0) is left implicit and the end point is stored. transform and toEasingCurve
    // both step through this list in threes, so its length has to stay a multiple of three.
    curve.segments_ = {{a, b}, {c, d}, {1.0, 1.0}};
    return curve;
}

Curve Curve::threePointCubic(QPointF a1, QPointF b1, QPointF mid, QPointF a2, QPointF b2) {
    Curve curve(Kind::Cubic);
    curve.segments_ = {a1, b1, mid, a2, b2, {1.0, 1.0}};
    return curve;
}

double Curve::transform(double t) const {
    // Pins both ends exactly. Without this, ElasticOut would finish slightly above 1, at 1 +
    // 2^-10.
    if (t <= 0.0) return 0.0;
    if (t >= 1.0) return 1.0;
    switch (kind_) {
    case Kind::Linear: return t;
    case Kind::Cubic: {
        QPointF start(0.0, 0.0);
        for (std::size_t i = 0; i + 2 < segments_.size(); i += 3) {
            const QPointF end = segments_[i + 2];
            // Picks the first segment that reaches t, and the last one takes whatever remains.
            // With the join at x = 0.166666, t = 0.5 skips the first segment and is solved on the
            // second, starting from the join.
            if (t <= end.x() || i + 3 >= segments_.size()) return segmentAt(start, segments_[i], segments_[i + 1], end, t);
            start = end;
        }
        // A Cubic curve made through ofKind has no segments, so it behaves as linear here.
        return t;
    }
    case Kind::Decelerate: return 1.0 - (1.0 - t) * (1.0 - t);
    // BounceOut turned by half a turn: time and height are both reversed.
    case Kind::BounceIn: return 1.0 - bounceOut(1.0 - t);
    case Kind::BounceOut: return bounceOut(t);
    case Kind::BounceInOut:
        // Each half runs at double speed and half height; at t = 0.5 the second branch gives 0 *
        // 0.5 + 0.5.
        return t < 0.5 ? (1.0 - bounceOut(1.0 - t * 2.0)) * 0.5 : bounceOut(t * 2.0 - 1.0) * 0.5 + 0.5;
    case Kind::ElasticIn: {
        const double u = t - 1.0;
        return -std::pow(2.0, 10.0 * u) * elastic(u);
    }
    case Kind::ElasticOut: return std::pow(2.0, -10.0 * t) * elastic(t) + 1.0;
    case Kind::ElasticInOut: {
        const double u = 2.0 * t - 1.0;
        return u < 0.0 ? -0.5 * std::pow(2.0, 10.0 * u) * elastic(u) : std::pow(2.0, -10.0 * u) * elastic(u) * 0.5 + 1.0;
    }
    }
    return t;
}

QEasingCurve Curve::toEasingCurve() const {
    switch (kind_) {
    case Kind::Linear: return QEasingCurve(QEasingCurve::Linear);
    case Kind::Cubic: {
        QEasingCurve e(QEasingCurve::BezierSpline);
        // Qt also takes (0,0) as the implied start, so the stored triples can be passed on
        // unchanged.
        for (std::size_t i = 0; i + 2 < segments_.size(); i += 3)
            e.addCubicBezierSegment(segments_[i], segments_[i + 1], segments_[i + 2]);
        return e;
    }
    case Kind::Decelerate: return QEasingCurve(QEasingCurve::OutQuad);
    case Kind::BounceIn: return QEasingCurve(QEasingCurve::InBounce);
    case Kind::BounceOut: return QEasingCurve(QEasingCurve::OutBounce);
    case Kind::BounceInOut: return QEasingCurve(QEasingCurve::InOutBounce);
    case Kind::ElasticIn:
    case Kind::ElasticOut:
    case Kind::ElasticInOut: {
        QEasingCurve e(kind_ == Kind::ElasticIn    ? QEasingCurve::InElastic
                       : kind_ == Kind::ElasticOut ? QEasingCurve::OutElastic
                                                   : QEasingCurve::InOutElastic);
        // Qt's own default period differs from kElasticPeriod, so leaving this out would make the
        // Qt curve diverge from transform.
        e.setPeriod(kElasticPeriod);
        e.setAmplitude(1.0);
        return e;
    }
    }
    return QEasingCurve(QEasingCurve::Linear);
}

std::optional<Curve> parseCurve(const Value& value, std::optional<Curve> defaultValue) {
    const std::string* s = value.ifString();
    if (!s) return defaultValue;
    const auto& table = curveTable();
    // A value that is not a string and a name missing from the table both end in the default,
    // without an error.
    auto it = table.find(asciiLower(*s));
    return it == table.end() ? defaultValue : std::optional<Curve>(it->second);
}

// Null gives the default, while a value of the wrong kind throws. The unit applies to plain
// numbers and numeric text: 250 in milliseconds becomes 250 * 1000 = 250000 microseconds. A map
// names its own units and ignores it.
std::optional<Duration> parseDuration(const Value& value, std::optional<Duration> defaultValue, DurationUnit unit) {
    if (value.isNull()) return defaultValue;
    if (const Duration* d = value.ifDuration()) return *d;
    if (value.isNumber()) return Duration{saturatingMul(*parseInt(value), microsPer(unit))};
    const Map* m = value.ifMap();
    if (!m) {
        // Numeric text counts like a number; anything else is the wrong kind.
        if (auto n = parseInt(value)) return Duration{saturatingMul(*n, microsPer(unit))};
        throwWrongKind(value, "a number or a map", "duration");
    }
    struct Part {
        std::string_view key;
        DurationUnit unit;
    };
    static constexpr Part parts[] = {
        {"days", DurationUnit::Days},       {"hours", DurationUnit::Hours},
        {"minutes", DurationUnit::Minutes}, {"seconds", DurationUnit::Seconds},
        {"milliseconds", DurationUnit::Milliseconds}, {"microseconds", DurationUnit::Microseconds},
    };
    std::int64_t total = 0;
    // Parts add up, and an absent one counts as 0: {"seconds": 1, "milliseconds": 500} gives
    // 1000000 + 500000 = 1500000 microseconds. Both the product and the running sum saturate.
    for (const Part& p : parts) total = saturatingAdd(total, saturatingMul(parseInt(m->get(p.key), 0), microsPer(p.unit)));
    return Duration{total};
}

std::optional<ImplicitAnimationDetails> parseAnimation(const Value& value,
                                                       std::optional<ImplicitAnimationDetails> defaultValue) {
    if (value.isNull()) return defaultValue;
    if (const bool* b = value.ifBool()) {
        // false means "do not animate" rather than a broken build.
        if (!*b) return std::nullopt;
        return ImplicitAnimationDetails{Duration::fromMillis(1000), Curve::linear()};
    }
    if (value.isNumber()) return ImplicitAnimationDetails{*parseDuration(value, Duration{}), Curve::linear()};
    const Map* m = expectMap(value, "animation");
    // Both calls pass a default, which keeps their results non-empty for the dereference. A map
    // without "duration" gets Duration{}, and an unknown curve name becomes linear.
    return ImplicitAnimationDetails{*parseDuration(m->get("duration"), Duration{}),
                                    *parseCurve(m->get("curve"), Curve::linear())};
}

std::optional<AnimationStyle> parseAnimationStyle(const Value& value, std::optional<AnimationStyle> defaultValue) {
    if (value.isNull()) return defaultValue;
    const Map* m = expectMap(value, "animation style");
    // No defaults are passed here, so absent entries stay empty and remain distinguishable from
    // set ones.
    return AnimationStyle{parseCurve(m->get("curve")), parseCurve(m->get("reverse_curve")),
                          parseDuration(m->get("duration")), parseDuration(m->get("reverse_duration"))};
}

std::optional<QDateTime> parseDateTime(const Value& value, std::optional<QDateTime> defaultValue) {
    std::optional<DateTime> dt;
    if (const DateTime* d = value.ifDateTime()) dt = *d;
    else if (const std::string* s = value.ifString()) dt = DateTime::parseIso(*s);
    // Null, other kinds of value and text that yields no date-time all end here.
    if (!dt) return defaultValue;
    // Millisecond precision is all the widgets show.
    return QDateTime::fromMSecsSinceEpoch(dt->micros / 1000, Qt::LocalTime);
}

std::optional<TimeOfDay> parseTimeOfDay(const Value& value, std::optional<TimeOfDay> defaultValue) {
    // Text is not parsed here, unlike in parseDateTime; anything but a time-of-day value gives the
    // default.
    if (const TimeOfDay* t = value.ifTimeOfDay()) return *t;
    return defaultValue;
}

}  // namespace qm
