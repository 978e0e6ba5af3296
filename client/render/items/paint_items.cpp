#include "render/items/paint_items.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QTextLayout>

#include <cmath>

namespace qm {

namespace {

qreal dprOf(const QQuickItem* item) { return item->window() ? item->window()->effectiveDevicePixelRatio() : 1.0; }

QSGNode* imageNode(QQuickItem* item, QSGNode* old, const QImage& image, const QSizeF& size) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) {
        node = item->window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(item->window()->createTextureFromImage(image, QQuickWindow::TextureHasAlphaChannel));
    node->setRect(QRectF(QPointF(0, 0), size));
    return node;
}

QPainterPath roundedPath(const QRectF& r, const BorderRadius& br, bool circle) {
    QPainterPath path;
    if (circle) {
        const double d = std::min(r.width(), r.height());
        path.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        return path;
    }
    // Corners never overlap: each radius is limited to half the side it sits on.
    auto lim = [&](Radius rad) { return Radius{std::min(rad.x, r.width() / 2), std::min(rad.y, r.height() / 2)}; };
    const Radius tl = lim(br.topLeft), tr = lim(br.topRight), bl = lim(br.bottomLeft), bre = lim(br.bottomRight);
    path.moveTo(r.left() + tl.x, r.top());
    path.lineTo(r.right() - tr.x, r.top());
    path.arcTo(QRectF(r.right() - 2 * tr.x, r.top(), 2 * tr.x, 2 * tr.y), 90, -90);
    path.lineTo(r.right(), r.bottom() - bre.y);
    path.arcTo(QRectF(r.right() - 2 * bre.x, r.bottom() - 2 * bre.y, 2 * bre.x, 2 * bre.y), 0, -90);
    path.lineTo(r.left() + bl.x, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl.y, 2 * bl.x, 2 * bl.y), 270, -90);
    path.lineTo(r.left(), r.top() + tl.y);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl.x, 2 * tl.y), 180, -90);
    path.closeSubpath();
    return path;
}

}  // namespace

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

TextItem::TextItem(QQuickItem* parent) : BoxItem(parent), layout_(std::make_unique<QTextLayout>()) {
    setFlag(ItemHasContents, true);
}

TextItem::~TextItem() = default;

void TextItem::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    layoutWidth_ = -1.0;
    dirtyPaint_ = true;
    markNeedsLayout();
    update();
}

void TextItem::setStyle(const TextStyleSpec& style) {
    if (style == style_) return;
    style_ = style;
    layoutWidth_ = -1.0;
    dirtyPaint_ = true;
    markNeedsLayout();
    update();
}

void TextItem::setAlignment(Qt::Alignment align) {
    if (align == align_) return;
    align_ = align;
    layoutWidth_ = -1.0;
    dirtyPaint_ = true;
    update();
}

void TextItem::setMaxLines(std::optional<int> lines) {
    if (lines == maxLines_) return;
    maxLines_ = lines;
    layoutWidth_ = -1.0;
    markNeedsLayout();
}

QFont TextItem::font() const {
    QFont f;
    if (!style_.family.isEmpty()) f.setFamily(style_.family);
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(style_.size))));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(style_.weight, 100, 900)));
    f.setItalic(style_.italic);
    return f;
}

void TextItem::relayoutText(double width) {
    if (width == layoutWidth_) return;
    layoutWidth_ = width;
    layout_->setText(text_);
    layout_->setFont(font());
    QTextOption opt(align_);
    opt.setWrapMode(std::isfinite(width) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout_->setTextOption(opt);
    layout_->beginLayout();
    double y = 0.0;
    double maxW = 0.0;
    int lines = 0;
    const double lineWidth = std::isfinite(width) ? width : 1e7;
    for (;;) {
        if (maxLines_ && lines >= *maxLines_) break;
        QTextLine line = layout_->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        maxW = std::max(maxW, line.naturalTextWidth());
        ++lines;
    }
    layout_->endLayout();
    textSize_ = QSizeF(std::ceil(maxW), std::ceil(y));
}

QSizeF TextItem::performLayout(const BoxConstraints& c) {
    relayoutText(c.hasBoundedWidth() ? c.maxWidth : kInfinity);
    return c.constrain(textSize_);
}

void TextItem::sizeLaidOut(const QSizeF&) {
    dirtyPaint_ = true;
    update();
}

QSGNode* TextItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (text_.isEmpty() || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    if (!dirtyPaint_ && old) return old;
    dirtyPaint_ = false;
    // Lines were broken for the width we were given; aligned text needs the final width.
    if (align_ != Qt::AlignLeft) {
        layoutWidth_ = -1.0;
        relayoutText(width());
    }
    const qreal dpr = dprOf(this);
    QImage img(QSize(std::max(1, static_cast<int>(std::ceil(width() * dpr))),
                     std::max(1, static_cast<int>(std::ceil(height() * dpr)))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(style_.color);
        layout_->draw(&p, QPointF(0, 0));
    }
    return imageNode(this, old, img, size());
}

}  // namespace qm
