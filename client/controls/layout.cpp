// Layout controls: Container, Row, Column, Stack.

#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QSGImageNode>

#include <cmath>

#include "controls/image_loader.h"
#include "controls/layout_scroll.h"
#include "controls/layout_wrap.h"
#include "core/backend.h"
#include "parsers/control_parsers.h"
#include "parsers/image_filters.h"
#include "parsers/image_source.h"
#include "parsers/qt_conversions.h"
#include "parsers/theme_roles.h"
#include "protocol/debug.h"
#include "render/animator.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"
#include "render/items/backdrop.h"
#include "render/items/decorated_box.h"
#include "render/items/paint_items.h"
#include "render/items/paint_support.h"

namespace qm {

namespace {

// Tells whether at least one of the named properties is really set: null and false count as unset,
// while another kind of value counts as set. With on_click false and a url string it returns true
// because of the url; with on_click false and nothing else it returns false.
bool hasAny(const Control& c, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (!c.get(n).isNull() && !(c.get(n).isBool() && !c.get(n).asBool())) return true;
    return false;
}

// ---- decoration images --------------------------------------------------------------------------

// One box's decoration image, through the shared image loader: decoded once per source;
// network sources arrive later and rebuild the box.
class DecorationImageSource {
public:
    // The image for `src`, or a null image while it loads or when it fails.
    QImage request(const Control& c, const Value& src, std::function<void()> changed) {
        // Both stay empty when the control has no backend, and the plan is then made without a
        // page address or assets folder.
        QUrl pageUrl;
        std::string assetsDir;
        if (auto b = c.backendOrNull()) {
            pageUrl = QUrl(QString::fromStdString(b->options().pageUrl));
            assetsDir = b->options().assetsDir;
        }
        const ImagePlan plan = planImage(src, ImageOptions{}, pageUrl, assetsDir);
        // Runs on every build of the box. `changed` only asks for another build; the picture that
        // arrived is picked up when that build comes back through here.
        requestPlan(loader_, plan, std::move(changed));
        // Converted once per new source and once more when a download lands: an SVG
        // picture is drawn into an image here.
        const bool arrived = loader_.takeCameAsync();
        // The async flag was read into a local first, so it is taken on every request; placed
        // directly in this condition, the || would skip it whenever the generation had changed as
        // well.
        if (loader_.generation() != seen_ || arrived) {
            seen_ = loader_.generation();
            const bool loaded = loader_.state() == PictureLoader::State::Loaded;
            // Anything but a loaded state clears the image, so the picture of an earlier source is
            // not kept while a new one loads or after it fails.
            image_ = loaded ? loader_.picture().toImage() : QImage();
            // Reported inside this branch, so a bad source is logged when its state is taken over
            // and not again on each rebuild.
            if (plan.kind == ImagePlan::Kind::Error)
                debugPrint("Container: decoration image: " + plan.errorTitle + " " + plan.errorText);
            else if (loader_.state() == PictureLoader::State::Failed)
                debugPrint("Container: decoration image could not be loaded: " + loader_.picture().error);
        }
        // A rebuild with the same source and no new arrival gets the stored image without another
        // conversion.
        return image_;
    }

private:
    PictureLoader loader_;
    QImage image_;
    // The loader generation that image_ was made from; a different one means image_ is out of
    // date.
    int seen_ = 0;
};

// ---- container ----------------------------------------------------------------------------------

// Whether the colour scheme is a dark one (its surface is dark).
bool darkScheme(const ThemeColors* theme) {
    // Without a theme, or with a theme that has no surface colour, the scheme counts as light.
    if (!theme) return false;
    const auto surface = theme->roleColor("surface");
    // HSL lightness is the mean of the largest and smallest channel: a surface of (20, 18, 24)
    // gives (24 + 18) / 2 / 255, about 0.08, and so is dark.
    return surface && surface->lightnessF() < 0.5;
}

// Colour filters as the box's last look: the filter colour is drawn over every pixel with its mode.
void applyColorFilter(QPainter& p, const QImage& child, QSizeF size, const ColorFilter& filter) {
    // Works on a converted copy, which leaves `child` untouched and gives the composition modes
    // the premultiplied alpha format they are meant for.
    QImage layer = child.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // A painter of its own makes the mode blend the colour with the child's pixels only, not
        // with what `p` has already drawn. The scope ends it before the layer is drawn.
        QPainter lp(&layer);
        lp.setCompositionMode(toCompositionMode(filter.blendMode));
        lp.fillRect(QRectF(QPointF(0, 0), size), filter.color);
    }
    p.drawImage(QRectF(QPointF(0, 0), size), layer);
}

// Builds a box with optional wrappers, from the outside in: colour filter, backdrop blur, box,
// inner box, content. Paint and input handlers belong to the box; padding, alignment and clipping
// belong to whichever item holds the content. Settings are written or reset on each build, because
// the box can still carry those of the build before.
class ContainerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* theme = ctx.themeColors();

        // 1. Read the look through the parsers, with the decoration's consistency rules.
        BoxDecoration parts;
        parts.color = getColor(c, "bgcolor", theme);
        parts.gradient = getGradient(c, "gradient", theme);
        parts.border = getBorder(c, "border", theme);
        parts.borderRadius = getBorderRadius(c, "border_radius");
        parts.shape = getBoxShape(c, "shape", BoxShape::Rectangle).value_or(BoxShape::Rectangle);
        parts.shadows = getBoxShadows(c, "shadow", theme);
        parts.blendMode = getBlendMode(c, "blend_mode");
        parts.image = getDecorationImage(c, "image", theme);
        // From here on the shape, corners and image are read from `decoration`, not from `parts`,
        // so that the rules applied here also reach the clip default and the image.
        const BoxDecoration decoration = boxDecorationFromDetails(parts);
        BoxPaint paint = boxPaintFromDecoration(decoration);
        // The image is filled in separately because it needs a loader that outlives this build.
        // Background and foreground have one each, so the two sources don't replace each other.
        paint.image = imagePaint(c, decoration.image, image_, ctx);
        // Stays empty without a foreground decoration and is still set on the box below, which
        // removes the one from an earlier build.
        BoxPaint foreground;
        if (auto fg = getBoxDecoration(c, "foreground_decoration", theme)) {
            foreground = boxPaintFromDecoration(*fg);
            foreground.image = imagePaint(c, fg->image, foregroundImage_, ctx);
        }
        const EdgeInsets padding = getEdgeInsets(c, "padding").value_or(EdgeInsets{});
        const auto alignment = getAlignment(c, "alignment");
        // Rounded corners turn clipping on unless clip_behavior says otherwise: a border_radius of
        // 8 alone gives AntiAlias, a plain box gives None.
        const Clip clip = getClipBehavior(c, "clip_behavior", decoration.borderRadius ? Clip::AntiAlias : Clip::None)
                              .value_or(Clip::None);
        const auto animation = getAnimation(c, "animate");

        // 2. The box; with clipping and shadows the content sits in an inner box, since a
        //    clipped item would cut its own shadows off.
        auto* box = ctx.item<DecoratedBoxItem>("box");
        const bool inner = clip != Clip::None && !paint.shadows.empty();
        // The item that carries padding, alignment and content: the box itself, or the inner box
        // when there is one.
        DecoratedBoxItem* holder = box;
        if (inner) {
            holder = ctx.item<DecoratedBoxItem>("inner");
            // An earlier build without the inner box may have left padding here. Kept, it would
            // add to the holder's: a padding of 10 would inset the content by 20.
            box->setPadding({});
            box->setChildAlignment(std::nullopt);
            box->setClipChildren(false);
            box->setBoxChild(holder);
        }
        holder->setClipChildren(clip != Clip::None);
        holder->setBoxChild(ctx.buildWidget("content"));
        box->setForegroundPaint(foreground);

        // 3. Padding, alignment, colour and corners move to their new values, animated when asked.
        QPointer<DecoratedBoxItem> target(box), content(holder);
        // Takes 14 numbers in the order of `values` below: 0-3 padding, 4-5 alignment, 6-9 red,
        // green, blue and alpha, 10-13 corner radii. A change to one list needs the same change in
        // the other. `paint` is captured by value, so borders, shadows and image take their new
        // look at once while colour and corners move.
        const auto apply = [target, content, paint](const std::vector<double>& v) {
            // An animation can still deliver a frame after the items are gone.
            if (!target || !content) return;
            content->setPadding({v[0], v[1], v[2], v[3]});
            // NaN stands for "no alignment", as a list of doubles has no empty entry and an
            // ordinary number would be read as a position.
            content->setChildAlignment(std::isnan(v[4]) || std::isnan(v[5]) ? std::nullopt
                                                                             : std::optional<Alignment>({v[4], v[5]}));
            BoxPaint now = paint;
            // An easing curve may overshoot its ends, and QColor accepts only 0 to 1: a channel of
            // 1.04 is drawn as 1.
            const auto unit = [](double x) { return std::clamp(x, 0.0, 1.0); };
            // The alpha test lets a removed colour fade out. The target is then invalid with alpha
            // 0, yet a frame at alpha 0.4 is still painted; at 0 the colour is left invalid again.
            if (paint.color.isValid() || v[9] > 0) now.color = QColor::fromRgbF(unit(v[6]), unit(v[7]), unit(v[8]), unit(v[9]));
            // On reaching its target a corner takes the original Radius back, so one that is not
            // circular ends in its exact shape. In between it is circular, and an overshoot below
            // 0 is held at 0.
            const auto corner = [](Radius r, double x) { return r.x == x ? r : Radius::circular(std::max(0.0, x)); };
            now.radius = {corner(paint.radius.topLeft, v[10]), corner(paint.radius.topRight, v[11]),
                          corner(paint.radius.bottomLeft, v[12]), corner(paint.radius.bottomRight, v[13])};
            target->setBoxPaint(now);
        };
        const QColor color = paint.color;
        // A missing colour goes in as four zeros, fully transparent, which gives the animation a
        // number to start from or end at.
        std::vector<double> values{padding.left, padding.top, padding.right, padding.bottom,
                                   alignment ? alignment->x : std::nan(""), alignment ? alignment->y : std::nan(""),
                                   color.isValid() ? color.redF() : 0.0, color.isValid() ? color.greenF() : 0.0,
                                   color.isValid() ? color.blueF() : 0.0, color.isValid() ? color.alphaF() : 0.0,
                                   paint.radius.topLeft.x, paint.radius.topRight.x, paint.radius.bottomLeft.x,
                                   paint.radius.bottomRight.x};
        // Most boxes never animate; they skip the animator and its timer altogether.
        if (animation || animated_) {
            // Stays set for the renderer's lifetime. Once the box has animated, later builds keep
            // going through the animator even without "animate", since values written directly
            // could be overwritten by an animation still under way.
            animated_ = true;
            ctx.animator("container").setTarget(std::move(values), animation, apply,
                                                [weak = std::weak_ptr<Control>(cp)] {
                                                    // The end may come after the control is gone, hence
                                                    // the weak pointer; the event is sent only if
                                                    // someone listens.
                                                    if (auto control = weak.lock(); control && control->hasEventHandler("animation_end"))
                                                        control->triggerEvent("animation_end", Value("container"));
                                                });
        } else {
            // Writes directly what `apply` would write at its final values, so a property added to
            // one path belongs in the other too.
            holder->setPadding(padding);
            holder->setChildAlignment(alignment);
            box->setBoxPaint(paint);
        }

        // 4. Input: only with a handler or a local action, and never while disabled.
        wireEvents(ctx, box, theme);

        // 5. Effects over the whole box: the backdrop blur, then the colour filter.
        BoxItem* result = box;
        // The blur is wrapped first, so a colour filter added after it also tints the blurred
        // backdrop. A blur with both sigmas at 0 adds no layer.
        if (auto blur = getBlur(c, "blur"); blur && (blur->sigmaX > 0 || blur->sigmaY > 0))
            result = backdropBlur(ctx, result, *blur, paint);
        if (auto filter = getColorFilter(c, "color_filter", theme)) {
            auto* layer = ctx.item<EffectLayerItem>("color_filter");
            layer->setBoxChild(result);
            // The filter is copied into the effect, which runs at paint time, after the local
            // optional has gone.
            layer->setEffect([f = *filter](QPainter& p, const QImage& child, QSizeF size) { applyColorFilter(p, child, size, f); });
            layer->refresh();
            result = layer;
        } else {
            // A filter taken away leaves the box hidden until its old layer is gone; show it now.
            box->setOpacity(1.0);
        }
        // The box and everything in it ignore the pointer.
        result->setEnabled(!getBool(c, "ignore_interactions", false));
        // An earlier build without wrappers may have disabled the box itself. Once a layer is
        // outermost, only the layer is switched above, and without this line the box would stay
        // dead after ignore_interactions is turned off.
        if (result != box) box->setEnabled(true);
        return ctx.layoutControl(result);
    }

private:
    // Turns a decoration image into paint, or into nothing while the picture is missing; the box
    // is then drawn without it and rebuilt when it arrives.
    std::optional<ImagePaint> imagePaint(const Control& c, const std::optional<DecorationImage>& d,
                                         DecorationImageSource& source, BuildContext& ctx) {
        if (!d) return std::nullopt;
        // A download can finish after the widget is gone, so the callback checks this pointer
        // first.
        QPointer<ControlWidget> widget(&ctx.widget());
        const QImage image = source.request(c, d->src, [widget] {
            if (widget) widget->markNeedsBuild();
        });
        if (image.isNull()) return std::nullopt;
        ImagePaint ip;
        ip.image = image;
        ip.fit = d->fit;
        ip.alignment = d->alignment;
        ip.repeat = d->repeat;
        ip.scale = d->scale;
        ip.opacity = d->opacity;
        ip.colorFilter = parseColorFilter(d->colorFilter, ctx.themeColors());
        ip.invertColors = d->invertColors;
        // Only a filter quality of None switches smoothing off; the other qualities are treated
        // alike.
        ip.smooth = d->filterQuality != FilterQuality::None;
        return ip;
    }

    // Sets or clears every handler on each build, so a box that becomes disabled or loses a
    // handler stops reacting.
    void wireEvents(BuildContext& ctx, DecoratedBoxItem* box, const ThemeColors* theme) {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const bool enabled = !c.disabled();
        const bool interactive = enabled && hasAny(c, {"on_click", "on_tap_down", "on_long_press", "on_hover", "url", "action"});
        // Narrower than `interactive`: a box with only on_hover or on_long_press reacts to those
        // but gets no click handler and no focus ring colour.
        const bool clickable = interactive && hasAny(c, {"on_click", "on_tap_down", "url", "action"});
        const bool ink = interactive && getBool(c, "ink", false);
        std::weak_ptr<Control> weak = cp;
        if (clickable) {
            // Copied out of the session because the click comes long after this build and its
            // context have ended.
            auto openUrl = ctx.session().openUrl;
            box->setOnClick([weak, openUrl] {
                auto control = weak.lock();
                if (!control) return;
                // Local actions such as opening the url run first, then the event is sent.
                control->runClientActions(openUrl);
                control->triggerEvent("click");
            });
            if (auto ring = themeRoleColor(theme, "secondary")) box->setFocusRingColor(*ring);
        } else {
            box->setOnClick({});
        }
        if (interactive && c.hasEventHandler("tap_down")) {
            box->setOnPress([weak](QPointF local, QPointF scene) {
                auto control = weak.lock();
                if (!control) return;
                // "l" is the point within the box and "g" the point in the scene: a press 5, 8
                // into a box whose corner is at 100, 40 sends 5, 8 and 105, 48 when nothing is
                // scaled or rotated.
                control->triggerEvent("tap_down", Map{{"k", "mouse"},
                                                      {"l", Map{{"x", local.x()}, {"y", local.y()}}},
                                                      {"g", Map{{"x", scene.x()}, {"y", scene.y()}}}});
            });
        } else {
            box->setOnPress({});
        }
        if (interactive && c.hasEventHandler("long_press")) {
            box->setOnLongPress([weak] {
                if (auto control = weak.lock()) control->triggerEvent("long_press");
            });
        } else {
            box->setOnLongPress({});
        }
        if (interactive && c.hasEventHandler("hover")) {
            box->setOnHover([weak](bool inside) {
                // Sent on both edges, with true when the pointer enters and false when it leaves.
                if (auto control = weak.lock()) control->triggerEvent("hover", Value(inside));
            });
        } else {
            box->setOnHover({});
        }
        if (ink) {
            // The usual splash and hover tints of a light or dark Material surface.
            const bool dark = darkScheme(theme);
            // ink_color replaces only the splash; the hover tint below still follows the scheme.
            // The defaults cover 0x40 / 255, about 25 %, on dark and 0x66 / 255, 40 %, on light.
            const QColor splash = getColor(c, "ink_color", theme).value_or(dark ? QColor(0xCC, 0xCC, 0xCC, 0x40)
                                                                             : QColor(0xC8, 0xC8, 0xC8, 0x66));
            box->setInk(splash, dark ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 10));
        } else {
            // An invalid colour stands for no ink and clears what an earlier build set.
            box->setInk(QColor());
        }
    }

    // What lies behind the box, blurred, under the box: the window is grabbed under the box's
    // area (without the box) whenever the box is laid out or rebuilt.
    BoxItem* backdropBlur(BuildContext& ctx, BoxItem* content, const Blur& blur, const BoxPaint& paint) {
        auto* layer = ctx.item<BackdropItem>("blur");
        // Radius and circle are passed along so that the blurred area follows the shape of the
        // box.
        layer->setBlur(blur.sigmaX, blur.sigmaY, paint.radius, paint.circle);
        layer->setBoxChild(content);
        layer->refresh();
        return layer;
    }

    DecorationImageSource image_;
    DecorationImageSource foregroundImage_;
    // Whether this box has ever been given an animation.
    bool animated_ = false;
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
        // The cross axis has a different property name in each control: a row reads
        // vertical_alignment and centres by default, a column reads horizontal_alignment and
        // defaults to the start.
        p.crossAlignment = getEnum<CrossAxisAlignment>(c, row ? "vertical_alignment" : "horizontal_alignment",
                                                       row ? CrossAxisAlignment::Center : CrossAxisAlignment::Start);
        // By default the line takes all the room along its main axis; "tight" shrinks it to its
        // children.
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
        // Passes through the scroll support in either case, and what that returns is laid out, not
        // the flex item directly.
        return ctx.layoutControl(scroll_.build(ctx, flex, axis_));
    }

private:
    Axis axis_;
    // Kept as a member so that it lasts from one build to the next.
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

// Layers its children in one box, with alignment and fit handed to the stack item.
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
        // The clip kinds are reduced to on or off: HardEdge and AntiAlias have the same effect
        // here, and a stack clips unless told None.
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

