/*
 * Lays children out like words in a paragraph: measure them all, break the list into runs, size
 * the box, then place. Lengths are handled as main and cross, so the same steps serve both axes.
 * The child index links the children, their measured sizes and the range kept in each run, so the
 * order of children must hold from the first step to the last.
 */
#include "controls/layout_wrap.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/layout/flex_layout.h"

namespace qm {

void WrapItem::setParams(const WrapParams& p) {
    if (p == params_) return;
    params_ = p;
    markNeedsLayout();
}

QSizeF WrapItem::performLayout(const BoxConstraints& c) {
    const bool horizontal = params_.axis == Axis::Horizontal;
    const double limit = horizontal ? c.maxWidth : c.maxHeight;
    const auto mainOf = [&](QSizeF s) { return horizontal ? s.width() : s.height(); };
    const auto crossOf = [&](QSizeF s) { return horizontal ? s.height() : s.width(); };
    const std::size_t n = boxChildren().size();

    // 1. Children choose their size freely up to the room along the run.
    const BoxConstraints childC = horizontal ? BoxConstraints{0.0, c.maxWidth, 0.0, kInfinity}
                                             : BoxConstraints{0.0, kInfinity, 0.0, c.maxHeight};
    std::vector<QSizeF> sizes(n);
    for (std::size_t i = 0; i < n; ++i) sizes[i] = layoutChildAt(i, childC);

    // 2. Break into runs before an item that would pass the limit.
    struct Run {
        std::size_t first, last;
        double main, cross;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < n; ++i) {
        const double m = mainOf(sizes[i]);
        // With limit 100 and spacing 10, items of 40, 40 and 30 give a run of 90, and the third
        // starts a new run because 130 would not fit. An item longer than the limit still gets a
        // run; the 1e-6 absorbs rounding.
        if (!runs.empty() && runs.back().main + params_.spacing + m <= limit + 1e-6) {
            Run& r = runs.back();
            r.last = i + 1;
            r.main += params_.spacing + m;
            r.cross = std::max(r.cross, crossOf(sizes[i]));
        } else {
            runs.push_back({i, i + 1, m, crossOf(sizes[i])});
        }
    }

    // 3. The box: as long as the limit (or the longest run), as deep as the runs.
    double longest = 0.0, depth = 0.0;
    for (const Run& r : runs) longest = std::max(longest, r.main);
    for (std::size_t r = 0; r < runs.size(); ++r) depth += runs[r].cross + (r ? params_.runSpacing : 0.0);
    // Without a finite limit nothing breaks, so the single run's length decides.
    const double mainExtent = std::isfinite(limit) ? limit : longest;
    const QSizeF size = c.constrain(horizontal ? QSizeF(mainExtent, depth) : QSizeF(depth, mainExtent));
    // Read back from the constrained size, because a minimum above depth leaves spare room for the
    // run alignment.
    const double crossExtent = horizontal ? size.height() : size.width();

    // 4. Place runs (run alignment) and the items in each (alignment, cross alignment).
    auto [at, runGap] = distributeMainAxis(params_.runAlignment, crossExtent - depth, runs.size(), params_.runSpacing);
    for (const Run& r : runs) {
        auto [pos, gap] = distributeMainAxis(params_.alignment, (horizontal ? size.width() : size.height()) - r.main,
                                 r.last - r.first, params_.spacing);
        for (std::size_t i = r.first; i < r.last; ++i) {
            // In a run 50 deep, an item 30 deep has room 20: End shifts it by 20, Center by 10,
            // other values by 0.
            const double room = r.cross - crossOf(sizes[i]);
            const double off = params_.crossAlignment == CrossAxisAlignment::End      ? room
                               : params_.crossAlignment == CrossAxisAlignment::Center ? room / 2.0
                                                                                      : 0.0;
            placeChildAt(i, horizontal ? QPointF(pos, at + off) : QPointF(at + off, pos));
            pos += mainOf(sizes[i]) + gap;
        }
        at += r.cross + runGap;
    }
    return size;
}

}  // namespace qm
