#pragma once
// Readers for the property shapes the common wrappers need (insets, alignment,
// animation, transforms, keys, borders). They follow the wire formats exactly and,
// like every parser, fall back to the default on null or a value of the wrong shape.

#include <QEasingCurve>

#include <optional>
#include <string>

#include "core/control.h"
#include "parsers/geometry.h"
#include "render/items/paint_items.h"

namespace qm {

class ThemeColors;

// How an implicit animation runs: its length and curve.
struct ImplicitAnimation {
    int durationMs = 0;
    QEasingCurve curve{QEasingCurve::Linear};
    bool operator==(const ImplicitAnimation& o) const { return durationMs == o.durationMs && curve == o.curve; }
};

struct RotationDetails {
    double angle = 0.0;
    Alignment alignment = Alignment::center;
};

struct ScaleDetails {
    std::optional<double> scale, scaleX, scaleY;
    Alignment alignment = Alignment::center;
};

struct FlipDetails {
    bool flipX = false;
    bool flipY = false;
};

// A parsed "key" property.
struct ControlKey {
    enum class Kind { Value, Scroll };
    Kind kind = Kind::Value;
    Value value;
    // The text form the scroll-key registry is keyed by.
    std::string text() const { return value.toString(); }
};

std::optional<EdgeInsets> readEdgeInsets(const Value& v);
std::optional<Alignment> readAlignment(const Value& v);
std::optional<ImplicitAnimation> readAnimation(const Value& v);
QEasingCurve readCurve(const Value& v, QEasingCurve defaultCurve = QEasingCurve(QEasingCurve::Linear));
std::optional<BorderRadius> readBorderRadius(const Value& v);
// The four sides (left, top, right, bottom); absent sides have width 0.
std::optional<std::array<BorderSidePaint, 4>> readBorder(const Value& v, const ThemeColors* theme);
std::optional<RotationDetails> readRotation(const Value& v);
std::optional<ScaleDetails> readScale(const Value& v);
std::optional<QPointF> readOffset(const Value& v);
std::optional<FlipDetails> readFlip(const Value& v);
// Throws ControlError("Unknown key type: ...") for a key map of an unknown type.
std::optional<ControlKey> readKey(const Value& v);
// true → 1, false → 0, an integer as is.
std::optional<int> readExpand(const Value& v);

}  // namespace qm
