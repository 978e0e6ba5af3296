// Tabs: the Tabs controller control, the tab bar, the tab view and tab items. The Tabs
// renderer owns one TabController; every TabBar and TabBarView below it finds that
// controller through the widget tree and follows it without rebuilding.

#include "controls/navigation_common.h"

#include <QMouseEvent>
#include <QVariantAnimation>

#include <cmath>

#include "parsers/animation.h"
#include "parsers/control_parsers.h"
#include "parsers/theme.h"
#include "protocol/debug.h"
#include "render/items/decorated_box.h"

namespace qm {

// The selected tab and the animated position between tabs that bars and views show.
class TabController final : public QObject {
    Q_OBJECT
public:
    // The animation drives the value and its natural end settles the move. stop() does not emit
    // finished, so a move that is interrupted by another or by a drag is not reported.
    explicit TabController(QObject* parent) : QObject(parent) {
        connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setValue(v.toDouble()); });
        connect(&animation_, &QVariantAnimation::finished, this, [this] { settle(); });
    }

    int length() const { return length_; }
    // The target of the current move: it changes when the move starts, while value() is still on
    // its way.
    int index() const { return index_; }
    // Fractional while an animation or a drag is between tabs.
    double value() const { return value_; }
    bool indexIsChanging() const { return animation_.state() == QAbstractAnimation::Running; }

    // A new tab count starts over at `index` without telling anyone.
    void reset(int length, int index) {
        // Setting settledIndex_ along with index_ leaves settle() nothing to report, so onSettled
        // is not called. The signals still go out, because bars and views have to show the new
        // position.
        animation_.stop();
        length_ = length;
        index_ = settledIndex_ = index;
        setValue(index);
        emit indexChanged();
    }

    // Moves to `index` over `ms` with `curve`; the move settles (and is reported) at the end.
    void animateTo(int index, int ms, const QEasingCurve& curve) {
        // Without tabs there is no index to go to, and the clamp below would have an upper bound
        // under its lower one.
        if (length_ <= 0) return;
        index = std::clamp(index, 0, length_ - 1);
        // Stopping drops an unfinished move without settling it. The new index is announced right
        // away, so the tab is marked as selected at the start of the slide, not at its end.
        animation_.stop();
        index_ = index;
        emit indexChanged();
        // No time or no distance: finish on the spot, so onSettled can run before this call
        // returns.
        if (ms <= 0 || value_ == index) {
            setValue(index);
            settle();
            return;
        }
        // Starts from the current position, not from a whole tab. A tap on tab 2 while the value
        // is 0.4 slides from 0.4 to 2 without a jump.
        animation_.setStartValue(value_);
        animation_.setEndValue(double(index));
        animation_.setDuration(ms);
        animation_.setEasingCurve(curve);
        animation_.start();
    }

    // Follows a drag: the position moves, the index settles when the drag ends.
    void dragTo(double value) {
        // Leaves index_ alone, so nothing is selected or reported until animateTo follows. With
        // three tabs the position is held within 0 and 2; the inner max keeps the bound at 0 when
        // there are none.
        animation_.stop();
        setValue(std::clamp(value, 0.0, double(std::max(0, length_ - 1))));
    }

    // A single receiver, called when a move ends on another index than the last settled one.
    std::function<void(int)> onSettled;
    // How long a tap on a tab takes to get there.
    int durationMs() const { return durationMs_; }
    void setDurationMs(int ms) { durationMs_ = ms; }

signals:
    void valueChanged(double value);
    void indexChanged();

private:
    void setValue(double v) {
        if (v == value_) return;
        value_ = v;
        emit valueChanged(v);
    }
    // Compares with the last settled index, not with the start of the latest move. Tapping tab 2
    // and then tab 1 before it arrives reports nothing if tab 1 was the settled one; a drag that
    // springs back is equally silent.
    void settle() {
        if (index_ == settledIndex_) return;
        settledIndex_ = index_;
        if (auto f = onSettled) f(index_);
    }

    QVariantAnimation animation_;
    int length_ = 0;
    int index_ = 0;
    // The last index reported through onSettled, or set by reset().
    int settledIndex_ = 0;
    double value_ = 0.0;
    int durationMs_ = 100;
};

// Tab cells side by side over a divider, with the indicator under the current position.
class TabStripItem final : public BoxItem {
    Q_OBJECT
public:
    struct Indicator {
        QColor color;
        double thickness = 2.0;
        EdgeInsets padding;
        BorderRadius radius;
        bool labelWidth = true;  // as wide as the tab's content, else the whole tab
        // Elastic: the edge in the direction of travel leads and the other follows, so the
        // indicator stretches on the way and settles to the new tab's width.
        bool elastic = false;
    };

    // Divider and indicator are children of the strip, made once and kept, while the tabs come and
    // go with setTabs.
    explicit TabStripItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        divider_ = new DecoratedBoxItem(this);
        indicator_ = new DecoratedBoxItem(this);
    }

    // `labelInset`: how far a tab's content sits inside the tab (its padding).
    void setTabs(std::vector<BoxItem*> tabs, const EdgeInsets& labelInset, bool fill, TextDirection direction) {
        // tabs_ keeps just the tabs, because layout and arrow keys go through that list by index;
        // the two lines are appended to the copy given to the base class.
        tabs_ = std::move(tabs);
        direction_ = direction;
        labelInset_ = labelInset;
        fill_ = fill;
        std::vector<BoxItem*> children = tabs_;
        children.push_back(divider_);
        children.push_back(indicator_);
        setBoxChildren(std::move(children));
        markNeedsLayout();
    }
    void setLook(const Indicator& indicator, const QColor& divider, double dividerHeight) {
        indicatorLook_ = indicator;
        BoxPaint line;
        line.color = divider;
        divider_->setBoxPaint(line);
        BoxPaint paint;
        paint.color = indicator.color;
        paint.radius = indicator.radius;
        indicator_->setBoxPaint(paint);
        dividerHeight_ = dividerHeight;
        markNeedsLayout();
    }
    // The controller's position: the indicator slides between the tabs it lies between.
    void setValue(double value) {
        // Moves the indicator without laying the tabs out again, since this runs on each animation
        // step. It relies on the rectangles of the last layout; before the first one there are
        // none, and performLayout places the indicator later.
        if (value == value_) return;
        value_ = value;
        placeIndicator();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // An arrow moves the focus among the tabs' buttons, with the reading direction taken into
        // account. A key that moves nothing is ignored, so it can travel on to the parent.
        if (!moveFocusAmong(firstButtons(tabs_), arrowStep(*e, Axis::Horizontal, direction_))) return e->ignore();
        e->accept();
    }
    QSizeF performLayout(const BoxConstraints& c) override {
        const std::size_t n = tabs_.size();
        double tallest = 0;
        std::vector<double> widths(n);
        // The equal width of each tab when the strip is to be filled: 600 for four tabs gives 150.
        // Zero means that each tab takes its natural width, which is also the case when the width
        // is unbounded and there is nothing to divide.
        const double share = n && fill_ && c.hasBoundedWidth() ? c.maxWidth / double(n) : 0;
        for (std::size_t i = 0; i < n; ++i) {
            const QSizeF natural = tabs_[i]->layout(BoxConstraints(share, share > 0 ? share : kInfinity, 0, c.maxHeight));
            widths[i] = natural.width();
            tallest = std::max(tallest, natural.height());
        }
        rects_.assign(n, QRectF());
        double x = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // The second layout gives all tabs the height of the tallest, so a text tab next to
            // one with an icon fills the same strip.
            tabs_[i]->layout(BoxConstraints::tight({widths[i], tallest}));
            placeChild(tabs_[i], {x, 0});
            rects_[i] = QRectF(x, 0, widths[i], tallest);
            // contentRect reads where the label lies, so it has to wait until the tab has its
            // final size and place.
            if (indicatorLook_.labelWidth) rects_[i] = contentRect(tabs_[i], rects_[i]);
            x += widths[i];
        }
        // A filled strip claims the whole width, any other just what its tabs need. The divider
        // below is then as wide as the strip.
        const QSizeF size = c.constrain({std::max(x, c.hasBoundedWidth() && fill_ ? c.maxWidth : x), tallest});
        divider_->layout(BoxConstraints::tight({size.width(), dividerHeight_}));
        placeChild(divider_, {0, size.height() - dividerHeight_});
        // Kept for setValue, which places the indicator outside a layout.
        height_ = size.height();
        placeIndicator();
        return size;
    }

private:
    // Where the tab's label (else its icon, else its padded inside) lies in the strip.
    QRectF contentRect(BoxItem* tab, const QRectF& whole) const {
        // findChild looks through the whole tab, so the label is found however deep it sits. Just
        // the horizontal extent is taken from it; the height is that of the tab.
        QQuickItem* content = tab->findChild<TextItem*>();
        if (!content) content = tab->findChild<IconBoxItem*>();
        // A tab from 100 to 190 with an inset of 16 on each side gives 116 to 174. The max keeps
        // the width from going negative in a tab narrower than its padding.
        if (!content) return QRectF(whole.left() + labelInset_.left, 0, std::max(0.0, whole.width() - labelInset_.horizontal()), whole.height());
        const QRectF r = content->mapRectToItem(this, QRectF(0, 0, content->width(), content->height()));
        return QRectF(r.left(), 0, r.width(), whole.height());
    }

    void placeIndicator() {
        if (rects_.empty()) {
            indicator_->setVisible(false);
            return;
        }
        indicator_->setVisible(true);
        // The value can still belong to a longer row of tabs, so it is clamped to the rectangles
        // at hand.
        const double v = std::clamp(value_, 0.0, double(rects_.size() - 1));
        const auto lo = static_cast<std::size_t>(std::floor(v));
        // At 1.3 the indicator lies between tabs 1 and 2 with f = 0.3. On the last tab `hi` equals
        // `lo` and f is 0, so no rectangle past the end is read.
        const auto hi = std::min(lo + 1, rects_.size() - 1);
        const double f = v - double(lo);
        const QRectF a = rects_[lo], b = rects_[hi];
        const EdgeInsets& pad = indicatorLook_.padding;
        // Whichever way it travels, the edge on the side it heads for leads: the far edge of
        // `hi` is reached early, its near edge late (and the other way round going back).
        double fl = f, fr = f;
        if (indicatorLook_.elastic && f > 0) {
            // Halfway, early is 0.75 and late 0.25. Between tabs at 0 to 100 and 100 to 200 the
            // indicator then runs from 25 to 175, 150 wide instead of 100. At f = 0 and f = 1 both
            // curves agree, so it rests exactly on a tab. The same pair serves the way back: as f
            // falls from 1, the squared one drops faster, and so the other edge leads.
            const double early = 1 - (1 - f) * (1 - f), late = f * f;
            const bool hiOnTheRight = b.left() >= a.left();
            fl = hiOnTheRight ? late : early;
            fr = hiOnTheRight ? early : late;
        }
        const double left = a.left() + (b.left() - a.left()) * fl + pad.left;
        const double right = a.right() + (b.right() - a.right()) * fr - pad.right;
        const double thickness = indicatorLook_.thickness;
        // Padding wider than the label would make the width negative, hence the max.
        indicator_->layout(BoxConstraints::tight({std::max(0.0, right - left), thickness}));
        placeChild(indicator_, {left, height_ - thickness - pad.bottom});
    }

    std::vector<BoxItem*> tabs_;
    EdgeInsets labelInset_;
    // One rectangle per tab, of the label or of the whole tab as the look asks, in strip
    // coordinates. Rebuilt by each layout and read by placeIndicator in between.
    std::vector<QRectF> rects_;
    DecoratedBoxItem* divider_;
    DecoratedBoxItem* indicator_;
    Indicator indicatorLook_;
    double dividerHeight_ = 1.0;
    double value_ = 0.0;
    double height_ = 0.0;
    bool fill_ = false;
    TextDirection direction_ = TextDirection::Ltr;
};

// The pages of a tab view, one viewport wide each, at the controller's position. Only the
// pages in view are shown and laid out. A horizontal drag moves between pages.
class TabPagesItem final : public BoxItem {
    Q_OBJECT
public:
    explicit TabPagesItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        setClip(true);
        // Pages take presses for their own controls; filtering lets childMouseEventFilter watch
        // those events and turn them into a swipe. The button accepted on the next line covers the
        // areas where no child takes the press.
        setFiltersChildMouseEvents(true);
        setAcceptedMouseButtons(Qt::LeftButton);
    }
    void setPages(std::vector<BoxItem*> pages, double fraction) {
        pages_ = std::move(pages);
        // Layout and drag divide by the fraction, so zero or a negative value becomes a full page.
        fraction_ = fraction > 0 ? fraction : 1.0;
        setBoxChildren(pages_);
        markNeedsLayout();
    }
    void setController(TabController* controller) { controller_ = controller; }
    void setSwipeable(bool swipeable) { swipeable_ = swipeable; }
    void setValue(double value) {
        if (value == value_) return;
        value_ = value;
        markNeedsLayout();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const QSizeF size = c.biggest();
        const double pageWidth = size.width() * fraction_;
        // Centres the current page. With a fraction of 0.8 in a view 500 wide, a page is 400 wide
        // and starts at 50; the next one starts at 450, so 50 of it shows.
        const double inset = (size.width() - pageWidth) / 2;
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            const double offset = double(i) - value_;
            // A page is in sight while any of it overlaps the viewport.
            const bool inView = std::abs(offset) < (1.0 / fraction_ + 1.0) / 2;
            // With a fraction of 1 the limit is 1: at rest one page shows, and at 0.3 pages 0 and
            // 1 do. With 0.8 the limit is 1.125, so both neighbours show as well. Hidden pages
            // skip the layout and get theirs when they come into view.
            pages_[i]->setVisible(inView);
            if (!inView) continue;
            layoutChildAt(i, BoxConstraints::tight({pageWidth, size.height()}));
            placeChildAt(i, {inset + offset * pageWidth, 0});
        }
        return size;
    }

    // Sees the mouse events of the pages' children before they do. False leaves an event with the
    // child, true takes it away.
    bool childMouseEventFilter(QQuickItem*, QEvent* event) override {
        if (!swipeable_ || !controller_) return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Just noted, not taken: the press may turn out to be a click on something in the
            // page.
            pressAt_ = e->scenePosition();
            dragging_ = false;
            return false;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            const QPointF d = e->scenePosition() - pressAt_;
            // A drag begins after more than 8 pixels and when it is more horizontal than vertical,
            // so a click with a slight wobble and a vertical scroll inside the page are left to
            // the child.
            if (!dragging_ && std::abs(d.x()) > kSlop && std::abs(d.x()) > std::abs(d.y())) {
                dragging_ = true;
                // Read when the drag begins, not at the press, because an animation may have moved
                // the value in between.
                startValue_ = controller_->value();
                // Takes the mouse from the child, so the rest of the drag and its release reach
                // this item's own handlers.
                grabMouse();
            }
            if (dragging_) drag(e->scenePosition());
            return dragging_;
        }
        default: return false;
        }
    }
    // A press no child took. When swiping is off it is not accepted, so it can go to an item
    // underneath.
    void mousePressEvent(QMouseEvent* e) override {
        pressAt_ = e->scenePosition();
        startValue_ = controller_ ? controller_->value() : 0;
        dragging_ = false;
        e->setAccepted(swipeable_);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!dragging_ && std::abs(e->scenePosition().x() - pressAt_.x()) > kSlop) dragging_ = true;
        if (dragging_) drag(e->scenePosition());
    }
    // Both a release and a lost grab end the drag, and a release may be followed by the other.
    // endDrag clears dragging_ on the first call, so the second does nothing.
    void mouseReleaseEvent(QMouseEvent*) override { endDrag(); }
    void mouseUngrabEvent() override { endDrag(); }

private:
    static constexpr double kSlop = 8.0;
    void drag(QPointF at) {
        // One page width of travel is one tab: moving left by 100 over pages 400 wide adds 0.25 to
        // the value. The minimum of 1 avoids a division by zero before the view has a size.
        const double width = std::max(1.0, this->width() * fraction_);
        controller_->dragTo(startValue_ - (at.x() - pressAt_.x()) / width);
    }
    void endDrag() {
        // Also reached after a plain click, where no drag began and the tabs must stay as they
        // are.
        if (!dragging_ || !controller_) return;
        dragging_ = false;
        // A quarter of a page is enough to turn it.
        const double moved = controller_->value() - startValue_;
        // The drag may have started in the middle of an animation, so the start is rounded to a
        // whole tab. From 1, a release at 1.3 goes on to 2, one at 0.7 goes back to 0, and one at
        // 1.2 returns to 1.
        int target = static_cast<int>(std::lround(startValue_));
        if (moved > 0.25) target = static_cast<int>(std::ceil(controller_->value()));
        else if (moved < -0.25) target = static_cast<int>(std::floor(controller_->value()));
        controller_->animateTo(target, 200, QEasingCurve(QEasingCurve::OutCubic));
    }

    std::vector<BoxItem*> pages_;
    QPointer<TabController> controller_;
    double fraction_ = 1.0;
    double value_ = 0.0;
    // The controller's value when the drag began; drag() measures from it and endDrag() judges the
    // distance by it.
    double startValue_ = 0.0;
    QPointF pressAt_;
    bool dragging_ = false;
    bool swipeable_ = true;
};

namespace {

constexpr int kDefaultTabMs = 100;

int normalisedIndex(std::int64_t index, std::int64_t length) {
    // Negative indexes count from the end. With three tabs -1 becomes 2, 7 becomes 2 and -5
    // becomes 0; with none the result is 0. The sum and the clamp use 64 bits, so a large index is
    // cut to the range before it is narrowed to int.
    if (index < 0) index += length;
    return static_cast<int>(std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(0, length - 1)));
}

// The controller of the nearest Tabs above `widget`, if any.
TabController* findController(ControlWidget& widget) {
    // Starts above the widget and stops at the first Tabs, so a bar inside nested Tabs follows the
    // inner one. Null means there is no Tabs above, or that it has no controller.
    for (ControlWidget* w = widget.parentWidget(); w; w = w->parentWidget()) {
        auto c = w->control();
        if (c && c->type() == "Tabs") return w->findChild<TabController*>(QString(), Qt::FindDirectChildrenOnly);
    }
    return nullptr;
}

// ---- Tabs ---------------------------------------------------------------------------------------

class TabsControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    ~TabsControl() override {
        // The listener captures `this`, so it has to be off the control before the renderer is
        // gone.
        if (auto c = control(); c && methodListener_) c->removeInvokeMethodListener(methodListener_);
        delete controller_.data();
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        // A negative count is treated as no tabs.
        const std::int64_t length = std::max<std::int64_t>(0, getInt(c, "length", 0));
        const int index = normalisedIndex(getInt(c, "selected_index", 0), length);
        durationMs_ = static_cast<int>(getDuration(c, "animation_duration", Duration::fromMillis(kDefaultTabMs))
                                           .value_or(Duration::fromMillis(kDefaultTabMs))
                                           .millis());
        // Later builds pass on a changed duration here; it applies to the next tap and not to a
        // move that is already running.
        if (controller_) controller_->setDurationMs(durationMs_);
        if (!controller_) {
            // 1. First build: the controller and the "move_to" method.
            controller_ = new TabController(&ctx.widget());
            controller_->reset(static_cast<int>(length), index);
            controller_->setDurationMs(durationMs_);
            std::weak_ptr<Control> weak = cp;
            controller_->onSettled = [weak](int settled) {
                // 3. Every settled change, whoever made it, is the backend's to know.
                if (auto control = weak.lock()) {
                    // The property is written before the event is sent, so it already holds the
                    // new index when "change" goes out.
                    control->updateProperties(Map{{"selected_index", Value(std::int64_t(settled))}});
                    control->triggerEvent("change", Value(std::int64_t(settled)));
                }
            };
            // Registered in the first build alone. The id is kept so that the destructor can take
            // the listener off again.
            methodListener_ = cp->addInvokeMethodListener(
                [this](const std::string& m, const Value& a, MethodReply r) { onMethod(m, a, std::move(r)); });
        } else if (controller_->length() != length) {
            // 2. A new tab count starts over on the normalised index, silently.
            controller_->reset(static_cast<int>(length), index);
            if (getInt(c, "selected_index", 0) != index)
                cp->updateProperties(Map{{"selected_index", Value(std::int64_t(index))}});
        } else if (selectedProp_ != getInt(c, "selected_index", 0) && controller_->index() != index) {
            // Only the backend's new index moves the tabs; other rebuilds leave a move alone.
            controller_->animateTo(index, durationMs_, QEasingCurve(QEasingCurve::InOutCubic));
        }
        // Stored as written, not normalised, because the test above compares it with the raw
        // property.
        selectedProp_ = getInt(c, "selected_index", 0);
        if (!c.child("content")) return ctx.errorBox("Tabs.content must be provided and visible");
        // The content is built after the controller exists, so bars and views inside it can find
        // it.
        return ctx.layoutControl(ctx.buildWidget("content"));
    }

private:
    // Each path ends in exactly one reply, a rejection for an unknown name or a missing integer
    // index.
    void onMethod(const std::string& method, const Value& args, MethodReply reply) {
        debugPrint("TabsControl." + method + "(" + args.toString() + ")");
        if (method != "move_to") return reply.reject("Unknown Tabs method: " + method);
        const std::int64_t* index = args["index"].ifInt();
        if (!index) return reply.reject("move_to needs an integer \"index\"");
        const Curve curve = parseCurve(args["curve"], Curve::cubic(0.25, 0.1, 0.25, 1.0)).value_or(Curve());
        const auto duration = parseDuration(args["duration"], Duration::fromMillis(kDefaultTabMs));
        if (controller_)
            controller_->animateTo(normalisedIndex(*index, controller_->length()),
                                   static_cast<int>(duration.value_or(Duration::fromMillis(kDefaultTabMs)).millis()),
                                   curve.toEasingCurve());
        // Answers without waiting for the slide to finish; its end is reported by onSettled like
        // that of any other move.
        reply.resolve(Value());
    }

    QPointer<TabController> controller_;
    ListenerId methodListener_ = 0;
    int durationMs_ = kDefaultTabMs;
    std::int64_t selectedProp_ = 0;
};

// ---- TabBar -------------------------------------------------------------------------------------

class TabBarControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    ~TabBarControl() override {
        QObject::disconnect(connection_);
        QObject::disconnect(indexConnection_);
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        // Dropped at the start of each build, before any early return. Otherwise each rebuild
        // would add another pair, and the old ones would go on updating buttons of an earlier tab
        // list.
        QObject::disconnect(connection_);
        QObject::disconnect(indexConnection_);
        TabController* controller = findController(ctx.widget());
        if (!controller) return ctx.errorBox("TabBar must be used within a Tabs control");

        const ThemeColors* t = buttonThemeColors(ctx);
        const TabBarThemeData& th = ctx.theme().components.tabBar;
        const bool secondary = getBool(c, "secondary", false);
        const bool scrollable = getBool(c, "scrollable", true);
        // The order here and below is the control's own value, then the theme's, then the default.
        // A scrollable bar starts its tabs at one side; a fixed one shares out the width.
        const auto alignment = getEnum<TabAlignment>(c, "tab_alignment")
                                   .value_or(th.tabAlignment.value_or(scrollable ? TabAlignment::Start : TabAlignment::Fill));
        const QColor primary = roleColor(t, "primary");
        const QColor labelColor =
            ownOrTheme(getColor(c, "label_color", t), th.labelColor).value_or(secondary ? roleColor(t, "onsurface") : primary);
        const QColor unselectedColor = ownOrTheme(getColor(c, "unselected_label_color", t), th.unselectedLabelColor)
                                           .value_or(roleColor(t, "onsurfacevariant"));
        TextStyleSpec selectedStyle;
        selectedStyle.size = 14;
        selectedStyle.weight = 500;
        selectedStyle = styleOf(ownOrTheme(getTextStyle(c, "label_text_style", t), th.labelTextStyle), selectedStyle);
        // The resolved selected style is the base here, so a bar that sets just "label_text_style"
        // does not fall back to the plain default for its other tabs.
        const TextStyleSpec unselectedStyle = styleOf(
            ownOrTheme(getTextStyle(c, "unselected_label_text_style", t), th.unselectedLabelTextStyle), selectedStyle);
        const EdgeInsets labelPadding =
            ownOrTheme(getEdgeInsets(c, "label_padding"), th.labelPadding).value_or(EdgeInsets::symmetric(16, 0));
        const auto overlay = ownOrTheme(getWidgetStateColor(c, "overlay_color", t), th.overlayColor);
        const bool barEnabled = !c.disabled();
        std::weak_ptr<Control> weak = cp;

        const std::vector<ControlPtr> tabs = c.children("tabs");
        // The delegate below is given a tab control but not its position, so it looks the id up in
        // this list.
        std::vector<std::int64_t> ids;
        for (const ControlPtr& tab : tabs) ids.push_back(tab->id());
        QPointer<TabController> ctl = controller;
        // The pressable cell of tab `i` around its content; the texts in `tinted` follow the selection.
        auto cell = [=](BuildContext& cctx, const std::string& slot, BoxItem* content, std::vector<QPointer<TextItem>> tinted,
                        double height, std::size_t i, bool enabled) {
            // The enclosing lambda captures by value, because the delegate keeps a copy of it and
            // runs it when a tab's own widget builds, after this method's locals are gone.
            auto* button = cctx.item<ButtonItem>(slot);
            button->setContent(content);
            button->setPadding(labelPadding);
            SizeLimits limits;
            limits.minHeight = height;
            // Just for scrollable bars: tabs that share a fixed width have to be able to get
            // narrower than this.
            if (scrollable) limits.minWidth = 48;
            button->setSizeLimits(limits);
            button->setLook([labelColor, unselectedColor, overlay](WidgetStates s) {
                ButtonLook look;
                look.foreground = s.contains(WidgetState::Selected) ? labelColor : unselectedColor;
                const QColor layer = overlay ? overlay->resolve(s).value_or(labelColor) : labelColor;
                const bool active = s.contains(WidgetState::Hovered) || s.contains(WidgetState::Pressed) ||
                                    s.contains(WidgetState::Focused);
                // With an overlay setting, the layer shows for hover, press and focus and falls
                // back to the label colour where that setting has no value. Without one,
                // stateLayer derives it from the label colour.
                look.overlay = overlay ? (active ? layer : QColor()) : stateLayer(layer, s);
                return look;
            });
            button->setTinted(std::move(tinted));
            // Sets the state for a newly built cell; from then on the indexChanged connection
            // keeps it up to date without a rebuild.
            button->setSelected(ctl && static_cast<int>(i) == ctl->index());
            button->setInteractive(enabled);
            button->setOnClick([weak, ctl, i] {
                auto control = weak.lock();
                if (!control || !ctl) return;
                // The move starts before "click" is sent. A tap on the current tab therefore gives
                // a "click" and no "change", and with a duration of 0 "change" comes ahead of
                // "click".
                ctl->animateTo(static_cast<int>(i), ctl->durationMs(), QEasingCurve(QEasingCurve::InOutCubic));
                control->triggerEvent("click", Value(std::int64_t(i)));
            });
            button->setOnHover([weak, i](bool hovering) {
                if (auto control = weak.lock())
                    control->triggerEvent("hover", Map{{"hovering", hovering}, {"index", std::int64_t(i)}});
            });
            return button;
        };
        // "Tab" items draw themselves in their own widgets, as the bar says.
        ItemDelegate::on(ctx).build = [=](BuildContext& ictx, const ControlPtr& ip) -> BoxItem* {
            const Control& tab = *ip;
            // An id that is not in the list yields ids.size(), a position no tab has, so such a
            // cell does not show as selected.
            const auto i = static_cast<std::size_t>(std::find(ids.begin(), ids.end(), tab.id()) - ids.begin());
            std::vector<QPointer<TextItem>> tinted;
            BoxItem* icon = destinationIcon(ictx, tab, false, "icon", 24, unselectedColor);
            // The standard glyph and label are tinted with the selection. Other controls used as
            // icon or label are not of these types and keep their own colours.
            if (auto* glyph = qobject_cast<IconBoxItem*>(icon)) tinted.push_back(glyph->glyph());
            BoxItem* label = destinationLabel(ictx, tab, "label", unselectedStyle);
            if (auto* text = qobject_cast<TextItem*>(label)) tinted.push_back(text);
            BoxItem* content = icon ? icon : label;
            double height = 46;
            // With both parts the icon stands over the label and the default height grows from 46
            // to 72. A "height" on the tab replaces either number.
            if (icon && label) {
                auto* margin = ictx.item<PaddingItem>("iconmargin");
                margin->setPadding(getEdgeInsets(tab, "icon_margin").value_or(EdgeInsets{0, 0, 0, 10}));
                margin->setBoxChild(icon);
                content = itemLine(ictx, "col", Axis::Vertical, 0, {margin, label});
                height = 72;
            }
            return ictx.baseControl(cell(ictx, "cell", content, std::move(tinted), getDouble(tab, "height", height), i,
                                         barEnabled && !tab.disabled()));
        };
        std::vector<BoxItem*> cells;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            const ControlPtr& tab = tabs[i];
            // A Tab draws itself in its own widget through the delegate above. Any other control
            // is built here and wrapped in the same kind of cell, with no texts to tint, since its
            // colours are its own.
            if (tab->type() == "Tab") {
                cells.push_back(ItemDelegate::itemWidget(ctx, tab));
                continue;
            }
            tab->setNotifyParent(true);
            BoxItem* content = ctx.controlWidget(tab, ControlIdKey{tab->id()});
            // The slot is named after the tab's id and not its position, so each tab's cell stays
            // tied to its control when the order changes.
            cells.push_back(cell(ctx, "tab#" + std::to_string(tab->id()), content, {}, 46, i, barEnabled && !tab->disabled()));
        }

        // The indicator: the control's own underline, else the theme's, else Material 3's.
        const auto underline = c.get("indicator").isNull() ? th.indicator : parseUnderlineTabIndicator(c.get("indicator"), t);
        TabStripItem::Indicator indicator;
        indicator.color = ownOrTheme(getColor(c, "indicator_color", t), th.indicatorColor).value_or(primary);
        indicator.thickness = getDouble(c, "indicator_thickness", secondary ? 2.0 : 3.0);
        indicator.padding = getEdgeInsets(c, "indicator_padding").value_or(EdgeInsets{});
        if (underline) {
            // An underline replaces the thickness and padding set above, also those given on the
            // control. Its colour, if valid, overrides the theme's indicator colour but gives way
            // to an "indicator_color" on the control.
            if (underline->borderSide.color.isValid() && c.get("indicator_color").isNull())
                indicator.color = underline->borderSide.color;
            indicator.thickness = underline->borderSide.width;
            indicator.padding = underline->insets;
            if (underline->borderRadius) indicator.radius = *underline->borderRadius;
        } else if (!secondary) {
            indicator.radius = BorderRadius{Radius::circular(3), Radius::circular(3), {}, {}};
        }
        const auto size = getEnum<TabBarIndicatorSize>(c, "indicator_size")
                              .value_or(th.indicatorSize.value_or(secondary ? TabBarIndicatorSize::Tab : TabBarIndicatorSize::Label));
        // Label makes the indicator as wide as the tab's content, Tab as wide as the whole cell. A
        // primary bar defaults to the first with the elastic movement, a secondary one to the
        // second with the linear.
        indicator.labelWidth = size == TabBarIndicatorSize::Label;
        indicator.elastic = getEnum<TabIndicatorAnimation>(c, "indicator_animation")
                                .value_or(th.indicatorAnimation.value_or(secondary ? TabIndicatorAnimation::Linear
                                                                                   : TabIndicatorAnimation::Elastic)) ==
                            TabIndicatorAnimation::Elastic;
        debugPrint("TabBar indicator: " + indicator.color.name(QColor::HexArgb).toStdString() + " " +
                   std::to_string(indicator.thickness));

        auto* strip = ctx.item<TabStripItem>("strip");
        strip->setTabs(cells, labelPadding, alignment == TabAlignment::Fill, ctx.direction());
        strip->setLook(indicator, ownOrTheme(getColor(c, "divider_color", t), th.dividerColor).value_or(roleColor(t, "outlinevariant")),
                       getDouble(c, "divider_height", th.dividerHeight.value_or(1.0)));
        // Takes over the controller's present position, which may lie between two tabs, so a
        // rebuild in the middle of a slide does not make the indicator jump.
        strip->setValue(controller->value());
        QPointer<TabStripItem> s = strip;
        // The place in this list serves as the tab index in the handler below, so it has to keep
        // the order of the cells.
        std::vector<QPointer<ButtonItem>> buttons;
        for (ButtonItem* b : firstButtons(cells)) buttons.emplace_back(b);
        // With the strip as context the connection also ends when the strip is destroyed. It moves
        // the indicator directly, so a slide does not rebuild the bar at each step.
        connection_ = QObject::connect(controller, &TabController::valueChanged, strip, [s](double v) {
            if (s) s->setValue(v);
        });
        indexConnection_ = QObject::connect(controller, &TabController::indexChanged, strip, [buttons, ctl] {
            for (std::size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i] && ctl) buttons[i]->setSelected(static_cast<int>(i) == ctl->index());
        });

        // Wrapped from the inside out: strip, then scrolling, then padding, then the height limit.
        // The padding thus stays in place while the tabs scroll.
        BoxItem* row = strip;
        if (scrollable) {
            auto* scroll = ctx.item<ScrollItem>("scroll");
            scroll->setAxis(Axis::Horizontal);
            scroll->setBoxChild(row);
            row = scroll;
        }
        if (auto padding = getEdgeInsets(c, "padding")) {
            auto* pad = ctx.item<PaddingItem>("padding");
            pad->setPadding(*padding);
            pad->setBoxChild(row);
            row = pad;
        }
        auto* limit = ctx.item<ConstrainedItem>("bar_height");
        // Leaves the width free and caps the height at 200.
        limit->setExtra(BoxConstraints(0, kInfinity, 0, 200));
        limit->setBoxChild(row);
        return ctx.baseControl(limit);
    }

private:
    QMetaObject::Connection connection_;
    QMetaObject::Connection indexConnection_;
};

// ---- TabBarView -----------------------------------------------------------------------------------

class TabBarViewControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    ~TabBarViewControl() override { QObject::disconnect(connection_); }

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        // Comes before the early return, so a view that has lost its Tabs stops following the old
        // controller.
        QObject::disconnect(connection_);
        TabController* controller = findController(ctx.widget());
        if (!controller) return ctx.errorBox("TabBarView must be used within a Tabs control");
        auto* pages = ctx.item<TabPagesItem>("pages");
        pages->setPages(ctx.buildWidgets("controls"), getDouble(c, "viewport_fraction", 1.0));
        pages->setController(controller);
        // Disabling stops the swipe alone; the view still follows taps on the bar and "move_to".
        pages->setSwipeable(!c.disabled());
        pages->setClip(getClipBehavior(c, "clip_behavior").value_or(Clip::HardEdge) != Clip::None);
        pages->setValue(controller->value());
        QPointer<TabPagesItem> p = pages;
        connection_ = QObject::connect(controller, &TabController::valueChanged, pages, [p](double v) {
            if (p) p->setValue(v);
        });
        // An expanding view gets its height from its parent. Otherwise the bounded item is given
        // the pages, the error and an optional "height", because the pages fill whatever they are
        // given and cannot size themselves.
        if (getExpand(c) > 0) return ctx.layoutControl(pages);
        BoxItem* error = ctx.errorBox("Error displaying TabBarView: height is unbounded.",
                                      "Set a fixed height, a non-zero expand, or place it inside a control with bounded height.");
        auto* bounded = ctx.item<BoundedHeightItem>("bounded");
        bounded->setParts(pages, error, getDouble(c, "height", std::nullopt));
        return ctx.layoutControl(bounded);
    }

private:
    QMetaObject::Connection connection_;
};

// ---- Tab ------------------------------------------------------------------------------------------

// A tab: drawn as its tab bar says, or on its own as its icon over its label.
class TabControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        // In a tab bar the delegate returns the full pressable cell, wired to the controller.
        // Elsewhere there is nothing to select, so just the icon and label are drawn.
        if (ItemDelegate* bar = ItemDelegate::of(ctx); bar && bar->build) return bar->build(ctx, ctx.control());
        return ctx.baseControl(standaloneItem(ctx, 14, 10));
    }
};

}  // namespace

QM_REGISTER_RENDERER(TabsControl);
QM_REGISTER_RENDERER(TabBarControl);
QM_REGISTER_RENDERER(TabBarViewControl);
QM_REGISTER_RENDERER(TabControl);

}  // namespace qm

#include "navigation_tabs.moc"
