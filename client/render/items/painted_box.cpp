#include "render/items/painted_box.h"

#include <QSGImageNode>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {
// Drawing that reaches farther outside the box than this is cut off: a stroke a backend
// made a billion pixels wide would otherwise repaint the largest texture every frame.
constexpr double kMaxOverflow = 256.0;
}  // namespace

PaintedBox::PaintedBox(QQuickItem* parent) : BoxItem(parent) { setFlag(ItemHasContents, true); }

void PaintedBox::repaint() {
    dirty_ = true;
    update();
}

void PaintedBox::sizeLaidOut(const QSizeF&) { repaint(); }

QSGNode* PaintedBox::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // Out of view, the texture is let go until the box comes back.
    if (width() <= 0 || height() <= 0 || !window() || !hasContent() || outOfView()) {
        delete old;
        return nullptr;
    }
    if (!dirty_ && old) return old;
    dirty_ = false;
    // Whole pixels of margin keep the box itself on the texture's pixel grid.
    const double m = std::ceil(std::min(kMaxOverflow, std::max(0.0, overflow())));
    const QRectF area(-m, -m, width() + 2 * m, height() + 2 * m);
    paintedArea_ = area;
    QImage img = transparentImage(area.size(), dprOf(this));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(m, m);
        paint(p, size());
    }
    auto* node = static_cast<QSGImageNode*>(imageNode(this, old, img, area.size()));
    node->setRect(area);
    return node;
}

}  // namespace qm
