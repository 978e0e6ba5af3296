#pragma once
// PaintedBox: a box that paints itself with QPainter into one texture, again only
// when its size or look changed (or every frame while a subclass animates), and
// shows it as a single image node. The base of the controls drawn by hand.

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
    // What the last paint covered, in the box's coordinates: the box and the margin its
    // drawing reaches past it.
    QRectF paintedArea() const { return paintedArea_; }

protected:
    // Draws the look; the painter is antialiased and its origin is the box's top-left corner.
    virtual void paint(QPainter& p, QSizeF size) const = 0;
    // False while there is nothing to show (a picture not loaded yet): the box then has no node.
    virtual bool hasContent() const { return true; }
    // How far the drawing may reach outside the box on every side (a stroke centred on its edge).
    virtual double overflow() const { return 0.0; }
    // Paints again before the next frame. Subclasses call it when their look changes.
    void repaint();
    void sizeLaidOut(const QSizeF&) override;
    void outOfViewChanged() override { repaint(); }
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    bool dirty_ = true;
    QRectF paintedArea_;
};

}  // namespace qm
