// Screenshot: shows its content and captures it as PNG bytes on request.

#include <QBuffer>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTimer>

#include <cmath>

#include "parsers/animation.h"
#include "render/control_widget.h"

namespace qm {

namespace {

class ScreenshotControl final : public ControlRenderer {
public:
    ScreenshotControl(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control) {
        methods_ = control->addInvokeMethodListener([this](const std::string& method, const Value& args, MethodReply reply) {
            if (method != "capture") return reply.reject("Unknown Screenshot method: " + method);
            const Map* a = args.ifMap();
            const Value none;
            const int delay = static_cast<int>(
                parseDuration(a ? a->get("delay") : none, Duration::fromMillis(20)).value_or(Duration::fromMillis(20)).millis());
            const std::optional<double> ratio = (a ? a->get("pixel_ratio") : none).toDouble();
            QPointer<BoxItem> target = content_;
            // 1. The delay, then the next turn of the event loop, so the content has drawn.
            QTimer::singleShot(std::max(0, delay), [target, ratio, reply] {
                QTimer::singleShot(0, [target, ratio, reply] { capture(target, ratio, reply); });
            });
        });
    }
    ~ScreenshotControl() override {
        if (auto c = control()) c->removeInvokeMethodListener(methods_);
    }

    BoxItem* build(BuildContext& ctx) override {
        BoxItem* content = ctx.buildWidget("content");
        content_ = content;
        if (!content) return ctx.baseControl(ctx.item<BoxItem>("empty"));
        // Captured even while scrolled out of view.
        content->setDrawnOutOfView(true);
        return ctx.baseControl(content);
    }

private:
    // 2-4. Null when the content is not on screen; else its pixels at the pixel ratio
    // (given, else the window's), as PNG.
    static void capture(QPointer<BoxItem> target, std::optional<double> ratio, MethodReply reply) {
        if (!target || !target->window() || !target->isVisible() || target->width() <= 0 || target->height() <= 0)
            return reply.resolve(Value());
        const double r = ratio.value_or(target->window()->effectiveDevicePixelRatio());
        const QSize px(static_cast<int>(std::ceil(target->width() * r)), static_cast<int>(std::ceil(target->height() * r)));
        QSharedPointer<QQuickItemGrabResult> grab = target->grabToImage(px);
        if (!grab) return reply.resolve(Value());
        QQuickItemGrabResult* raw = grab.data();
        // The connection holds the result until it is ready.
        QObject::connect(raw, &QQuickItemGrabResult::ready, raw, [grab, reply]() mutable {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            grab->image().save(&buffer, "PNG");
            reply.resolve(Value(Bytes(png.begin(), png.end())));
            grab.reset();
        });
    }

    ListenerId methods_ = 0;
    QPointer<BoxItem> content_;
};

}  // namespace

QM_REGISTER_RENDERER(ScreenshotControl);

}  // namespace qm
