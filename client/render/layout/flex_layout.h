#pragma once
// Pure box layouts: given constraints and a way to lay out each child, they
// return the box's size and where each child goes. No items, no Qt Quick, so
// they are tested and measured on their own.

#include <QPointF>
#include <QSizeF>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "parsers/enums.h"
#include "parsers/geometry.h"
#include "render/layout/box_constraints.h"

namespace qm {

// Axis, MainAxisAlignment, CrossAxisAlignment and StackFit are the parsed wire enums.
// Max: take all the room along the main axis; Min: only what the children need.
enum class MainAxisSize { Min, Max };
enum class FlexFit { Tight, Loose };

// The leading space and the gap between items when `count` items share `free` spare room
// along the main axis by `alignment`; `spacing` is the gap they keep without spare room.
std::pair<double, double> distributeMainAxis(MainAxisAlignment alignment, double free, std::size_t count,
                                             double spacing);

// Lays out child `index` under the constraints and returns the size it chose.
using ChildLayoutFn = std::function<QSizeF(std::size_t index, const BoxConstraints&)>;

struct FlexChild {
    int flex = 0;  // 0: sized by its content
    FlexFit fit = FlexFit::Tight;
};

struct FlexParams {
    Axis axis = Axis::Vertical;
    MainAxisAlignment mainAlignment = MainAxisAlignment::Start;
    CrossAxisAlignment crossAlignment = CrossAxisAlignment::Start;
    MainAxisSize mainSize = MainAxisSize::Max;
    double spacing = 0.0;
    TextDirection direction = TextDirection::Ltr;
};

struct BoxLayoutResult {
    QSizeF size;
    std::vector<QPointF> offsets;  // one per child, in the box's coordinates
};

BoxLayoutResult layoutFlex(const FlexParams& params, std::span<const FlexChild> children,
                           const BoxConstraints& constraints, const ChildLayoutFn& layoutChild);

// Absolute placement of a stack child; an absent side is free.
struct StackChild {
    std::optional<double> left, top, right, bottom, width, height;
    bool isPositioned() const { return left || top || right || bottom || width || height; }
};

struct StackParams {
    Alignment alignment = Alignment::topLeft;
    StackFit fit = StackFit::Loose;
    TextDirection direction = TextDirection::Ltr;
};

BoxLayoutResult layoutStack(const StackParams& params, std::span<const StackChild> children,
                            const BoxConstraints& constraints, const ChildLayoutFn& layoutChild);

}  // namespace qm
