// GestureDetector, WindowDragArea and KeyboardListener: raw pointer and key input
// turned into events for the backend.

#include "controls/gestures.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/key_labels.h"
#include "parsers/control_parsers.h"
#include "parsers/enum_parse.h"
#include "protocol/debug.h"
#include "render/control_widget.h"

namespace qm {

Value pointValue(QPointF p) { return Map{{"x", p.x()}, {"y", p.y()}}; }

// The eraser test comes first because a pen's eraser end reports Stylus as its device type. Going
// by device type alone would make it look like the pen tip.
PointerDeviceKind deviceKindOf(const QPointerEvent& e) {
    if (e.pointingDevice() && e.pointingDevice()->pointerType() == QPointingDevice::PointerType::Eraser)
        return PointerDeviceKind::InvertedStylus;
    switch (e.deviceType()) {
    case QInputDevice::DeviceType::Mouse: return PointerDeviceKind::Mouse;
    case QInputDevice::DeviceType::TouchScreen: return PointerDeviceKind::Touch;
    case QInputDevice::DeviceType::TouchPad: return PointerDeviceKind::Trackpad;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush: return PointerDeviceKind::Stylus;
    case QInputDevice::DeviceType::Puck: return PointerDeviceKind::Mouse;
    default: return PointerDeviceKind::Unknown;
    }
}

// Qt stamps input events in milliseconds, so the number goes into the duration as it is.
Value timeStampOf(const QInputEvent& e) {
    return Duration::fromMillis(static_cast<std::int64_t>(e.timestamp()));
}

namespace {

Value kindValue(PointerDeviceKind k) { return std::string(enumName(k)); }

// The prefix is joined to base names such as "tap_down" or "long_press". The left button yields an
// empty prefix, and move and release test for that emptiness to send "tap_move" and "tap".
std::string prefixOf(Qt::MouseButton b) {
    if (b == Qt::RightButton) return "secondary_";
    if (b == Qt::MiddleButton) return "tertiary_";
    return "";
}

// Every event a detector can send; only those with a handler are listened for.
constexpr const char* kDetectorEvents[] = {
    "tap", "tap_down", "tap_up", "tap_move", "tap_cancel", "secondary_tap", "secondary_tap_down",
    "secondary_tap_up", "secondary_tap_cancel", "tertiary_tap_down", "tertiary_tap_up", "tertiary_tap_cancel",
    "double_tap", "double_tap_down", "double_tap_cancel",
    "long_press_down", "long_press", "long_press_cancel", "long_press_up", "long_press_start",
    "long_press_move_update", "long_press_end",
    "secondary_long_press_down", "secondary_long_press", "secondary_long_press_cancel", "secondary_long_press_up",
    "secondary_long_press_start", "secondary_long_press_move_update", "secondary_long_press_end",
    "tertiary_long_press_down", "tertiary_long_press", "tertiary_long_press_cancel", "tertiary_long_press_up",
    "tertiary_long_press_start", "tertiary_long_press_move_update", "tertiary_long_press_end",
    "horizontal_drag_down", "horizontal_drag_start", "horizontal_drag_update", "horizontal_drag_end",
    "horizontal_drag_cancel", "vertical_drag_down", "vertical_drag_start", "vertical_drag_update",
    "vertical_drag_end", "vertical_drag_cancel", "pan_down", "pan_start", "pan_update", "pan_end", "pan_cancel",
    "scale_start", "scale_update", "scale_end",
    "force_press_start", "force_press_peak", "force_press_update", "force_press_end",
    "hover", "enter", "exit", "scroll", "right_pan_start", "right_pan_update", "right_pan_end",
    "multi_tap", "multi_long_press",
};

}  // namespace

// ---- GestureItem -------------------------------------------------------------------------

GestureItem::GestureItem(QQuickItem* parent) : BoxItem(parent) {
    // One timeout per press: press starts the timer when a long press is listened for, and move,
    // release and cancel stop it. If it runs out, longPressFired turns the press into a long
    // press.
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMs);
    connect(&longPress_, &QTimer::timeout, this, [this] { longPressFired(); });
    multiLongPress_.setSingleShot(true);
    // Started when the wanted number of touches is down and stopped when one lifts, so
    // "multi_long_press" needs the fingers held for a full second.
    multiLongPress_.setInterval(1000);
    connect(&multiLongPress_, &QTimer::timeout, this, [this] { fire("multi_long_press"); });
}

GestureItem::~GestureItem() = default;

// An equal configuration changes nothing, so a rebuild with the same handlers costs little.
// Otherwise the button, hover, touch, cursor and focus settings derived from it must be refreshed.
// The state of a gesture in progress is not reset here.
void GestureItem::setConfig(const Config& config) {
    if (config == config_) return;
    config_ = config;
    updateAcceptance();
}

bool GestureItem::wantsAny(std::initializer_list<const char*> names) const {
    return std::any_of(names.begin(), names.end(), [this](const char* n) { return wants(n); });
}

bool GestureItem::wantsPrefixed(const std::string& prefix, std::initializer_list<const char*> names) const {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return wants(prefix + n); });
}

void GestureItem::updateAcceptance() {
    // Each button is taken only when something listens for it, so the others reach the
    // items behind (a context menu, a scroll view).
    Qt::MouseButtons buttons;
    // The buttons add up over the names. With "secondary_tap" and "hover" wanted only the right
    // button is taken; adding "pan_update" takes the left one too, since names without a button
    // prefix fall to the left button.
    for (const std::string& n : config_.wanted) {
        if (n.starts_with("secondary_") || n.starts_with("right_pan")) buttons |= Qt::RightButton;
        else if (n.starts_with("tertiary_")) buttons |= Qt::MiddleButton;
        else if (n != "hover" && n != "enter" && n != "exit" && n != "scroll" && n != "multi_tap" && n != "multi_long_press")
            buttons |= Qt::LeftButton;
    }
    setAcceptedMouseButtons(buttons);
    // A cursor needs hover events as well, even when no hover handler is set.
    setAcceptHoverEvents(wantsAny({"hover", "enter", "exit"}) || config_.cursor.has_value());
    // Raw touch is taken only for gestures that need several fingers. Otherwise Qt turns an
    // unaccepted touch into mouse events, and those arrive at the mouse handlers below.
    setAcceptTouchEvents(wantsAny({"multi_tap", "multi_long_press", "scale_start", "scale_update", "scale_end"}));
    if (config_.cursor) setCursor(*config_.cursor);
    else unsetCursor();
    // A detector that is tapped works like a button from the keyboard too.
    setActiveFocusOnTab(wants("tap"));
}

// An empty list means no restriction.
bool GestureItem::allowed(PointerDeviceKind kind) const {
    return config_.allowed.empty() || std::find(config_.allowed.begin(), config_.allowed.end(), kind) != config_.allowed.end();
}

// The one gate for events leaving this item. Callers may fire a name without checking first,
// because a name that is not wanted stops here; they check beforehand only where listening changes
// the behaviour, such as starting a timer.
void GestureItem::fire(const std::string& name, const Value& data) {
    if (!wants(name) || !onEvent) return;
    // The handler may rebuild this item; keep the callback alive for the call.
    auto f = onEvent;
    f(name, data);
}

// Rate limiter: passes when more than interval milliseconds have gone by since the last pass, and
// only a pass moves last forward. With interval 50 and last 1000, a call at 1050 is refused and
// one at 1051 goes through. Interval 0 still lets through at most one event per millisecond.
bool GestureItem::due(std::int64_t& last, std::int64_t interval) {
    const std::int64_t now = clock ? clock() : 0;
    if (now - last <= interval) return false;
    last = now;
    return true;
}

// Builds the full pointer record for the enter, hover, exit and right-pan events. Without a
// previous position the delta keeps its shape but holds nulls for x and y. The pressure, distance,
// radius and tilt entries are constants, not readings from the device.
Map GestureItem::pointerPayload(const Pointer& p, std::optional<QPointF> previous) const {
    const Value delta = previous ? pointValue(p.local - *previous) : Value(Map{{"x", Value()}, {"y", Value()}});
    return Map{{"k", kindValue(p.kind)}, {"l", pointValue(p.local)}, {"g", pointValue(p.global)}, {"ts", p.ts},
               {"dev", std::int64_t(0)}, {"ps", 1.0}, {"pMin", 1.0}, {"pMax", 1.0}, {"dist", 0.0}, {"distMax", 0.0},
               {"size", 0.0}, {"rMj", 0.0}, {"rMn", 0.0}, {"rMin", 0.0}, {"rMax", 0.0}, {"or", 0.0}, {"tilt", 0.0},
               {"ld", delta}};
}

// Result is in pixels per second, in scene coordinates. With samples at 0, 50, 120 and 200 ms the
// first two are over 100 ms older than the last and are skipped; moving 40 px between 120 and 200
// ms then gives 40 / 0.08 = 500.
QPointF GestureItem::velocity() const {
    // Over the moves of the last 100 ms, as a hand's release speed.
    if (samples_.size() < 2) return {};
    const auto& last = samples_.back();
    auto first = samples_.begin();
    while (first + 1 != samples_.end() && last.first - first->first > 100) ++first;
    const double dt = static_cast<double>(last.first - first->first) / 1000.0;
    // Samples sharing one timestamp would divide by zero.
    if (dt <= 0) return {};
    return (last.second - first->second) / dt;
}

// Starts a gesture from a mouse button or a single finger. It resets the per-gesture state, sends
// the down events and may start the long press timer; move, release, cancel or longPressFired then
// decide what the press becomes.
void GestureItem::press(Qt::MouseButton button, Qt::MouseButtons buttons, const Pointer& p) {
    // A right press alone on a mouse starts a right-button pan, beside the secondary taps.
    if (button == Qt::RightButton && buttons == Qt::RightButton && p.kind == PointerDeviceKind::Mouse &&
        wantsAny({"right_pan_start", "right_pan_update", "right_pan_end"})) {
        // Tracked apart from button_, so a right pan runs beside the tap and long press logic, and
        // move and release handle it before their own button checks.
        rightPan_ = true;
        rightPrev_ = p.local;
        fire("right_pan_start", pointerPayload(p, std::nullopt));
    }
    // A second button pressed while one is held leaves the first gesture untouched; release
    // ignores it too, because it compares against button_.
    if (button_ != Qt::NoButton) return;  // one gesture at a time
    button_ = button;
    prefix_ = prefixOf(button);
    // down_ stays fixed for the whole gesture as the reference for slop, long press offsets and
    // the "tap" payload, while last_ follows each move.
    down_ = last_ = p;
    moved_ = false;
    longPressActive_ = false;
    secondTap_ = false;
    drag_ = Drag::None;
    samples_.clear();
    // The press itself is the first sample, so a single move is enough for velocity to have two
    // points.
    samples_.emplace_back(clock ? clock() : 0, p.global);

    const Map tapDown{{"k", kindValue(p.kind)}, {"l", pointValue(p.local)}, {"g", pointValue(p.global)}};
    fire(prefix_ + "tap_down", tapDown);
    if (button == Qt::LeftButton && wantsAny({"double_tap", "double_tap_down", "double_tap_cancel"})) {
        const std::int64_t now = clock ? clock() : 0;
        // A second tap counts from the previous release to this press, and must land near where
        // that release was. A negative lastTapMs_ means there is no earlier tap to pair with.
        if (lastTapMs_ >= 0 && now - lastTapMs_ <= kDoubleTapMs && QLineF(lastTapGlobal_, p.global).length() <= kDoubleTapSlop) {
            secondTap_ = true;
            fire("double_tap_down", tapDown);
        }
    }
    // The timer runs only if some long press event is listened for. Otherwise a press held for any
    // length still ends as a tap.
    if (wantsPrefixed(prefix_, {"long_press_down", "long_press", "long_press_start", "long_press_move_update",
                                "long_press_end", "long_press_up", "long_press_cancel"})) {
        fire(prefix_ + "long_press_down", Map{{"l", pointValue(p.local)}, {"g", pointValue(p.global)}, {"k", kindValue(p.kind)}});
        longPress_.start();
    }
    // The direction is not known yet, so each drag kind hears of the press. Which one starts is
    // settled in startDrag.
    if (button == Qt::LeftButton) {
        const Map at{{"l", pointValue(p.local)}, {"g", pointValue(p.global)}};
        for (const char* n : {"pan_down", "horizontal_drag_down", "vertical_drag_down"}) fire(n, at);
    }
}

// Called once per press, when the pointer leaves the slop circle, so the choice holds until
// release. For a move of (12, 5) horizontal wins if wanted; with only vertical and pan wanted, pan
// takes it; with only vertical wanted drag_ stays None and later moves start nothing. Equal
// distances go to horizontal.
void GestureItem::startDrag(const Pointer& p) {
    const QPointF d = p.global - down_.global;
    const bool h = wantsAny({"horizontal_drag_start", "horizontal_drag_update", "horizontal_drag_end"});
    const bool v = wantsAny({"vertical_drag_start", "vertical_drag_update", "vertical_drag_end"});
    const bool pan = wantsAny({"pan_start", "pan_update", "pan_end"});
    const bool scale = wantsAny({"scale_start", "scale_update", "scale_end"});
    // The axis the hand moved along wins; a pan takes any direction; a lone pointer scales by 1.
    if (h && std::abs(d.x()) >= std::abs(d.y())) drag_ = Drag::Horizontal;
    else if (v && std::abs(d.y()) > std::abs(d.x())) drag_ = Drag::Vertical;
    else if (pan) drag_ = Drag::Pan;
    else if (scale) drag_ = Drag::Scale;
    else return;
    // The first update measures its delta from here, not from the press point.
    dragLocal_ = p.local;
    dragGlobal_ = p.global;
    if (drag_ == Drag::Scale) {
        scaleStart(p.global, 1);
        return;
    }
    const char* name = drag_ == Drag::Horizontal ? "horizontal_drag_start" : drag_ == Drag::Vertical ? "vertical_drag_start" : "pan_start";
    fire(name, Map{{"k", kindValue(p.kind)}, {"l", pointValue(p.local)}, {"g", pointValue(p.global)}, {"ts", p.ts}});
}

// Carries the gesture on: it records the sample, checks whether the press has become a movement,
// then reports to either the long press or the running drag.
void GestureItem::move(Qt::MouseButtons buttons, const Pointer& p) {
    if (rightPan_ && buttons == Qt::RightButton) {
        if (due(lastRight_, config_.dragInterval)) {
            fire("right_pan_update", pointerPayload(p, rightPrev_));
            // Advances only when an update is sent, so the next delta also covers the throttled
            // moves. At x = 10, 12 and 15 with 12 held back, the second update reports 5.
            rightPrev_ = p.local;
        }
    }
    if (button_ == Qt::NoButton) return;
    // Must be taken before last_ is overwritten, or the step would be zero.
    const QPointF step = p.local - last_.local;
    last_ = p;
    samples_.emplace_back(clock ? clock() : 0, p.global);
    // Keeps the list bounded during a long drag; the newest samples are the ones velocity needs.
    if (samples_.size() > 32) samples_.erase(samples_.begin());
    if (prefix_.empty())
        fire("tap_move", Map{{"k", kindValue(p.kind)}, {"l", pointValue(p.local)}, {"g", pointValue(p.global)}, {"d", pointValue(step)}});

    // Distance is measured from the press point, not the previous move, so a slow drift of tiny
    // steps also counts as movement in the end.
    if (!moved_ && QLineF(p.global, down_.global).length() > kSlop) {
        moved_ = true;
        // Moving ends the tap and a long press still waiting for its time.
        fire(prefix_ + "tap_cancel");
        if (secondTap_) fire("double_tap_cancel");
        secondTap_ = false;
        if (longPress_.isActive()) {
            longPress_.stop();
            fire(prefix_ + "long_press_cancel");
        }
        // The move that starts a drag is reported by its start event.
        if (button_ == Qt::LeftButton && !longPressActive_) return startDrag(p);
    }
    // Once the long press has fired, movement belongs to it and no drag is started. Both offsets
    // are totals from the press point.
    if (longPressActive_) {
        fire(prefix_ + "long_press_move_update",
             Map{{"l", pointValue(p.local)}, {"g", pointValue(p.global)}, {"ofo", pointValue(p.global - down_.global)},
                 {"lofo", pointValue(p.local - down_.local)}});
        return;
    }
    if (drag_ == Drag::None || !moved_) return;
    if (drag_ == Drag::Scale) {
        scaleUpdate(p.global, 1.0, 0.0, 1);
        return;
    }
    // A reference, because due writes the time of the pass back. Each drag kind has its own
    // throttle time.
    std::int64_t& last = drag_ == Drag::Pan ? lastPan_ : drag_ == Drag::Horizontal ? lastHorizontal_ : lastVertical_;
    if (!due(last, config_.dragInterval)) return;
    const QPointF ld = p.local - dragLocal_, gd = p.global - dragGlobal_;
    // The primary delta exists only for single-axis drags; a pan sends null.
    const Value pd = drag_ == Drag::Horizontal ? Value(ld.x()) : drag_ == Drag::Vertical ? Value(ld.y()) : Value();
    const char* name = drag_ == Drag::Horizontal ? "horizontal_drag_update" : drag_ == Drag::Vertical ? "vertical_drag_update" : "pan_update";
    // Moved on only after a sent update, so that deltas add up to the whole path even when
    // throttling drops moves in between.
    dragLocal_ = p.local;
    dragGlobal_ = p.global;
    fire(name, Map{{"l", pointValue(p.local)}, {"g", pointValue(p.global)}, {"ld", pointValue(ld)}, {"gd", pointValue(gd)},
                   {"pd", pd}, {"ts", p.ts}});
}

// Ends the press in one of three ways, tested in order: a drag ends, a long press ends, or an
// unmoved press becomes a tap. State is cleared before the events go out, since a handler may
// rebuild the item.
void GestureItem::release(Qt::MouseButton button, const Pointer& p) {
    if (rightPan_ && button == Qt::RightButton) {
        rightPan_ = false;
        fire("right_pan_end", pointerPayload(p, rightPrev_));
    }
    if (button != button_) return;
    // Has to be read before the stop below, which makes the timer inactive.
    const bool longPressPending = longPress_.isActive();
    longPress_.stop();
    const std::string prefix = prefix_;
    button_ = Qt::NoButton;
    const QPointF v = velocity();
    if (drag_ != Drag::None) {
        const Drag d = std::exchange(drag_, Drag::None);
        if (d == Drag::Scale) return scaleEnd(0);
        const Value pv = d == Drag::Horizontal ? Value(v.x()) : d == Drag::Vertical ? Value(v.y()) : Value();
        const char* name = d == Drag::Horizontal ? "horizontal_drag_end" : d == Drag::Vertical ? "vertical_drag_end" : "pan_end";
        fire(name, Map{{"l", pointValue(p.local)}, {"g", pointValue(p.global)}, {"v", pointValue(v)}, {"pv", pv}});
        return;
    }
    if (longPressActive_) {
        longPressActive_ = false;
        fire(prefix + "long_press_end", Map{{"l", pointValue(p.local)}, {"g", pointValue(p.global)}, {"v", pointValue(v)}});
        fire(prefix + "long_press_up");
        return;
    }
    // The pointer moved but no drag was listened for. Its tap was already cancelled in move, so no
    // tap may follow.
    if (moved_) return;
    // A quick left click with long press handlers set therefore sends long_press_cancel, tap_up
    // and tap, in that order.
    if (longPressPending) fire(prefix + "long_press_cancel");
    fire(prefix + "tap_up", Map{{"k", kindValue(p.kind)}, {"l", pointValue(p.local)}, {"g", pointValue(p.global)}});
    // "tap" carries its tap down, whether or not that was listened to.
    if (prefix.empty())
        fire("tap", Map{{"k", kindValue(down_.kind)}, {"l", pointValue(down_.local)}, {"g", pointValue(down_.global)}});
    else if (prefix == "secondary_")
        fire("secondary_tap");
    // The second tap sends its own "tap" before "double_tap", because single taps are not held
    // back to wait for a second. Setting lastTapMs_ to -1 keeps a third tap from pairing with the
    // second.
    if (button == Qt::LeftButton) {
        if (secondTap_) {
            secondTap_ = false;
            lastTapMs_ = -1;
            fire("double_tap");
        } else {
            lastTapMs_ = clock ? clock() : 0;
            lastTapGlobal_ = p.global;
        }
    }
}

// Ends the gesture when the pointer is taken away or a second finger lands. A running drag sends
// its own cancel event; a scale has none and ends with zero pointers instead.
void GestureItem::cancel() {
    longPress_.stop();
    if (button_ == Qt::NoButton) return;
    const std::string prefix = prefix_;
    button_ = Qt::NoButton;
    const Drag d = std::exchange(drag_, Drag::None);
    if (d == Drag::Pan) fire("pan_cancel");
    else if (d == Drag::Horizontal) fire("horizontal_drag_cancel");
    else if (d == Drag::Vertical) fire("vertical_drag_cancel");
    else if (d == Drag::Scale) scaleEnd(0);
    else if (!moved_) fire(prefix + "tap_cancel");
    if (longPressActive_) fire(prefix + "long_press_cancel");
    longPressActive_ = false;
    rightPan_ = false;
}

// Runs while the button is still down and reports the press position. It sends tap_cancel,
// long_press_start and long_press; setting longPressActive_ then makes release send the end and up
// events in place of a tap.
void GestureItem::longPressFired() {
    if (button_ == Qt::NoButton || moved_) return;
    longPressActive_ = true;
    // The long press wins over the tap.
    fire(prefix_ + "tap_cancel");
    if (secondTap_) fire("double_tap_cancel");
    secondTap_ = false;
    fire(prefix_ + "long_press_start", Map{{"l", pointValue(down_.local)}, {"g", pointValue(down_.global)}});
    fire(prefix_ + "long_press");
}

// Common start for scaling by a lone pointer, two fingers, trackpad scrolling or a native pinch.
// Scale and rotation go back to 1 and 0, so values reported later are relative to this moment. The
// point is in scene coordinates.
void GestureItem::scaleStart(QPointF global, int pointers) {
    scaling_ = true;
    scale_ = 1.0;
    rotation_ = 0.0;
    focal_ = global;
    fire("scale_start", Map{{"gfp", pointValue(global)}, {"lfp", pointValue(mapFromScene(global))},
                            {"pc", std::int64_t(pointers)}, {"ts", Value()}});
}

// Takes totals since the start, not steps. They are stored before the throttle check, so callers
// that build on scale_ or rotation_ lose nothing when an update is held back. The throttle time is
// shared with pans.
void GestureItem::scaleUpdate(QPointF global, double scale, double rotation, int pointers) {
    if (!scaling_) return;
    const QPointF delta = global - focal_;
    focal_ = global;
    scale_ = scale;
    rotation_ = rotation;
    if (!due(lastPan_, config_.dragInterval)) return;
    fire("scale_update", Map{{"gfp", pointValue(global)}, {"fpd", pointValue(delta)}, {"lfp", pointValue(mapFromScene(global))},
                             {"pc", std::int64_t(pointers)}, {"hs", scale}, {"vs", scale}, {"s", scale},
                             {"rot", rotation}, {"ts", Value()}});
}

void GestureItem::scaleEnd(int pointers) {
    // Makes ending harmless to repeat: only the first call after a start sends "scale_end".
    if (!scaling_) return;
    scaling_ = false;
    fire("scale_end", Map{{"pc", std::int64_t(pointers)}, {"v", pointValue(velocity())}});
}

void GestureItem::mousePressEvent(QMouseEvent* e) {
    const PointerDeviceKind kind = deviceKindOf(*e);
    // Ignoring the press lets Qt offer it to the items behind this one.
    if (!allowed(kind)) return e->ignore();
    e->accept();
    press(e->button(), e->buttons(), Pointer{kind, e->position(), e->scenePosition(), timeStampOf(*e)});
}

void GestureItem::mouseDoubleClickEvent(QMouseEvent* e) {
    // Qt reports the second press of a double click separately; it is an ordinary press here.
    mousePressEvent(e);
}

void GestureItem::mouseMoveEvent(QMouseEvent* e) {
    move(e->buttons(), Pointer{deviceKindOf(*e), e->position(), e->scenePosition(), timeStampOf(*e)});
}

void GestureItem::mouseReleaseEvent(QMouseEvent* e) {
    release(e->button(), Pointer{deviceKindOf(*e), e->position(), e->scenePosition(), timeStampOf(*e)});
}

// Qt may take the mouse away mid-gesture, for instance when a scroll view claims it. After a
// normal release button_ is already NoButton, so cancel then sends nothing.
void GestureItem::mouseUngrabEvent() { cancel(); }

void GestureItem::hoverEnterEvent(QHoverEvent* e) {
    const Pointer p{deviceKindOf(*e), e->position(), mapToScene(e->position()), timeStampOf(*e)};
    hoverPrev_ = p.local;
    fire("enter", pointerPayload(p, std::nullopt));
}

void GestureItem::hoverMoveEvent(QHoverEvent* e) {
    // Returning before hoverPrev_ is touched makes the next sent delta span the skipped moves.
    if (!due(lastHover_, config_.hoverInterval)) return;
    const Pointer p{deviceKindOf(*e), e->position(), mapToScene(e->position()), timeStampOf(*e)};
    fire("hover", pointerPayload(p, hoverPrev_));
    hoverPrev_ = p.local;
}

void GestureItem::hoverLeaveEvent(QHoverEvent* e) {
    const Pointer p{deviceKindOf(*e), e->position(), mapToScene(e->position()), timeStampOf(*e)};
    fire("exit", pointerPayload(p, hoverPrev_));
    hoverPrev_.reset();
}

void GestureItem::wheelEvent(QWheelEvent* e) {
    // Two fingers moving up or down on a trackpad zoom, when asked to.
    if (config_.trackpadScrollCausesScale && deviceKindOf(*e) == PointerDeviceKind::Trackpad &&
        wantsAny({"scale_start", "scale_update", "scale_end"})) {
        // Wheel events need not be preceded by a start, so the first one opens the scale. The
        // exponential makes opposite scrolls undo each other: 20 px multiplies the scale by
        // exp(0.1), about 1.105, and -20 px divides it by the same.
        if (!scaling_) scaleStart(e->scenePosition(), 2);
        scaleUpdate(e->scenePosition(), scale_ * std::exp(e->pixelDelta().y() / 200.0), rotation_, 2);
        if (e->phase() == Qt::ScrollEnd) scaleEnd(0);
        return e->accept();
    }
    // With no scroll handler the wheel passes on, so a scroll view behind can use it.
    if (!wants("scroll")) return e->ignore();
    // Pixels where the device gives them; a wheel notch (120 eighths of a degree) scrolls 50.
    QPointF d = e->pixelDelta().isNull() ? QPointF(e->angleDelta()) / 120.0 * 50.0 : QPointF(e->pixelDelta());
    d = -d;  // content moves the other way: a notch away from the user scrolls up
    fire("scroll", Map{{"l", pointValue(e->position())}, {"g", pointValue(e->scenePosition())}, {"sd", pointValue(d)}});
    e->accept();
}

void GestureItem::touchEvent(QTouchEvent* e) {
    const auto& points = e->points();
    // 1. Multi-tap: count touches going down; any going up or cancelled fails the count.
    if (wantsAny({"multi_tap", "multi_long_press"})) {
        for (const QEventPoint& pt : points) {
            if (pt.state() == QEventPoint::Pressed) {
                ++touchCount_;
                // The count is kept between calls because fingers land in separate events. With
                // two touches wanted, the second press fires and resets the count to 0. A setting
                // of 0 turns the counting off.
                if (config_.multiTapTouches > 0 && touchCount_ == config_.multiTapTouches) {
                    touchCount_ = 0;
                    fire("multi_tap", Map{{"ct", true}});
                    multiLongPress_.start();
                }
            } else if (pt.state() == QEventPoint::Released || e->type() == QEvent::TouchCancel) {
                touchCount_ = 0;
                multiLongPress_.stop();
                fire("multi_tap", Map{{"ct", false}});
            }
        }
    }
    // 2. Two fingers scale and rotate about their centre; one finger acts as a mouse would.
    std::vector<const QEventPoint*> active;
    for (const QEventPoint& pt : points)
        if (pt.state() != QEventPoint::Released) active.push_back(&pt);
    if (active.size() >= 2) {
        // The second finger ends whatever the first had begun, including a lone-pointer scale.
        // That clears scaling_, so the branch below starts afresh with two pointers.
        if (button_ != Qt::NoButton) cancel();
        const QPointF a = active[0]->scenePosition(), b = active[1]->scenePosition();
        const QPointF centre = (a + b) / 2;
        const double span = QLineF(a, b).length();
        const double angle = std::atan2(b.y() - a.y(), b.x() - a.x());
        if (!scaling_) {
            // Span and angle at the start are the baseline. From a span of 100, fingers now 150
            // apart give a scale of 1.5; the rotation is the angle difference in radians.
            touchSpan0_ = span;
            touchAngle0_ = angle;
            scaleStart(centre, static_cast<int>(active.size()));
        } else if (touchSpan0_ > 0) {
            scaleUpdate(centre, span / touchSpan0_, angle - touchAngle0_, static_cast<int>(active.size()));
        }
    } else if (scaling_ && drag_ != Drag::Scale) {
        scaleEnd(static_cast<int>(active.size()));
    } else if (!points.isEmpty()) {
        const QEventPoint& pt = points.front();
        const Pointer p{PointerDeviceKind::Touch, pt.position(), pt.scenePosition(), timeStampOf(*e)};
        if (!allowed(p.kind)) return e->ignore();
        if (pt.state() == QEventPoint::Pressed) press(Qt::LeftButton, Qt::LeftButton, p);
        else if (pt.state() == QEventPoint::Released) release(Qt::LeftButton, p);
        else if (e->type() == QEvent::TouchCancel) cancel();
        else move(Qt::LeftButton, p);
    }
    e->accept();
}

// Auto-repeat is refused so that a held key taps once. Refused keys are ignored and go on to the
// parent item.
void GestureItem::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    if (!wants("tap") || e->isAutoRepeat() || (k != Qt::Key_Space && k != Qt::Key_Return && k != Qt::Key_Enter))
        return e->ignore();
    e->accept();
    fire("tap");  // no pointer: no tap-down details
}

bool GestureItem::event(QEvent* e) {
    // Native gestures arrive only through the general event function; other events must reach the
    // base class, which dispatches them to the handlers above.
    if (e->type() != QEvent::NativeGesture) return BoxItem::event(e);
    // A trackpad pinch: the zoom steps multiply into one scale.
    auto* g = static_cast<QNativeGestureEvent*>(e);
    if (!wantsAny({"scale_start", "scale_update", "scale_end"})) {
        e->ignore();
        return false;
    }
    switch (g->gestureType()) {
    case Qt::BeginNativeGesture: scaleStart(g->scenePosition(), 2); break;
    case Qt::ZoomNativeGesture:
        if (!scaling_) scaleStart(g->scenePosition(), 2);
        // Each zoom value is a relative step: two steps of 0.1 give 1.1 * 1.1 = 1.21.
        scaleUpdate(g->scenePosition(), scale_ * (1.0 + g->value()), rotation_, 2);
        break;
    case Qt::RotateNativeGesture:
        if (!scaling_) scaleStart(g->scenePosition(), 2);
        // Qt gives the rotation step in degrees, while the reported total is in radians as for
        // touch: 90 degrees adds about 1.571.
        scaleUpdate(g->scenePosition(), scale_, rotation_ + g->value() * std::numbers::pi / 180.0, 2);
        break;
    case Qt::EndNativeGesture: scaleEnd(0); break;
    default: break;
    }
    e->accept();
    return true;
}

// The callback is stored in an item and may outlive the control, so it holds only a weak
// reference. Once the control is gone, events are dropped.
std::function<void(const std::string&, const Value&)> eventSender(const ControlPtr& control) {
    std::weak_ptr<Control> weak = control;
    return [weak](const std::string& name, const Value& data) {
        if (auto c = weak.lock()) c->triggerEvent(name, data);
    };
}

namespace {

// ---- GestureDetector ------------------------------------------------------------------------

class GestureDetectorControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        GestureItem::Config config;
        // Handlers are looked up on every build, so adding or removing one takes effect through
        // setConfig.
        for (const char* name : kDetectorEvents)
            if (c.hasEventHandler(name)) config.wanted.insert(name);
        config.cursor = getMouseCursor(c, "mouse_cursor");
        // A cursor alone is enough to justify the control.
        if (config.wanted.empty() && !config.cursor)
            return ctx.layoutControl(ctx.errorBox("GestureDetector should have at least one event handler defined"));
        config.dragInterval = std::max<std::int64_t>(0, getInt(c, "drag_interval", 0));
        config.hoverInterval = std::max<std::int64_t>(0, getInt(c, "hover_interval", 0));
        config.multiTapTouches = getInt(c, "multi_tap_touches", 0);
        config.trackpadScrollCausesScale = getBool(c, "trackpad_scroll_causes_scale", false);
        if (const List* devices = c.get("allowed_devices").ifList())
            for (const Value& d : *devices)
                if (auto kind = parseEnum<PointerDeviceKind>(d)) config.allowed.push_back(*kind);
        auto* item = ctx.item<GestureItem>("gestures");
        item->clock = ctx.session().clockMs;
        item->onEvent = eventSender(ctx.control());
        item->setConfig(config);
        item->setBoxChild(ctx.buildWidget("content"));
        return ctx.layoutControl(item);
    }
};
QM_REGISTER_RENDERER(GestureDetectorControl);

// ---- WindowDragArea -------------------------------------------------------------------------

// Pans move the desktop window; a second press soon after a release, near it, toggles
// maximisation.
class WindowDragItem final : public BoxItem {
    Q_OBJECT
public:
    explicit WindowDragItem(QQuickItem* parent = nullptr) : BoxItem(parent) { setAcceptedMouseButtons(Qt::LeftButton); }
    bool maximizable = true;
    std::function<void(const std::string&, const Value&)> onEvent;
    std::function<std::int64_t()> clock;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        const std::int64_t now = clock ? clock() : 0;
        // Works as a double click from release to press: at most 300 ms and 100 px apart. This
        // path leaves pressed_ false, so moving during the second press does not start a window
        // drag.
        if (maximizable && lastRelease_ && now - *lastRelease_ <= 300 && QLineF(lastGlobal_, e->scenePosition()).length() <= 100) {
            lastRelease_.reset();
            toggleMaximized();
            return;
        }
        pressed_ = true;
        dragging_ = false;
        down_ = e->scenePosition();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Starts at most one system move per press, and only after leaving the slop, so a slightly
        // unsteady click does not move the window.
        if (!pressed_ || dragging_ || QLineF(down_, e->scenePosition()).length() <= GestureItem::kSlop) return;
        dragging_ = true;
        send("drag_start", Map{{"k", std::string(enumName(deviceKindOf(*e)))}, {"l", pointValue(e->position())},
                               {"g", pointValue(e->scenePosition())}, {"ts", timeStampOf(*e)}});
        // The window manager moves the window from here; the release may never reach us.
        if (QQuickWindow* w = window()) w->startSystemMove();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (maximizable) {
            lastRelease_ = clock ? clock() : 0;
            lastGlobal_ = e->scenePosition();
        }
        finish(e->position(), e->scenePosition());
    }
    // When the system takes over the pointer there may be no release, so the drag is closed here,
    // with zero positions because no event supplies any.
    void mouseUngrabEvent() override { finish(QPointF(), QPointF()); }
    // Forgets the last release, so the next press cannot complete a double press.
    void touchUngrabEvent() override { lastRelease_.reset(); }

private:
    void finish(QPointF local, QPointF global) {
        pressed_ = false;
        // Release and ungrab can both arrive for one drag; the exchange lets only the first send
        // "drag_end".
        if (!std::exchange(dragging_, false)) return;
        send("drag_end", Map{{"l", pointValue(local)}, {"g", pointValue(global)}, {"v", pointValue({})}, {"pv", Value()}});
    }
    void toggleMaximized() {
        QQuickWindow* w = window();
        if (!w) return;
        // Read before the window changes, since the event names the action taken: a maximized
        // window is restored and reports "unmaximize".
        const bool maximized = w->windowStates() & Qt::WindowMaximized;
        if (maximized) w->showNormal();
        else w->showMaximized();
        send("double_tap", std::string(maximized ? "unmaximize" : "maximize"));
    }
    void send(const std::string& name, const Value& data) {
        if (auto f = onEvent) f(name, data);
    }
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF down_;
    std::optional<std::int64_t> lastRelease_;
    QPointF lastGlobal_;
};

class WindowDragAreaControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.layoutControl(ctx.errorBox("WindowDragArea.content must be provided and visible"));
        auto* item = ctx.item<WindowDragItem>("drag_area");
        item->maximizable = getBool(*ctx.control(), "maximizable", true);
        item->onEvent = eventSender(ctx.control());
        item->clock = ctx.session().clockMs;
        item->setBoxChild(content);
        return ctx.layoutControl(item);
    }
};
QM_REGISTER_RENDERER(WindowDragAreaControl);

// ---- KeyboardListener -------------------------------------------------------------------------

// Sees the keys of its focused subtree without taking them from a field that wants them.
class KeyListenItem final : public BoxItem {
    Q_OBJECT
public:
    explicit KeyListenItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        // As a focus scope the item takes part in the focus chain of its content, so keys its
        // focused child leaves unhandled come up to it.
        setFlag(ItemIsFocusScope, true);
        setActiveFocusOnTab(true);
    }
    std::function<void(const std::string&, const Value&)> onEvent;
    // Active focus belongs to a window. Before the item is in one, the wish is remembered and
    // itemChange carries it out.
    void focusWhenShown() {
        if (window()) forceActiveFocus(Qt::OtherFocusReason);
        else focusPending_ = true;
    }

protected:
    void keyPressEvent(QKeyEvent* e) override { report(e, e->isAutoRepeat() ? "key_repeat" : "key_down"); }
    void keyReleaseEvent(QKeyEvent* e) override {
        // Qt sends repeated releases while a key is held. Dropping them leaves one key_down, some
        // key_repeat and one key_up per held key.
        if (!e->isAutoRepeat()) report(e, "key_up");
    }
    void itemChange(ItemChange change, const ItemChangeData& data) override {
        BoxItem::itemChange(change, data);
        // The pending flag is consumed only when a window is present, so being removed from a
        // scene does not use it up.
        if (change == ItemSceneChange && data.window && std::exchange(focusPending_, false)) forceActiveFocus(Qt::OtherFocusReason);
    }

private:
    void report(QKeyEvent* e, const char* name) {
        if (auto f = onEvent) f(name, Map{{"key", keyLabel(e->key(), e->text())}});
        // Tab still moves the focus on.
        e->setAccepted(e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab);
    }
    bool focusPending_ = false;
};

class KeyboardListenerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    ~KeyboardListenerControl() override {
        // The listener captures this renderer, so it must be removed before the renderer goes. The
        // control itself may already be gone.
        if (auto c = control(); c && listener_) c->removeInvokeMethodListener(listener_);
    }
    BoxItem* build(BuildContext& ctx) override {
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.errorBox("KeyboardListener control has no content.");
        auto* item = ctx.item<KeyListenItem>("keys");
        item_ = item;
        item->onEvent = eventSender(ctx.control());
        item->setBoxChild(content);
        // Registration and autofocus happen on the first build only. Later builds would otherwise
        // add more listeners and pull the focus back from wherever the user had moved it.
        if (!listener_) {
            listener_ = ctx.control()->addInvokeMethodListener([this](const std::string& method, const Value&, MethodReply reply) {
                if (method != "focus") return reply.reject("Unknown KeyboardListener method: " + method);
                if (item_) item_->focusWhenShown();
                reply.resolve(Value());
            });
            if (getBool(*ctx.control(), "autofocus", false)) item->focusWhenShown();
        }
        return item;
    }

private:
    // Becomes null by itself when the item is deleted, so a late "focus" call skips the focusing
    // and still resolves.
    QPointer<KeyListenItem> item_;
    ListenerId listener_ = 0;
};
QM_REGISTER_RENDERER(KeyboardListenerControl);

}  // namespace

}  // namespace qm

#include "gestures.moc"
