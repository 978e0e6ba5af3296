// The page, its views and pagelets: the application frame around the backend's
// controls. The page owns the route, the view stack, the themes in effect, the
// page's services, fonts, the keyboard and the page-level methods.

#include <QCoreApplication>
#include <QEasingCurve>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickWindow>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "controls/hero.h"
#include "controls/navigation_common.h"
#include "controls/page_context.h"
#include "controls/page_backend.h"
#include "controls/page_capture.h"
#include "core/event_loop.h"
#include "parsers/color.h"
#include "parsers/control_parsers.h"
#include "parsers/style_page.h"
#include "parsers/theme.h"
#include "parsers/theme_accessors.h"
#include "protocol/debug.h"
#include "render/control_widget.h"
#include "render/items/backdrop.h"
#include "render/items/layout_items.h"
#include "render/items/paint_items.h"
#include "routing/routing.h"
#include "services/fonts.h"
#include "services/service.h"

namespace qm {

namespace {

std::unordered_map<const RenderSession*, PageContext>& contexts() {
    static std::unordered_map<const RenderSession*, PageContext> map;
    return map;
}

std::string routeOf(const Control& view) {
    const Value& r = view.get("route");
    if (auto* s = r.ifString(); s && !s->empty()) return *s;
    return std::to_string(view.id());
}

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_Hyper_L ||
           key == Qt::Key_Hyper_R;
}

// The label a key reads as: "A", "Enter", "Arrow Left", "F5".
std::string keyLabel(const QKeyEvent& e) {
    switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "Enter";
    case Qt::Key_Left: return "Arrow Left";
    case Qt::Key_Right: return "Arrow Right";
    case Qt::Key_Up: return "Arrow Up";
    case Qt::Key_Down: return "Arrow Down";
    case Qt::Key_Escape: return "Escape";
    case Qt::Key_Space: return " ";
    default: break;
    }
    QString text = QKeySequence(e.key()).toString(QKeySequence::PortableText);
    if (text.isEmpty()) text = e.text().toUpper();
    return text.toStdString();
}

Map localeMap(const QLocale& locale) {
    const QStringList parts = locale.name().split(QLatin1Char('_'));
    const QString script = locale.script() == QLocale::AnyScript ? QString() : QLocale::scriptToCode(locale.script());
    return Map{{"language_code", parts.value(0).toStdString()},
               {"country_code", parts.value(1).toStdString()},
               {"script_code", script.isEmpty() ? Value() : Value(script.toStdString())}};
}

List platformLocales() {
    List out;
    for (const QString& name : QLocale::system().uiLanguages()) out.push_back(localeMap(QLocale(name)));
    return out;
}

// /etc/os-release as the device's identity.
Map deviceInfo() {
    Map release;
    QFile file(QStringLiteral("/etc/os-release"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0) continue;
            QString value = line.mid(eq + 1);
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
                value = value.mid(1, value.size() - 2);
            release.set(line.left(eq).toLower().toStdString(), value.toStdString());
        }
    }
    auto field = [&](const char* key) -> Value {
        const Value& v = release.get(key);
        return v.isNull() ? Value() : v;
    };
    QString machineId;
    if (QFile id(QStringLiteral("/etc/machine-id")); id.open(QIODevice::ReadOnly)) machineId = QString::fromUtf8(id.readAll()).trimmed();
    return Map{{"name", field("name")},
               {"id", field("id")},
               {"pretty_name", field("pretty_name")},
               {"version", field("version")},
               {"id_like", field("id_like")},
               {"version_code_name", field("version_codename")},
               {"version_id", field("version_id")},
               {"build_id", field("build_id")},
               {"variant", field("variant")},
               {"variant_id", field("variant_id")},
               {"machine_id", machineId.isEmpty() ? Value() : Value(machineId.toStdString())},
               {"locales", platformLocales()}};
}

Map packageInfo() {
    const QString name = QCoreApplication::applicationName();
    return Map{{"app_name", name.toStdString()},
               {"package_name", name.toStdString()},
               {"version", QCoreApplication::applicationVersion().toStdString()},
               {"build_number", ""},
               {"build_signature", ""},
               {"installer_store", Value()},
               {"install_time", Value()},
               {"update_time", Value()}};
}

// Every widget of the page's session but the page's own rebuilds: theme colours and the
// page context reach all controls.
void rebuildAll(ControlWidget* page) {
    if (page) page->session().markAllNeedsBuild(page);
}

class PageState;

// The page's hooks into the window and the application: keys and lifecycle.
class PageHooks final : public QObject {
public:
    explicit PageHooks(PageState* page) : page_(page) {
        if (qApp) qApp->installEventFilter(this);  // locale changes go to the application
    }
    void attach(QQuickWindow* window);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PageState* page_;
    QPointer<QQuickWindow> window_;
};

}  // namespace

const PageContext* pageContext(const RenderSession& session) {
    auto it = contexts().find(&session);
    return it == contexts().end() ? nullptr : &it->second;
}

// ---- Page ----------------------------------------------------------------------------------

namespace {

// Route changes: the new view's entrance and the heroes' flights take this long.
constexpr int kTransitionMs = 300;

class PageState final : public ControlRenderer {
public:
    PageState(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control), hooks_(this) {}

    ~PageState() override { dispose(); }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& page = ctx.control();
        session_ = &ctx.session();
        widget_ = &ctx.widget();
        if (!started_) start(ctx);
        session_->globalKeys.clear();
        ensureServices(*page);
        loadFonts(*page);
        hooks_.attach(ctx.widget().window());

        // Design, mode, brightness and the two themes.
        const PageBackendInfo info = pageBackendInfo(*page);
        const std::string& platform = info.platform;
        PageContext context;
        context.design = getBool(*page, "adaptive", false) && (platform == "ios" || platform == "macos")
                             ? PageDesign::cupertino
                             : PageDesign::material;
        context.applePlatform = platform == "ios" || platform == "macos";
        context.themeMode = getThemeMode(*page);
        context.brightness = info.platformDark ? Brightness::Dark : Brightness::Light;
        const Value themeValue = page->get("theme");
        const Value darkValue = page->get("dark_theme");
        Theme light = parseTheme(themeValue, Brightness::Light);
        Theme dark = parseTheme(darkValue.isNull() ? themeValue : darkValue, Brightness::Dark);
        if (!lightTheme_ || !(*lightTheme_ == light)) lightTheme_ = std::make_shared<Theme>(std::move(light));
        if (!darkTheme_ || !(*darkTheme_ == dark)) darkTheme_ = std::make_shared<Theme>(std::move(dark));
        const bool isDark = context.themeMode == ThemeMode::Dark ||
                            ((!context.themeMode || context.themeMode == ThemeMode::System) &&
                             context.brightness == Brightness::Dark);
        std::shared_ptr<Theme> theme = isDark ? darkTheme_ : lightTheme_;
        const bool themeChanged = theme != theme_;
        theme_ = theme;
        session_->theme = theme;
        session_->platformBrightness = context.brightness;
        auto& stored = contexts()[session_];
        const bool contextChanged = !(stored == context);
        stored = context;
        if (themeChanged || contextChanged) {
            // Children built before this change still show the old colours.
            QPointer<ControlWidget> self = widget_;
            postToLoop([self] {
                if (self) rebuildAll(self);
            });
        }
        return buildNavigator(ctx, *page);
    }

    // The system back action (Escape-free: Alt+Left and the Back key on desktops).
    bool handleSystemBack() {
        debugPrint("Page._handleSystemPopRoute");
        auto page = control();
        if (!page) return false;
        const auto views = shownViews(*page);
        if (views.empty()) return false;
        const ControlPtr& top = views.back();
        const bool canPop = getBool(*top, "can_pop", true);
        if (views.size() >= 2 && canPop && !top->hasEventHandler("confirm_pop")) {
            markViewAsPopped(routeOf(*top));
            return true;
        }
        if (!canPop && top->hasEventHandler("confirm_pop")) {
            askConfirmPop(top, views.size() == 1);
            return true;
        }
        return false;
    }

    void onKey(const QKeyEvent& e) {
        auto page = control();
        if (!page || e.isAutoRepeat()) return;
        if ((e.key() == Qt::Key_Back || (e.key() == Qt::Key_Left && e.modifiers() == Qt::AltModifier)) &&
            handleSystemBack())
            return;
        if (!page->hasEventHandler("keyboard_event") || isModifierKey(e.key())) return;
        const Qt::KeyboardModifiers m = e.modifiers();
        page->triggerEvent("keyboard_event", Map{{"key", keyLabel(e)},
                                                 {"shift", bool(m & Qt::ShiftModifier)},
                                                 {"ctrl", bool(m & Qt::ControlModifier)},
                                                 {"alt", bool(m & Qt::AltModifier)},
                                                 {"meta", bool(m & Qt::MetaModifier)}});
    }

    void onLocaleChange() {
        List locales = platformLocales();
        if (locales == lastLocales_) return;
        lastLocales_ = locales;
        if (auto page = control()) page->triggerEvent("locale_change", Map{{"locales", std::move(locales)}});
    }

    void onLifecycle(const char* state) {
        if (auto page = control()) page->triggerEventWithoutSubscribers("app_lifecycle_state_change", Map{{"state", state}});
    }

private:
    // An embedded page's window is served by mirroring the host's. The request goes
    // through the session at call time: the host wires its hooks after the first build.
    void ensureServices(const Control& page) {
        PageServices::Host host;
        if (embedded_ && session_) {
            if (session_->hostWindowState) host.windowState = session_->hostWindowState();
            host.windowRequest = [session = session_](const std::string& name, const Map& args) {
                if (session->hostWindowRequest) session->hostWindowRequest(name, args);
            };
        }
        services_->ensure(page, embedded_, host);
    }

    void start(BuildContext& ctx) {
        started_ = true;
        const ControlPtr& page = ctx.control();
        debugPrint("Page.initState: " + std::to_string(page->id()));
        services_ = std::make_unique<PageServices>(ctx.session().extensions());
        embedded_ = pageBackendInfo(*page).embedded;

        // The route: a deep link caught before the page existed, else "/".
        RouteInformation initial{"/", Value()};
        if (!embedded_) {
            if (auto captured = RuvoDeepLinkingBootstrap::takeCapturedRoute()) initial = *captured;
        }
        provider_ = std::make_shared<RouteInformationProvider>(initial, embedded_);
        if (!embedded_) RuvoDeepLinkingBootstrap::markRouterReady(provider_);
        routeListener_ = routeState_.subscribe([weak = std::weak_ptr<Control>(page)](const std::string& route) {
            if (auto p = weak.lock()) reportRoute(*p, route);
        });
        provider_->setListener([this](const RouteInformation& info) { routeState_.set(RouteParser::parseRouteInformation(info)); });
        // The router takes the provider's first value once the page is on screen.
        std::weak_ptr<RouteInformationProvider> weakProvider = provider_;
        postToLoop([this, weakProvider, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired()) return;
            if (auto p = weakProvider.lock()) routeState_.set(RouteParser::parseRouteInformation(p->value()));
        });

        methodListener_ = page->addInvokeMethodListener(
            [this](const std::string& m, const Value& a, MethodReply r) { onMethod(m, a, std::move(r)); });
        pageListener_ = page->addListener([this] {
            if (auto p = control()) ensureServices(*p);
        });
        lifecycle_ = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, [this](Qt::ApplicationState s) {
            switch (s) {
            case Qt::ApplicationActive: return onLifecycle("resume");
            case Qt::ApplicationInactive: return onLifecycle("inactive");
            case Qt::ApplicationHidden: return onLifecycle("hide");
            case Qt::ApplicationSuspended: return onLifecycle("pause");
            }
        });
    }

    void dispose() {
        auto page = control();
        if (started_) debugPrint("Page.dispose: " + std::to_string(page ? page->id() : 0));
        if (page) {
            if (methodListener_) page->removeInvokeMethodListener(methodListener_);
            if (pageListener_) page->removeListener(pageListener_);
        }
        methodListener_ = pageListener_ = 0;
        QObject::disconnect(lifecycle_);
        routeState_.dispose();
        if (services_) services_->dispose();
        if (session_) contexts().erase(session_);
        if (animation_) animation_->stop();
    }

    std::vector<ControlPtr> shownViews(const Control& page) const {
        std::vector<ControlPtr> out;
        for (const ControlPtr& v : page.children("views"))
            if (!popped_.count(routeOf(*v))) out.push_back(v);
        return out;
    }

    BoxItem* buildNavigator(BuildContext& ctx, const Control& page) {
        debugPrint("Page navigator build: " + std::to_string(page.id()));
        // 1-2. Routes that left "views" are forgotten; popped ones stay hidden until then.
        const auto all = page.children("views");
        std::set<std::string> present;
        for (const ControlPtr& v : all) present.insert(routeOf(*v));
        for (auto* set : {&popped_, &reported_})
            for (auto it = set->begin(); it != set->end();) it = present.count(*it) ? std::next(it) : set->erase(it);
        const auto views = shownViews(page);

        auto* frame = ctx.item<DecoratedBoxItem>("frame");
        BoxPaint paint;
        paint.color = theme_ ? theme_->scaffoldBackgroundColor : QColor(Qt::white);
        frame->setBoxPaint(paint);
        // 3. No views yet: an empty frame (the app shell's boot screen covers start-up).
        if (views.empty()) {
            frame->setBoxChild(nullptr);
            lastRoutes_.clear();
            return frame;
        }
        // 4. One page per view, keyed by route; only the top one (and the one it covers
        // while it slides in) is visible.
        auto* stack = ctx.item<StackItem>("navigator");
        StackParams params;
        params.fit = StackFit::Expand;
        stack->setParams(params);
        std::vector<BoxItem*> pages;
        std::vector<std::string> routes;
        for (const ControlPtr& v : views) {
            pages.push_back(ctx.controlWidget(v, ControlIdKey{v->id()}));
            routes.push_back(routeOf(*v));
        }
        QQuickItem* oldTop = stack->boxChildren().empty() ? nullptr : stack->boxChildren().back();
        stack->setBoxChildren(pages);
        frame->setBoxChild(stack);

        const bool pushed = !lastRoutes_.empty() &&
                            std::find(lastRoutes_.begin(), lastRoutes_.end(), routes.back()) == lastRoutes_.end();
        const bool topChanged = lastRoutes_.empty() || lastRoutes_.back() != routes.back();
        QQuickItem* top = pages.back();
        QQuickItem* below = pages.size() >= 2 ? pages[pages.size() - 2] : nullptr;
        for (BoxItem* p : pages) p->setVisible(p == top || (p == below && animation_ && pushed));
        if (topChanged) {
            // Overlays live on the top view: the old and the new top rebuild.
            for (BoxItem* p : pages)
                if (auto* w = qobject_cast<ControlWidget*>(p)) w->markNeedsBuild();
        }
        if (pushed) startTransition(top, below);
        if (topChanged && oldTop != top) flyHeroes(oldTop, top, kTransitionMs);
        lastRoutes_ = std::move(routes);
        return frame;
    }

    void startTransition(QQuickItem* top, QQuickItem* below) {
        const PageTransition kind = theme_ ? theme_->pageTransitions.linuxDesktop : PageTransition::Zoom;
        if (animation_) animation_->stop();
        if (kind == PageTransition::None) return;
        if (below) below->setVisible(true);
        auto* group = new QParallelAnimationGroup(top);
        auto* fade = new QPropertyAnimation(top, "opacity", group);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setDuration(kTransitionMs);
        top->setTransformOrigin(QQuickItem::Center);
        auto* grow = new QPropertyAnimation(top, "scale", group);
        grow->setStartValue(kind == PageTransition::Zoom ? 0.85 : 0.97);
        grow->setEndValue(1.0);
        grow->setDuration(kTransitionMs);
        grow->setEasingCurve(QEasingCurve::OutCubic);
        QPointer<QQuickItem> covered = below;
        QObject::connect(group, &QAbstractAnimation::finished, group, [covered] {
            if (covered) covered->setVisible(false);
        });
        animation_ = group;
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }

    void markViewAsPopped(const std::string& route) {
        if (popped_.insert(route).second && widget_) widget_->markNeedsBuild();
        if (reported_.insert(route).second)
            if (auto page = control()) page->triggerEventWithoutSubscribers("view_pop", Map{{"route", route}});
    }

    // A refused back action on a view that asks the backend first.
    void askConfirmPop(const ControlPtr& view, bool root) {
        debugPrint("Page.onPopInvokedWithResult()");
        if (pendingConfirm_) pendingConfirm_->reject("Aborted");
        const std::weak_ptr<Control> weakView = view;
        auto answer = std::make_shared<MethodReply>([this, weakView, root, alive = std::weak_ptr<bool>(alive_)](MethodResult r) {
            if (alive.expired() || r.isError() || !r.value.ifBool() || !*r.value.ifBool()) return;
            auto v = weakView.lock();
            if (!v) return;
            if (root) {
                if (widget_ && widget_->window()) widget_->window()->close();
                return;
            }
            markViewAsPopped(routeOf(*v));
        });
        pendingConfirm_ = answer;
        // An unanswered question counts as a refusal.
        QTimer::singleShot(std::chrono::seconds(300), [answer] { answer->reject("timeout"); });
        pendingView_ = view;
        view->triggerEvent("confirm_pop");
    }

    void onMethod(const std::string& method, const Value& args, MethodReply reply) {
        auto page = control();
        if (method == "take_screenshot") {
            if (!page || !getBool(*page, "enable_screenshots", false) || !widget_) return reply.resolve(Value());
            const int delay = static_cast<int>(parseDuration(args["delay"], Duration::fromMillis(20))
                                                   .value_or(Duration::fromMillis(20))
                                                   .millis());
            const CaptureRatio ratio = captureRatio(args["pixel_ratio"], devicePixelRatio());
            if (!ratio.error.empty()) return reply.reject(ratio.error);
            QPointer<ControlWidget> w = widget_;
            QTimer::singleShot(delay, [w, ratio = ratio.ratio, reply] {
                takeFrame(w, ratio, [reply](Value image, const std::string& error) {
                    if (!error.empty()) return reply.reject(error);
                    reply.resolve(std::move(image));
                });
            });
            return;
        }
        if (method == "take_animation") {
            if (!page || !getBool(*page, "enable_screenshots", false) || !widget_) return reply.resolve(List{});
            std::vector<int> delays;
            if (auto* l = args["frame_delays_ms"].ifList())
                for (const Value& d : *l) delays.push_back(static_cast<int>(std::clamp(d.toDouble().value_or(0), 0.0, 3.6e6)));
            const CaptureRatio ratio = captureRatio(args["pixel_ratio"], 1.0);
            if (!ratio.error.empty()) return reply.reject(ratio.error);
            // All frames are kept until the reply goes, so their total is checked up front.
            const CaptureSize size = captureSize(widget_->window() ? QSizeF(widget_->window()->size()) : widget_->size(), ratio.ratio);
            if (!size.error.empty()) return reply.reject(size.error);
            if (std::string e = animationBudgetError(delays.size(), size.pixels); !e.empty()) return reply.reject(e);
            auto capture = std::make_shared<AnimationCapture>(widget_, std::move(delays), ratio.ratio, reply);
            takeFrames(capture);
            return;
        }
        if (method == "push_route") {
            const Value& route = args["route"];
            if (auto* s = route.ifString()) routeState_.set(*s);
            return reply.resolve(Value());
        }
        if (method == "get_device_info") return reply.resolve(deviceInfo());
        if (method == "get_package_info") return reply.resolve(packageInfo());
        if (method == "set_allowed_device_orientations") return reply.resolve(Value());
        reply.reject("Unknown Page method: " + method);
    }

    double devicePixelRatio() const {
        return widget_ && widget_->window() ? widget_->window()->effectiveDevicePixelRatio() : 1.0;
    }

    // One capture of the page at `ratio`: `done` gets the bytes (null when the page is
    // gone) or an error text when the page has grown past the capture limits.
    static void takeFrame(QPointer<ControlWidget> w, double ratio, std::function<void(Value, std::string)> done) {
        if (!w || !w->window()) return done(Value(), {});
        const CaptureSize size = captureSize(w->window()->size(), ratio);
        if (!size.error.empty()) return done(Value(), size.error);
        captureWindowBytes(w->window(), size.pixels, [done](Value bytes) { done(std::move(bytes), {}); });
    }

    // An animation capture in flight: frames are grabbed one after another, each after
    // its delay, while earlier ones are still being converted on worker threads.
    struct AnimationCapture {
        AnimationCapture(QPointer<ControlWidget> w, std::vector<int> d, double r, MethodReply m)
            : widget(std::move(w)), delays(std::move(d)), ratio(r), reply(std::move(m)) {}
        QPointer<ControlWidget> widget;
        std::vector<int> delays;
        double ratio = 1.0;
        MethodReply reply;
        List frames;
        std::size_t taken = 0;
        std::size_t converted = 0;
        bool ended = false;  // the page went, a grab gave nothing, or an error
        std::string error;
    };

    static void takeFrames(const std::shared_ptr<AnimationCapture>& a) {
        if (a->ended || a->taken >= a->delays.size()) return finishFrames(a);
        QTimer::singleShot(a->delays[a->taken], [a] {
            const std::size_t index = a->taken++;
            a->frames.emplace_back();
            takeFrame(a->widget, a->ratio, [a, index](Value image, const std::string& error) {
                if (!error.empty()) a->error = error;
                if (image.isNull()) a->ended = true;
                a->frames[index] = std::move(image);
                ++a->converted;
                finishFrames(a);
            });
            takeFrames(a);
        });
    }

    // Answers once every grabbed frame is converted and no more will be taken; the
    // frames up to the first that gave nothing.
    static void finishFrames(const std::shared_ptr<AnimationCapture>& a) {
        if (a->converted < a->taken || (!a->ended && a->taken < a->delays.size())) return;
        if (!a->error.empty()) return a->reply.reject(a->error);
        List frames;
        for (Value& f : a->frames) {
            if (f.isNull()) break;
            frames.push_back(std::move(f));
        }
        a->reply.resolve(Value(std::move(frames)));
    }

    void loadFonts(const Control& page) {
        const Value fonts = page.get("fonts");
        const Map* map = fonts.ifMap();
        if (!map) return;
        const std::string assets = pageBackendInfo(page).assetsDir;
        for (const auto& [family, source] : *map) {
            if (!source.ifString()) continue;
            QPointer<ControlWidget> w = widget_;
            loadFont(std::string(family), *source.ifString(), assets, [w](const std::string& error) {
                if (error.empty() && w) rebuildAll(w);
            });
        }
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    PageHooks hooks_;
    bool started_ = false;
    bool embedded_ = false;
    RenderSession* session_ = nullptr;
    QPointer<ControlWidget> widget_;
    std::unique_ptr<PageServices> services_;
    RouteState routeState_;
    RouteState::Id routeListener_ = 0;
    std::shared_ptr<RouteInformationProvider> provider_;
    ListenerId methodListener_ = 0;
    ListenerId pageListener_ = 0;
    QMetaObject::Connection lifecycle_;
    std::set<std::string> popped_;
    List lastLocales_ = platformLocales();
    std::set<std::string> reported_;
    std::vector<std::string> lastRoutes_;
    std::shared_ptr<Theme> lightTheme_, darkTheme_, theme_;
    QPointer<QAbstractAnimation> animation_;
    std::shared_ptr<MethodReply> pendingConfirm_;
    std::weak_ptr<Control> pendingView_;


public:
    // The pending confirmation of `view`, answered by its "confirm_pop" method.
    bool answerConfirmPop(const Control& view, bool shouldPop) {
        if (!pendingConfirm_ || pendingView_.lock().get() != &view) return false;
        auto pending = std::exchange(pendingConfirm_, nullptr);
        pending->resolve(shouldPop);
        return true;
    }
    static PageState* of(const RenderSession* session);
    const Theme* theme() const { return theme_.get(); }
    // Whether `view` is the one on top: the last view that was not popped by Back, so the
    // overlay and dialogs move to the view below as soon as Back hides the top one.
    bool isTopView(const Control& view) const {
        auto page = control();
        if (!page) return false;
        const auto views = shownViews(*page);
        return views.empty() || views.back().get() == &view;
    }
};

std::unordered_map<const RenderSession*, PageState*>& pages() {
    static std::unordered_map<const RenderSession*, PageState*> map;
    return map;
}

PageState* PageState::of(const RenderSession* session) {
    auto it = pages().find(session);
    return it == pages().end() ? nullptr : it->second;
}

void PageHooks::attach(QQuickWindow* window) {
    if (window == window_) return;
    window_ = window;  // its events reach the application's filter
}

bool PageHooks::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::LocaleChange) page_->onLocaleChange();
    if (watched == window_ && event->type() == QEvent::KeyPress) page_->onKey(*static_cast<QKeyEvent*>(event));
    if (watched == window_ && event->type() == QEvent::Show) page_->onLifecycle("show");
    if (watched == window_ && event->type() == QEvent::Hide) page_->onLifecycle("hide");
    return false;  // never consumed
}

// The page registers itself per session so views can reach the navigator.
class PageControl final : public ControlRenderer {
public:
    PageControl(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control), page_(key, control) {}
    ~PageControl() override {
        if (session_ && PageState::of(session_) == &page_) pages().erase(session_);
    }
    BoxItem* build(BuildContext& ctx) override {
        session_ = &ctx.session();
        pages()[session_] = &page_;
        return page_.build(ctx);
    }

private:
    PageState page_;
    const RenderSession* session_ = nullptr;
};

}  // namespace

// ---- View and Pagelet ----------------------------------------------------------------------

// The frame of a view: the column of bars and body, with the floating action button
// placed by its location against the app bar and the bottom bar, and an open drawer over
// everything.
class ScaffoldFrameItem final : public BoxItem {
    Q_OBJECT
public:
    void setParts(BoxItem* column, BoxItem* appbar, BoxItem* bottomBar, BoxItem* fab, std::vector<BoxItem*> over,
                  const FloatingActionButtonLocation& location, TextDirection direction) {
        column_ = column;
        appbar_ = appbar;
        bottomBar_ = bottomBar;
        fab_ = fab;
        location_ = location;
        direction_ = direction;
        std::vector<BoxItem*> children{column};
        if (fab) children.push_back(fab);
        over_ = over;
        children.insert(children.end(), over.begin(), over.end());
        setBoxChildren(std::move(children));
        markNeedsLayout();
    }

    // Escape inside an open drawer closes it.
    std::function<void()> onEscape;

    // How far an open drawer has slid in (0 = out of sight, 1 = in place); the scrim fades with it.
    void setDrawerProgress(double t) {
        t = std::clamp(t, 0.0, 1.0);
        if (t == drawerProgress_) return;
        drawerProgress_ = t;
        if (!over_.empty()) over_.front()->setOpacity(t);
        markNeedsLayout();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() != Qt::Key_Escape || over_.empty() || !onEscape) return e->ignore();
        e->accept();
        onEscape();
    }
    QSizeF performLayout(const BoxConstraints& c) override {
        const QSizeF size = c.biggest().isValid() && std::isfinite(c.maxWidth) && std::isfinite(c.maxHeight)
                                ? c.biggest()
                                : c.constrain({400, 400});
        column_->layout(BoxConstraints::tight(size));
        placeChild(column_, {0, 0});
        // A button docked on the bottom bar cuts a notch into it (when the bar has a shape for one).
        NotchedBarItem* notched = findNotchedBar(bottomBar_);
        std::optional<QRectF> guest;
        if (fab_) {
            const QSizeF f = fab_->layout(BoxConstraints::loose(size));
            const QPointF at = fabPosition(size, f);
            placeChild(fab_, at);
            if (notched && location_.name.find("Docked") != std::string::npos)
                guest = notched->mapRectFromItem(this, QRectF(at, f));
        }
        if (notched) notched->setGuest(guest);
        // Drawers and the scrim fill the height; parent data says which side they hug, and
        // a drawer still sliding in stands partly beyond that edge.
        for (BoxItem* layer : over_) {
            const StackChild& at = layer->parentData().position;
            const bool whole = at.left && at.right;
            const QSizeF l = layer->layout(whole ? BoxConstraints::tight(size)
                                                 : BoxConstraints(0, size.width(), size.height(), size.height()));
            const double hidden = whole ? 0.0 : (1 - drawerProgress_) * l.width();
            placeChild(layer, {at.right && !at.left ? size.width() - l.width() + hidden : -hidden, 0.0});
        }
        return size;
    }

private:
    QPointF fabPosition(QSizeF page, QSizeF fab) const {
        if (location_.isCustom()) return location_.topLeftIn(page);
        const std::string& name = location_.name;
        const double margin = 16;
        const bool start = name.find("start") == 0 || name.find("miniStart") == 0;
        const bool center = name.find("center") == 0 || name.find("miniCenter") == 0;
        double x = center ? (page.width() - fab.width()) / 2 : page.width() - fab.width() - margin;
        if (start) x = margin;
        if (direction_ == TextDirection::Rtl && !center) x = page.width() - fab.width() - x;
        const double barTop = bottomBar_ ? bottomBar_->y() : page.height();
        double y = barTop - fab.height() - margin;
        if (name.find("Docked") != std::string::npos) y = barTop - fab.height() / 2;
        else if (name.find("Top") != std::string::npos) y = (appbar_ ? appbar_->height() : 0.0) - fab.height() / 2;
        return {x, y};
    }

    BoxItem* column_ = nullptr;
    BoxItem* appbar_ = nullptr;
    BoxItem* bottomBar_ = nullptr;
    BoxItem* fab_ = nullptr;
    std::vector<BoxItem*> over_;
    FloatingActionButtonLocation location_;
    TextDirection direction_ = TextDirection::Ltr;
    double drawerProgress_ = 1.0;
};

// A translucent top bar over the body: the body fills the whole space, its content inset
// by the bar's height so that it starts below the bar and scrolls under it, and the bar's
// backdrop blurs the body alone.
class BarOverlapItem final : public BoxItem {
    Q_OBJECT
public:
    void setParts(BoxItem* body, BoxItem* bar, PaddingItem* inset, const QColor& fill) {
        body_ = body;
        bar_ = bar;
        inset_ = inset;
        fill_ = fill;
        setBoxChildren({body, bar});  // the bar over the body
        markNeedsLayout();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const QSizeF size = c.constrain(c.biggest().isValid() && std::isfinite(c.maxHeight) ? c.biggest() : QSizeF(c.maxWidth, 400));
        const QSizeF bar = bar_->layout(BoxConstraints(size.width(), size.width(), 0, size.height()));
        if (inset_) {
            EdgeInsets padding = inset_->padding();
            padding.top = bar.height();
            inset_->setPadding(padding);
        }
        body_->layout(BoxConstraints::tight(size));
        placeChild(body_, {0, 0});
        placeChild(bar_, {0, 0});
        for (BackdropItem* backdrop : backdropsIn(bar_)) backdrop->setSource(body_, fill_);
        return size;
    }

private:
    BoxItem* body_ = nullptr;
    BoxItem* bar_ = nullptr;
    QPointer<PaddingItem> inset_;
    QColor fill_;
};

namespace {

// Drawers, app bar and bars around a body: the frame views and pagelets share.
struct Scaffold {
    // `barInset`: a padding inside the body's content that an app bar with content under
    // it sets to its height; without one the bar stands above the body.
    BoxItem* build(BuildContext& ctx, BoxItem* body, const QColor& background, PaddingItem* barInset = nullptr) {
        const Control& c = *ctx.control();
        auto* column = ctx.item<FlexItem>("scaffold_column");
        FlexParams p;
        p.axis = Axis::Vertical;
        p.crossAlignment = CrossAxisAlignment::Stretch;
        column->setParams(p);
        std::vector<BoxItem*> rows;
        BoxItem* appbar = nullptr;
        bool underBar = false;
        if (auto bar = c.child("appbar"); bar && (bar->type() == "AppBar" || bar->type() == "CupertinoAppBar")) {
            appbar = ItemDelegate::followingWidget(ctx, bar);
            underBar = barInset && contentUnderBar(ctx, *bar);
            if (!underBar) rows.push_back(appbar);
        }
        appbarItem = appbar;
        BoxItem::ParentData fill;
        fill.flex = 1;
        if (underBar) {
            auto* overlap = ctx.item<BarOverlapItem>("under_bar");
            overlap->setParts(body, appbar, barInset, background);
            overlap->setParentData(fill);
            rows.push_back(overlap);
        } else {
            if (barInset) barInset->setPadding(EdgeInsets{});
            body->setParentData(fill);
            rows.push_back(body);
        }
        BoxItem* bottomBar = nullptr;
        if (c.child("navigation_bar")) rows.push_back(bottomBar = ctx.buildWidget("navigation_bar"));
        else if (c.child("bottom_appbar")) rows.push_back(bottomBar = ctx.buildWidget("bottom_appbar"));
        if (c.child("bottom_sheet")) rows.push_back(ctx.buildWidget("bottom_sheet"));
        column->setBoxChildren(rows);

        auto* background_ = ctx.item<DecoratedBoxItem>("scaffold");
        BoxPaint paint;
        paint.color = background;
        background_->setBoxPaint(paint);
        background_->setClipChildren(true);

        BoxItem* fab = c.child("floating_action_button") ? ctx.buildWidget("floating_action_button") : nullptr;
        // An open drawer covers the frame with a scrim; a tap on the scrim closes it. It slides
        // in from its edge and, once closed, slides back out before it goes.
        auto* frame = ctx.item<ScaffoldFrameItem>("scaffold_frame");
        slideDrawer(ctx, frame);
        const int shown = openDrawer ? openDrawer : closingDrawer;
        std::vector<BoxItem*> over;
        const char* open = shown == 1 ? "drawer" : shown == 2 ? "end_drawer" : nullptr;
        if (open && c.child(open)) {
            auto* scrim = ctx.item<DecoratedBoxItem>("scrim");
            BoxPaint sp2;
            sp2.color = QColor(0, 0, 0, 0x8a);
            scrim->setBoxPaint(sp2);
            scrim->setOnClick(onScrim);
            BoxItem::ParentData whole;
            whole.position.left = whole.position.right = 0.0;
            scrim->setParentData(whole);
            over.push_back(scrim);
            // The start drawer hugs the leading edge, the end drawer the trailing one.
            const bool left = (shown == 1) == (ctx.direction() == TextDirection::Ltr);
            // Its "open" rebuilds the frame; the holder carries the side, as a widget keeps its own parent data.
            auto* drawer = ctx.item<ConstrainedItem>("drawer_holder");
            drawer->setBoxChild(ItemDelegate::followingWidget(ctx, c.child(open)));
            BoxItem::ParentData side;
            (left ? side.position.left : side.position.right) = 0.0;
            drawer->setParentData(side);
            over.push_back(drawer);
        }
        // A drawer that has just opened takes the keyboard focus, so Tab and Escape work in it.
        if (openDrawer && openDrawer != focusedDrawer && !over.empty())
            if (auto buttons = firstButtons({over.back()}); !buttons.empty()) buttons.front()->focusWhenShown();
        focusedDrawer = openDrawer;
        frame->setParts(column, appbar, bottomBar, fab, std::move(over),
                        parseFloatingActionButtonLocation(c.get("floating_action_button_location")), ctx.direction());
        frame->onEscape = onScrim;
        background_->setBoxChild(frame);
        return background_;
    }

    // The app bar's item after a build (null without one).
    QPointer<BoxItem> appbarItem;
    // 0: none, 1: start drawer, 2: end drawer.
    int openDrawer = 0;
    int focusedDrawer = 0;
    std::function<void()> onScrim;

private:
    // Starts the slide when the drawer on screen changes: in over 250 ms, out over 200 ms.
    void slideDrawer(BuildContext& ctx, ScaffoldFrameItem* frame) {
        if (openDrawer == slidTo_) return;
        const bool in = openDrawer != 0;
        if (!in) closingDrawer = slidTo_;
        slidTo_ = openDrawer;
        if (slide_) slide_->stop();
        auto* animation = new QVariantAnimation(frame);
        animation->setStartValue(in ? 0.0 : 1.0);
        animation->setEndValue(in ? 1.0 : 0.0);
        animation->setDuration(in ? 250 : 200);
        animation->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
        QPointer<ScaffoldFrameItem> f = frame;
        QObject::connect(animation, &QVariantAnimation::valueChanged, animation, [f](const QVariant& v) {
            if (f) f->setDrawerProgress(v.toDouble());
        });
        QPointer<ControlWidget> w = &ctx.widget();
        QObject::connect(animation, &QAbstractAnimation::finished, animation, [this, w, in, alive = std::weak_ptr<int>(alive_)] {
            if (alive.expired() || in) return;
            closingDrawer = 0;
            if (w) w->markNeedsBuild();
        });
        frame->setDrawerProgress(in ? 0.0 : 1.0);
        slide_ = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

public:
    // The drawer sliding out after it closed (0: none).
    int closingDrawer = 0;

private:
    int slidTo_ = 0;
    QPointer<QVariantAnimation> slide_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Shared drawer handling of views and pagelets: the methods, the drawers' "open" and the
// "dismiss" event. A drawer's "open" follows what the user and the methods do, so the
// backend sees it change and may set it again.
class DrawerHost {
public:
    // Answers a drawer method; false when `method` is not one.
    bool drawerMethod(const std::string& method, ControlWidget* widget) {
        int want = -1;
        if (method == "show_drawer") want = 1;
        else if (method == "show_end_drawer") want = 2;
        else if (method == "close_drawer") want = -2;
        else if (method == "close_end_drawer") want = -3;
        if (want == -1) return false;
        if (!widget || !widget->isVisible()) return true;  // not on screen
        if (want > 0) openDrawerOf(widget, want);
        else if (scaffold_.openDrawer == -want - 1) closeDrawer(widget);
        widget->markNeedsBuild();
        return true;
    }

protected:
    // Takes the drawers' "open" into the frame; the drawers rebuild the view when they change.
    void syncDrawers(const Control& host, ControlWidget* widget) {
        for (int which : {1, 2}) {
            auto drawer = host.child(which == 1 ? "drawer" : "end_drawer");
            if (!drawer) continue;
            drawer->setNotifyParent(true);
            const bool open = getBool(*drawer, "open", false);
            bool& seen = seenOpen_[which - 1];
            if (open == seen) continue;
            seen = open;
            if (open) scaffold_.openDrawer = which;
            else if (scaffold_.openDrawer == which) closeDrawer(widget, false);
        }
    }

    void openDrawerOf(ControlWidget* widget, int which) {
        if (scaffold_.openDrawer && scaffold_.openDrawer != which) closeDrawer(widget);
        scaffold_.openDrawer = which;
        seenOpen_[which - 1] = true;
        auto c = widget ? widget->control() : nullptr;
        if (auto drawer = c ? c->child(which == 1 ? "drawer" : "end_drawer") : nullptr)
            if (!getBool(*drawer, "open", false)) drawer->updateProperties(Map{{"open", true}});
    }

    // Closes the open drawer: its "open" becomes false (sent unless the backend set it)
    // and it gets "dismiss".
    void closeDrawer(ControlWidget* widget, bool writeOpen = true) {
        auto c = widget ? widget->control() : nullptr;
        const int which = scaffold_.openDrawer;
        if (!which) return;
        scaffold_.openDrawer = 0;
        seenOpen_[which - 1] = false;
        auto drawer = c ? c->child(which == 1 ? "drawer" : "end_drawer") : nullptr;
        if (!drawer) return;
        if (writeOpen) drawer->updateProperties(Map{{"open", false}});
        drawer->triggerEventWithoutSubscribers("dismiss");
    }

    Scaffold scaffold_;
    bool seenOpen_[2] = {false, false};
};

class ViewControl final : public ControlRenderer, private DrawerHost {
public:
    using ControlRenderer::ControlRenderer;
    ~ViewControl() override {
        if (auto c = control(); c && methodListener_) c->removeInvokeMethodListener(methodListener_);
        unlisten();
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& view = ctx.control();
        widget_ = &ctx.widget();
        if (!methodListener_)
            methodListener_ = view->addInvokeMethodListener(
                [this, session = &ctx.session()](const std::string& m, const Value& a, MethodReply r) {
                    if (drawerMethod(m, widget_)) return r.resolve(Value());
                    if (m == "confirm_pop") {
                        if (auto* page = PageState::of(session); page && widget_)
                            if (auto c = widget_->control()) page->answerConfirmPop(*c, a["should_pop"].ifBool() && *a["should_pop"].ifBool());
                    }
                    r.resolve(Value());  // other names are ignored
                });

        // 1. The content column, scrolled when asked to.
        auto* column = ctx.item<FlexItem>("column");
        FlexParams p;
        p.axis = Axis::Vertical;
        p.spacing = getDouble(*view, "spacing", 10.0);
        p.mainAlignment = getEnum<MainAxisAlignment>(*view, "vertical_alignment", MainAxisAlignment::Start);
        p.crossAlignment = getEnum<CrossAxisAlignment>(*view, "horizontal_alignment", CrossAxisAlignment::Start);
        p.direction = ctx.direction();
        column->setParams(p);
        column->setBoxChildren(ctx.buildWidgets("controls"));
        // Under a translucent app bar the content starts below the bar and scrolls under it.
        auto* barInset = ctx.item<PaddingItem>("bar_inset");
        barInset->setBoxChild(column);
        BoxItem* content = barInset;
        if (!view->get("scroll").isNull()) {
            auto* scroll = ctx.item<ScrollItem>("scroll");
            scroll->setAxis(Axis::Vertical);
            scroll->setBoxChild(barInset);
            QObject::disconnect(scrollConnection_);
            std::weak_ptr<Control> weak = view;
            QPointer<ScrollItem> s = scroll;
            const bool reports = view->hasEventHandler("scroll");
            scrollConnection_ = QObject::connect(scroll, &ScrollItem::scrolled, scroll, [weak, s, reports, bar = appbar_](double offset) {
                auto c = weak.lock();
                if (!c || !s) return;
                // A bar blurring the content follows it.
                if (*bar) refreshBackdrops(*bar);
                // The app bar changes its look while content lies scrolled under it.
                if (auto bar = c->child("appbar"); bar && getBool(*bar, "_scrolled_under", false) != (offset > 0))
                    bar->update(Map{{"_scrolled_under", offset > 0}}, true);
                if (reports)
                    c->triggerEvent("scroll", Map{{"t", "update"}, {"p", offset}, {"minse", 0.0}, {"maxse", s->maxExtent()}});
            });
            content = scroll;
        }
        auto* padded = ctx.item<PaddingItem>("padding");
        padded->setPadding(getEdgeInsets(*view, "padding", EdgeInsets::all(10)).value_or(EdgeInsets::all(10)));
        padded->setBoxChild(content);

        // 3-4. The top view also carries the page's overlay and dialogs.
        // The content fills the body; overlay controls keep their own size and position.
        auto* body = ctx.item<StackItem>("body");
        body->setParams(StackParams{});
        BoxItem::ParentData fill;
        fill.position.left = fill.position.top = fill.position.right = fill.position.bottom = 0.0;
        padded->setParentData(fill);
        std::vector<BoxItem*> layers{padded};
        // Banners sit above the content and push it down rather than cover it.
        std::vector<BoxItem*> banners;
        unlisten();
        auto page = view->parent();
        const PageState* pageState = PageState::of(&ctx.session());
        if (page && (pageState ? pageState->isTopView(*view) : isTopView(*page, *view))) {
            auto overlay = page->child("_overlay");
            auto dialogs = page->child("_dialogs");
            if (overlay && dialogs) {
                for (const ControlPtr& holder : {overlay, dialogs}) {
                    listenTo(holder);
                    for (const ControlPtr& c : holder->children("controls"))
                        (holder == dialogs && c->type() == "Banner" ? banners : layers)
                            .push_back(ctx.controlWidget(c, ControlIdKey{c->id()}));
                }
            }
        }
        body->setBoxChildren(layers);
        BoxItem* bodyWithBanners = body;
        if (!banners.empty()) {
            auto* column = ctx.item<FlexItem>("banners_column");
            FlexParams bp;
            bp.axis = Axis::Vertical;
            bp.crossAlignment = CrossAxisAlignment::Stretch;
            column->setParams(bp);
            BoxItem::ParentData rest;
            rest.flex = 1;
            body->setParentData(rest);
            banners.push_back(body);
            column->setBoxChildren(std::move(banners));
            bodyWithBanners = column;
        }

        // 5. The frame.
        const ThemeColors* colors = ctx.themeColors();
        // The scaffold of the theme in effect here (a view may carry a theme of its own).
        QColor background = colors ? ctx.theme().scaffoldBackgroundColor : QColor(Qt::white);
        background = parseColor(view->get("bgcolor"), colors, background);
        ControlWidget* self = widget_;
        scaffold_.onScrim = [this, self] {
            closeDrawer(self);
            if (self) self->markNeedsBuild();
        };
        syncDrawers(*view, self);
        BoxItem* frame = scaffold_.build(ctx, bodyWithBanners, background, barInset);
        *appbar_ = scaffold_.appbarItem;

        // 7. Decorations behind and in front of the whole view.
        auto paintOf = [&](const char* name) -> std::optional<BoxPaint> {
            auto d = getBoxDecoration(*view, name, colors);
            if (!d) return std::nullopt;
            BoxPaint paint;
            if (d->color) paint.color = *d->color;
            if (d->borderRadius) paint.radius = *d->borderRadius;
            paint.circle = d->shape == BoxShape::Circle;
            return paint;
        };
        const auto behind = paintOf("decoration");
        const auto front = paintOf("foreground_decoration");
        if (!behind && !front) return frame;
        auto* decorated = ctx.item<StackItem>("decorations");
        StackParams lp;
        lp.fit = StackFit::Expand;
        decorated->setParams(lp);
        std::vector<BoxItem*> parts;
        if (behind) {
            auto* back = ctx.item<DecoratedBoxItem>("decoration");
            back->setBoxPaint(*behind);
            parts.push_back(back);
        }
        parts.push_back(frame);
        if (front) {
            auto* over = ctx.item<DecoratedBoxItem>("foreground_decoration");
            over->setBoxPaint(*front);
            over->setAcceptedMouseButtons(Qt::NoButton);  // paints only; input goes to the view
            parts.push_back(over);
        }
        decorated->setBoxChildren(parts);
        return decorated;
    }

private:
    static bool isTopView(const Control& page, const Control& view) {
        const auto views = page.children("views");
        return views.empty() || views.back().get() == &view;
    }
    void listenTo(const ControlPtr& c) {
        QPointer<ControlWidget> w = widget_;
        listened_.emplace_back(c, c->addListener([w] {
            if (w) w->markNeedsBuild();
        }));
    }
    void unlisten() {
        for (auto& [weak, id] : listened_)
            if (auto c = weak.lock()) c->removeListener(id);
        listened_.clear();
    }

    QPointer<ControlWidget> widget_;
    ListenerId methodListener_ = 0;
    QMetaObject::Connection scrollConnection_;
    // The app bar's item, shared with the scroll handler.
    std::shared_ptr<QPointer<BoxItem>> appbar_ = std::make_shared<QPointer<BoxItem>>();
    std::vector<std::pair<std::weak_ptr<Control>, ListenerId>> listened_;
};

class PageletControl final : public ControlRenderer, private DrawerHost {
public:
    using ControlRenderer::ControlRenderer;
    ~PageletControl() override {
        if (auto c = control(); c && methodListener_) c->removeInvokeMethodListener(methodListener_);
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& c = ctx.control();
        widget_ = &ctx.widget();
        if (!methodListener_)
            methodListener_ = c->addInvokeMethodListener([this](const std::string& m, const Value&, MethodReply r) {
                if (drawerMethod(m, widget_)) return r.resolve(Value());
                r.reject("Unknown Pagelet method: " + m);
            });
        if (!c->child("content")) return ctx.errorBox("Pagelet.content must be provided and visible");
        BoxItem* body = ctx.buildWidget("content");
        const ThemeColors* colors = ctx.themeColors();
        // The scaffold of the theme in effect here (a pagelet may carry a theme of its own).
        QColor background = colors ? ctx.theme().scaffoldBackgroundColor : QColor(Qt::white);
        background = parseColor(c->get("bgcolor"), colors, background);
        ControlWidget* self = widget_;
        scaffold_.onScrim = [this, self] {
            closeDrawer(self);
            if (self) self->markNeedsBuild();
        };
        syncDrawers(*c, self);
        BoxItem* frame = scaffold_.build(ctx, body, background);
        BoxItem* error = ctx.errorBox("Error displaying Pagelet: height is unbounded.",
                                      "Either set a fixed \"height\" or nest Pagelet inside expanded control or control "
                                      "with a fixed height.");
        auto* measured = ctx.item<BoundedHeightItem>("measured");
        measured->setParts(frame, error, getDouble(*c, "height", std::nullopt));
        return ctx.layoutControl(measured);
    }

private:
    QPointer<ControlWidget> widget_;
    ListenerId methodListener_ = 0;
};

}  // namespace

QM_REGISTER_RENDERER(PageControl);
QM_REGISTER_RENDERER(ViewControl);
QM_REGISTER_RENDERER(PageletControl);

}  // namespace qm

#include "page.moc"
