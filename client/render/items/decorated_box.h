#pragma once
// A box that draws a background, border and rounded corners behind its child.
// Plain rectangles go straight to a scene-graph rectangle node; anything with
// curves or borders is painted once per size or look into a texture.

#include <QColor>

#include <array>
#include <functional>
#include <optional>

#include "parsers/geometry.h"
#include "render/box_item.h"

namespace qm {

struct BorderSidePaint {
    QColor color;
    double width = 0.0;
    bool operator==(const BorderSidePaint&) const = default;
};

// What a decorated box draws behind its child.
struct BoxPaint {
    QColor color;  // invalid: no background
    BorderRadius radius;
    bool circle = false;
    std::array<BorderSidePaint, 4> border{};  // left, top, right, bottom
    bool operator==(const BoxPaint&) const = default;
    bool hasBorder() const {
        for (const auto& s : border)
            if (s.width > 0.0 && s.color.alpha() > 0) return true;
        return false;
    }
    bool isEmpty() const { return (!color.isValid() || color.alpha() == 0) && !hasBorder(); }
};

// A box that draws `BoxPaint` and lays out its child like a padded, optionally
// aligned container: with a child and no alignment it wraps the child; with an
// alignment, or without a child, it fills the space it is given.
class DecoratedBoxItem : public BoxItem {
    Q_OBJECT
public:
    explicit DecoratedBoxItem(QQuickItem* parent = nullptr);
    void setBoxPaint(const BoxPaint& paint);
    const BoxPaint& boxPaint() const { return paint_; }
    void setPadding(const EdgeInsets& padding);
    void setChildAlignment(std::optional<Alignment> alignment);
    // Children are clipped to the box (rounded corners are clipped to their bounding rectangle).
    void setClipChildren(bool clip);

    // Click handling; an empty callback makes the box transparent to the mouse.
    void setOnClick(std::function<void()> onClick);
    void setOnHover(std::function<void(bool)> onHover);
    // Called on a press with the local and window positions (before any click).
    void setOnPress(std::function<void(QPointF local, QPointF scene)> onPress);

protected:
    QSizeF performLayout(const BoxConstraints& c) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void sizeLaidOut(const QSizeF& size) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void hoverEnterEvent(QHoverEvent* e) override;
    void hoverLeaveEvent(QHoverEvent* e) override;

private:
    QImage paintImage(qreal dpr) const;
    BoxPaint paint_;
    EdgeInsets padding_;
    std::optional<Alignment> alignment_;
    std::function<void()> onClick_;
    std::function<void(bool)> onHover_;
    std::function<void(QPointF, QPointF)> onPress_;
    bool dirtyPaint_ = true;
};

}  // namespace qm
