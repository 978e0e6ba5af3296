// Single-child wrappers: RotatedBox, Semantics, MergeSemantics, ShaderMask, Shimmer,
// AnimatedSwitcher, AutofillGroup, SelectionArea, TransparentPointer.

#include <QElapsedTimer>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "controls/layout_painted.h"
#include "parsers/control_parsers.h"
#include "render/control_widget.h"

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

// Assistive technologies read the annotations from the item's accessible name and description.
class SemanticsControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.layoutControl(ctx.errorBox("Semantics.content must be provided and visible"));
        auto* box = ctx.item<BoxItem>("semantics");
        box->setObjectName(QString::fromStdString(getString(c, "label")));
        box->setProperty("semanticsHint", QString::fromStdString(getString(c, "hint")));
        box->setProperty("semanticsValue", QString::fromStdString(getString(c, "value")));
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

// Draws a gradient over its child, clipped to rounded corners. The blend with the child is
// done by painting the gradient on top at its own alpha.
class GradientOverlayItem : public BoxItem {
    Q_OBJECT
public:
    enum class Direction { Ltr, Rtl, Ttb, Btt };
    explicit GradientOverlayItem(QQuickItem* parent = nullptr) : BoxItem(parent), overlay_(new Overlay(this)) {
        overlay_->setZ(1);
    }
    void setGradient(const Gradient& g, const BorderRadius& radius) {
        overlay_->setLook(g, radius);
    }
    // A sweep position in [0, 1] along `dir`; negative: the gradient spans the box as given.
    void setSweep(double phase, Direction dir) { overlay_->setSweep(phase, dir); }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const QSizeF s = BoxItem::performLayout(c);
        // Laid out like a child so it never waits for a layout of its own.
        overlay_->layout(BoxConstraints::tight(s));
        overlay_->touch();
        return s;
    }

private:
    class Overlay final : public PaintedBox {
    public:
        using PaintedBox::PaintedBox;
        void setLook(const Gradient& g, const BorderRadius& r) {
            if (g == gradient_ && r == radius_) return;
            gradient_ = g;
            radius_ = r;
            repaint();
        }
        void setSweep(double phase, Direction dir) {
            if (phase == phase_ && dir == dir_) return;
            phase_ = phase;
            dir_ = dir;
            repaint();
        }
        void touch() { repaint(); }

    protected:
        void paint(QPainter& p, QSizeF size) const override {
            QRectF box(QPointF(0, 0), size);
            QRectF band = box;
            if (phase_ >= 0) {
                // The band is as long as the box and travels from fully before it to fully past it.
                const bool horizontal = dir_ == Direction::Ltr || dir_ == Direction::Rtl;
                const double len = horizontal ? size.width() : size.height();
                const double t = (dir_ == Direction::Rtl || dir_ == Direction::Btt) ? 1.0 - phase_ : phase_;
                const double at = -len + t * 2.0 * len;
                band = horizontal ? QRectF(at, 0, len, size.height()) : QRectF(0, at, size.width(), len);
            }
            p.setClipPath(roundedPath(box, radius_));
            p.fillRect(box, gradient_.toBrush(band));
        }

    private:
        Gradient gradient_;
        BorderRadius radius_;
        double phase_ = -1.0;
        Direction dir_ = Direction::Ltr;
    };
    Overlay* overlay_;
};

class ShaderMaskControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const auto gradient = getGradient(c, "shader", ctx.themeColors());
        if (!gradient) return ctx.layoutControl(ctx.errorBox("ShaderMask.shader must be provided"));
        auto* box = ctx.item<GradientOverlayItem>("mask");
        box->setGradient(*gradient, getBorderRadius(c, "border_radius").value_or(BorderRadius{}));
        box->setClip(true);
        box->setBoxChild(ctx.buildWidget("content"));
        return ctx.layoutControl(box);
    }
};

class ShimmerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    ShimmerControl(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control) {
        ticker_.setInterval(16);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
    }

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.layoutControl(ctx.errorBox("Shimmer.content must be specified"));
        std::optional<Gradient> gradient = getGradient(c, "gradient", ctx.themeColors());
        if (!gradient) {
            const auto base = getColor(c, "base_color", ctx.themeColors());
            const auto highlight = getColor(c, "highlight_color", ctx.themeColors());
            if (!base || !highlight)
                return ctx.layoutControl(ctx.errorBox("Shimmer requires either gradient or base/highlight colors"));
            // A faint base with a bright band in the middle, swept across the content.
            Gradient g;
            QColor faint = *base;
            faint.setAlphaF(faint.alphaF() * 0.0);
            QColor bright = *highlight;
            bright.setAlphaF(bright.alphaF() * 0.6);
            g.colors = {faint, bright, faint};
            g.stops = {0.1, 0.5, 0.9};
            gradient = g;
        }
        const std::string dir = getString(c, "direction", "ltr");
        direction_ = dir == "rtl"   ? GradientOverlayItem::Direction::Rtl
                     : dir == "ttb" ? GradientOverlayItem::Direction::Ttb
                     : dir == "btt" ? GradientOverlayItem::Direction::Btt
                                    : GradientOverlayItem::Direction::Ltr;
        if (gradient->begin == Alignment::centerLeft && gradient->end == Alignment::centerRight &&
            (direction_ == GradientOverlayItem::Direction::Ttb || direction_ == GradientOverlayItem::Direction::Btt)) {
            gradient->begin = Alignment::topCenter;
            gradient->end = Alignment::bottomCenter;
        }
        periodMs_ = std::max<std::int64_t>(1, getDuration(c, "period", Duration::fromMillis(1500))->millis());
        loops_ = std::max<std::int64_t>(0, getInt(c, "loop", 0));
        item_ = ctx.item<GradientOverlayItem>("shimmer");
        item_->setGradient(*gradient, BorderRadius{});
        item_->setClip(true);
        item_->setBoxChild(content);
        // A disabled shimmer stands still.
        if (c.disabled()) {
            ticker_.stop();
            item_->setSweep(0.5, direction_);
        } else if (!ticker_.isActive()) {
            clock_.start();
            ticker_.start();
            tick();
        }
        return ctx.layoutControl(item_);
    }

private:
    void tick() {
        if (!item_) return ticker_.stop();
        const double elapsed = static_cast<double>(clock_.elapsed());
        const double cycles = elapsed / static_cast<double>(periodMs_);
        if (loops_ > 0 && cycles >= static_cast<double>(loops_)) {
            ticker_.stop();
            item_->setSweep(1.0, direction_);
            return;
        }
        item_->setSweep(cycles - std::floor(cycles), direction_);
    }

    QTimer ticker_;
    QElapsedTimer clock_;
    QPointer<GradientOverlayItem> item_;
    GradientOverlayItem::Direction direction_ = GradientOverlayItem::Direction::Ltr;
    std::int64_t periodMs_ = 1500;
    std::int64_t loops_ = 0;
};

// ---- animated switcher ------------------------------------------------------------------

class AnimatedSwitcherControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.layoutControl(ctx.errorBox("AnimatedSwitcher.content must be provided and visible"));
        // Any change of the content comes back here, so every build plays the transition.
        if (auto child = c.child("content")) child->setNotifyParent(true);
        const int ms = static_cast<int>(getDuration(c, "duration", Duration::fromMillis(1000))->millis());
        const QEasingCurve curve = getCurve(c, "switch_in_curve", Curve()).value_or(Curve()).toEasingCurve();
        const std::string transition = getString(c, "transition", "fade");

        auto* box = ctx.item<BoxItem>("switcher");
        box->setBoxChild(content);
        if (!animation_) {
            animation_ = new QPropertyAnimation(box);
        }
        animation_->stop();
        box->setOpacity(1.0);
        box->setScale(1.0);
        box->setRotation(0.0);
        box->setTransformOrigin(QQuickItem::Center);
        const QByteArray property = transition == "scale" ? "scale" : transition == "rotation" ? "rotation" : "opacity";
        animation_->setTargetObject(box);
        animation_->setPropertyName(property);
        animation_->setStartValue(0.0);
        animation_->setEndValue(property == "rotation" ? 360.0 : 1.0);
        animation_->setDuration(std::max(0, ms));
        animation_->setEasingCurve(curve);
        if (ms > 0 && built_) animation_->start();
        built_ = true;
        return ctx.layoutControl(box);
    }

private:
    QPointer<QPropertyAnimation> animation_;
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
