#pragma once
// The keyboard-focus indicator of Material 3: a ring of `kWidth` in the theme's secondary
// colour, `kGap` outside the shape it marks, following the shape's corners. Hover and
// press stay state layers; the ring is what tells a keyboard user where focus is.
//
// A focusable item owns one as its last (topmost) box child, calls `surround` from its
// layout with the rectangle of the shape in its own coordinates, and `focusChanged` from
// its focusInEvent and focusOutEvent.

#include "render/items/decorated_box.h"

namespace qm {

class FocusRingItem final : public DecoratedBoxItem {
public:
    static constexpr double kWidth = 3.0;
    static constexpr double kGap = 2.0;

    explicit FocusRingItem(QQuickItem* parent = nullptr);

    void setColor(const QColor& color);
    // Lays the ring out around `shape` (in the parent's coordinates) with the shape's corners.
    void surround(const QRectF& shape, const BorderRadius& radius, bool circle);
    // Shows the ring for focus that came by keyboard or from the app, hides it when focus
    // leaves, and brings it back when the window is activated again.
    void focusChanged(bool focused, Qt::FocusReason reason);
    void setShown(bool shown);
    bool shown() const { return shown_; }

private:
    void apply();
    QColor color_ = QColor(0x62, 0x5b, 0x71);  // Material 3 baseline secondary
    BorderRadius radius_;
    bool circle_ = false;
    bool shown_ = false;
    bool wanted_ = false;  // the last focus came by keyboard
};

// Whether focus that arrived for `reason` is shown with a ring: keyboard moves and
// requests from the app are, a click is not (the pointer already shows where it is).
bool showsFocusRing(Qt::FocusReason reason);

}  // namespace qm
