// Snack bars (at the bottom of the window, one at a time, closing by themselves) and
// banners (at the top of the view, closed by their actions or the backend).

#include <QPointer>
#include <QVariantAnimation>
#include <QTimer>

#include <algorithm>
#include <unordered_map>

#include "controls/buttons.h"
#include "controls/dialogs.h"
#include "parsers/control_parsers.h"
#include "parsers/text_style.h"
#include "protocol/debug.h"

namespace qm {

namespace {

// Takes all the width it is offered and shows `reveal` of its child's height, the child's
// bottom edge first, so an opening banner slides down from the top and pushes the content
// below it, and a closing one slides back up.
class BannerFrameItem final : public BoxItem {
    Q_OBJECT
public:
    // Clipping is essential here: performLayout places the child at a negative y while the reveal
    // is below 1, and without it the hidden upper part would paint over whatever lies above the
    // frame.
    explicit BannerFrameItem(QQuickItem* parent = nullptr) : BoxItem(parent) { setClip(true); }
    void setReveal(double t) {
        t = std::clamp(t, 0.0, 1.0);
        if (t == reveal_) return;
        reveal_ = t;
        markNeedsLayout();
    }
    double reveal() const { return reveal_; }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        BoxItem* child = boxChild();
        if (!child) return c.smallest();
        // With a bounded width the child is forced to exactly that width, but its minimum height
        // is dropped to 0, so it reports the height its content needs and the reveal can scale
        // that.
        const BoxConstraints inner = c.hasBoundedWidth() ? BoxConstraints(c.maxWidth, c.maxWidth, 0, c.maxHeight) : c.loosen();
        const QSizeF s = child->layout(inner);
        const double shown = s.height() * reveal_;
        // The offset is zero or negative. For a child 80 high at a reveal of 0.25, shown is 20 and
        // the child sits at y = -60, so just its lowest 20 pixels fall inside the frame.
        placeChild(child, {0, shown - s.height()});
        return c.constrain({s.width(), shown});
    }

private:
    double reveal_ = 1.0;
};

// A snack bar's surface: the pointer over it holds its timer, and a drag along the allowed
// direction moves it; let go past 40 % of its size it asks to go, short of that it springs
// back. Presses the content takes (the action) never start a drag.
class SwipeAwayItem final : public BoxItem {
    Q_OBJECT
public:
    explicit SwipeAwayItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        setAcceptHoverEvents(true);
        setAcceptedMouseButtons(Qt::LeftButton);
    }
    void setDirection(DismissDirection d, bool rtl) {
        direction_ = d;
        rtl_ = rtl;
    }
    std::function<void(bool)> onHover;
    std::function<void()> onSwiped;

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        BoxItem* child = boxChild();
        if (!child) return c.smallest();
        const QSizeF s = child->layout(c);
        // Only the child moves with the drag. The item keeps its own place and size, so progress()
        // measures against a size that the drag itself doesn't change.
        placeChild(child, offset_);
        return s;
    }
    void hoverEnterEvent(QHoverEvent*) override {
        if (onHover) onHover(true);
    }
    void hoverLeaveEvent(QHoverEvent*) override {
        if (onHover) onHover(false);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // An ignored press gives this item no mouse grab, so from_ stays empty and the move and
        // release handlers have nothing to do.
        if (direction_ == DismissDirection::None) return e->ignore();
        // The start is kept in scene coordinates, so the distance dragged stays right even if the
        // item is moved under the pointer. A set from_ also marks that a drag is running.
        from_ = e->scenePosition();
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!from_) return;
        offset_ = allowed(e->scenePosition() - *from_);
        // The bar fades as it is dragged but never below an opacity of 0.3: at a progress of 0.25
        // it is 0.75, and from 0.7 on it stays at 0.3.
        setOpacity(1.0 - std::min(0.7, std::abs(progress())));
        markNeedsLayout();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!from_) return;
        offset_ = allowed(e->scenePosition() - *from_);
        from_.reset();
        // For a bar 48 high dragged down, 20 pixels give about 0.42 and ask to close, while 19
        // give about 0.40, just under the limit, and spring back. The early return leaves offset
        // and opacity as they are, so the bar does not jump back into place just before it goes.
        if (std::abs(progress()) > 0.4 && onSwiped) return onSwiped();
        offset_ = {};
        setOpacity(1.0);
        markNeedsLayout();
    }
    // A grab taken away in the middle of a drag brings no release, so the drag is undone here as
    // well; otherwise the bar would stay shifted and half faded.
    void mouseUngrabEvent() override {
        from_.reset();
        offset_ = {};
        setOpacity(1.0);
        markNeedsLayout();
    }

private:
    // The part of a drag the direction lets through.
    QPointF allowed(QPointF d) const {
        // Each case leaves at most one axis non-zero, which progress() relies on. Start and end
        // swap sides with rtl_: for StartToEnd a move of -30 in x is kept in right-to-left text
        // and becomes 0 in left-to-right text.
        switch (direction_) {
        case DismissDirection::Horizontal: return {d.x(), 0};
        case DismissDirection::StartToEnd: return {rtl_ ? std::min(0.0, d.x()) : std::max(0.0, d.x()), 0};
        case DismissDirection::EndToStart: return {rtl_ ? std::max(0.0, d.x()) : std::min(0.0, d.x()), 0};
        case DismissDirection::Vertical: return {0, d.y()};
        case DismissDirection::Up: return {0, std::min(0.0, d.y())};
        case DismissDirection::Down: return {0, std::max(0.0, d.y())};
        case DismissDirection::None: return {};
        }
        return {};
    }
    double progress() const {
        // Before the first layout the size can be zero, and the division would give infinity or
        // NaN. The result is signed, so callers take its absolute value: 100 pixels to the left on
        // a bar 400 wide is -0.25.
        if (width() <= 0 || height() <= 0) return 0.0;
        return offset_.x() != 0 ? offset_.x() / width() : offset_.y() / height();
    }

    DismissDirection direction_ = DismissDirection::Down;
    bool rtl_ = false;
    std::optional<QPointF> from_;
    QPointF offset_;
};

// The message with the action and the close button after it; an action wider than
// `threshold` of the bar moves below the message, to the trailing edge.
class SnackBarRowItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    // The message must not be null, because performLayout uses it unchecked; action and close may
    // be null. The items are kept as plain pointers, so the parts have to be set again whenever
    // they are replaced.
    void setParts(BoxItem* message, BoxItem* action, BoxItem* close, double threshold, bool rtl) {
        message_ = message;
        action_ = action;
        close_ = close;
        threshold_ = threshold;
        rtl_ = rtl;
        std::vector<BoxItem*> children{message};
        if (action) children.push_back(action);
        if (close) children.push_back(close);
        setBoxChildren(std::move(children));
        markNeedsLayout();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const double width = c.hasBoundedWidth() ? c.maxWidth : 600.0;
        const double gap = 4.0;
        const QSizeF a = action_ ? action_->layout(BoxConstraints::loose({width, kInfinity})) : QSizeF();
        const QSizeF x = close_ ? close_->layout(BoxConstraints::loose({width, kInfinity})) : QSizeF();
        // In a row 400 wide with a threshold of 0.25 the limit is 100: an action 90 wide stays
        // beside the message, one 120 wide goes below it.
        const bool below = action_ && a.width() > threshold_ * width;
        // The room to keep free after the message. With an action of 90 beside it and a close
        // button of 40, this is 90 + 4 + 40 + 4 = 138, so in a row of 400 the message may take
        // 262. The buttons must be laid out first, since the message wraps to what they leave.
        const double trailing = (below ? 0.0 : a.width() + (action_ ? gap : 0.0)) + (close_ ? x.width() + gap : 0.0);
        const QSizeF m = message_->layout(BoxConstraints(0, std::max(0.0, width - trailing), 0, kInfinity));
        // Counting the incoming minimum height here, and not just in the final constrain, keeps
        // the parts centred in a row that is stretched to that minimum. An action below the
        // message takes no part in the row's height.
        const double rowHeight = std::max({m.height(), below ? 0.0 : a.height(), x.height(), c.minHeight});
        // Leading to trailing along the row; mirrored for right-to-left text.
        auto at = [&](double x0, double w) { return rtl_ ? width - x0 - w : x0; };
        placeChild(message_, {at(0, m.width()), (rowHeight - m.height()) / 2});
        // Placing runs from the trailing edge inwards. In the row of 400, the close button of 40
        // lands at 360, end drops to 356 after the gap, and the action of 90 lands at 266, which
        // leaves 4 after a message of 262. Mirrored, the close button lands at 400 - 360 - 40 = 0.
        double end = width;
        if (close_) {
            end -= x.width();
            placeChild(close_, {at(end, x.width()), (rowHeight - x.height()) / 2});
            end -= gap;
        }
        double height = rowHeight;
        if (action_ && !below) {
            end -= a.width();
            placeChild(action_, {at(end, a.width()), (rowHeight - a.height()) / 2});
        } else if (action_) {
            placeChild(action_, {at(width - a.width(), a.width()), rowHeight});
            height += a.height();
        }
        return c.constrain({width, height});
    }

private:
    BoxItem* message_ = nullptr;
    BoxItem* action_ = nullptr;
    BoxItem* close_ = nullptr;
    double threshold_ = 0.25;
    bool rtl_ = false;
};

// Whether "content" is a text or a visible control.
bool hasContent(const Control& c) { return c.get("content").isString() || c.child("content"); }

BoxItem* contentText(BuildContext& ctx, const TextStyleSpec& style) {
    return ctx.buildTextOrWidget(*ctx.control(), "content", style);
}

// ---- snack bar -------------------------------------------------------------------------

class SnackBarControl;

// The snack bar each session shows now: a new one replaces it at once.
std::unordered_map<const RenderSession*, SnackBarControl*>& currentSnackBars() {
    // The map is shared by the snack bars of all sessions and owns nothing: it holds plain
    // pointers, which each renderer has to take out before it is destroyed. An entry may also
    // point to a bar that has already closed.
    static std::unordered_map<const RenderSession*, SnackBarControl*> map;
    return map;
}

// Turns a snack bar control into a surface on a route. build() syncs the route with the control,
// displaces the session's previous bar and assembles the surface; the timer, the buttons, a swipe
// and a newer bar all end in closeFor(), which closes the route, whose onClosing callback then
// marks the control as dismissed.
class SnackBarControl final : public ControlRenderer {
public:
    SnackBarControl(const WidgetKey& k, const ControlPtr& c) : ControlRenderer(k, c), route_({true, 250, 150}) {
        timer_.setSingleShot(true);
        // The connection has no context object, yet the captured this cannot outlive the renderer,
        // because the timer that sends the signal is its own member.
        QObject::connect(&timer_, &QTimer::timeout, [this] { closeFor("timeout"); });
    }
    ~SnackBarControl() override {
        // Without this the next bar of the session would call closeFor on a destroyed renderer.
        // The comparison leaves the entry alone when a newer bar has already taken it over.
        if (session_ && currentSnackBars()[session_] == this) currentSnackBars().erase(session_);
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        session_ = &ctx.session();
        debugPrint("SnackBar build: " + std::to_string(c.id()) + ", open: " + (getBool(c, "open", false) ? "true" : "false") +
                   ", _open: " + (getBool(c, "_open", false) ? "true" : "false"));
        // A snack bar that closed stays closed until the backend clears "_dismissed".
        if (getBool(c, "_dismissed", false) && !route_.showing()) return OpenRoute::anchor(ctx);
        // Read before sync, which may open the route. The pair of wasShowing and showing() then
        // picks out the one build in which the bar appears, and later rebuilds skip the takeover
        // and the start of the timer.
        const bool wasShowing = route_.showing();
        // The lambda gives the reason why the bar can't be shown, and an empty string means that
        // it can.
        const std::string error = route_.sync(ctx, [&]() -> std::string {
            return hasContent(c) ? std::string() : "SnackBar.content must be provided and visible";
        });
        if (!error.empty()) {
            debugPrint("SnackBar: ErrorControl, not showing dialog: " + error);
            return ctx.errorBox(error);
        }
        BoxItem* anchor = OpenRoute::anchor(ctx);
        if (!route_.showing()) return anchor;
        if (!wasShowing) {
            // The one shown before leaves at once.
            SnackBarControl*& current = currentSnackBars()[session_];
            // The earlier bar may have closed long ago, in which case closeFor stops at its
            // showing check. The reference current stays valid even if another session adds an
            // entry meanwhile, since an unordered_map does not move its elements.
            if (current && current != this) current->closeFor("remove", false);
            current = this;
            // A bar that vanished under the pointer may not have seen it leave. A stale true would
            // make restartTimer refuse to start, and the reopened bar would never time out.
            hovered_ = false;
        }
        // The callback reads reason_ when it runs, not when it is set up, so closeFor has to store
        // the reason before it closes the route.
        route_.onClosing = [this](Control& control) {
            control.updateProperties(Map{{"_dismissed", true}});
            debugPrint("Dismissing SnackBar(" + std::to_string(control.id()) + ") with reason: " + reason_);
        };
        route_.onShown = [this] {
            if (auto control = this->control()) control->triggerEvent("visible");
            // Starting a running QTimer starts its time afresh, so the full duration counts from
            // this point even though build() may have started the timer already.
            restartTimer();
        };

        const ThemeColors* colors = ctx.themeColors();
        const Map* theme = componentTheme(ctx, "snackbar_theme");
        // Colours are looked up in three steps: the control's own property, then the theme through
        // this helper, then the fallback, which is mostly a role colour.
        auto themed = [&](const char* key, QColor fallback) {
            return theme ? parseColor(theme->get(key), colors, fallback) : fallback;
        };
        const QColor foreground = roleColor(colors, "oninversesurface");
        SurfaceLayerItem* layer = route_.layer(ctx);
        layer->setModal(false);
        BoxItem* message = nullptr;
        // A failure while building the content is shown inside the bar instead of ending the
        // build, so the bar still gets its buttons and its timer.
        try {
            message = contentText(ctx, surfaceTextStyle(ctx, TextThemeStyle::bodyMedium, foreground, theme, "content_text_style"));
        } catch (const std::exception& e) {
            message = ctx.errorBox("Error displaying SnackBar", e.what());
        }

        // The action: a label of our own, or a control that gives label and colours.
        const Value action = c.get("action");
        std::weak_ptr<Control> weak = cp;
        ButtonItem* actionButton = nullptr;
        if (action.isString() || Control::controlOf(action)) {
            const ControlPtr actionControl = Control::controlOf(action);
            // For an action given as a plain string the colours are read from the snack bar
            // itself; for a control they come from that control. Only a control can make the
            // action disabled.
            const Control& source = actionControl ? *actionControl : c;
            const bool disabled = actionControl && actionControl->disabled();
            QString label = QString::fromStdString(action.isString() ? action.asString() : getString(source, "label", "Action"));
            QColor text = getColor(source, disabled ? "disabled_text_color" : "text_color", colors)
                              .value_or(themed(disabled ? "disabled_action_text_color" : "action_text_color",
                                               disabled ? withAlpha(foreground, 0.38) : roleColor(colors, "inverseprimary")));
            QColor bg = actionControl ? getColor(source, disabled ? "disabled_bgcolor" : "bgcolor", colors).value_or(
                                            themed(disabled ? "disabled_action_bgcolor" : "action_bgcolor", QColor()))
                                      : themed("action_bgcolor", QColor());
            actionButton = flatButton(ctx, "action", label, text, bg);
            actionButton->setInteractive(!disabled);
            std::weak_ptr<Control> weakAction = actionControl;
            // byControl is fixed at build time, because an empty weakAction alone would not tell
            // the two cases apart: an action control that has gone since then sends nothing, where
            // a string action sends "action" on the snack bar. The bar closes in either case,
            // after the event.
            actionButton->setOnClick([this, weak, weakAction, byControl = actionControl != nullptr] {
                if (byControl) {
                    if (auto a = weakAction.lock()) a->triggerEvent("click");
                } else if (auto control = weak.lock()) {
                    control->triggerEvent("action");
                }
                closeFor("action");
            });
        }
        ButtonItem* closeButton = nullptr;
        const bool closeIcon = getBool(c, "show_close_icon", theme && theme->get("show_close_icon") == Value(true));
        if (closeIcon) {
            const QColor iconColor = getColor(c, "close_icon_color", colors).value_or(themed("close_icon_color", foreground));
            closeButton = flatIconButton(ctx, "close", materialIcon("close"), iconColor, [this] { closeFor("dismiss"); });
        }
        const double threshold = getDouble(c, "action_overflow_threshold",
                                           theme ? theme->get("action_overflow_threshold").toDouble().value_or(0.25) : 0.25);
        auto* line = ctx.item<SnackBarRowItem>("row");
        // After clamping, a threshold of 0 moves any action with a width below the message, while
        // at 1 an action that keeps within the row's width stays beside it.
        line->setParts(message, actionButton, closeButton, std::clamp(threshold, 0.0, 1.0), ctx.direction() == TextDirection::Rtl);
        const bool hasButtons = actionButton || closeButton;

        const SnackBarBehavior behavior = getSnackBarBehavior(c, "behavior").value_or(
            theme ? parseEnum<SnackBarBehavior>(theme->get("behavior"), SnackBarBehavior::Fixed) : SnackBarBehavior::Fixed);
        const bool floating = behavior == SnackBarBehavior::Floating;
        auto* box = ctx.item<DecoratedBoxItem>("surface");
        BoxPaint paint;
        paint.color = getColor(c, "bgcolor", colors).value_or(themed("bgcolor", roleColor(colors, "inversesurface")));
        OutlinedBorder shape;
        // Corner radius 4 for a floating bar and 0 for a fixed one is just the starting point; a
        // theme shape replaces it, and the control's own shape replaces both.
        shape.radius = BorderRadius::circular(floating ? 4 : 0);
        if (theme) shape = parseShape(theme->get("shape"), colors, shape).value_or(shape);
        paint.radius = shapeRadius(getOutlinedBorder(c, "shape", colors).value_or(shape), 0);
        double elevation = 6.0;
        if (theme) elevation = theme->get("elevation").toDouble().value_or(elevation);
        paint.shadows = elevationShadows(getDouble(c, "elevation", elevation), roleColor(colors, "shadow"));
        box->setBoxPaint(paint);
        box->setPadding(getEdgeInsets(c, "padding").value_or(EdgeInsets{16, hasButtons ? 4.0 : 14.0, hasButtons ? 8.0 : 16.0, hasButtons ? 4.0 : 14.0}));
        box->setClipChildren(getClipBehavior(c, "clip_behavior", Clip::HardEdge).value_or(Clip::HardEdge) != Clip::None);
        auto* minHeight = ctx.item<ConstrainedItem>("min_height");
        // The minimum of 48 applies to the row inside the surface's padding, so the bar as a whole
        // comes out taller than that.
        minHeight->setExtra(BoxConstraints(0, kInfinity, 48, kInfinity));
        minHeight->setBoxChild(line);
        box->setBoxChild(minHeight);
        auto* swipe = ctx.item<SwipeAwayItem>("swipe");
        swipe->setDirection(getEnum<DismissDirection>(c, "dismiss_direction", DismissDirection::Down),
                            ctx.direction() == TextDirection::Rtl);
        swipe->setBoxChild(box);
        // The pointer resting on the bar holds its timer; leaving gives it its full time again.
        swipe->onHover = [this](bool inside) {
            // Stopping the timer alone would not hold it: onShown can call restartTimer while the
            // pointer is already inside, and this flag is what makes that call return.
            hovered_ = inside;
            if (inside) timer_.stop();
            else restartTimer();
        };
        // No closing animation, as the drag has already moved and faded the bar.
        swipe->onSwiped = [this] { closeFor("swipe", false); };
        layer->setSurface(swipe);

        // Floating bars keep a margin (or a width) from the window's edges.
        double width = kInfinity;
        EdgeInsets margin;
        if (floating) {
            const std::optional<double> ownWidth = getDouble(c, "width", std::nullopt);
            const std::optional<double> themeWidth = theme ? theme->get("width").toDouble() : std::nullopt;
            // A width wins over a margin, even when the width comes from the theme and the margin
            // from the control. With a finite width the margin is not read at all, and only a
            // bottom distance of 10 is set.
            if (ownWidth || themeWidth) width = ownWidth ? *ownWidth : *themeWidth;
            else margin = getEdgeInsets(c, "margin").value_or(theme ? parseEdgeInsets(theme->get("inset_padding"), EdgeInsets{15, 5, 15, 10}).value_or(EdgeInsets{15, 5, 15, 10}) : EdgeInsets{15, 5, 15, 10});
            if (std::isfinite(width)) margin.bottom = 10;
        }
        layer->setPlacement(SurfacePlacement::Bottom, Alignment::bottomCenter, margin, width);
        // A duration changed while the timer runs does not alter the current countdown; the next
        // restartTimer, for example when the pointer leaves, picks it up.
        duration_ = static_cast<int>(getDuration(c, "duration", Duration::fromMillis(4000)).value_or(Duration::fromMillis(4000)).millis());
        // Unless told otherwise, a bar with an action stays until something closes it, and a bar
        // without one times out.
        persist_ = getBool(c, "persist", !action.isNull());
        if (!persist_ && !timer_.isActive() && !wasShowing) restartTimer();
        // Stops a countdown that an earlier build began before the bar was made persistent.
        if (persist_) timer_.stop();
        return anchor;
    }

    // Closes the bar for `reason`; "remove" goes at once, without the animation.
    void closeFor(const std::string& reason, bool animate = true) {
        timer_.stop();
        // A late timeout or a second click on a bar that is gone ends here, without touching the
        // properties or overwriting the stored reason.
        if (!route_.showing()) return;
        reason_ = reason;
        if (auto control = this->control()) control->updateProperties(Map{{"_open", false}}, false, false);
        route_.close({}, animate && reason != "remove");
    }

private:
    void restartTimer() {
        if (persist_ || hovered_ || !route_.showing()) return;
        // A negative duration is raised to 0, which closes the bar on the next pass of the event
        // loop.
        timer_.start(std::max(0, duration_));
    }

    OpenRoute route_;
    QTimer timer_;
    int duration_ = 4000;
    bool persist_ = false;
    bool hovered_ = false;
    std::string reason_ = "hide";
    // Null until the first build, which is why the destructor checks it before looking into the
    // map.
    const RenderSession* session_ = nullptr;
};

// ---- banner ----------------------------------------------------------------------------

class BannerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    // Compares "open", the state asked for, with "_open", the state already acted on. Open without
    // _open starts the slide in, _open without open starts the slide out, and neither leaves an
    // empty frame. In the other cases, such as a rebuild during the slide out, the content is
    // built again so that the moving banner keeps its look.
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        Control& c = *cp;
        const bool dismissed = getBool(c, "_dismissed", false);
        debugPrint("Banner build: " + std::to_string(c.id()) + ", _dismissed=" + (dismissed ? "true" : "false"));
        auto* frame = ctx.item<BannerFrameItem>("frame");
        frame_ = frame;
        widget_ = &ctx.widget();
        if (dismissed && !closing_) {
            frame->setBoxChild(nullptr);
            return frame;
        }
        const bool open = getBool(c, "open", false);
        const bool shown = getBool(c, "_open", false);
        if (open && !shown && !closing_) {
            // Both checks come before "_open" is set, so a banner refused here is tried again on a
            // later build and opens once it has content and an action.
            if (!hasContent(c)) return ctx.errorBox("Banner.content must be provided and visible");
            if (c.children("actions").empty())
                return ctx.errorBox("Banner.actions must be provided and at least one action should be visible");
            c.updateProperties(Map{{"_open", true}}, false, false);
            slide(1.0, [weak = std::weak_ptr<Control>(cp)] {
                if (auto control = weak.lock()) control->triggerEvent("visible");
            });
        } else if (!open && shown) {
            // It slides away first; the backend hears of it once it is gone.
            c.updateProperties(Map{{"_open", false}}, false, false);
            // Set for the length of the slide out. "_open" is already false by then, so without
            // this flag a rebuild would empty the frame in the middle of the animation.
            closing_ = true;
            slide(0.0, [this, weak = std::weak_ptr<Control>(cp)] {
                // Cleared before the rebuild is requested, because that build removes the content
                // only when closing_ is false.
                closing_ = false;
                if (auto control = weak.lock()) closed(*control, "hide");
                if (widget_) widget_->markNeedsBuild();
            });
        } else if (!shown && !closing_) {
            frame->setBoxChild(nullptr);
            return frame;
        }

        const ThemeColors* colors = ctx.themeColors();
        const Map* theme = componentTheme(ctx, "banner_theme");
        auto themed = [&](const char* key, QColor fallback) {
            return theme ? parseColor(theme->get(key), colors, fallback) : fallback;
        };
        auto themedInsets = [&](const char* key, EdgeInsets fallback) {
            // The fallback serves two cases: no theme at all, and a theme whose value does not
            // parse to insets.
            return theme ? parseEdgeInsets(theme->get(key), fallback).value_or(fallback) : fallback;
        };
        std::vector<BoxItem*> top;
        if (BoxItem* leading = ctx.buildIconOrWidget(c, "leading", roleColor(colors, "onsurfacevariant")))
            top.push_back(padded(ctx, "leading_pad", getEdgeInsets(c, "leading_padding").value_or(themedInsets("leading_padding", EdgeInsets{0, 0, 16, 0})), leading));
        BoxItem* message = contentText(ctx, surfaceTextStyle(ctx, TextThemeStyle::bodyMedium, roleColor(colors, "onsurface"), theme, "content_text_style"));
        BoxItem::ParentData fill;
        // The flex lets the message take the width that the leading item and a button beside it
        // leave over.
        fill.flex = 1;
        message->setParentData(fill);
        top.push_back(message);
        const auto actions = ctx.buildWidgets("actions");
        FlexItem* buttons = stacked(ctx, "actions", actions, CrossAxisAlignment::Center, Axis::Horizontal, 8);
        // One action sits beside the message; two or more, or the force flag, move all of them to
        // a bar of their own, and the content's default bottom padding then shrinks from 24 to 4.
        const bool below = getBool(c, "force_actions_below", false) || actions.size() > 1;
        if (!below) top.push_back(buttons);
        FlexItem* head = stacked(ctx, "head", top, CrossAxisAlignment::Center, Axis::Horizontal);
        std::vector<BoxItem*> rows{padded(ctx, "content_pad", getEdgeInsets(c, "content_padding").value_or(themedInsets("padding", EdgeInsets{16, 24, 16, below ? 4.0 : 24.0})), head)};
        if (below) {
            auto* end = ctx.item<AlignItem>("actions_align");
            end->setAlignment(ctx.direction() == TextDirection::Rtl ? Alignment::centerLeft : Alignment::centerRight);
            end->setBoxChild(buttons);
            auto* bar = ctx.item<ConstrainedItem>("action_bar");
            bar->setExtra(BoxConstraints(0, kInfinity, getDouble(c, "min_action_bar_height", 52.0), kInfinity));
            bar->setBoxChild(end);
            rows.push_back(padded(ctx, "actions_pad", EdgeInsets{8, 0, 8, 0}, bar));
        }
        auto* divider = ctx.item<DecoratedBoxItem>("divider");
        BoxPaint line;
        line.color = getColor(c, "divider_color", colors).value_or(themed("divider_color", roleColor(colors, "outlinevariant")));
        divider->setBoxPaint(line);
        auto* dividerSize = ctx.item<ConstrainedItem>("divider_size");
        // Fixes the height at 1 and leaves the width to the parent, so the divider is a thin line
        // under the rows.
        dividerSize->setExtra(BoxConstraints::tightFor(std::nullopt, 1));
        dividerSize->setBoxChild(divider);
        rows.push_back(dividerSize);

        auto* box = ctx.item<DecoratedBoxItem>("surface");
        BoxPaint paint;
        paint.color = getColor(c, "bgcolor", colors).value_or(themed("bgcolor", roleColor(colors, "surfacecontainerlow")));
        double elevation = 0.0;
        if (theme) elevation = theme->get("elevation").toDouble().value_or(elevation);
        paint.shadows = elevationShadows(getDouble(c, "elevation", elevation),
                                         getColor(c, "shadow_color", colors).value_or(themed("shadow_color", roleColor(colors, "shadow"))));
        box->setBoxPaint(paint);
        box->setBoxChild(stacked(ctx, "rows", rows));
        // The margin lies inside the frame, so it is revealed and hidden together with the banner
        // and takes no space once the banner is gone.
        frame->setBoxChild(padded(ctx, "margin", getEdgeInsets(c, "margin").value_or(EdgeInsets{}), box));
        return frame;
    }

private:
    // Slides the banner in (1) or out (0), then runs `done`.
    void slide(double to, std::function<void()> done) {
        // An animation stopped before its end does not emit finished, so its done never runs: a
        // banner closed while it is still sliding in sends no "visible".
        if (animation_) animation_->stop();
        auto* animation = new QVariantAnimation(frame_);
        // Closing starts from where the banner stands. One closed at a reveal of 0.6 slides from
        // 0.6 to 0 and does not jump to its full height first.
        animation->setStartValue(to > 0.5 ? 0.0 : frame_->reveal());
        animation->setEndValue(to);
        animation->setDuration(to > 0.5 ? 250 : 200);
        animation->setEasingCurve(to > 0.5 ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
        // The frame starts with a reveal of 1, so without this an opening banner could show at
        // full height before the first animation step. When closing, the value is unchanged and
        // setReveal does nothing.
        frame_->setReveal(to > 0.5 ? 0.0 : frame_->reveal());
        QPointer<BannerFrameItem> frame = frame_;
        QObject::connect(animation, &QVariantAnimation::valueChanged, animation, [frame](const QVariant& v) {
            if (frame) frame->setReveal(v.toDouble());
        });
        // The animation belongs to the frame and may finish after the renderer is gone, while done
        // may use the renderer's this. Only the renderer owns alive_, so an expired pointer means
        // done must not run.
        QObject::connect(animation, &QAbstractAnimation::finished, animation, [done = std::move(done), alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) done();
        });
        animation_ = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

    void closed(Control& c, const std::string& reason) {
        const std::string id = std::to_string(c.id());
        debugPrint("Closing Banner(" + id + ") with reason: " + reason);
        // Keeps a banner already marked as dismissed from sending a second "dismiss".
        if (getBool(c, "_dismissed", false)) return;
        c.updateProperties(Map{{"_dismissed", true}});
        debugPrint("Dismissing Banner(" + id + ") with reason: " + reason);
        c.updateProperties(Map{{"_open", false}}, false, false);
        // "open" is reset as well, since a banner left with open true and _open false would count
        // as a request to slide in. The event follows only after all three properties are set.
        c.updateProperties(Map{{"open", false}});
        c.triggerEvent("dismiss");
    }

    QPointer<BannerFrameItem> frame_;
    QPointer<ControlWidget> widget_;
    QPointer<QVariantAnimation> animation_;
    bool closing_ = false;
    // The number is never read; only the lifetime of this pointer matters, as slide() watches it
    // through a weak pointer.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace

QM_REGISTER_RENDERER(SnackBarControl);
QM_REGISTER_RENDERER(BannerControl);

}  // namespace qm

#include "dialogs_snack_bar.moc"
