#pragma once
// The structural boxes the wrappers and layout renderers are made of. Each
// does one thing to its child's constraints or placement; none draws.
// Setters do nothing when the value is unchanged, and relayout otherwise.

#include <QEasingCurve>
#include <QPointer>
#include <QVariantAnimation>

#include <optional>

#include "parsers/geometry.h"
#include "render/box_item.h"
#include "render/layout/flex_layout.h"

namespace qm {

// Space around the child.
class PaddingItem : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setPadding(const EdgeInsets& p);
    const EdgeInsets& padding() const { return padding_; }

protected:
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    EdgeInsets padding_;
};

// Fills the space it is given (shrinking to the child on an unbounded axis)
// and puts the child at the alignment point.
class AlignItem : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setAlignment(const Alignment& a);

protected:
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    Alignment alignment_ = Alignment::center;
};

// Adds its own limits to the ones it receives (the incoming ones win where they disagree).
class ConstrainedItem : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setExtra(const BoxConstraints& extra);
    const BoxConstraints& extra() const { return extra_; }

protected:
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    BoxConstraints extra_;
};

// Picks the largest size of the given width-to-height ratio inside the constraints.
class AspectRatioItem : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setRatio(double ratio);

protected:
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    double ratio_ = 1.0;
};

// A row or column. Children's flex shares come from their parent data.
class FlexItem : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setParams(const FlexParams& p);
    const FlexParams& params() const { return params_; }

protected:
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    FlexParams params_;
};

// Overlapping children; positioned ones take their place from their parent data.
class StackItem : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setParams(const StackParams& p);

protected:
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    StackParams params_;
};

// A viewport that lets its child be as long as it likes along one axis and
// scrolls it with the wheel. The child is at least as long as the viewport, so
// main-axis alignment still applies while the content fits.
class ScrollItem : public BoxItem {
    Q_OBJECT
public:
    explicit ScrollItem(QQuickItem* parent = nullptr);
    ~ScrollItem() override;
    void setAxis(Axis axis);
    Axis axis() const { return axis_; }
    double offset() const { return offset_; }
    double maxExtent() const { return maxExtent_; }
    // Clamped to [0, maxExtent].
    void setOffset(double offset);
    // Moves to `offset` over `durationMs` (a jump under 1 ms).
    void scrollTo(double offset, int durationMs, const QEasingCurve& curve);
    // Scrolls the least needed to show `item` (a descendant) whole.
    void reveal(QQuickItem* item, int durationMs, const QEasingCurve& curve);

signals:
    void scrolled(double offset);

protected:
    QSizeF performLayout(const BoxConstraints& c) override;
    void wheelEvent(QWheelEvent* event) override;
    void updatePolish() override;
    // Something inside moved without this scroll laying out: decide again, before the next
    // frame, which of the content is out of view, when that can have changed.
    bool insideLaidOutAlone(BoxItem* boundary) override;

private:
    void placeContent();
    // What the viewport shows, with the cull margin, in the content's coordinates.
    QRectF seenRect(const QQuickItem* content) const;
    // Culls the boxes of the content that are out of view, shows those that came back.
    void cull();
    void collectOutOfView(QQuickItem* item, const QRectF& seen, std::vector<BoxItem*>& out) const;
    QVariantAnimation animation_;
    std::vector<QPointer<BoxItem>> culled_;  // sorted by address
    bool cullPending_ = false;
    Axis axis_ = Axis::Vertical;
    double offset_ = 0.0;
    double maxExtent_ = 0.0;
};

}  // namespace qm
