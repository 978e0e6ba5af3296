/*
 * Turns a list of drawing elements into one QPainterPath and can cut a path into dashes.
 * parsePathElements walks the list in order, and the path's current point carries state from one
 * element to the next, so reordering elements changes the shape. Arcs given by end point are
 * converted to cubics by svgArcTo, and nested lists are handled by recursion. dashPath is
 * independent of the parsing: it takes any finished path and returns a new one made of straight
 * pieces.
 */
#include "controls/canvas_path.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "render/items/paint_support.h"

namespace qm {

namespace {

double num(const Map& m, std::string_view key, double defaultValue = 0.0) { return parseDouble(m.get(key), defaultValue); }

// A flag that may come as a boolean or as text: true exactly when the text is "true".
bool flag(const Value& v, bool defaultValue) {
    // Text never falls back to defaultValue: "TRUE" gives true, while "yes" or "1" gives false.
    if (const std::string* s = v.ifString()) {
        std::string lower = *s;
        // The unsigned char parameter matters, because std::tolower is undefined for negative char
        // values.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return lower == "true";
    }
    return parseBool(v, defaultValue);
}


// An SVG-style arc from the current point to `to`, as cubic curves.
void svgArcTo(QPainterPath& path, QPointF to, double rx, double ry, double rotationDeg, bool largeArc, bool clockwise) {
    // The start point is implicit, so whatever was added to the path before decides the arc; an
    // empty path starts at (0, 0).
    const QPointF from = path.currentPosition();
    rx = std::abs(rx);
    ry = std::abs(ry);
    // These cases have no usable ellipse and would divide by zero below, so they become a straight
    // line.
    if (rx == 0 || ry == 0 || from == to) {
        path.lineTo(to);
        return;
    }
    const double phi = rotationDeg * std::numbers::pi / 180.0;
    const double cp = std::cos(phi), sp = std::sin(phi);
    // 1. The endpoints in the ellipse's own axes, halfway between them.
    const double dx = (from.x() - to.x()) / 2.0, dy = (from.y() - to.y()) / 2.0;
    const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
    // 2. Radii too small for the chord grow just enough.
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // For example, radius 5 with end points 20 apart gives lambda = 100 / 25 = 4, so both radii
    // double to 10, exactly half the chord.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    // 3. The centre; y grows downwards, so "clockwise" on screen is the positive sweep.
    const double num2 = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After the radii have grown the numerator is zero in theory, and rounding can push it
    // slightly negative; the clamp keeps sqrt from returning NaN.
    double coef = std::sqrt(std::max(0.0, num2 / den));
    // Two ellipses of this size pass through both end points; the sign picks the centre that fits
    // the two flags.
    if (largeArc == clockwise) coef = -coef;
    const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
    const double cx = cp * cxp - sp * cyp + (from.x() + to.x()) / 2.0;
    const double cy = sp * cxp + cp * cyp + (from.y() + to.y()) / 2.0;
    const auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
    double sweep = angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
    // atan2 yields the shorter way round, so a sweep with the wrong sign is moved by a full turn:
    // -90 degrees becomes 270 when clockwise.
    if (!clockwise && sweep > 0) sweep -= 2 * std::numbers::pi;
    if (clockwise && sweep < 0) sweep += 2 * std::numbers::pi;
    // 4. At most a quarter turn per cubic.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / segments;
    // Handle length for a unit circle, about 0.5523 for a quarter turn; it takes the sign of step,
    // so handles also point the right way counter-clockwise.
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    // The offsets apply on the unit circle, before scaling, rotation and shift, so tangent handles
    // need no separate transform.
    const auto onEllipse = [&](double t, double ox, double oy) {
        const double ex = rx * (std::cos(t) + ox), ey = ry * (std::sin(t) + oy);
        return QPointF(cx + cp * ex - sp * ey, cy + sp * ex + cp * ey);
    };
    double t = theta1;
    for (int i = 0; i < segments; ++i) {
        const double t2 = t + step;
        const QPointF c1 = onEllipse(t, -k * std::sin(t), k * std::cos(t));
        const QPointF c2 = onEllipse(t2, k * std::sin(t2), -k * std::cos(t2));
        // The last cubic ends on `to` itself, so rounding can't leave a gap before the next
        // element.
        path.cubicTo(c1, c2, i == segments - 1 ? to : onEllipse(t2, 0, 0));
        t = t2;
    }
}

}  // namespace

// Input that isn't a list gives an empty path; entries that aren't maps, lack a text "_type" or
// have an unknown one are skipped.
QPainterPath parsePathElements(const Value& elements) {
    QPainterPath path;
    const List* list = elements.ifList();
    if (!list) return path;
    for (const Value& e : *list) {
        const Map* m = e.ifMap();
        if (!m) continue;
        const std::string* type = m->get("_type").ifString();
        if (!type) continue;
        // `at` serves as end point, box corner or sub-path offset, depending on the type.
        const QPointF at(num(*m, "x"), num(*m, "y"));
        const QRectF box(at, QSizeF(num(*m, "width"), num(*m, "height")));
        if (*type == "MoveTo") {
            path.moveTo(at);
        } else if (*type == "LineTo") {
            path.lineTo(at);
        } else if (*type == "QuadraticTo") {
            const QPointF cp(num(*m, "cp1x"), num(*m, "cp1y"));
            const double w = num(*m, "w", 1.0);
            if (w == 1.0) {
                path.quadTo(cp, at);
            } else {
                // A conic as one cubic: exact for weight 1, close for the weights drawings use.
                const QPointF p0 = path.currentPosition();
                // Weight 1 would give 2/3, the usual quadratic-to-cubic factor; weight 0.7071
                // gives about 0.5523, matching a quarter circle.
                const double k = 4.0 * w / (3.0 * (1.0 + w));
                path.cubicTo(p0 + k * (cp - p0), at + k * (cp - at), at);
            }
        } else if (*type == "CubicTo") {
            path.cubicTo(QPointF(num(*m, "cp1x"), num(*m, "cp1y")), QPointF(num(*m, "cp2x"), num(*m, "cp2y")), at);
        } else if (*type == "Arc") {
            // Qt measures angles counter-clockwise, hence the negation. Moving to the arc's start
            // first avoids a joining line from the current point.
            path.arcMoveTo(box, -degrees(num(*m, "start_angle")));
            path.arcTo(box, -degrees(num(*m, "start_angle")), -degrees(num(*m, "sweep_angle")));
        } else if (*type == "ArcTo") {
            svgArcTo(path, at, num(*m, "radius"), num(*m, "radius"), num(*m, "rotation"),
                     flag(m->get("large_arc"), false), flag(m->get("clockwise"), true));
        } else if (*type == "Oval") {
            path.addEllipse(box);
        } else if (*type == "Rect") {
            // A radius that yields no value falls back to zero and so to a plain rectangle.
            const BorderRadius r = parseBorderRadius(m->get("border_radius"), BorderRadius{}).value_or(BorderRadius{});
            if (r.isZero()) path.addRect(box);
            else path.addPath(roundedPath(box, r));
        } else if (*type == "SubPath") {
            // The nested list starts from its own empty path, so its coordinates are relative to
            // `at`.
            path.addPath(parsePathElements(m->get("elements")).translated(at));
        } else if (*type == "Close") {
            path.closeSubpath();
        }
    }
    return path;
}

// Lengths alternate between dash and gap, starting with a dash: {4, 2} on a line of 10 draws 0-4
// and 6-10. A single length {3} draws 3 and skips 3, because the flip doesn't depend on the index.
QPainterPath dashPath(const QPainterPath& path, const std::vector<double>& pattern) {
    double cycle = 0.0;
    // Negative lengths count as zero, here and in the walk below.
    for (double d : pattern) cycle += std::max(0.0, d);
    // No positive length: no walk would ever end, so the outline is drawn whole.
    if (pattern.empty() || cycle <= 0.0) return path;

    QPainterPath out;
    std::size_t index = 0;
    // Curves are flattened first; dash ends then sit on the flattened outline.
    for (const QPolygonF& contour : path.toSubpathPolygons()) {
        bool drawing = false;  // flipped to "draw" by the contour's first length
        bool needLength = true;
        bool open = false;
        double left = 0.0;
        for (qsizetype i = 1; i < contour.size(); ++i) {
            QPointF a = contour[i - 1];
            const QPointF b = contour[i];
            double len = std::hypot(b.x() - a.x(), b.y() - a.y());
            while (len > 1e-12) {
                if (needLength) {
                    // A zero length consumes nothing and only flips the state on the next pass;
                    // the positive cycle ensures that the walk still advances.
                    left = std::max(0.0, pattern[index]);
                    index = (index + 1) % pattern.size();
                    drawing = !drawing;
                    needLength = false;
                    open = false;
                }
                const double take = std::min(len, left);
                const QPointF end = a + (b - a) * (take / len);
                if (drawing && take > 0.0) {
                    // A new subpath begins only at the start of a dash, so a dash that bends round
                    // a corner stays one joined line.
                    if (!open) out.moveTo(a);
                    out.lineTo(end);
                    open = true;
                }
                a = end;
                len -= take;
                left -= take;
                // The remainder of a length carries over to the next edge; the tolerance keeps
                // rounding residue from producing a tiny extra piece.
                if (left <= 1e-12) needLength = true;
            }
        }
    }
    return out;
}

}  // namespace qm
