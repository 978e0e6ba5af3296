// Tiles and expanders: ListTile, CupertinoListTile, ExpansionTile and ExpansionPanelList.

#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <set>

#include "controls/buttons.h"
#include "parsers/control_parsers.h"
#include "parsers/theme.h"
#include "parsers/text_style.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"
#include "render/items/paint_items.h"
#include "render/items/transform_item.h"

namespace qm {

namespace {

// Shows its child cut to a fraction of its height; the fraction animates open and closed.
class RevealItem final : public BoxItem {
    Q_OBJECT
public:
    // The child is laid out at its full height even while this box is shorter, so without the clip
    // the hidden part would be drawn over whatever lies below.
    explicit RevealItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        setClip(true);
        // Each animation step stores the new fraction and asks for a layout, because the fraction
        // is applied to the height only in performLayout.
        connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            factor_ = v.toDouble();
            markNeedsLayout();
        });
        // Qt emits finished only when an animation reaches its end, not when stop() cuts it short.
        // Reversing halfway therefore reports nothing until the new movement has run out.
        connect(&animation_, &QVariantAnimation::finished, this, [this] {
            if (onSettled_) onSettled_();
        });
    }
    // This is the fraction shown now, not the one being moved to. It stays above 0 while the box
    // is still closing, which is how a build can tell that the child is still partly in view.
    double factor() const { return factor_; }
    bool animating() const { return animation_.state() == QAbstractAnimation::Running; }
    // Moves to fully open (1) or closed (0) over `ms`; a jump when `ms` is 0.
    void setOpen(bool open, int ms, const QEasingCurve& curve = QEasingCurve::InOutCubic) {
        const double target = open ? 1.0 : 0.0;
        // Callers pass the wanted state on each build, so a repeated target must change nothing,
        // or every rebuild would restart a running animation. The target begins at 0, so a first
        // setOpen(false) also ends here without calling onSettled_.
        if (target == target_) return;
        target_ = target;
        animation_.stop();
        // The jump calls onSettled_ before setOpen returns, so the callback has to be set
        // beforehand and must cope with running inside the caller.
        if (ms <= 0) {
            factor_ = target;
            markNeedsLayout();
            if (onSettled_) onSettled_();
            return;
        }
        // The movement starts from the current fraction, so a box closed while at 0.4 goes from
        // 0.4 down to 0 instead of first jumping to fully open.
        animation_.setStartValue(factor_);
        animation_.setEndValue(target);
        animation_.setDuration(ms);
        animation_.setEasingCurve(curve);
        animation_.start();
    }
    void setOnSettled(std::function<void()> f) { onSettled_ = std::move(f); }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        BoxItem* child = boxChild();
        // A closed box hides its child and skips the child's layout, but still takes the full
        // width when that is bounded, so the width does not change as the box opens.
        if (!child || factor_ <= 0.0) {
            if (child) child->setVisible(false);
            return c.constrain({c.hasBoundedWidth() ? c.maxWidth : 0.0, 0.0});
        }
        child->setVisible(true);
        BoxConstraints inner = c;
        // The height limits are lifted so that the child reports its natural height, and only this
        // box is cut. A child 120 px tall at a fraction of 0.25 gives a box of 30 px showing the
        // child's top quarter.
        inner.minHeight = 0;
        inner.maxHeight = kInfinity;
        const QSizeF s = child->layout(inner);
        placeChild(child, {0, 0});
        return c.constrain({s.width(), s.height() * factor_});
    }

private:
    QVariantAnimation animation_;
    double factor_ = 0.0;
    double target_ = 0.0;
    std::function<void()> onSettled_;
};

// A flex box in `slot` that lays `children` along `axis`, as short as they allow unless told otherwise.
FlexItem* flexLine(BuildContext& ctx, const std::string& slot, Axis axis, CrossAxisAlignment cross,
                   std::vector<BoxItem*> children, double spacing = 0.0, MainAxisSize mainSize = MainAxisSize::Min) {
    // The slot names the item within the build, so the lines that make up one tile each need a
    // slot name of their own.
    auto* line = ctx.item<FlexItem>(slot);
    FlexParams p;
    p.axis = axis;
    p.spacing = spacing;
    p.mainSize = mainSize;
    p.crossAlignment = cross;
    p.direction = ctx.direction();
    line->setParams(p);
    line->setBoxChildren(std::move(children));
    return line;
}

// The parts of a Material tile row, already built.
struct TileParts {
    // A null part is absent. tileRow leaves it out of the row altogether, so it takes up neither
    // space nor a gap.
    BoxItem* leading = nullptr;
    BoxItem* title = nullptr;
    BoxItem* subtitle = nullptr;
    BoxItem* trailing = nullptr;
    bool threeLine = false;
    bool dense = false;
    EdgeInsets padding;
    double gap = 16.0;
    double minHeight = -1;  // -1: the Material height for the number of lines
};

// Lays the parts out as a Material list tile: side widgets around the text column,
// at least 56 px high for one line, 72 for two and 88 for three (less when dense).
BoxItem* tileRow(BuildContext& ctx, const std::string& slot, const TileParts& parts, ButtonItem* surface) {
    std::vector<BoxItem*> lines;
    if (parts.title) lines.push_back(parts.title);
    if (parts.subtitle) lines.push_back(parts.subtitle);
    auto* text = flexLine(ctx, slot + ".text", Axis::Vertical, CrossAxisAlignment::Start, std::move(lines));
    // The text column takes all the width the side parts leave, which pushes the trailing part to
    // the far end. With 400 px inside the padding, two 24 px icons and two gaps of 16, the text
    // gets 320. This relies on the row using MainAxisSize::Max below.
    BoxItem::ParentData grow;
    grow.flex = 1;
    grow.fit = FlexFit::Tight;
    text->setParentData(grow);

    std::vector<BoxItem*> row;
    if (parts.leading) row.push_back(parts.leading);
    // The column goes into the row even when it has neither title nor subtitle, because it is what
    // fills the space between the side parts.
    row.push_back(text);
    if (parts.trailing) row.push_back(parts.trailing);
    auto* line = flexLine(ctx, slot + ".row", Axis::Horizontal,
                          parts.threeLine ? CrossAxisAlignment::Start : CrossAxisAlignment::Center, std::move(row),
                          parts.gap, MainAxisSize::Max);

    // The three-line flag wins over what is really there: a three-line tile without a subtitle
    // still gets the height for three lines. Otherwise a subtitle makes it two.
    const int lineCount = parts.threeLine ? 3 : parts.subtitle ? 2 : 1;
    double minHeight = parts.dense ? (lineCount == 1 ? 48.0 : lineCount == 2 ? 64.0 : 76.0)
                                   : (lineCount == 1 ? 56.0 : lineCount == 2 ? 72.0 : 88.0);
    // Any height from 0 up replaces the Material one, even a smaller one, so a caller can pass 0
    // to let the content and padding alone decide. Only a negative value keeps the default.
    if (parts.minHeight >= 0) minHeight = parts.minHeight;
    surface->setContent(line);
    surface->setPadding(parts.padding);
    surface->setContentAlignment(Alignment::centerLeft);
    SizeLimits limits;
    // Only the minimum is set, so taller content can still make the tile grow.
    limits.minHeight = minHeight;
    surface->setSizeLimits(limits);
    return surface;
}

BoxItem* textOrControl(BuildContext& ctx, const Control& c, std::string_view name, const TextStyleSpec& style,
                       int maxLines) {
    BoxItem* b = ctx.buildTextOrWidget(c, name, style);
    // The line limit is for plain strings only. A control given in the same property may also
    // build to a TextItem, and it keeps the line count it was given. The cast yields null for a
    // null box, so an absent property passes through unharmed.
    if (auto* t = qobject_cast<TextItem*>(b); t && c.get(name).isString()) t->setMaxLines(maxLines);
    return b;
}

BoxItem* iconOrControl(BuildContext& ctx, const Control& c, std::string_view name, const QColor& color) {
    const Value v = c.get(name);
    // An integer is an icon code, drawn at 24 px in the given colour. Anything else is built as a
    // child control, which the colour passed here does not reach.
    if (auto* code = v.ifInt()) return buildIcon(ctx, std::string(name), *code, 24.0, color);
    return ctx.buildWidget(name);
}

// The click of both tile kinds: client actions, then "click" when asked for.
std::function<void()> tileClick(const ControlPtr& cp, RenderSession& session) {
    // The callback is stored in an item that may live longer than the control, so it holds the
    // control weakly and does nothing once it is gone. The URL opener is copied out so that the
    // callback keeps no reference to the session.
    std::weak_ptr<Control> weak = cp;
    auto openUrl = session.openUrl;
    return [weak, openUrl] {
        auto control = weak.lock();
        if (!control) return;
        control->runClientActions(openUrl);
        if (control->hasEventHandler("click")) control->triggerEvent("click");
    };
}

// Both tiles that show a title refuse to build without one.
bool hasTitle(const Control& c) { return c.get("title").isString() || c.child("title"); }

// A disabled tile is never tappable. Otherwise one reason is enough: a click handler,
// toggle_inputs, a url or an action. A tile with only a url therefore reacts to clicks although no
// "click" event is sent.
bool tappable(const Control& c) {
    return !c.disabled() && (c.hasEventHandler("click") || getBool(c, "toggle_inputs", false) ||
                             !c.get("url").isNull() || !c.get("action").isNull());
}

// A list tile whose appearance is worked out afresh on each build. Most values come from the
// control's own property first, then the list tile theme, then a fixed default or a theme role.
// Between builds it remembers only its focus handling and whether autofocus was used.
class ListTileControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        focus_.attach(cp, "ListTile");
        const ThemeColors* t = buttonThemeColors(ctx);
        const bool disabled = c.disabled();
        const bool selected = getBool(c, "selected", false);
        const QColor onSurface = roleColor(t, "onsurface");
        const ListTileThemeData& th = ctx.theme().components.listTile;
        const QColor selectedColor =
            ownOrTheme(getColor(c, "selected_color", t), th.selectedColor).value_or(roleColor(t, "primary"));
        // The order of the tests is the priority: disabled beats selected, and selected beats the
        // tile's own colour. A tile with a text_color therefore still turns to the selected colour
        // when selected.
        auto pick = [&](std::optional<QColor> own, QColor normal) {
            if (disabled) return withAlpha(onSurface, 0.38);
            if (selected) return selectedColor;
            return own.value_or(normal);
        };
        const QColor titleColor = pick(ownOrTheme(getColor(c, "text_color", t), th.textColor), onSurface);
        // The subtitle does not go through pick, so selecting the tile leaves its colour as it
        // was.
        const QColor subtitleColor = disabled ? withAlpha(onSurface, 0.38) : roleColor(t, "onsurfacevariant");
        const QColor iconColor =
            pick(ownOrTheme(getColor(c, "icon_color", t), th.iconColor), roleColor(t, "onsurfacevariant"));
        const bool dense = getBool(c, "dense", th.dense.value_or(false));
        const bool drawer = c.get<std::string>("style", "list") == "drawer";

        TextStyleSpec titleStyle;
        // Dense is tested before drawer, so a dense drawer tile has a 13 px title, though it keeps
        // the drawer's heavier weight of 500.
        titleStyle.size = dense ? 13.0 : drawer ? 14.0 : 16.0;
        titleStyle.weight = drawer ? 500 : 400;
        titleStyle.color = titleColor;
        // The theme's text styles first, the tile's own over them.
        if (th.titleTextStyle) titleStyle = applyTextStyle(*th.titleTextStyle, titleStyle);
        if (auto s = getTextStyle(c, "title_text_style", t)) titleStyle = applyTextStyle(*s, titleStyle);
        TextStyleSpec subtitleStyle;
        subtitleStyle.size = dense ? 12.0 : 14.0;
        subtitleStyle.color = subtitleColor;
        if (th.subtitleTextStyle) subtitleStyle = applyTextStyle(*th.subtitleTextStyle, subtitleStyle);
        if (auto s = getTextStyle(c, "subtitle_text_style", t)) subtitleStyle = applyTextStyle(*s, subtitleStyle);

        TileParts parts;
        parts.dense = dense;
        parts.threeLine = getBool(c, "is_three_line", th.isThreeLine.value_or(false));
        parts.leading = iconOrControl(ctx, c, "leading", iconColor);
        parts.trailing = iconOrControl(ctx, c, "trailing", iconColor);
        parts.title = textOrControl(ctx, c, "title", titleStyle, 1);
        // In a three-line tile the title keeps one line and the subtitle may fill the other two.
        parts.subtitle = textOrControl(ctx, c, "subtitle", subtitleStyle, parts.threeLine ? 2 : 1);
        parts.gap = getDouble(c, "horizontal_spacing", th.horizontalTitleGap.value_or(16.0));
        // The default is wider at the end than at the start, so it is mirrored for right-to-left
        // text. Padding from the control or the theme is used exactly as given, with no mirroring.
        EdgeInsets padding{16, 8, 24, 8};
        if (ctx.direction() == TextDirection::Rtl) std::swap(padding.left, padding.right);
        parts.padding = ownOrTheme(getEdgeInsets(c, "content_padding"), th.contentPadding).value_or(padding);
        if (auto h = ownOrTheme(getDouble(c, "min_height", std::nullopt), th.minTileHeight)) parts.minHeight = *h;

        auto* tile = buttonItem(ctx, "tile");
        tileRow(ctx, "tile", parts, tile);
        const std::optional<QColor> bg = ownOrTheme(getColor(c, "bgcolor", t), th.tileColor);
        const std::optional<QColor> selectedBg = ownOrTheme(getColor(c, "selected_tile_color", t), th.selectedTileColor);
        const std::optional<QColor> hover = getColor(c, "hover_color", t);
        const std::optional<QColor> focusColor = getColor(c, "focus_color", t);
        const std::optional<QColor> splash = getColor(c, "splash_color", t);
        OutlinedBorder shape;
        shape = ownOrTheme(getOutlinedBorder(c, "shape", t), th.shape).value_or(shape);
        // The look is asked for after build has returned, so the lambda captures by value.
        // References to the local colours would dangle by then. Each build installs a new lambda
        // with the current colours.
        tile->setLook([=](WidgetStates s) {
            ButtonLook look;
            look.foreground = titleColor;
            // The selected background applies only when the control or theme names one; otherwise
            // a selected tile keeps its normal background. An invalid QColor stands for no
            // background.
            look.background = s.contains(WidgetState::Selected) && selectedBg ? *selectedBg : bg.value_or(QColor());
            look.overlay = stateLayer(onSurface, s);
            // The tile's own colours replace the default state layer, the strongest state first.
            // Each test also needs its colour to be set, so a tile pressed under the pointer with
            // a hover_color but no splash_color shows the hover colour.
            if (s.contains(WidgetState::Pressed) && splash) look.overlay = *splash;
            else if (s.contains(WidgetState::Hovered) && hover) look.overlay = *hover;
            else if (s.contains(WidgetState::Focused) && focusColor) look.overlay = *focusColor;
            look.radius = shape.radius;
            look.stadium = shape.kind == ShapeKind::Stadium;
            look.circle = shape.kind == ShapeKind::Circle;
            if (!shape.side.isNone()) look.side = {shape.side.color, shape.side.width};
            return look;
        });
        tile->setSelected(selected);
        std::optional<Qt::CursorShape> cursor = getMouseCursor(c, "mouse_cursor");
        if (!cursor && th.mouseCursor) cursor = th.mouseCursor->resolve(disabled ? WidgetStates{WidgetState::Disabled} : WidgetStates{});
        tile->setCursorShape(cursor);
        const bool canTap = tappable(c);
        const bool longPress = !c.disabled() && c.hasEventHandler("long_press");
        // A tile with only a long press handler must still take input, although its click is
        // empty. The empty functions below matter too: they remove the handlers a former build
        // installed when the control no longer wants them.
        tile->setInteractive(canTap || longPress);
        tile->setOnClick(canTap ? tileClick(cp, ctx.session()) : std::function<void()>{});
        std::weak_ptr<Control> weak = cp;
        tile->setOnLongPress(longPress ? std::function<void()>([weak] {
            if (auto control = weak.lock()) control->triggerEvent("long_press");
        })
                                       : std::function<void()>{});
        tile->setOnFocusChange(focusEvents(cp));
        focus_.setTarget(tile);
        // Autofocus is used once in the renderer's life. Without the flag each rebuild would pull
        // the focus back from wherever the user had moved it.
        if (getBool(c, "autofocus", false) && !autofocused_) {
            autofocused_ = true;
            tile->focusWhenShown();
        }
        return ctx.layoutControl(tile);
    }

private:
    FocusMethod focus_;
    bool autofocused_ = false;
};

// Shares the row layout of the Material tile but supplies its own sizes, padding and colours, and
// does not consult the list tile theme. Its look reacts to being pressed and to no other state.
class CupertinoListTileControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        if (!hasTitle(*cp)) return ctx.errorBox("CupertinoListTile.title must be provided and visible");
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        const bool notched = getBool(c, "notched", false);
        const QColor label = c.disabled() ? QColor(0x3C, 0x3C, 0x43, 0x4C) : QColor(Qt::black);
        const QColor secondary(0x3C, 0x3C, 0x43, 0x99);

        TextStyleSpec titleStyle;
        titleStyle.size = 17.0;
        titleStyle.color = label;
        TextStyleSpec subtitleStyle;
        subtitleStyle.size = 15.0;
        subtitleStyle.color = secondary;

        TileParts parts;
        parts.title = textOrControl(ctx, c, "title", titleStyle, 1);
        parts.subtitle = textOrControl(ctx, c, "subtitle", subtitleStyle, 1);
        const double leadingSize = getDouble(c, "leading_size", notched ? 30.0 : 28.0);
        if (BoxItem* lead = iconOrControl(ctx, c, "leading", roleColor(t, "primary"))) {
            auto* box = ctx.item<ConstrainedItem>("leading.box");
            // Minimum and maximum are equal in both directions, so the leading part gets a square
            // of exactly leadingSize. A 24 px icon then starts the title at the same place as a
            // larger widget would.
            box->setExtra(BoxConstraints{leadingSize, leadingSize, leadingSize, leadingSize});
            box->setBoxChild(lead);
            parts.leading = box;
        }
        std::vector<BoxItem*> tail;
        // The additional info and the trailing part share the row's single trailing slot, info
        // first and 6 px apart. When both are missing the slot stays null, so the row adds no gap
        // for an empty box.
        if (BoxItem* info = textOrControl(ctx, c, "additional_info", subtitleStyle, 1)) tail.push_back(info);
        if (BoxItem* trailing = iconOrControl(ctx, c, "trailing", secondary)) tail.push_back(trailing);
        if (!tail.empty()) {
            parts.trailing = flexLine(ctx, "trailing.row", Axis::Horizontal, CrossAxisAlignment::Center, std::move(tail), 6.0);
        }
        parts.gap = getDouble(c, "leading_to_title", notched ? 12.0 : 16.0);
        parts.padding = getEdgeInsets(c, "content_padding")
                            .value_or(notched ? EdgeInsets{14, 10, 14, 10} : EdgeInsets{20, 10, 14, 10});
        // This is always set, so the Material heights in tileRow never apply here. A subtitle
        // raises the minimum from 44 to 55, or to 58 when notched.
        parts.minHeight = parts.subtitle ? (notched ? 58.0 : 55.0) : (notched ? 44.0 : 44.0);

        auto* tile = buttonItem(ctx, "tile");
        tileRow(ctx, "tile", parts, tile);
        const QColor bg = getColor(c, "bgcolor", t).value_or(QColor());
        const QColor activated = getColor(c, "bgcolor_activated", t).value_or(QColor(0xD1, 0xD1, 0xD6));
        tile->setLook([=](WidgetStates s) {
            ButtonLook look;
            look.foreground = label;
            look.background = s.contains(WidgetState::Pressed) ? activated : bg;
            if (notched) look.radius = BorderRadius::circular(10);
            return look;
        });
        const bool canTap = tappable(c);
        tile->setInteractive(canTap);
        tile->setOnClick(canTap ? tileClick(cp, ctx.session()) : std::function<void()>{});
        return ctx.layoutControl(tile);
    }
};

// The expand arrow, turned half a turn while open.
BoxItem* expandArrow(BuildContext& ctx, const std::string& slot, bool open, const QColor& color) {
    // The open state chooses between two icons, so the arrow changes with the build that follows a
    // toggle, not gradually with the reveal.
    return buildIcon(ctx, slot, materialIcon(open ? "expand_less" : "expand_more"), 24.0, color);
}

// A tile that opens and closes in place. A click changes the local state and asks for a rebuild,
// and that build picks the colours, decides whether children are needed and hands the target to
// the RevealItem, which animates the height without further builds.
class ExpansionTileControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        if (!hasTitle(*cp)) return ctx.errorBox("ExpansionTile.title must be provided and visible");
        const Control& c = *cp;
        const CrossAxisAlignment crossAlign =
            getEnum<CrossAxisAlignment>(c, "expanded_cross_axis_alignment", CrossAxisAlignment::Center);
        // Refused before any state is touched, so a build that ends here does not count as the
        // first one, and a later valid build still opens without animation.
        if (crossAlign == CrossAxisAlignment::Baseline)
            return ctx.errorBox(
                "CrossAxisAlignment.BASELINE is not supported since the expanded controls are aligned in a column, "
                "not a row. Try aligning the controls differently.");

        // 1. The backend's "expanded" wins whenever it changes; the first build does not animate.
        const bool backendExpanded = getBool(c, "expanded", getBool(c, "initially_expanded", false));
        const bool firstBuild = !lastBackend_.has_value();
        // The property is compared with its own last value, not with the tile's state. Say it was
        // false and the user clicks: the handler sets both state and property to true, and the
        // next build sees the change and stores true again. If the backend then sends false, that
        // differs from true and closes the tile.
        if (firstBuild || *lastBackend_ != backendExpanded) {
            lastBackend_ = backendExpanded;
            state_->expanded = backendExpanded;
        }
        const bool open = state_->expanded;

        const ThemeColors* t = buttonThemeColors(ctx);
        const QColor onSurface = roleColor(t, "onsurface");
        const QColor textColor = open ? getColor(c, "text_color", t).value_or(onSurface)
                                      : getColor(c, "collapsed_text_color", t).value_or(onSurface);
        const QColor iconColor = open ? getColor(c, "icon_color", t).value_or(roleColor(t, "primary"))
                                      : getColor(c, "collapsed_icon_color", t).value_or(roleColor(t, "onsurfacevariant"));
        TextStyleSpec titleStyle;
        titleStyle.size = 16.0;
        titleStyle.color = c.disabled() ? withAlpha(onSurface, 0.38) : textColor;
        TextStyleSpec subtitleStyle;
        subtitleStyle.size = 14.0;
        subtitleStyle.color = roleColor(t, "onsurfacevariant");

        // 2. The header: a tile whose trailing side is the arrow unless the app puts something there.
        TileParts parts;
        parts.dense = getBool(c, "dense", false);
        parts.title = textOrControl(ctx, c, "title", titleStyle, 1);
        parts.subtitle = textOrControl(ctx, c, "subtitle", subtitleStyle, 1);
        parts.leading = iconOrControl(ctx, c, "leading", iconColor);
        BoxItem* arrow = nullptr;
        if (getBool(c, "show_trailing_icon", true)) arrow = expandArrow(ctx, "arrow", open, iconColor);
        const bool arrowLeading = c.get<std::string>("affinity", "") == "leading";
        // A trailing part from the app takes the arrow's place. The arrow moves to the leading
        // side only when "affinity" asks for it and nothing is there already; otherwise it falls
        // back to the trailing side.
        if (BoxItem* trailing = iconOrControl(ctx, c, "trailing", iconColor)) parts.trailing = trailing;
        else if (arrow && arrowLeading && !parts.leading) parts.leading = arrow;
        else if (arrow) parts.trailing = arrow;
        EdgeInsets pad{16, 0, 24, 0};
        parts.padding = getEdgeInsets(c, "tile_padding").value_or(pad);
        if (auto h = getDouble(c, "min_tile_height", std::nullopt)) parts.minHeight = *h;
        auto* header = buttonItem(ctx, "header");
        tileRow(ctx, "header", parts, header);
        header->setLook([onSurface](WidgetStates s) {
            ButtonLook look;
            look.overlay = stateLayer(onSurface, s);
            return look;
        });
        header->setInteractive(!c.disabled());
        std::weak_ptr<Control> weak = cp;
        QPointer<ControlWidget> widget = &ctx.widget();
        // The state is captured through its shared pointer and this is not captured, so the
        // handler stays valid even if the renderer is gone when the click arrives.
        header->setOnClick([state = state_, weak, widget] {
            auto control = weak.lock();
            if (!control) return;
            // The tile's own state first, then the backend's copy, then the event.
            state->expanded = !state->expanded;
            control->updateProperties(Map{{"expanded", state->expanded}}, false);
            if (control->hasEventHandler("change")) control->triggerEvent("change", Value(state->expanded));
            // QPointer turns null when its object is deleted, so the test comes after the event,
            // which may have led to the widget's removal.
            if (widget) widget->markNeedsBuild();
        });

        // 3. The children, in a column that opens and closes under the header.
        auto* reveal = ctx.item<RevealItem>("reveal");
        const bool keep = getBool(c, "maintain_state", false);
        // The children are needed while any part of them shows. When the tile starts to close,
        // open is already false but the factor is still above 0; without that test the content
        // would vanish before the box had shrunk.
        const bool buildChildren = open || keep || reveal->factor() > 0.0;
        if (buildChildren) {
            auto* column = flexLine(ctx, "controls", Axis::Vertical, crossAlign, ctx.buildWidgets("controls"));
            auto* padded = ctx.item<PaddingItem>("controls.padding");
            padded->setPadding(getEdgeInsets(c, "controls_padding").value_or(EdgeInsets{}));
            padded->setBoxChild(column);
            reveal->setBoxChild(padded);
        } else {
            reveal->setBoxChild(nullptr);
        }
        const auto anim = getAnimationStyle(c, "animation_style");
        // The first build uses 0 ms so that a tile which starts open appears open at once. Later
        // changes take the duration from the animation style, or 200 ms.
        const int ms = firstBuild ? 0 : anim && anim->duration ? static_cast<int>(anim->duration->millis()) : 200;
        // Once closed, the children are let go unless they are to be kept.
        reveal->setOnSettled([widget, reveal = QPointer<RevealItem>(reveal)] {
            if (widget && reveal && reveal->factor() <= 0.0) widget->markNeedsBuild();
        });
        reveal->setOpen(open, ms);

        auto* column = flexLine(ctx, "body", Axis::Vertical, CrossAxisAlignment::Stretch, {header, reveal});

        auto* box = ctx.item<DecoratedBoxItem>("box");
        BoxPaint paint;
        paint.color = open ? getColor(c, "bgcolor", t).value_or(QColor()) : getColor(c, "collapsed_bgcolor", t).value_or(QColor());
        box->setBoxPaint(paint);
        box->setBoxChild(column);
        return ctx.layoutControl(box);
    }

private:
    struct State {
        bool expanded = false;
    };
    // Shared with the click handler, which may outlive this renderer.
    std::shared_ptr<State> state_ = std::make_shared<State>();
    // Empty until the first build, which is how that build knows not to animate.
    std::optional<bool> lastBackend_;
};

// Draws a column of panels, each a header row over a RevealItem. The panel's "expanded" property
// is the only record of what is open: a toggle writes it and asks for a rebuild, and the build
// passes it on to the reveal. Opening one panel does not close the others.
class ExpansionPanelListControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        const QColor arrowColor = getColor(c, "expand_icon_color", t).value_or(roleColor(t, "onsurfacevariant"));
        const QColor surface = roleColor(t, "surface");
        const double spacing = getDouble(c, "spacing", 16.0);
        const bool disabled = c.disabled();
        const EdgeInsets expandedHeaderPad =
            getEdgeInsets(c, "expanded_header_padding").value_or(EdgeInsets{0, 16, 0, 16});
        std::weak_ptr<Control> weakList = cp;
        QPointer<ControlWidget> widget = &ctx.widget();

        std::vector<BoxItem*> panels;
        const auto children = c.children("controls");
        for (std::size_t i = 0; i < children.size(); ++i) {
            const ControlPtr& panel = children[i];
            // The list draws its panels itself, so a change to a panel rebuilds the list.
            panel->setNotifyParent(true);
            // Slots are named after the panel's id and not its position, so items, and any
            // animation running in them, stay with their panel when panels are inserted or
            // reordered.
            const std::string slot = "panel#" + std::to_string(panel->id());
            const bool open = panel->get("expanded", false);
            auto header = panel->child("header");
            auto content = panel->child("content");
            BoxItem* headerBox = header ? ctx.controlWidget(header, {}) : nullptr;
            if (!headerBox) {
                auto* placeholder = ctx.item<TextItem>(slot + ".header.text");
                placeholder->setText(QStringLiteral("Header Placeholder"));
                headerBox = placeholder;
            }
            // The header takes the width the arrow leaves, which keeps the arrow at the end of the
            // row.
            BoxItem::ParentData grow;
            grow.flex = 1;
            headerBox->setParentData(grow);

            std::weak_ptr<Control> weakPanel = panel;
            // The arrow and the header share this. It reads "expanded" at the time of the click
            // instead of capturing open, so two quick clicks before a rebuild cancel out. The
            // list's disabled flag is checked again for the same reason, while the index is the
            // position at the last build.
            auto toggle = [weakList, weakPanel, i, widget] {
                auto list = weakList.lock();
                auto p = weakPanel.lock();
                if (!list || !p || list->disabled()) return;
                const bool now = !p->get("expanded", false);
                p->updateProperties(Map{{"expanded", now}}, false);
                if (widget) widget->markNeedsBuild();
                if (list->hasEventHandler("change"))
                    list->triggerEvent("change", Value(Map{{"index", static_cast<std::int64_t>(i)},
                                                           {"expanded", now},
                                                           {"data", static_cast<std::int64_t>(i)}}));
            };
            auto* arrow = buttonItem(ctx, slot + ".arrow");
            arrow->setContent(expandArrow(ctx, slot + ".arrow.icon", open, arrowColor));
            arrow->setPadding(EdgeInsets::all(12));
            arrow->setLook([arrowColor](WidgetStates s) {
                ButtonLook look;
                look.circle = true;
                look.overlay = stateLayer(arrowColor, s);
                return look;
            });
            arrow->setInteractive(!disabled);
            arrow->setOnClick(toggle);

            auto* headerRow = flexLine(ctx, slot + ".header", Axis::Horizontal, CrossAxisAlignment::Center,
                                       {headerBox, arrow}, 0.0, MainAxisSize::Max);
            auto* headerPad = ctx.item<PaddingItem>(slot + ".header.padding");
            // The extra padding exists only while the panel is open, so with the default the
            // header grows by 16 px above and below.
            headerPad->setPadding(open ? expandedHeaderPad : EdgeInsets{});
            headerPad->setBoxChild(headerRow);
            auto* headerTap = buttonItem(ctx, slot + ".header.tap");
            headerTap->setContent(headerPad);
            headerTap->setContentAlignment(Alignment::centerLeft);
            const bool tapHeader = panel->get("can_tap_header", false);
            // Without can_tap_header the panel is toggled by its arrow alone.
            headerTap->setInteractive(!disabled && tapHeader);
            headerTap->setOnClick(tapHeader ? std::function<void()>(toggle) : std::function<void()>{});
            headerTap->setLook([](WidgetStates) { return ButtonLook{}; });

            BoxItem* body = content ? ctx.controlWidget(content, {}) : nullptr;
            if (!body) {
                auto* placeholder = ctx.item<TextItem>(slot + ".content.text");
                placeholder->setText(QStringLiteral("Body Placeholder"));
                body = placeholder;
            }
            auto* reveal = ctx.item<RevealItem>(slot + ".reveal");
            // Unlike in the expansion tile, the body stays attached when closed. The RevealItem
            // merely hides it, so opening needs no new content.
            reveal->setBoxChild(body);
            // A panel met for the first time jumps to its state and later changes take 200 ms. The
            // id must be recorded after this test, or the first appearance would animate as well.
            reveal->setOpen(open, seen_.count(panel->id()) ? 200 : 0);
            seen_.insert(panel->id());

            auto* stack = flexLine(ctx, slot + ".column", Axis::Vertical, CrossAxisAlignment::Stretch, {headerTap, reveal});

            auto* face = ctx.item<DecoratedBoxItem>(slot + ".face");
            BoxPaint paint;
            paint.color = getColor(*panel, "bgcolor", t).value_or(surface);
            face->setBoxPaint(paint);
            face->setBoxChild(stack);
            auto* gap = ctx.item<PaddingItem>(slot + ".gap");
            // An open panel adds half the spacing on each side that has a neighbour. With a
            // spacing of 16, two open neighbours are 16 px apart, an open and a closed one 8, and
            // two closed ones touch. The outer edges of the list get nothing.
            const bool gapBefore = i > 0 && open;
            const bool gapAfter = i + 1 < children.size() && open;
            gap->setPadding(EdgeInsets{0, gapBefore ? spacing / 2 : 0, 0, gapAfter ? spacing / 2 : 0});
            gap->setBoxChild(face);
            panels.push_back(gap);
        }

        return ctx.layoutControl(flexLine(ctx, "panels", Axis::Vertical, CrossAxisAlignment::Stretch, std::move(panels)));
    }

private:
    std::set<std::int64_t> seen_;
};

}  // namespace

// The renderers are local to this source, so registration is what makes them available to the rest
// of the program.
QM_REGISTER_RENDERER(ListTileControl);
QM_REGISTER_RENDERER(CupertinoListTileControl);
QM_REGISTER_RENDERER(ExpansionTileControl);
QM_REGISTER_RENDERER(ExpansionPanelListControl);

}  // namespace qm

#include "tiles.moc"
