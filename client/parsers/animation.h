#pragma once
// Curves, implicit animations, durations and date/time values from property values.

#include "protocol/value.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QPointF>

#include <optional>
#include <string_view>
#include <vector>

namespace qm {

// An easing curve: maps animation progress 0..1 to eased progress (which may overshoot).
class Curve {
public:
    enum class Kind { Linear, Cubic, Decelerate, BounceIn, BounceOut, BounceInOut, ElasticIn, ElasticOut, ElasticInOut };

    Curve() = default;  // linear
    static Curve linear() { return {}; }
    // A cubic Bezier from (0,0) to (1,1) with control points (a,b) and (c,d).
    static Curve cubic(double a, double b, double c, double d);
    // Two cubic segments joined at `mid`: (0,0) a1 b1 mid, then mid a2 b2 (1,1).
    static Curve threePointCubic(QPointF a1, QPointF b1, QPointF mid, QPointF a2, QPointF b2);
    static Curve ofKind(Kind kind) { return Curve(kind); }

    Kind kind() const { return kind_; }
    // Cubic segments as consecutive (control 1, control 2, end point) triples.
    const std::vector<QPointF>& segments() const { return segments_; }
    double transform(double t) const;
    QEasingCurve toEasingCurve() const;
    bool operator==(const Curve&) const = default;

private:
    explicit Curve(Kind kind) : kind_(kind) {}
    Kind kind_ = Kind::Linear;
    std::vector<QPointF> segments_;
};

// A curve by name ("easeInOut", "fastOutSlowIn", ...; any case); the default when unknown.
std::optional<Curve> parseCurve(const Value& value, std::optional<Curve> defaultValue = std::nullopt);

enum class DurationUnit { Microseconds, Milliseconds, Seconds, Minutes, Hours, Days };

// A number counts `unit`s (truncated); a map adds {"days", "hours", "minutes", "seconds",
// "milliseconds", "microseconds"}; a duration value passes through.
std::optional<Duration> parseDuration(const Value& value, std::optional<Duration> defaultValue = std::nullopt,
                                      DurationUnit unit = DurationUnit::Milliseconds);

// Tells a wrapper to animate changes of one property.
struct ImplicitAnimationDetails {
    Duration duration;
    Curve curve;
    bool operator==(const ImplicitAnimationDetails&) const = default;
};

// true: one second, linear; false: no animation; a number: that many milliseconds, linear;
// a map: {"duration", "curve"}.
std::optional<ImplicitAnimationDetails> parseAnimation(const Value& value,
                                                       std::optional<ImplicitAnimationDetails> defaultValue = std::nullopt);

struct AnimationStyle {
    std::optional<Curve> curve;
    std::optional<Curve> reverseCurve;
    std::optional<Duration> duration;
    std::optional<Duration> reverseDuration;
    bool operator==(const AnimationStyle&) const = default;
};

std::optional<AnimationStyle> parseAnimationStyle(const Value& value,
                                                  std::optional<AnimationStyle> defaultValue = std::nullopt);

// A date-time value (or ISO-8601 text) in local time.
std::optional<QDateTime> parseDateTime(const Value& value, std::optional<QDateTime> defaultValue = std::nullopt);
std::optional<TimeOfDay> parseTimeOfDay(const Value& value, std::optional<TimeOfDay> defaultValue = std::nullopt);

}  // namespace qm
