// The common wrappers. Each step passes the widget through unchanged when its
// properties are absent; present steps reuse their item from the last build so
// implicit animations continue from where they are.

#include <QPointer>

#include <algorithm>
#include <cmath>

#include "parsers/control_parsers.h"
#include "parsers/style_badge.h"
#include "parsers/style_tooltip.h"
#include "parsers/theme.h"
#include "render/animator.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"
#include "render/items/overlay_items.h"
#include "render/items/transform_item.h"

namespace qm {

namespace {

bool skipped(const InternalConfiguration& cfg, std::string_view name) {
    return std::find(cfg.skipProperties.begin(), cfg.skipProperties.end(), name) != cfg.skipProperties.end();
}

// Only a boolean true counts, so null, numbers and strings leave a host flag off.
bool truthy(const Value& v) {
    const bool* b = v.ifBool();
    return b && *b;
}

// The parent's host flags decide whether position and expand mean anything here.
InternalConfiguration parentConfig(const Control& c) {
    auto p = c.parent();
    // A control without a parent gets a default configuration, so callers need no null check.
    return p ? p->internalConfiguration() : InternalConfiguration{};
}

std::optional<double> dbl(const Control& c, std::string_view name) { return c.getOptional<double>(name); }

constexpr const char* kPositionDetails =
    "Control can be positioned absolutely with \"left\", \"top\", \"right\" and \"bottom\" properties inside Stack "
    "control only and page.overlay.";

// Sends "animation_end" for `step` later, without holding on to the build context.
std::function<void()> endEvent(const ControlPtr& control, const char* step) {
    // The handler is looked up when the animation ends, so one added or removed after the build is
    // respected. The step name is kept as a bare pointer and must outlive the callback; the
    // callers pass string literals.
    return [weak = std::weak_ptr<Control>(control), step] {
        if (auto c = weak.lock(); c && c->hasEventHandler("animation_end")) c->triggerEvent("animation_end", Value(step));
    };
}

// A Container's "animate" also covers its size and margin (the step's own property wins).
bool animatedByContainer(const Control& c, std::string_view own) {
    const auto set = [&c](std::string_view name) {
        const Value* v = c.properties().find(name);
        // A property set to null counts as not set, so a null "animate_size" still lets "animate"
        // take over.
        return v && !v->isNull();
    };
    return c.type() == "Container" && !set(own) && set("animate");
}

std::optional<ImplicitAnimationDetails> stepAnimation(const Control& c, std::string_view own) {
    // For a Container with "animate" but no "animate_margin", the margin step reads "animate". Any
    // other control type reads "animate_margin" only.
    return getAnimation(c, animatedByContainer(c, own) ? std::string_view("animate") : own);
}

BoxItem* opacityStep(BuildContext& ctx, BoxItem* w) {
    const Control& c = *ctx.control();
    const auto opacity = dbl(c, "opacity");
    const auto anim = getAnimation(c, "animate_opacity");
    // An animation without an opacity still builds the item, at opacity 1, so that a later opacity
    // has a value to animate from.
    if (!opacity && !anim) return w;
    auto* box = ctx.item<BoxItem>("w.opacity");
    box->setBoxChild(w);
    // The animator's callback can run after the item is destroyed. QPointer turns null then, which
    // the callback checks; the other steps guard their targets the same way.
    QPointer<BoxItem> target(box);
    ctx.animator("opacity").setTarget(
        {std::clamp(opacity.value_or(1.0), 0.0, 1.0)}, anim,
        [target](const std::vector<double>& v) {
            if (target) target->setOpacity(v[0]);
        },
        endEvent(ctx.control(), "opacity"));
    return box;
}

BoxItem* sizeStep(BuildContext& ctx, BoxItem* w, const InternalConfiguration& cfg) {
    const Control& c = *ctx.control();
    // Width and height are skipped together when either is listed.
    const bool skipSize = skipped(cfg, "width") || skipped(cfg, "height");
    const auto width = skipSize ? std::nullopt : dbl(c, "width");
    const auto height = skipSize ? std::nullopt : dbl(c, "height");
    std::optional<double> limits[4];
    const char* names[4] = {"min_width", "max_width", "min_height", "max_height"};
    bool anyLimit = false;
    for (int i = 0; i < 4; ++i) {
        // Unlike width and height, the four limits are skipped one by one.
        if (!skipped(cfg, names[i])) limits[i] = dbl(c, names[i]);
        anyLimit = anyLimit || limits[i].has_value();
    }
    if (!width && !height && !anyLimit) return w;

    BoxConstraints extra;
    if (anyLimit) {
        // A missing minimum is 0, a missing maximum is open, and a maximum below its minimum is raised to it.
        extra.minWidth = std::max(0.0, limits[0].value_or(0.0));
        // With min_width 100 and max_width 50 this gives 100 for both, which keeps the range from
        // being inverted.
        extra.maxWidth = std::max(extra.minWidth, limits[1].value_or(kInfinity));
        extra.minHeight = std::max(0.0, limits[2].value_or(0.0));
        extra.maxHeight = std::max(extra.minHeight, limits[3].value_or(kInfinity));
    }
    auto* box = ctx.item<ConstrainedItem>("w.size");
    box->setBoxChild(w);
    const auto anim = stepAnimation(c, "animate_size");
    // Limits alone are applied at once; the animator only deals with a fixed width or height.
    if (!width && !height) {
        box->setExtra(extra);
        return box;
    }
    // The fixed size is animated as two numbers; an absent axis is marked with -1.
    QPointer<ConstrainedItem> target(box);
    ctx.animator("size").setTarget(
        {width.value_or(-1.0), height.value_or(-1.0)}, anim, [target, extra](const std::vector<double>& v) {
            if (!target) return;
            // The test is >= 0 because a size of 0 is a real request, unlike the -1 marker.
            const auto fw = v[0] >= 0 ? std::optional<double>(v[0]) : std::nullopt;
            const auto fh = v[1] >= 0 ? std::optional<double>(v[1]) : std::nullopt;
            // setExtra takes the fixed size and the limits together, so both are combined again
            // for every animated value. The limits were captured by value at build time and do not
            // animate themselves.
            target->setExtra(BoxConstraints::tightFor(fw, fh).enforce(extra));
        });
    return box;
}

BoxItem* transformStep(BuildContext& ctx, BoxItem* w) {
    const ControlPtr& cp = ctx.control();
    const Control& c = *cp;
    const auto rotation = getRotationDetails(c, "rotate");
    const auto scale = getScale(c, "scale");
    const auto offset = getOffsetDetails(c, "offset");
    const auto flip = getFlipDetails(c, "flip");
    const auto matrix = getTransformDetails(c, "transform");
    const auto animRotation = getAnimation(c, "animate_rotation");
    const auto animScale = getAnimation(c, "animate_scale");
    const auto animOffset = getAnimation(c, "animate_offset");
    // An animation property alone is enough to keep the item. Its targets are then neutral: angle
    // 0, scale 1 and offset (0, 0), so removing "rotate" while "animate_rotation" stays turns the
    // control back gradually.
    if (!rotation && !scale && !offset && !flip && !matrix && !animRotation && !animScale && !animOffset) return w;

    auto* box = ctx.item<TransformItem>("w.transform");
    box->setBoxChild(w);
    QPointer<TransformItem> target(box);
    // Starting from the item's present parts keeps the rotation, scale and offset that the
    // animators have reached. A fresh TransformParts would drop them on a rebuild in the middle of
    // an animation. Only the origins, flips and matrix are replaced here, and those take effect at
    // once.
    TransformParts base = box->parts();
    base.rotationOrigin = rotation ? rotation->alignment : Alignment::center;
    base.scaleOrigin = scale ? scale->alignment : Alignment::center;
    base.flipX = flip && flip->flipX;
    base.flipY = flip && flip->flipY;
    base.matrix = matrix ? matrix->matrix : QMatrix4x4();
    // The matrix works about the top-left corner unless told otherwise, while rotation and scale
    // default to the centre.
    base.matrixOrigin = matrix && matrix->alignment ? *matrix->alignment : Alignment::topLeft;
    box->setParts(base);

    ctx.animator("rotation").setTarget(
        {rotation ? rotation->angle : 0.0}, animRotation,
        [target](const std::vector<double>& v) {
            if (!target) return;
            // Three animators write to the same parts, so each callback reads them afresh and
            // changes only its own fields. Capturing a copy at build time would undo the progress
            // of the other two.
            TransformParts p = target->parts();
            p.rotation = v[0];
            target->setParts(p);
        },
        endEvent(cp, "rotation"));
    // Only the uniform factor is animated; the factors per axis are captured and multiplied in.
    // With scale 2 and scale_x 0.5 the result is 2 * 0.5 = 1 across and 2 * 1 = 2 down.
    const double uniform = scale && scale->scale ? *scale->scale : 1.0;
    const double sx = scale && scale->scaleX ? *scale->scaleX : 1.0;
    const double sy = scale && scale->scaleY ? *scale->scaleY : 1.0;
    ctx.animator("scale").setTarget(
        {uniform}, animScale,
        [target, sx, sy](const std::vector<double>& v) {
            if (!target) return;
            TransformParts p = target->parts();
            p.scaleX = v[0] * sx;
            p.scaleY = v[0] * sy;
            target->setParts(p);
        },
        endEvent(cp, "scale"));
    const QPointF off = offset ? QPointF(offset->x, offset->y) : QPointF();
    ctx.animator("offset").setTarget(
        {off.x(), off.y()}, animOffset,
        [target](const std::vector<double>& v) {
            if (!target) return;
            TransformParts p = target->parts();
            p.offset = {v[0], v[1]};
            target->setParts(p);
        },
        endEvent(cp, "offset"));
    return box;
}

BoxItem* aspectRatioStep(BuildContext& ctx, BoxItem* w) {
    const auto ratio = dbl(*ctx.control(), "aspect_ratio");
    // Written as a negated comparison so that NaN is rejected too; a test for ratio <= 0 would let
    // it through.
    if (!ratio || !(*ratio > 0)) return w;
    auto* box = ctx.item<AspectRatioItem>("w.aspect");
    box->setRatio(*ratio);
    box->setBoxChild(w);
    return box;
}

BoxItem* alignStep(BuildContext& ctx, BoxItem* w) {
    const Control& c = *ctx.control();
    const auto align = getAlignment(c, "align");
    // Here the animation property alone does nothing: without "align" there is no item, unlike in
    // opacityStep and transformStep.
    if (!align) return w;
    auto* box = ctx.item<AlignItem>("w.align");
    box->setBoxChild(w);
    QPointer<AlignItem> target(box);
    ctx.animator("align").setTarget(
        {align->x, align->y}, getAnimation(c, "animate_align"),
        [target](const std::vector<double>& v) {
            if (target) target->setAlignment({v[0], v[1]});
        },
        endEvent(ctx.control(), "align"));
    return box;
}

BoxItem* marginStep(BuildContext& ctx, BoxItem* w, const InternalConfiguration& cfg) {
    const Control& c = *ctx.control();
    if (skipped(cfg, "margin")) return w;
    const auto margin = getEdgeInsets(c, "margin");
    if (!margin) return w;
    // The margin is padding wrapped around what the earlier steps built, so it lies outside a
    // fixed width or height instead of taking space from it.
    auto* box = ctx.item<PaddingItem>("w.margin");
    box->setBoxChild(w);
    QPointer<PaddingItem> target(box);
    // The end event is named after the property that drove the animation: "container" when a
    // Container's "animate" stood in, otherwise "margin".
    ctx.animator("margin").setTarget(
        {margin->left, margin->top, margin->right, margin->bottom}, stepAnimation(c, "animate_margin"),
        [target](const std::vector<double>& v) {
            if (target) target->setPadding({v[0], v[1], v[2], v[3]});
        },
        endEvent(ctx.control(), animatedByContainer(c, "animate_margin") ? "container" : "margin"));
    return box;
}

// A control's text style laid over its theme's.
std::optional<TextStyle> ownOrThemeStyle(const std::optional<TextStyle>& own, const std::optional<TextStyle>& themed) {
    // With neither style present the result is empty, and tooltipStep then keeps its built-in text
    // style.
    if (!own) return themed;
    return themed ? themed->merged(*own) : own;
}

BoxItem* tooltipStep(BuildContext& ctx, BoxItem* w, const InternalConfiguration& cfg) {
    if (skipped(cfg, "tooltip")) return w;
    const Theme& theme = ctx.theme();
    auto tip = getTooltip(*ctx.control(), ctx.themeColors(), theme.brightness);
    // An empty message means no tooltip at all, even if the look is set.
    if (!tip || tip->message.empty()) return w;
    // The tooltip's own look, then the theme's tooltip theme.
    const TooltipThemeData& th = theme.components.tooltip;
    // The decoration is taken whole from one source. A tooltip that sets only a colour in its
    // decoration does not pick up the theme's corner radius; it gets the built-in 4 below.
    if (!tip->decoration) tip->decoration = th.decoration;
    tip->textStyle = ownOrThemeStyle(tip->textStyle, th.textStyle);
    if (!tip->padding) tip->padding = th.padding;
    if (!tip->waitDuration) tip->waitDuration = th.waitDuration;
    if (!tip->verticalOffset) tip->verticalOffset = th.verticalOffset;
    auto* item = ctx.item<TooltipItem>("w.tooltip");
    item->setBoxChild(w);
    // The parts nest as text in box in bubble. The bubble is handed over through setBubble, while
    // the wrapped control stays the item's box child.
    auto* bubble = ctx.item<TooltipBubble>("w.tooltip.bubble");
    auto* box = ctx.item<DecoratedBoxItem>("w.tooltip.box");
    BoxPaint paint;
    // The built-in colour is a dark grey with alpha 0xE6, that is 230 of 255 or about 90% opaque.
    paint.color = tip->decoration && tip->decoration->color ? *tip->decoration->color : QColor(0x61, 0x61, 0x61, 0xE6);
    paint.radius = tip->decoration && tip->decoration->borderRadius ? *tip->decoration->borderRadius
                                                                    : BorderRadius::circular(4);
    box->setBoxPaint(paint);
    box->setPadding(tip->padding.value_or(EdgeInsets::symmetric(8, 4)));
    auto* text = ctx.item<TextItem>("w.tooltip.text");
    TextStyleSpec style;
    style.size = 12;
    style.color = Qt::white;
    // Size 12 and white serve as the base that the tooltip's style is applied to.
    if (tip->textStyle) style = applyTextStyle(*tip->textStyle, style);
    text->setStyle(style);
    text->setText(QString::fromStdString(tip->message));
    box->setBoxChild(text);
    bubble->setBoxChild(box);
    item->setBubble(bubble);
    // A wait of zero is kept as 0; only an absent one becomes 800 ms.
    item->setWaitMs(tip->waitDuration ? static_cast<int>(tip->waitDuration->millis()) : 800);
    item->setVerticalOffset(tip->verticalOffset.value_or(24.0));
    return item;
}

BoxItem* badgeStep(BuildContext& ctx, BoxItem* w, const InternalConfiguration& cfg) {
    if (skipped(cfg, "badge")) return w;
    return ctx.badge(*ctx.control(), w, "w.badge");
}

}  // namespace

// Steps 13 and 16 become the widget's parent data, read by the stack or flex that
// lays it out; an offset outside a positioning host replaces the whole control.
BoxItem* applyLayoutSteps(BuildContext& ctx, BoxItem* w, bool full) {
    const ControlPtr& cp = ctx.control();
    const Control& c = *cp;
    const InternalConfiguration cfg = c.internalConfiguration();
    const InternalConfiguration host = parentConfig(c);

    // Each step wraps the result of the one before, so the call order is the nesting from the
    // inside out, with opacity innermost and the badge outermost. Changing the order changes the
    // look: a margin added before transformStep, for example, would be rotated and scaled along
    // with the control.
    w = opacityStep(ctx, w);
    w = tooltipStep(ctx, w, cfg);
    // baseControl leaves these steps out, position and badge included, but the expand data further
    // down applies to both kinds.
    if (full) {
        w = sizeStep(ctx, w, cfg);
        w = transformStep(ctx, w);
        w = aspectRatioStep(ctx, w);
        w = alignStep(ctx, w);
        w = marginStep(ctx, w, cfg);

        const std::optional<double> sides[4] = {dbl(c, "left"), dbl(c, "top"), dbl(c, "right"), dbl(c, "bottom")};
        // This tests for presence, not value, so left 0 counts as an offset.
        const bool anySide = sides[0] || sides[1] || sides[2] || sides[3];
        const auto anim = getAnimation(c, "animate_position");
        if (anySide || anim) {
            // The error box is returned in place of everything wrapped so far, and neither the
            // badge nor the expand data is applied.
            if (!truthy(host.hostPositioned))
                return ctx.errorBox("Error displaying " + c.type(), kPositionDetails, "w.position-error");
            // An animated control with no offsets sits at the top-left corner.
            const bool none = !anySide;
            std::vector<double> target;
            // NaN marks an open side because an offset can rightly be negative, so the -1 marker
            // of sizeStep would not do. With only left 10 the target is 10, NaN, NaN, NaN.
            for (int i = 0; i < 4; ++i) target.push_back(sides[i].value_or(std::nan("")));
            if (none) target[0] = target[1] = 0.0;
            // The position belongs to the widget as a whole and not to a wrapper item, so the
            // widget is what the callback guards and updates.
            QPointer<ControlWidget> widget(&ctx.widget());
            // Open sides stay NaN through the animation, so they remain open.
            ctx.animator("position").setTarget(
                target, anim,
                [widget](const std::vector<double>& v) {
                    if (!widget) return;
                    auto side = [](double d) { return std::isnan(d) ? std::nullopt : std::optional<double>(d); };
                    // Works on a copy of the current parent data, so that flex and fit survive
                    // while only the position is replaced.
                    BoxItem::ParentData pd = widget->parentData();
                    pd.position = {side(v[0]), side(v[1]), side(v[2]), side(v[3]), std::nullopt, std::nullopt};
                    widget->setParentData(pd);
                },
                endEvent(cp, "position"));
            // This build's parent data takes the animator's current values and not the target. If
            // left has reached 40 on its way to 100 when a rebuild comes, 40 is recorded and the
            // control does not jump ahead.
            const auto& cur = ctx.animator("position").current();
            auto side = [](double d) { return std::isnan(d) ? std::nullopt : std::optional<double>(d); };
            ctx.parentData_.position = {side(cur[0]), side(cur[1]), side(cur[2]), side(cur[3]), std::nullopt,
                                        std::nullopt};
        }
        w = badgeStep(ctx, w, cfg);
    }

    if (truthy(host.hostExpanded)) {
        // Zero or less leaves the flex data untouched.
        if (const std::int64_t expand = getExpand(c); expand > 0) {
            ctx.parentData_.flex = static_cast<int>(expand);
            // The fit is tight unless "expand_loose" is true, so by default the child has to fill
            // its share.
            ctx.parentData_.fit = c.get<bool>("expand_loose", false) ? FlexFit::Loose : FlexFit::Tight;
        }
    }
    return w;
}

BoxItem* BuildContext::layoutControl(BoxItem* content) { return applyLayoutSteps(*this, content, true); }

BoxItem* BuildContext::baseControl(BoxItem* content) { return applyLayoutSteps(*this, content, false); }

// The owner is the control whose badge is read, and it need not be the one being built. The slot
// is the prefix for the item names, so badges built in the same context need different slots;
// otherwise they would share items.
BoxItem* BuildContext::badge(const Control& owner, BoxItem* w, const std::string& slot) {
    BuildContext& ctx = *this;
    const auto badge = getBadge(owner, ctx.themeColors());
    if (!badge) return w;
    // A label can be a control or a plain value; this pointer is null for a plain value, which is
    // then shown as text.
    const ControlPtr labelControl = Control::controlOf(badge->label);
    // Hiding the label does not remove the badge; it turns it into the small dot.
    const bool hasLabel = badge->labelVisible && !badge->label.isNull();
    // A label makes a pill at least the large size; without one the badge is a small dot.
    const double large = badge->largeSize.value_or(16.0);
    const double small = badge->smallSize.value_or(6.0);
    auto* box = ctx.item<DecoratedBoxItem>(slot + ".box");
    BoxPaint paint;
    paint.color = badge->bgcolor.value_or(QColor(0xB3, 0x26, 0x1E));
    // Half of the height as radius gives fully round ends: 16 / 2 = 8 for a label, 6 / 2 = 3 for
    // the dot.
    paint.radius = BorderRadius::circular((hasLabel ? large : small) / 2);
    box->setBoxPaint(paint);
    auto* sized = ctx.item<ConstrainedItem>(slot + ".size");
    if (hasLabel) {
        BoxItem* label = nullptr;
        if (labelControl) {
            label = ctx.controlWidget(labelControl, {});
        } else {
            auto* text = ctx.item<TextItem>(slot + ".text");
            TextStyleSpec style;
            style.size = 11;
            style.color = badge->textColor.value_or(QColor(Qt::white));
            if (badge->textStyle) style = applyTextStyle(*badge->textStyle, style);
            text->setStyle(style);
            // The text form serves for labels such as numbers. A string label is replaced on the
            // next line by its own raw characters.
            text->setText(QString::fromStdString(badge->label.toString()));
            if (const std::string* s = badge->label.ifString()) text->setText(QString::fromStdString(*s));
            label = text;
        }
        box->setPadding(badge->padding.value_or(EdgeInsets::symmetric(4, 0)));
        box->setChildAlignment(Alignment::center);
        box->setBoxChild(label);
        // With the default of 16 the badge is exactly 16 high and at least 16 wide, so a short
        // label sits in a circle and a longer one stretches it sideways.
        sized->setExtra({large, kInfinity, large, large});
    } else {
        // The box may be reused from a build that had a label, so the old alignment and child have
        // to be cleared explicitly.
        box->setChildAlignment(std::nullopt);
        box->setBoxChild(nullptr);
        sized->setExtra(BoxConstraints::tight({small, small}));
    }
    sized->setBoxChild(box);
    auto* item = ctx.item<BadgeItem>(slot);
    item->setContent(w, sized);
    // The default offset moves the badge 4 to the left and 4 down from the top-right corner, since
    // y grows downwards.
    item->setPlacement(badge->alignment.value_or(Alignment::topRight), badge->offset.value_or(QPointF(-4, 4)));
    return item;
}


}  // namespace qm
