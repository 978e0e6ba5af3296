#include "render/items/layout_items.h"

#include <QWheelEvent>
#include <QtQuick/private/qquickitem_p.h>

#include <algorithm>
#include <cmath>

namespace qm {

void PaddingItem::setPadding(const EdgeInsets& p) {
    if (p == padding_) return;
    padding_ = p;
    markNeedsLayout();
}

QSizeF PaddingItem::performLayout(const BoxConstraints& c) {
    BoxItem* child = boxChild();
    if (!child) return c.constrain({padding_.horizontal(), padding_.vertical()});
    const QSizeF s = child->layout(c.deflate(padding_));
    placeChild(child, {padding_.left, padding_.top});
    return c.constrain(padding_.inflate(s));
}

void AlignItem::setAlignment(const Alignment& a) {
    if (a == alignment_) return;
    alignment_ = a;
    markNeedsLayout();
}

QSizeF AlignItem::performLayout(const BoxConstraints& c) {
    BoxItem* child = boxChild();
    const QSizeF cs = child ? child->layout(c.loosen()) : QSizeF(0, 0);
    const QSizeF size = c.constrain({c.hasBoundedWidth() ? c.maxWidth : cs.width(),
                                     c.hasBoundedHeight() ? c.maxHeight : cs.height()});
    if (child) placeChild(child, alignment_.inscribe(cs, QRectF(QPointF(0, 0), size)).topLeft());
    return size;
}

void ConstrainedItem::setExtra(const BoxConstraints& extra) {
    if (extra == extra_) return;
    extra_ = extra;
    markNeedsLayout();
}

QSizeF ConstrainedItem::performLayout(const BoxConstraints& c) {
    const BoxConstraints inner = extra_.enforce(c);
    BoxItem* child = boxChild();
    if (!child) return inner.smallest();
    const QSizeF s = child->layout(inner);
    placeChild(child, {0, 0});
    return inner.constrain(s);
}

void AspectRatioItem::setRatio(double ratio) {
    if (ratio == ratio_ || !(ratio > 0.0) || !std::isfinite(ratio)) return;
    ratio_ = ratio;
    markNeedsLayout();
}

QSizeF AspectRatioItem::performLayout(const BoxConstraints& c) {
    // Start from the widest allowed width (or the tallest height when width is
    // open), then shrink until both axes fit.
    double w = c.hasBoundedWidth() ? c.maxWidth : (c.hasBoundedHeight() ? c.maxHeight * ratio_ : c.minWidth);
    double h = w / ratio_;
    if (h > c.maxHeight) { h = c.maxHeight; w = h * ratio_; }
    if (w < c.minWidth) { w = c.minWidth; h = w / ratio_; }
    if (h < c.minHeight) { h = c.minHeight; w = h * ratio_; }
    const QSizeF size = c.constrain({w, h});
    if (BoxItem* child = boxChild()) {
        child->layout(BoxConstraints::tight(size));
        placeChild(child, {0, 0});
    }
    return size;
}

void FlexItem::setParams(const FlexParams& p) {
    if (p.axis == params_.axis && p.mainAlignment == params_.mainAlignment &&
        p.crossAlignment == params_.crossAlignment && p.mainSize == params_.mainSize &&
        p.spacing == params_.spacing && p.direction == params_.direction)
        return;
    params_ = p;
    markNeedsLayout();
}

QSizeF FlexItem::performLayout(const BoxConstraints& c) {
    const std::size_t n = boxChildren().size();
    std::vector<FlexChild> specs;
    specs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) specs.push_back(childFlex(i));
    const BoxLayoutResult r =
        layoutFlex(params_, specs, c, [&](std::size_t i, const BoxConstraints& cc) { return layoutChildAt(i, cc); });
    for (std::size_t i = 0; i < n; ++i) placeChildAt(i, r.offsets[i]);
    return r.size;
}

void StackItem::setParams(const StackParams& p) {
    if (p.alignment == params_.alignment && p.fit == params_.fit && p.direction == params_.direction) return;
    params_ = p;
    markNeedsLayout();
}

QSizeF StackItem::performLayout(const BoxConstraints& c) {
    const std::size_t n = boxChildren().size();
    std::vector<StackChild> specs;
    specs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) specs.push_back(childData(i).position);
    const BoxLayoutResult r =
        layoutStack(params_, specs, c, [&](std::size_t i, const BoxConstraints& cc) { return layoutChildAt(i, cc); });
    for (std::size_t i = 0; i < n; ++i) placeChildAt(i, r.offsets[i]);
    return r.size;
}

namespace {
// Boxes this far past the viewport still count as in view: shadows, badges and focus rings
// reach outside their box.
constexpr double kCullMargin = 256.0;

// Drawn where its box is: no rotation, scale or transform that could carry it into view.
bool plainlyPlaced(QQuickItem* item) {
    return item->rotation() == 0.0 && item->scale() == 1.0 && QQuickItemPrivate::get(item)->transforms.isEmpty();
}
// A control's own offset, rotation or scale sits a few wrappers down its chain of single
// children, and may carry it into view from a box that is out of it.
bool drawnAwayFromItsBox(BoxItem* box) {
    for (int depth = 0; box && depth < 8; ++depth) {
        if (!plainlyPlaced(box)) return true;
        box = box->boxChildren().size() == 1 ? box->boxChildren().front() : nullptr;
    }
    return false;
}
}  // namespace

ScrollItem::ScrollItem(QQuickItem* parent) : BoxItem(parent) {
    setClip(true);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOffset(v.toDouble()); });
    setAcceptedMouseButtons(Qt::NoButton);
    setFiltersChildMouseEvents(false);
}

ScrollItem::~ScrollItem() {
    for (const auto& box : culled_)
        if (box) box->setCulled(false);
}

void ScrollItem::setAxis(Axis axis) {
    if (axis == axis_) return;
    axis_ = axis;
    offset_ = 0.0;
    markNeedsLayout();
}

QSizeF ScrollItem::performLayout(const BoxConstraints& c) {
    BoxItem* child = boxChild();
    const bool vertical = axis_ == Axis::Vertical;
    // The content may grow without end along the axis; it starts at the viewport's length.
    BoxConstraints inner = c;
    if (vertical) {
        inner.minHeight = c.hasBoundedHeight() ? c.maxHeight : c.minHeight;
        inner.maxHeight = kInfinity;
    } else {
        inner.minWidth = c.hasBoundedWidth() ? c.maxWidth : c.minWidth;
        inner.maxWidth = kInfinity;
    }
    const QSizeF cs = child ? child->layout(inner) : QSizeF(0, 0);
    const QSizeF size = c.constrain(cs);
    maxExtent_ = std::max(0.0, vertical ? cs.height() - size.height() : cs.width() - size.width());
    offset_ = std::clamp(offset_, 0.0, maxExtent_);
    setSize(size);
    placeContent();
    cull();
    return size;
}

bool ScrollItem::insideLaidOutAlone(BoxItem* boundary) {
    // The cull walk stops at a box wholly in or wholly out of view, so what lies inside such
    // a boundary, which kept its size and place, cannot change what is culled: a clock in a
    // box of fixed size must not walk a long page at every tick.
    if (BoxItem* content = boxChild(); content && boundary) {
        const QRectF r = boundary->mapRectToItem(content, QRectF(QPointF(0, 0), boundary->size()));
        const QRectF seen = seenRect(content);
        if (!r.isEmpty() && (seen.contains(r) || !r.intersects(seen))) return true;
    }
    cullPending_ = true;
    polish();
    return true;
}

void ScrollItem::updatePolish() {
    BoxItem::updatePolish();
    if (cullPending_) cull();
}

// A view of thousands of controls holds glyphs and textures only for the few in view.
void ScrollItem::cull() {
    cullPending_ = false;
    std::vector<BoxItem*> now;
    if (BoxItem* content = boxChild()) collectOutOfView(content, seenRect(content), now);
    std::sort(now.begin(), now.end());
    // Both lists in address order: one pass shows what came into view and culls what left it;
    // a scroll step, which changes a few rows of thousands, makes weak links for those only.
    std::erase_if(culled_, [](const QPointer<BoxItem>& box) { return box.isNull(); });
    std::vector<QPointer<BoxItem>> kept;
    kept.reserve(now.size());
    auto old = culled_.begin();
    for (BoxItem* box : now) {
        for (; old != culled_.end() && old->data() < box; ++old) (*old)->setCulled(false);
        // Culled again even when listed: a move out and back may have shown it meanwhile.
        box->setCulled(true);
        if (old != culled_.end() && old->data() == box) kept.push_back(std::move(*old++));
        else kept.emplace_back(box);
    }
    for (; old != culled_.end(); ++old) (*old)->setCulled(false);
    culled_ = std::move(kept);
}

QRectF ScrollItem::seenRect(const QQuickItem* content) const {
    return QRectF(-content->position(), size()).adjusted(-kCullMargin, -kCullMargin, kCullMargin, kCullMargin);
}

void ScrollItem::collectOutOfView(QQuickItem* item, const QRectF& seen, std::vector<BoxItem*>& out) const {
    for (QQuickItem* child : item->childItems()) {
        auto* box = qobject_cast<BoxItem*>(child);
        // Other items, and boxes that may be drawn away from their place, are left as they are.
        if (!box || box->drawnOutOfView() || !plainlyPlaced(child)) continue;
        const QRectF r(child->position(), child->size());
        if (!r.isEmpty() && !r.intersects(seen)) {
            if (!drawnAwayFromItsBox(box)) out.emplace_back(box);
            continue;
        }
        // Wholly in view, or a scroll of its own that culls its own content.
        if ((!r.isEmpty() && seen.contains(r)) || qobject_cast<ScrollItem*>(child)) continue;
        collectOutOfView(child, seen.translated(-child->position()), out);
    }
}

void ScrollItem::placeContent() {
    if (BoxItem* child = boxChild())
        placeChild(child, axis_ == Axis::Vertical ? QPointF(0, -offset_) : QPointF(-offset_, 0));
}

void ScrollItem::setOffset(double offset) {
    offset = std::clamp(offset, 0.0, maxExtent_);
    if (offset == offset_) return;
    offset_ = offset;
    placeContent();
    cull();
    emit scrolled(offset_);
}

void ScrollItem::scrollTo(double offset, int durationMs, const QEasingCurve& curve) {
    animation_.stop();
    offset = std::clamp(offset, 0.0, maxExtent_);
    if (durationMs < 1) return setOffset(offset);
    animation_.setStartValue(offset_);
    animation_.setEndValue(offset);
    animation_.setDuration(durationMs);
    animation_.setEasingCurve(curve);
    animation_.start();
}

void ScrollItem::reveal(QQuickItem* item, int durationMs, const QEasingCurve& curve) {
    BoxItem* content = boxChild();
    if (!item || !content) return;
    const QRectF r = item->mapRectToItem(content, QRectF(QPointF(0, 0), item->size()));
    const bool vertical = axis_ == Axis::Vertical;
    const double start = vertical ? r.top() : r.left();
    const double end = vertical ? r.bottom() : r.right();
    const double viewport = vertical ? height() : width();
    double target = offset_;
    if (start < offset_) target = start;
    else if (end > offset_ + viewport) target = end - viewport;
    scrollTo(target, durationMs, curve);
}

void ScrollItem::wheelEvent(QWheelEvent* event) {
    animation_.stop();
    const QPoint delta = event->angleDelta();
    // One wheel notch (120) scrolls 50 logical pixels, as desktop lists do.
    const double steps = (axis_ == Axis::Vertical ? (delta.y() ? delta.y() : delta.x()) : (delta.x() ? delta.x() : delta.y())) / 120.0;
    const double before = offset_;
    setOffset(offset_ - steps * 50.0);
    event->setAccepted(offset_ != before);
}

}  // namespace qm
