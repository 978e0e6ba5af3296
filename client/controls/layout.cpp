// Layout controls: Container, Row, Column, Stack.

#include <QPointer>

#include "parsers/color.h"
#include "parsers/enums.h"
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
        paint.color = parseColor(c.get("bgcolor"), ctx.themeColors(), std::optional<QColor>()).value_or(QColor());
        paint.circle = parseEnum<BoxShape>(c.get("shape"), BoxShape::Rectangle) == BoxShape::Circle;
        // A circle has no corner radius.
        const auto radius = paint.circle ? std::nullopt : readBorderRadius(c.get("border_radius"));
        paint.radius = radius.value_or(BorderRadius{});
        if (auto border = readBorder(c.get("border"), ctx.themeColors())) paint.border = *border;
        box->setBoxPaint(paint);
        box->setPadding(readEdgeInsets(c.get("padding")).value_or(EdgeInsets{}));
        box->setChildAlignment(readAlignment(c.get("alignment")));
        const Clip clip = parseEnum<Clip>(c.get("clip_behavior"), radius ? Clip::AntiAlias : Clip::None);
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
        if (enabled && c.hasEventHandler("hover")) {
            box->setOnHover([weak](bool inside) {
                if (auto control = weak.lock()) control->triggerEvent("hover", Value(inside));
            });
        } else {
            box->setOnHover({});
        }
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
        p.spacing = c.get<double>("spacing", 10.0);
        p.mainAlignment = parseEnum<MainAxisAlignment>(c.get("alignment"), MainAxisAlignment::Start);
        p.crossAlignment = parseEnum<CrossAxisAlignment>(c.get(row ? "vertical_alignment" : "horizontal_alignment"),
                                                         row ? CrossAxisAlignment::Center : CrossAxisAlignment::Start);
        p.mainSize = c.get<bool>("tight", false) ? MainAxisSize::Min : MainAxisSize::Max;
        p.direction = ctx.direction();
        auto* flex = ctx.item<FlexItem>("flex");
        flex->setParams(p);
        flex->setBoxChildren(ctx.buildWidgets("controls"));

        BoxItem* result = flex;
        if (!c.get("scroll").isNull()) {
            auto* scroll = ctx.item<ScrollItem>("scroll");
            scroll->setAxis(axis_);
            scroll->setBoxChild(flex);
            result = scroll;
        }
        return ctx.layoutControl(result);
    }

private:
    Axis axis_;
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
        p.alignment = readAlignment(c.get("alignment")).value_or(Alignment::topLeft);
        p.fit = parseEnum<StackFit>(c.get("fit"), StackFit::Loose);
        p.direction = ctx.direction();
        auto* stack = ctx.item<StackItem>("stack");
        stack->setParams(p);
        stack->setClip(parseEnum<Clip>(c.get("clip_behavior"), Clip::HardEdge) != Clip::None);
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
