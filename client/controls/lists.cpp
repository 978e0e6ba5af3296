// Lists and grids: ListView and GridView, built lazily so only the items in or near
// the viewport exist as widgets, whatever the length of the list.

#include <QPointer>
#include <QQuickWindow>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "controls/buttons.h"
#include "parsers/control_parsers.h"
#include "parsers/misc_values.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"
#include "render/items/paint_items.h"

namespace qm {

namespace {

constexpr double kDefaultCacheExtent = 250.0;

// How the items are laid along the scroll axis.
struct LazyParams {
    Axis axis = Axis::Vertical;
    bool reverse = false;
    EdgeInsets padding;
    double spacing = 0.0;           // between items (rows of a grid) along the axis
    double dividerThickness = 0.0;  // list only: a line in the middle of each gap
    QColor dividerColor;
    std::optional<double> itemExtent;  // fixed length along the axis
    bool firstItemPrototype = false;
    double cacheExtent = kDefaultCacheExtent;
    bool onDemand = true;
    // Grid only (runs > 0): tiles across and their shape.
    int runs = 0;
    std::optional<double> maxTileExtent;
    double runSpacing = 0.0;
    double aspectRatio = 1.0;
    bool operator==(const LazyParams&) const = default;
};

// The scrolled content of a list or grid. It lays its items out itself and creates
// a ControlWidget only for the items that reach the viewport (plus the cache extent);
// the others are counted by their measured or estimated length. Which items those are
// is known only in layout, so their widgets are made there, on behalf of the list's
// widget (the owner), which holds them as a build would and outlives them.
class LazyListItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    ~LazyListItem() override {
        for (auto& [id, w] : widgets_)
            if (w) w->retire();
    }

    void setParams(const LazyParams& p) {
        if (p == params_) return;
        params_ = p;
        extents_.assign(items_.size(), -1.0);
        markNeedsLayout();
    }

    // The list's widget; set by every build, before the items.
    void setOwner(ControlWidget* owner) { owner_ = owner; }

    void setItems(std::vector<ControlPtr> items) {
        // As with any child list: an item's change rebuilds the item alone.
        for (const auto& item : items) item->setNotifyParent(false);
        std::unordered_map<std::int64_t, double> known;
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] && extents_[i] >= 0) known[items_[i]->id()] = extents_[i];
        items_ = std::move(items);
        extents_.assign(items_.size(), -1.0);
        std::unordered_map<std::int64_t, bool> present;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            present[items_[i]->id()] = true;
            if (auto it = known.find(items_[i]->id()); it != known.end()) extents_[i] = it->second;
        }
        // Widgets of removed items go; the rest stay and follow their own notifications.
        for (auto it = widgets_.begin(); it != widgets_.end();) {
            if (!present.count(it->first)) {
                drop(it->second);
                it = widgets_.erase(it);
            } else {
                if (auto w = it->second; w)
                    for (const auto& item : items_)
                        if (item->id() == it->first && w->control() != item) w->setControl(item);
                ++it;
            }
        }
        markNeedsLayout();
    }

    std::size_t count() const { return items_.size(); }
    std::size_t builtCount() const { return widgets_.size(); }

    // Where item `index` starts along the axis (estimated for unmeasured items).
    double startOf(std::size_t index) const {
        if (grid()) return leadPadding() + static_cast<double>(index / runsUsed_) * (rowExtent_ + params_.spacing);
        double pos = leadPadding();
        const double guess = estimate();
        for (std::size_t i = 0; i < index && i < items_.size(); ++i) pos += (extents_[i] >= 0 ? extents_[i] : guess) + params_.spacing;
        return pos;
    }
    double extentOf(std::size_t index) const {
        if (grid()) return rowExtent_;
        return index < extents_.size() && extents_[index] >= 0 ? extents_[index] : estimate();
    }
    // In content coordinates, accounting for reversal.
    double visualStartOf(std::size_t index) const {
        const double s = startOf(index);
        return params_.reverse ? contentLength_ - s - extentOf(index) : s;
    }

    // The viewport moved: the built range may have to follow.
    void viewportMoved() { markNeedsLayout(); }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const bool vertical = params_.axis == Axis::Vertical;
        const double cross = vertical ? c.maxWidth : c.maxHeight;
        const bool boundedCross = std::isfinite(cross);
        const double crossPad = vertical ? params_.padding.left + params_.padding.right
                                         : params_.padding.top + params_.padding.bottom;
        const double crossInner = boundedCross ? std::max(0.0, cross - crossPad) : 0.0;

        // 1. The window of content to build: the viewport plus the cache extent on both sides.
        double viewStart = 0.0, viewLength = kInfinity;
        if (auto* view = qobject_cast<ScrollItem*>(parentItem())) {
            const BoxConstraints& vc = view->lastConstraints();
            const double len = vertical ? vc.maxHeight : vc.maxWidth;
            if (std::isfinite(len)) viewLength = len;
            viewStart = view->offset();
        }
        const bool lazy = params_.onDemand && std::isfinite(viewLength);
        double from = viewStart - params_.cacheExtent;
        double to = viewStart + viewLength + params_.cacheExtent;

        // 2. Grid geometry: tiles across and the row length follow from the cross size.
        if (grid()) {
            int runs = std::max(1, params_.runs);
            if (params_.maxTileExtent && *params_.maxTileExtent > 0 && boundedCross)
                runs = std::max(1, static_cast<int>(std::ceil((crossInner + params_.runSpacing) /
                                                              (*params_.maxTileExtent + params_.runSpacing))));
            runsUsed_ = static_cast<std::size_t>(runs);
            tileCross_ = std::max(0.0, (crossInner - params_.runSpacing * (runs - 1)) / runs);
            rowExtent_ = params_.aspectRatio > 0 ? (vertical ? tileCross_ / params_.aspectRatio : tileCross_ * params_.aspectRatio)
                                                 : tileCross_;
        }

        // 3. Total length; items are measured as they are built, so it is refined each pass.
        const std::size_t n = items_.size();
        auto total = [&] {
            if (n == 0) return leadPadding() + trailPadding();
            return startOf(n - 1) + extentOf(n - 1) + trailPadding();
        };
        contentLength_ = total();
        if (params_.reverse) {
            // Content coordinates run from the end; translate the window into list order.
            const double f = contentLength_ - to, t = contentLength_ - from;
            from = f;
            to = t;
        }

        // 4. Build, measure and place the items that fall in the window.
        std::vector<BoxItem*> shown;
        std::unordered_map<std::int64_t, bool> keep;
        double pos = leadPadding();
        const double guess = estimate();
        for (std::size_t i = 0; i < n; ++i) {
            double start = grid() ? startOf(i) : pos;
            double length = grid() ? rowExtent_ : (extents_[i] >= 0 ? extents_[i] : guess);
            if (lazy && start > to) break;
            if (lazy && start + length < from) {
                pos += length + params_.spacing;
                continue;
            }
            ControlWidget* w = widgetFor(i);
            if (!w) continue;
            keep[items_[i]->id()] = true;
            BoxConstraints ic;
            const double mainFixed = grid() ? rowExtent_ : fixedExtent(i);
            const double crossFixed = grid() ? tileCross_ : crossInner;
            if (vertical) {
                ic = BoxConstraints{boundedCross ? crossFixed : 0.0, boundedCross ? crossFixed : kInfinity,
                                    mainFixed >= 0 ? mainFixed : 0.0, mainFixed >= 0 ? mainFixed : kInfinity};
            } else {
                ic = BoxConstraints{mainFixed >= 0 ? mainFixed : 0.0, mainFixed >= 0 ? mainFixed : kInfinity,
                                    boundedCross ? crossFixed : 0.0, boundedCross ? crossFixed : kInfinity};
            }
            const QSizeF s = w->layout(ic);
            if (!grid()) {
                length = vertical ? s.height() : s.width();
                extents_[i] = length;
            }
            shown.push_back(w);
            placed_.push_back({w, start, length, i});
            pos = start + length + params_.spacing;
        }
        contentLength_ = total();

        // 5. Widgets that left the window go, so memory follows the viewport and not the list.
        for (auto it = widgets_.begin(); it != widgets_.end();) {
            if (!keep.count(it->first)) {
                drop(it->second);
                it = widgets_.erase(it);
            } else {
                ++it;
            }
        }
        setBoxChildren(shown);
        for (const Placed& p : placed_) {
            const double main = params_.reverse ? contentLength_ - p.start - p.length : p.start;
            double across = vertical ? params_.padding.left : params_.padding.top;
            if (grid()) across += static_cast<double>(p.index % runsUsed_) * (tileCross_ + params_.runSpacing);
            placeChild(p.widget, vertical ? QPointF(across, main) : QPointF(main, across));
        }
        placed_.clear();
        dividers_ = params_.dividerThickness > 0 && params_.spacing > 0 && !grid();
        update();

        const double crossSize = boundedCross ? cross : [&] {
            double m = 0;
            for (BoxItem* b : shown) m = std::max(m, vertical ? b->width() : b->height());
            return m + crossPad;
        }();
        return vertical ? QSizeF(crossSize, contentLength_) : QSizeF(contentLength_, crossSize);
    }

private:
    struct Placed {
        BoxItem* widget;
        double start;
        double length;
        std::size_t index;
    };

    bool grid() const { return params_.runs > 0; }
    double leadPadding() const { return params_.axis == Axis::Vertical ? params_.padding.top : params_.padding.left; }
    double trailPadding() const {
        return params_.axis == Axis::Vertical ? params_.padding.bottom : params_.padding.right;
    }
    // The fixed main-axis length of list items, or -1 when each finds its own.
    double fixedExtent(std::size_t i) const {
        if (params_.spacing > 0) return -1;
        if (params_.itemExtent) return *params_.itemExtent;
        if (params_.firstItemPrototype && i > 0 && !extents_.empty() && extents_[0] >= 0) return extents_[0];
        return -1;
    }
    // Unmeasured items are guessed at the average of the measured ones.
    double estimate() const {
        if (params_.itemExtent && params_.spacing <= 0) return *params_.itemExtent;
        if (grid()) return rowExtent_;
        double sum = 0;
        int count = 0;
        for (double e : extents_)
            if (e >= 0) {
                sum += e;
                ++count;
            }
        return count ? sum / count : 56.0;
    }

    // The item's widget, made now if it has none: keyed by control id and owned by the
    // list's widget, as the widgets of a built child list are.
    ControlWidget* widgetFor(std::size_t i) {
        const ControlPtr& item = items_[i];
        if (!owner_) return nullptr;
        auto& slot = widgets_[item->id()];
        if (slot) return slot;
        slot = owner_->makeChildWidget(item, ControlIdKey{item->id()});
        return slot;
    }

    static void drop(const QPointer<ControlWidget>& w) {
        if (w) BuildContext::retire(w);
    }

    QPointer<ControlWidget> owner_;
    LazyParams params_;
    std::vector<ControlPtr> items_;
    std::vector<double> extents_;
    std::unordered_map<std::int64_t, QPointer<ControlWidget>> widgets_;
    std::vector<Placed> placed_;
    double contentLength_ = 0.0;
    std::size_t runsUsed_ = 1;
    double tileCross_ = 0.0;
    double rowExtent_ = 0.0;
    bool dividers_ = false;
};

// Shows the error box in place of its child when given an unbounded height.
class UnboundedGuard final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setError(BoxItem* error) {
        error_ = error;
        error->setVisible(false);
        error->setParentItem(this);
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        BoxItem* child = boxChild();
        const bool unbounded = !c.hasBoundedHeight();
        if (child) child->setVisible(!unbounded);
        if (error_) error_->setVisible(unbounded);
        if (unbounded && error_) {
            BoxConstraints ec = c;
            ec.maxHeight = 100;
            const QSizeF s = error_->layout(ec.loosen());
            error_->setPosition({0, 0});
            return s;
        }
        return BoxItem::performLayout(c);
    }

private:
    QPointer<BoxItem> error_;
};

// ListView and GridView: the lazy content in a scroll view of their own, the
// "scroll_to" method and throttled "scroll" events.
class LazyScrollControl : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    ~LazyScrollControl() override {
        QObject::disconnect(scrolledConn_);
        if (auto c = control(); c && methodListener_) c->removeInvokeMethodListener(methodListener_);
    }

protected:
    virtual LazyParams params(const Control& c, BuildContext& ctx) = 0;
    virtual const char* rendererName() const = 0;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        session_ = &ctx.session();
        interval_ = std::max<std::int64_t>(0, getInt(c, "scroll_interval", 10));
        const LazyParams p = params(c, ctx);
        autoScroll_ = getBool(c, "auto_scroll", false);
        registerMethods(cp);

        auto* content = ctx.item<LazyListItem>("items");
        content->setOwner(&ctx.widget());
        content->setParams(p);
        content->setItems(c.children("controls"));
        content_ = content;
        auto* view = ctx.item<ScrollItem>("scroll");
        view->setAxis(p.axis);
        view->setClip(getEnum<Clip>(c, "clip_behavior", Clip::HardEdge) != Clip::None);
        view->setBoxChild(content);
        if (view != view_) {
            QObject::disconnect(scrolledConn_);
            view_ = view;
            scrolledConn_ = QObject::connect(view, &ScrollItem::scrolled, view, [this](double offset) { onScrolled(offset); });
        }
        if (autoScroll_) QTimer::singleShot(0, view, [view] { view->scrollTo(view->maxExtent(), 0, QEasingCurve()); });

        // A horizontal list cannot shrink-wrap its height: say so instead of a zero-height strip.
        if (p.axis == Axis::Horizontal && getDouble(c, "height", std::nullopt) == std::nullopt &&
            getInt(c, "expand", 0) == 0) {
            auto* guarded = ctx.item<UnboundedGuard>("guard");
            guarded->setBoxChild(view);
            unboundedMessage_ = std::string("Error displaying ") + rendererName() + ": height is unbounded.";
            guarded->setError(
                ctx.errorBox(unboundedMessage_,
                             "Set a fixed height, a non-zero expand, or place inside a control with bounded height."));
            return ctx.layoutControl(guarded);
        }
        return ctx.layoutControl(view);
    }

private:
    void registerMethods(const ControlPtr& cp) {
        if (methodListener_) return;
        methodListener_ = cp->addInvokeMethodListener(
            [this, type = cp->type()](const std::string& method, const Value& args, MethodReply reply) {
                if (method != "scroll_to") return reply.reject("Unknown " + type + " method: " + method);
                ScrollItem* view = view_;
                LazyListItem* content = content_;
                if (!view || !content) return reply.resolve(Value());
                const int ms = static_cast<int>(parseDuration(args["duration"], Duration{}).value_or(Duration{}).millis());
                const QEasingCurve curve =
                    parseCurve(args["curve"], Curve::cubic(0.25, 0.1, 0.25, 1.0)).value_or(Curve()).toEasingCurve();
                // Lay out first so the extent is current even right after a change.
                if (QQuickWindow* win = view->window()) win->contentItem()->polish();
                if (auto key = parseKey(args["scroll_key"])) {
                    // The keyed item may not be built yet: find it among the items and go to its place.
                    if (auto target = indexOfKey(*key)) {
                        scrollToItem(*target, ms, curve);
                    } else if (auto it = session_->globalKeys.find(key->text()); it != session_->globalKeys.end() && it->second) {
                        view->reveal(it->second, ms, curve);
                    }
                } else if (auto offset = args["offset"].toDouble()) {
                    // A negative offset counts back from the end: -1 is the end.
                    view->scrollTo(*offset < 0 ? view->maxExtent() + *offset + 1 : *offset, ms, curve);
                } else if (auto delta = args["delta"].toDouble()) {
                    view->scrollTo(view->offset() + *delta, ms, curve);
                }
                reply.resolve(Value());
            });
    }

    std::optional<std::size_t> indexOfKey(const ControlKey& key) const {
        auto c = control();
        if (!c) return std::nullopt;
        const auto items = c->children("controls");
        for (std::size_t i = 0; i < items.size(); ++i)
            if (auto k = parseKey(items[i]->get("key")); k && k->text() == key.text()) return i;
        return std::nullopt;
    }

    // Items before the target may be unmeasured, so jump, let them build, and settle on the measured place.
    void scrollToItem(std::size_t index, int ms, const QEasingCurve& curve) {
        ScrollItem* view = view_;
        LazyListItem* content = content_;
        if (!view || !content) return;
        view->scrollTo(content->visualStartOf(index), ms, curve);
        QPointer<ScrollItem> v = view;
        QPointer<LazyListItem> ci = content;
        QTimer::singleShot(std::max(ms, 0) + 20, view, [v, ci, index] {
            if (v && ci) v->setOffset(ci->visualStartOf(index));
        });
    }

    void onScrolled(double offset) {
        if (LazyListItem* content = content_) content->viewportMoved();
        ScrollItem* view = view_;
        auto c = control();
        if (!view || !c || !c->hasEventHandler("scroll")) return;
        const std::int64_t now = session_ && session_->clockMs ? session_->clockMs() : 0;
        const double delta = offset - lastOffset_;
        lastOffset_ = offset;
        if (everSent_ && now - lastSent_ <= interval_) return;
        everSent_ = true;
        lastSent_ = now;
        c->triggerEvent("scroll", Value(Map{{"event_type", "update"},
                                             {"pixels", view->offset()},
                                             {"min_scroll_extent", 0.0},
                                             {"max_scroll_extent", view->maxExtent()},
                                             {"viewport_dimension", view->axis() == Axis::Vertical ? view->height() : view->width()},
                                             {"scroll_delta", delta}}));
    }

    RenderSession* session_ = nullptr;
    ListenerId methodListener_ = 0;
    QPointer<ScrollItem> view_;
    QPointer<LazyListItem> content_;
    QMetaObject::Connection scrolledConn_;
    std::string unboundedMessage_;
    std::int64_t interval_ = 10;
    std::int64_t lastSent_ = 0;
    bool everSent_ = false;
    double lastOffset_ = 0.0;
    bool autoScroll_ = false;
};

LazyParams commonParams(const Control& c, bool horizontalDefault) {
    LazyParams p;
    p.axis = getBool(c, "horizontal", horizontalDefault) ? Axis::Horizontal : Axis::Vertical;
    p.reverse = getBool(c, "reverse", false);
    p.padding = getEdgeInsets(c, "padding").value_or(EdgeInsets{});
    p.cacheExtent = std::max(0.0, getDouble(c, "cache_extent", kDefaultCacheExtent));
    p.onDemand = getBool(c, "build_controls_on_demand", true);
    return p;
}

class ListViewControl final : public LazyScrollControl {
public:
    using LazyScrollControl::LazyScrollControl;

protected:
    const char* rendererName() const override { return "ListViewControl"; }
    LazyParams params(const Control& c, BuildContext&) override {
        LazyParams p = commonParams(c, false);
        p.spacing = std::max(0.0, getDouble(c, "spacing", 0.0));
        p.dividerThickness = std::max(0.0, getDouble(c, "divider_thickness", 0.0));
        if (auto e = getDouble(c, "item_extent", std::nullopt); e && *e >= 0) p.itemExtent = *e;
        p.firstItemPrototype = getBool(c, "first_item_prototype", false);
        return p;
    }
};

class GridViewControl final : public LazyScrollControl {
public:
    using LazyScrollControl::LazyScrollControl;

protected:
    const char* rendererName() const override { return "GridViewControl"; }
    LazyParams params(const Control& c, BuildContext&) override {
        LazyParams p = commonParams(c, false);
        p.spacing = std::max(0.0, getDouble(c, "spacing", 10.0));
        p.runSpacing = std::max(0.0, getDouble(c, "run_spacing", 10.0));
        p.runs = static_cast<int>(std::max<std::int64_t>(1, getInt(c, "runs_count", 1)));
        if (auto m = getDouble(c, "max_extent", std::nullopt); m && *m > 0) p.maxTileExtent = *m;
        p.aspectRatio = getDouble(c, "child_aspect_ratio", 1.0);
        if (!(p.aspectRatio > 0)) p.aspectRatio = 1.0;
        return p;
    }
};


// One item of a reorderable list. A press on a drag handle inside it (the default
// handle at its end, or a ReorderableDragHandle) starts a drag that moves the row
// along the axis; the release reports where it was dropped.
class ReorderRowItem final : public BoxItem {
    Q_OBJECT
public:
    explicit ReorderRowItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        setFiltersChildMouseEvents(true);
        setAcceptedMouseButtons(Qt::LeftButton);
    }
    void setIndex(std::size_t index) { index_ = index; }
    void setHandle(QQuickItem* handle) { handle_ = handle; }
    void setAxis(Axis axis) { axis_ = axis; }
    // Called with this row's index and its centre along the axis at the drop.
    void setOnDrop(std::function<void(std::size_t, double)> f) { onDrop_ = std::move(f); }
    void setOnStart(std::function<void(std::size_t)> f) { onStart_ = std::move(f); }
    bool dragging() const { return dragging_; }

protected:
    bool childMouseEventFilter(QQuickItem* item, QEvent* e) override {
        auto* me = static_cast<QMouseEvent*>(e);
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            if (!isHandle(item) || me->button() != Qt::LeftButton) return false;
            begin(me->scenePosition());
            // The press was meant for a child; take the pointer so the drag comes here.
            grabMouse();
            return true;
        case QEvent::MouseMove:
            if (!dragging_) return false;
            follow(me->scenePosition());
            return true;
        case QEvent::MouseButtonRelease:
            if (!dragging_) return false;
            finish(me->scenePosition());
            return true;
        default:
            return false;
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (handle_ && handle_->contains(handle_->mapFromScene(e->scenePosition()))) return begin(e->scenePosition());
        e->ignore();
    }
    // Only the dragged row takes moves and the release. Accepting them in another row
    // (a move that arrives as the start of a gesture goes to whatever lies under the
    // pointer) would take the pointer from the dragged row as soon as it left its place.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!dragging_) return e->ignore();
        follow(e->scenePosition());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!dragging_) return e->ignore();
        finish(e->scenePosition());
    }
    // Losing the pointer mid-drag (another item took it) cancels the drag.
    void mouseUngrabEvent() override {
        if (!dragging_) return;
        dragging_ = false;
        setZ(0);
        setKeepMouseGrab(false);
        setPosition(home_);
    }

private:
    bool isHandle(QQuickItem* item) const {
        for (QQuickItem* up = item; up && up != this; up = up->parentItem())
            if (up == handle_ || up->property("qmDragHandle").toBool()) return true;
        return false;
    }
    void begin(QPointF scene) {
        dragging_ = true;
        pressScene_ = scene;
        home_ = position();
        setZ(1);
        // Rows the pointer passes over filter their own children; none of them may take the drag.
        setKeepMouseGrab(true);
        if (onStart_) onStart_(index_);
    }
    void follow(QPointF scene) {
        const QPointF d = scene - pressScene_;
        setPosition(axis_ == Axis::Vertical ? QPointF(home_.x(), home_.y() + d.y()) : QPointF(home_.x() + d.x(), home_.y()));
    }
    // The drop place follows from the pointer, not from where the row was last drawn.
    void finish(QPointF scene) {
        if (!dragging_) return;
        dragging_ = false;
        setZ(0);
        setKeepMouseGrab(false);
        const QPointF d = scene - pressScene_;
        const double centre = axis_ == Axis::Vertical ? home_.y() + d.y() + height() / 2 : home_.x() + d.x() + width() / 2;
        setPosition(home_);
        if (onDrop_) onDrop_(index_, centre);
    }

    std::size_t index_ = 0;
    QPointer<QQuickItem> handle_;
    Axis axis_ = Axis::Vertical;
    bool dragging_ = false;
    QPointF pressScene_;
    QPointF home_;
    std::function<void(std::size_t, double)> onDrop_;
    std::function<void(std::size_t)> onStart_;
};

// ReorderableListView: every item is built (reordering needs them all placed), in
// the order of a local copy that follows drags at once and the backend's list when it changes.
class ReorderableListViewControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const bool vertical = !getBool(c, "horizontal", false);
        const Axis axis = vertical ? Axis::Vertical : Axis::Horizontal;
        axis_ = axis;
        rows_.clear();

        // 1. The backend's list replaces the local order whenever it changes.
        std::vector<ControlPtr> items = c.children("controls");
        std::vector<std::int64_t> ids;
        for (const auto& item : items) ids.push_back(item->id());
        // Our own rebuild after a drop keeps the local order; any other build is the backend's word.
        if (!ownRebuild_ || ids != backendIds_) {
            backendIds_ = ids;
            order_ = ids;
        }
        ownRebuild_ = false;
        std::vector<ControlPtr> ordered;
        for (std::int64_t id : order_)
            for (const auto& item : items)
                if (item->id() == id) ordered.push_back(item);

        // 2. Each item in a row that can be dragged, with the default handle at its end.
        const bool defaultHandles = getBool(c, "show_default_drag_handles", true);
        const QColor handleColor = roleColor(buttonThemeColors(ctx), "onsurfacevariant");
        std::weak_ptr<Control> weak = cp;
        QPointer<ControlWidget> widget = &ctx.widget();
        std::vector<BoxItem*> rows;
        if (BoxItem* header = ctx.buildWidget("header")) rows.push_back(header);
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            const std::string slot = "row#" + std::to_string(ordered[i]->id());
            auto* row = ctx.item<ReorderRowItem>(slot);
            ordered[i]->setNotifyParent(false);
            BoxItem* item = ctx.controlWidget(ordered[i], ControlIdKey{ordered[i]->id()});
            if (defaultHandles) {
                auto* handle = buildIcon(ctx, slot + ".handle", materialIcon("drag_handle"), 24.0, handleColor);
                auto* line = ctx.item<FlexItem>(slot + ".line");
                FlexParams p;
                p.axis = vertical ? Axis::Horizontal : Axis::Vertical;
                p.spacing = 8.0;
                p.crossAlignment = CrossAxisAlignment::Center;
                p.direction = ctx.direction();
                line->setParams(p);
                BoxItem::ParentData grow;
                grow.flex = 1;
                item->setParentData(grow);
                line->setBoxChildren({item, handle});
                row->setBoxChild(line);
                row->setHandle(handle);
            } else {
                row->setBoxChild(item);
                row->setHandle(nullptr);
            }
            row->setIndex(i);
            row->setAxis(axis);
            row->setOnStart([weak](std::size_t o) {
                if (auto control = weak.lock(); control && control->hasEventHandler("reorder_start"))
                    control->triggerEvent("reorder_start", Value(Map{{"old_index", static_cast<std::int64_t>(o)}}));
            });
            row->setOnDrop([this, weak, widget](std::size_t o, double centre) { dropped(weak, widget, o, centre); });
            rows.push_back(row);
            rows_.push_back(row);
        }
        if (BoxItem* footer = ctx.buildWidget("footer")) rows.push_back(footer);

        auto* column = ctx.item<FlexItem>("items");
        FlexParams p;
        p.axis = axis;
        p.spacing = 0.0;
        p.mainSize = MainAxisSize::Min;
        p.crossAlignment = CrossAxisAlignment::Stretch;
        p.direction = ctx.direction();
        column->setParams(p);
        column->setBoxChildren(std::move(rows));
        auto* padded = ctx.item<PaddingItem>("padding");
        padded->setPadding(getEdgeInsets(c, "padding").value_or(EdgeInsets{}));
        padded->setBoxChild(column);
        auto* view = ctx.item<ScrollItem>("scroll");
        view->setAxis(axis);
        view->setBoxChild(padded);
        return ctx.layoutControl(view);
    }

private:
    // The drop index counts the other rows whose middle lies before the dragged row's middle.
    void dropped(const std::weak_ptr<Control>& weak, const QPointer<ControlWidget>& widget, std::size_t o, double centre) {
        std::size_t finalIndex = 0;
        for (std::size_t k = 0; k < rows_.size(); ++k) {
            const ReorderRowItem* r = rows_[k];
            if (!r || k == o) continue;
            const double mid = axis_ == Axis::Vertical ? r->y() + r->height() / 2 : r->x() + r->width() / 2;
            if (mid < centre) ++finalIndex;
        }
        auto control = weak.lock();
        if (!control || o >= order_.size()) return;
        const std::size_t rawIndex = finalIndex > o ? finalIndex + 1 : finalIndex;
        if (control->hasEventHandler("reorder_end"))
            control->triggerEvent("reorder_end", Value(Map{{"new_index", static_cast<std::int64_t>(rawIndex)}}));
        if (finalIndex == o) return;
        // The local copy moves at once so the list does not jump back before the backend answers.
        const std::int64_t id = order_[o];
        order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(o));
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(finalIndex), id);
        ownRebuild_ = true;
        if (widget) widget->markNeedsBuild();
        if (control->hasEventHandler("reorder"))
            control->triggerEvent("reorder", Value(Map{{"old_index", static_cast<std::int64_t>(o)},
                                                       {"new_index", static_cast<std::int64_t>(finalIndex)}}));
    }

    std::vector<std::int64_t> backendIds_;
    std::vector<std::int64_t> order_;
    std::vector<QPointer<ReorderRowItem>> rows_;
    Axis axis_ = Axis::Vertical;
    bool ownRebuild_ = false;
};

// Marks its content as a place where a drag of the surrounding reorderable item starts.
class ReorderableDragHandleControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        bool inside = false;
        for (ControlWidget* up = ctx.widget().parentWidget(); up && !inside; up = up->parentWidget())
            if (auto control = up->control()) inside = control->type() == "ReorderableListView";
        if (!inside) return ctx.errorBox("ReorderableDragHandle must be placed inside ReorderableListView.");
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.errorBox("ReorderableDragHandle.content must be set and visible");
        auto* box = ctx.item<BoxItem>("handle");
        box->setBoxChild(content);
        box->setProperty("qmDragHandle", !c.disabled());
        if (auto cursor = getMouseCursor(c, "mouse_cursor")) box->setCursor(*cursor);
        return ctx.baseControl(box);
    }
};

// The pages of a PageView side by side, each as large as the viewport.
class PagesItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setAxis(Axis axis) {
        if (axis == axis_) return;
        axis_ = axis;
        markNeedsLayout();
    }
    double pageLength() const { return pageLength_; }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const bool vertical = axis_ == Axis::Vertical;
        QSizeF viewport(c.hasBoundedWidth() ? c.maxWidth : c.minWidth, c.hasBoundedHeight() ? c.maxHeight : c.minHeight);
        if (auto* view = qobject_cast<ScrollItem*>(parentItem())) {
            const BoxConstraints& vc = view->lastConstraints();
            if (vertical && vc.hasBoundedHeight()) viewport.setHeight(vc.maxHeight);
            if (!vertical && vc.hasBoundedWidth()) viewport.setWidth(vc.maxWidth);
        }
        pageLength_ = vertical ? viewport.height() : viewport.width();
        double pos = 0;
        for (std::size_t i = 0; i < boxChildren().size(); ++i) {
            layoutChildAt(i, BoxConstraints::tight(viewport));
            placeChildAt(i, vertical ? QPointF(0, pos) : QPointF(pos, 0));
            pos += pageLength_;
        }
        return vertical ? QSizeF(viewport.width(), pos) : QSizeF(pos, viewport.height());
    }

private:
    Axis axis_ = Axis::Horizontal;
    double pageLength_ = 0.0;
};

// PageView: whole pages that settle on a page boundary after every scroll.
class PageViewControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    ~PageViewControl() override {
        QObject::disconnect(scrolledConn_);
        if (auto c = control(); c && methodListener_) c->removeInvokeMethodListener(methodListener_);
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const Axis axis = getBool(c, "horizontal", true) ? Axis::Horizontal : Axis::Vertical;
        snap_ = getBool(c, "snap", true);
        defaultMs_ = static_cast<int>(getDuration(c, "animation_duration").value_or(Duration::fromMillis(1000)).millis());
        defaultCurve_ = getCurve(c, "animation_curve").value_or(Curve()).toEasingCurve();
        if (!methodListener_) registerMethods(cp);

        auto* pages = ctx.item<PagesItem>("pages");
        pages->setAxis(axis);
        pages->setBoxChildren(ctx.buildWidgets("controls"));
        count_ = static_cast<std::int64_t>(pages->boxChildren().size());
        pages_ = pages;
        auto* view = ctx.item<ScrollItem>("scroll");
        view->setAxis(axis);
        view->setClip(getEnum<Clip>(c, "clip_behavior", Clip::HardEdge) != Clip::None);
        view->setBoxChild(pages);
        if (view != view_) {
            QObject::disconnect(scrolledConn_);
            view_ = view;
            settle_.setSingleShot(true);
            settle_.setInterval(150);
            QObject::connect(&settle_, &QTimer::timeout, view, [this] { settle(); });
            scrolledConn_ = QObject::connect(view, &ScrollItem::scrolled, view, [this] { if (!animating_) settle_.start(); });
        }
        // The backend's page is shown once laid out.
        const std::int64_t selected = getInt(c, "selected_index", 0);
        if (selected != current_ || !shownOnce_) {
            shownOnce_ = true;
            current_ = selected;
            showPage(selected, 20);
        }
        return ctx.layoutControl(view);
    }

private:
    // The pages may not be laid out yet: try again on later turns until they are. The
    // renderer's own timer is the context, as the items may outlive the renderer.
    void showPage(std::int64_t index, int triesLeft) {
        QTimer::singleShot(triesLeft == 20 ? 0 : 16, &settle_, [this, index, triesLeft] {
            ScrollItem* view = view_;
            PagesItem* pages = pages_;
            if (!view || !pages) return;
            const double target = static_cast<double>(std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(count_ - 1, 0))) * pages->pageLength();
            if ((pages->pageLength() <= 0 || view->maxExtent() < target) && triesLeft > 0) return showPage(index, triesLeft - 1);
            view->setOffset(target);
        });
    }

    void registerMethods(const ControlPtr& cp) {
        methodListener_ = cp->addInvokeMethodListener([this, type = cp->type()](const std::string& method, const Value& args, MethodReply reply) {
            ScrollItem* view = view_;
            PagesItem* pages = pages_;
            if (!view || !pages) return reply.resolve(Value());
            const int ms = static_cast<int>(parseDuration(args["duration"], Duration{}).value_or(Duration::fromMillis(defaultMs_)).millis());
            const QEasingCurve curve = args["curve"].isNull() ? defaultCurve_ : parseCurve(args["curve"], Curve()).value_or(Curve()).toEasingCurve();
            if (method == "go_to_page" || method == "jump_to_page") {
                const std::int64_t* index = args["index"].ifInt();
                if (index) goTo(*index, method == "go_to_page" ? ms : 0, curve);
            } else if (method == "next_page" || method == "previous_page") {
                goTo(current_ + (method == "next_page" ? 1 : -1), ms, curve);
            } else if (method == "jump_to") {
                if (auto v = args["value"].toDouble()) view->setOffset(*v);
            } else {
                return reply.reject("Unknown " + type + " method: " + method);
            }
            reply.resolve(Value());
        });
    }

    void goTo(std::int64_t index, int ms, const QEasingCurve& curve) {
        ScrollItem* view = view_;
        PagesItem* pages = pages_;
        if (!view || !pages || count_ == 0) return;
        index = std::clamp<std::int64_t>(index, 0, count_ - 1);
        animating_ = ms > 0;
        view->scrollTo(static_cast<double>(index) * pages->pageLength(), ms, curve);
        QTimer::singleShot(std::max(ms, 0) + 10, &settle_, [this] {
            animating_ = false;
            settle();
        });
    }

    // After a scroll goes quiet: snap to the nearest page and report a new one.
    void settle() {
        ScrollItem* view = view_;
        PagesItem* pages = pages_;
        auto c = control();
        if (!view || !pages || !c || pages->pageLength() <= 0) return;
        const auto index = static_cast<std::int64_t>(std::llround(view->offset() / pages->pageLength()));
        if (snap_) view->scrollTo(static_cast<double>(index) * pages->pageLength(), 0, QEasingCurve());
        if (index == current_) return;
        current_ = index;
        c->updateProperties(Map{{"selected_index", index}}, false);
        if (c->hasEventHandler("change")) c->triggerEvent("change", Value(index));
    }

    QPointer<ScrollItem> view_;
    QPointer<PagesItem> pages_;
    QMetaObject::Connection scrolledConn_;
    QTimer settle_;
    ListenerId methodListener_ = 0;
    std::int64_t current_ = 0;
    std::int64_t count_ = 0;
    bool shownOnce_ = false;
    bool snap_ = true;
    bool animating_ = false;
    int defaultMs_ = 1000;
    QEasingCurve defaultCurve_;
};

}  // namespace

QM_REGISTER_RENDERER(ListViewControl);
QM_REGISTER_RENDERER(PageViewControl);
QM_REGISTER_RENDERER(ReorderableDragHandleControl);
QM_REGISTER_RENDERER(ReorderableListViewControl);
QM_REGISTER_RENDERER(GridViewControl);

}  // namespace qm

#include "lists.moc"
