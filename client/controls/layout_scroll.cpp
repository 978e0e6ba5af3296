/*
 * Puts a control's content in a scroll view when asked to, and turns the view's movement into
 * events. Each build reads the settings again, and attach drops the old signal connections before
 * making new ones. A scrolled signal then updates the follow-the-end flag and goes out through
 * send, while a size change of the content may start a scroll to the new end. These paths and the
 * method listener read view_ when they run, so a build without scrolling leaves them idle.
 */
#include "controls/layout_scroll.h"

#include "parsers/control_parsers.h"
#include "render/control_widget.h"

namespace qm {

ScrollSupport::ScrollSupport() {
    idle_.setSingleShot(true);
    idle_.setInterval(150);
    // Runs 150 ms after the last scrolled signal, since onScrolled restarts the timer; clearing
    // the flag lets the next movement send a new start.
    QObject::connect(&idle_, &QTimer::timeout, &guard_, [this] {
        scrolling_ = false;
        send(End, 0.0);
    });
}

ScrollSupport::~ScrollSupport() {
    QObject::disconnect(scrolledConn_);
    QObject::disconnect(grewConn_);
    // The listener holds a raw this pointer, so it must leave the control before this object goes.
    if (auto c = control_.lock(); c && methodListener_) c->removeInvokeMethodListener(methodListener_);
}

BoxItem* ScrollSupport::build(BuildContext& ctx, BoxItem* content, Axis axis) {
    const Control& c = *ctx.control();
    control_ = ctx.control();
    session_ = &ctx.session();
    interval_ = std::max<std::int64_t>(0, getInt(c, "scroll_interval", 10));
    autoScroll_ = getBool(c, "auto_scroll", false);
    const auto anim = getAnimation(c, "auto_scroll_animation");
    autoScrollMs_ = anim ? static_cast<int>(anim->duration.millis()) : 1000;
    autoScrollCurve_ = (anim ? anim->curve : Curve::cubic(0.25, 0.1, 0.25, 1.0)).toEasingCurve();

    // An id of 0 means not yet registered; without this test each rebuild would add another
    // listener.
    if (!methodListener_) {
        methodListener_ = ctx.control()->addInvokeMethodListener(
            [this, type = c.type()](const std::string& method, const Value& args, MethodReply reply) {
                if (method != "scroll_to") return reply.reject("Unknown " + type + " method: " + method);
                ScrollItem* view = view_;
                if (!view) return reply.resolve(Value());
                const int ms = static_cast<int>(parseDuration(args["duration"], Duration{}).value_or(Duration{}).millis());
                const QEasingCurve curve =
                    parseCurve(args["curve"], Curve::cubic(0.25, 0.1, 0.25, 1.0)).value_or(Curve()).toEasingCurve();
                // The first argument present wins: scroll_key, then offset, then delta. A key that
                // matches no control scrolls nothing and does not fall back to the offset.
                if (auto key = parseKey(args["scroll_key"])) {
                    auto it = session_->globalKeys.find(key->text());
                    // Every scroll view around the keyed control scrolls as needed to show it.
                    if (it != session_->globalKeys.end() && it->second)
                        for (QQuickItem* up = it->second->parentItem(); up; up = up->parentItem())
                            if (auto* v = qobject_cast<ScrollItem*>(up)) v->reveal(it->second, ms, curve);
                } else if (auto offset = args["offset"].toDouble()) {
                    // A negative offset counts back from the end: -1 is the end.
                    view->scrollTo(*offset < 0 ? view->maxExtent() + *offset + 1 : *offset, ms, curve);
                } else if (auto delta = args["delta"].toDouble()) {
                    view->scrollTo(view->offset() + *delta, ms, curve);
                }
                reply.resolve(Value());
            });
    }

    if (c.get("scroll").isNull()) {
        attach(nullptr);
        return content;
    }
    auto* view = ctx.item<ScrollItem>("scroll");
    view->setAxis(axis);
    view->setBoxChild(content);
    // Comes last because attach reads the view's axis and child to choose which size signal to
    // watch.
    attach(view);
    return view;
}

void ScrollSupport::attach(ScrollItem* view) {
    QObject::disconnect(scrolledConn_);
    QObject::disconnect(grewConn_);
    view_ = view;
    if (!view) return;
    scrolledConn_ = QObject::connect(view, &ScrollItem::scrolled, &guard_, [this](double offset) { onScrolled(offset); });
    // The view lays its content out before it knows the new extent, so look one turn later.
    if (BoxItem* content = view->boxChild()) {
        const auto grew = [this] {
            if (endScheduled_) return;
            endScheduled_ = true;
            QTimer::singleShot(0, &guard_, [this] {
                endScheduled_ = false;
                onExtentMaybeGrew();
            });
        };
        grewConn_ = QObject::connect(content, view->axis() == Axis::Vertical ? &QQuickItem::heightChanged
                                                                             : &QQuickItem::widthChanged,
                                     &guard_, grew);
    }
}

// Compares with lastOffset_ before replacing it. With an extent of 1000, an offset of 960 or more
// sets stickToEnd_, moving from 900 to 890 clears it, and moving from 890 to 900 leaves it as it
// was.
void ScrollSupport::onScrolled(double offset) {
    ScrollItem* view = view_;
    if (!view) return;
    // Near the end the view follows growth again; scrolling back by hand lets go of it.
    if (offset >= view->maxExtent() - 40.0) stickToEnd_ = true;
    else if (offset < lastOffset_ - 0.5) stickToEnd_ = false;
    const double delta = offset - lastOffset_;
    lastOffset_ = offset;
    if (!scrolling_) {
        scrolling_ = true;
        send(Start, 0.0);
    }
    send(Update, delta);
    idle_.start();
}

void ScrollSupport::onExtentMaybeGrew() {
    ScrollItem* view = view_;
    if (!view) return;
    const double extent = view->maxExtent();
    // Growth is measured from the previous check: going from 500 to 520 scrolls to 520 while the
    // flag is set, and half a pixel or less is ignored.
    if (autoScroll_ && stickToEnd_ && extent > lastMaxExtent_ + 0.5) view->scrollTo(extent, autoScrollMs_, autoScrollCurve_);
    lastMaxExtent_ = extent;
}

void ScrollSupport::send(Kind kind, double delta) {
    auto control = control_.lock();
    ScrollItem* view = view_;
    if (!control || !view || !control->hasEventHandler("scroll")) return;
    // Each kind is throttled on its own, so a start or an end is never lost among updates.
    const std::int64_t now = session_ && session_->clockMs ? session_->clockMs() : 0;
    // With an interval of 10, an update sent at 100 drops those up to 110 and lets one at 111
    // through.
    if (everSent_[kind] && now - lastSent_[kind] <= interval_) return;
    everSent_[kind] = true;
    lastSent_[kind] = now;
    // Indexed by Kind, so the order must match the enum.
    static constexpr const char* kNames[] = {"start", "update", "end"};
    Map payload{{"event_type", kNames[kind]},
                {"pixels", view->offset()},
                {"min_scroll_extent", 0.0},
                {"max_scroll_extent", view->maxExtent()},
                {"viewport_dimension", view->axis() == Axis::Vertical ? view->height() : view->width()}};
    if (kind == Update) payload.set("scroll_delta", delta);
    control->triggerEvent("scroll", Value(std::move(payload)));
}

}  // namespace qm
