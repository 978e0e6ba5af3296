#pragma once
// Paints, paint gradients, canvas paths and dashing: what the canvas draws shapes with.
//
// Positions in paints and paths are canvas coordinates (logical pixels from the
// canvas's top-left corner), not fractions of a box.

#include <QBrush>
#include <QPen>

#include <optional>
#include <vector>

#include "core/control.h"
#include "parsers/decoration.h"
#include "parsers/enums.h"
#include "parsers/image_filters.h"
#include "parsers/theme_colors.h"
#include "protocol/value.h"

namespace qm {

// A gradient anchored in canvas coordinates.
struct PaintGradient {
    Gradient::Type type = Gradient::Type::Linear;
    std::vector<QColor> colors;
    std::vector<double> stops;  // empty: evenly spaced
    TileMode tileMode = TileMode::Clamp;
    QPointF begin, end;          // linear
    QPointF center;              // radial and sweep
    double radius = 0.0;         // radial
    std::optional<QPointF> focal;
    double focalRadius = 0.0;
    double startAngle = 0.0;     // sweep
    double endAngle = 6.283185307179586;
    std::optional<double> rotation;  // sweep, radians about the centre
    QBrush toBrush() const;
    bool operator==(const PaintGradient&) const = default;
};

struct Paint {
    QColor color = QColor(0, 0, 0);
    BlendMode blendMode = BlendMode::SrcOver;
    bool antiAlias = true;
    std::optional<Blur> blur;
    std::optional<PaintGradient> gradient;
    double strokeMiterLimit = 4.0;
    double strokeWidth = 0.0;  // 0: hairline
    StrokeCap strokeCap = StrokeCap::Butt;
    StrokeJoin strokeJoin = StrokeJoin::Miter;
    PaintingStyle style = PaintingStyle::Fill;
    std::vector<double> dashPattern;  // empty: no dashing

    QBrush brush() const;
    // The pen of a stroke; a hairline stays one device pixel wide.
    QPen pen() const;
    bool operator==(const Paint&) const = default;
};

// {"_type": "linear" | "radial" | "sweep", ...}; nothing for any other value. A linear
// gradient without "begin" and "end", or another without "center", gives nothing.
std::optional<PaintGradient> parsePaintGradient(const Value& value, const ThemeColors* theme);
// The numbers of a list (unreadable entries dropped); nothing when the value is no list.
std::optional<std::vector<double>> parsePaintStrokeDashPattern(const Value& value);
// Null gives `defaultValue`; a map gives the paint it describes, starting from black fill.
Paint parsePaint(const Value& value, const ThemeColors* theme, Paint defaultValue = {});

Paint getPaint(const Control& c, const ThemeColors* theme, Paint defaultValue = {});
std::optional<std::vector<double>> getPaintStrokeDashPattern(const Control& c);

}  // namespace qm
