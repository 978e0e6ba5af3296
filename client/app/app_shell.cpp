/*
 * Puts one session on screen and keeps its backend informed about the space it has. RuvoApp
 * creates the backend, then the render session and the control root, and swaps the root's page
 * when a backend notification brings a different one. Window and size signals meet in
 * scheduleCheck(), which reads the metrics on a later loop turn and hands them to PageMedia to be
 * compared with the backend's values. The rest serves renderers: subscriptions to single backend
 * values, and simple page and view renderers for when the builtin registry has none.
 */
#include "app/app_shell.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include "parsers/color.h"
#include "protocol/debug.h"
#include "render/items/layout_items.h"
#include "render/items/paint_items.h"

namespace qm {

// ---- media -----------------------------------------------------------------------------

void PageMedia::check(const WindowMetrics& metrics) {
    auto backend = backend_.lock();
    if (!backend || backend->disposed()) return;
    const ControlPtr target = target_.lock();
    // 1. Before the first size every value is reported, so the backend starts complete.
    const bool sized = sized_;
    // 2.
    if (!sized || metrics.brightness != backend->platformBrightness()) backend->updateBrightness(metrics.brightness);
    // 3.
    const Map media = metrics.media.toMap();
    if (!sized || !(media == backend->media())) backend->updateMedia(media, target);
    // 4. The first size goes out at once; later ones after a quiet spell.
    const auto [w, h] = backend->pageSize();
    if (sized && metrics.size.width() == w && metrics.size.height() == h) return;
    // An empty size is not reported and leaves sized_ as it was. Before the first real size,
    // brightness and media therefore go out again at the next check.
    if (metrics.size.isEmpty()) return;
    if (sized) {
        std::weak_ptr<RuvoBackend> weak = backend_;
        std::weak_ptr<Control> weakTarget = target_;
        const QSizeF size = metrics.size;
        // The wait can outlast the session, so the callback holds weak references and tests
        // disposed() again when it runs. The size is copied, as `metrics` is gone by then.
        debouncer_.start(debounce_, [weak, weakTarget, size] {
            if (auto b = weak.lock(); b && !b->disposed()) b->updatePageSize(size.width(), size.height(), weakTarget.lock());
        });
    } else {
        sized_ = true;
        backend->updatePageSize(metrics.size.width(), metrics.size.height(), target);
    }
}

// ---- store -----------------------------------------------------------------------------

RuvoStoreMixin::~RuvoStoreMixin() {
    // The callbacks may refer to the subscriber, so they must not stay registered after it. With
    // the backend already gone there is nothing to remove.
    if (auto b = backend_.lock())
        for (auto id : listeners_) b->removeListener(id);
}

PageSizeViewModel RuvoStoreMixin::pageSizeOf(const RuvoBackend& backend) {
    return PageSizeViewModel{backend.pageSize(), RuvoBackend::breakpoints()};
}

// The platform at the time of the call is only the baseline: `onChange` is not run for it, so a
// caller reads the first value itself. Without a backend nothing is subscribed.
void RuvoStoreMixin::withPagePlatform(std::function<void(const std::string&)> onChange) {
    auto b = backend_.lock();
    if (!b) return;
    auto last = std::make_shared<std::string>(b->platform());
    // The backend keeps this listener, so a strong reference in it would keep the backend alive
    // through its own list.
    std::weak_ptr<RuvoBackend> weak = b;
    listeners_.push_back(b->addListener([weak, last, onChange] {
        auto b = weak.lock();
        if (!b || b->platform() == *last) return;
        *last = b->platform();
        // The new value is stored before the call, so a notification raised from inside `onChange`
        // does not report the same change twice.
        onChange(*last);
    }));
}

// Works like withPagePlatform(), comparing size and breakpoints together. From 800x600, a
// notification that leaves the size alone is dropped, while one that makes it 900x600 calls
// `onChange` once.
void RuvoStoreMixin::withPageSize(std::function<void(const PageSizeViewModel&)> onChange) {
    auto b = backend_.lock();
    if (!b) return;
    auto last = std::make_shared<PageSizeViewModel>(pageSizeOf(*b));
    std::weak_ptr<RuvoBackend> weak = b;
    listeners_.push_back(b->addListener([weak, last, onChange] {
        auto b = weak.lock();
        if (!b) return;
        PageSizeViewModel now = pageSizeOf(*b);
        if (now == *last) return;
        *last = std::move(now);
        onChange(*last);
    }));
}

// ---- page fallback ----------------------------------------------------------------------

namespace {

class FallbackViewRenderer final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        auto* box = ctx.item<DecoratedBoxItem>("box");
        BoxPaint paint;
        // A missing colour, or one that does not parse, gives white whatever the theme is.
        paint.color = parseColor(c.get("bgcolor"), ctx.themeColors(), std::optional<QColor>()).value_or(QColor(Qt::white));
        box->setBoxPaint(paint);
        box->setPadding(EdgeInsets::all(10));
        auto* column = ctx.item<FlexItem>("column");
        FlexParams params;
        params.axis = Axis::Vertical;
        params.spacing = 10;
        column->setParams(params);
        column->setBoxChildren(ctx.buildWidgets("controls"));
        box->setBoxChild(column);
        return box;
    }
};

class FallbackPageRenderer final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& page = ctx.control();
        // Without a router, the page's own route is the first one reported.
        if (auto backend = page->backendOrNull(); backend && backend->route().empty() && !routeReported_) {
            // Set before posting, so that rebuilding the page does not post a second report.
            routeReported_ = true;
            const Value& route = page->get("route");
            const std::string initial = route.ifString() && !route.ifString()->empty() ? *route.ifString() : "/";
            std::weak_ptr<RuvoBackend> weak = backend;
            // Posted rather than called, so the route does not change in the middle of a build.
            // The route is tested again later because another report may have come first.
            postToLoop([weak, initial] {
                if (auto b = weak.lock(); b && !b->disposed() && b->route().empty()) b->onRouteUpdated(initial);
            });
        }
        const auto views = page->children("views");
        if (views.empty()) return ctx.item<DecoratedBoxItem>("empty");
        // The last view is the one on top. Its id is in the key, so another view taking its place
        // is told apart from it.
        return ctx.controlWidget(views.back(), ControlIdKey{views.back()->id()});
    }

private:
    bool routeReported_ = false;
};

bool hasBuiltinRenderer(const std::string& type) {
    const auto name = RuvoCoreExtension::rendererNameFor(type);
    return !name.empty() && BuiltinRegistry::instance().renderer(name) != nullptr;
}

}  // namespace

// Null means the control is not served here. The registry is asked on every call, so a builtin
// renderer takes precedence as soon as it is registered.
std::unique_ptr<ControlRenderer> ShellFallbackExtension::createWidget(const WidgetKey& key, const ControlPtr& control) {
    if (!control) return nullptr;
    const std::string& type = control->type();
    if ((type == "Page" || type == "page") && !hasBuiltinRenderer("Page"))
        return std::make_unique<FallbackPageRenderer>(key, control);
    if (type == "View" && !hasBuiltinRenderer("View")) return std::make_unique<FallbackViewRenderer>(key, control);
    if (type == "RuvoApp" && !hasBuiltinRenderer("RuvoApp")) return createRuvoAppControl(key, control);
    return nullptr;
}

// ---- RuvoApp --------------------------------------------------------------------------

namespace {
ExtensionList withFallback(ExtensionList extensions) {
    extensions.push_back(std::make_shared<ShellFallbackExtension>());
    return extensions;
}
}  // namespace

RuvoApp::RuvoApp(RuvoAppOptions options, QQuickItem* parent)
    : QObject(nullptr),  // owned by whoever made it, not by the item it shows in
      backend_(RuvoBackend::create(std::move(options.backend))),
      session_(std::make_unique<RenderSession>(makeExtensionList(withFallback(std::move(options.extensions))))),
      media_(backend_),
      adjustMetrics_(std::move(options.adjustMetrics)) {
    // Runs before the page is shown and before this object listens, so the caller can set up the
    // backend first. The RuvoApp itself is still being constructed at this point.
    if (options.onBackendCreated) options.onBackendCreated(backend_);
    session_->openUrl = [](const Value&) {};
    root_ = new ControlRoot(session_.get(), parent);
    QPointer<RuvoApp> self(this);
    backendListener_ = backend_->addListener([self] {
        if (self) self->showPage();
    });
    // The listener tells only of later changes, so a page the backend already has is shown here.
    showPage();
    QObject::connect(parent, &QQuickItem::widthChanged, this, &RuvoApp::scheduleCheck);
    QObject::connect(parent, &QQuickItem::heightChanged, this, &RuvoApp::scheduleCheck);
    auto watchWindow = [this](QQuickWindow* window) {
        if (!window) return;
        QObject::connect(window, &QQuickWindow::screenChanged, this, &RuvoApp::scheduleCheck, Qt::UniqueConnection);
        QObject::connect(window, &QQuickWindow::afterAnimating, this, [this] {
            // A change of pixel ratio alone comes with no size signal.
            QQuickWindow* w = root_ ? root_->window() : nullptr;
            // A ratio not reported yet reads as 0, which differs from any real one and so leads to
            // a check. A move from a 1.0 to a 2.0 screen is caught the same way.
            if (w && w->effectiveDevicePixelRatio() != backend_->media().get("device_pixel_ratio").toDouble().value_or(0))
                scheduleCheck();
        });
    };
    watchWindow(parent->window());
    // The parent may enter a window only later, or leave it, in which case `w` is null and
    // watchWindow ignores it.
    QObject::connect(parent, &QQuickItem::windowChanged, this, [this, watchWindow](QQuickWindow* w) {
        watchWindow(w);
        scheduleCheck();
    });
    scheduleCheck();
}

// The listener goes first, so nothing below can call showPage(). The root holds a plain pointer to
// the session and must be deleted while that still exists; root_ is null if the parent item has
// already deleted it.
RuvoApp::~RuvoApp() {
    backend_->removeListener(backendListener_);
    if (root_) {
        root_->setControl(nullptr);
        delete root_.data();
    }
    backend_->dispose();
}

void RuvoApp::showPage() {
    const ControlPtr& page = backend_->page();
    // Backend notifications come for other reasons too. Comparing the control objects keeps the
    // root from being given the same page again.
    if (!root_ || shownPage_.lock() == page) return;
    shownPage_ = page;
    // Renderers reach the page through the session (its platform, for adaptive controls).
    session_->page = page;
    media_.setTarget(page);
    root_->setControl(page);
}

void RuvoApp::scheduleCheck() {
    // Calls made before the timer fires share one read: a resize that changes both width and
    // height leads to a single check.
    if (checkScheduled_) return;
    checkScheduled_ = true;
    // After the frame: the metrics are read once the window has laid itself out.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so a change that the check itself causes can schedule another
        // one.
        checkScheduled_ = false;
        media_.check(readMetrics());
    });
}

WindowMetrics RuvoApp::readMetrics() const {
    WindowMetrics m;
    QQuickItem* space = root_ ? root_->parentItem() : nullptr;
    QQuickWindow* window = root_ ? root_->window() : nullptr;
    if (!space || !window) return m;
    // The size is that of the parent item, not of the window, so an embedded app sees only its own
    // space.
    m.size = space->size();
    m.media.devicePixelRatio = window->effectiveDevicePixelRatio();
    // A square space counts as landscape: 400x800 is portrait, 600x600 is not.
    m.media.orientation = m.size.height() > m.size.width() ? PageOrientation::portrait : PageOrientation::landscape;
    const QString timeFormat = QLocale::system().timeFormat(QLocale::ShortFormat);
    // Qt marks a 12-hour format with AP or ap, so "h:mm AP" contains an "a" and "HH:mm" does not.
    m.media.alwaysUse24HourFormat = !timeFormat.contains(QLatin1Char('a'), Qt::CaseInsensitive);
    m.brightness = QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? PlatformBrightness::dark
                                                                                          : PlatformBrightness::light;
    // Runs last, so its changes win over what was read above.
    if (adjustMetrics_) adjustMetrics_(m);
    return m;
}

}  // namespace qm
