/*
 * Turns backend values into paints and paint gradients, and those into the QBrush and QPen that Qt
 * draws with. parsePaint reads a paint map field by field and hands its gradient entry to
 * parsePaintGradient. When drawing, Paint::pen builds on Paint::brush, which prefers the gradient
 * to the plain colour. Gradient brushes come from the box Gradient, fed with canvas coordinates
 * through a specially chosen box.
 */
#include "parsers/paint.h"


#include <algorithm>
#include <cmath>
#include <numbers>

#include "parsers/color.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "parsers/transform.h"

namespace qm {

namespace {

// A value that is no list gives an empty vector. Entries that yield no colour are dropped, so the
// result can be shorter than the list; the empty optional passed as default is what lets a failed
// entry be told from a colour.
std::vector<QColor> colorList(const Value& value, const ThemeColors* theme) {
    std::vector<QColor> out;
    if (const List* l = value.ifList())
        for (const Value& v : *l)
            if (auto c = parseColor(v, theme, std::optional<QColor>())) out.push_back(*c);
    return out;
}

std::vector<double> numberList(const Value& value) {
    std::vector<double> out;
    if (const List* l = value.ifList())
        for (const Value& v : *l)
            if (auto d = parseDouble(v)) out.push_back(*d);
    return out;
}

double num(const Map& m, std::string_view key, double defaultValue = 0.0) { return parseDouble(m.get(key), defaultValue); }

}  // namespace

QBrush PaintGradient::toBrush() const {
    // The box gradient places points by alignment in a box; a box from (-1, -1) to (1, 1)
    // makes alignments plain coordinates and radii half as long.
    Gradient g;
    g.type = type;
    g.colors = colors;
    g.stops = stops;
    g.tileMode = tileMode;
    g.begin = Alignment{begin.x(), begin.y()};
    g.end = Alignment{end.x(), end.y()};
    g.center = Alignment{center.x(), center.y()};
    // A canvas radius of 50 goes in as 25, and the box side of 2 brings it back to 50.
    g.radius = radius / 2.0;
    if (focal) g.focal = Alignment{focal->x(), focal->y()};
    g.focalRadius = focalRadius / 2.0;
    g.startAngle = startAngle;
    g.endAngle = endAngle;
    // The box has its centre at 0 and a half side of 1, so an alignment x of 30 lands on 0 + 30 *
    // 1 = 30, the canvas coordinate it came from.
    QBrush brush = g.toBrush(QRectF(-1, -1, 2, 2));
    // Turned about the centre, as a rotation of a small box centred there.
    if (rotation) brush.setTransform(parseRotationToTransform(*rotation, QRectF(center - QPointF(10, 10), QSizeF(20, 20))));
    return brush;
}

QBrush Paint::brush() const { return gradient ? gradient->toBrush() : QBrush(color); }

// Strokes are drawn with brush(), so a gradient colours outlines as well as fills. The pen carries
// no dashes, blend mode or antialiasing; those stay in the Paint fields.
QPen Paint::pen() const {
    QPen p(brush(), strokeWidth);
    // A cosmetic pen ignores the painter's scale: width 0 stays a hairline under any zoom, while
    // width 2 under a scale of 3 is drawn 6 wide.
    p.setCosmetic(strokeWidth <= 0.0);
    p.setCapStyle(strokeCap == StrokeCap::Round ? Qt::RoundCap : strokeCap == StrokeCap::Square ? Qt::SquareCap : Qt::FlatCap);
    p.setJoinStyle(strokeJoin == StrokeJoin::Round ? Qt::RoundJoin : strokeJoin == StrokeJoin::Bevel ? Qt::BevelJoin : Qt::MiterJoin);
    p.setMiterLimit(strokeMiterLimit);
    return p;
}

// The fields shared by all types are read before the type is checked, and an early return simply
// discards the half-filled gradient.
std::optional<PaintGradient> parsePaintGradient(const Value& value, const ThemeColors* theme) {
    const Map* m = value.ifMap();
    if (!m) return std::nullopt;
    const std::string* type = m->get("_type").ifString();
    if (!type) return std::nullopt;
    PaintGradient g;
    g.colors = colorList(m->get("colors"), theme);
    g.stops = numberList(m->get("color_stops"));
    g.tileMode = parseTileMode(m->get("tile_mode"), TileMode::Clamp).value_or(TileMode::Clamp);
    if (*type == "linear") {
        auto begin = parseOffset(m->get("begin"));
        auto end = parseOffset(m->get("end"));
        if (!begin || !end) return std::nullopt;
        g.type = Gradient::Type::Linear;
        g.begin = *begin;
        g.end = *end;
    } else if (*type == "radial" || *type == "sweep") {
        auto center = parseOffset(m->get("center"));
        if (!center) return std::nullopt;
        g.center = *center;
        if (*type == "radial") {
            g.type = Gradient::Type::Radial;
            g.radius = num(*m, "radius");
            // Without a focal point this stays empty, and toBrush then leaves the box gradient's
            // own focal setting untouched.
            g.focal = parseOffset(m->get("focal"));
            g.focalRadius = num(*m, "focal_radius");
        } else {
            g.type = Gradient::Type::Sweep;
            g.startAngle = num(*m, "start_angle");
            // The default is a full turn in radians, so a sweep that gives neither angle covers
            // the whole circle from 0.
            g.endAngle = num(*m, "end_angle", 6.283185307179586);
            g.rotation = parseDouble(m->get("rotation"));
        }
    } else {
        return std::nullopt;
    }
    return g;
}

// An empty list gives an empty pattern, which differs from the nothing given for a value that is
// no list. parsePaint folds both into "no dashing"; getPaintStrokeDashPattern keeps them apart.
std::optional<std::vector<double>> parsePaintStrokeDashPattern(const Value& value) {
    if (!value.isList()) return std::nullopt;
    return numberList(value);
}

// The default is used whole or not at all, never merged with a map: {"stroke_width": 2} gives a
// black fill paint of width 2 even when the default is red.
Paint parsePaint(const Value& value, const ThemeColors* theme, Paint defaultValue) {
    const Map* m = value.ifMap();
    if (!m) return defaultValue;
    Paint p;
    p.color = parseColor(m->get("color"), theme, QColor(0, 0, 0));
    p.blendMode = parseBlendMode(m->get("blend_mode"), BlendMode::SrcOver).value_or(BlendMode::SrcOver);
    p.antiAlias = parseBool(m->get("anti_alias"), true);
    p.blur = parseBlur(m->get("blur_image"));
    p.gradient = parsePaintGradient(m->get("gradient"), theme);
    p.strokeMiterLimit = parseDouble(m->get("stroke_miter_limit"), 4.0);
    p.strokeWidth = parseDouble(m->get("stroke_width"), 0.0);
    p.strokeCap = parseStrokeCap(m->get("stroke_cap"), StrokeCap::Butt).value_or(StrokeCap::Butt);
    p.strokeJoin = parseEnum<StrokeJoin>(m->get("stroke_join"), StrokeJoin::Miter);
    p.style = parsePaintingStyle(m->get("style"), PaintingStyle::Fill).value_or(PaintingStyle::Fill);
    p.dashPattern = parsePaintStrokeDashPattern(m->get("stroke_dash_pattern")).value_or(std::vector<double>{});
    return p;
}

Paint getPaint(const Control& c, const ThemeColors* theme, Paint defaultValue) {
    return parsePaint(c.get("paint"), theme, std::move(defaultValue));
}

// Reads the one entry directly, without parsing the rest of the paint.
std::optional<std::vector<double>> getPaintStrokeDashPattern(const Control& c) {
    const Map* m = c.get("paint").ifMap();
    if (!m) return std::nullopt;
    return parsePaintStrokeDashPattern(m->get("stroke_dash_pattern"));
}

}  // namespace qm
