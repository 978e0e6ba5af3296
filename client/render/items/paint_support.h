#pragma once
// Small drawing helpers shared by the items that paint with QPainter into a
// texture and show it as one image node.

#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include "parsers/geometry.h"

class QQuickItem;
class QSGNode;

namespace qm {

// The device pixel ratio the item is drawn at (1 before it has a window).
qreal dprOf(const QQuickItem* item);

// Shows `image` in `old` (an image node made by this function) or in a new one,
// stretched over `size`. The node owns its texture.
QSGNode* imageNode(QQuickItem* item, QSGNode* old, const QImage& image, const QSizeF& size);
// The same, stretched over `rect` of the item.
QSGNode* imageNode(QQuickItem* item, QSGNode* old, const QImage& image, const QRectF& rect);

// A transparent image of `size` logical pixels at `dpr`, ready for a QPainter.
QImage transparentImage(const QSizeF& size, qreal dpr);

// A rounded rectangle with elliptical corners, each radius kept within half the
// side it sits on; with `circle`, the largest centred circle instead.
QPainterPath roundedPath(const QRectF& r, const BorderRadius& radius, bool circle = false);

}  // namespace qm
