/*
 * Lets a test program look controls up by what they show and act on them with synthetic mouse,
 * wheel, gesture, key and input-method events. A finder call stores its query under a new id and
 * reports the current matches; a later action hands the id back, and the query runs again over the
 * live item tree to give a widget, then a point, then events sent to the window. Bad arguments
 * throw inside call(), which turns the exception into a rejected reply. Waits that outlast a call
 * hang on one parent object, created by init() and dropped by dispose(), so they end together.
 */
#include "services/tester.h"

#include <QAbstractAnimation>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>

#include "render/key_labels.h"
#include "render/animator.h"
#include "render/extension.h"
#include "services/window.h"

namespace qm {

namespace {

// A frame that does not come within this time counts as passed: a hidden or
// unexposed window draws nothing, and waiting for it would hang the test.
constexpr int kFrameCapMs = 50;
constexpr int kDefaultSettleTimeoutMs = 10000;
constexpr int kDefaultLongPressMs = 800;  // above every long-press delay the controls use
// With the default of 10 steps a drag takes about 160 ms from press to release.
constexpr int kDragStepMs = 16;
// How far one wheel notch scrolls, in logical pixels; the controls read notches the same way.
constexpr double kWheelNotchPixels = 50.0;
// The limit keeps the later cast to int in range and bounds the wait: 10000 frames that all run
// into the 50 ms cap take about 500 seconds.
constexpr int kMaxPumpFrames = 10000;
// Tests that poll make a finder per look; the oldest go first past this many.
constexpr std::size_t kMaxFinders = 10000;

// Thrown for a bad call; its text becomes the method's error.
struct CallError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Gives nothing for a value of another type rather than its printed form, so callers can tell a
// wrong type from an empty text.
std::optional<std::string> textOf(const Value& v) {
    if (const std::string* s = v.ifString()) return *s;
    return std::nullopt;
}

// Numbers compare by value whatever their kind, so a key sent as 1 finds a control whose key is
// 1.0.
bool sameValue(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return *a.toDouble() == *b.toDouble();
    return a == b;
}

// Walks depth first, a parent before its children and siblings in childItems() order. This order
// decides what "index" means in an action, so changing the walk changes which control an existing
// test hits.
void collect(QQuickItem* item, std::vector<ControlWidget*>& out) {
    // Effective visibility: a hidden item hides its whole subtree.
    if (!item || !item->isVisible()) return;
    // Items that are not control widgets are not collected, but the walk still goes through them,
    // since a control may sit further down.
    if (auto* w = qobject_cast<ControlWidget*>(item)) out.push_back(w);
    for (QQuickItem* child : item->childItems()) collect(child, out);
}

std::vector<ControlWidget*> allWidgets(QQuickWindow& window) {
    std::vector<ControlWidget*> out;
    collect(window.contentItem(), out);
    return out;
}

// Unlike collect(), this takes hidden boxes too; unsettledReason() applies its own visibility test
// to each box.
void collectBoxes(QQuickItem* item, std::vector<BoxItem*>& out) {
    if (!item) return;
    if (auto* b = qobject_cast<BoxItem*>(item)) out.push_back(b);
    for (QQuickItem* child : item->childItems()) collectBoxes(child, out);
}

// Milliseconds since the first call. Mouse, wheel and gesture events all take their timestamps
// from this one clock, so a receiver that measures the time between two of them gets a consistent
// answer.
std::int64_t eventClock() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The tree as the backend would write it: every control with its "_c" and "_i".
Value wireTree(const Value& v) {
    // A control becomes a map that starts with its type and id. Null properties are dropped here,
    // while nulls inside plain lists and maps are kept. A Text control with id 7, value "a" and a
    // null tooltip becomes {"_c": "Text", "_i": 7, "value": "a"}.
    if (auto c = Control::controlOf(v)) {
        Map out;
        out.append("_c", Value(c->type()));
        out.append("_i", Value(c->id()));
        for (const auto& [k, e] : c->properties())
            if (!e.isNull()) out.append(k, wireTree(e));
        return Value(std::move(out));
    }
    if (const List* l = v.ifList()) {
        List out;
        for (const Value& e : *l) out.push_back(wireTree(e));
        return Value(std::move(out));
    }
    if (const Map* m = v.ifMap()) {
        Map out;
        for (const auto& [k, e] : *m) out.append(k, wireTree(e));
        return Value(std::move(out));
    }
    return v;
}

// Delivery is synchronous: the handlers have run when this returns. `button` is the one that
// caused the event and `buttons` are those held after it, so a release passes NoButton as the
// second and a move passes NoButton as the first.
void sendMouse(QQuickWindow& window, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, at, window.mapToGlobal(at), button, buttons, Qt::NoModifier);
    e.setTimestamp(static_cast<quint64>(eventClock()));
    QCoreApplication::sendEvent(&window, &e);
}

// Neither event carries text, so the pair works as a shortcut and types nothing by itself.
void sendKey(QQuickWindow& window, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(&window, &release);
}

// A missing or null argument gives the fallback. A fraction is cut towards zero, so 2.9 becomes 2,
// and a value that does not convert to a number throws with the argument's name.
std::int64_t intArg(const Value& args, std::string_view name, std::int64_t fallback) {
    const Value& v = args[name];
    if (v.isNull()) return fallback;
    if (const auto d = v.toDouble()) return static_cast<std::int64_t>(*d);
    throw CallError("\"" + std::string(name) + "\" must be a number");
}

// A value that is not a text gives an empty optional, which equals none of the names, so it ends
// in the same error as an unknown name.
Qt::MouseButton buttonArg(const Value& args) {
    const Value& v = args["button"];
    if (v.isNull()) return Qt::LeftButton;
    const auto name = textOf(v);
    if (name == "left") return Qt::LeftButton;
    if (name == "right") return Qt::RightButton;
    if (name == "middle") return Qt::MiddleButton;
    throw CallError("\"button\" must be \"left\", \"right\" or \"middle\"");
}

// Missing counts as 0, which lets a drag or scroll name one axis only. For pinch, a missing scale
// becomes 0 and is then refused by the range check there.
double numberArg(const Value& args, std::string_view name) {
    const Value& v = args[name];
    if (const auto d = v.toDouble()) return *d;
    if (v.isNull()) return 0.0;
    throw CallError("\"" + std::string(name) + "\" must be a number");
}

// Lets frames pass one at a time, then calls `done`. Owned by the service's timer parent.
void pumpFrames(QQuickWindow* window, QObject* parent, int frames, std::function<void()> done) {
    // A missing window ends the wait at once instead of stopping the chain, so `done` still runs
    // when the window closes between two frames and must check the window for itself.
    if (frames <= 0 || !window) return done();
    auto* waiter = new QObject(parent);
    // The frame signal and the cap timer each hold a copy of `next`, and only the first to run may
    // go on. deleteLater() waits for the event loop, so without this shared flag the second could
    // still fire and `done` would run twice.
    auto fired = std::make_shared<bool>(false);
    QPointer<QQuickWindow> w(window);
    auto next = [waiter, fired, w, parent, frames, done = std::move(done)] {
        if (*fired) return;
        *fired = true;
        waiter->deleteLater();
        pumpFrames(w, parent, frames - 1, done);
    };
    // Queued, so that the next step starts from the event loop and not from inside the frame swap,
    // which may happen on the render thread.
    QObject::connect(window, &QQuickWindow::frameSwapped, waiter, next, Qt::QueuedConnection);
    QTimer::singleShot(kFrameCapMs, waiter, next);
    // An idle scene draws no frame of its own accord; without this request each step would last
    // the full cap.
    window->update();
}

}  // namespace

// ---- finders ----------------------------------------------------------------------------

bool controlMatches(const Control& control, const FinderQuery& query) {
    // Each case answers false when its property is missing or of another type, so a control that
    // lacks it is passed over without an error.
    switch (query.by) {
    case FinderQuery::By::Text: {
        const std::string* wanted = query.value.ifString();
        if (!wanted) return false;
        // The page's title is the window's, not something on screen.
        if (control.type() == "Page") return false;
        // The texts a control shows: a text's or a field's value, a button's content,
        // labels, titles, and a field's hint, helper and error lines.
        for (const char* name : {"value", "text", "content", "label", "title", "hint_text", "helper_text", "error_text"}) {
            // A property that holds something other than a text, such as a button whose content is
            // another control, is skipped; that control is tested by itself when the walk reaches
            // it.
            const auto text = textOf(control.get(name));
            if (!text) continue;
            // With substring set, "Save" finds "Save as"; otherwise the whole text must be equal,
            // letter case included.
            if (query.substring ? text->find(*wanted) != std::string::npos : *text == *wanted) return true;
        }
        return false;
    }
    case FinderQuery::By::Key: {
        Value key = control.get("key");
        // Scroll keys arrive as {"value": ...}.
        if (const Map* m = key.ifMap(); m && m->contains("value")) key = m->get("value");
        // Controls without a key are ruled out first, so that a null on both sides never counts as
        // a match.
        return !key.isNull() && sameValue(key, query.value);
    }
    case FinderQuery::By::Tooltip: {
        Value tip = control.get("tooltip");
        // A tooltip is either a plain text or a map with the text under "message"; both forms come
        // down to the text before the comparison.
        if (const Map* m = tip.ifMap()) tip = m->get("message");
        return tip.isString() && tip == query.value;
    }
    case FinderQuery::By::Icon: {
        const Value icon = control.get("icon");
        return icon.isNumber() && sameValue(icon, query.value);
    }
    case FinderQuery::By::SemanticsId:
        // The identifier counts only on a Semantics control; a property of that name on another
        // type is ignored.
        return control.type() == "Semantics" && control.get("identifier").isString() &&
               control.get("identifier") == query.value;
    }
    return false;
}

// Nothing is kept between calls, so the pointers hold only until the tree changes; use them before
// control returns to the event loop. Widgets whose control() is null are left out.
std::vector<ControlWidget*> findWidgets(QQuickWindow& window, const FinderQuery& query) {
    std::vector<ControlWidget*> out;
    for (ControlWidget* w : allWidgets(window))
        if (auto c = w->control(); c && controlMatches(*c, query)) out.push_back(w);
    return out;
}

// Tries the session's extensions in order for each visible widget and stops at the first that can
// make a widget for its control. The set removes duplicates and sorts, so ten controls of one
// unserved type give a single entry.
std::vector<std::string> missingRenderers(QQuickWindow& window) {
    std::set<std::string> missing;
    for (ControlWidget* w : allWidgets(window)) {
        auto c = w->control();
        if (!c) continue;
        bool served = false;
        // Only whether a widget comes back matters here; the result is not put into the tree.
        for (const auto& ext : w->session().extensions())
            if (ext->createWidget(WidgetKey{}, c)) {
                served = true;
                break;
            }
        if (!served) missing.insert(c->type());
    }
    return {missing.begin(), missing.end()};
}

namespace {
// Why the window is not settled yet; empty when it is.
std::string unsettledReason(QQuickWindow& window) {
    // Rebuilds are looked at first, then layouts, then animations, and the first hit is returned.
    // Its text is what pump_and_settle reports when it runs out of time.
    for (ControlWidget* w : allWidgets(window))
        if (w->needsBuild()) return "a rebuild is pending";
    std::vector<BoxItem*> boxes;
    collectBoxes(window.contentItem(), boxes);
    for (BoxItem* b : boxes)
        // Hidden boxes (pages out of sight, a replaced content) are laid out when shown.
        if (b->needsLayout() && b->window() && b->isVisible()) return "a layout is pending";
    QQuickItem* content = window.contentItem();
    // findChildren() follows object ownership, not the visual tree, and visibility is not tested,
    // so a running animation on a hidden item counts as well. An animation that repeats without
    // end therefore keeps the window unsettled until the caller's timeout.
    for (auto* a : content->findChildren<ImplicitAnimator*>())
        if (a->running()) return "an animation is running";
    for (auto* a : content->findChildren<QAbstractAnimation*>())
        if (a->state() == QAbstractAnimation::Running) return "an animation is running";
    return {};
}
}  // namespace

bool windowSettled(QQuickWindow& window) { return unsettledReason(window).empty(); }

// ---- the service --------------------------------------------------------------------------

TesterService::TesterService(const ControlPtr& control) : RuvoService(control) {}

TesterService::~TesterService() = default;

void TesterService::init() {
    // Created before the listener is added, since the first method call may already need it as the
    // parent of a wait.
    timers_ = std::make_unique<QObject>();
    auto c = control();
    if (!c) return;
    // The listener holds a bare `this`, so dispose() has to remove it before the service is
    // destroyed.
    methodListener_ = c->addInvokeMethodListener(
        [this](const std::string& method, const Value& args, MethodReply reply) { call(method, args, std::move(reply)); });
}

void TesterService::dispose() {
    // The listener goes first, so that no new call can start a wait on the parent dropped below.
    if (auto c = control(); c && methodListener_) c->removeInvokeMethodListener(methodListener_);
    // Zero stands for no listener, so a second dispose() has nothing to remove.
    methodListener_ = 0;
    // Pending waits end with the service; their calls are answered as unanswered.
    timers_.reset();
    finders_.clear();
}

// A window set explicitly wins until it is destroyed; the pointer then turns null by itself and
// the desktop window takes over. The result can still be null, when there is no desktop window
// either.
QQuickWindow* TesterService::window() const { return window_ ? window_.data() : desktopWindow(); }

// Bounds are in scene coordinates of the window, one entry per match in the order of the walk, so
// entry i belongs to "index" i.
Map TesterService::describe(std::int64_t id, const std::vector<ControlWidget*>& matches) const {
    List bounds;
    for (ControlWidget* w : matches) {
        const QRectF r = w->mapRectToScene(QRectF(0, 0, w->width(), w->height()));
        bounds.push_back(Map{{"left", r.x()}, {"top", r.y()}, {"width", r.width()}, {"height", r.height()}});
    }
    return Map{{"id", id}, {"count", static_cast<std::int64_t>(matches.size())}, {"bounds", std::move(bounds)}};
}

// Checks and stores the query, then runs it once for the reply. A query without matches is stored
// all the same and answers with count 0, so a test can ask before the control exists and use the
// id later.
Map TesterService::newFinder(FinderQuery::By by, const Value& args) {
    static const std::pair<FinderQuery::By, const char*> kArgs[] = {
        {FinderQuery::By::Text, "text"},       {FinderQuery::By::Key, "key"},
        {FinderQuery::By::Tooltip, "tooltip"}, {FinderQuery::By::Icon, "icon"},
        {FinderQuery::By::SemanticsId, "semantics_id"},
    };
    const char* name = "";
    for (const auto& [b, n] : kArgs)
        if (b == by) name = n;
    FinderQuery query{by, args[name], false};
    if (query.value.isNull()) throw CallError(std::string("\"") + name + "\" is required");
    const bool wantsText = by == FinderQuery::By::Text || by == FinderQuery::By::Tooltip || by == FinderQuery::By::SemanticsId;
    if (wantsText && !query.value.isString()) throw CallError(std::string("\"") + name + "\" must be a text");
    if (by == FinderQuery::By::Icon && !query.value.isNumber()) throw CallError("\"icon\" must be an icon code");
    // Accepted for every kind of finder, but only the text match looks at it. A value that is not
    // a bool is ignored.
    if (const bool* s = args["substring"].ifBool()) query.substring = *s;

    QQuickWindow* w = window();
    if (!w) throw CallError("no window to search");
    const std::int64_t id = nextFinder_++;
    finders_[id] = Finder{query};
    // Ids only grow and the map is ordered by id, so begin() is the oldest finder. Finder 10001
    // pushes out finder 1 if none went before; a later action with id 1 then fails as unknown, as
    // ids are not used again.
    if (finders_.size() > kMaxFinders) finders_.erase(finders_.begin());
    return describe(id, findWidgets(*w, query));
}

// Throws instead of returning null, so callers use the result unchecked. It also throws when there
// is no window, which is what lets an action that resolves its target first dereference the window
// in call().
ControlWidget* TesterService::target(const Value& args) const {
    const Value& idValue = args["finder"];
    if (!idValue.isInt()) throw CallError("\"finder\" must be a finder id");
    const std::int64_t id = idValue.asInt();
    auto it = finders_.find(id);
    if (it == finders_.end()) throw CallError("Unknown finder: " + std::to_string(id));
    QQuickWindow* w = window();
    if (!w) throw CallError("no window to act on");
    const auto matches = findWidgets(*w, it->second.query);
    const std::int64_t index = intArg(args, "index", 0);
    // Tested before the range of the index, so that a finder without matches gets its own message
    // and not one about an index.
    if (matches.empty()) throw CallError("Finder " + std::to_string(id) + " matches no control on screen");
    if (index < 0 || index >= static_cast<std::int64_t>(matches.size()))
        throw CallError("Finder " + std::to_string(id) + " has " + std::to_string(matches.size()) +
                        " matches; index " + std::to_string(index) + " is out of range");
    return matches[static_cast<std::size_t>(index)];
}

// Gives the middle of the widget's rectangle in the scene. Items lying on top are not considered:
// the event goes to whatever Qt finds at that point. In an 800 by 600 window an x of 799 is inside
// and 800 is outside.
QPointF TesterService::centreOf(ControlWidget& widget) const {
    const QRectF r = widget.mapRectToScene(QRectF(0, 0, widget.width(), widget.height()));
    if (r.isEmpty()) throw CallError("the control has no size on screen");
    const QPointF c = r.center();
    QQuickWindow* w = window();
    if (c.x() < 0 || c.y() < 0 || c.x() >= w->width() || c.y() >= w->height())
        throw CallError("the control's centre (" + QString::number(c.x()).toStdString() + ", " +
                        QString::number(c.y()).toStdString() + ") is outside the window");
    return c;
}

// Dispatches by name; a branch answers either before it returns or later from a callback. The try
// block covers only the first part: code that runs later is outside it and has to reject the reply
// itself. The last reject is for names that no branch took, including session_snapshot when its
// environment variable is not set.
void TesterService::call(const std::string& method, const Value& args, MethodReply reply) {
    try {
        // 1. Finders answer at once.
        static const std::pair<const char*, FinderQuery::By> kFinders[] = {
            {"find_by_text", FinderQuery::By::Text},       {"find_by_key", FinderQuery::By::Key},
            {"find_by_tooltip", FinderQuery::By::Tooltip}, {"find_by_icon", FinderQuery::By::Icon},
            {"find_by_semantics_id", FinderQuery::By::SemanticsId},
        };
        for (const auto& [name, by] : kFinders)
            if (method == name) return reply.resolve(newFinder(by, args));

        // May be null at this point. pump then finishes at once and missing_renderers answers with
        // an empty list, while the others shown here that need a target fail in target().
        QQuickWindow* w = window();
        if (method == "pump") {
            const std::int64_t count = intArg(args, "count", 1);
            if (count < 0 || count > kMaxPumpFrames)
                throw CallError("\"count\" must be between 0 and " + std::to_string(kMaxPumpFrames));
            pumpFrames(w, timers_.get(), static_cast<int>(count), [reply] { reply.resolve(Value()); });
            return;
        }
        if (method == "pump_and_settle") {
            // A timeout of 0 still gives one frame and one look at the window before the call is
            // rejected.
            const std::int64_t timeout = intArg(args, "timeout_ms", kDefaultSettleTimeoutMs);
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            // Counts steps, not real swaps: a step that ended through the frame cap counts as
            // well, and so does the first one.
            auto frames = std::make_shared<std::int64_t>(0);
            QPointer<QQuickWindow> pw(w);
            QObject* parent = timers_.get();
            // 2. One frame at a time until nothing is left to do, or the time is up.
            auto step = std::make_shared<std::function<void()>>();
            *step = [pw, parent, clock, frames, timeout, reply, weakStep = std::weak_ptr(step)] {
                if (!pw) return reply.reject("the window is gone");
                ++*frames;
                const std::string reason = unsettledReason(*pw);
                // Tested before the time, so a window that settles in its last step succeeds even
                // when the limit has just passed.
                if (reason.empty()) return reply.resolve(Map{{"frames", *frames}});
                if (clock->elapsed() >= timeout)
                    return reply.reject("pump_and_settle timed out after " + std::to_string(timeout) + " ms: " + reason);
                // The strong pointer lives in the next wait only. Once the step settles or gives
                // up, no callback holds it any more and it is freed.
                if (auto s = weakStep.lock()) pumpFrames(pw, parent, 1, [s] { (*s)(); });
            };
            // The pending frame's callback holds the chain; the chain holds itself only weakly.
            pumpFrames(w, parent, 1, [step] { (*step)(); });
            return;
        }
        if (method == "missing_renderers") {
            List types;
            if (w)
                for (const std::string& t : missingRenderers(*w)) types.push_back(t);
            return reply.resolve(types);
        }
        if (method == "take_screenshot") {
            if (!w) throw CallError("no window to capture");
            const QImage image = w->grabWindow();
            if (image.isNull()) throw CallError("the window could not be captured");
            // The image is encoded in memory: the buffer writes into `png`, whose bytes become the
            // reply.
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG")) throw CallError("the screenshot could not be encoded");
            return reply.resolve(Bytes(png.begin(), png.end()));
        }

        // 3. Actions: real input events at the target's centre.
        if (method == "tap" || method == "click") {
            ControlWidget* t = target(args);
            // Both events use the point found here. The widget is not touched after the press,
            // whose handlers may already have replaced it.
            const QPointF at = centreOf(*t);
            sendMouse(*w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            sendMouse(*w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            return reply.resolve(Value());
        }
        if (method == "long_press") {
            ControlWidget* t = target(args);
            const QPointF at = centreOf(*t);
            const std::int64_t ms = intArg(args, "duration", kDefaultLongPressMs);
            // Checked before the press, so that a bad duration cannot leave the button held down.
            if (ms < 0) throw CallError("\"duration\" must not be negative");
            sendMouse(*w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            QPointer<QQuickWindow> pw(w);
            // Precise: a coarse timer may end the hold early, below a control's long-press delay.
            QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, timers_.get(), [pw, at, reply] {
                if (!pw) return reply.reject("the window is gone");
                sendMouse(*pw, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
                reply.resolve(Value());
            });
            return;
        }
        if (method == "drag") {
            // A press, moves spaced in time as from a hand, and a release. "points" lists the
            // offsets of the moves from the start; otherwise "steps" moves go straight to (dx, dy).
            const std::int64_t interval = std::clamp<std::int64_t>(intArg(args, "interval_ms", kDragStepMs), 1, 10000);
            const Qt::MouseButton button = buttonArg(args);
            // The arguments are checked before the target is looked for.
            std::vector<QPointF> offsets;
            // Only a list selects this form; with any other value here, dx, dy and steps describe
            // the drag.
            if (const List* points = args["points"].ifList()) {
                for (const Value& p : *points) {
                    const List* xy = p.ifList();
                    // Each pair is checked before the press goes out, so one bad pair rejects the
                    // whole drag and no half gesture is left behind.
                    if (!xy || xy->size() != 2 || !(*xy)[0].toDouble() || !(*xy)[1].toDouble())
                        throw CallError("\"points\" must be a list of [dx, dy] pairs");
                    offsets.emplace_back(*(*xy)[0].toDouble(), *(*xy)[1].toDouble());
                }
                if (offsets.empty()) throw CallError("\"points\" must not be empty");
            } else {
                const QPointF offset(numberArg(args, "dx"), numberArg(args, "dy"));
                // Clamped and not refused: 0 steps become 1, and 5000 become 1000.
                const std::int64_t steps = std::clamp<std::int64_t>(intArg(args, "steps", 10), 1, 1000);
                // Starts at 1 because the press already stands at the origin, and ends exactly on
                // the offset: dx 100 in 4 steps gives 25, 50, 75 and 100.
                for (std::int64_t i = 1; i <= steps; ++i)
                    offsets.push_back(offset * (static_cast<double>(i) / static_cast<double>(steps)));
            }
            ControlWidget* t = target(args);
            const QPointF from = centreOf(*t);
            // Worked out once in window coordinates, so the drag keeps its course even when the
            // control moves along with it. The path is never empty, as an empty list was refused
            // and steps is at least 1; the timer below relies on that when it indexes.
            auto path = std::make_shared<std::vector<QPointF>>();
            for (const QPointF& o : offsets) path->push_back(from + o);
            sendMouse(*w, QEvent::MouseButtonPress, from, button, button);
            auto done = std::make_shared<std::size_t>(0);
            auto* timer = new QTimer(timers_.get());
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(static_cast<int>(interval));
            QPointer<QQuickWindow> pw(w);
            // One move per tick, the first a full interval after the press. The last tick sends
            // its move and the release at the same point, so the drag ends on the path's last
            // entry.
            QObject::connect(timer, &QTimer::timeout, timer, [pw, timer, done, path, button, reply] {
                if (!pw) {
                    timer->deleteLater();
                    return reply.reject("the window is gone");
                }
                const QPointF at = (*path)[(*done)++];
                sendMouse(*pw, QEvent::MouseMove, at, Qt::NoButton, button);
                if (*done < path->size()) return;
                // Deletion waits for the event loop, so the timer is stopped as well; another tick
                // would read past the end of the path.
                timer->stop();
                timer->deleteLater();
                sendMouse(*pw, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
                reply.resolve(Value());
            });
            timer->start();
            return;
        }
        if (method == "scroll") {
            // (dx, dy) in logical pixels, positive towards the end of the content, as wheel notches.
            ControlWidget* t = target(args);
            const QPointF at = centreOf(*t);
            // Qt counts 120 units to a notch, with positive values towards the start of the
            // content, hence the minus sign: dy 100 gives -100 / 50 * 120 = -240, two notches
            // towards the end. Offsets below about 0.2 pixels round to 0.
            const QPoint angle(static_cast<int>(std::lround(-numberArg(args, "dx") / kWheelNotchPixels * 120.0)),
                               static_cast<int>(std::lround(-numberArg(args, "dy") / kWheelNotchPixels * 120.0)));
            QWheelEvent e(at, w->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            e.setTimestamp(static_cast<quint64>(eventClock()));
            QCoreApplication::sendEvent(w, &e);
            return reply.resolve(Value());
        }
        if (method == "pinch") {
            // A trackpad pinch at the target's centre: "steps" zoom steps whose product is "scale".
            const double scale = numberArg(args, "scale");
            // Written as a negation so that NaN is refused along with zero, negative and missing
            // values.
            if (!(scale > 0)) throw CallError("\"scale\" must be a positive number");
            const std::int64_t steps = std::clamp<std::int64_t>(intArg(args, "steps", 5), 1, 1000);
            ControlWidget* t = target(args);
            const QPointF at = centreOf(*t);
            // The steps multiply, so each is the n-th root of the whole: scale 2 in 5 steps gives
            // about 1.1487, and 1.1487 to the fifth power is 2 again.
            const double step = std::pow(scale, 1.0 / static_cast<double>(steps));
            auto gesture = [w, at](Qt::NativeGestureType type, double value) {
                QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at, w->mapToGlobal(at), value,
                                      QPointF(), 1);
                e.setTimestamp(static_cast<quint64>(eventClock()));
                QCoreApplication::sendEvent(w, &e);
            };
            gesture(Qt::BeginNativeGesture, 0.0);
            // The event carries the change and not the factor, so a step of 1.1487 is sent as
            // 0.1487 and one of 0.5 as -0.5.
            for (std::int64_t i = 0; i < steps; ++i) gesture(Qt::ZoomNativeGesture, step - 1.0);
            gesture(Qt::EndNativeGesture, 0.0);
            return reply.resolve(Value());
        }
        if (method == "key_down" || method == "key_up") {
            // To whatever has the keyboard focus, by label ("A", "Enter", "Arrow Left").
            const auto label = textOf(args["key"]);
            if (!label) throw CallError("\"key\" must be a key label");
            const auto key = qtKeyForLabel(*label);
            if (!key) throw CallError("Unknown key: " + *label);
            // Only a press can be marked as a repeat; on key_up the argument has no effect.
            const bool repeat = method == "key_down" && args["repeat"].ifBool() && *args["repeat"].ifBool();
            // Only a label of a single byte carries text, so "A" can type a character while
            // "Enter" is delivered by its key code alone.
            const QString text = label->size() == 1 ? QString::fromStdString(*label) : QString();
            QKeyEvent e(method == "key_down" ? QEvent::KeyPress : QEvent::KeyRelease, *key, Qt::NoModifier, text, repeat);
            QCoreApplication::sendEvent(w, &e);
            return reply.resolve(Value());
        }
        if (method == "mouse_hover") {
            ControlWidget* t = target(args);
            // No button is held, so the move reads as hovering and not as a drag.
            sendMouse(*w, QEvent::MouseMove, centreOf(*t), Qt::NoButton, Qt::NoButton);
            return reply.resolve(Value());
        }
        if (method == "enter_text") {
            const auto text = textOf(args["text"]);
            if (!text) throw CallError("\"text\" must be a text");
            ControlWidget* t = target(args);
            const QPointF at = centreOf(*t);
            // A tap gives the field focus, as it would for a user.
            auto focusedInside = [w, t] {
                // Focus may sit on the control's own item or on an inner editor below it; both
                // count.
                QQuickItem* f = w->activeFocusItem();
                return f && (f == t || t->isAncestorOf(f));
            };
            // A field that already has focus gets no tap, so entering text twice does not click it
            // again.
            if (!focusedInside()) {
                sendMouse(*w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
                sendMouse(*w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            }
            // Looked at right after the tap, so a control has to take focus while it handles the
            // mouse events; one that does so later is refused.
            if (!focusedInside())
                throw CallError("enter_text: the control did not take keyboard focus when tapped; "
                                "only text inputs accept typed text");
            // The new text replaces the old, as typing over a full selection does.
            sendKey(*w, Qt::Key_A, Qt::ControlModifier);
            // The whole text arrives in one commit, as from an input method, so the field sees no
            // key event for each character.
            QInputMethodEvent input;
            input.setCommitString(QString::fromStdString(*text));
            QCoreApplication::sendEvent(w, &input);
            return reply.resolve(Value());
        }
        // Fault runs compare the client's tree and message counts with the backend's; the
        // snapshot is a test hook, so normal runs do not answer it.
        if (method == "session_snapshot" && qEnvironmentVariableIsSet("QM_TEST_HOOKS")) {
            const ControlPtr self = control();
            const auto backend = self ? self->backendOrNull() : nullptr;
            if (!backend) throw CallError("the session is gone");
            return reply.resolve(Map{{"tree", wireTree(Value(backend->page()))},
                                     {"produced", static_cast<std::int64_t>(backend->producedMessages())},
                                     {"flushed", static_cast<std::int64_t>(backend->flushedMessages())}});
        }
        reply.reject("Unknown Tester method: " + method);
    } catch (const std::exception& e) {
        reply.reject(e.what());
    }
}

QM_REGISTER_SERVICE("Tester",
                    [](const ControlPtr& c) -> std::shared_ptr<RuvoService> { return std::make_shared<TesterService>(c); });

}  // namespace qm
