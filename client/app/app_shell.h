#pragma once
// The app shell: one session's backend and the rendered page, plus the reports of
// the window's size, media and brightness to that backend.

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/backend.h"
#include "core/event_loop.h"
#include "protocol/bodies.h"
#include "render/control_widget.h"

class QQuickItem;
class QQuickWindow;

namespace qm {

// The page size with the breakpoints renderers compare it to.
struct PageSizeViewModel {
    std::pair<double, double> size{0, 0};
    std::vector<std::pair<std::string, int>> breakpoints;
    bool operator==(const PageSizeViewModel&) const = default;
};

// What the window shows after a frame.
struct WindowMetrics {
    QSizeF size;
    PageMediaData media;
    PlatformBrightness brightness = PlatformBrightness::light;
};

// Reports the window's metrics: the first size at once, later sizes after 100 ms
// of quiet; media and brightness whenever they differ from the backend's.
class PageMedia {
public:
    explicit PageMedia(std::weak_ptr<RuvoBackend> backend, std::chrono::milliseconds debounce = std::chrono::milliseconds(100))
        : backend_(std::move(backend)), debounce_(debounce) {}
    // The control the updates are addressed to (the page when unset).
    void setTarget(std::weak_ptr<Control> target) { target_ = std::move(target); }
    // Called after each frame in which the metrics may have changed.
    void check(const WindowMetrics& metrics);
    bool sized() const { return sized_; }

private:
    std::weak_ptr<RuvoBackend> backend_;
    std::weak_ptr<Control> target_;
    std::chrono::milliseconds debounce_;
    LoopTimer debouncer_;
    bool sized_ = false;
};

// Renderers' subscriptions to single backend values: the callback runs only when
// that value changes. Returns an id for unsubscribe().
class RuvoStoreMixin {
public:
    explicit RuvoStoreMixin(std::weak_ptr<RuvoBackend> backend) : backend_(std::move(backend)) {}
    ~RuvoStoreMixin();
    RuvoStoreMixin(const RuvoStoreMixin&) = delete;
    RuvoStoreMixin& operator=(const RuvoStoreMixin&) = delete;

    void withPagePlatform(std::function<void(const std::string&)> onChange);
    void withPageSize(std::function<void(const PageSizeViewModel&)> onChange);
    static PageSizeViewModel pageSizeOf(const RuvoBackend& backend);

private:
    std::weak_ptr<RuvoBackend> backend_;
    std::vector<ListenerId> listeners_;
};

// The "RuvoApp" control's renderer: an embedded session (see embedded_app.cpp).
std::unique_ptr<ControlRenderer> createRuvoAppControl(const WidgetKey& key, const ControlPtr& control);

// Renders the page and view controls while no dedicated renderer serves them:
// the last view's controls in a padded column on the view's background. Also
// serves "RuvoApp" (an embedded app) while the core table names no renderer for it.
class ShellFallbackExtension final : public RuvoExtension {
public:
    std::unique_ptr<ControlRenderer> createWidget(const WidgetKey& key, const ControlPtr& control) override;
    std::shared_ptr<RuvoService> createService(const ControlPtr&) override { return nullptr; }
    std::optional<IconData> createIconData(std::int64_t) override { return std::nullopt; }
};

struct RuvoAppOptions {
    RuvoBackendOptions backend;
    ExtensionList extensions;
    std::function<void(const std::shared_ptr<RuvoBackend>&)> onBackendCreated;
    // Lets an embedding control change what the nested app sees (padding, brightness).
    std::function<void(WindowMetrics&)> adjustMetrics;
};

// One session on screen: creates the backend, shows its page filling `parent`,
// and reports the metrics of the space it is given. The backend is disposed with the app.
class RuvoApp final : public QObject {
    Q_OBJECT
public:
    RuvoApp(RuvoAppOptions options, QQuickItem* parent);
    ~RuvoApp() override;

    const std::shared_ptr<RuvoBackend>& backend() const { return backend_; }
    RenderSession& session() { return *session_; }
    ControlRoot* root() const { return root_; }
    // Reports the metrics again after the next frame, e.g. when what adjustMetrics
    // does has changed.
    void scheduleCheck();

private:
    void showPage();
    WindowMetrics readMetrics() const;

    std::shared_ptr<RuvoBackend> backend_;
    std::unique_ptr<RenderSession> session_;
    QPointer<ControlRoot> root_;
    std::weak_ptr<Control> shownPage_;
    PageMedia media_;
    std::function<void(WindowMetrics&)> adjustMetrics_;
    ListenerId backendListener_ = 0;
    bool checkScheduled_ = false;
};

}  // namespace qm
