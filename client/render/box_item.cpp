#include "render/box_item.h"

#include <QPointer>
#include <QQuickWindow>
#include <QtQuick/private/qquickitem_p.h>

#include <algorithm>
#include <cmath>

#include "render/guard.h"

namespace qm {

BoxItem::BoxItem(QQuickItem* parent) : QQuickItem(parent) {}

BoxItem::~BoxItem() {
    // Children that are still ours die with us through QObject; only clear our list.
    children_.clear();
}

BoxItem* BoxItem::parentBox() const { return qobject_cast<BoxItem*>(parentItem()); }

QSizeF BoxItem::layout(const BoxConstraints& c) {
    if (!needsLayout_ && c == constraints_) return size_;
    constraints_ = c;
    ++layoutRuns_;
    // A box that fails to lay out takes the least room; its control shows the error.
    QSizeF measured = c.smallest();
    guardBoundary(this, "layout", [&] { measured = performLayout(c); });
    // So does one that asks for a size no window can have.
    if (!std::isfinite(measured.width()) || !std::isfinite(measured.height())) measured = c.smallest();
    QSizeF s = c.constrain(measured);
    // Constraints from an infinite "width" cannot be met; the box stays empty on that axis.
    if (!std::isfinite(s.width())) s.setWidth(0.0);
    if (!std::isfinite(s.height())) s.setHeight(0.0);
    needsLayout_ = false;
    const bool changed = s != size_;
    size_ = s;
    setSize(s);
    if (changed) sizeLaidOut(s);
    return s;
}

namespace {
std::vector<QPointer<BoxItem>>& offscreenPending() {
    static std::vector<QPointer<BoxItem>> pending;
    return pending;
}
}  // namespace

void BoxItem::flushLayouts() {
    auto pending = std::move(offscreenPending());
    offscreenPending().clear();
    for (const auto& box : pending)
        if (box && box->needsLayout_ && !box->window()) box->updatePolish();
}

bool BoxItem::isRelayoutBoundary() const {
    // Tight constraints fix the size, so a change inside cannot move anything outside.
    return layoutRuns_ > 0 && constraints_.isTight();
}

void BoxItem::markNeedsLayout() {
    BoxItem* box = this;
    for (;;) {
        box->needsLayout_ = true;
        BoxItem* parent = box->parentBox();
        if (parent && box->indexInParent_ < parent->children_.size() &&
            parent->children_[box->indexInParent_] == box)
            parent->childStates_[box->indexInParent_].dirty = true;
        if (!parent || box->isRelayoutBoundary()) {
            box->polish();
            // Off screen there is no polish step; flushLayouts() stands in for it.
            if (!box->window()) offscreenPending().emplace_back(box);
            return;
        }
        box = parent;
    }
}

void BoxItem::setBoxChildren(std::vector<BoxItem*> children) {
    if (children == children_) return;
    children_ = std::move(children);
    childStates_.assign(children_.size(), ChildState{});
    BoxItem* previous = nullptr;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        BoxItem* child = children_[i];
        child->indexInParent_ = i;
        childStates_[i].flex = {child->parentData().flex, child->parentData().fit};
        if (child->parentItem() != this) child->setParentItem(this);
        // Paint order follows list order; stackAfter is cheap when already in place.
        if (previous) child->stackAfter(previous);
        previous = child;
    }
    markNeedsLayout();
}

const BoxItem::ParentData& BoxItem::noParentData() {
    static const ParentData none;
    return none;
}

void BoxItem::setParentData(const ParentData& data) {
    if (data == parentData()) return;
    if (data == noParentData()) parentData_.reset();
    else if (parentData_) *parentData_ = data;
    else parentData_ = std::make_unique<ParentData>(data);
    BoxItem* p = parentBox();
    if (!p) return;
    if (indexInParent_ < p->children_.size() && p->children_[indexInParent_] == this)
        p->childStates_[indexInParent_].flex = {data.flex, data.fit};
    p->markNeedsLayout();
}

QSizeF BoxItem::layoutChildAt(std::size_t i, const BoxConstraints& c) {
    ChildState& st = childStates_[i];
    if (!st.dirty && st.constraints == c) return st.size;
    st.size = children_[i]->layout(c);
    st.constraints = c;
    st.dirty = false;
    return st.size;
}

namespace {
// A place computed from a size no window can have (centring in an infinite box) is not a
// place: the renderer would read pixels from nowhere. Such a box sits at the origin.
QPointF finitePlace(QPointF p) {
    return {std::isfinite(p.x()) ? p.x() : 0.0, std::isfinite(p.y()) ? p.y() : 0.0};
}
}  // namespace

void BoxItem::placeChildAt(std::size_t i, QPointF position) {
    position = finitePlace(position);
    ChildState& st = childStates_[i];
    if (st.position == position) return;
    st.position = position;
    children_[i]->setPosition(position);
}

QSizeF BoxItem::performLayout(const BoxConstraints& c) {
    BoxItem* child = boxChild();
    if (!child) return c.smallest();
    const QSizeF s = child->layout(c);
    placeChild(child, {0, 0});
    return s;
}

void BoxItem::sizeLaidOut(const QSizeF&) {}

void BoxItem::placeChild(BoxItem* child, QPointF position) { child->setPosition(finitePlace(position)); }

BoxConstraints BoxItem::rootConstraints() const {
    const QQuickItem* p = parentItem();
    return BoxConstraints::tight(p ? p->size() : size());
}

void BoxItem::updatePolish() {
    guardBoundary(this, "polish", [this] {
        if (!parentBox()) {
            layout(rootConstraints());
        } else if (needsLayout_ && isRelayoutBoundary()) {
            // Lays out again under the same constraints; the size stays, so the parent need not know.
            const BoxConstraints c = constraints_;
            needsLayout_ = true;
            layout(c);
            // What moved inside may have come into a scrolling ancestor's view.
            for (QQuickItem* p = parentItem(); p; p = p->parentItem())
                if (auto* box = qobject_cast<BoxItem*>(p); box && box->insideLaidOutAlone(this)) break;
        }
    });
}

bool BoxItem::outOfView() const {
    for (const QQuickItem* p = this; p; p = p->parentItem()) {
        if (auto* box = qobject_cast<const BoxItem*>(p); box && box->drawnOutOfView_) return false;
        if (QQuickItemPrivate::get(p)->culled) return true;
    }
    return false;
}

void BoxItem::tellOutOfViewChanged(QQuickItem* item) {
    if (auto* box = qobject_cast<BoxItem*>(item)) {
        // Whatever is inside a box drawn out of view stays drawn.
        if (box->drawnOutOfView_) return;
        guardBoundary(box, "cull", [box] { box->outOfViewChanged(); });
    }
    for (QQuickItem* child : item->childItems()) tellOutOfViewChanged(child);
}

void BoxItem::setCulled(bool culled) {
    QQuickItemPrivate* d = QQuickItemPrivate::get(this);
    if (d->culled == culled) return;
    d->setCulled(culled);
    tellOutOfViewChanged(this);
}

void BoxItem::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change != ItemParentHasChanged && change != ItemSceneChange) return;
    // Culled for where it was; where it is now, its new scroll decides.
    if (change == ItemParentHasChanged) setCulled(false);
    if (!parentBox()) {
        // A box that became a top box (or moved to a window) must lay itself out again.
        needsLayout_ = true;
        polish();
    } else if (needsLayout_ && window()) {
        // Flagged while out of any window, where no polish runs: flag the path again now
        // that one can. A clean box stays clean; its parent keeps its place and size, and a
        // flag no parent asked for would never be cleared.
        markNeedsLayout();
    }
}

}  // namespace qm
