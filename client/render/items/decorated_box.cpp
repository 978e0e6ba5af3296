#include "render/items/decorated_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGRectangleNode>

#include <cmath>

#include "render/items/paint_support.h"

namespace qm {

DecoratedBoxItem::DecoratedBoxItem(QQuickItem* parent) : BoxItem(parent) {
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::NoButton);
}

void DecoratedBoxItem::setBoxPaint(const BoxPaint& paint) {
    if (paint == paint_) return;
    paint_ = paint;
    dirtyPaint_ = true;
    update();
}

void DecoratedBoxItem::setPadding(const EdgeInsets& padding) {
    if (padding == padding_) return;
    padding_ = padding;
    markNeedsLayout();
}

void DecoratedBoxItem::setChildAlignment(std::optional<Alignment> alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    markNeedsLayout();
}

void DecoratedBoxItem::setClipChildren(bool clip) { setClip(clip); }

void DecoratedBoxItem::setOnClick(std::function<void()> onClick) {
    onClick_ = std::move(onClick);
    setAcceptedMouseButtons(onClick_ || onPress_ ? Qt::LeftButton : Qt::NoButton);
    if (onClick_) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
}

void DecoratedBoxItem::setOnPress(std::function<void(QPointF, QPointF)> onPress) {
    onPress_ = std::move(onPress);
    setAcceptedMouseButtons(onClick_ || onPress_ ? Qt::LeftButton : Qt::NoButton);
}

void DecoratedBoxItem::setOnHover(std::function<void(bool)> onHover) {
    onHover_ = std::move(onHover);
    setAcceptHoverEvents(static_cast<bool>(onHover_));
}

QSizeF DecoratedBoxItem::performLayout(const BoxConstraints& c) {
    BoxItem* child = boxChild();
    const BoxConstraints inner = c.deflate(padding_);
    if (!child) return c.biggest();
    if (!alignment_) {
        const QSizeF s = child->layout(inner);
        placeChild(child, {padding_.left, padding_.top});
        return c.constrain(padding_.inflate(s));
    }
    // Aligned content: the box takes the room it has (the child's size on an open axis).
    const QSizeF cs = child->layout(inner.loosen());
    const QSizeF size = c.constrain({c.hasBoundedWidth() ? c.maxWidth : cs.width() + padding_.horizontal(),
                                     c.hasBoundedHeight() ? c.maxHeight : cs.height() + padding_.vertical()});
    const QRectF content = padding_.deflate(QRectF(QPointF(0, 0), size));
    placeChild(child, alignment_->inscribe(cs, content).topLeft());
    return size;
}

void DecoratedBoxItem::sizeLaidOut(const QSizeF&) {
    dirtyPaint_ = true;
    update();
}

QImage DecoratedBoxItem::paintImage(qreal dpr) const {
    const QSize px(std::max(1, static_cast<int>(std::ceil(width() * dpr))),
                   std::max(1, static_cast<int>(std::ceil(height() * dpr))));
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, width(), height());
    const QPainterPath outer = roundedPath(r, paint_.radius, paint_.circle);
    if (paint_.color.isValid()) p.fillPath(outer, paint_.color);
    if (paint_.hasBorder()) {
        const auto& b = paint_.border;
        const bool uniform = b[0] == b[1] && b[1] == b[2] && b[2] == b[3];
        if (uniform) {
            // The border lies inside the box: fill the ring between the outer and inner outlines.
            const double w = b[0].width;
            BorderRadius inner = paint_.radius;
            for (Radius* rad : {&inner.topLeft, &inner.topRight, &inner.bottomLeft, &inner.bottomRight})
                *rad = {std::max(0.0, rad->x - w), std::max(0.0, rad->y - w)};
            const QPainterPath ring =
                outer.subtracted(roundedPath(r.adjusted(w, w, -w, -w), inner, paint_.circle));
            p.fillPath(ring, b[0].color);
        } else {
            // Sides of different looks: each side is a band along its edge.
            p.setClipPath(outer);
            p.fillRect(QRectF(0, 0, b[0].width, r.height()), b[0].color);
            p.fillRect(QRectF(0, 0, r.width(), b[1].width), b[1].color);
            p.fillRect(QRectF(r.width() - b[2].width, 0, b[2].width, r.height()), b[2].color);
            p.fillRect(QRectF(0, r.height() - b[3].width, r.width(), b[3].width), b[3].color);
        }
    }
    return img;
}

QSGNode* DecoratedBoxItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (paint_.isEmpty() || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    const bool plain = !paint_.hasBorder() && !paint_.circle && paint_.radius.isZero();
    // A node of the wrong kind (the look changed between plain and painted) is replaced.
    if (old && plain != (dynamic_cast<QSGRectangleNode*>(old) != nullptr)) {
        delete old;
        old = nullptr;
    }
    if (plain) {
        auto* node = static_cast<QSGRectangleNode*>(old);
        if (!node) node = window()->createRectangleNode();
        node->setRect(QRectF(0, 0, width(), height()));
        node->setColor(paint_.color);
        dirtyPaint_ = false;
        return node;
    }
    if (!dirtyPaint_ && old) return old;
    dirtyPaint_ = false;
    return imageNode(this, old, paintImage(dprOf(this)), size());
}

void DecoratedBoxItem::mousePressEvent(QMouseEvent* e) {
    e->setAccepted(onClick_ || onPress_);
    if (auto handler = onPress_) handler(e->position(), e->scenePosition());
}

void DecoratedBoxItem::mouseReleaseEvent(QMouseEvent* e) {
    if (!onClick_) return e->setAccepted(static_cast<bool>(onPress_));
    e->accept();
    if (contains(e->position())) {
        // The handler may rebuild (and so release) this box; keep the callback alive for the call.
        auto handler = onClick_;
        handler();
    }
}

void DecoratedBoxItem::hoverEnterEvent(QHoverEvent*) {
    if (onHover_) onHover_(true);
}

void DecoratedBoxItem::hoverLeaveEvent(QHoverEvent*) {
    if (onHover_) onHover_(false);
}

}  // namespace qm
