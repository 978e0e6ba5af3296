#pragma once
// BoxItem: a Qt Quick item that takes part in our box layout.
//
// Sizes flow up, positions flow down: a parent calls `layout(constraints)` on
// each child, which sets the child's size; the parent then places it with
// `placeChild`. A box that is clean and gets the constraints it had last time
// returns its last size without touching its subtree, so a change relays out
// only the path from the changed box up to the root.
//
// Layout runs at most once per frame: `markNeedsLayout` flags the path to the
// top box and asks that box for a polish; its `updatePolish` lays the tree out.

#include <QQuickItem>

#include <memory>
#include <vector>

#include "render/layout/box_constraints.h"
#include "render/layout/flex_layout.h"

namespace qm {

class BoxItem : public QQuickItem {
    Q_OBJECT
public:
    explicit BoxItem(QQuickItem* parent = nullptr);
    ~BoxItem() override;

    // Called by the parent box. Sets this item's size and returns it.
    QSizeF layout(const BoxConstraints& constraints);
    // Flags this box and its ancestors and schedules one layout before the next frame.
    void markNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out, now, the boxes outside any window that asked for a layout (a window
    // does this itself in its polish step). For benchmarks and window-less use.
    static void flushLayouts();
    // A box laid out under tight constraints keeps its size whatever happens inside
    // it, so a change inside relays out from here instead of from the top.
    bool isRelayoutBoundary() const;
    const BoxConstraints& lastConstraints() const { return constraints_; }

    // The children taking part in layout, in order (later ones paint on top).
    // Items not in the list are left where they are; the caller owns their fate.
    const std::vector<BoxItem*>& boxChildren() const { return children_; }
    void setBoxChildren(std::vector<BoxItem*> children);
    void setBoxChild(BoxItem* child) { setBoxChildren(child ? std::vector<BoxItem*>{child} : std::vector<BoxItem*>{}); }
    BoxItem* boxChild() const { return children_.empty() ? nullptr : children_.front(); }

    // What this box asks of the parent that lays it out (flex share, stack
    // position). Parents that do not understand it ignore it.
    struct ParentData {
        int flex = 0;
        FlexFit fit = FlexFit::Tight;
        StackChild position;
        bool operator==(const ParentData& o) const {
            return flex == o.flex && fit == o.fit && position.left == o.position.left &&
                   position.top == o.position.top && position.right == o.position.right &&
                   position.bottom == o.position.bottom && position.width == o.position.width &&
                   position.height == o.position.height;
        }
    };
    const ParentData& parentData() const { return parentData_ ? *parentData_ : noParentData(); }
    void setParentData(const ParentData& data);

    // The nearest ancestor box, or null for the top box of a tree.
    BoxItem* parentBox() const;

    // How often performLayout ran; layout tests use it to prove that clean boxes are skipped.
    int layoutRuns() const { return layoutRuns_; }

    // The constraints a top box lays itself out with (by default: its parent item's size, tight).
    virtual BoxConstraints rootConstraints() const;

    // Out of view: a scrolling ancestor culled this box or one above it, so its pixels are
    // not drawn. Boxes that hold costly drawing (glyphs, textures) drop it meanwhile.
    bool outOfView() const;
    // A box whose pixels are captured (a screenshot, an effect) is drawn whole wherever it
    // is scrolled: nothing in it is culled.
    void setDrawnOutOfView(bool drawn) { drawnOutOfView_ = drawn; }
    bool drawnOutOfView() const { return drawnOutOfView_; }
    // Culls or shows this box's subtree, telling each box in it.
    void setCulled(bool culled);

protected:
    // Lays out the children and returns this box's size, which must satisfy `c`.
    // The default passes the constraints to the one child and takes its size
    // (the smallest allowed size without a child).
    virtual QSizeF performLayout(const BoxConstraints& c);
    // Called after the size of this box was set by a layout that changed it.
    virtual void sizeLaidOut(const QSizeF& size);
    void placeChild(BoxItem* child, QPointF position);
    // The same for the i-th box child, through a per-child cache kept here, so a
    // pass over many clean children reads this box's memory only.
    QSizeF layoutChildAt(std::size_t i, const BoxConstraints& c);
    void placeChildAt(std::size_t i, QPointF position);
    const ParentData& childData(std::size_t i) const { return children_[i]->parentData(); }
    // The i-th child's flex share, kept here so a pass over many children reads this box only.
    const FlexChild& childFlex(std::size_t i) const { return childStates_[i].flex; }

    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    // Called when this box goes out of view or comes back (see outOfView()).
    virtual void outOfViewChanged() {}
    // Called on the ancestors, nearest first, of a relayout `boundary` that laid itself out
    // again without them (keeping its size and place); returning true stops the call going
    // further up.
    virtual bool insideLaidOutAlone(BoxItem* /*boundary*/) { return false; }

private:
    static void tellOutOfViewChanged(QQuickItem* item);
    static const ParentData& noParentData();

    struct ChildState {
        BoxConstraints constraints{-1.0, -1.0, -1.0, -1.0};
        QSizeF size;
        QPointF position{-1e300, -1e300};
        bool dirty = true;
        FlexChild flex;
    };
    std::vector<BoxItem*> children_;
    std::vector<ChildState> childStates_;
    std::size_t indexInParent_ = 0;
    // Held only when set: most boxes have none, and every control has a few boxes.
    std::unique_ptr<ParentData> parentData_;
    BoxConstraints constraints_{-1.0, -1.0, -1.0, -1.0};
    QSizeF size_;
    bool needsLayout_ = true;
    bool drawnOutOfView_ = false;
    int layoutRuns_ = 0;
};

}  // namespace qm
