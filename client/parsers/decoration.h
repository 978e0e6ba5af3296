#pragma once
// Borders, shapes, shadows, gradients and box decorations from property values.
// Null gives the default; a value of the wrong kind throws TypeError.

#include "parsers/enums.h"
#include "parsers/geometry.h"
#include "parsers/theme_colors.h"
#include "parsers/widget_state.h"
#include "protocol/value.h"

#include <QBrush>
#include <QColor>
#include <QMatrix4x4>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <optional>
#include <vector>

namespace qm {

struct BorderSide {
    QColor color = QColor(0, 0, 0);
    double width = 1.0;
    BorderStyle style = BorderStyle::Solid;
    // -1 draws the side inside the edge, 0 centred on it, 1 outside.
    double strokeAlign = -1.0;

    // No side at all (the default where a side is absent).
    static BorderSide none() { return {QColor(0, 0, 0), 0.0, BorderStyle::None, -1.0}; }
    bool isNone() const { return style == BorderStyle::None || width == 0.0; }
    bool operator==(const BorderSide&) const = default;
};

struct Border {
    BorderSide top = BorderSide::none();
    BorderSide right = BorderSide::none();
    BorderSide bottom = BorderSide::none();
    BorderSide left = BorderSide::none();

    bool isUniform() const { return top == right && top == bottom && top == left; }
    bool operator==(const Border&) const = default;
};

enum class ShapeKind { RoundedRectangle, Stadium, Circle, BeveledRectangle, ContinuousRectangle };

// A shape with an outline: the "shape" of buttons, cards, dialogs...
struct OutlinedBorder {
    ShapeKind kind = ShapeKind::RoundedRectangle;
    BorderSide side = BorderSide::none();
    BorderRadius radius;        // ignored by Stadium and Circle
    double eccentricity = 0.0;  // Circle only: 0 a circle, 1 an ellipse filling the box
    bool operator==(const OutlinedBorder&) const = default;
};

struct BoxShadow {
    QColor color = QColor(0, 0, 0);
    QPointF offset;
    BlurStyle blurStyle = BlurStyle::Normal;
    double blurRadius = 0.0;
    double spreadRadius = 0.0;
    bool operator==(const BoxShadow&) const = default;
};

struct Gradient {
    enum class Type { Linear, Radial, Sweep };
    Type type = Type::Linear;
    std::vector<QColor> colors;
    std::vector<double> stops;  // empty: evenly spaced
    std::optional<double> rotation;  // radians about the box centre
    TileMode tileMode = TileMode::Clamp;
    // Linear
    Alignment begin = Alignment::centerLeft;
    Alignment end = Alignment::centerRight;
    // Radial and sweep
    Alignment center = Alignment::center;
    double radius = 0.5;  // a fraction of the shorter side
    std::optional<Alignment> focal;
    double focalRadius = 0.0;
    double startAngle = 0.0;
    double endAngle = 6.283185307179586;

    // The colour stops actually used: given ones, or evenly spaced ones.
    std::vector<double> effectiveStops() const;
    // A brush painting this gradient over `rect` (rotation included).
    QBrush toBrush(const QRectF& rect) const;
    bool operator==(const Gradient&) const = default;
};

struct DecorationImage {
    Value src;          // an image source, resolved by the image loader
    Value colorFilter;  // raw; read by the image code
    std::optional<BoxFit> fit;
    Alignment alignment = Alignment::center;
    ImageRepeat repeat = ImageRepeat::NoRepeat;
    bool matchTextDirection = false;
    double scale = 1.0;
    double opacity = 1.0;
    FilterQuality filterQuality = FilterQuality::Medium;
    bool invertColors = false;
    bool antiAlias = false;
    bool operator==(const DecorationImage&) const = default;
};

struct BoxDecoration {
    std::optional<QColor> color;
    std::optional<Gradient> gradient;
    std::optional<BlendMode> blendMode;
    std::optional<Border> border;
    std::optional<BorderRadius> borderRadius;
    BoxShape shape = BoxShape::Rectangle;
    std::vector<BoxShadow> shadows;
    std::optional<DecorationImage> image;
    bool operator==(const BoxDecoration&) const = default;
};

// A map {"color", "width", "stroke_align", "style"}.
std::optional<BorderSide> parseBorderSide(const Value& value, const ThemeColors* theme,
                                          QColor defaultSideColor = QColor(0, 0, 0),
                                          std::optional<BorderSide> defaultValue = std::nullopt);
// A map {"top", "right", "bottom", "left"} of sides; absent sides are no side.
std::optional<Border> parseBorder(const Value& value, const ThemeColors* theme,
                                  std::optional<Border> defaultValue = std::nullopt);
// Like a state-dependent value, but a map with "width" or "color" is one side for every
// state; resolves to no side when nothing applies.
std::optional<WidgetStateValue<BorderSide>> parseWidgetStateBorderSide(const Value& value, const ThemeColors* theme);
using WidgetStateBorderSideFromJSON = WidgetStateValue<BorderSide>;

// {"_type": "roundedrectangle" | "stadium" | "circle" | "beveledrectangle" | "continuousrectangle",
//  "side", "radius", "eccentricity"}; other types give the default.
std::optional<OutlinedBorder> parseOutlinedBorder(const Value& value, const ThemeColors* theme,
                                                  std::optional<OutlinedBorder> defaultValue = std::nullopt);
inline std::optional<OutlinedBorder> parseShape(const Value& v, const ThemeColors* t,
                                                std::optional<OutlinedBorder> d = std::nullopt) {
    return parseOutlinedBorder(v, t, d);
}
inline std::optional<OutlinedBorder> parseShapeBorder(const Value& v, const ThemeColors* t,
                                                      std::optional<OutlinedBorder> d = std::nullopt) {
    return parseOutlinedBorder(v, t, d);
}
std::optional<WidgetStateValue<OutlinedBorder>> parseWidgetStateOutlinedBorder(
    const Value& value, const ThemeColors* theme, std::optional<OutlinedBorder> defaultOutlinedBorder = std::nullopt);

std::optional<BoxShadow> parseBoxShadow(const Value& value, const ThemeColors* theme);
// One shadow map or a list of them; always a list (empty for null).
std::vector<BoxShadow> parseBoxShadows(const Value& value, const ThemeColors* theme);

// {"_type": "linear" | "radial" | "sweep", "colors", "stops", "rotation", ...}. Other types
// give nothing; a missing or invalid colour throws TypeError.
std::optional<Gradient> parseGradient(const Value& value, const ThemeColors* theme);
// The rotation of a gradient about the centre of `rect`.
QTransform parseRotationToTransform(const Value& rotation, const QRectF& rect);
QMatrix4x4 parseRotationToMatrix4(const Value& rotation, const QRectF& rect);

std::optional<DecorationImage> parseDecorationImage(const Value& value, const ThemeColors* theme);

std::optional<BoxDecoration> parseBoxDecoration(const Value& value, const ThemeColors* theme,
                                                std::optional<BoxDecoration> defaultValue = std::nullopt);
// The decoration from parts already parsed, with the same consistency rules: no radius on
// a circle, no blend mode without a colour or gradient.
BoxDecoration boxDecorationFromDetails(BoxDecoration parts);

}  // namespace qm
