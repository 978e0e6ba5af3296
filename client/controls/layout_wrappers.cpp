// Single-child wrappers: RotatedBox, Semantics, MergeSemantics, ShaderMask, Shimmer,
// AnimatedSwitcher, AutofillGroup, SelectionArea, TransparentPointer.

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "parsers/control_parsers.h"
#include "parsers/image_filters.h"
#include "parsers/literals.h"
#include "parsers/qt_conversions.h"
#include "render/control_widget.h"
#include "render/items/decorated_box.h"
#include "render/items/paint_support.h"

namespace qm {

namespace {

// ---- rotated box ------------------------------------------------------------------------

// Lays the child out with the axes swapped for odd quarter turns, so the rotation takes
// part in layout instead of only in painting.
class QuarterTurnItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setQuarterTurns(int turns) {
        turns = ((turns % 4) + 4) % 4;
        if (turns == turns_) return;
        turns_ = turns;
        markNeedsLayout();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        BoxItem* child = boxChild();
        if (!child) return c.smallest();
        const bool odd = turns_ % 2 == 1;
        const BoxConstraints inner = odd ? BoxConstraints{c.minHeight, c.maxHeight, c.minWidth, c.maxWidth} : c;
        const QSizeF cs = child->layout(inner);
        child->setTransformOrigin(QQuickItem::TopLeft);
        child->setRotation(90.0 * turns_);
        // Rotating about the top-left corner moves the child out of the box; shift it back.
        const double w = cs.width(), h = cs.height();
        const QPointF at = turns_ == 1 ? QPointF(h, 0) : turns_ == 2 ? QPointF(w, h) : turns_ == 3 ? QPointF(0, w) : QPointF();
        placeChild(child, at);
        return c.constrain(odd ? QSizeF(h, w) : cs);
    }

private:
    int turns_ = 0;
};

class RotatedBoxControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        auto* box = ctx.item<QuarterTurnItem>("rotated");
        box->setQuarterTurns(static_cast<int>(getInt(*ctx.control(), "quarter_turns", 0)));
        box->setBoxChild(ctx.buildWidget("content"));
        return ctx.layoutControl(box);
    }
};

// ---- pass-through wrappers ----------------------------------------------------------------

// The content as it is, or the error box when it is missing.
BoxItem* requiredContent(BuildContext& ctx, const char* missing) {
    BoxItem* content = ctx.buildWidget("content");
    return content ? content : ctx.errorBox(missing);
}

// The annotations become the widget's accessible node (render/accessibility.h), like any
// control's; the box only holds the content.
class SemanticsControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.layoutControl(ctx.errorBox("Semantics.content must be provided and visible"));
        auto* box = ctx.item<BoxItem>("semantics");
        box->setBoxChild(content);
        return ctx.layoutControl(box);
    }
};

class MergeSemanticsControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        BoxItem* content = ctx.buildWidget("content");
        return content ? ctx.layoutControl(content) : nullptr;
    }
};

class AutofillGroupControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    // No wrapper: the group adds nothing to layout.
    BoxItem* build(BuildContext& ctx) override { return requiredContent(ctx, "AutofillGroup control has no content."); }
};

class SelectionAreaControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        return ctx.baseControl(requiredContent(ctx, "SelectionArea.content must be provided and visible"));
    }
};

// Pointer events go to the content and on to what lies below it.
class TransparentPointerItem final : public BoxItem {
    Q_OBJECT
public:
    explicit TransparentPointerItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        setAcceptedMouseButtons(Qt::NoButton);
        setAcceptHoverEvents(false);
    }
};

class TransparentPointerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        auto* box = ctx.item<TransparentPointerItem>("transparent");
        box->setBoxChild(ctx.buildWidget("content"));
        return ctx.layoutControl(box);
    }
};

// ---- masks and shimmer --------------------------------------------------------------------

// The shader is the source and the child the destination. Modulate multiplies every
// premultiplied channel, alpha included, which no QPainter mode does.
void blendShader(QImage& child, const QImage& shader, BlendMode mode) {
    if (mode == BlendMode::Modulate) {
        for (int y = 0; y < child.height(); ++y) {
            auto* d = reinterpret_cast<QRgb*>(child.scanLine(y));
            const auto* s = reinterpret_cast<const QRgb*>(shader.constScanLine(y));
            for (int x = 0; x < child.width(); ++x) {
                const auto mul = [](int a, int b) { return (a * b + 127) / 255; };
                d[x] = qRgba(mul(qRed(d[x]), qRed(s[x])), mul(qGreen(d[x]), qGreen(s[x])), mul(qBlue(d[x]), qBlue(s[x])),
                             mul(qAlpha(d[x]), qAlpha(s[x])));
            }
        }
        return;
    }
    QPainter p(&child);
    p.setCompositionMode(toCompositionMode(mode));
    p.drawImage(QPointF(0, 0), shader);
}

// Draws the child through `gradient` laid over `shaderRect` with `mode`, clipped to `radius`.
void paintThroughGradient(QPainter& p, const QImage& child, QSizeF size, const Gradient& gradient, const QRectF& shaderRect,
                          BlendMode mode, const BorderRadius& radius) {
    const qreal dpr = child.devicePixelRatio();
    QImage layer = child.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    QImage shader(layer.size(), QImage::Format_ARGB32_Premultiplied);
    shader.setDevicePixelRatio(dpr);
    shader.fill(Qt::transparent);
    {
        QPainter sp(&shader);
        sp.fillRect(QRectF(QPointF(0, 0), size), gradient.toBrush(shaderRect));
    }
    blendShader(layer, shader, mode);
    const QRectF box(QPointF(0, 0), size);
    if (!radius.isZero()) p.setClipPath(roundedPath(box, radius));
    p.drawImage(box, layer);
}

class ShaderMaskControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const auto gradient = getGradient(c, "shader", ctx.themeColors());
        if (!gradient) return ctx.layoutControl(ctx.errorBox("ShaderMask.shader must be provided"));
        const BlendMode mode = getBlendMode(c, "blend_mode", BlendMode::Modulate).value_or(BlendMode::Modulate);
        const BorderRadius radius = getBorderRadius(c, "border_radius").value_or(BorderRadius{});
        auto* layer = ctx.item<EffectLayerItem>("mask");
        layer->setEffect([g = *gradient, mode, radius](QPainter& p, const QImage& child, QSizeF size) {
            // The shader is created for the content's bounds.
            paintThroughGradient(p, child, size, g, QRectF(QPointF(0, 0), size), mode, radius);
        });
        layer->setBoxChild(ctx.buildWidget("content"));
        layer->refresh();
        return ctx.layoutControl(layer);
    }
};

enum class SweepDirection { Ltr, Rtl, Ttb, Btt };

// Where the shimmer's gradient lies at `percent` of a sweep: three boxes long, travelling
// from one box before the content to one box past it.
QRectF shimmerRect(QSizeF size, SweepDirection dir, double percent) {
    const double w = size.width(), h = size.height();
    const auto lerp = [percent](double a, double b) { return a + (b - a) * percent; };
    double dx = 0, dy = 0;
    switch (dir) {
    case SweepDirection::Ltr: dx = lerp(-w, w); break;
    case SweepDirection::Rtl: dx = lerp(w, -w); break;
    case SweepDirection::Ttb: dy = lerp(-h, h); break;
    case SweepDirection::Btt: dy = lerp(h, -h); break;
    }
    return QRectF(dx - w, dy - h, 3 * w, 3 * h);
}

class ShimmerControl final : public ControlRenderer {
public:
    ShimmerControl(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control) {
        ticker_.setInterval(16);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
    }

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.layoutControl(ctx.errorBox("Shimmer.content must be specified"));
        const std::string dir = asciiLower(getString(c, "direction", "ltr"));
        direction_ = dir == "rtl" ? SweepDirection::Rtl : dir == "ttb" ? SweepDirection::Ttb
                   : dir == "btt" ? SweepDirection::Btt : SweepDirection::Ltr;
        const bool vertical = direction_ == SweepDirection::Ttb || direction_ == SweepDirection::Btt;
        std::optional<Gradient> gradient = getGradient(c, "gradient", ctx.themeColors());
        if (!gradient) {
            const auto base = getColor(c, "base_color", ctx.themeColors());
            const auto highlight = getColor(c, "highlight_color", ctx.themeColors());
            if (!base || !highlight)
                return ctx.layoutControl(ctx.errorBox("Shimmer requires either gradient or base/highlight colors"));
            // The content's shape in the base colour, with a highlight band in the middle of the sweep.
            Gradient g;
            g.colors = {*base, *base, *highlight, *base, *base};
            g.stops = {0.0, 0.35, 0.5, 0.65, 1.0};
            g.begin = Alignment::topLeft;
            g.end = vertical ? Alignment::bottomCenter : Alignment::centerRight;
            gradient = g;
        }
        state_->gradient = *gradient;
        state_->direction = direction_;
        periodMs_ = std::max<std::int64_t>(1, getDuration(c, "period", Duration::fromMillis(1500))->millis());
        loops_ = std::max<std::int64_t>(0, getInt(c, "loop", 0));
        layer_ = ctx.item<EffectLayerItem>("shimmer");
        layer_->setEffect([state = state_](QPainter& p, const QImage& child, QSizeF size) {
            // Source-atop: the gradient takes the content's shape and replaces its colours.
            paintThroughGradient(p, child, size, state->gradient, shimmerRect(size, state->direction, state->percent),
                                 BlendMode::SrcATop, BorderRadius{});
        });
        layer_->setBoxChild(content);
        layer_->refresh();
        // A disabled shimmer stands still.
        if (c.disabled()) {
            ticker_.stop();
        } else if (!ticker_.isActive() && !finished_) {
            clock_.start();
            ticker_.start();
        }
        return ctx.layoutControl(layer_);
    }

private:
    void tick() {
        if (!layer_) return ticker_.stop();
        const double cycles = static_cast<double>(clock_.elapsed()) / static_cast<double>(periodMs_);
        if (loops_ > 0 && cycles >= static_cast<double>(loops_)) {
            ticker_.stop();
            finished_ = true;
            state_->percent = 1.0;
        } else {
            state_->percent = cycles - std::floor(cycles);
        }
        layer_->recomposite();
    }

    QTimer ticker_;
    QElapsedTimer clock_;
    // What the layer's effect reads; shared so the layer never points into a gone renderer.
    struct State {
        Gradient gradient;
        SweepDirection direction = SweepDirection::Ltr;
        double percent = 0.0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    QPointer<EffectLayerItem> layer_;
    SweepDirection direction_ = SweepDirection::Ltr;
    std::int64_t periodMs_ = 1500;
    std::int64_t loops_ = 0;
    bool finished_ = false;
};

// ---- animated switcher ------------------------------------------------------------------

enum class SwitchTransition { Fade, Scale, Rotation };

// Sets up `p` for a picture of `size` at `t` of a transition (0 gone, 1 in place).
void transformFor(QPainter& p, SwitchTransition kind, double t, QSizeF size) {
    const QPointF c(size.width() / 2, size.height() / 2);
    switch (kind) {
    case SwitchTransition::Fade: p.setOpacity(std::clamp(t, 0.0, 1.0)); break;
    case SwitchTransition::Scale:
        p.translate(c);
        p.scale(t, t);
        p.translate(-c);
        break;
    case SwitchTransition::Rotation:
        p.translate(c);
        p.rotate(360.0 * t);
        p.translate(-c);
        break;
    }
}

// The new content comes in with the transition; the old one, kept as a picture taken
// before the change, goes out with the reverse transition over the reverse duration.
class AnimatedSwitcherControl final : public ControlRenderer {
public:
    AnimatedSwitcherControl(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control) {
        // A reversed animation: the controller runs back from 1 to 0 through the out curve.
        QObject::connect(&out_, &QVariantAnimation::valueChanged, [this](const QVariant& v) {
            outgoing_->t = outCurve_.valueForProgress(1.0 - v.toDouble());
            if (layer_) layer_->recomposite();
        });
        QObject::connect(&out_, &QVariantAnimation::finished, [this] {
            outgoing_->image = QImage();
            if (layer_) layer_->recomposite();
        });
        QObject::connect(&in_, &QVariantAnimation::valueChanged, [this](const QVariant& v) { applyIn(v.toDouble()); });
    }

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        // Any change of the content comes back here, so every build plays the transition; the
        // content's own widget is then rebuilt from here, since its notifications come to us.
        BoxItem* content = ctx.buildWidget("content", {}, true);
        if (!content) return ctx.layoutControl(ctx.errorBox("AnimatedSwitcher.content must be provided and visible"));
        if (auto* widget = qobject_cast<ControlWidget*>(content); widget && built_) widget->rebuild();
        const int inMs = std::max<int>(0, static_cast<int>(getDuration(c, "duration", Duration::fromMillis(1000))->millis()));
        const int outMs = std::max<int>(0, static_cast<int>(getDuration(c, "reverse_duration", Duration::fromMillis(1000))->millis()));
        const std::string transition = asciiLower(getString(c, "transition", "fade"));
        kind_ = transition == "scale" ? SwitchTransition::Scale
              : transition == "rotation" ? SwitchTransition::Rotation : SwitchTransition::Fade;
        outgoing_->kind = kind_;

        layer_ = ctx.item<EffectLayerItem>("switcher");
        layer_->setReplacesChild(false);
        layer_->setEffect([state = outgoing_](QPainter& p, const QImage&, QSizeF size) {
            const QImage& old = state->image;
            if (old.isNull()) return;
            transformFor(p, state->kind, state->t, size);
            const QSizeF own = QSizeF(old.size()) / old.devicePixelRatio();
            // The old picture stays centred on the new box.
            p.drawImage(QPointF((size.width() - own.width()) / 2, (size.height() - own.height()) / 2), old);
        });
        // The last picture of the content is the old content now going out.
        if (built_ && layer_->hasImage() && outMs > 0) {
            outgoing_->image = layer_->childImage();
            out_.stop();
            out_.setStartValue(0.0);
            out_.setEndValue(1.0);
            out_.setDuration(outMs);
            outCurve_ = getCurve(c, "switch_out_curve", Curve()).value_or(Curve()).toEasingCurve();
            outgoing_->t = 1.0;
            out_.start();
        }
        incoming_ = content;
        layer_->setBoxChild(content);
        layer_->refresh();
        in_.stop();
        if (built_ && inMs > 0) {
            in_.setStartValue(0.0);
            in_.setEndValue(1.0);
            in_.setDuration(inMs);
            in_.setEasingCurve(getCurve(c, "switch_in_curve", Curve()).value_or(Curve()).toEasingCurve());
            applyIn(0.0);
            in_.start();
        } else {
            applyIn(1.0);
        }
        built_ = true;
        return ctx.layoutControl(layer_);
    }

private:
    void applyIn(double t) {
        if (!incoming_) return;
        incoming_->setTransformOrigin(QQuickItem::Center);
        incoming_->setOpacity(kind_ == SwitchTransition::Fade ? t : 1.0);
        incoming_->setScale(kind_ == SwitchTransition::Scale ? t : 1.0);
        incoming_->setRotation(kind_ == SwitchTransition::Rotation ? 360.0 * t : 0.0);
    }

    QPointer<EffectLayerItem> layer_;
    QPointer<BoxItem> incoming_;
    QVariantAnimation in_, out_;
    // The outgoing picture as the layer's effect draws it.
    struct Outgoing {
        QImage image;
        SwitchTransition kind = SwitchTransition::Fade;
        double t = 0.0;
    };
    std::shared_ptr<Outgoing> outgoing_ = std::make_shared<Outgoing>();
    QEasingCurve outCurve_;
    SwitchTransition kind_ = SwitchTransition::Fade;
    bool built_ = false;
};

}  // namespace

QM_REGISTER_RENDERER(RotatedBoxControl);
QM_REGISTER_RENDERER(SemanticsControl);
QM_REGISTER_RENDERER(MergeSemanticsControl);
QM_REGISTER_RENDERER(ShaderMaskControl);
QM_REGISTER_RENDERER(ShimmerControl);
QM_REGISTER_RENDERER(AnimatedSwitcherControl);
QM_REGISTER_RENDERER(AutofillGroupControl);
QM_REGISTER_RENDERER(SelectionAreaControl);
QM_REGISTER_RENDERER(TransparentPointerControl);

}  // namespace qm

#include "layout_wrappers.moc"
