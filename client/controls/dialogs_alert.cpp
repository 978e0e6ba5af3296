// Alert dialogs (Material and iOS-style), bottom sheets, and the iOS-style action sheet
// with its actions and the dialog action button.

#include <QQuickWindow>

#include "controls/buttons.h"
#include "controls/dialogs.h"
#include "parsers/control_parsers.h"
#include "parsers/text_style.h"
#include "protocol/debug.h"
#include "render/items/layout_items.h"

namespace qm {

namespace {

const QColor kIosBlue(0x00, 0x7A, 0xFF);
const QColor kIosRed(0xFF, 0x3B, 0x30);

bool isDark(BuildContext& ctx) { return ctx.theme().brightness == Brightness::Dark; }

// The action Enter runs: the one marked "default", else the last one.
ControlPtr defaultAction(const std::vector<ControlPtr>& actions) {
    // The first action marked "default" wins if several are.
    for (const ControlPtr& a : actions)
        if (getBool(*a, "default", false)) return a;
    return actions.empty() ? nullptr : actions.back();
}

// A disabled default action makes this return false; no other action is tried in its place, and
// the key goes on unhandled. Otherwise the action gets the same "click" event as a press on its
// button would send.
bool pressDefault(const std::weak_ptr<Control>& dialog) {
    auto c = dialog.lock();
    if (!c) return false;
    auto action = defaultAction(c->children("actions"));
    if (!action || action->disabled()) return false;
    action->triggerEvent("click");
    return true;
}

// Text or a control under `name`, with `style`; centred text when asked.
BoxItem* textOrControl(BuildContext& ctx, std::string_view name, const TextStyleSpec& style, bool centred = false) {
    BoxItem* item = ctx.buildTextOrWidget(*ctx.control(), name, style);
    // Only a built text item can be centred; a control given in its place keeps its own alignment.
    // The cast of a null item gives null, so an absent property passes straight through and
    // callers test the result.
    if (auto* text = qobject_cast<TextItem*>(item); text && centred) text->setAlignment(Qt::AlignHCenter);
    return item;
}

// ---- alert dialogs ----------------------------------------------------------------------

class AlertDialogRenderer : public ControlRenderer {
public:
    // `cupertino` forces the iOS look. Without it the look is chosen again on each build through
    // adaptiveApple.
    AlertDialogRenderer(const WidgetKey& k, const ControlPtr& c, bool cupertino)
        : ControlRenderer(k, c), cupertino_(cupertino) {}

    // The widget on the page is only the anchor; the dialog itself is built into the route's
    // layer. Each build sets the surface, barrier, placement and handlers again, which is how
    // property changes reach a dialog that is already open.
    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const bool ios = cupertino_ || adaptiveApple(ctx);
        const std::string name = ios ? "CupertinoAlertDialog" : "AlertDialog";
        if (!cupertino_) debugPrint("AdaptiveAlertDialog build: " + std::to_string(c.id()));
        // The check runs only when the dialog is about to open. A dialog emptied while it is open
        // is therefore not refused, and one that never opens reports no error.
        const std::string error = route_.sync(ctx, [&]() -> std::string {
            if (!c.get("title").isNull() || c.child("content") || !c.children("actions").empty()) return {};
            return name + " has nothing to display. Provide at minimum one of the following: title, content, actions.";
        });
        if (!error.empty()) return ctx.errorBox(error);
        BoxItem* anchor = OpenRoute::anchor(ctx);
        if (!route_.showing()) return anchor;

        const Map* theme = componentTheme(ctx, "dialog_theme");
        const ThemeColors* colors = ctx.themeColors();
        SurfaceLayerItem* layer = route_.layer(ctx);
        BoxItem* surface = nullptr;
        // A bad value shows the error box inside the open dialog, never an empty surface.
        try {
            surface = ios ? buildCupertino(ctx) : buildMaterial(ctx, theme);
        } catch (const std::exception& e) {
            surface = surfaceError(ctx, "Error displaying " + c.type(), e.what());
        }
        layer->setSurface(ctx.baseControl(surface));
        // "modal" here only stops the barrier and Escape from closing the dialog. The layer's own
        // modal mode stays on in both cases, so the page below is covered and the focus is held
        // either way.
        const bool modal = getBool(c, "modal", false);
        // The iOS barrier is 20% black (0x33 of 255) and the Material one about 54% (0x8a). The
        // control's own colour comes first, then the theme's, then this.
        const QColor fallbackBarrier = ios ? QColor(0, 0, 0, 0x33) : QColor(0, 0, 0, 0x8a);
        const QColor themeBarrier =
            theme ? parseColor(theme->get("barrier_color"), colors, fallbackBarrier) : fallbackBarrier;
        layer->setBarrier(getColor(c, "barrier_color", colors).value_or(themeBarrier), !modal);
        EdgeInsets inset = EdgeInsets::symmetric(40, 24);
        if (theme) inset = parseEdgeInsets(theme->get("inset_padding"), inset).value_or(inset);
        Alignment alignment = Alignment::center;
        if (theme) alignment = parseAlignment(theme->get("alignment"), alignment).value_or(alignment);
        // In an area 320 wide, the iOS dialog is limited to 270 while the Material one may use all
        // 320, as its limit of 560 is not reached. The control's own inset_padding applies to the
        // Material look only.
        layer->setPlacement(SurfacePlacement::Center, getAlignment(c, "alignment").value_or(alignment),
                            ios ? inset : getEdgeInsets(c, "inset_padding").value_or(inset), ios ? 270.0 : 560.0);
        std::weak_ptr<Control> weak = ctx.control();
        layer->onBarrier = [this, name, id = c.id()] { close(name, id); };
        // "modal" is read again when the key arrives, so the handler follows the current value.
        // Returning false leaves Escape unhandled instead of swallowing it.
        layer->onEscape = [this, name, weak, id = c.id()] {
            auto control = weak.lock();
            if (!control || getBool(*control, "modal", false)) return false;
            close(name, id);
            return true;
        };
        layer->onEnter = [weak] { return pressDefault(weak); };
        return anchor;
    }

private:
    void close(const std::string& name, std::int64_t id) {
        // The message is printed from the route's finished callback, after the closing animation
        // and before the "dismiss" event.
        route_.close([name, id] { debugPrint("Dismissing " + name + "(" + std::to_string(id) + ")"); });
    }

    BoxItem* surfaceError(BuildContext& ctx, const std::string& message, const std::string& details) {
        // Uses slots of its own, because the failed build may have left the items under "surface"
        // and "column" half configured.
        auto* box = ctx.item<DecoratedBoxItem>("error_surface");
        BoxPaint paint;
        paint.color = roleColor(ctx.themeColors(), "surfacecontainerhigh");
        paint.radius = BorderRadius::circular(28);
        box->setBoxPaint(paint);
        box->setPadding(EdgeInsets::all(24));
        box->setBoxChild(ctx.errorBox(message, details, "surface_error"));
        return box;
    }

    // Stacks icon, title, content and actions in a column, each part left out when absent. Most
    // values are resolved in the same order: the control's own property, then the dialog theme,
    // then a built-in default.
    BoxItem* buildMaterial(BuildContext& ctx, const Map* theme) {
        const Control& c = *ctx.control();
        const ThemeColors* colors = ctx.themeColors();
        // Falls back both when there is no dialog theme and when the theme lacks a usable colour
        // under the key.
        auto themed = [&](const char* key, QColor fallback) {
            return theme ? parseColor(theme->get(key), colors, fallback) : fallback;
        };
        const QColor onSurface = roleColor(colors, "onsurface");
        const bool hasContent = c.child("content") != nullptr;
        const auto actions = ctx.buildWidgets("actions");
        std::vector<BoxItem*> parts;

        // Icon, title, content and actions, each in its own padding.
        const QColor iconColor = getColor(c, "icon_color", colors).value_or(themed("icon_color", roleColor(colors, "secondary")));
        BoxItem* icon = ctx.buildIconOrWidget(c, "icon", iconColor);
        if (icon) {
            auto* centred = ctx.item<AlignItem>("icon_align");
            centred->setAlignment(Alignment::center);
            centred->setBoxChild(icon);
            parts.push_back(padded(ctx, "icon_pad", getEdgeInsets(c, "icon_padding").value_or(EdgeInsets{24, 24, 24, 16}), centred));
        }
        const TextStyleSpec titleStyle = surfaceTextStyle(ctx, TextThemeStyle::headlineSmall, onSurface, theme, "title_text_style");
        // With an icon above it the title is centred as well; without one it keeps its normal
        // alignment.
        if (BoxItem* title = textOrControl(ctx, "title", titleStyle, icon != nullptr)) {
            // The gaps are split so they do not add up. An icon already leaves 16 below itself, so
            // the title's top padding drops from 24 to 0. Content brings 20 above itself, so the
            // title's bottom padding drops from 20 to 0.
            const EdgeInsets fallback{24, icon ? 0.0 : 24.0, 24, hasContent ? 0.0 : 20.0};
            parts.push_back(padded(ctx, "title_pad", getEdgeInsets(c, "title_padding").value_or(fallback), title));
        }
        if (hasContent) {
            BoxItem* content = ctx.buildWidget("content");
            if (getBool(c, "scrollable", false)) {
                auto* scroll = ctx.item<ScrollItem>("content_scroll");
                scroll->setAxis(Axis::Vertical);
                scroll->setBoxChild(content);
                BoxItem::ParentData flexible;
                // Loose flex lets the scroll area shrink to short content but limits long content
                // to the height left by the title and actions, which stay in view.
                flexible.flex = 1;
                flexible.fit = FlexFit::Loose;
                scroll->setParentData(flexible);
                content = scroll;
            }
            BoxItem* pad = padded(ctx, "content_pad",
                                  getEdgeInsets(c, "content_padding").value_or(EdgeInsets{24, 20, 24, 24}),
                                  content);
            // The column reads flex data from its direct child, which is the padding and not the
            // scroll item inside it. Without this copy the scroll area would not be limited to the
            // remaining height.
            pad->setParentData(content->parentData());
            parts.push_back(pad);
        }
        if (!actions.empty()) {
            // stacked drops null actions and attaches the rest in a vertical default; the
            // parameters below then replace that layout with a row.
            auto* row = stacked(ctx, "actions_row", actions);
            FlexParams p;
            p.axis = Axis::Horizontal;
            // The row must take the full width, since at its minimum size there would be no free
            // space for actions_alignment to distribute.
            p.mainSize = MainAxisSize::Max;
            p.crossAlignment = CrossAxisAlignment::Center;
            p.spacing = 8;
            p.mainAlignment = getMainAxisAlignment(c, "actions_alignment", MainAxisAlignment::End).value_or(MainAxisAlignment::End);
            p.direction = ctx.direction();
            row->setParams(p);
            EdgeInsets actionsPadding{24, 0, 24, 24};
            if (theme) actionsPadding = parseEdgeInsets(theme->get("actions_padding"), actionsPadding).value_or(actionsPadding);
            parts.push_back(padded(ctx, "actions_pad", getEdgeInsets(c, "actions_padding").value_or(actionsPadding), row));
        }
        FlexItem* column = stacked(ctx, "column", parts);

        auto* box = ctx.item<DecoratedBoxItem>("surface");
        BoxPaint paint;
        paint.color = getColor(c, "bgcolor", colors).value_or(themed("bgcolor", roleColor(colors, "surfacecontainerhigh")));
        OutlinedBorder shape;
        shape.radius = BorderRadius::circular(28);
        // The theme's shape is parsed on top of the rounded default of 28, and a shape set on the
        // control then replaces the result as a whole.
        if (theme) shape = parseShape(theme->get("shape"), colors, shape).value_or(shape);
        shape = getOutlinedBorder(c, "shape", colors).value_or(shape);
        // With 0 there is no fallback radius, so a shape with square corners stays square.
        paint.radius = shapeRadius(shape, 0);
        if (shape.side.width > 0) paint.border[0] = paint.border[1] = paint.border[2] = paint.border[3] = {shape.side.color, shape.side.width};
        double elevation = 6.0;
        if (theme) elevation = theme->get("elevation").toDouble().value_or(elevation);
        paint.shadows = elevationShadows(getDouble(c, "elevation", elevation),
                                         getColor(c, "shadow_color", colors).value_or(themed("shadow_color", roleColor(colors, "shadow"))));
        box->setBoxPaint(paint);
        box->setClipChildren(getClipBehavior(c, "clip_behavior", Clip::None).value_or(Clip::None) != Clip::None);
        // The surface asks for a minimum width of 280, while the layer's placement sets the upper
        // limit. The constraint sits inside the decorated box so that the background covers the
        // widened area.
        auto* sized = ctx.item<ConstrainedItem>("min_width");
        sized->setExtra(BoxConstraints(280, kInfinity, 0, kInfinity));
        sized->setBoxChild(column);
        box->setBoxChild(sized);
        return box;
    }

    // The iOS look takes its colours from the brightness and fixed values. Only the background can
    // be set on the control, and the dialog theme is not used.
    BoxItem* buildCupertino(BuildContext& ctx) {
        const Control& c = *ctx.control();
        const bool dark = isDark(ctx);
        const QColor label = dark ? QColor(Qt::white) : QColor(Qt::black);
        std::vector<BoxItem*> head;
        TextStyleSpec titleStyle;
        titleStyle.size = 17;
        titleStyle.weight = 600;
        titleStyle.color = label;
        if (BoxItem* title = textOrControl(ctx, "title", titleStyle, true)) head.push_back(title);
        if (BoxItem* content = ctx.buildWidget("content")) {
            auto* centre = ctx.item<AlignItem>("content_align");
            centre->setAlignment(Alignment::center);
            centre->setBoxChild(content);
            head.push_back(centre);
        }
        std::vector<BoxItem*> parts;
        // The padded head is left out when there is neither title nor content, so a dialog with
        // actions alone has no empty band on top.
        if (!head.empty())
            parts.push_back(padded(ctx, "head_pad", EdgeInsets{16, 20, 16, 20}, stacked(ctx, "head", head, CrossAxisAlignment::Stretch, Axis::Vertical, 4)));
        // Two actions sit side by side; any other number one below the other, hairlines between.
        const auto actions = ctx.buildWidgets("actions");
        const QColor hairline = dark ? QColor(255, 255, 255, 40) : QColor(60, 60, 67, 75);
        if (!actions.empty()) {
            const bool sideBySide = actions.size() == 2;
            std::vector<BoxItem*> row;
            for (std::size_t i = 0; i < actions.size(); ++i) {
                if (i > 0) row.push_back(line(ctx, "action_line" + std::to_string(i), hairline, sideBySide));
                if (sideBySide) {
                    BoxItem::ParentData share;
                    // Equal flex gives both actions the same width, after the 1 pixel line has
                    // taken its share.
                    share.flex = 1;
                    actions[i]->setParentData(share);
                }
                row.push_back(actions[i]);
            }
            parts.push_back(line(ctx, "actions_line", hairline, false));
            FlexItem* group = stacked(ctx, "actions", row, CrossAxisAlignment::Stretch,
                                      sideBySide ? Axis::Horizontal : Axis::Vertical);
            if (sideBySide) {
                auto* height = ctx.item<ConstrainedItem>("actions_height");
                // The row needs a fixed height because its children are stretched across it, and
                // the vertical line between the actions has a width but no height of its own.
                height->setExtra(BoxConstraints::tightFor(std::nullopt, 44.0));
                height->setBoxChild(group);
                parts.push_back(height);
            } else {
                parts.push_back(group);
            }
        }
        auto* box = ctx.item<DecoratedBoxItem>("surface");
        BoxPaint paint;
        // An alpha of 0xF0 leaves the surface slightly translucent, about 94% opaque.
        paint.color = getColor(c, "bgcolor", ctx.themeColors()).value_or(dark ? QColor(0x1E, 0x1E, 0x1E, 0xF0) : QColor(0xF2, 0xF2, 0xF2, 0xF0));
        paint.radius = BorderRadius::circular(14);
        box->setBoxPaint(paint);
        // Clipping keeps the pressed tint of the actions and the ends of the lines inside the
        // rounded corners.
        box->setClipChildren(true);
        box->setBoxChild(stacked(ctx, "column", parts));
        return box;
    }

    // Only the thickness is fixed, at 1 pixel; the length comes from the stretched layout around
    // it. The sized wrapper uses a second slot, `slot` with "_size".
    static BoxItem* line(BuildContext& ctx, const std::string& slot, QColor color, bool vertical) {
        auto* box = ctx.item<DecoratedBoxItem>(slot);
        BoxPaint paint;
        paint.color = color;
        box->setBoxPaint(paint);
        auto* sized = ctx.item<ConstrainedItem>(slot + "_size");
        sized->setExtra(vertical ? BoxConstraints::tightFor(1.0, std::nullopt) : BoxConstraints::tightFor(std::nullopt, 1.0));
        sized->setBoxChild(box);
        return sized;
    }

    bool cupertino_;
    // Lives in the renderer and not in a build, so that the open state and a running animation
    // survive rebuilds.
    OpenRoute route_;
};

class AdaptiveAlertDialogControl final : public AlertDialogRenderer {
public:
    AdaptiveAlertDialogControl(const WidgetKey& k, const ControlPtr& c) : AlertDialogRenderer(k, c, false) {}
};
class CupertinoAlertDialogControl final : public AlertDialogRenderer {
public:
    CupertinoAlertDialogControl(const WidgetKey& k, const ControlPtr& c) : AlertDialogRenderer(k, c, true) {}
};

// ---- iOS-style actions --------------------------------------------------------------------

// A flat pressable row with centred text, blue, bold when default, red when destructive.
class IosActionRenderer : public ControlRenderer {
public:
    // `height` is a minimum, so longer content can make the row taller. `layout` picks which
    // wrapper the finished button gets from the build context.
    IosActionRenderer(const WidgetKey& k, const ControlPtr& c, double fontSize, double height, bool layout)
        : ControlRenderer(k, c), fontSize_(fontSize), height_(height), layout_(layout) {}

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const bool disabled = c.disabled();
        TextStyleSpec style;
        style.size = fontSize_;
        style.weight = getBool(c, "default", false) ? 600 : 400;
        // Disabled is tested first, so a disabled destructive action is grey and not red. The
        // control's own text_style is applied over this afterwards.
        style.color = disabled ? QColor(0x99, 0x99, 0x99) : getBool(c, "destructive", false) ? kIosRed : kIosBlue;
        if (auto own = getTextStyle(c, "text_style", ctx.themeColors())) style = applyTextStyle(*own, style);
        BoxItem* content = textOrControl(ctx, "content", style, true);
        if (!content)
            return ctx.errorBox(c.type() + ".content must be a string or visible Control");
        auto* button = ctx.item<ButtonItem>("button");
        button->setContent(content);
        button->setPadding(EdgeInsets::symmetric(8, 10));
        SizeLimits limits;
        limits.minHeight = height_;
        button->setSizeLimits(limits);
        const bool dark = ctx.theme().brightness == Brightness::Dark;
        // Pressed, focused and hovered share a single tint, light on dark themes and dark on light
        // ones. No background is set, so the group's colour shows through.
        button->setLook([dark](WidgetStates s) {
            ButtonLook look;
            if (s.contains(WidgetState::Pressed) || s.contains(WidgetState::Focused) || s.contains(WidgetState::Hovered))
                look.overlay = dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 20);
            return look;
        });
        button->setInteractive(!disabled);
        button->setCursorShape(getMouseCursor(c, "mouse_cursor"));
        std::weak_ptr<Control> weak = cp;
        // The disabled state is checked again at the moment of the click, as the control may have
        // changed since this build. The weak pointer keeps the button from extending the control's
        // life.
        button->setOnClick([weak] {
            if (auto control = weak.lock(); control && !control->disabled()) control->triggerEvent("click");
        });
        return layout_ ? ctx.layoutControl(button) : ctx.baseControl(button);
    }

private:
    double fontSize_, height_;
    bool layout_;
};

class CupertinoDialogActionControl final : public IosActionRenderer {
public:
    // The minimum height of 44 equals the fixed height the iOS dialog gives a pair of actions side
    // by side, so change both together.
    CupertinoDialogActionControl(const WidgetKey& k, const ControlPtr& c) : IosActionRenderer(k, c, 17, 44, false) {}
};
class CupertinoActionSheetActionControl final : public IosActionRenderer {
public:
    CupertinoActionSheetActionControl(const WidgetKey& k, const ControlPtr& c) : IosActionRenderer(k, c, 20, 57, true) {}
};

// Title, message and actions in one rounded group, the cancel action in another below.
class CupertinoActionSheetControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const bool dark = isDark(ctx);
        const QColor groupColor = dark ? QColor(0x2C, 0x2C, 0x2E, 0xF0) : QColor(0xF9, 0xF9, 0xF9, 0xF0);
        const QColor hairline = dark ? QColor(255, 255, 255, 40) : QColor(60, 60, 67, 75);
        TextStyleSpec titleStyle;
        titleStyle.size = 13;
        titleStyle.weight = 600;
        titleStyle.color = QColor(0x8F, 0x8F, 0x8F);
        // The message starts as a copy of the title style and differs only in weight, so it must
        // be copied after size and colour are set.
        TextStyleSpec messageStyle = titleStyle;
        messageStyle.weight = 400;
        std::vector<BoxItem*> head;
        if (BoxItem* title = textOrControl(ctx, "title", titleStyle, true)) head.push_back(title);
        if (BoxItem* message = textOrControl(ctx, "message", messageStyle, true)) head.push_back(message);
        std::vector<BoxItem*> rows;
        if (!head.empty())
            rows.push_back(padded(ctx, "head_pad", EdgeInsets{16, 12, 16, 14}, stacked(ctx, "head", head, CrossAxisAlignment::Stretch, Axis::Vertical, 8)));
        for (BoxItem* action : ctx.buildWidgets("actions")) {
            // The head counts as a row, so a line separates it from the first action, while a
            // sheet without a head starts with no line. The name uses the current row count, which
            // only grows: a head and two actions give head, line1, action, line3, action.
            if (!rows.empty()) rows.push_back(hairlineBox(ctx, "line" + std::to_string(rows.size()), hairline));
            rows.push_back(action);
        }
        std::vector<BoxItem*> groups;
        // An empty group is not built, so a sheet that has only a cancel action shows one group
        // and no gap above it.
        if (!rows.empty()) groups.push_back(group(ctx, "group", stacked(ctx, "rows", rows), groupColor));
        if (BoxItem* cancel = ctx.buildWidget("cancel"))
            groups.push_back(group(ctx, "cancel_group", cancel, dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(Qt::white)));
        BoxItem* column = stacked(ctx, "groups", groups, CrossAxisAlignment::Stretch, Axis::Vertical, 8);
        // Margins on the sides and below detach the groups from the window edges. There is none on
        // top.
        return ctx.layoutControl(padded(ctx, "margin", EdgeInsets{8, 0, 8, 8}, column));
    }

private:
    static BoxItem* group(BuildContext& ctx, const std::string& slot, BoxItem* child, QColor color) {
        auto* box = ctx.item<DecoratedBoxItem>(slot);
        BoxPaint paint;
        paint.color = color;
        paint.radius = BorderRadius::circular(13);
        box->setBoxPaint(paint);
        // The action rows have square corners, so without clipping their tint would spill over the
        // group's rounded ones.
        box->setClipChildren(true);
        box->setBoxChild(child);
        return box;
    }
    static BoxItem* hairlineBox(BuildContext& ctx, const std::string& slot, QColor color) {
        auto* box = ctx.item<DecoratedBoxItem>(slot);
        BoxPaint paint;
        paint.color = color;
        box->setBoxPaint(paint);
        auto* sized = ctx.item<ConstrainedItem>(slot + "_size");
        sized->setExtra(BoxConstraints::tightFor(std::nullopt, 1.0));
        sized->setBoxChild(box);
        return sized;
    }
};

// ---- bottom sheets ----------------------------------------------------------------------

class BottomSheetControl final : public ControlRenderer {
public:
    // The backend may close the sheet by setting "open" to false. It opens in 250 ms and closes in
    // 200, longer than the route's defaults of 150 and 100, as it slides in from the edge.
    BottomSheetControl(const WidgetKey& k, const ControlPtr& c) : ControlRenderer(k, c), route_({true, 250, 200}) {}

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        // No check is passed, so an open is never refused and the result needs no look. Missing
        // content is reported inside the open sheet instead.
        route_.sync(ctx);
        BoxItem* anchor = OpenRoute::anchor(ctx);
        if (!route_.showing()) return anchor;
        const Map* theme = componentTheme(ctx, "bottom_sheet_theme");
        const ThemeColors* colors = ctx.themeColors();
        auto themed = [&](const char* key, QColor fallback) {
            return theme ? parseColor(theme->get(key), colors, fallback) : fallback;
        };
        SurfaceLayerItem* layer = route_.layer(ctx);
        BoxItem* body = nullptr;
        try {
            body = c.child("content") ? ctx.buildWidget("content") : ctx.errorBox("BottomSheet.content must be visible");
        } catch (const std::exception& e) {
            // An exception from the content turns into an error box in the sheet, so the handlers
            // below are still set and the sheet can be closed.
            body = ctx.errorBox("Error displaying BottomSheet", e.what());
        }
        const bool fullscreen = getBool(c, "fullscreen", false);
        std::vector<BoxItem*> parts;
        // The control's own value wins; otherwise the handle shows only if the theme holds a
        // literal true. Without a theme the default is false.
        const bool handle = getBool(c, "show_drag_handle", theme && theme->get("show_drag_handle") == Value(true));
        if (handle) {
            auto* grip = ctx.item<DecoratedBoxItem>("handle");
            BoxPaint gp;
            gp.color = themed("drag_handle_color", withAlpha(roleColor(colors, "onsurfacevariant"), 0.4));
            gp.radius = BorderRadius::circular(2);
            grip->setBoxPaint(gp);
            auto* size = ctx.item<ConstrainedItem>("handle_size");
            // The grip is 32 by 4, and its radius of 2 is half the height, which gives it round
            // ends.
            size->setExtra(BoxConstraints::tight({32, 4}));
            size->setBoxChild(grip);
            auto* centre = ctx.item<AlignItem>("handle_align");
            centre->setAlignment(Alignment::center);
            centre->setBoxChild(size);
            parts.push_back(padded(ctx, "handle_pad", EdgeInsets::symmetric(0, 22), centre));
        }
        if (fullscreen || getBool(c, "scrollable", false)) {
            BoxItem::ParentData fill;
            fill.flex = 1;
            // Tight makes the body fill all the height left below the handle, even when its
            // content is short. Loose only caps it there, so a scrollable sheet with little
            // content stays small.
            fill.fit = fullscreen ? FlexFit::Tight : FlexFit::Loose;
            body->setParentData(fill);
        }
        parts.push_back(body);
        FlexItem* column = stacked(ctx, "column", parts);

        auto* box = ctx.item<DecoratedBoxItem>("surface");
        BoxPaint paint;
        paint.color = getColor(c, "bgcolor", colors).value_or(themed("bgcolor", roleColor(colors, "surfacecontainerlow")));
        OutlinedBorder shape;
        // Only the upper corners are rounded, as the sheet sits flush on the bottom edge of the
        // window.
        shape.radius = BorderRadius{Radius::circular(28), Radius::circular(28), Radius::circular(0), Radius::circular(0)};
        if (theme) shape = parseShape(theme->get("shape"), colors, shape).value_or(shape);
        paint.radius = shapeRadius(getOutlinedBorder(c, "shape", colors).value_or(shape), 0);
        double elevation = 1.0;
        if (theme) elevation = theme->get("elevation").toDouble().value_or(elevation);
        paint.shadows = elevationShadows(getDouble(c, "elevation", elevation), themed("shadow_color", roleColor(colors, "shadow")));
        box->setBoxPaint(paint);
        // Unlike the alert dialog, the sheet clips by default: its content reaches the edges
        // without padding and would cover the rounded corners.
        box->setClipChildren(getClipBehavior(c, "clip_behavior", Clip::AntiAlias).value_or(Clip::AntiAlias) != Clip::None);
        box->setBoxChild(column);
        BoxItem* surface = box;
        if (fullscreen) {
            auto* full = ctx.item<ConstrainedItem>("fullscreen");
            // An unbounded minimum height makes the box take all the height the layer offers.
            // Fullscreen is tested first, so size_constraints has no effect on a fullscreen sheet.
            full->setExtra(BoxConstraints(0, kInfinity, kInfinity, kInfinity));
            full->setBoxChild(box);
            surface = full;
        } else if (auto limits = getBoxConstraints(c, "size_constraints")) {
            auto* limited = ctx.item<ConstrainedItem>("limits");
            limited->setExtra(BoxConstraints(limits->minWidth, limits->maxWidth, limits->minHeight, limits->maxHeight));
            limited->setBoxChild(box);
            surface = limited;
        }
        layer->setSurface(surface);
        const bool dismissible = getBool(c, "dismissible", true);
        layer->setBarrier(getColor(c, "barrier_color", colors).value_or(themed("barrier_color", QColor(0, 0, 0, 0x8a))), dismissible);
        // A fullscreen or scrollable sheet may use the whole window height; any other is limited
        // to 9/16 of it, which is 450 in a window 800 high. Width is limited to 640 unless
        // fullscreen, where infinity leaves the window's width as the limit.
        const bool tall = fullscreen || getBool(c, "scrollable", false);
        layer->setPlacement(SurfacePlacement::Bottom, Alignment::bottomCenter, EdgeInsets{}, fullscreen ? kInfinity : 640.0,
                            tall ? 1.0 : 9.0 / 16.0);
        layer->onBarrier = [this] { route_.close(); };
        layer->setDraggable(getBool(c, "draggable", false));
        // Dragging has its own switch, so a draggable sheet closes this way whatever "dismissible"
        // says.
        layer->onDraggedAway = [this] { route_.close(); };
        std::weak_ptr<Control> weak = ctx.control();
        layer->onEscape = [this, weak] {
            auto control = weak.lock();
            // Read at the time of the key press, so Escape follows the same current setting as the
            // barrier. An undismissible sheet leaves the key unhandled.
            if (!control || !getBool(*control, "dismissible", true)) return false;
            route_.close();
            return true;
        };
        return anchor;
    }

private:
    OpenRoute route_;
};

class CupertinoBottomSheetControl final : public ControlRenderer {
public:
    CupertinoBottomSheetControl(const WidgetKey& k, const ControlPtr& c) : ControlRenderer(k, c), route_({true, 300, 200}) {}

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        // Opening without content is refused, and the error is then shown in the control's place
        // on the page.
        const std::string error = route_.sync(ctx, [&]() -> std::string {
            return c.child("content") ? std::string() : "CupertinoBottomSheet.content is empty.";
        });
        // The second condition reports missing content even before anyone opens the sheet; there
        // `error` is empty, so the text is supplied here. A sheet that loses its content while
        // showing passes this test and gets an error box inside the layer instead.
        if (!error.empty() || (!route_.showing() && !c.child("content")))
            return ctx.errorBox(error.empty() ? "CupertinoBottomSheet.content is empty." : error);
        BoxItem* anchor = OpenRoute::anchor(ctx);
        if (!route_.showing()) return anchor;
        SurfaceLayerItem* layer = route_.layer(ctx);
        const ControlPtr content = c.child("content");
        BoxItem* body = content ? ctx.buildWidget("content") : ctx.errorBox("CupertinoBottomSheet.content is empty.");
        const std::string type = content ? content->type() : std::string();
        // Only these picker types get a background and a height from the sheet. Other content is
        // used as it is and has to bring its own.
        if (type == "CupertinoPicker" || type == "CupertinoTimerPicker" || type == "CupertinoDatePicker") {
            // Pickers sit in a box of their own height on the system background.
            auto* box = ctx.item<DecoratedBoxItem>("picker_box");
            BoxPaint paint;
            paint.color = getColor(c, "bgcolor", ctx.themeColors()).value_or(isDark(ctx) ? QColor(Qt::black) : QColor(Qt::white));
            box->setBoxPaint(paint);
            box->setPadding(getEdgeInsets(c, "padding").value_or(EdgeInsets{}));
            box->setBoxChild(body);
            auto* height = ctx.item<ConstrainedItem>("picker_height");
            // The padding lies inside the fixed height: at the default 220, a padding of 10 above
            // and below leaves 200 for the picker.
            height->setExtra(BoxConstraints::tightFor(std::nullopt, getDouble(c, "height", 220.0)));
            height->setBoxChild(box);
            body = height;
        }
        layer->setSurface(body);
        // As in the alert dialog, this only blocks closing by barrier or Escape; the page stays
        // covered in either case.
        const bool modal = getBool(c, "modal", false);
        layer->setBarrier(QColor(0, 0, 0, 0x33), !modal);
        // The surface spans the full window width and may grow to the full height, but it is only
        // as tall as its content asks for.
        layer->setPlacement(SurfacePlacement::Bottom, Alignment::bottomCenter, EdgeInsets{}, kInfinity, 1.0);
        layer->onBarrier = [this] { route_.close(); };
        std::weak_ptr<Control> weak = ctx.control();
        layer->onEscape = [this, weak] {
            auto control = weak.lock();
            if (!control || getBool(*control, "modal", false)) return false;
            route_.close();
            return true;
        };
        return anchor;
    }

private:
    OpenRoute route_;
};

}  // namespace

// The renderer classes are in the unnamed namespace and can be named only in this file, so a new
// one has to be registered here as well.
QM_REGISTER_RENDERER(AdaptiveAlertDialogControl);
QM_REGISTER_RENDERER(CupertinoAlertDialogControl);
QM_REGISTER_RENDERER(CupertinoDialogActionControl);
QM_REGISTER_RENDERER(CupertinoActionSheetControl);
QM_REGISTER_RENDERER(CupertinoActionSheetActionControl);
QM_REGISTER_RENDERER(BottomSheetControl);
QM_REGISTER_RENDERER(CupertinoBottomSheetControl);

}  // namespace qm
