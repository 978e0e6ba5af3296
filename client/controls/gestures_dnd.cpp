// Draggable and DragTarget (drag and drop inside the window) and Dismissible
// (swipe away, optionally confirmed by the backend).

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "controls/gestures.h"
#include "parsers/control_parsers.h"
#include "parsers/literals.h"
#include "render/control_widget.h"
#include "render/items/painted_box.h"

namespace qm {

namespace {

// ---- drag targets -------------------------------------------------------------------------

class DragTargetItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    std::string group = "default";
    std::function<void(const std::string&, const Value&)> onEvent;

    // A draggable moved to `scene` over this target.
    void dragOver(std::int64_t src, const std::string& srcGroup, QPointF scene) {
        // The accept decision is made once, when a draggable enters. For source 7 moving three
        // times over the target, the backend gets one "will_accept" and three "move" events.
        if (current_ != src) {
            current_ = src;
            // The result is kept until the drag leaves or drops, and drop() relies on it. A change
            // of `group` while something hovers takes effect on the next entry.
            accepting_ = srcGroup == group;
            send("will_accept", Map{{"accept", accepting_}, {"src_id", src}});
        }
        send("move", at(src, scene));
    }
    void dragLeave(std::int64_t src) {
        if (current_ != src) return;
        // Forgetting the source makes its next dragOver() count as a new entry, with a fresh
        // "will_accept".
        current_.reset();
        send("leave", Map{{"src_id", src}});
    }
    // The draggable was dropped here; true when this target took it.
    bool drop(std::int64_t src, QPointF scene) {
        // A drop counts only for the source that dragOver() last recorded, so the caller must have
        // moved over this target first.
        if (current_ != src) return false;
        current_.reset();
        if (!accepting_) {
            // A refused drop is reported as a leave, so the backend can undo any highlight it
            // showed on entry.
            send("leave", Map{{"src_id", src}});
            return false;
        }
        send("accept", at(src, scene));
        return true;
    }

private:
    Map at(std::int64_t src, QPointF scene) const {
        // Before the target has a size, its local point is the global one.
        const QPointF local = width() > 0 || height() > 0 ? mapFromScene(scene) : scene;
        return Map{{"src_id", src}, {"l", pointValue(local)}, {"g", pointValue(scene)}};
    }
    void send(const std::string& name, const Value& data) {
        // Calls a copy: a handler may lead to `onEvent` being replaced, which would otherwise
        // destroy the function while it runs.
        if (auto f = onEvent) f(name, data);
    }
    std::optional<std::int64_t> current_;
    bool accepting_ = false;
};

// Walks depth first and lists a parent before its children, siblings in child order. An invisible
// item cuts off its whole subtree, so targets inside it cannot be hit.
void collectTargets(QQuickItem* item, std::vector<DragTargetItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (auto* t = qobject_cast<DragTargetItem*>(item)) out.push_back(t);
    for (QQuickItem* child : item->childItems()) collectTargets(child, out);
}

// The innermost, topmost drag target under a window point.
DragTargetItem* targetAt(QQuickWindow* window, QPointF scene) {
    std::vector<DragTargetItem*> all;
    collectTargets(window->contentItem(), all);
    // Reading the list backwards tries nested and later items first. With target A holding target
    // B the list is [A, B], so a point inside both finds B.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->contains((*it)->mapFromScene(scene))) return *it;
    return nullptr;
}

class DragTargetControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.errorBox("DragTarget.content must be visible");
        auto* item = ctx.item<DragTargetItem>("target");
        // The group must equal the draggable's group for a drop to be taken; both sides default to
        // "default", so they match when neither names one.
        item->group = getString(*ctx.control(), "group", "default");
        item->onEvent = eventSender(ctx.control());
        item->setBoxChild(content);
        return item;
    }
};
QM_REGISTER_RENDERER(DragTargetControl);

// ---- draggables ---------------------------------------------------------------------------

// The picture of the content that follows the pointer when no feedback control is given.
class SnapshotBox final : public PaintedBox {
    Q_OBJECT
public:
    using PaintedBox::PaintedBox;
    void setImage(QImage image, QSizeF size) {
        image_ = std::move(image);
        size_ = size;
        // The image and its size arrive together after the box may already have been laid out, so
        // both a new layout and a new paint are requested.
        markNeedsLayout();
        repaint();
    }

protected:
    void paint(QPainter& p, QSizeF size) const override {
        p.setOpacity(0.5);
        // The picture is stretched to the laid out size, so its own pixel count does not matter on
        // scaled displays.
        p.drawImage(QRectF(QPointF(0, 0), size), image_);
    }
    bool hasContent() const override { return !image_.isNull(); }
    QSizeF performLayout(const BoxConstraints& c) override { return c.constrain(size_); }

private:
    QImage image_;
    QSizeF size_;
};

// Holds the feedback over the whole window, sized by its content.
class FeedbackHost final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    BoxConstraints rootConstraints() const override {
        const QQuickItem* p = parentItem();
        // The limit is the parent's size, which is the window's content item once a drag has
        // started. Without a parent the content may take any size it asks for.
        return BoxConstraints::loose(p ? QSizeF(p->width(), p->height()) : QSizeF(kInfinity, kInfinity));
    }
};

// Turns a left press into a drag. A press records the start point, a move past the slop calls
// start(), each further move goes through follow(), and a release or a lost grab calls end().
// `dragging_` is the state that rebuilds consult, so new contents can be set in the middle of a
// drag.
class DraggableItem final : public BoxItem {
    Q_OBJECT
public:
    explicit DraggableItem(QQuickItem* parent = nullptr) : BoxItem(parent), snapshot_(new SnapshotBox()) {
        // The snapshot box gets this item as its QObject parent, which deletes it with the item
        // even if it was never shown.
        snapshot_->setParent(this);
        setAcceptedMouseButtons(Qt::LeftButton);
        setCursor(Qt::OpenHandCursor);
    }
    ~DraggableItem() override {
        // During a drag the feedback sits under the window's content item, outside this item's
        // visual tree, so it would not vanish with the item by itself.
        if (host_) host_->setVisible(false);
    }

    std::int64_t sourceId = 0;
    std::string group = "default";
    std::optional<Axis> axis, affinity;
    std::optional<std::int64_t> maxDrags;
    std::function<void(const std::string&, const Value&)> onEvent;

    // `content` normally; `whileDragging` in its place during a drag (null: the content).
    void setContents(BoxItem* content, BoxItem* whileDragging) {
        content_ = content;
        whileDragging_ = whileDragging;
        if (content_) content_->setVisible(true);
        if (whileDragging_) whileDragging_->setVisible(dragging_);
        // A rebuild can come during a drag, so the child is chosen by the drag state. The normal
        // content stays remembered in `content_` for end() to put back.
        setBoxChild(dragging_ && whileDragging_ ? whileDragging_ : content_);
        if (dragging_ && whileDragging_ && content_) content_->setVisible(false);
    }
    void setFeedback(FeedbackHost* host, BoxItem* feedback) {
        host_ = host;
        feedback_ = feedback;
        // A visible host is carrying a drag, so its child is left alone. This test has to come
        // before the setVisible() below, which changes what it reads.
        if (!host_->isVisible()) host_->setBoxChild(feedback_ ? feedback_ : snapshot_.data());
        host_->setVisible(dragging_);
    }
    bool dragging() const { return dragging_; }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Accepting the press makes this item the mouse grabber, which is what brings it the
        // following moves and the release.
        e->accept();
        // Two points are kept: the window point measures the distance moved and anchors the axis
        // lock, the local one keeps the feedback at the same spot under the pointer.
        down_ = e->scenePosition();
        grab_ = e->position();
        pressed_ = true;
        // The default feedback is a picture of the content, taken now so it is ready when the drag starts.
        if (!feedback_ && content_) {
            auto result = content_->grabToImage();
            if (result) {
                QPointer<SnapshotBox> snap(snapshot_);
                // The grab completes later, so the content's size is taken now and handed over
                // with the image, and the guarded pointer covers a box deleted in between.
                const QSizeF size(content_->width(), content_->height());
                connect(result.data(), &QQuickItemGrabResult::ready, this, [snap, result, size] {
                    if (snap) snap->setImage(result->image(), size);
                });
            }
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!pressed_) return;
        const QPointF d = e->scenePosition() - down_;
        if (!dragging_) {
            // The distance is measured from the press, not from the last move. An offset of (3, 4)
            // is 5 long and passes the slop of 4; exactly 4 does not.
            if (std::hypot(d.x(), d.y()) <= GestureItem::kSlop) return;
            // With horizontal affinity an offset of (3, 5) does not start a drag, while equal
            // parts do. The press stays active, so a later move to (9, 5) can still start it.
            if (affinity && (*affinity == Axis::Horizontal ? std::abs(d.x()) < std::abs(d.y()) : std::abs(d.y()) < std::abs(d.x()))) return;
            // A limit of 0 or less blocks every drag; no limit or a positive one lets the drag
            // start.
            if (maxDrags && *maxDrags <= 0) return;
            start();
        }
        // Also runs for the move that started the drag, so the feedback is placed and a target is
        // entered without waiting for another move.
        follow(e->scenePosition());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        pressed_ = false;
        if (!dragging_) return;
        // The axis lock applies to the drop point too, so the drop lands where the feedback was
        // shown and not where the pointer strayed.
        const QPointF at = constrained(e->scenePosition());
        bool accepted = false;
        if (target_) accepted = target_->drop(sourceId, at);
        target_ = nullptr;
        // Ending the drag before the completion event means its handler finds the normal content
        // back. It also clears `dragging_`, so an ungrab arriving after the release does nothing.
        end();
        if (accepted) send("drag_complete", group);
    }
    // Losing the grab cancels the drag: the target is told of a leave, nothing is dropped and no
    // "drag_complete" is sent.
    void mouseUngrabEvent() override {
        pressed_ = false;
        if (!dragging_) return;
        if (target_) target_->dragLeave(sourceId);
        target_ = nullptr;
        end();
    }

private:
    QPointF constrained(QPointF scene) const {
        if (!axis) return scene;
        // A horizontal lock keeps the y of the press. Pressed at (50, 80) with the pointer at
        // (120, 95), the result is (120, 80).
        return *axis == Axis::Horizontal ? QPointF(scene.x(), down_.y()) : QPointF(down_.x(), scene.y());
    }
    void start() {
        // Set before "drag_start" goes out, so a rebuild caused by its handler already sees the
        // drag in progress.
        dragging_ = true;
        setCursor(Qt::ClosedHandCursor);
        send("drag_start", Value());
        if (whileDragging_) {
            if (content_) content_->setVisible(false);
            whileDragging_->setVisible(true);
            setBoxChild(whileDragging_);
        }
        if (host_ && window()) {
            // Under the window's content item the feedback can leave the bounds of this item, and
            // its position can be given in window coordinates. The high z puts it over its
            // siblings there.
            host_->setParentItem(window()->contentItem());
            host_->setZ(1e6);
            host_->setVisible(true);
            // The host's constraints come from its parent, which has just changed.
            host_->markNeedsLayout();
        }
    }
    void follow(QPointF scene) {
        const QPointF at = constrained(scene);
        // The feedback stays where the content was grabbed.
        if (host_) host_->setPosition(at - grab_);
        QQuickWindow* w = window();
        DragTargetItem* over = w ? targetAt(w, at) : nullptr;
        // The old target hears of the leave before the new one hears of the entry. A target
        // destroyed during the drag has turned `target_` null and is skipped.
        if (target_ && target_ != over) target_->dragLeave(sourceId);
        target_ = over;
        if (over) over->dragOver(sourceId, group, at);
    }
    void end() {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
        if (host_) host_->setVisible(false);
        if (whileDragging_) {
            whileDragging_->setVisible(false);
            if (content_) content_->setVisible(true);
            setBoxChild(content_);
        }
    }
    void send(const std::string& name, const Value& data) {
        if (auto f = onEvent) f(name, data);
    }

    QPointer<SnapshotBox> snapshot_;
    QPointer<BoxItem> content_, whileDragging_, feedback_;
    QPointer<FeedbackHost> host_;
    QPointer<DragTargetItem> target_;
    QPointF down_, grab_;
    bool pressed_ = false;
    bool dragging_ = false;
};

class DraggableControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.errorBox("Draggable.content must be visible");
        auto* item = ctx.item<DraggableItem>("draggable");
        item->sourceId = c.id();
        item->group = getString(c, "group", "default");
        item->axis = getAxis(c, "axis");
        item->affinity = getAxis(c, "affinity");
        item->maxDrags = parseInt(c.get("max_simultaneous_drags"));
        item->onEvent = eventSender(ctx.control());
        item->setContents(content, ctx.buildWidget("content_when_dragging"));
        auto* host = ctx.item<FeedbackHost>("feedback");
        // Qt Quick items start visible, and setFeedback() gives the host its child only while it
        // is hidden. Without this line a new host would stay empty.
        if (!item->dragging()) host->setVisible(false);
        item->setFeedback(host, ctx.buildWidget("content_feedback"));
        return item;
    }
};
QM_REGISTER_RENDERER(DraggableControl);

// ---- Dismissible --------------------------------------------------------------------------

bool vertical(DismissDirection d) { return d == DismissDirection::Vertical || d == DismissDirection::Up || d == DismissDirection::Down; }

// The content slides over its background; past the threshold it slides out, is
// confirmed, then shrinks to nothing.
class DismissItem final : public BoxItem {
    Q_OBJECT
public:
    explicit DismissItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        setAcceptedMouseButtons(Qt::LeftButton);
        setActiveFocusOnTab(true);
        // Keeps the sliding content, and content larger than the shrinking item, from painting
        // outside its bounds.
        setClip(true);
        move_->setEasingCurve(QEasingCurve::OutCubic);
        connect(move_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOffset(v.toDouble()); });
        connect(move_, &QVariantAnimation::finished, this, [this] {
            // The end of a slide back to 0 arrives here too and must not count as a dismissal. The
            // second test covers an item without size, where 0 >= 0 would hold.
            if (std::abs(offset_) >= extent() && extent() > 0) slidOut();
        });
        resize_->setEasingCurve(QEasingCurve::InOutCubic);
        connect(resize_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            sizeFactor_ = v.toDouble();
            markNeedsLayout();
            send("resize", Value());
        });
        connect(resize_, &QVariantAnimation::finished, this, [this] { finishDismiss(); });
    }

    DismissDirection allowed = DismissDirection::Horizontal;
    std::map<DismissDirection, double> thresholds;
    int movementMs = 200;
    int resizeMs = 300;
    double crossAxisEndOffset = 0.0;
    std::function<void(const std::string&, const Value&)> onEvent;
    // Asks the backend; `answer` gets its decision. Null: dismiss without asking.
    std::function<void(const std::string& direction, std::function<void(bool)> answer)> confirm;

    void setParts(BoxItem* content, BoxItem* background, BoxItem* secondary) {
        content_ = content;
        background_ = background;
        secondary_ = secondary;
        std::vector<BoxItem*> kids;
        // The backgrounds go first and the content last, so that the content lies over them.
        for (BoxItem* b : {background, secondary}) if (b) kids.push_back(b);
        if (content) kids.push_back(content);
        setBoxChildren(kids);
        showBackground();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        if (!content_) return c.smallest();
        const QSizeF size = content_->layout(c);
        // The unshrunk size is kept for extent() and progress(), which therefore do not change
        // while `sizeFactor_` closes the item.
        full_ = size;
        for (BoxItem* b : {background_.data(), secondary_.data()})
            if (b) {
                b->layout(BoxConstraints::tight(size));
                placeChild(b, {0, 0});
            }
        placeContent();
        const bool v = vertical(allowed);
        // The item collapses across the swipe direction. A 300 by 80 item swiped sideways is 300
        // by 40 at a factor of 0.5; one swiped vertically loses width instead.
        return c.constrain(v ? QSizeF(size.width() * sizeFactor_, size.height()) : QSizeF(size.width(), size.height() * sizeFactor_));
    }
    void mousePressEvent(QMouseEvent* e) override {
        // An ignored press goes on to the items below. Nothing can be dragged during a slide or
        // once the dismissal is settled.
        if (allowed == DismissDirection::None || move_->state() == QAbstractAnimation::Running || settled_) return e->ignore();
        e->accept();
        dragging_ = true;
        // Subtracting the current offset lets a drag continue from where the content stands.
        // Pressed at 100 with offset 0, a move to 130 gives an offset of 30.
        start_ = along(e->scenePosition()) - offset_;
        samples_.clear();
        samples_.emplace_back(e->timestamp(), along(e->scenePosition()));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!dragging_) return;
        double next = along(e->scenePosition()) - start_;
        // Directions that may not be swiped stay closed.
        if (next > 0 && !permits(true)) next = 0;
        if (next < 0 && !permits(false)) next = 0;
        samples_.emplace_back(e->timestamp(), along(e->scenePosition()));
        // Only the latest samples are kept, so the release velocity reflects the end of the swipe
        // and not a slow beginning.
        if (samples_.size() > 16) samples_.erase(samples_.begin());
        setOffset(next);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!dragging_) return;
        dragging_ = false;
        samples_.emplace_back(e->timestamp(), along(e->scenePosition()));
        double velocity = 0;
        // Needs two samples with different time stamps, as the division below would otherwise be
        // by zero. The velocity then stays 0 and distance alone decides.
        if (samples_.size() > 1 && samples_.back().first > samples_.front().first)
            velocity = (samples_.back().second - samples_.front().second) * 1000.0 /
                       static_cast<double>(samples_.back().first - samples_.front().first);
        // A fast release dismisses below the threshold if it moves the way the content is already
        // displaced. 60 units in 80 ms are 750 per second, which is enough; flicking back toward
        // the start is not.
        const bool fling = std::abs(velocity) > 700.0 && (velocity > 0) == (offset_ > 0) && offset_ != 0;
        if (offset_ != 0 && (progress() >= threshold() || fling)) animateTo(offset_ > 0 ? extent() : -extent());
        else animateTo(0);
    }
    void mouseUngrabEvent() override {
        if (!dragging_) return;
        dragging_ = false;
        // A lost grab returns the content to rest, however far it had been swiped.
        animateTo(0);
    }
    // Delete (or Backspace) swipes the focused item away, the way it may go.
    void keyPressEvent(QKeyEvent* e) override {
        const int k = e->key();
        if ((k != Qt::Key_Delete && k != Qt::Key_Backspace) || settled_ || allowed == DismissDirection::None ||
            move_->state() == QAbstractAnimation::Running)
            return e->ignore();
        e->accept();
        // Where both ways are allowed the positive one is taken, so a horizontal item slides
        // right. From here the key press follows the same path as a swipe, confirmation included.
        animateTo(permits(true) ? extent() : -extent());
    }

private:
    double along(QPointF p) const { return vertical(allowed) ? p.y() : p.x(); }
    double extent() const { return vertical(allowed) ? full_.height() : full_.width(); }
    double progress() const { return extent() > 0 ? std::abs(offset_) / extent() : 0.0; }
    // `positive` means rightward or downward, matching the sign of `offset_`.
    bool permits(bool positive) const {
        switch (allowed) {
        case DismissDirection::Horizontal:
        case DismissDirection::Vertical: return true;
        case DismissDirection::StartToEnd:
        case DismissDirection::Down: return positive;
        case DismissDirection::EndToStart:
        case DismissDirection::Up: return !positive;
        case DismissDirection::None: return false;
        }
        return false;
    }
    DismissDirection direction() const {
        if (vertical(allowed)) return offset_ > 0 ? DismissDirection::Down : DismissDirection::Up;
        return offset_ > 0 ? DismissDirection::StartToEnd : DismissDirection::EndToStart;
    }
    std::string directionName() const { return std::string(enumName(direction())); }
    double threshold() const {
        auto it = thresholds.find(direction());
        // The fraction of the extent to pass, looked up for the current direction. At the default
        // of 0.4 a 300 wide item needs an offset of 120.
        return it != thresholds.end() ? it->second : 0.4;
    }
    void setOffset(double offset) {
        if (offset == offset_) return;
        // Must be read before `offset_` changes. Together with `reached` it lets the backend
        // notice the one update in which the threshold is crossed.
        const bool wasReached = offset_ != 0 && progress() >= threshold();
        offset_ = offset;
        placeContent();
        showBackground();
        // A return to exactly 0 sends no update, since the content then has no swipe direction.
        if (offset_ != 0) {
            const bool reached = progress() >= threshold();
            send("update", Map{{"direction", directionName()}, {"progress", progress()}, {"reached", reached},
                               {"previous_reached", wasReached}});
        }
    }
    void placeContent() {
        if (!content_) return;
        // The sideways shift grows with progress. An end offset of 0.5 on an 80 high item gives 20
        // halfway through a horizontal swipe.
        const double cross = crossAxisEndOffset * progress() * (vertical(allowed) ? full_.width() : full_.height());
        placeChild(content_, vertical(allowed) ? QPointF(cross, offset_) : QPointF(offset_, cross));
    }
    void showBackground() {
        // The secondary background serves negative offsets. Without one, the main background shows
        // for both directions.
        const bool second = secondary_ && offset_ < 0;
        if (background_) background_->setVisible(offset_ != 0 && !second);
        if (secondary_) secondary_->setVisible(second);
    }
    void animateTo(double target) {
        // Stopping by hand does not emit `finished`, so a slide cut short here cannot trigger
        // slidOut().
        move_->stop();
        move_->setStartValue(offset_);
        move_->setEndValue(target);
        move_->setDuration(std::max(1, movementMs));
        move_->start();
    }
    void slidOut() {
        const std::string dir = directionName();
        if (!confirm) return startResize();
        // The answer may come long after the question, when this item is already gone; the guarded
        // pointer turns it into a no-op.
        QPointer<DismissItem> self(this);
        confirm(dir, [self](bool dismiss) {
            if (!self) return;
            if (dismiss) self->startResize();
            else self->animateTo(0);
        });
    }
    void startResize() {
        // From here on presses and keys are ignored; nothing in this class sets the flag back.
        settled_ = true;
        // Without a resize time the item closes at once and sends "dismiss" with no "resize"
        // events before it.
        if (resizeMs <= 0) return finishDismiss();
        resize_->setStartValue(1.0);
        resize_->setEndValue(0.0);
        resize_->setDuration(resizeMs);
        resize_->start();
    }
    void finishDismiss() {
        sizeFactor_ = 0.0;
        markNeedsLayout();
        send("dismiss", Map{{"direction", directionName()}});
    }
    void send(const std::string& name, const Value& data) {
        if (auto f = onEvent) f(name, data);
    }

    QPointer<BoxItem> content_, background_, secondary_;
    // Children of the item, so tools that wait for animations to end see them.
    QVariantAnimation* move_ = new QVariantAnimation(this);
    QVariantAnimation* resize_ = new QVariantAnimation(this);
    QSizeF full_;
    double offset_ = 0.0;
    double start_ = 0.0;
    double sizeFactor_ = 1.0;
    bool dragging_ = false;
    bool settled_ = false;
    std::vector<std::pair<quint64, double>> samples_;
};

// Five minutes; after that the swipe is treated as declined and the content slides back.
constexpr int kConfirmTimeoutMs = 300 * 1000;

// Builds the item and carries the question between it and the backend. ask() stores the item's
// callback and raises "confirm_dismiss"; the backend replies by invoking a method of the same
// name, which reaches answer(), as does the timeout.
class DismissibleControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    ~DismissibleControl() override {
        // The listener captures `this`, so it must not stay on the control after the renderer is
        // destroyed.
        if (auto c = control(); c && listener_) c->removeInvokeMethodListener(listener_);
    }
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.layoutControl(ctx.errorBox("Dismissible.content must be visible"));
        auto* item = ctx.item<DismissItem>("dismissible");
        item->allowed = parseEnum<DismissDirection>(c.get("dismiss_direction"), DismissDirection::Horizontal);
        // Thresholds from an earlier build must not linger; a direction no longer listed goes back
        // to the default.
        item->thresholds.clear();
        if (const Map* m = c.get("dismiss_thresholds").ifMap())
            for (const auto& [key, value] : *m)
                if (auto d = parseEnum<DismissDirection>(Value(std::string(key))); d && *d != DismissDirection::None)
                    item->thresholds[*d] = parseDouble(value, 0.0);
        item->movementMs = static_cast<int>(getDuration(c, "movement_duration", Duration::fromMillis(200)).value_or(Duration{}).millis());
        item->resizeMs = static_cast<int>(getDuration(c, "resize_duration", Duration::fromMillis(300)).value_or(Duration{}).millis());
        item->crossAxisEndOffset = getDouble(c, "cross_axis_end_offset", 0.0);
        item->onEvent = eventSender(cp);
        // The listener below is stored on the control itself. A strong pointer in it would keep
        // the control alive through its own listener.
        std::weak_ptr<Control> weak = cp;
        if (c.hasEventHandler("confirm_dismiss"))
            item->confirm = [this, weak](const std::string& direction, std::function<void(bool)> answer) { ask(weak, direction, std::move(answer)); };
        else
            item->confirm = nullptr;
        item->setParts(content, ctx.buildWidget("background"), ctx.buildWidget("secondary_background"));
        // build() runs again on updates, and one registration is enough; a second would handle
        // each reply twice.
        if (!listener_)
            listener_ = cp->addInvokeMethodListener([this, weak](const std::string& method, const Value& args, MethodReply reply) {
                if (method != "confirm_dismiss") return reply.reject("Unknown Dismissible method: " + method);
                // A reply without a usable "dismiss" value counts as false and keeps the item.
                answer(weak, parseBool(args["dismiss"], false));
                reply.resolve(Value());
            });
        return ctx.layoutControl(item);
    }

private:
    void ask(const std::weak_ptr<Control>& weak, const std::string& direction, std::function<void(bool)> done) {
        auto c = weak.lock();
        if (!c) return;
        // One question at a time; an unanswered one counts as "keep".
        pending_ = std::move(done);
        c->update(Map{{"_completer", true}}, false);
        timeout_.stop();
        timeout_.setSingleShot(true);
        // Each question adds its own connection, which answer() removes again with disconnect().
        timeout_.callOnTimeout([this, weak] { answer(weak, false); });
        timeout_.start(kConfirmTimeoutMs);
        // Raised last, so that even an immediate reply finds the callback and the timer in place.
        c->triggerEvent("confirm_dismiss", Map{{"direction", direction}});
    }
    void answer(const std::weak_ptr<Control>& weak, bool dismiss) {
        timeout_.stop();
        timeout_.disconnect();
        // Taking the callback out first makes it run once at most. A reply after the timeout finds
        // it null and moves nothing.
        auto done = std::exchange(pending_, nullptr);
        if (auto c = weak.lock()) c->update(Map{{"_completer", Value()}}, false);
        // Called last because it may start an animation or send events, by which time the question
        // is fully closed.
        if (done) done(dismiss);
    }

    std::function<void(bool)> pending_;
    QTimer timeout_;
    ListenerId listener_ = 0;
};
QM_REGISTER_RENDERER(DismissibleControl);

}  // namespace

}  // namespace qm

#include "gestures_dnd.moc"
