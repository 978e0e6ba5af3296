// InteractiveViewer: pans and zooms its content by hand (drag, wheel, pinch) and by
// methods, within scale limits and a boundary around the content.

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "controls/gestures.h"
#include "parsers/animation.h"
#include "parsers/control_parsers.h"
#include "parsers/literals.h"
#include "render/control_widget.h"

namespace qm {

namespace {

// The viewer's transformation: a uniform scale, then a translation (z kept for the payload).
struct ViewTransform {
    // The payload carries `tz`, but `map` and `unmap` leave it out, so it does not move the
    // content on screen.
    double s = 1.0, tx = 0.0, ty = 0.0, tz = 0.0;
    bool operator==(const ViewTransform&) const = default;
    QPointF map(QPointF p) const { return {p.x() * s + tx, p.y() * s + ty}; }
    // Turns a viewport point into content coordinates. It divides by `s`, so the scale must not be
    // zero: with s = 2 and tx = -100, viewport x 100 is content x (100 + 100) / 2 = 100.
    QPointF unmap(QPointF p) const { return {(p.x() - tx) / s, (p.y() - ty) / s}; }
    Map payload() const {
        // A 4x4 matrix written column by column: the scale sits on the diagonal and the
        // translation fills the last four entries, ahead of the closing 1.
        List m{s, 0.0, 0.0, 0.0, 0.0, s, 0.0, 0.0, 0.0, 0.0, s, 0.0, tx, ty, tz, 1.0};
        return Map{{"s", s}, {"tx", tx}, {"ty", ty}, {"tz", tz}, {"m", std::move(m)}};
    }
};

// Drops floating-point residue below about 1e-9, so that a corrected overflow of, say, 1e-12
// becomes exactly 0 and passes the exact zero tests in `panned`.
double round9(double v) { return std::round(v * 1e9) / 1e9; }

// Holds the current transform and turns input into new ones. Drags, scrolls and arrow keys go
// through `panned`, and zooming by hand through `zoomAbout`. Both end in `setTransform`, which
// stores the value, moves the child and reports the change. Interaction events are sent
// separately, as a start, throttled updates and an end.
class ViewerItem final : public BoxItem {
    Q_OBJECT
public:
    explicit ViewerItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        reset_->setEasingCurve(QEasingCurve::OutCubic);
        // Each step blends from the fixed snapshot `from_` towards the identity, not from the
        // current transform, which would compound the steps. Halfway through the time OutCubic
        // gives t = 0.875, so a scale of 2 has reached 1.125 and a tx of 100 has reached 12.5.
        connect(reset_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            const double t = v.toDouble();
            ViewTransform x;
            x.s = from_.s + (1.0 - from_.s) * t;
            x.tx = from_.tx * (1.0 - t);
            x.ty = from_.ty * (1.0 - t);
            x.tz = from_.tz * (1.0 - t);
            setTransform(x);
        });
        trailing_.setSingleShot(true);
        connect(&trailing_, &QTimer::timeout, this, [this] {
            // An immediate send may have gone out while the timer was pending, or the transform
            // may have returned to the last value sent; either way there is nothing new to report.
            if (!(transform_ == lastSent_)) sendTransform();
        });
    }

    struct Settings {
        bool pan = true, scale = true, trackpadScale = false, constrained = true, interactive = true;
        double minScale = 0.8, maxScale = 2.5, scaleFactor = 200.0;
        bool clip = true;
        std::optional<Alignment> alignment;
        EdgeInsets margin;
        std::int64_t updateInterval = 200;
        bool wantsTransform = false;
    };
    void setSettings(const Settings& s) {
        // `constrained` decides which constraints the child gets and which size the viewer takes,
        // so a change calls for a new layout. The comparison has to come before `settings_` is
        // overwritten.
        const bool relayout = s.constrained != settings_.constrained;
        settings_ = s;
        setClip(s.clip);
        setActiveFocusOnTab(s.interactive);
        // With both pan and scale off, or when not interactive, the viewer accepts no mouse
        // button, so presses are not delivered to it.
        setAcceptedMouseButtons(s.interactive && (s.pan || s.scale) ? Qt::LeftButton : Qt::NoButton);
        if (relayout) markNeedsLayout();
    }
    std::function<void(const std::string&, const Value&)> onEvent;
    std::function<std::int64_t()> clock;

    const ViewTransform& transform() const { return transform_; }
    void setTransform(const ViewTransform& t) {
        // An unchanged transform neither moves the child nor sends an event, for instance when a
        // drag pushes against a boundary it already touches.
        if (t == transform_) return;
        transform_ = t;
        // `placeContent` reads `transform_`, so the new value must be stored first.
        placeContent();
        transformChanged();
    }
    void stopAnimation() { reset_->stop(); }
    // Goes back to scale 1 and no translation, at once for a duration of zero or less, otherwise
    // animated. A running reset is stopped first, so that a repeated call starts afresh from
    // wherever the content now stands.
    void resetTo(int ms) {
        reset_->stop();
        if (ms <= 0) return setTransform(ViewTransform{});
        from_ = transform_;
        reset_->setStartValue(0.0);
        reset_->setEndValue(1.0);
        reset_->setDuration(ms);
        reset_->start();
    }

    // "zoom": scale by `factor` within the limits, about the content's origin.
    ViewTransform zoomed(const ViewTransform& t, double factor) const {
        if (factor == 1.0 || t.s == 0.0) return t;
        double target = t.s * factor;
        const QRectF b = boundary();
        // Raises the scale to where the boundary still covers the viewport on both axes. A
        // viewport 400 wide over a 400 wide boundary gives a floor of 1.0, so a minimum of 0.8 is
        // not reached; margins of 50 on the left and right make it 400 / 500 = 0.8. An infinite or
        // empty boundary sets no floor.
        if (b.width() > 0 && b.height() > 0 && std::isfinite(b.width()) && std::isfinite(b.height()) && width() > 0 && height() > 0)
            target = std::max(target, std::max(width() / b.width(), height() / b.height()));
        // The limits are applied last, so the maximum wins over the floor above. `std::clamp`
        // needs its lower bound not to exceed the upper one, hence the inner `max` for a minimum
        // set above the maximum.
        target = std::clamp(target, settings_.minScale, std::max(settings_.minScale, settings_.maxScale));
        ViewTransform out = t;
        out.s = target;
        return out;
    }

    // "pan": translate by (dx, dy) content units, kept inside the boundary.
    ViewTransform panned(const ViewTransform& t, double dx, double dy) const {
        ViewTransform moved = t;
        // The distance is in content units, so it grows with the scale: 15 units at scale 2 move
        // the content 30 viewport pixels.
        moved.tx += dx * t.s;
        moved.ty += dy * t.s;
        const QRectF b = boundary();
        // An infinite margin means free panning, and an empty boundary has nothing to hold on to.
        if (!std::isfinite(b.width()) || !std::isfinite(b.height()) || b.isEmpty()) return moved;
        const QPointF over = overflow(moved, b);
        if (over.isNull()) return moved;
        ViewTransform fixed = moved;
        // Moves back by the overflow, converted to viewport pixels. With a boundary from 0 to 400,
        // a viewport 200 wide and scale 1, tx = 50 shows content x from -50 to 150; the overflow
        // is 50 and tx returns to 0.
        fixed.tx -= over.x() * moved.s;
        fixed.ty -= over.y() * moved.s;
        fixed.tz = 0.0;
        // A second check finds axes on which the boundary is smaller than the viewport, where
        // curing one edge uncovers the other. If both axes fail, the move is refused and `t` comes
        // back; if one fails, its translation is pinned to 0 and the other axis keeps its
        // corrected value.
        const QPointF still = overflow(fixed, b);
        if (still.isNull()) return fixed;
        if (still.x() != 0 && still.y() != 0) return t;
        if (still.x() != 0) fixed.tx = 0.0;
        else fixed.ty = 0.0;
        return fixed;
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        BoxItem* child = boxChild();
        // An infinite maximum cannot be a size, so it counts as 0 before the constraints are
        // applied.
        const QSizeF own = c.constrain({std::isfinite(c.maxWidth) ? c.maxWidth : 0.0, std::isfinite(c.maxHeight) ? c.maxHeight : 0.0});
        if (!child) return own;
        // Unconstrained content is measured without bounds and may be larger than the viewer,
        // which then takes its own size; otherwise the viewer takes the size of its content.
        childSize_ = child->layout(settings_.constrained ? c : BoxConstraints::unbounded());
        // The offsets worked out in `placeContent` assume scaling from the top left corner, while
        // a QQuickItem scales about its centre by default.
        child->setTransformOrigin(QQuickItem::TopLeft);
        const QSizeF size = settings_.constrained ? childSize_ : own;
        viewport_ = c.constrain(size);
        placeContent();
        return viewport_;
    }
    // Arrows pan, + and - zoom about the centre, 0 resets: the viewer by keyboard.
    void keyPressEvent(QKeyEvent* e) override {
        if (!settings_.interactive) return e->ignore();
        constexpr double kStep = 40.0;
        const QPointF centre(width() / 2, height() / 2);
        switch (e->key()) {
        // The left arrow moves the content right, showing more of its left side. Dividing by the
        // scale makes a step 40 viewport pixels at any zoom. An arrow key is still accepted when
        // panning is off.
        case Qt::Key_Left: if (settings_.pan) setTransform(panned(transform_, kStep / transform_.s, 0)); break;
        case Qt::Key_Right: if (settings_.pan) setTransform(panned(transform_, -kStep / transform_.s, 0)); break;
        case Qt::Key_Up: if (settings_.pan) setTransform(panned(transform_, 0, kStep / transform_.s)); break;
        case Qt::Key_Down: if (settings_.pan) setTransform(panned(transform_, 0, -kStep / transform_.s)); break;
        case Qt::Key_Plus:
        case Qt::Key_Equal: if (settings_.scale) zoomAbout(centre, 1.25); break;
        // 0.8 is the inverse of the 1.25 used for zooming in, so one step each way cancels out
        // unless a limit cuts in.
        case Qt::Key_Minus: if (settings_.scale) zoomAbout(centre, 0.8); break;
        case Qt::Key_0: resetTo(0); break;
        default: return e->ignore();
        }
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        forceActiveFocus(Qt::MouseFocusReason);
        // The hand takes over from a running reset, whose next step would otherwise overwrite the
        // drag.
        reset_->stop();
        last_ = e->scenePosition();
        begin(e->scenePosition(), 1);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!settings_.pan) return;
        const QPointF d = e->scenePosition() - last_;
        last_ = e->scenePosition();
        setTransform(panned(transform_, d.x() / transform_.s, d.y() / transform_.s));
        interactionUpdate(e->scenePosition(), d, 1);
    }
    void mouseReleaseEvent(QMouseEvent*) override { end(); }
    // Losing the grab must also close the gesture. When a release has already done so, `end` finds
    // `active_` false and sends nothing twice.
    void mouseUngrabEvent() override { end(); }
    void wheelEvent(QWheelEvent* e) override {
        if (!settings_.interactive) return e->ignore();
        // A trackpad's two-finger scroll pans, unless it is to zoom.
        if (deviceKindOf(*e) == PointerDeviceKind::Trackpad && !e->pixelDelta().isNull() && !settings_.trackpadScale) {
            if (!settings_.pan) return e->ignore();
            e->accept();
            const QPointF d(e->pixelDelta());
            // Called for each scroll event, but only the first of a gesture sends a start, because
            // `begin` does nothing while one is active.
            begin(e->scenePosition(), 2);
            setTransform(panned(transform_, d.x() / transform_.s, d.y() / transform_.s));
            interactionUpdate(e->scenePosition(), d, 2);
            // Events without a phase have no closing event to wait for, so each is a complete
            // gesture of its own.
            if (e->phase() == Qt::ScrollEnd || e->phase() == Qt::NoScrollPhase) end();
            return;
        }
        if (!settings_.scale) return e->ignore();
        // Without a pixel delta, one wheel notch of 120 counts as 50 pixels. Scrolling up makes
        // `dy` negative: a notch gives -50 and, with a scale factor of 200, a zoom of exp(0.25),
        // about 1.28. The exponential makes equal scrolls up and down cancel out.
        const double dy = e->pixelDelta().isNull() ? -e->angleDelta().y() / 120.0 * 50.0 : -e->pixelDelta().y();
        if (dy == 0) return e->ignore();
        e->accept();
        begin(e->scenePosition(), 1);
        zoomAbout(mapFromScene(e->scenePosition()), std::exp(-dy / settings_.scaleFactor));
        interactionUpdate(e->scenePosition(), {}, 1);
        end();
    }
    bool event(QEvent* e) override {
        if (e->type() != QEvent::NativeGesture) return BoxItem::event(e);
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (!settings_.interactive || !settings_.scale) return false;
        switch (g->gestureType()) {
        case Qt::BeginNativeGesture: begin(g->scenePosition(), 2); break;
        case Qt::ZoomNativeGesture:
            // The gesture reports a relative change, so a value of 0.1 zooms by 1.1.
            zoomAbout(mapFromScene(g->scenePosition()), 1.0 + g->value());
            interactionUpdate(g->scenePosition(), {}, 2);
            break;
        case Qt::EndNativeGesture: end(); break;
        default: break;
        }
        e->accept();
        return true;
    }

private:
    QRectF boundary() const {
        const EdgeInsets& m = settings_.margin;
        // In content coordinates, with the child's top left corner as origin. A child of 400 by
        // 300 with margins of 20 gives a rectangle from (-20, -20), 440 by 340 in size.
        return QRectF(-m.left, -m.top, childSize_.width() + m.left + m.right, childSize_.height() + m.top + m.bottom);
    }
    // How far the viewport's corners leave the boundary, per axis, in content units.
    QPointF overflow(const ViewTransform& t, const QRectF& b) const {
        double ox = 0, oy = 0;
        for (QPointF corner : {QPointF(0, 0), QPointF(width(), 0), QPointF(0, height()), QPointF(width(), height())}) {
            const QPointF p = t.unmap(corner);
            const double nx = std::clamp(p.x(), b.left(), b.right()) - p.x();
            const double ny = std::clamp(p.y(), b.top(), b.bottom()) - p.y();
            // Keeps the largest correction with its sign: positive where a corner lies before the
            // left or top edge, negative where it lies past the right or bottom one.
            if (std::abs(nx) > std::abs(ox)) ox = nx;
            if (std::abs(ny) > std::abs(oy)) oy = ny;
        }
        return {round9(ox), round9(oy)};
    }
    void zoomAbout(QPointF focal, double factor) {
        const ViewTransform before = transform_;
        ViewTransform next = zoomed(before, factor);
        // The content point under the focal point stays there.
        const QPointF content = before.unmap(focal);
        // Solves the mapping for the translation. Zooming from 1 to 2 about x = 100 with no
        // translation gives 100 - 100 * 2 = -100, and content x 100 again lands on 100.
        next.tx = focal.x() - content.x() * next.s;
        next.ty = focal.y() - content.y() * next.s;
        // A pan by nothing applies just the boundary correction, which may shift the focal point
        // near an edge.
        setTransform(panned(next, 0, 0));
    }
    void placeContent() {
        BoxItem* child = boxChild();
        if (!child) return;
        const QPointF origin = settings_.alignment ? settings_.alignment->alongSize(viewport_) : QPointF();
        child->setScale(transform_.s);
        // The extra term makes scaling leave the aligned point in place. For an origin at x = 200
        // and scale 2 it is -200, and 200 * 2 - 200 = 200. Without an alignment the origin is zero
        // and the term vanishes.
        placeChild(child, QPointF(transform_.tx, transform_.ty) + origin * (1.0 - transform_.s));
    }
    void begin(QPointF scene, int pointers) {
        if (active_) return;
        active_ = true;
        // Lets the first update of every gesture through, however recent the last one of the
        // previous gesture was.
        lastUpdate_ = -1;
        send("interaction_start", Map{{"gfp", pointValue(scene)}, {"lfp", pointValue(mapFromScene(scene))},
                                      {"pc", std::int64_t(pointers)}, {"ts", Value()}});
    }
    void interactionUpdate(QPointF scene, QPointF delta, int pointers) {
        const std::int64_t now = clock ? clock() : 0;
        if (lastUpdate_ >= 0 && now - lastUpdate_ <= settings_.updateInterval) return;
        lastUpdate_ = now;
        send("interaction_update", Map{{"gfp", pointValue(scene)}, {"fpd", pointValue(delta)},
                                       {"lfp", pointValue(mapFromScene(scene))}, {"pc", std::int64_t(pointers)},
                                       {"hs", transform_.s}, {"vs", transform_.s}, {"s", transform_.s},
                                       {"rot", 0.0}, {"ts", Value()}});
    }
    void end() {
        if (!active_) return;
        active_ = false;
        send("interaction_end", Map{{"pc", std::int64_t(0)}, {"v", pointValue({})}});
    }
    // Sends at once when the interval has passed, otherwise leaves one delayed send to the timer.
    // With an interval of 200 and a send at 1000, a change at 1050 starts the timer for 150 ms;
    // later changes do not restart it, and it sends whatever transform is current when it fires.
    void transformChanged() {
        if (!settings_.wantsTransform || !window()) return;
        const std::int64_t now = clock ? clock() : 0;
        if (lastSentMs_ < 0 || now - lastSentMs_ >= settings_.updateInterval) return sendTransform();
        if (!trailing_.isActive())
            trailing_.start(static_cast<int>(std::max<std::int64_t>(1, settings_.updateInterval - (now - lastSentMs_))));
    }
    void sendTransform() {
        lastSent_ = transform_;
        lastSentMs_ = clock ? clock() : 0;
        send("transform_changed", transform_.payload());
    }
    void send(const std::string& name, const Value& data) {
        // Methods can still move a viewer that is not interactive, so `transform_changed` passes
        // while interaction events are dropped.
        if (!settings_.interactive && name.starts_with("interaction_")) return;
        // Calls a copy, so the function stays alive even if the handler leads to `onEvent` being
        // replaced during the call.
        if (auto f = onEvent) f(name, data);
    }

    Settings settings_;
    ViewTransform transform_, from_, lastSent_;
    QVariantAnimation* reset_ = new QVariantAnimation(this);  // a child: waits for animations see it
    QTimer trailing_;
    QSizeF childSize_, viewport_;
    QPointF last_;
    bool active_ = false;
    std::int64_t lastUpdate_ = -1;
    // Negative means nothing has been sent yet, so the first change is reported without waiting.
    std::int64_t lastSentMs_ = -1;
};

// Reads the control's properties into the viewer's settings on each build and answers method calls
// on the item. The saved state is kept here, not in the item.
class InteractiveViewerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    ~InteractiveViewerControl() override {
        if (item_) item_->stopAnimation();
        // The listener captures `this`, so it must not outlive the renderer.
        if (auto c = control(); c && listener_) c->removeInvokeMethodListener(listener_);
    }
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.layoutControl(ctx.errorBox("InteractiveViewer.content must be provided and visible"));
        ViewerItem::Settings s;
        s.pan = getBool(c, "pan_enabled", true);
        s.scale = getBool(c, "scale_enabled", true);
        s.trackpadScale = getBool(c, "trackpad_scroll_causes_scale", false);
        // A disabled control, or one with all three ways of moving turned off, takes no input and
        // sends no interaction events.
        s.interactive = (s.pan || s.scale || s.trackpadScale) && !c.disabled();
        s.constrained = getBool(c, "constrained", true);
        s.minScale = getDouble(c, "min_scale", 0.8);
        s.maxScale = getDouble(c, "max_scale", 2.5);
        s.scaleFactor = getDouble(c, "scale_factor", 200.0);
        s.clip = getClipBehavior(c, "clip_behavior", Clip::HardEdge) != Clip::None;
        s.alignment = getAlignment(c, "alignment");
        s.margin = getEdgeInsets(c, "boundary_margin", EdgeInsets{}).value_or(EdgeInsets{});
        s.updateInterval = getInt(c, "interaction_update_interval", 200);
        s.wantsTransform = c.hasEventHandler("transform_changed");
        auto* item = ctx.item<ViewerItem>("viewer");
        item_ = item;
        item->setSettings(s);
        item->clock = ctx.session().clockMs;
        item->onEvent = eventSender(cp);
        item->setBoxChild(content);
        // A build can run again, and registering each time would run every method call more than
        // once; zero stands for not yet registered.
        if (!listener_)
            listener_ = cp->addInvokeMethodListener(
                [this](const std::string& method, const Value& args, MethodReply reply) { call(method, args, std::move(reply)); });
        return ctx.layoutControl(item);
    }

private:
    void call(const std::string& method, const Value& args, MethodReply reply) {
        ViewerItem* v = item_;
        // The getters come before the null check, so without an item they still answer, with the
        // identity transform.
        if (method == "get_scale") return reply.resolve(v ? v->transform().s : 1.0);
        if (method == "get_transform") return reply.resolve(v ? v->transform().payload() : ViewTransform{}.payload());
        if (!v) {
            // Without an item the known methods succeed and do nothing, while an unknown name is
            // rejected just as it is with one.
            if (method == "zoom" || method == "pan" || method == "reset" || method == "save_state" || method == "restore_state")
                return reply.resolve(Value());
            return reply.reject("Unknown InteractiveViewer method: " + method);
        }
        if (method == "zoom") {
            if (auto f = parseDouble(args["factor"])) v->setTransform(v->zoomed(v->transform(), *f));
        } else if (method == "pan") {
            // `dx` is required: without it nothing moves, though the call still resolves. `dy` and
            // `dz` default to 0.
            if (auto dx = parseDouble(args["dx"])) {
                ViewTransform t = v->panned(v->transform(), *dx, parseDouble(args["dy"], 0.0));
                const double dz = parseDouble(args["dz"], 0.0);
                // Added after `panned`, which sets `tz` to 0 whenever it corrects the position and
                // would wipe the new depth.
                if (dz != 0.0) t.tz += dz;
                v->setTransform(t);
            }
        } else if (method == "reset") {
            const auto d = parseDuration(args["animation_duration"], std::optional<Duration>());
            // No duration means 0, an immediate jump.
            v->resetTo(d ? static_cast<int>(d->millis()) : 0);
        } else if (method == "save_state") {
            saved_ = v->transform();
        } else if (method == "restore_state") {
            // The saved transform is applied as it is, without a new boundary check, and stays
            // stored, so it can be restored repeatedly until the next save replaces it.
            if (saved_) v->setTransform(*saved_);
        } else {
            return reply.reject("Unknown InteractiveViewer method: " + method);
        }
        reply.resolve(Value());
    }

    // Becomes null by itself when the item is destroyed, which is what the null checks in `call`
    // and the destructor rely on.
    QPointer<ViewerItem> item_;
    std::optional<ViewTransform> saved_;
    ListenerId listener_ = 0;
};
QM_REGISTER_RENDERER(InteractiveViewerControl);

}  // namespace

}  // namespace qm

#include "gestures_viewer.moc"
