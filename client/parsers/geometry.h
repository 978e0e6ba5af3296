#pragma once
// Geometry value types shared by the parsers, the layout engine and the renderers.
// Plain values: cheap to copy, compared by value, hashable.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <functional>
#include <limits>
#include <algorithm>

namespace qm {

namespace detail {
inline void hashCombine(std::size_t& seed, double v) noexcept {
    seed ^= std::hash<double>{}(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
}  // namespace detail

enum class TextDirection { Ltr, Rtl };

// Space kept free on each side of a box, in logical pixels.
struct EdgeInsets {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
    static constexpr EdgeInsets symmetric(double horizontal, double vertical) {
        return {horizontal, vertical, horizontal, vertical};
    }

    constexpr double horizontal() const { return left + right; }
    constexpr double vertical() const { return top + bottom; }
    constexpr bool isZero() const { return left == 0.0 && top == 0.0 && right == 0.0 && bottom == 0.0; }

    // The rectangle left inside `r` (sizes never go below zero).
    QRectF deflate(const QRectF& r) const {
        return {r.x() + left, r.y() + top, std::max(0.0, r.width() - horizontal()),
                std::max(0.0, r.height() - vertical())};
    }
    QSizeF deflate(const QSizeF& s) const {
        return {std::max(0.0, s.width() - horizontal()), std::max(0.0, s.height() - vertical())};
    }
    QRectF inflate(const QRectF& r) const {
        return {r.x() - left, r.y() - top, r.width() + horizontal(), r.height() + vertical()};
    }
    QSizeF inflate(const QSizeF& s) const { return {s.width() + horizontal(), s.height() + vertical()}; }

    constexpr EdgeInsets operator+(const EdgeInsets& o) const {
        return {left + o.left, top + o.top, right + o.right, bottom + o.bottom};
    }
    bool operator==(const EdgeInsets&) const = default;
    std::size_t hash() const noexcept {
        std::size_t h = 0;
        for (double v : {left, top, right, bottom}) detail::hashCombine(h, v);
        return h;
    }
};

// Insets whose start and end follow the text direction.
struct EdgeInsetsDirectional {
    double start = 0.0;
    double top = 0.0;
    double end = 0.0;
    double bottom = 0.0;

    constexpr EdgeInsets resolve(TextDirection dir) const {
        return dir == TextDirection::Rtl ? EdgeInsets{end, top, start, bottom} : EdgeInsets{start, top, end, bottom};
    }
    bool operator==(const EdgeInsetsDirectional&) const = default;
};

// A point in a box: x and y run from -1 (left/top) to 1 (right/bottom); (0, 0) is the centre.
struct Alignment {
    double x = 0.0;
    double y = 0.0;

    static const Alignment topLeft;
    static const Alignment topCenter;
    static const Alignment topRight;
    static const Alignment centerLeft;
    static const Alignment center;
    static const Alignment centerRight;
    static const Alignment bottomLeft;
    static const Alignment bottomCenter;
    static const Alignment bottomRight;

    // The point this alignment names inside a box of `size` at the origin.
    QPointF alongSize(const QSizeF& size) const {
        return {(x + 1.0) / 2.0 * size.width(), (y + 1.0) / 2.0 * size.height()};
    }
    // Where a child of `child` size goes inside `rect`; the child may overflow it.
    QRectF inscribe(const QSizeF& child, const QRectF& rect) const {
        const double dx = (rect.width() - child.width()) / 2.0;
        const double dy = (rect.height() - child.height()) / 2.0;
        return {rect.x() + dx + x * dx, rect.y() + dy + y * dy, child.width(), child.height()};
    }
    bool operator==(const Alignment&) const = default;
    std::size_t hash() const noexcept {
        std::size_t h = 0;
        detail::hashCombine(h, x);
        detail::hashCombine(h, y);
        return h;
    }
};

inline constexpr Alignment Alignment::topLeft{-1.0, -1.0};
inline constexpr Alignment Alignment::topCenter{0.0, -1.0};
inline constexpr Alignment Alignment::topRight{1.0, -1.0};
inline constexpr Alignment Alignment::centerLeft{-1.0, 0.0};
inline constexpr Alignment Alignment::center{0.0, 0.0};
inline constexpr Alignment Alignment::centerRight{1.0, 0.0};
inline constexpr Alignment Alignment::bottomLeft{-1.0, 1.0};
inline constexpr Alignment Alignment::bottomCenter{0.0, 1.0};
inline constexpr Alignment Alignment::bottomRight{1.0, 1.0};

// The radius of one corner; x and y differ for elliptical corners.
struct Radius {
    double x = 0.0;
    double y = 0.0;

    static constexpr Radius circular(double r) { return {r, r}; }
    static constexpr Radius elliptical(double x, double y) { return {x, y}; }
    constexpr bool isZero() const { return x == 0.0 && y == 0.0; }
    bool operator==(const Radius&) const = default;
};

struct BorderRadius {
    Radius topLeft;
    Radius topRight;
    Radius bottomLeft;
    Radius bottomRight;

    static constexpr BorderRadius all(Radius r) { return {r, r, r, r}; }
    static constexpr BorderRadius circular(double r) { return all(Radius::circular(r)); }
    constexpr bool isZero() const {
        return topLeft.isZero() && topRight.isZero() && bottomLeft.isZero() && bottomRight.isZero();
    }
    constexpr bool isUniform() const {
        return topLeft == topRight && topLeft == bottomLeft && topLeft == bottomRight;
    }
    bool operator==(const BorderRadius&) const = default;
    std::size_t hash() const noexcept {
        std::size_t h = 0;
        for (const Radius& r : {topLeft, topRight, bottomLeft, bottomRight}) {
            detail::hashCombine(h, r.x);
            detail::hashCombine(h, r.y);
        }
        return h;
    }
};

// Minimum and maximum size as a box-constraints property gives them (max may be infinite).
struct SizeLimits {
    double minWidth = 0.0;
    double minHeight = 0.0;
    double maxWidth = std::numeric_limits<double>::infinity();
    double maxHeight = std::numeric_limits<double>::infinity();
    bool operator==(const SizeLimits&) const = default;
};

}  // namespace qm

template <>
struct std::hash<qm::EdgeInsets> {
    std::size_t operator()(const qm::EdgeInsets& v) const noexcept { return v.hash(); }
};
template <>
struct std::hash<qm::Alignment> {
    std::size_t operator()(const qm::Alignment& v) const noexcept { return v.hash(); }
};
template <>
struct std::hash<qm::BorderRadius> {
    std::size_t operator()(const qm::BorderRadius& v) const noexcept { return v.hash(); }
};
