/*
 * Turns property values into border, shape, shadow, gradient, image and decoration structs, and a
 * gradient into a Qt brush. The parsers deal with null first, then require a map (shadows may also
 * come as a list) and read its fields with a fallback for what is absent. parseBoxDecoration sits
 * on top: it runs the gradient, border, shadow and image parsers and ends in
 * boxDecorationFromDetails, which drops combinations that can't be drawn. Gradients keep relative
 * alignments and fractions until toBrush is given the rectangle to paint. Nothing is kept between
 * calls; the theme is only passed down to the colour parsing.
 */
#include "parsers/decoration.h"

#include "parsers/color.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace qm {

namespace {

QColor colorField(const Map& m, std::string_view key, const ThemeColors* theme, QColor defaultValue) {
    return parseColor(m.get(key), theme, defaultValue);
}

QGradient::Spread spreadOf(TileMode mode) {
    switch (mode) {
    case TileMode::Repeated: return QGradient::RepeatSpread;
    case TileMode::Mirror: return QGradient::ReflectSpread;
    case TileMode::Clamp:
    case TileMode::Decal: break;  // no transparent-outside spread in Qt; clamp is closest
    }
    return QGradient::PadSpread;
}

}  // namespace

// The result is empty only when the value is null and defaultValue is empty too. Callers that pass
// BorderSide::none() rely on this and dereference the result unchecked.
std::optional<BorderSide> parseBorderSide(const Value& value, const ThemeColors* theme, QColor defaultSideColor,
                                          std::optional<BorderSide> defaultValue) {
    if (value.isNull()) return defaultValue;
    const Map* m = expectMap(value, "border side");
    // These fallbacks differ from BorderSide::none(): an empty map is a visible solid line of
    // width 1, while null is whatever the caller chose as default.
    BorderSide side;
    side.color = colorField(*m, "color", theme, defaultSideColor);
    side.width = parseDouble(m->get("width"), 1.0);
    side.strokeAlign = parseDouble(m->get("stroke_align"), -1.0);
    side.style = parseEnum<BorderStyle>(m->get("style"), BorderStyle::Solid);
    return side;
}

std::optional<Border> parseBorder(const Value& value, const ThemeColors* theme, std::optional<Border> defaultValue) {
    if (value.isNull()) return defaultValue;
    const Map* m = expectMap(value, "border");
    const auto side = [&](std::string_view key) {
        return *parseBorderSide(m->get(key), theme, QColor(0, 0, 0), BorderSide::none());
    };
    return Border{side("top"), side("right"), side("bottom"), side("left")};
}

std::optional<WidgetStateValue<BorderSide>> parseWidgetStateBorderSide(const Value& value, const ThemeColors* theme) {
    if (value.isNull()) return std::nullopt;
    const auto convert = [theme](const Value& v) { return parseBorderSide(v, theme); };
    // This test must come before the state lookup, since both forms are maps and only the keys
    // tell them apart. A map with just "style" or "stroke_align" is still read as a map of states.
    if (const Map* m = value.ifMap(); m && (m->contains("width") || m->contains("color")))
        return WidgetStateValue<BorderSide>({{std::nullopt, convert(value)}}, BorderSide::none());
    return getWidgetStateProperty<BorderSide>(value, convert, BorderSide::none());
}

std::optional<OutlinedBorder> parseOutlinedBorder(const Value& value, const ThemeColors* theme,
                                                  std::optional<OutlinedBorder> defaultValue) {
    if (value.isNull()) return defaultValue;
    const Map* m = expectMap(value, "shape");
    // Lowercased first, so "Stadium" and "stadium" name the same shape. An unknown type returns
    // before side and radius are read, so wrong values in those go unnoticed.
    const std::string type = asciiLower(parseString(m->get("_type")));
    OutlinedBorder shape;
    if (type == "roundedrectangle") shape.kind = ShapeKind::RoundedRectangle;
    else if (type == "stadium") shape.kind = ShapeKind::Stadium;
    else if (type == "circle") shape.kind = ShapeKind::Circle;
    else if (type == "beveledrectangle") shape.kind = ShapeKind::BeveledRectangle;
    else if (type == "continuousrectangle") shape.kind = ShapeKind::ContinuousRectangle;
    else return defaultValue;
    shape.side = *parseBorderSide(m->get("side"), theme, QColor(0, 0, 0), BorderSide::none());
    // A stadium keeps the default radius, so two stadiums that differ only in the radius they were
    // sent compare equal.
    if (shape.kind != ShapeKind::Stadium) shape.radius = *parseBorderRadius(m->get("radius"), BorderRadius{});
    if (shape.kind == ShapeKind::Circle) shape.eccentricity = parseDouble(m->get("eccentricity"), 0.0);
    return shape;
}

std::optional<WidgetStateValue<OutlinedBorder>> parseWidgetStateOutlinedBorder(
    const Value& value, const ThemeColors* theme, std::optional<OutlinedBorder> defaultOutlinedBorder) {
    // Each state's shape is converted without a default of its own; the caller's default goes to
    // getWidgetStateProperty alone.
    return getWidgetStateProperty<OutlinedBorder>(
        value, [theme](const Value& v) { return parseOutlinedBorder(v, theme); }, defaultOutlinedBorder);
}

std::optional<BoxShadow> parseBoxShadow(const Value& value, const ThemeColors* theme) {
    if (value.isNull()) return std::nullopt;
    const Map* m = expectMap(value, "shadow");
    BoxShadow shadow;
    shadow.color = colorField(*m, "color", theme, QColor(0, 0, 0));
    // An absent offset stays at (0, 0). In a list only the first two entries count: [3, 4, 9]
    // gives (3, 4), while [3] is too short and throws.
    if (const Value& offset = m->get("offset"); !offset.isNull()) {
        if (const Map* o = offset.ifMap()) {
            shadow.offset = {parseDouble(o->get("x"), 0.0), parseDouble(o->get("y"), 0.0)};
        } else if (const List* l = offset.ifList(); l && l->size() >= 2) {
            shadow.offset = {parseDouble((*l)[0], 0.0), parseDouble((*l)[1], 0.0)};
        } else {
            throwWrongKind(offset, "a map or a list of two numbers", "shadow offset");
        }
    }
    shadow.blurStyle = parseEnum<BlurStyle>(m->get("blur_style"), BlurStyle::Normal);
    shadow.blurRadius = parseDouble(m->get("blur_radius"), 0.0);
    shadow.spreadRadius = parseDouble(m->get("spread_radius"), 0.0);
    // A shadow reaching past any screen, or of no number at all, has nothing to draw and
    // would size the box's whole picture after it: it is left out.
    constexpr double kFarthest = 10000;
    // The comparison is negated on purpose: NaN fails every comparison, so "v > kFarthest" would
    // let it through. 10000 and -10000 still pass; infinities don't.
    for (const double v : {shadow.offset.x(), shadow.offset.y(), shadow.blurRadius, shadow.spreadRadius})
        if (!(std::abs(v) <= kFarthest)) return std::nullopt;
    return shadow;
}

// Shadows keep their order, but entries that parseBoxShadow rejects are skipped, so the result can
// be shorter than the input. Null isn't a list and takes the single-shadow branch, which adds
// nothing.
std::vector<BoxShadow> parseBoxShadows(const Value& value, const ThemeColors* theme) {
    std::vector<BoxShadow> out;
    if (const List* list = value.ifList()) {
        for (const Value& e : *list)
            if (auto s = parseBoxShadow(e, theme)) out.push_back(*s);
    } else if (auto s = parseBoxShadow(value, theme)) {
        out.push_back(*s);
    }
    return out;
}

// The result has one entry per colour, which lets toBrush index it by colour. Given stops of a
// different count are ignored as a whole. Three colours give 0, 0.5, 1; a single colour gives 0,
// the divisor being held at 1 to avoid 0 / 0.
std::vector<double> Gradient::effectiveStops() const {
    if (!stops.empty() && stops.size() == colors.size()) return stops;
    std::vector<double> even(colors.size());
    const double n = static_cast<double>(colors.size() > 1 ? colors.size() - 1 : 1);
    for (std::size_t i = 0; i < even.size(); ++i) even[i] = static_cast<double>(i) / n;
    return even;
}

// The brush is in the coordinates of rect, so it has to be rebuilt when the rectangle moves or
// changes size.
QBrush Gradient::toBrush(const QRectF& rect) const {
    const std::vector<double> at = effectiveStops();
    const auto point = [&rect](Alignment a) { return rect.topLeft() + a.alongSize(rect.size()); };
    const double shortest = std::min(rect.width(), rect.height());
    QGradientStops qstops;
    // Two colours at one position make a hard edge; Qt keeps only one stop per position,
    // so the later one moves a hair along.
    constexpr double kHair = 1e-6;
    // Starts below the clamped range so that a first stop at 0 isn't taken for a duplicate.
    double last = -1.0;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        double pos = std::clamp(at[i], 0.0, 1.0);
        // Also lifts a stop given out of order: 0.6, 0.2 becomes 0.6, 0.600001, so positions don't
        // run backwards.
        if (pos <= last) pos = last + kHair;
        // There is no room past 1, so the earlier stop steps back instead: 0, 1, 1 becomes 0,
        // 0.999999, 1 and the hard edge at the end survives.
        if (pos > 1.0) {
            pos = 1.0;
            if (!qstops.empty() && qstops.back().first >= 1.0) qstops.back().first = 1.0 - kHair;
        }
        qstops.append({pos, colors[i]});
        last = pos;
    }

    QBrush brush;
    switch (type) {
    case Type::Linear: {
        QLinearGradient g(point(begin), point(end));
        g.setStops(qstops);
        g.setSpread(spreadOf(tileMode));
        brush = QBrush(g);
        break;
    }
    case Type::Radial: {
        const QPointF c = point(center);
        // Both radii scale with the shorter side: radius 0.5 in a 200 by 100 box is 50. Without a
        // focal point the centre serves as one.
        QRadialGradient g(c, radius * shortest, focal ? point(*focal) : c, focalRadius * shortest);
        g.setStops(qstops);
        g.setSpread(spreadOf(tileMode));
        brush = QBrush(g);
        break;
    }
    case Type::Sweep: {
        // Sweeps run clockwise on screen; Qt's conical gradient runs counter-clockwise,
        // so the stops are mirrored and placed within [startAngle, endAngle].
        constexpr double turn = 2.0 * std::numbers::pi;
        // The share of a full turn that the sweep covers. From 0 to pi it is 0.5, so stops at 0,
        // 0.5 and 1 land at 1, 0.75 and 0.5 on Qt's circle.
        const double span = (endAngle - startAngle) / turn;
        QConicalGradient g(point(center), -startAngle * 360.0 / turn);
        QGradientStops mirrored;
        // Walked backwards because mirroring reverses the order; with a positive span the new
        // positions then rise again.
        for (auto it = qstops.rbegin(); it != qstops.rend(); ++it)
            mirrored.append({std::clamp(1.0 - it->first * span, 0.0, 1.0), it->second});
        g.setStops(mirrored);
        brush = QBrush(g);
        break;
    }
    }
    if (rotation) {
        // QTransform applies the last call to a point first: the centre moves to the origin, the
        // turn happens there, then it moves back.
        const QPointF c = rect.center();
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotateRadians(*rotation);
        t.translate(-c.x(), -c.y());
        brush.setTransform(t);
    }
    return brush;
}

std::optional<Gradient> parseGradient(const Value& value, const ThemeColors* theme) {
    if (value.isNull()) return std::nullopt;
    const Map* m = expectMap(value, "gradient");
    Gradient g;
    // Matched exactly, unlike the shape types: "Linear" gives no gradient.
    const std::string type = parseString(m->get("_type"));
    if (type == "linear") g.type = Gradient::Type::Linear;
    else if (type == "radial") g.type = Gradient::Type::Radial;
    else if (type == "sweep") g.type = Gradient::Type::Sweep;
    else return std::nullopt;

    const List* colors = m->get("colors").ifList();
    if (!colors) throwWrongKind(m->get("colors"), "a list of colours", "gradient colors");
    for (const Value& c : *colors) {
        // The empty default lets an unreadable colour show up as no value; a real default would
        // hide it.
        auto color = parseColor(c, theme, std::optional<QColor>());
        if (!color) throw TypeError("Invalid gradient color: " + c.toString());
        g.colors.push_back(*color);
    }
    // Unreadable stops are skipped, which shortens the list. With three colours and two stops
    // left, effectiveStops falls back to even spacing for all three.
    if (const List* stops = m->get("stops").ifList())
        for (const Value& s : *stops)
            if (auto d = parseDouble(s)) g.stops.push_back(*d);
    if (auto r = parseDouble(m->get("rotation"))) g.rotation = r;
    g.tileMode = parseEnum<TileMode>(m->get("tile_mode"), TileMode::Clamp);

    // Only the fields of the chosen type are read; the others keep their defaults and so don't
    // affect equality.
    switch (g.type) {
    case Gradient::Type::Linear:
        g.begin = *parseAlignment(m->get("begin"), Alignment::centerLeft);
        g.end = *parseAlignment(m->get("end"), Alignment::centerRight);
        break;
    case Gradient::Type::Radial:
        g.center = *parseAlignment(m->get("center"), Alignment::center);
        g.radius = parseDouble(m->get("radius"), 0.5);
        g.focal = parseAlignment(m->get("focal"));
        g.focalRadius = parseDouble(m->get("focal_radius"), 0.0);
        break;
    case Gradient::Type::Sweep:
        g.center = *parseAlignment(m->get("center"), Alignment::center);
        g.startAngle = parseDouble(m->get("start_angle"), 0.0);
        g.endAngle = parseDouble(m->get("end_angle"), 2.0 * std::numbers::pi);
        break;
    }
    return g;
}

// Builds the same transform as toBrush does for its rotation; without a readable angle it is the
// identity.
QTransform parseRotationToTransform(const Value& rotation, const QRectF& rect) {
    QTransform t;
    const auto radians = parseDouble(rotation);
    if (!radians) return t;
    const QPointF c = rect.center();
    t.translate(c.x(), c.y());
    t.rotateRadians(*radians);
    t.translate(-c.x(), -c.y());
    return t;
}

QMatrix4x4 parseRotationToMatrix4(const Value& rotation, const QRectF& rect) {
    return QMatrix4x4(parseRotationToTransform(rotation, rect));
}

std::optional<DecorationImage> parseDecorationImage(const Value& value, const ThemeColors* /*theme*/) {
    if (value.isNull()) return std::nullopt;
    const Map* m = expectMap(value, "decoration image");
    DecorationImage image;
    // Null and empty text both count as no source. This is settled before the other fields are
    // read.
    image.src = m->get("src");
    // No source, no image: the decoration is drawn without one.
    if (image.src.isNull() || (image.src.ifString() && image.src.ifString()->empty())) return std::nullopt;
    image.colorFilter = m->get("color_filter");
    image.fit = parseBoxFit(m->get("fit"));
    image.alignment = *parseAlignment(m->get("alignment"), Alignment::center);
    image.repeat = parseEnum<ImageRepeat>(m->get("repeat"), ImageRepeat::NoRepeat);
    image.matchTextDirection = parseBool(m->get("match_text_direction"), false);
    image.scale = parseDouble(m->get("scale"), 1.0);
    image.opacity = parseDouble(m->get("opacity"), 1.0);
    image.filterQuality = parseEnum<FilterQuality>(m->get("filter_quality"), FilterQuality::Medium);
    image.invertColors = parseBool(m->get("invert_colors"), false);
    image.antiAlias = parseBool(m->get("anti_alias"), false);
    return image;
}

// Works on its own copy, and running it twice changes nothing more. An image doesn't count as
// something to blend: with neither colour nor gradient the blend mode goes.
BoxDecoration boxDecorationFromDetails(BoxDecoration parts) {
    // The toolkit refuses a radius on a circle and a blend mode with nothing to blend.
    if (parts.shape == BoxShape::Circle) parts.borderRadius.reset();
    if (!parts.color && !parts.gradient) parts.blendMode.reset();
    return parts;
}

std::optional<BoxDecoration> parseBoxDecoration(const Value& value, const ThemeColors* theme,
                                                std::optional<BoxDecoration> defaultValue) {
    if (value.isNull()) return defaultValue;
    const Map* m = expectMap(value, "decoration");
    BoxDecoration d;
    d.shape = parseEnum<BoxShape>(m->get("shape"), BoxShape::Rectangle);
    // Read whatever the shape is; the last step clears it for a circle.
    d.borderRadius = parseBorderRadius(m->get("border_radius"));
    d.color = parseColor(m->get("bgcolor"), theme, std::optional<QColor>());
    d.gradient = parseGradient(m->get("gradient"), theme);
    d.blendMode = parseBlendMode(m->get("blend_mode"));
    d.border = parseBorder(m->get("border"), theme);
    d.shadows = parseBoxShadows(m->get("shadows"), theme);
    d.image = parseDecorationImage(m->get("image"), theme);
    return boxDecorationFromDetails(std::move(d));
}

}  // namespace qm
