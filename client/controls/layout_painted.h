#pragma once
// A box that paints itself with QPainter into a texture, once per size or look
// (or every frame while it animates). Used by the surface and wrapper controls.

#include <QPainter>
#include <QPainterPath>

#include "parsers/geometry.h"
#include "render/box_item.h"
#include "render/items/paint_support.h"

namespace qm {

class PaintedBox : public BoxItem {
    Q_OBJECT
public:
    explicit PaintedBox(QQuickItem* parent = nullptr);

protected:
    virtual void paint(QPainter& p, QSizeF size) const = 0;
    // Paints again before the next frame.
    void repaint();
    void sizeLaidOut(const QSizeF&) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    bool dirty_ = true;
};

}  // namespace qm
