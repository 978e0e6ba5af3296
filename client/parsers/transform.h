#pragma once
// Offsets and transforms from property values: offset, scale, rotation, flip and a
// recorded 4x4 matrix. Null gives the default; a value of the wrong kind throws TypeError.

#include "parsers/enums.h"
#include "parsers/geometry.h"
#include "protocol/value.h"

#include <QMatrix4x4>
#include <QPointF>

#include <optional>
#include <string>
#include <vector>

namespace qm {

struct OffsetDetails {
    double x = 0.0;
    double y = 0.0;
    bool transformHitTests = true;
    std::optional<FilterQuality> filterQuality;
    bool operator==(const OffsetDetails&) const = default;
};

// Kept in their own inline namespace so that a same-named type elsewhere in qm fails
// to compile where both are visible instead of merging with these at link time.
inline namespace values {

struct ScaleDetails {
    std::optional<double> scale;
    std::optional<double> scaleX;
    std::optional<double> scaleY;
    Alignment alignment = Alignment::center;
    std::optional<QPointF> origin;
    bool transformHitTests = true;
    std::optional<FilterQuality> filterQuality;
    bool operator==(const ScaleDetails&) const = default;
};

struct RotationDetails {
    double angle = 0.0;  // radians, clockwise on screen
    Alignment alignment = Alignment::center;
    std::optional<QPointF> origin;
    bool transformHitTests = true;
    std::optional<FilterQuality> filterQuality;
    bool operator==(const RotationDetails&) const = default;
};

struct FlipDetails {
    bool flipX = false;
    bool flipY = false;
    std::optional<QPointF> origin;
    bool transformHitTests = true;
    std::optional<FilterQuality> filterQuality;
    bool operator==(const FlipDetails&) const = default;
};

}  // namespace values

struct TransformDetails {
    QMatrix4x4 matrix;
    std::optional<QPointF> origin;
    std::optional<Alignment> alignment;
    bool transformHitTests = true;
    std::optional<FilterQuality> filterQuality;
    bool operator==(const TransformDetails&) const = default;
};

// One recorded matrix call: a name and positional arguments.
struct Matrix4Call {
    std::string name;
    List args;
};

// A matrix as the backend records it: a constructor followed by operations.
struct Matrix4Recording {
    Matrix4Call ctor{"identity", {}};
    std::vector<Matrix4Call> ops;

    // Replays the calls. Throws TypeError for unknown constructors or operations.
    QMatrix4x4 replay() const;
};

// [x, y] (at least two numbers) or {"x", "y"} (each default 0).
std::optional<QPointF> parseOffset(const Value& value, std::optional<QPointF> defaultValue = std::nullopt);
// A list of offsets; entries that give nothing are dropped. Nothing when the value is no list.
std::optional<std::vector<QPointF>> parseOffsetList(const Value& value);
std::optional<OffsetDetails> parseOffsetDetails(const Value& value,
                                                std::optional<OffsetDetails> defaultValue = std::nullopt);
// A number scales uniformly about the centre; a map gives the details.
std::optional<ScaleDetails> parseScale(const Value& value, std::optional<ScaleDetails> defaultValue = std::nullopt);
// A number is an angle in radians about the centre; a map gives the details.
std::optional<RotationDetails> parseRotationDetails(const Value& value,
                                                    std::optional<RotationDetails> defaultValue = std::nullopt);
std::optional<FlipDetails> parseFlipDetails(const Value& value, std::optional<FlipDetails> defaultValue = std::nullopt);
std::optional<TransformDetails> parseTransformDetails(const Value& value,
                                                      std::optional<TransformDetails> defaultValue = std::nullopt);

// {"ctor": {"name", "args"}, "ops": [{"name", "args"}...]}. Throws TypeError("matrix must
// be a map") for anything else.
Matrix4Recording parseMatrix4Recording(const Value& value);
QMatrix4x4 parseMatrix4(const Value& value);

}  // namespace qm
