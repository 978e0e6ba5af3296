/*
 * Keeps the desktop window and its control in step, both ways. Property changes are gathered by
 * scheduleUpdate() into one updateWindow() run on the loop, which touches the window only where a
 * property differs from the last known value. In the other direction WindowEvents names what
 * happens to the window, and onWindowEvent() reads the state, caches it and sends it to the
 * backend. Both share the last_ map, so the order matters: a waiting update is flushed before an
 * event's state is taken. Updates have no effect until the first query, posted by init(), has set
 * ready_.
 */
#include "services/window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/event_loop.h"
#include "parsers/color.h"
#include "parsers/geometry_parsers.h"
#include "protocol/debug.h"
#include "services/x11_window.h"

namespace qm {

// ---- WindowState ------------------------------------------------------------------------

Map WindowState::toMap() const {
    // Sends only part of the struct: minimizable, maximizable, resizable, preventClose and
    // skipTaskBar stay on this side, where cacheState() stores them.
    return Map{{"maximized", maximized}, {"minimized", minimized}, {"full_screen", fullScreen},
               {"always_on_top", alwaysOnTop}, {"focused", focused},     {"visible", visible},
               {"width", width},              {"height", height},       {"top", top},
               {"left", left},                {"opacity", opacity}};
}

std::string WindowState::toString() const { return Value(toMap()).toString(); }

// ---- the desktop window -------------------------------------------------------------------

namespace {
// The pointer turns null by itself when the window is destroyed, and desktopWindow() then goes
// back to searching.
QPointer<QQuickWindow>& chosenWindow() {
    static QPointer<QQuickWindow> window;
    return window;
}

// Numbers compare by value whatever their wire kind (800 and 800.0 are one width).
bool same(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return *a.toDouble() == *b.toDouble();
    return a == b;
}
// Null, numbers and texts all count as false. Code that has to tell an explicit false from a
// missing value tests ifBool() itself.
bool isTrue(const Value& v) { return v.ifBool() && *v.ifBool(); }

constexpr int kMaxWindowExtent = 16777215;  // Qt's "no limit"

// The largest size or offset a window may be given: a few desktops' worth, within what
// X11 can address. Beyond that a value is a mistake, not a wish.
double geometryLimit(const QWindow& w) {
    // For a 1920 by 1080 desktop this gives min(32767, 4 * 1920) = 7680. The 1024 keeps the limit
    // at 4096 or more on a very small screen, and without any screen a 1920 by 1080 desktop is
    // assumed.
    const QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect(0, 0, 1920, 1080);
    return std::min(32767.0, 4.0 * std::max({desktop.width(), desktop.height(), 1024}));
}

// `v` as a window extent or coordinate in [lo, hi]; nullopt, with a debug line, when it is
// not a finite number there.
std::optional<double> sensible(const char* key, const Value& v, double lo, double hi) {
    // A missing value is no mistake, so it is passed over without a debug line.
    if (v.isNull()) return std::nullopt;
    const std::optional<double> d = v.toDouble();
    if (d && std::isfinite(*d) && *d >= lo && *d <= hi) return d;
    debugPrint(std::string("Window: refused ") + key + " " + v.toString());
    return std::nullopt;
}
}  // namespace

void setDesktopWindow(QQuickWindow* window) { chosenWindow() = window; }

// The window chosen with setDesktopWindow() wins; setting null there returns to the search, which
// takes the first top-level window that is a Quick window. The result is null when there is none,
// and init() reports that as an error.
QQuickWindow* desktopWindow() {
    if (chosenWindow()) return chosenWindow();
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(w)) return quick;
    return nullptr;
}

// Turns the window's signals and close requests into window-manager event names.
class WindowEvents final : public QObject {
public:
    // The service pointer is bare because the service owns this object and resets it in dispose().
    // The connections use `this` as their context, so they end with it.
    WindowEvents(QQuickWindow* window, WindowService* service) : window_(window), service_(service) {
        // Taken before the signals are connected, so that the first change is compared with the
        // state the window really started in.
        states_ = window->windowStates();
        window->installEventFilter(this);
        connect(window, &QWindow::visibleChanged, this, [this](bool v) { service_->onWindowEvent(v ? "show" : "hide"); });
        connect(window, &QWindow::activeChanged, this, [this] { service_->onWindowEvent(window_->isActive() ? "focus" : "blur"); });
        connect(window, &QWindow::windowStateChanged, this, [this] { onStates(window_->windowStates()); });
        // Moves come in bursts while dragging; "moved" is the end of one.
        moved_.setSingleShot(true);
        moved_.setInterval(150);
        connect(&moved_, &QTimer::timeout, this, [this] { service_->onWindowEvent("moved"); });
        // Both coordinates restart the same timer, so "moved" comes 150 ms after the last change:
        // moves at 0, 100 and 200 ms give a single event at 350 ms.
        connect(window, &QWindow::xChanged, this, [this] { moved_.start(); });
        connect(window, &QWindow::yChanged, this, [this] { moved_.start(); });
    }
    ~WindowEvents() override {
        // The window may be destroyed first, in which case the pointer is already null.
        if (window_) window_->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Close) {
            const bool prevented = service_->closePrevented();
            service_->onWindowEvent("close");
            // Both steps are needed: ignore() tells Qt that the close was refused, and returning
            // true keeps the event from the window's own handler. The backend has been told in
            // either case, so an app that prevents closing can still react to the attempt.
            if (prevented) {
                event->ignore();
                return true;
            }
        }
        return false;
    }

private:
    void onStates(Qt::WindowStates now) {
        // One signal can carry several changes, and each flag that differs gives its own event, in
        // a fixed order. A maximized window that gets minimized and keeps its maximized flag sends
        // only "minimize". The old set is replaced before any event goes out, so a change caused
        // by a handler is compared with the newer state.
        const Qt::WindowStates was = std::exchange(states_, now);
        auto changed = [&](Qt::WindowState s) { return bool(was & s) != bool(now & s); };
        if (changed(Qt::WindowFullScreen))
            service_->onWindowEvent(now & Qt::WindowFullScreen ? "enter-full-screen" : "leave-full-screen");
        if (changed(Qt::WindowMinimized)) service_->onWindowEvent(now & Qt::WindowMinimized ? "minimize" : "restore");
        if (changed(Qt::WindowMaximized)) service_->onWindowEvent(now & Qt::WindowMaximized ? "maximize" : "unmaximize");
    }

    QPointer<QQuickWindow> window_;
    WindowService* service_;
    Qt::WindowStates states_;
    QTimer moved_;
};

// ---- WindowService ---------------------------------------------------------------------------

WindowService::WindowService(const ControlPtr& control) : RuvoService(control) {}

WindowService::~WindowService() = default;

// A key that was never stored reads as null, so callers need no separate test for the first time a
// property is seen. The static null gives the returned reference something to point to.
const Value& WindowService::last(const std::string& key) const {
    static const Value none;
    auto it = last_.find(key);
    return it == last_.end() ? none : it->second;
}

void WindowService::init() {
    auto c = control();
    debugPrint("WindowService(" + std::to_string(c ? c->id() : 0) + ").init");
    // Held weakly, so the posted task does not keep the service alive and does nothing if it is
    // gone by then.
    std::weak_ptr<RuvoService> weak = weak_from_this();
    // The first state query runs on the loop, as the window manager answers later.
    postToLoop([weak] {
        auto self = std::static_pointer_cast<WindowService>(weak.lock());
        if (!self || self->disposed_) return;
        try {
            self->window_ = desktopWindow();
            if (!self->window_) throw std::runtime_error("no desktop window");
            // The window's real state fills the cache before the first update, so that update
            // applies only the properties that differ from the window as it already is.
            self->cacheState(self->queryState());
            if (!self->listening_) {
                auto c = self->control();
                if (!c) throw std::runtime_error("the window control is gone");
                self->events_ = std::make_unique<WindowEvents>(self->window_, self.get());
                // The listeners below hold a bare pointer and are removed in dispose(). A shared
                // pointer would let the control's listener keep the service alive.
                WindowService* raw = self.get();
                self->methodListener_ = c->addInvokeMethodListener(
                    [raw](const std::string& m, const Value& a, MethodReply r) { raw->onMethod(m, a, std::move(r)); });
                // The title is a property of the parent page and not of the window control, so the
                // page needs a listener of its own. Only a new title schedules an update; other
                // changes of the page are ignored here.
                if (auto page = c->parent()) {
                    self->page_ = page;
                    self->pageListener_ = page->addListener([raw] {
                        auto p = raw->page_.lock();
                        if (!p) return;
                        const Value title = p->get("title");
                        if (!title.isNull() && !same(title, raw->last("title"))) raw->scheduleUpdate();
                    });
                }
                if (auto backend = c->backendOrNull())
                    backend->setWindowStateSource(std::static_pointer_cast<WindowStateSource>(self));
                // Set last, once everything is connected: dispose() takes the wiring apart only
                // when this is true, and a later run of this block would skip it.
                self->listening_ = true;
            }
            self->ready_ = true;
            self->scheduleUpdate();
        } catch (const std::exception& e) {
            debugPrint(std::string("Error initializing window state: ") + e.what());
        }
    });
}

void WindowService::update() { scheduleUpdate(); }

void WindowService::dispose() {
    auto c = control();
    debugPrint("WindowService(" + std::to_string(c ? c->id() : 0) + ").dispose()");
    // Set before anything is taken apart, as tasks and timers already queued test this flag and
    // return.
    disposed_ = true;
    aspect_.reset();
    // Nothing was connected if the first query never got through, and nothing is left to undo on a
    // second call.
    if (!listening_) return;
    listening_ = false;
    // Dropping this object removes the event filter and the signal connections, so no further
    // window event reaches the service.
    events_.reset();
    if (c && methodListener_) c->removeInvokeMethodListener(methodListener_);
    if (auto page = page_.lock(); page && pageListener_) page->removeListener(pageListener_);
    methodListener_ = pageListener_ = 0;
}

// Gives a value only when the app asks for something new: not null, not the last known value, and
// not an echo of a state this service sent out. If the user widens the window to 900 and 900 comes
// back through the control, it is found among the reported values and nothing is resized.
std::optional<double> WindowService::requested(const Control& c, const char* key, double lo, double hi) {
    const Value v = c.get(key);
    if (v.isNull() || same(v, last(key)) || reported(key, v)) return std::nullopt;
    const std::optional<double> d = sensible(key, v, lo, hi);
    if (!d) last_[key] = v;  // refused once, not again at every update
    return d;
}

void WindowService::remember(const Map& state) {
    // A few recent values per key cover every echo still on its way back.
    constexpr std::size_t kKept = 8;
    // Only these four keys are kept, because only they pass through requested().
    for (const char* key : {"width", "height", "top", "left"}) {
        const Value& v = state.get(key);
        // A value already held is not stored again, so the eight places go to different values.
        // When they are full, the oldest makes room.
        if (v.isNull() || reported(key, v)) continue;
        auto& values = reported_[key];
        if (values.size() == kKept) values.erase(values.begin());
        values.push_back(v);
    }
}

bool WindowService::reported(const char* key, const Value& v) const {
    auto it = reported_.find(key);
    return it != reported_.end() && std::any_of(it->second.begin(), it->second.end(), [&](const Value& r) { return same(r, v); });
}

void WindowService::minimize(bool on) {
    // Through the window manager, so a maximized or full-screen window keeps that state
    // while it is iconic; Qt's own minimize drops it first.
    if (on ? x11::iconify(window_) : x11::deiconify(window_)) return;
    // The fallback for when the x11 helper returns false. Only the minimized flag is changed; the
    // other flags are handed back as they were read.
    QQuickWindow& w = *window_;
    w.setWindowStates(on ? w.windowStates() | Qt::WindowMinimized : w.windowStates() & ~Qt::WindowMinimized);
}

void WindowService::applyAspectRatio(const Value& value) {
    const std::optional<double> ratio = sensible("aspect_ratio", value, 0.01, 100.0);
    // A value that was refused removes the old ratio instead of leaving it in force.
    if (!ratio || *ratio <= 0) {
        aspect_.reset();
        return;
    }
    aspect_ = std::make_unique<x11::AspectRatioKeeper>(window_, *ratio);
    // The window manager holds the ratio from the next resize on; take it now.
    QQuickWindow& w = *window_;
    // The width stays and the height follows: 800 wide at a ratio of 1.6 becomes 500 high.
    // Maximized and full-screen windows are left out, since their size comes from the state and
    // not from the app.
    if (!(w.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        w.resize(w.width(), static_cast<int>(std::lround(w.width() / *ratio)));
}

// destroying_ overrides the app's wish, which is how the "destroy" method closes a window that
// refuses an ordinary close.
bool WindowService::closePrevented() const { return isTrue(last("prevent_close")) && !destroying_; }

void WindowService::readWindowState(std::function<void(Map)> done) {
    // Without a window, or while it is closing, the cached values answer; otherwise the window is
    // asked and the cache renewed. The result is remembered before it is handed out, so that its
    // echo is not taken for a request. `done` runs before this method returns.
    const Map state = !window_ || closing_ ? snapshot().toMap() : [this] {
        const WindowState s = queryState();
        cacheState(s);
        return s.toMap();
    }();
    remember(state);
    done(state);
}

// Reads the window and leaves the cache alone; the caller decides whether to store the result with
// cacheState(). Without a window the defaults of WindowState come back.
WindowState WindowService::queryState() const {
    WindowState s;
    if (!window_) return s;
    const Qt::WindowStates st = window_->windowStates();
    const Qt::WindowFlags flags = window_->flags();
    s.width = window_->width();
    s.height = window_->height();
    s.left = window_->x();
    s.top = window_->y();
    s.maximized = st & Qt::WindowMaximized;
    s.minimized = st & Qt::WindowMinimized;
    s.fullScreen = st & Qt::WindowFullScreen;
    s.alwaysOnTop = flags & Qt::WindowStaysOnTopHint;
    s.focused = window_->isActive();
    s.visible = window_->isVisible();
    s.opacity = window_->opacity();
    // What X11 cannot be asked about is what was last applied.
    auto flag = [this](const char* k) {
        // A flag that was never applied reads as true.
        const Value& v = last(k);
        return v.ifBool() ? *v.ifBool() : true;
    };
    s.minimizable = flag("minimizable");
    s.maximizable = flag("maximizable");
    s.resizable = flag("resizable");
    s.preventClose = isTrue(last("prevent_close"));
    s.skipTaskBar = isTrue(last("skip_task_bar"));
    return s;
}

// Stored values count as applied from here on, so a control property that differs from them looks
// like a new request. That is why onWindowEvent() sends the same state to the backend right after
// caching it: if the control kept its old value, the next update would undo what the user just
// did.
void WindowService::cacheState(const WindowState& s) {
    last_["width"] = s.width;
    last_["height"] = s.height;
    last_["top"] = s.top;
    last_["left"] = s.left;
    last_["opacity"] = s.opacity;
    last_["minimizable"] = s.minimizable;
    last_["maximizable"] = s.maximizable;
    last_["full_screen"] = s.fullScreen;
    last_["resizable"] = s.resizable;
    last_["always_on_top"] = s.alwaysOnTop;
    last_["prevent_close"] = s.preventClose;
    last_["minimized"] = s.minimized;
    last_["maximized"] = s.maximized;
    last_["visible"] = s.visible;
    last_["focused"] = s.focused;
    last_["skip_task_bar"] = s.skipTaskBar;
}

// Builds the state from the cache alone, for moments when the window should not be asked, such as
// hiding or closing. The two arguments override the cached focus and visibility. Values not cached
// yet fall back to size and position 0, opacity 1, and a window that can be resized, minimized and
// maximized.
WindowState WindowService::snapshot(std::optional<bool> focused, std::optional<bool> visible) const {
    auto flag = [this](const char* k, bool fallback) {
        const Value& v = last(k);
        return v.ifBool() ? *v.ifBool() : fallback;
    };
    auto num = [this](const char* k, double fallback) { return last(k).toDouble().value_or(fallback); };
    WindowState s;
    s.maximized = flag("maximized", false);
    s.minimized = flag("minimized", false);
    s.fullScreen = flag("full_screen", false);
    s.alwaysOnTop = flag("always_on_top", false);
    s.preventClose = flag("prevent_close", false);
    s.skipTaskBar = flag("skip_task_bar", false);
    s.focused = focused.value_or(flag("focused", false));
    s.visible = visible.value_or(flag("visible", false));
    s.minimizable = flag("minimizable", true);
    s.maximizable = flag("maximizable", true);
    s.resizable = flag("resizable", true);
    s.width = num("width", 0);
    s.height = num("height", 0);
    s.top = num("top", 0);
    s.left = num("left", 0);
    s.opacity = num("opacity", 1);
    return s;
}

void WindowService::sendEvent(const std::string& name, const WindowState& state) {
    auto c = control();
    if (!c) return;
    const Map map = state.toMap();
    // Remembered before it is sent, because width, height, top and left come back through the
    // control and must then be recognized as an echo.
    remember(map);
    if (auto backend = c->backendOrNull(); backend && !backend->disposed()) backend->onWindowEvent(name, map);
}

void WindowService::onWindowEvent(const std::string& name) {
    if (disposed_) return;
    // 1. Size and raw moves reach the backend as page size updates and "moved".
    if (name == "resize" || name == "resized" || name == "move") return;
    // The state sent with the event is merged into the control; a change the backend
    // made that is still waiting would be overwritten by it, so apply it first.
    flushPendingUpdate();
    // 2.
    if (name == "close") {
        // Once a close goes through, later events carry the cached state, so a window on its way
        // out is not queried any more.
        closing_ = !closePrevented();
        const Value& f = last("focused");
        // A window that closes reports itself as not focused; one whose close was prevented keeps
        // the cached focus.
        return sendEvent(name, snapshot(closing_ ? std::optional<bool>(false) : std::optional<bool>(f.ifBool() && *f.ifBool())));
    }
    // 3.
    if (name == "hide") {
        // The cache is written by hand and the event sent at once, as a hidden window has neither
        // property. With "visible" false here, alignment and centring wait again, and a later
        // visible = true in the control counts as a change.
        last_["visible"] = false;
        last_["focused"] = false;
        return sendEvent(name, snapshot(false, false));
    }
    // 4.
    if (closing_) return sendEvent(name, snapshot());
    // 5. The state is read once the window manager has settled the change.
    std::weak_ptr<RuvoService> weak = weak_from_this();
    // A state change reaches the window before its new geometry does; give the frame a moment.
    const bool geometryFollows = name == "maximize" || name == "unmaximize" || name == "restore" ||
                                 name == "enter-full-screen" || name == "leave-full-screen";
    // Only the name is captured; the state is read when the timer fires, so it is the settled one
    // that gets sent. Events without a geometry change wait just for the next turn of the loop.
    QTimer::singleShot(geometryFollows ? 100 : 0, [weak, name] {
        auto self = std::static_pointer_cast<WindowService>(weak.lock());
        if (!self || self->disposed_) return;
        try {
            // The app may have changed a property during the wait. It is applied first, because
            // the query below overwrites the cache and the event overwrites the control.
            self->flushPendingUpdate();
            if (name == "show") {
                // From here on placementDeferred() is false, and new placements take effect at
                // once.
                self->last_["visible"] = true;
                self->applyDeferredPlacement();
                // The window manager drops a withdrawn window's state; the task-bar wish stays.
                if (auto c = self->control(); c && self->window_ && isTrue(c->get("skip_task_bar")))
                    x11::setSkipTaskBar(self->window_, true);
            }
            const WindowState s = self->queryState();
            self->cacheState(s);
            self->sendEvent(name, s);
        } catch (const std::exception& e) {
            debugPrint("Error handling window event " + name + ": " + e.what());
        }
    });
}

// Goes by the cached state, and a visibility not known yet counts as hidden, so early placements
// wait for the "show" event.
bool WindowService::placementDeferred() const { return !isTrue(last("visible")); }

void WindowService::applyDeferredPlacement() {
    if (applyingPlacement_ || (!pendingAlignment_ && !pendingCenter_)) return;
    applyingPlacement_ = true;
    // Both wishes are taken out before they are carried out, so neither a failure nor a nested
    // call applies them again. If both are set, centring comes last and wins.
    const auto alignment = std::exchange(pendingAlignment_, std::nullopt);
    const bool centre = std::exchange(pendingCenter_, false);
    try {
        if (alignment) placeAt(*alignment);
        if (centre) center();
    } catch (const std::exception& e) {
        debugPrint(std::string("Error applying deferred window placement: ") + e.what());
    }
    applyingPlacement_ = false;
}

void WindowService::placeAt(const Alignment& a) {
    if (!window_) return;
    // The display under the mouse pointer, its area without panels.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // The pointer may lie on no screen at all; the window's own screen serves then.
    if (!screen) screen = window_->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window_->frameGeometry();
    const QMargins margins = window_->frameMargins();
    // An alignment of -1 is the left or top edge, 0 the middle and 1 the right or bottom edge.
    // With an area 1920 wide starting at 0 and a frame 800 wide, 0 gives (1920 - 800) * 1 / 2 =
    // 560.
    const int x = area.x() + static_cast<int>((area.width() - frame.width()) * (a.x + 1) / 2);
    const int y = area.y() + static_cast<int>((area.height() - frame.height()) * (a.y + 1) / 2);
    // The sums above place the outer frame, while setPosition() takes the corner of the content,
    // so the margins are added: with a 4 pixel border, 560 becomes 564.
    window_->setPosition(x + margins.left(), y + margins.top());
}

void WindowService::center() { placeAt(Alignment::center); }

// Leaves Qt alone when the flag already has the wanted value, since each change of flags is passed
// on to the platform window. The test suits hints made of one bit, which is what the callers here
// pass.
void WindowService::setFlag(Qt::WindowType flag, bool on) {
    if (window_ && bool(window_->flags() & flag) != on) window_->setFlag(flag, on);
}

void WindowService::scheduleUpdate() {
    if (updateScheduled_ || disposed_) return;
    updateScheduled_ = true;
    std::weak_ptr<RuvoService> weak = weak_from_this();
    // One update at a time; changes arriving before it starts fold into it.
    postToLoop([weak] {
        auto self = std::static_pointer_cast<WindowService>(weak.lock());
        if (!self) return;
        // Cleared before the update runs, so that a change arriving during it can schedule another
        // one.
        self->updateScheduled_ = false;
        if (self->disposed_ || !self->ready_) return;  // the first query schedules again once ready
        self->updateWindow();
    });
}

void WindowService::flushPendingUpdate() {
    // A window call made by an update can raise an event that leads back here; updating_ stops it
    // from starting a second update inside the first.
    if (!updateScheduled_ || !ready_ || updating_ || disposed_) return;
    // The task already posted stays in the loop. When it runs, updateWindow() compares again and
    // finds nothing to do unless something has changed since.
    updateScheduled_ = false;
    updateWindow();
}

// Goes through the properties in a fixed order: compare with last_, apply, then record the
// control's value. A value that could not be parsed is recorded too, so it is tried once and not
// at every update. An exception ends the run; properties not reached keep their old record and are
// taken up by the next update.
void WindowService::updateWindow() {
    auto c = control();
    if (!c || !window_ || updating_) return;
    updating_ = true;
    // Clears the flag on every way out, an exception included; left set, it would block all later
    // updates.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{updating_};
    // Null never counts as a change, so a property the app drops leaves the window as it is. Steps
    // that have to notice null, such as minimized and maximized, compare for themselves.
    auto changed = [&](const char* key) {
        const Value v = c->get(key);
        return !v.isNull() && !same(v, last(key));
    };
    try {
        QQuickWindow& w = *window_;
        // This is what the app asks for, which can be ahead of the window: step 15 makes the
        // change, but size and position are already left alone here.
        const bool fullScreen = isTrue(c->get("full_screen"));
        // 1. Title, from the page.
        if (auto page = c->parent()) {
            const Value title = page->get("title");
            if (!title.isNull() && !same(title, last("title"))) {
                // A title that is not a text is shown in its printed form.
                w.setTitle(QString::fromStdString(title.ifString() ? *title.ifString() : title.toString()));
                last_["title"] = title;
            }
        }
        // 2.
        if (changed("bgcolor")) {
            if (auto color = parseColor(c->get("bgcolor"), nullptr, std::optional<QColor>())) w.setColor(*color);
            last_["bgcolor"] = c->get("bgcolor");
        }
        // 3. Size; a missing dimension keeps the current one. Full screen owns the size. The
        // state the service reports comes back in the control; only what the app asked for
        // moves or resizes the window, else the window manager's placement would be undone.
        const double limit = geometryLimit(w);
        if (!fullScreen) {
            const auto width = requested(*c, "width", 1, limit), height = requested(*c, "height", 1, limit);
            if (width || height) {
                QSizeF size(width.value_or(w.width()), height.value_or(w.height()));
                // With a ratio of 1.5, a width of 900 gives a height of 600, and a height of 400
                // alone gives a width of 600. When both are new, the width wins.
                if (aspect_) {
                    // The dimension the app gave decides; the other follows the ratio.
                    if (width) size.setHeight(*width / aspect_->ratio());
                    else size.setWidth(*height * aspect_->ratio());
                }
                w.resize(size.toSize());
                // Records the number the app gave, not what the window manager makes of it. A
                // dimension that merely followed the ratio is not recorded, as nobody asked for
                // it.
                if (width) last_["width"] = *width;
                if (height) last_["height"] = *height;
            }
        }
        // 4-5. Constraints: 0 and -1 (no limit) for a missing dimension.
        const Value minW = c->get("min_width"), minH = c->get("min_height");
        // Qt takes both dimensions in one call, so a change of one sends the other along again.
        // When both are null the step is skipped and the earlier minimum stays.
        if ((!minW.isNull() || !minH.isNull()) && (!same(minW, last("min_width")) || !same(minH, last("min_height")))) {
            w.setMinimumSize(QSize(static_cast<int>(sensible("min_width", minW, 0, limit).value_or(0)),
                                   static_cast<int>(sensible("min_height", minH, 0, limit).value_or(0))));
            last_["min_width"] = minW;
            last_["min_height"] = minH;
        }
        const Value maxW = c->get("max_width"), maxH = c->get("max_height");
        if ((!maxW.isNull() || !maxH.isNull()) && (!same(maxW, last("max_width")) || !same(maxH, last("max_height")))) {
            auto maxExtent = [limit](const char* key, const Value& v) {
                // The range reaches below zero so that -1 passes without a debug line about a
                // refused value. Negative, missing and refused values all end as no limit.
                const double d = sensible(key, v, -limit, limit).value_or(-1);
                return d < 0 ? kMaxWindowExtent : static_cast<int>(d);
            };
            w.setMaximumSize(QSize(maxExtent("max_width", maxW), maxExtent("max_height", maxH)));
            last_["max_width"] = maxW;
            last_["max_height"] = maxH;
        }
        // 6. Position; a missing coordinate keeps the current one.
        if (!fullScreen) {
            // Negative coordinates are allowed, as a window can stand partly off the screen or on
            // a display to the left of the first.
            const auto left = requested(*c, "left", -limit, limit), top = requested(*c, "top", -limit, limit);
            if (left || top) {
                w.setPosition(static_cast<int>(left.value_or(w.x())), static_cast<int>(top.value_or(w.y())));
                if (left) last_["left"] = *left;
                if (top) last_["top"] = *top;
            }
        }
        // 7.
        if (changed("opacity")) {
            // A value that is not a number makes the window fully opaque.
            w.setOpacity(c->get("opacity").toDouble().value_or(1.0));
            last_["opacity"] = c->get("opacity");
        }
        // Null does not get this far, so dropping the property keeps the ratio. To lift it, the
        // app sends a value outside the accepted range, such as 0.
        if (changed("aspect_ratio")) {
            applyAspectRatio(c->get("aspect_ratio"));
            last_["aspect_ratio"] = c->get("aspect_ratio");
        }
        if (changed("brightness")) last_["brightness"] = c->get("brightness");  // X11 frames have no dark mode
        if (changed("minimizable")) {
            setFlag(Qt::WindowMinimizeButtonHint, isTrue(c->get("minimizable")));
            last_["minimizable"] = c->get("minimizable");
        }
        // 8. Minimized, null included. The window comes back in the state it left, so one
        // that was maximized returns maximized.
        const Value minimized = c->get("minimized");
        // Null is recorded but does not bring the window back; only an explicit false does. The
        // window's own state is asked as well, so one that is already as wanted is not touched.
        if (!same(minimized, last("minimized"))) {
            const bool isMin = w.windowStates() & Qt::WindowMinimized;
            if (isTrue(minimized)) {
                if (!isMin) minimize(true);
            } else if (minimized.ifBool() && isMin) {
                minimize(false);
            }
            last_["minimized"] = minimized;
        }
        // 9.
        if (changed("maximizable")) {
            setFlag(Qt::WindowMaximizeButtonHint, isTrue(c->get("maximizable")));
            last_["maximizable"] = c->get("maximizable");
        }
        // 10.
        const Value maximized = c->get("maximized");
        // Null only changes the record here too. showMaximized() and showNormal() also make a
        // hidden window visible, so they are called only when the state really has to change.
        if (!same(maximized, last("maximized"))) {
            const bool isMax = w.windowStates() & Qt::WindowMaximized;
            if (isTrue(maximized) && !isMax) w.showMaximized();
            else if (maximized.ifBool() && !*maximized.ifBool() && isMax) w.showNormal();
            last_["maximized"] = maximized;
        }
        // 11. Placement waits for a visible window.
        if (changed("alignment")) {
            if (auto a = parseAlignment(c->get("alignment"))) {
                // A window that has not been shown has no frame margins yet, and placeAt() needs
                // them. The wish is kept for the "show" event, and a newer alignment replaces one
                // still waiting.
                if (placementDeferred()) {
                    pendingAlignment_ = a;
                } else {
                    placeAt(*a);
                    pendingAlignment_.reset();
                }
            }
            last_["alignment"] = c->get("alignment");
        }
        // 12-13. Badge and icon have no place on Linux desktops; kept as applied.
        for (const char* key : {"badge_label", "icon"})
            if (changed(key)) last_[key] = c->get(key);
        // 14.
        if (changed("shadow")) {
            // The hint means no shadow, so the app's wish goes in inverted.
            setFlag(Qt::NoDropShadowWindowHint, !isTrue(c->get("shadow")));
            last_["shadow"] = c->get("shadow");
        }
        if (changed("resizable")) {
            // A fixed size is made by setting minimum and maximum to the present size: an 800 by
            // 600 window gets 800 by 600 for both. To make it resizable again both have to be
            // lifted, or the window would stay fixed.
            if (isTrue(c->get("resizable"))) {
                w.setMinimumSize(QSize(static_cast<int>(c->get("min_width").toDouble().value_or(0)),
                                       static_cast<int>(c->get("min_height").toDouble().value_or(0))));
                w.setMaximumSize(QSize(kMaxWindowExtent, kMaxWindowExtent));
            } else {
                w.setMinimumSize(w.size());
                w.setMaximumSize(w.size());
            }
            last_["resizable"] = c->get("resizable");
        }
        if (changed("movable")) last_["movable"] = c->get("movable");
        // 15.
        if (changed("full_screen")) {
            const bool isFull = w.windowStates() & Qt::WindowFullScreen;
            if (fullScreen && !isFull) w.showFullScreen();
            else if (!fullScreen && isFull) w.showNormal();
            last_["full_screen"] = c->get("full_screen");
        }
        // 16.
        if (changed("always_on_top")) {
            setFlag(Qt::WindowStaysOnTopHint, isTrue(c->get("always_on_top")));
            last_["always_on_top"] = c->get("always_on_top");
        }
        if (changed("always_on_bottom")) {
            setFlag(Qt::WindowStaysOnBottomHint, isTrue(c->get("always_on_bottom")));
            last_["always_on_bottom"] = c->get("always_on_bottom");
        }
        // There is nothing to tell the window; closePrevented() reads this entry when a close
        // request comes.
        if (changed("prevent_close")) last_["prevent_close"] = c->get("prevent_close");
        // 17. Title bar: X11 frames can only drop the whole title bar, or its buttons.
        const Value hiddenV = c->get("title_bar_hidden");
        // A missing title_bar_hidden keeps its last value, while a missing
        // title_bar_buttons_hidden counts as false.
        const bool hidden = hiddenV.ifBool() ? *hiddenV.ifBool() : isTrue(last("title_bar_hidden"));
        const bool buttonsHidden = isTrue(c->get("title_bar_buttons_hidden"));
        if (hidden != isTrue(last("title_bar_hidden")) || buttonsHidden != isTrue(last("title_bar_buttons_hidden"))) {
            // A hidden title bar and a frameless window share one Qt flag, so each step also asks
            // for the other's wish. Clearing the flag for one alone would bring back the frame the
            // other had removed; step 20 is the counterpart.
            setFlag(Qt::FramelessWindowHint, hidden || isTrue(c->get("frameless")));
            // This hint turns off Qt's default title-bar hints, so the title and the close button
            // are then set one by one.
            setFlag(Qt::CustomizeWindowHint, buttonsHidden);
            setFlag(Qt::WindowTitleHint, true);
            setFlag(Qt::WindowCloseButtonHint, !buttonsHidden);
            last_["title_bar_hidden"] = hidden;
            last_["title_bar_buttons_hidden"] = buttonsHidden;
        }
        // 18.
        if (changed("visible")) {
            // Comes after title, size and position, so a window shown for the first time already
            // has them. show() and hide() raise their events inside the call, while updating_ is
            // still set.
            const bool show = isTrue(c->get("visible"));
            if (show && !w.isVisible()) w.show();
            else if (!show && w.isVisible()) w.hide();
            last_["visible"] = c->get("visible");
        }
        // 19. Focus can be asked for; taking it away is not a thing X11 offers.
        if (changed("focused")) {
            // Without effect while the window is minimized: asking for focus is not meant to
            // restore it, which is the business of step 8.
            if (isTrue(c->get("focused")) && !w.isActive() && !(w.windowStates() & Qt::WindowMinimized)) w.requestActivate();
            last_["focused"] = c->get("focused");
        }
        // 20.
        if (changed("frameless")) {
            setFlag(Qt::FramelessWindowHint, isTrue(c->get("frameless")) || isTrue(last("title_bar_hidden")));
            last_["frameless"] = c->get("frameless");
        }
        // 21-22. Task-bar progress, task-bar entry and mouse pass-through.
        if (!same(c->get("progress_bar"), last("progress_bar"))) last_["progress_bar"] = c->get("progress_bar");
        if (changed("skip_task_bar")) {
            x11::setSkipTaskBar(&w, isTrue(c->get("skip_task_bar")));
            last_["skip_task_bar"] = c->get("skip_task_bar");
        }
        if (changed("ignore_mouse_events")) {
            setFlag(Qt::WindowTransparentForInput, isTrue(c->get("ignore_mouse_events")));
            last_["ignore_mouse_events"] = c->get("ignore_mouse_events");
        }
    } catch (const std::exception& e) {
        debugPrint(std::string("Error updating window: ") + e.what());
    }
}

void WindowService::onMethod(const std::string& method, const Value& args, MethodReply reply) {
    debugPrint("WindowService." + method + "(" + args.toString() + ")");
    // Before a window is found, or after it is gone, calls are answered at once with an empty
    // value, unknown names included, so that no caller is left waiting.
    if (!window_) return reply.resolve(Value());
    QQuickWindow& w = *window_;
    if (method == "wait_until_ready_to_show") return reply.resolve(Value());
    if (method == "to_front") {
        // Restored first, so that there is a window on screen to raise and activate.
        if (w.windowStates() & Qt::WindowMinimized) minimize(false);
        w.show();
        w.raise();
        w.requestActivate();
        return reply.resolve(Value());
    }
    if (method == "center") {
        // The update chain runs on the loop; centring after it keeps the order of requests.
        std::weak_ptr<RuvoService> weak = weak_from_this();
        postToLoop([weak, reply] {
            auto self = std::static_pointer_cast<WindowService>(weak.lock());
            if (self && !self->disposed_) {
                if (self->placementDeferred()) {
                    // The latest request wins: centring replaces an alignment still waiting for
                    // the window to be shown.
                    self->pendingAlignment_.reset();
                    self->pendingCenter_ = true;
                } else {
                    self->center();
                }
            }
            // Answered even when the service has gone in the meantime, so the caller does not wait
            // for ever.
            reply.resolve(Value());
        });
        return;
    }
    if (method == "close") {
        // Takes the same way through the event filter as the close button, so prevent_close
        // applies. The call resolves whether or not the window closed.
        w.close();
        return reply.resolve(Value());
    }
    if (method == "destroy") {
        // Both flags are set before close() is called: destroying_ makes closePrevented() false,
        // so the event filter lets the close through, and closing_ makes later events use the
        // cached state.
        closing_ = true;
        destroying_ = true;
        // Answered before the close, as closing the last window can end the application.
        reply.resolve(Value());
        w.close();
        return;
    }
    if (method == "start_dragging") {
        // The window manager carries out the move from here; the reply does not wait for its end.
        w.startSystemMove();
        return reply.resolve(Value());
    }
    if (method == "start_resizing") {
        std::string edge = args.ifMap() && args["edge"].ifString() ? *args["edge"].ifString() : std::string();
        // Names match in any letter case, so "topLeft" finds "topleft". The unsigned parameter
        // matters because tolower() is not defined for negative values, which a plain char can
        // have.
        std::transform(edge.begin(), edge.end(), edge.begin(), [](unsigned char ch) { return std::tolower(ch); });
        static const std::pair<const char*, Qt::Edges> kEdges[] = {
            {"top", Qt::TopEdge},
            {"left", Qt::LeftEdge},
            {"right", Qt::RightEdge},
            {"bottom", Qt::BottomEdge},
            {"topleft", Qt::TopEdge | Qt::LeftEdge},
            {"bottomleft", Qt::BottomEdge | Qt::LeftEdge},
            {"topright", Qt::TopEdge | Qt::RightEdge},
            {"bottomright", Qt::BottomEdge | Qt::RightEdge},
        };
        // An edge that is not in the table starts no resize, and the call still resolves.
        for (const auto& [name, edges] : kEdges)
            if (edge == name) w.startSystemResize(edges);
        return reply.resolve(Value());
    }
    reply.reject("Unknown method Window." + method);
}

// The service has to be owned by a shared pointer, since its tasks and timers reach it through
// weak_from_this().
QM_REGISTER_SERVICE("Window",
                    [](const ControlPtr& c) -> std::shared_ptr<RuvoService> { return std::make_shared<WindowService>(c); });

}  // namespace qm
