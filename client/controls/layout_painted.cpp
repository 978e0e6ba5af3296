/*
 * Paints a box into an image shown by its scene graph node; repaint and sizeLaidOut mark it stale,
 * and updatePaintNode draws it again.
 */
#include "controls/layout_painted.h"

#include <QSGNode>

#include "render/items/paint_support.h"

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
    // With no old node the image is drawn even when dirty_ is clear.
    if (!dirty_ && old) return old;
    dirty_ = false;
    QImage img = transparentImage(size(), dprOf(this));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, size());
    }
    return imageNode(this, old, img, size());
}

}  // namespace qm
