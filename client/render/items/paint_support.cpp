/*
 * Carries QPainter output to the scene graph: transparentImage makes the canvas, the caller paints
 * on it, and imageNode uploads it as a texture on one node. The image stores the ratio it was
 * really made at, so callers draw in logical units even when the resolution was lowered.
 * roundedPath only builds geometry and needs no item or window.
 */
#include "render/items/paint_support.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>

namespace qm {

qreal dprOf(const QQuickItem* item) { return item->window() ? item->window()->effectiveDevicePixelRatio() : 1.0; }

QSGNode* imageNode(QQuickItem* item, QSGNode* old, const QImage& image, const QSizeF& size) {
    return imageNode(item, old, image, QRectF(QPointF(0, 0), size));
}

QSGNode* imageNode(QQuickItem* item, QSGNode* old, const QImage& image, const QRectF& rect) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) {
        node = item->window()->createImageNode();
        // Because the node owns its texture, setTexture below frees the previous one on each
        // repaint.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(item->window()->createTextureFromImage(image, QQuickWindow::TextureHasAlphaChannel));
    node->setRect(rect);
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
    // In a 100x40 box a radius of 30 becomes 30 across and 20 down, so the corner turns
    // elliptical.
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

QImage transparentImage(const QSizeF& size, qreal dpr) {
    // A box is as large as a backend makes it: past a large texture's worth of pixels it
    // is painted at a lower resolution (and stretched) instead of allocating gigabytes.
    constexpr double kMaxPixels = 4096.0 * 4096.0;
    constexpr double kMaxSide = 16384.0;
    // A size that is not finite counts as zero, since it could not be converted to whole pixels.
    const double w = std::isfinite(size.width()) ? std::max(0.0, size.width()) : 0.0;
    const double h = std::isfinite(size.height()) ? std::max(0.0, size.height()) : 0.0;
    double scale = dpr;
    // For example, 10000x10000 at ratio 2 drops to a scale of 0.4096, about 4096 pixels a side.
    if (w * h * scale * scale > kMaxPixels) scale = std::sqrt(kMaxPixels / (w * h));
    // Long thin boxes pass the area limit, so the side has its own: 100000x10 at ratio 1 gets
    // scale 0.16384.
    if (std::max(w, h) * scale > kMaxSide) scale = kMaxSide / std::max(w, h);
    QImage img(QSize(static_cast<int>(std::ceil(w * scale)), static_cast<int>(std::ceil(h * scale))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised pixels, so it must be cleared before painting.
    img.fill(Qt::transparent);
    return img;
}

}  // namespace qm
