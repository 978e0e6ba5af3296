/*
 * Places a badge over its content and runs a tooltip's life. The badge is laid out after the
 * content and adds nothing to the reported size. For the tooltip, hover starts a one-shot timer
 * whose timeout calls `show`, which hangs the bubble under the window's root item; leaving,
 * swapping the bubble or destruction calls `hide`, which detaches it again.
 */
#include "render/items/overlay_items.h"

#include <QQuickWindow>

#include <algorithm>

namespace qm {

void BadgeItem::setContent(BoxItem* content, BoxItem* badge) { setBoxChildren({content, badge}); }

void BadgeItem::setPlacement(const Alignment& alignment, QPointF offset) {
    if (alignment == alignment_ && offset == offset_) return;
    alignment_ = alignment;
    offset_ = offset;
    markNeedsLayout();
}

QSizeF BadgeItem::performLayout(const BoxConstraints& c) {
    const auto& kids = boxChildren();
    if (kids.empty()) return c.smallest();
    const QSizeF size = kids[0]->layout(c);
    placeChild(kids[0], {0, 0});
    if (kids.size() > 1) {
        const QSizeF badge = kids[1]->layout(BoxConstraints::unbounded());
        const QPointF centre = alignment_.alongSize(size) + offset_;
        // With its centre at (40, 0), a 16 by 16 badge goes to (32, -8), partly outside the
        // content.
        placeChild(kids[1], centre - QPointF(badge.width() / 2, badge.height() / 2));
    }
    return size;
}

BoxConstraints TooltipBubble::rootConstraints() const {
    const QQuickItem* p = parentItem();
    const double w = p ? p->width() : 300.0;
    // Leaves the 8 pixels on each side that `show` keeps free: a parent 600 wide allows 584.
    return {0.0, std::max(0.0, w - 16.0), 0.0, kInfinity};
}

TooltipItem::TooltipItem(QQuickItem* parent) : BoxItem(parent) {
    setAcceptHoverEvents(true);
    wait_.setSingleShot(true);
    wait_.setInterval(800);
    connect(&wait_, &QTimer::timeout, this, &TooltipItem::show);
}

TooltipItem::~TooltipItem() { hide(); }

void TooltipItem::setBubble(TooltipBubble* bubble) {
    if (bubble == bubble_) return;
    hide();
    bubble_ = bubble;
    if (bubble_) bubble_->setVisible(false);
}

void TooltipItem::setWaitMs(int ms) { wait_.setInterval(std::max(0, ms)); }

bool TooltipItem::bubbleShown() const { return bubble_ && bubble_->isVisible() && bubble_->parentItem(); }

void TooltipItem::hoverEnterEvent(QHoverEvent* e) {
    e->ignore();
    wait_.start();
}

void TooltipItem::hoverLeaveEvent(QHoverEvent* e) {
    e->ignore();
    wait_.stop();
    hide();
}

void TooltipItem::show() {
    if (!bubble_ || !window()) return;
    // The bubble lives at window level so nothing clips it; it stays owned by the control.
    QQuickItem* top = window()->contentItem();
    // Must come before the layout below, since `rootConstraints` reads the parent's width.
    bubble_->setParentItem(top);
    bubble_->setZ(1e6);
    const QSizeF s = bubble_->layout(bubble_->rootConstraints());
    const QPointF centre = mapToItem(top, QPointF(width() / 2, height() / 2));
    // The inner max keeps the upper bound from falling below 8, which `std::clamp` requires: a
    // window 10 wide gives x = 8.
    const double x = std::clamp(centre.x() - s.width() / 2, 8.0, std::max(8.0, top->width() - s.width() - 8.0));
    double y = centre.y() + verticalOffset_;
    // No room below: show it above instead.
    if (y + s.height() > top->height()) y = centre.y() - verticalOffset_ - s.height();
    bubble_->setPosition({x, y});
    bubble_->setVisible(true);
}

void TooltipItem::hide() {
    if (!bubble_) return;
    bubble_->setVisible(false);
    bubble_->setParentItem(nullptr);
}

}  // namespace qm
