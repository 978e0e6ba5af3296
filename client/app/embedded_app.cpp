// The "RuvoApp" control: a second, independent session shown inside a page.

#include <QPointer>

#include <cmath>

#include "app/app_shell.h"
#include "app/startup.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "protocol/debug.h"

namespace qm {

namespace {

std::string text(const Control& c, std::string_view name, std::string fallback = {}) {
    const std::string* s = c.get(name).ifString();
    return s ? *s : fallback;
}

// Holds the nested app and gives it all the space it is offered.
class EmbeddedAppItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    ~EmbeddedAppItem() override { stop(); }

    // (Re)starts the nested session when the address changes.
    void update(const ControlPtr& control, const ExtensionList& extensions) {
        control_ = control;
        const std::string url = text(*control, "url", "");
        const std::string address = url.empty() ? "embedded:" + std::to_string(control->id()) : url;
        if (app_ && address == address_) return;
        stop();
        address_ = address;
        start(control, extensions);
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const double w = std::isfinite(c.maxWidth) ? c.maxWidth : c.minWidth;
        const double h = std::isfinite(c.maxHeight) ? c.maxHeight : c.minHeight;
        return QSizeF(w, h);
    }

private:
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
        if (address_.rfind("vanebridge://", 0) == 0 && state.embeddedBridgeFactory) {
            bridge_ = state.embeddedBridgeFactory();
            b.channelBuilder = bridge_->channelBuilder;
            b.dataChannelFactory = bridge_->dataChannelFactory;
            control->triggerEvent("connect", Value(bridge_->port));
        }
        // 2. What the nested app sees of its space.
        std::weak_ptr<Control> weak = control;
        options.adjustMetrics = [weak](WindowMetrics& m) {
            auto c = weak.lock();
            if (!c) return;
            if (auto padding = parseEdgeInsets(c->get("media_padding"))) {
                m.media.padding = PagePadding{padding->top, padding->right, padding->bottom, padding->left};
                m.media.viewPadding = m.media.padding;
            }
            if (const std::string* brightness = c->get("platform_brightness").ifString()) {
                const QString v = QString::fromStdString(*brightness).toLower();
                if (v == "dark") m.brightness = PlatformBrightness::dark;
                if (v == "light") m.brightness = PlatformBrightness::light;
            }
        };
        options.extensions = extensions;
        QPointer<EmbeddedAppItem> self(this);
        options.onBackendCreated = [self](const std::shared_ptr<RuvoBackend>& backend) {
            if (self) self->nested_ = backend;
        };
        app_ = std::make_unique<RuvoApp>(std::move(options), this);
        // 3. The method the host calls on the embedded app.
        methodListener_ = control->addInvokeMethodListener([self](const std::string& method, const Value& args,
                                                                  MethodReply reply) {
            if (method != "wait_idle") throw ControlError("Unknown RuvoApp method: " + method);
            auto backend = self ? self->nested_.lock() : nullptr;
            if (!backend || backend->disposed()) {
                reply.resolve(Value(Map{{"status", "error"}, {"error", "The embedded app isn't running."}}));
                return;
            }
            const Map* a = args.ifMap();
            const std::int64_t idle = a ? parseInt(a->get("idle_ms"), 300) : 300;
            const std::int64_t timeout = a ? parseInt(a->get("timeout_ms"), 30000) : 30000;
            backend->waitIdle(idle, timeout, [reply](Map result) { reply.resolve(Value(std::move(result))); });
        });
    }

    void stop() {
        if (auto c = control_.lock(); c && methodListener_) c->removeInvokeMethodListener(methodListener_);
        methodListener_ = 0;
        app_.reset();
        if (bridge_ && bridge_->dispose) bridge_->dispose();
        bridge_.reset();
    }

    std::weak_ptr<Control> control_;
    std::string address_;
    std::unique_ptr<RuvoApp> app_;
    std::weak_ptr<RuvoBackend> nested_;
    std::shared_ptr<Observable<std::string>> errors_;
    std::optional<EmbeddedVaneBridge> bridge_;
    ListenerId methodListener_ = 0;
};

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
