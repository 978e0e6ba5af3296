// Layout controls: Container, Row, Column, Stack.

#include <QPointer>

#include "controls/layout_scroll.h"
#include "controls/layout_wrap.h"
#include "parsers/control_parsers.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"
#include "render/items/paint_items.h"

namespace qm {

namespace {

bool hasAny(const Control& c, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (!c.get(n).isNull() && !(c.get(n).isBool() && !c.get(n).asBool())) return true;
    return false;
}

class ContainerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        auto* box = ctx.item<DecoratedBoxItem>("box");

        BoxPaint paint;
        paint.color = getColor(c, "bgcolor", ctx.themeColors()).value_or(QColor());
        paint.circle = getBoxShape(c, "shape", BoxShape::Rectangle) == BoxShape::Circle;
        // A circle has no corner radius.
        const auto radius = paint.circle ? std::nullopt : getBorderRadius(c, "border_radius");
        paint.radius = radius.value_or(BorderRadius{});
        if (auto border = getBorder(c, "border", ctx.themeColors())) {
            auto side = [](const BorderSide& s) {
                return s.isNone() ? BorderSidePaint{} : BorderSidePaint{s.color, s.width};
            };
            paint.border = {side(border->left), side(border->top), side(border->right), side(border->bottom)};
        }
        box->setBoxPaint(paint);
        box->setPadding(getEdgeInsets(c, "padding").value_or(EdgeInsets{}));
        box->setChildAlignment(getAlignment(c, "alignment"));
        const Clip clip = getClipBehavior(c, "clip_behavior", radius ? Clip::AntiAlias : Clip::None).value_or(Clip::None);
        box->setClipChildren(clip != Clip::None);
        box->setBoxChild(ctx.buildWidget("content"));

        // Interactive only with a handler or a local action, and never while disabled.
        const bool clickable = hasAny(c, {"on_click", "on_tap_down", "url", "action"});
        const bool enabled = !c.disabled();
        std::weak_ptr<Control> weak = cp;
        if (clickable && enabled) {
            auto openUrl = ctx.session().openUrl;
            box->setOnClick([weak, openUrl] {
                auto control = weak.lock();
                if (!control) return;
                control->runClientActions(openUrl);
                if (control->hasEventHandler("click")) control->triggerEvent("click");
            });
        } else {
            box->setOnClick({});
        }
        if (enabled && c.hasEventHandler("tap_down")) {
            box->setOnPress([weak](QPointF local, QPointF scene) {
                auto control = weak.lock();
                if (!control) return;
                control->triggerEvent("tap_down", Map{{"k", "mouse"},
                                                      {"l", Map{{"x", local.x()}, {"y", local.y()}}},
                                                      {"g", Map{{"x", scene.x()}, {"y", scene.y()}}}});
            });
        } else {
            box->setOnPress({});
        }
        if (enabled && c.hasEventHandler("hover")) {
            box->setOnHover([weak](bool inside) {
                if (auto control = weak.lock()) control->triggerEvent("hover", Value(inside));
            });
        } else {
            box->setOnHover({});
        }
        // The box and everything in it ignore the pointer.
        box->setEnabled(!getBool(c, "ignore_interactions", false));
        return ctx.layoutControl(box);
    }
};

// Row and Column: a flex line, optionally scrolled along its main axis.
class FlexControl : public ControlRenderer {
public:
    FlexControl(const WidgetKey& key, const ControlPtr& control, Axis axis) : ControlRenderer(key, control), axis_(axis) {}

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const bool row = axis_ == Axis::Horizontal;
        FlexParams p;
        p.axis = axis_;
        p.spacing = getDouble(c, "spacing", 10.0);
        p.mainAlignment = getEnum<MainAxisAlignment>(c, "alignment", MainAxisAlignment::Start);
        p.crossAlignment = getEnum<CrossAxisAlignment>(c, row ? "vertical_alignment" : "horizontal_alignment",
                                                       row ? CrossAxisAlignment::Center : CrossAxisAlignment::Start);
        p.mainSize = getBool(c, "tight", false) ? MainAxisSize::Min : MainAxisSize::Max;
        p.direction = ctx.direction();
        if (getBool(c, "wrap", false)) {
            // A wrapping row flows into rows and scrolls vertically; a column the other way round.
            WrapParams w;
            w.axis = axis_;
            w.spacing = p.spacing;
            w.runSpacing = getDouble(c, "run_spacing", 10.0);
            w.alignment = p.mainAlignment;
            w.crossAlignment = p.crossAlignment;
            w.runAlignment = getEnum<MainAxisAlignment>(c, "run_alignment", MainAxisAlignment::Start);
            auto* wrap = ctx.item<WrapItem>("wrap");
            wrap->setParams(w);
            wrap->setBoxChildren(ctx.buildWidgets("controls"));
            return ctx.layoutControl(scroll_.build(ctx, wrap, row ? Axis::Vertical : Axis::Horizontal));
        }
        auto* flex = ctx.item<FlexItem>("flex");
        flex->setParams(p);
        flex->setBoxChildren(ctx.buildWidgets("controls"));
        return ctx.layoutControl(scroll_.build(ctx, flex, axis_));
    }

private:
    Axis axis_;
    ScrollSupport scroll_;
};

class RowControl final : public FlexControl {
public:
    RowControl(const WidgetKey& key, const ControlPtr& control) : FlexControl(key, control, Axis::Horizontal) {}
};

class ColumnControl final : public FlexControl {
public:
    ColumnControl(const WidgetKey& key, const ControlPtr& control) : FlexControl(key, control, Axis::Vertical) {}
};

class StackControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        StackParams p;
        p.alignment = getAlignment(c, "alignment").value_or(Alignment::topLeft);
        p.fit = getEnum<StackFit>(c, "fit", StackFit::Loose);
        p.direction = ctx.direction();
        auto* stack = ctx.item<StackItem>("stack");
        stack->setParams(p);
        stack->setClip(getEnum<Clip>(c, "clip_behavior", Clip::HardEdge) != Clip::None);
        stack->setBoxChildren(ctx.buildWidgets("controls"));
        return ctx.layoutControl(stack);
    }
};

}  // namespace

QM_REGISTER_RENDERER(ContainerControl);
QM_REGISTER_RENDERER(RowControl);
QM_REGISTER_RENDERER(ColumnControl);
QM_REGISTER_RENDERER(StackControl);

}  // namespace qm
