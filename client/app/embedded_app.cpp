// The "RuvoApp" control: a second, independent session shown inside a page.

#include "app/embedded_app.h"

#include <QPointer>

#include <chrono>
#include <cmath>
#include <unordered_map>

#include "app/app_shell.h"
#include "app/startup.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "protocol/debug.h"

namespace qm {

// ---- EmbeddedAppScope -----------------------------------------------------------------

namespace {
// Finds the scope for a nested session's backend. The map owns neither side, so an entry must be
// detached before its scope or backend is destroyed.
std::unordered_map<const RuvoBackend*, EmbeddedAppScope*>& scopes() {
    static std::unordered_map<const RuvoBackend*, EmbeddedAppScope*> map;  // UI thread only
    return map;
}
}  // namespace

// Takes the host's current route and window state. Returns false and calls no dependant when both
// are unchanged. The new values are stored before the calls, so dependants read them from the
// scope.
bool EmbeddedAppScope::update(std::optional<std::string> route, Map windowState) {
    if (route == route_ && windowState == windowState_) return false;
    route_ = std::move(route);
    windowState_ = std::move(windowState);
    const auto snapshot = dependants_;  // a dependant may unsubscribe itself
    // Looking the id up again skips a dependant that an earlier one removed during this loop. One
    // added during the loop is first called on the next change.
    for (const auto& [id, fn] : snapshot)
        if (dependants_.count(id) != 0) fn();
    return true;
}

ListenerId EmbeddedAppScope::subscribe(std::function<void()> onChange) {
    const ListenerId id = nextId_++;
    dependants_.emplace(id, std::move(onChange));
    return id;
}

void EmbeddedAppScope::unsubscribe(ListenerId id) { dependants_.erase(id); }

void EmbeddedAppScope::routeChanged(const std::string& route) const {
    if (callbacks_.routeChanged) callbacks_.routeChanged(route);
}

void EmbeddedAppScope::titleChanged(const std::string& title) const {
    if (callbacks_.titleChanged) callbacks_.titleChanged(title);
}

void EmbeddedAppScope::windowEvent(const std::string& action, const Map& data) const {
    if (callbacks_.windowEvent) callbacks_.windowEvent(action, data);
}

// Null when no scope is attached to this backend, which is how a caller can tell a session that
// isn't embedded.
EmbeddedAppScope* EmbeddedAppScope::of(const RuvoBackend* backend) {
    auto it = scopes().find(backend);
    return it == scopes().end() ? nullptr : it->second;
}

void EmbeddedAppScope::attach(const RuvoBackend* backend, EmbeddedAppScope* scope) { scopes()[backend] = scope; }

void EmbeddedAppScope::detach(const RuvoBackend* backend) { scopes().erase(backend); }

// ---- the control -----------------------------------------------------------------------

namespace {

// Empty when the property is missing or isn't a string. An empty string counts as a value, so
// text() returns it rather than the fallback.
std::optional<std::string> optionalText(const Control& c, std::string_view name) {
    const std::string* s = c.get(name).ifString();
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

std::string text(const Control& c, std::string_view name, std::string fallback = {}) {
    return optionalText(c, name).value_or(std::move(fallback));
}

// Holds the nested app and gives it all the space it is offered.
class EmbeddedAppItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    // Stops while the members are still whole, because stop() uses the app, the scope and the
    // bridge together.
    ~EmbeddedAppItem() override { stop(); }

    // (Re)starts the nested session when the address changes; otherwise passes on
    // what the host asks of it now.
    void update(const ControlPtr& control, const ExtensionList& extensions) {
        control_ = control;
        const std::string url = text(*control, "url", "");
        // Without a url the address is made from the control's id: control 7 gets "embedded:7". It
        // stays the same from one update to the next, so the session isn't restarted.
        const std::string address = url.empty() ? "embedded:" + std::to_string(control->id()) : url;
        // The options that start() reads, such as the assets directory or the boot screen, take
        // effect only here. Changing one of them without changing the address leaves the running
        // session as it is.
        if (!app_ || address != address_) {
            stop();
            address_ = address;
            start(control, extensions);
        }
        const Map* windowState = control->get("window_state").ifMap();
        // The scope exists by now, since start() creates it. This comes after a start so that the
        // host's route reaches the new session through the scope's dependant.
        scope_->update(optionalText(*control, "route"), windowState ? *windowState : Map{});
        // Padding and brightness are read when the metrics are reported.
        app_->scheduleCheck();
    }

protected:
    // Takes the largest size offered, and the smallest along an axis without a limit. A width of 0
    // to 400 and a height of 100 to infinity give 400 by 100.
    QSizeF performLayout(const BoxConstraints& c) override {
        const double w = std::isfinite(c.maxWidth) ? c.maxWidth : c.minWidth;
        const double h = std::isfinite(c.maxHeight) ? c.maxHeight : c.minHeight;
        // The nested app's root fills the box exactly.
        if (boxChild()) {
            layoutChildAt(0, BoxConstraints::tight(QSizeF(w, h)));
            placeChildAt(0, QPointF(0, 0));
        }
        return QSizeF(w, h);
    }

private:
    // Builds the session in an order that matters: the bridge before the backend options are
    // complete, the scope before the app whose callbacks use it, and the listeners last, once the
    // backend exists. Expects a stopped item, so update() calls stop() first.
    void start(const ControlPtr& control, const ExtensionList& extensions) {
        RuvoAppOptions options;
        RuvoBackendOptions& b = options.backend;
        b.pageUrl = address_;
        b.assetsDir = text(*control, "assets_dir");
        b.bootScreen = text(*control, "boot_screen_name", "ruvo");
        if (const Map* m = control->get("boot_screen_options").ifMap()) b.bootScreenOptions = *m;
        if (const std::string* m = control->get("app_error_message").ifString()) b.appErrorMessage = *m;
        b.controlId = control->id();
        b.parentBackend = control->backendOrNull();
        b.forcePyodide = control->get("force_pyodide").ifBool() && *control->get("force_pyodide").ifBool();
        b.reconnectIntervalMs = parseInt(control->get("reconnect_interval_ms"));
        b.reconnectTimeoutMs = parseInt(control->get("reconnect_timeout_ms"));
        errors_ = std::make_shared<Observable<std::string>>();
        b.errorsHandler = errors_;
        // 1. The bridge scheme: a new bridge whose port the backend starts a program on.
        const StartupState& state = startupState();
        // The rfind call with position 0 tests for a prefix. Without a factory in the start-up
        // state, such an address is left to the backend like another page url.
        if (address_.rfind("vanebridge://", 0) == 0 && state.embeddedBridgeFactory) {
            bridge_ = state.embeddedBridgeFactory();
            b.channelBuilder = bridge_->channelBuilder;
            b.dataChannelFactory = bridge_->dataChannelFactory;
            // Sent only after the bridge exists, so the port in the event is one the host's
            // program can already use.
            control->triggerEvent("connect", Value(bridge_->port));
        }
        // 2. What the nested app sees of its space.
        std::weak_ptr<Control> weak = control;
        // Runs when metrics are reported and reads the control's properties at that moment. A
        // property that is missing or can't be read leaves the measured value alone. The weak
        // pointer keeps the nested app from holding the host's control alive.
        options.adjustMetrics = [weak](WindowMetrics& m) {
            auto c = weak.lock();
            if (!c) return;
            if (auto padding = parseEdgeInsets(c->get("media_padding"))) {
                m.media.padding = PagePadding{padding->top, padding->right, padding->bottom, padding->left};
                m.media.viewPadding = m.media.padding;
            }
            if (const std::string* brightness = c->get("platform_brightness").ifString()) {
                // Case doesn't matter, so "Dark" works too. Other text keeps the platform's
                // brightness.
                const QString v = QString::fromStdString(*brightness).toLower();
                if (v == "dark") m.brightness = PlatformBrightness::dark;
                if (v == "light") m.brightness = PlatformBrightness::light;
            }
        };
        // 3. The scope: what the embedded page reports becomes this control's state
        // and events.
        scope_ = std::make_unique<EmbeddedAppScope>(EmbeddedAppScope::Callbacks{
            [weak](const std::string& route) {
                auto c = weak.lock();
                // A route the control already has came from the host itself, so it is not sent
                // back as an event. Without this check a push from the host would echo as a
                // route_change.
                if (!c || optionalText(*c, "route") == route) return;
                c->updateProperties(Map{{"route", route}});
                c->triggerEvent("route_change", Value(route));
            },
            [weak](const std::string& title) {
                auto c = weak.lock();
                if (!c || optionalText(*c, "title") == title) return;
                c->updateProperties(Map{{"title", title}});
                c->triggerEvent("title_change", Value(title));
            },
            [weak](const std::string& action, const Map& data) {
                if (auto c = weak.lock()) c->triggerEvent("window_event", Value(Map{{"action", action}, {"data", data}}));
            }});
        // The callbacks below may outlive this item. The pointer turns null when the item goes, so
        // they check it before touching members.
        QPointer<EmbeddedAppItem> self(this);
        // Runs when EmbeddedAppScope::update finds a change in the route or the window state. It
        // isn't told which one, so both are passed on; pushHostRoute does nothing if the route is
        // already shown.
        scopeListener_ = scope_->subscribe([self] {
            if (!self) return;
            self->pushHostRoute();
            // The page's set-up hands the new window state to its embedded window service.
            if (auto backend = self->nested_.lock(); backend && backend->page()) backend->page()->notify();
        });
        options.extensions = extensions;
        // Must be set before the app is built, because the code after the construction already
        // reads nested_. Attaching here lets EmbeddedAppScope::of find the scope as soon as the
        // backend is known.
        options.onBackendCreated = [self](const std::shared_ptr<RuvoBackend>& backend) {
            if (!self) return;
            self->nested_ = backend;
            EmbeddedAppScope::attach(backend.get(), self->scope_.get());
        };
        app_ = std::make_unique<RuvoApp>(std::move(options), this);
        RenderSession& nestedSession = app_->session();
        // The nested session asks its host for window state instead of a real window, and its
        // window requests become window_event on the control. With no scope left it gets a null
        // value.
        nestedSession.hostWindowState = [self]() -> Value {
            return self && self->scope_ ? Value(self->scope_->windowState()) : Value();
        };
        nestedSession.hostWindowRequest = [self](const std::string& name, const Map& args) {
            if (self && self->scope_) self->scope_->windowEvent(name, args);
        };
        setBoxChild(app_->root());
        // 4. The embedded side's route and title, as its session and page report them.
        if (auto backend = nested_.lock()) {
            backendListener_ = backend->addListener([self] {
                if (self) self->onNestedChanged();
            });
        }
        // The listener reports only later changes, so the page, title and route that exist already
        // are picked up here.
        onNestedChanged();
        // 5. The method the host calls on the embedded app.
        methodListener_ = control->addInvokeMethodListener([self](const std::string& method, const Value& args,
                                                                  MethodReply reply) {
            if (method != "wait_idle") throw ControlError("Unknown RuvoApp method: " + method);
            auto backend = self ? self->nested_.lock() : nullptr;
            // A session that isn't running is answered with an error status, not an exception;
            // only an unknown method name throws.
            if (!backend || backend->disposed()) {
                reply.resolve(Value(Map{{"status", "error"}, {"error", "The embedded app isn't running."}}));
                return;
            }
            const Map* a = args.ifMap();
            // Times are in milliseconds and each has its own default: arguments with only idle_ms
            // 500 wait for 500 ms of quiet, with the 30000 ms limit.
            const std::int64_t idle = a ? parseInt(a->get("idle_ms"), 300) : 300;
            const std::int64_t timeout = a ? parseInt(a->get("timeout_ms"), 30000) : 30000;
            backend->waitIdle(idle, timeout, [reply](Map result) { reply.resolve(Value(std::move(result))); });
        });
    }

    // The host asked for a route the embedded page does not show: navigate it there.
    void pushHostRoute() {
        auto backend = nested_.lock();
        if (!backend || !scope_ || !backend->page()) return;
        const std::string wanted = scope_->route().value_or("");
        if (wanted.empty() || wanted == backend->route()) return;
        // Set before the call, so routes the page reports while the push is under way are held
        // back by onNestedChanged.
        pendingHostRoute_ = wanted;
        QPointer<EmbeddedAppItem> self(this);
        // The page answers once it is built; until then the call waits for it.
        backend->page()->invokeMethod("push_route", Value(Map{{"route", wanted}}), std::chrono::seconds(10),
                                      [self, wanted](const MethodResult& result) {
                                          // Only the push that is still wanted may clear the mark.
                                          // If "/a" fails after the host has moved on to "/b",
                                          // "/b" stays pending. After a failed current push, the
                                          // page's own routes are reported again.
                                          if (self && result.isError() && self->pendingHostRoute_ == wanted)
                                              self->pendingHostRoute_.reset();
                                      });
    }

    // Brings the host up to date with the nested page. It runs on changes of the backend and of
    // the watched page, and once from start(), so it compares with what was last reported and
    // passes on only differences.
    void onNestedChanged() {
        auto backend = nested_.lock();
        if (!backend || !scope_) return;
        // Title: the page's own, watched on whichever page object the session shows.
        const ControlPtr& page = backend->page();
        // The session can replace its page object. The listener then moves to the new one;
        // otherwise title changes there would go unnoticed.
        if (page.get() != watchedPage_.lock().get()) {
            if (auto old = watchedPage_.lock()) old->removeListener(pageListener_);
            watchedPage_ = page;
            QPointer<EmbeddedAppItem> self(this);
            pageListener_ = page ? page->addListener([self] {
                if (self) self->onNestedChanged();
            })
                                 : 0;
            // A new page may not show the host's route yet, so it is asked for here, unless a push
            // is already on its way.
            if (!pendingHostRoute_) pushHostRoute();
        }
        if (page) {
            if (const std::string* title = page->get("title").ifString(); title && *title != reportedTitle_) {
                reportedTitle_ = *title;
                scope_->titleChanged(*title);
            }
        }
        // Route: a route the host pushed counts once the page shows it; until then the
        // page's earlier routes are not the embedded app's own choice.
        const std::string& route = backend->route();
        if (route.empty() || route == reportedRoute_) return;
        if (pendingHostRoute_) {
            // Say the host pushes "/b" while the page shows "/a". "/a" is held back here; once
            // "/b" shows, the mark is cleared and "/b" goes to the scope, whose callback finds it
            // already on the control and sends no event.
            if (route != *pendingHostRoute_) return;
            pendingHostRoute_.reset();
        }
        // Stored before the call, so a nested change during the callback doesn't report the same
        // route twice.
        reportedRoute_ = route;
        scope_->routeChanged(route);
    }

    // Undoes start() and may run when nothing was started, since each step checks for its object
    // or is harmless without it. Listeners go first, while the page and backend still exist. The
    // root leaves the box before the app that supplied it is destroyed, then the bridge is closed,
    // and the scope goes last because the app's callbacks use it. The reported values are cleared
    // so the next session's first route and title are passed on.
    void stop() {
        if (auto c = control_.lock(); c && methodListener_) c->removeInvokeMethodListener(methodListener_);
        methodListener_ = 0;
        if (auto page = watchedPage_.lock()) page->removeListener(pageListener_);
        watchedPage_.reset();
        if (auto backend = nested_.lock()) {
            backend->removeListener(backendListener_);
            EmbeddedAppScope::detach(backend.get());
        }
        setBoxChild(nullptr);
        app_.reset();
        nested_.reset();
        if (bridge_ && bridge_->dispose) bridge_->dispose();
        bridge_.reset();
        scope_.reset();
        pendingHostRoute_.reset();
        reportedRoute_.clear();
        reportedTitle_.clear();
    }

    std::weak_ptr<Control> control_;
    std::string address_;
    std::unique_ptr<EmbeddedAppScope> scope_;
    ListenerId scopeListener_ = 0;
    std::unique_ptr<RuvoApp> app_;
    std::weak_ptr<RuvoBackend> nested_;
    ListenerId backendListener_ = 0;
    // Weak, so a page the session has dropped isn't kept alive by being watched.
    std::weak_ptr<Control> watchedPage_;
    ListenerId pageListener_ = 0;
    // The route the host has pushed and the page doesn't show yet. While it is set, other routes
    // are not reported.
    std::optional<std::string> pendingHostRoute_;
    std::string reportedRoute_;
    std::string reportedTitle_;
    std::shared_ptr<Observable<std::string>> errors_;
    // Set only for a bridge address; stop() disposes of it.
    std::optional<EmbeddedVaneBridge> bridge_;
    // Zero means no listener is registered, which stop() checks.
    ListenerId methodListener_ = 0;
};

// Puts the nested app into the host page's layout. Building again is cheap for the session: the
// item compares addresses and keeps a running app, passing on just the route, window state and
// metrics.
class RuvoAppControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& c = ctx.control();
        debugPrint("RuvoApp build: " + std::to_string(c->id()));
        auto* item = ctx.item<EmbeddedAppItem>("app");
        item->update(c, ctx.session().extensions());
        return ctx.layoutControl(item);
    }
};

}  // namespace

std::unique_ptr<ControlRenderer> createRuvoAppControl(const WidgetKey& key, const ControlPtr& control) {
    return std::make_unique<RuvoAppControl>(key, control);
}

}  // namespace qm

#include "embedded_app.moc"
