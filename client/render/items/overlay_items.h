#pragma once
// Decorations that sit over or beside a control without changing its layout: a
// badge pinned to the top end corner, and a tooltip shown while the pointer rests.

#include <QPointer>
#include <QTimer>

#include <functional>

#include "parsers/geometry.h"
#include "render/box_item.h"

namespace qm {

// Lays out the content as given and pins the badge (second child) over its top end corner.
class BadgeItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setContent(BoxItem* content, BoxItem* badge);
    // Where the badge's centre goes in the content's box, and a shift from there.
    void setPlacement(const Alignment& alignment, QPointF offset);

protected:
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    Alignment alignment_ = Alignment::topRight;
    QPointF offset_;
};

// A box the size of the screen area it may use; the tooltip bubble lays itself out
// loosely inside its window.
class TooltipBubble final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    BoxConstraints rootConstraints() const override;
};

// Passes layout through; shows `bubble` under the content after the pointer has
// rested on it for the wait time, and hides it when the pointer leaves.
class TooltipItem final : public BoxItem {
    Q_OBJECT
public:
    explicit TooltipItem(QQuickItem* parent = nullptr);
    ~TooltipItem() override;
    void setBubble(TooltipBubble* bubble);
    void setWaitMs(int ms);
    void setVerticalOffset(double offset) { verticalOffset_ = offset; }
    bool bubbleShown() const;

protected:
    void hoverEnterEvent(QHoverEvent* e) override;
    void hoverLeaveEvent(QHoverEvent* e) override;

private:
    void show();
    void hide();
    // Weak: the bubble belongs to the control widget, and both may go in the same
    // deferred delete, in either order.
    QPointer<TooltipBubble> bubble_;
    QTimer wait_;
    double verticalOffset_ = 24.0;
};

}  // namespace qm
