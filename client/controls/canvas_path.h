#pragma once
// Canvas paths: path elements from the wire, and dashing of outlines.

#include <QPainterPath>

#include <numbers>
#include <vector>

#include "protocol/value.h"

namespace qm {

// Angles on the wire are in radians; QPainter and QPainterPath take degrees.
inline double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// Builds a path from a list of path elements ({"_type": "MoveTo", "x": ..., "y": ...});
// numbers default to 0 and elements of unknown type are skipped.
QPainterPath parsePathElements(const Value& elements);

// The pieces of `path` that a dash `pattern` draws. Lengths are taken in turn, drawing
// then skipping; each contour starts drawing, while the place in the pattern carries on
// from the previous contour. A pattern without a positive length gives `path` unchanged.
QPainterPath dashPath(const QPainterPath& path, const std::vector<double>& pattern);

}  // namespace qm
