#pragma once
// The constraints a parent gives a child in one layout pass: the child picks a
// size inside [min, max] on each axis. Plain value; equal constraints give equal
// sizes, which is what lets a box reuse its last layout.

#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "parsers/geometry.h"

namespace qm {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct BoxConstraints {
    double minWidth = 0.0;
    double maxWidth = kInfinity;
    double minHeight = 0.0;
    double maxHeight = kInfinity;

    // A constructor, not only aggregate initialisation, so BoxConstraints(a, b, c, d) also
    // compiles where parenthesised aggregates are not supported (clang 14).
    constexpr BoxConstraints() = default;
    constexpr BoxConstraints(double minW, double maxW, double minH, double maxH)
        : minWidth(minW), maxWidth(maxW), minHeight(minH), maxHeight(maxH) {}

    // Exactly this size.
    static BoxConstraints tight(QSizeF s) { return {s.width(), s.width(), s.height(), s.height()}; }
    // Anything from zero up to this size.
    static BoxConstraints loose(QSizeF s) { return {0.0, s.width(), 0.0, s.height()}; }
    // No limits at all; what a scroll view gives along its axis.
    static BoxConstraints unbounded() { return {}; }
    // Tight on the given axes only (an absent axis stays 0..infinity).
    static BoxConstraints tightFor(std::optional<double> width, std::optional<double> height) {
        BoxConstraints c;
        if (width) c.minWidth = c.maxWidth = *width;
        if (height) c.minHeight = c.maxHeight = *height;
        return c;
    }

    bool hasBoundedWidth() const { return std::isfinite(maxWidth); }
    bool hasBoundedHeight() const { return std::isfinite(maxHeight); }
    bool isTight() const { return minWidth >= maxWidth && minHeight >= maxHeight; }
    QSizeF smallest() const { return constrain({0.0, 0.0}); }
    // The largest size, with an unbounded axis falling back to its minimum.
    QSizeF biggest() const {
        return {hasBoundedWidth() ? maxWidth : minWidth, hasBoundedHeight() ? maxHeight : minHeight};
    }

    double constrainWidth(double w) const { return std::clamp(w, minWidth, std::max(minWidth, maxWidth)); }
    double constrainHeight(double h) const { return std::clamp(h, minHeight, std::max(minHeight, maxHeight)); }
    // The size inside these constraints nearest to `s`.
    QSizeF constrain(QSizeF s) const { return {constrainWidth(s.width()), constrainHeight(s.height())}; }

    // Zero minimums, same maximums: the child may be smaller than the parent.
    BoxConstraints loosen() const { return {0.0, maxWidth, 0.0, maxHeight}; }
    // These constraints squeezed into `other` (other wins where they disagree).
    BoxConstraints enforce(const BoxConstraints& o) const {
        return {std::clamp(minWidth, o.minWidth, o.maxWidth), std::clamp(maxWidth, o.minWidth, o.maxWidth),
                std::clamp(minHeight, o.minHeight, o.maxHeight), std::clamp(maxHeight, o.minHeight, o.maxHeight)};
    }
    // Room left after taking `insets` away on each side (never below zero).
    BoxConstraints deflate(const EdgeInsets& insets) const {
        const double h = insets.horizontal();
        const double v = insets.vertical();
        const double minW = std::max(0.0, minWidth - h);
        const double minH = std::max(0.0, minHeight - v);
        return {minW, std::max(minW, maxWidth - h), minH, std::max(minH, maxHeight - v)};
    }

    bool operator==(const BoxConstraints&) const = default;
    std::size_t hash() const noexcept {
        std::size_t h = 0;
        for (double v : {minWidth, maxWidth, minHeight, maxHeight}) detail::hashCombine(h, v);
        return h;
    }
    std::string toString() const;
};

}  // namespace qm

template <>
struct std::hash<qm::BoxConstraints> {
    std::size_t operator()(const qm::BoxConstraints& c) const noexcept { return c.hash(); }
};
