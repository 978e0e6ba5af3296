/*
 * Draws the focus ring as a box that has only a border, and decides from the focus reason whether
 * it shows. `surround` lays out and places the box on each call, while a changed colour, corner or
 * circle flag goes through `apply`, which rebuilds the whole paint.
 */
#include "render/items/focus_ring.h"

namespace qm {

namespace {
constexpr double kOutset = FocusRingItem::kWidth + FocusRingItem::kGap;

// A square corner stays square; a radius of 8 becomes 13.
Radius grown(const Radius& r) { return r.isZero() ? r : Radius::elliptical(r.x + kOutset, r.y + kOutset); }
}  // namespace

FocusRingItem::FocusRingItem(QQuickItem* parent) : DecoratedBoxItem(parent) {
    setVisible(false);
    setAcceptedMouseButtons(Qt::NoButton);
}

void FocusRingItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    apply();
}

void FocusRingItem::surround(const QRectF& shape, const BorderRadius& radius, bool circle) {
    // A 40 by 20 shape at (0, 0) gets a 50 by 30 ring at (-5, -5).
    const QRectF ring = shape.adjusted(-kOutset, -kOutset, kOutset, kOutset);
    layout(BoxConstraints::tight(ring.size()));
    setPosition(ring.topLeft());
    // The ring's corners are the shape's, grown by the distance between them.
    const BorderRadius r{grown(radius.topLeft), grown(radius.topRight), grown(radius.bottomLeft),
                         grown(radius.bottomRight)};
    if (r == radius_ && circle == circle_) return;
    radius_ = r;
    circle_ = circle;
    apply();
}

void FocusRingItem::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    setVisible(shown);
}

void FocusRingItem::focusChanged(bool focused, Qt::FocusReason reason) {
    // Window activation doesn't tell how focus first came, so the earlier answer stands: a clicked
    // item stays without a ring after switching windows and back.
    if (focused && reason != Qt::ActiveWindowFocusReason) wanted_ = showsFocusRing(reason);
    setShown(focused && wanted_);
}

void FocusRingItem::apply() {
    BoxPaint paint;
    paint.radius = radius_;
    paint.circle = circle_;
    paint.border.fill(BorderSidePaint{color_, kWidth});
    setBoxPaint(paint);
}

bool showsFocusRing(Qt::FocusReason reason) {
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        return true;
    default:
        return false;
    }
}

}  // namespace qm
