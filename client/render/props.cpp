/*
 * Turns loosely typed property values into the structs that the wrappers use. The readers share no
 * state, so they can be called in any order, and composite ones lean on simpler ones:
 * readAnimation calls readCurve, and readRotation and readScale call readAlignment. Several take a
 * bare number as shorthand before they try a map. A value of the wrong outer shape gives nullopt
 * or the caller's default curve, while a field that is not numeric inside an accepted map gets its
 * own default. readKey also throws.
 */
#include "render/props.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "parsers/color.h"

namespace qm {

namespace {

std::optional<double> num(const Value& v) { return v.toDouble(); }
double numOr(const Value& v, double d) { return v.toDouble().value_or(d); }

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// and a plain char can be negative for bytes outside ASCII.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One segment is enough because a spline curve starts at (0, 0) and this one ends at (1, 1). The
// arguments are the two control points, in the order CSS cubic-bezier uses.
QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return c;
}

}  // namespace

std::optional<EdgeInsets> readEdgeInsets(const Value& v) {
    if (auto d = num(v)) return EdgeInsets::all(*d);
    if (!v.isMap()) return std::nullopt;
    // Sides that are not given count as 0, so a map with only left 8 gives 8, 0, 0, 0, and an
    // empty map gives zero insets rather than nullopt.
    return EdgeInsets{numOr(v["left"], 0), numOr(v["top"], 0), numOr(v["right"], 0), numOr(v["bottom"], 0)};
}

std::optional<Alignment> readAlignment(const Value& v) {
    if (!v.isMap()) return std::nullopt;
    return Alignment{numOr(v["x"], 0), numOr(v["y"], 0)};
}

QEasingCurve readCurve(const Value& v, QEasingCurve defaultCurve) {
    const std::string* s = v.ifString();
    if (!s) return defaultCurve;
    // Lowering the name first makes "easeInOut" and "EASEINOUT" the same curve. It also means that
    // names in the table and in the comparisons below must be written in lower case, or they would
    // not match.
    const std::string n = lower(*s);
    using E = QEasingCurve;
    struct Named {
        const char* name;
        E::Type type;
    };
    static const Named table[] = {
        {"linear", E::Linear},           {"bouncein", E::InBounce},        {"bounceinout", E::InOutBounce},
        {"bounceout", E::OutBounce},     {"easeinback", E::InBack},        {"easeincirc", E::InCirc},
        {"easeincubic", E::InCubic},     {"easeinexpo", E::InExpo},        {"easeinoutback", E::InOutBack},
        {"easeinoutcirc", E::InOutCirc}, {"easeinoutcubic", E::InOutCubic}, {"easeinoutexpo", E::InOutExpo},
        {"easeinoutquad", E::InOutQuad}, {"easeinoutquart", E::InOutQuart}, {"easeinoutquint", E::InOutQuint},
        {"easeinoutsine", E::InOutSine}, {"easeinquad", E::InQuad},        {"easeinquart", E::InQuart},
        {"easeinquint", E::InQuint},     {"easeinsine", E::InSine},        {"easeoutback", E::OutBack},
        {"easeoutcirc", E::OutCirc},     {"easeoutcubic", E::OutCubic},    {"easeoutexpo", E::OutExpo},
        {"easeoutquad", E::OutQuad},     {"easeoutquart", E::OutQuart},    {"easeoutquint", E::OutQuint},
        {"easeoutsine", E::OutSine},     {"elasticin", E::InElastic},      {"elasticinout", E::InOutElastic},
        {"elasticout", E::OutElastic},
    };
    for (const Named& c : table)
        if (n == c.name) return QEasingCurve(c.type);
    if (n == "ease") return bezier(0.25, 0.1, 0.25, 1.0);
    if (n == "easein") return bezier(0.42, 0.0, 1.0, 1.0);
    if (n == "easeout") return bezier(0.0, 0.0, 0.58, 1.0);
    if (n == "easeinout") return bezier(0.42, 0.0, 0.58, 1.0);
    // Progress is 1 - (1 - t)^2, so half of the time covers 0.75 of the way.
    if (n == "decelerate") return QEasingCurve(E::OutQuad);
    if (n == "fastoutslowin") return bezier(0.4, 0.0, 0.2, 1.0);
    if (n == "easeinoutcubicemphasized") return bezier(0.2, 0.0, 0.0, 1.0);
    if (n == "fastlineartosloweasein") return bezier(0.18, 1.0, 0.04, 1.0);
    if (n == "lineartoeaseout") return bezier(0.35, 0.91, 0.33, 0.97);
    if (n == "easeintolinear") return bezier(0.67, 0.03, 0.65, 0.09);
    if (n == "slowmiddle") return bezier(0.15, 0.85, 0.85, 0.15);
    return defaultCurve;
}

std::optional<ImplicitAnimation> readAnimation(const Value& v) {
    // True stands for one second with a linear curve. False gives nullopt, the same as having no
    // animation.
    if (const bool* b = v.ifBool()) return *b ? std::optional<ImplicitAnimation>(ImplicitAnimation{1000, {}}) : std::nullopt;
    if (const auto* i = v.ifInt()) return ImplicitAnimation{static_cast<int>(*i), {}};
    if (!v.isMap()) return std::nullopt;
    ImplicitAnimation a;
    const Value& d = v["duration"];
    // A duration can be a Duration, a map of units or a plain number of milliseconds. Map units
    // are summed as doubles and cut to whole milliseconds at the end: 1 second, 250 milliseconds
    // and 1500 microseconds make 1251.5, stored as 1251. Without a usable duration the animation
    // still exists, with length 0.
    if (const Duration* dur = d.ifDuration()) a.durationMs = static_cast<int>(dur->millis());
    else if (d.isMap())
        a.durationMs = static_cast<int>(numOr(d["milliseconds"], 0) + 1000 * numOr(d["seconds"], 0) +
                                        60000 * numOr(d["minutes"], 0) + numOr(d["microseconds"], 0) / 1000);
    else a.durationMs = static_cast<int>(numOr(d, 0));
    a.curve = readCurve(v["curve"]);
    return a;
}

std::optional<BorderRadius> readBorderRadius(const Value& v) {
    if (auto d = num(v)) return BorderRadius::circular(*d);
    if (!v.isMap()) return std::nullopt;
    auto r = [&](const char* k) { return Radius::circular(numOr(v[k], 0)); };
    // The initialisers are positional, so their order must follow the corner order in
    // BorderRadius.
    return BorderRadius{r("top_left"), r("top_right"), r("bottom_left"), r("bottom_right")};
}

std::optional<std::array<BorderSidePaint, 4>> readBorder(const Value& v, const ThemeColors* theme) {
    if (!v.isMap()) return std::nullopt;
    std::array<BorderSidePaint, 4> out{};
    const char* names[4] = {"left", "top", "right", "bottom"};
    for (int i = 0; i < 4; ++i) {
        const Value& side = v[names[i]];
        if (!side.isMap()) continue;
        // A side given as a map without a width is 1 wide, whereas a side that is not a map keeps
        // its value-initialised entry. The index order left, top, right, bottom is what callers
        // rely on.
        out[static_cast<std::size_t>(i)] = {parseColor(side["color"], theme, QColor(Qt::black)), numOr(side["width"], 1.0)};
    }
    return out;
}

std::optional<RotationDetails> readRotation(const Value& v) {
    // A bare number is the angle, turned about the centre.
    if (auto d = num(v)) return RotationDetails{*d, Alignment::center};
    if (!v.isMap()) return std::nullopt;
    return RotationDetails{numOr(v["angle"], 0), readAlignment(v["alignment"]).value_or(Alignment::center)};
}

std::optional<ScaleDetails> readScale(const Value& v) {
    if (auto d = num(v)) return ScaleDetails{*d, {}, {}, Alignment::center};
    if (!v.isMap()) return std::nullopt;
    // The three factors stay optional here, so the caller can tell an absent factor from one set
    // to 1.
    return ScaleDetails{num(v["scale"]), num(v["scale_x"]), num(v["scale_y"]),
                        readAlignment(v["alignment"]).value_or(Alignment::center)};
}

std::optional<QPointF> readOffset(const Value& v) {
    if (const List* l = v.ifList()) {
        // The list form is strict and the map form lenient: [5] is rejected, but a map with only x
        // 5 gives (5, 0). List entries after the second are ignored.
        if (l->size() < 2) return std::nullopt;
        auto x = (*l)[0].toDouble();
        auto y = (*l)[1].toDouble();
        if (!x || !y) return std::nullopt;
        return QPointF(*x, *y);
    }
    if (!v.isMap()) return std::nullopt;
    return QPointF(numOr(v["x"], 0), numOr(v["y"], 0));
}

std::optional<FlipDetails> readFlip(const Value& v) {
    if (!v.isMap()) return std::nullopt;
    // Only a boolean true sets a flag; the number 1 does not.
    auto flag = [&](const char* k) { const bool* b = v[k].ifBool(); return b && *b; };
    return FlipDetails{flag("flip_x"), flag("flip_y")};
}

std::optional<ControlKey> readKey(const Value& v) {
    if (v.isNull()) return std::nullopt;
    if (v.isMap()) {
        const Value& type = v["_type"];
        if (const std::string* t = type.ifString()) {
            if (*t == "value") return ControlKey{ControlKey::Kind::Value, v["value"]};
            if (*t == "scroll") return ControlKey{ControlKey::Kind::Scroll, v["value"]};
            throw ControlError("Unknown key type: " + *t);
        }
    }
    // Plain values end up here, and so do maps whose "_type" is not a string; the whole value then
    // serves as the key.
    return ControlKey{ControlKey::Kind::Value, v};
}

std::optional<int> readExpand(const Value& v) {
    if (const bool* b = v.ifBool()) return *b ? 1 : 0;
    if (const auto* i = v.ifInt()) return static_cast<int>(*i);
    return std::nullopt;
}

}  // namespace qm
