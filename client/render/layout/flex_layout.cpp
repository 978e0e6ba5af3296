#include "render/layout/flex_layout.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace qm {

std::pair<double, double> distributeMainAxis(MainAxisAlignment alignment, double free, std::size_t count,
                                             double spacing) {
    free = std::max(0.0, free);
    const double n = static_cast<double>(count);
    switch (alignment) {
    case MainAxisAlignment::End: return {free, spacing};
    case MainAxisAlignment::Center: return {free / 2.0, spacing};
    case MainAxisAlignment::SpaceBetween: return {0.0, spacing + (count > 1 ? free / (n - 1.0) : 0.0)};
    case MainAxisAlignment::SpaceAround: return {count ? free / n / 2.0 : 0.0, spacing + (count ? free / n : 0.0)};
    case MainAxisAlignment::SpaceEvenly: return {free / (n + 1.0), spacing + free / (n + 1.0)};
    default: return {0.0, spacing};
    }
}

std::string BoxConstraints::toString() const {
    std::ostringstream out;
    out << "BoxConstraints(" << minWidth << "<=w<=" << maxWidth << ", " << minHeight << "<=h<=" << maxHeight << ")";
    return out.str();
}

namespace {

// Flex code works in main/cross terms; these convert to and from width/height.
struct AxisView {
    Axis axis;
    double main(QSizeF s) const { return axis == Axis::Horizontal ? s.width() : s.height(); }
    double cross(QSizeF s) const { return axis == Axis::Horizontal ? s.height() : s.width(); }
    double maxMain(const BoxConstraints& c) const { return axis == Axis::Horizontal ? c.maxWidth : c.maxHeight; }
    double minMain(const BoxConstraints& c) const { return axis == Axis::Horizontal ? c.minWidth : c.minHeight; }
    double maxCross(const BoxConstraints& c) const { return axis == Axis::Horizontal ? c.maxHeight : c.maxWidth; }
    double minCross(const BoxConstraints& c) const { return axis == Axis::Horizontal ? c.minHeight : c.minWidth; }
    BoxConstraints make(double minMain, double maxMain, double minCross, double maxCross) const {
        return axis == Axis::Horizontal ? BoxConstraints{minMain, maxMain, minCross, maxCross}
                                        : BoxConstraints{minCross, maxCross, minMain, maxMain};
    }
    QSizeF size(double main, double cross) const {
        return axis == Axis::Horizontal ? QSizeF(main, cross) : QSizeF(cross, main);
    }
    QPointF point(double main, double cross) const {
        return axis == Axis::Horizontal ? QPointF(main, cross) : QPointF(cross, main);
    }
};

}  // namespace

BoxLayoutResult layoutFlex(const FlexParams& p, std::span<const FlexChild> children, const BoxConstraints& c,
                           const ChildLayoutFn& layoutChild) {
    const AxisView ax{p.axis};
    const std::size_t n = children.size();
    const double maxMain = ax.maxMain(c);
    const bool boundedMain = std::isfinite(maxMain);
    const double maxCross = ax.maxCross(c);
    const double spacingTotal = n > 1 ? p.spacing * static_cast<double>(n - 1) : 0.0;

    // Stretch fills the cross axis only when it has an end; otherwise children pick.
    const bool stretch = p.crossAlignment == CrossAxisAlignment::Stretch && std::isfinite(maxCross);
    const double childMinCross = stretch ? maxCross : 0.0;

    std::vector<QSizeF> sizes(n);
    double allocated = spacingTotal;
    int totalFlex = 0;

    // 1. Children without flex take what they need; the main axis is unbounded so
    //    they report their natural length. Flex children wait for the leftovers.
    //    Without a bounded main axis there are no leftovers to share, so flex is ignored.
    for (std::size_t i = 0; i < n; ++i) {
        if (children[i].flex > 0 && boundedMain) {
            totalFlex += children[i].flex;
            continue;
        }
        sizes[i] = layoutChild(i, ax.make(0.0, kInfinity, childMinCross, maxCross));
        allocated += ax.main(sizes[i]);
    }

    // 2. Share the free space among flex children by factor. Tight children fill
    //    their share exactly; loose ones may stay smaller.
    if (totalFlex > 0) {
        const double free = std::max(0.0, maxMain - allocated);
        const double perFlex = free / totalFlex;
        for (std::size_t i = 0; i < n; ++i) {
            if (children[i].flex <= 0) continue;
            const double share = perFlex * children[i].flex;
            const double minMain = children[i].fit == FlexFit::Tight ? share : 0.0;
            sizes[i] = layoutChild(i, ax.make(minMain, share, childMinCross, maxCross));
            allocated += ax.main(sizes[i]);
        }
    }

    // 3. The box's own size: all the main length when asked for it (and bounded),
    //    and the tallest child across.
    double crossSize = stretch ? maxCross : 0.0;
    for (const QSizeF& s : sizes) crossSize = std::max(crossSize, ax.cross(s));
    const double idealMain = p.mainSize == MainAxisSize::Max && boundedMain ? maxMain : allocated;
    const QSizeF boxSize = c.constrain(ax.size(idealMain, crossSize));
    const double mainSize = ax.main(boxSize);
    crossSize = ax.cross(boxSize);

    // 4. Distribute what is left along the main axis by the alignment.
    const auto [leading, between] = distributeMainAxis(p.mainAlignment, mainSize - allocated, n, p.spacing);

    // 5. Place the children; a right-to-left row runs from the right edge.
    const bool reversed = p.axis == Axis::Horizontal && p.direction == TextDirection::Rtl;
    BoxLayoutResult out{boxSize, std::vector<QPointF>(n)};
    double cursor = leading;
    for (std::size_t i = 0; i < n; ++i) {
        const double childMain = ax.main(sizes[i]);
        const double childCross = ax.cross(sizes[i]);
        double crossOffset = 0.0;
        switch (p.crossAlignment) {
        case CrossAxisAlignment::End: crossOffset = crossSize - childCross; break;
        case CrossAxisAlignment::Center: crossOffset = (crossSize - childCross) / 2.0; break;
        default: break;
        }
        const double mainOffset = reversed ? mainSize - cursor - childMain : cursor;
        out.offsets[i] = ax.point(mainOffset, crossOffset);
        cursor += childMain + between;
    }
    return out;
}

BoxLayoutResult layoutStack(const StackParams& p, std::span<const StackChild> children, const BoxConstraints& c,
                            const ChildLayoutFn& layoutChild) {
    const std::size_t n = children.size();
    std::vector<QSizeF> sizes(n);

    // 1. Children in the flow size the stack; positioned ones do not take part.
    BoxConstraints flowConstraints = c.loosen();
    if (p.fit == StackFit::Expand) flowConstraints = BoxConstraints::tight(c.biggest());
    if (p.fit == StackFit::Passthrough) flowConstraints = c;
    bool anyFlow = false;
    double width = c.minWidth;
    double height = c.minHeight;
    for (std::size_t i = 0; i < n; ++i) {
        if (children[i].isPositioned()) continue;
        anyFlow = true;
        sizes[i] = layoutChild(i, flowConstraints);
        width = std::max(width, sizes[i].width());
        height = std::max(height, sizes[i].height());
    }
    const QSizeF boxSize = anyFlow ? c.constrain({width, height}) : c.biggest();
    const Alignment align =
        p.direction == TextDirection::Rtl ? Alignment{-p.alignment.x, p.alignment.y} : p.alignment;

    // 2. Positioned children get tight sizes from opposite offsets or explicit
    //    sizes, and are placed from the given sides; a free axis uses the alignment.
    BoxLayoutResult out{boxSize, std::vector<QPointF>(n)};
    const QRectF box(QPointF(0, 0), boxSize);
    for (std::size_t i = 0; i < n; ++i) {
        const StackChild& s = children[i];
        if (!s.isPositioned()) {
            out.offsets[i] = align.inscribe(sizes[i], box).topLeft();
            continue;
        }
        BoxConstraints cc;
        if (s.left && s.right) cc.minWidth = cc.maxWidth = std::max(0.0, boxSize.width() - *s.left - *s.right);
        else if (s.width) cc.minWidth = cc.maxWidth = *s.width;
        if (s.top && s.bottom) cc.minHeight = cc.maxHeight = std::max(0.0, boxSize.height() - *s.top - *s.bottom);
        else if (s.height) cc.minHeight = cc.maxHeight = *s.height;
        const QSizeF size = layoutChild(i, cc);
        const QPointF aligned = align.inscribe(size, box).topLeft();
        const double x = s.left ? *s.left : s.right ? boxSize.width() - *s.right - size.width() : aligned.x();
        const double y = s.top ? *s.top : s.bottom ? boxSize.height() - *s.bottom - size.height() : aligned.y();
        out.offsets[i] = {x, y};
    }
    return out;
}

}  // namespace qm
