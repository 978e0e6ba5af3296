#include "controls/layout_painted.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>

namespace qm {

PaintedBox::PaintedBox(QQuickItem* parent) : BoxItem(parent) { setFlag(ItemHasContents, true); }

void PaintedBox::repaint() {
    dirty_ = true;
    update();
}

void PaintedBox::sizeLaidOut(const QSizeF&) { repaint(); }

QSGNode* PaintedBox::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (width() <= 0 || height() <= 0 || !window()) {
        delete old;
        return nullptr;
    }
    if (!dirty_ && old) return old;
    dirty_ = false;
    const qreal dpr = window()->effectiveDevicePixelRatio();
    QImage img(QSize(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, size());
    }
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) node = window()->createImageNode();
    node->setOwnsTexture(true);
    node->setTexture(window()->createTextureFromImage(img));
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}

QPainterPath roundedPath(const QRectF& r, const BorderRadius& radius) {
    QPainterPath path;
    const auto clampR = [&](double v) { return std::clamp(v, 0.0, std::min(r.width(), r.height()) / 2.0); };
    const double tl = clampR(radius.topLeft.x), tr = clampR(radius.topRight.x);
    const double bl = clampR(radius.bottomLeft.x), br = clampR(radius.bottomRight.x);
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + tr);
    path.lineTo(r.right(), r.bottom() - br);
    path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
    path.lineTo(r.left() + bl, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
    path.lineTo(r.left(), r.top() + tl);
    path.quadTo(r.left(), r.top(), r.left() + tl, r.top());
    path.closeSubpath();
    return path;
}

}  // namespace qm
