// Destination pickers: the navigation bar (and its iOS-style tab bar form), the
// navigation rail and the navigation drawer. Each keeps the selected index in its
// control; a user's pick is written back and sent as "change".

#include "controls/navigation_common.h"

#include <QEasingCurve>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>

#include "parsers/control_parsers.h"
#include "parsers/theme.h"
#include "render/items/decorated_box.h"

namespace qm {

namespace {

// The corners of an indicator of `height` in `shape`; a stadium by default.
BorderRadius indicatorRadius(const std::optional<OutlinedBorder>& shape, double height) {
    // Half the height gives fully round ends: an indicator 32 high gets radius 16. A circle is
    // treated like a stadium, since an indicator is usually wider than high.
    if (!shape || shape->kind == ShapeKind::Stadium || shape->kind == ShapeKind::Circle)
        return BorderRadius::circular(height / 2);
    return shape->radius;
}

// The pill behind a destination's icon. When its destination becomes the selected one it
// grows out from the icon's centre to its full width and fades in, as Material 3 moves the
// selection; the one left behind lets go at once.
class IndicatorPillItem final : public BoxItem {
    Q_OBJECT
public:
    // The pill belongs to this item through the QObject parent set here, so it is destroyed along
    // with it. The icon is only borrowed from the caller.
    explicit IndicatorPillItem(QQuickItem* parent = nullptr) : BoxItem(parent), pill_(new DecoratedBoxItem()) {
        pill_->setParent(this);
    }
    // Called at each build of the destination. It compares `on` with the state from the last call
    // and animates only a real change from unselected to selected.
    void setParts(BoxItem* icon, QSizeF size, const BoxPaint& paint, bool on, int durationMs) {
        icon_ = icon;
        size_ = size;
        pill_->setBoxPaint(paint);
        // The pill comes before the icon so that the icon is stacked on top of it. A null icon is
        // left out of the list.
        setBoxChildren(icon ? std::vector<BoxItem*>{pill_, icon} : std::vector<BoxItem*>{pill_});
        // The first call adopts the state without animation, so a bar does not open with a growing
        // pill. A later call with the same state leaves a running animation alone and only asks
        // for layout, since the icon or size may be new.
        if (!known_ || on == on_) {
            if (!known_) grow_ = on ? 1.0 : 0.0;
            known_ = true;
            on_ = on;
            markNeedsLayout();
            return;
        }
        on_ = on;
        // A running animation has to end before the new state is applied, or its next tick would
        // overwrite the value set below.
        if (animation_) animation_->stop();
        // Deselection, or a duration of zero or less, jumps straight to the final value.
        if (!on || durationMs <= 0) {
            setGrow(on ? 1.0 : 0.0);
            return;
        }
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(durationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setGrow(v.toDouble()); });
        animation_ = animation;
        // The pill is collapsed before the animation starts, so each selection grows from nothing.
        setGrow(0.0);
        // The animation deletes itself once it ends or is stopped, which is why it is held through
        // a QPointer.
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        // Width and position follow the growth, so the pill stays centred. For a size of 64 by 32
        // and a growth of 0.25, it is 16 wide, starts at 24 and has opacity 0.5; it is opaque from
        // half way on.
        const double w = size_.width() * grow_;
        pill_->layout(BoxConstraints::tight({w, size_.height()}));
        placeChild(pill_, {(size_.width() - w) / 2, 0});
        pill_->setOpacity(std::min(1.0, grow_ * 2));
        if (icon_) {
            // The icon is measured against the full size, not the current pill width, so it keeps
            // its place while the pill grows.
            const QSizeF s = icon_->layout(BoxConstraints::loose(size_));
            placeChild(icon_, {(size_.width() - s.width()) / 2, (size_.height() - s.height()) / 2});
        }
        // The reported size does not depend on the growth, so neighbours such as the label do not
        // move during the animation.
        return c.constrain(size_);
    }

private:
    void setGrow(double t) {
        if (t == grow_) return;
        grow_ = t;
        markNeedsLayout();
    }

    DecoratedBoxItem* pill_;
    BoxItem* icon_ = nullptr;
    QSizeF size_;
    // Becomes null when the finished animation deletes itself; a raw pointer would dangle by the
    // next selection.
    QPointer<QVariantAnimation> animation_;
    double grow_ = 0.0;  // 0 = no indicator, 1 = full width
    bool on_ = false;
    // False until the first setParts() call, which has no earlier state to animate from.
    bool known_ = false;
};

BoxItem* indicatorPill(BuildContext& ctx, const std::string& slot, BoxItem* icon, QSizeF size, const QColor& color,
                       const BorderRadius& radius, bool on, int durationMs) {
    auto* pill = ctx.item<IndicatorPillItem>(slot);
    BoxPaint paint;
    paint.color = color;
    paint.radius = radius;
    pill->setParts(icon, size, paint, on, durationMs);
    return pill;
}

ButtonItem* destinationButton(BuildContext& ctx, const std::string& slot, BoxItem* content, bool selected, bool enabled,
                              const QColor& layer, std::function<void()> onClick) {
    auto* button = ctx.item<ButtonItem>(slot);
    button->setContent(content);
    // The look is computed later for each set of states, so the layer colour is captured by value.
    button->setLook([layer](WidgetStates s) {
        ButtonLook look;
        look.overlay = stateLayer(layer, s);
        return look;
    });
    button->setSelected(selected);
    button->setInteractive(enabled);
    button->setOnClick(std::move(onClick));
    return button;
}

ArrowFocusFlexItem* focusLine(BuildContext& ctx, const std::string& slot, Axis axis, std::vector<BoxItem*> items) {
    auto* flex = ctx.item<ArrowFocusFlexItem>(slot);
    FlexParams p;
    p.axis = axis;
    p.crossAlignment = CrossAxisAlignment::Stretch;
    // A horizontal line fills its row, which gives the equal shares a width to divide. A vertical
    // one is only as long as its items, so it can be aligned or scrolled as a block.
    p.mainSize = axis == Axis::Horizontal ? MainAxisSize::Max : MainAxisSize::Min;
    p.direction = ctx.direction();
    flex->setParams(p);
    flex->setBoxChildren(std::move(items));
    return flex;
}

// The widgets of `items`, each drawn by `cell` (given the item and its index) in its own
// widget through the bar's delegate.
using CellFn = std::function<BoxItem*(BuildContext& itemCtx, const Control& item, std::int64_t index)>;
// Installs `cell` as the bar's item builder and returns one widget for each item, in the same
// order. The items' own renderer finds that builder through ItemDelegate and calls it. Another
// build of the bar replaces the builder, and with it the captured selection and colours.
std::vector<BoxItem*> delegateItems(BuildContext& ctx, const std::vector<ControlPtr>& items, CellFn cell) {
    std::vector<std::int64_t> ids;
    for (const ControlPtr& item : items) ids.push_back(item->id());
    // The builder is set before the widgets are requested, so it is in place whenever an item
    // builds. It holds copies of the ids and of `cell` because it runs after this function has
    // returned.
    ItemDelegate::on(ctx).build = [ids, cell = std::move(cell)](BuildContext& ictx, const ControlPtr& item) -> BoxItem* {
        // An item's position is looked up by id at each build. With ids 7, 9 and 12, item 9 has
        // index 1; an id not in the list would give 3, one past the last index.
        const auto i = static_cast<std::int64_t>(std::find(ids.begin(), ids.end(), item->id()) - ids.begin());
        return ictx.baseControl(cell(ictx, *item, i));
    };
    std::vector<BoxItem*> widgets;
    for (const ControlPtr& item : items) widgets.push_back(ItemDelegate::itemWidget(ctx, item));
    return widgets;
}

// The items' widgets, each taking an equal share of a bar's row (an item widget keeps its
// own parent data, so a holder carries the share).
std::vector<BoxItem*> equalShares(BuildContext& ctx, const std::vector<ControlPtr>& items, const std::vector<BoxItem*>& widgets) {
    std::vector<BoxItem*> cells;
    // `widgets` has to run parallel to `items`, as delegateItems() returns it: one index serves
    // both and is not checked against the second list.
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The item's id is part of the slot name, so a holder belongs to its destination and not
        // to a position in the row.
        auto* holder = ctx.item<ConstrainedItem>("share#" + std::to_string(items[i]->id()));
        holder->setBoxChild(widgets[i]);
        BoxItem::ParentData share;
        share.flex = 1;
        holder->setParentData(share);
        cells.push_back(holder);
    }
    return cells;
}

BoxItem* fixedExtent(BuildContext& ctx, const std::string& slot, BoxItem* child, std::optional<double> width,
                     std::optional<double> height) {
    auto* sized = ctx.item<ConstrainedItem>(slot);
    // An extent left empty puts no fixed size on that axis and leaves it to the surrounding
    // constraints.
    sized->setExtra(BoxConstraints::tightFor(width, height));
    sized->setBoxChild(child);
    return sized;
}

// ---- NavigationBar and its iOS-style form ----------------------------------------------------

// The iOS-style tab bar of `c` ("CupertinoNavigationBar", or an adaptive navigation bar on
// Apple platforms).
BoxItem* buildCupertinoTabBar(BuildContext& ctx, const ControlPtr& cp) {
    const Control& c = *cp;
    const ThemeColors* t = buttonThemeColors(ctx);
    const bool dark = ctx.theme().brightness == Brightness::Dark;
    const auto& cupertino = ctx.theme().cupertinoOverride;
    const std::vector<ControlPtr> items = c.children("destinations");
    // Without a value the first destination is selected. An index that matches no destination
    // simply leaves all of them drawn as unselected.
    const std::int64_t selected = getInt(c, "selected_index", 0);
    // The first colour found wins: active_color, then indicator_color, then the theme override's
    // primary colour, then the default blue.
    const QColor active = getColor(c, "active_color", t)
                              .value_or(getColor(c, "indicator_color", t)
                                            .value_or(cupertino && cupertino->primaryColor.isValid() ? cupertino->primaryColor
                                                                                                     : QColor(0xFF007AFF)));
    const QColor inactive = getColor(c, "inactive_color", t).value_or(dark ? QColor(0xFF757575) : QColor(0xFF999999));
    const QColor defaultBg = cupertino && cupertino->barBackgroundColor.isValid() ? cupertino->barBackgroundColor
                             : dark ? QColor::fromRgba(0xF01D1D1D)
                                    : QColor::fromRgba(0xF0F9F9F9);
    const double iconSize = getDouble(c, "icon_size", 30.0);
    // The tap handlers hold the bar weakly, so its buttons do not keep the control alive.
    std::weak_ptr<Control> weak = cp;
    const bool barEnabled = !c.disabled();

    // The cell runs later, in each item's own build, so everything it needs is captured by value.
    // References to locals of this function would be dead by then.
    const std::vector<BoxItem*> widgets = delegateItems(ctx, items, [=](BuildContext& ictx, const Control& item, std::int64_t i) {
        const bool on = i == selected;
        const QColor color = on ? active : inactive;
        BoxItem* icon = destinationBadge(ictx, item, destinationIcon(ictx, item, on, "icon", iconSize, color), "badge");
        TextStyleSpec style;
        style.size = 10;
        style.weight = 500;
        style.color = color;
        BoxItem* label = destinationLabel(ictx, item, "label", style);
        // Disabling the bar disables each destination, whatever the destination says itself.
        auto* button = destinationButton(ictx, "cell", itemLine(ictx, "col", Axis::Vertical, 2, {icon, label}), on,
                                         barEnabled && !item.disabled(), active, [weak, i] { selectDestination(weak, i); });
        return button;
    });
    std::vector<BoxItem*> cells = equalShares(ctx, items, widgets);
    auto* bar = ctx.item<DecoratedBoxItem>("cbar");
    BoxPaint paint;
    paint.color = getColor(c, "bgcolor", t).value_or(defaultBg);
    const auto border = getBorder(c, "border", t);
    // The line is drawn along the top edge, where the bar meets the page, and only the top side of
    // a given border is used.
    paint.border[1] = border ? BorderSidePaint{border->top.color, border->top.width}
                             : BorderSidePaint{QColor::fromRgba(0x4D000000), 0.5};
    bar->setBoxPaint(paint);
    bar->setBoxChild(focusLine(ctx, "crow", Axis::Horizontal, std::move(cells)));
    // A translucent bar blurs what lies behind it.
    BoxItem* surface = paint.color.alpha() == 255 ? static_cast<BoxItem*>(bar) : barBlur(ctx, bar);
    return ctx.layoutControl(fixedExtent(ctx, "cheight", surface, std::nullopt, 50.0));
}

class NavigationBarControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        // The iOS-style form takes over before Material values are read; both forms share the
        // destinations, the selected index and the way a pick is reported.
        if (adaptiveApple(ctx)) return buildCupertinoTabBar(ctx, cp);

        const ThemeColors* t = buttonThemeColors(ctx);
        const NavigationBarThemeData& th = ctx.theme().components.navigationBar;
        const std::vector<ControlPtr> items = c.children("destinations");
        const std::int64_t selected = getInt(c, "selected_index", 0);
        const auto behavior = getEnum<NavigationDestinationLabelBehavior>(c, "label_behavior")
                                  .value_or(th.labelBehavior.value_or(NavigationDestinationLabelBehavior::AlwaysShow));
        const QColor indicator =
            ownOrTheme(getColor(c, "indicator_color", t), th.indicatorColor).value_or(roleColor(t, "secondarycontainer"));
        const auto shape = ownOrTheme(getOutlinedBorder(c, "indicator_shape", t), th.indicatorShape);
        const auto overlay = ownOrTheme(getWidgetStateColor(c, "overlay_color", t), th.overlayColor);
        const QColor onSurface = roleColor(t, "onsurface");
        const QColor muted = roleColor(t, "onsurfacevariant");
        const auto labelPadding = ownOrTheme(getEdgeInsets(c, "label_padding"), th.labelPadding);
        std::weak_ptr<Control> weak = cp;
        const bool barEnabled = !c.disabled();
        const QColor onIndicator = roleColor(t, "onsecondarycontainer");
        const auto labelStyles = th.labelTextStyle;
        // The default of half a second is given twice: once for a missing value and once for an
        // empty result. A duration of zero makes the pill appear at full width at once.
        const int durationMs = static_cast<int>(
            getDuration(c, "animation_duration", Duration::fromMillis(500)).value_or(Duration::fromMillis(500)).millis());

        const std::vector<BoxItem*> widgets = delegateItems(ctx, items, [=](BuildContext& ictx, const Control& item, std::int64_t i) {
            const bool on = i == selected;
            const bool enabled = barEnabled && !item.disabled();
            const WidgetStates states = on ? WidgetStates{WidgetState::Selected} : WidgetStates{};
            // Disabled comes before selected, so a disabled destination is faded to 38 percent
            // even when it is the selected one.
            const QColor iconColor = !enabled ? withAlpha(onSurface, 0.38) : on ? onIndicator : muted;
            BoxItem* icon = destinationBadge(ictx, item, destinationIcon(ictx, item, on, "icon", 24, iconColor), "badge");
            BoxItem* pill = indicatorPill(ictx, "pill", icon, {64, 32}, indicator, indicatorRadius(shape, 32), on, durationMs);
            BoxItem* label = nullptr;
            // A label can be shown for all destinations, for the selected one alone or for none. A
            // hidden label stays null and the column is built with the pill only.
            const bool showLabel = behavior == NavigationDestinationLabelBehavior::AlwaysShow ||
                                   (behavior == NavigationDestinationLabelBehavior::OnlyShowSelected && on);
            if (showLabel) {
                TextStyleSpec style;
                style.size = 12;
                style.weight = 500;
                style.color = !enabled ? withAlpha(onSurface, 0.38) : on ? onSurface : muted;
                if (labelStyles) style = styleOf(labelStyles->resolve(states), style);
                label = destinationLabel(ictx, item, "label", style);
                // The padding wraps only a label that exists, so a destination without one gets no
                // empty padded box.
                if (label && labelPadding) {
                    auto* pad = ictx.item<PaddingItem>("labelpad");
                    pad->setPadding(*labelPadding);
                    pad->setBoxChild(label);
                    label = pad;
                }
            }
            // Only the hover colour of the overlay is taken. It serves as the base from which
            // stateLayer() works out the layer for each state of the button.
            const QColor layer = overlay ? overlay->resolve({WidgetState::Hovered}).value_or(onSurface) : onSurface;
            auto* button = destinationButton(ictx, "cell", itemLine(ictx, "col", Axis::Vertical, 4, {pill, label}), on, enabled,
                                             layer, [weak, i] { selectDestination(weak, i); });
            return button;
        });
        std::vector<BoxItem*> cells = equalShares(ctx, items, widgets);
        auto* bar = ctx.item<DecoratedBoxItem>("bar");
        BoxPaint paint;
        paint.color = ownOrTheme(getColor(c, "bgcolor", t), th.backgroundColor).value_or(roleColor(t, "surfacecontainer"));
        bar->setBoxPaint(paint);
        auto* pad = ctx.item<PaddingItem>("pad");
        pad->setPadding(EdgeInsets::symmetric(8, 12));
        pad->setBoxChild(focusLine(ctx, "row", Axis::Horizontal, std::move(cells)));
        bar->setBoxChild(pad);
        const double height = getDouble(c, "height", std::nullopt).value_or(th.height.value_or(80.0));
        // The height is fixed by the outermost item, so labels that appear or vanish do not change
        // the size of the bar.
        return ctx.layoutControl(fixedExtent(ctx, "height_limit", bar, std::nullopt, height));
    }
};

class CupertinoNavigationBarControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override { return buildCupertinoTabBar(ctx, ctx.control()); }
};

// A destination of a bar, rail or drawer: drawn as its owner says, or on its own (outside
// one) as its icon over its label.
class DestinationRenderer : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        // The path back from an item to its bar: the delegate that delegateItems() installed is
        // found here and draws the cell. An owner without a builder is treated like no owner, and
        // the item draws itself.
        if (ItemDelegate* owner = ItemDelegate::of(ctx); owner && owner->build) return owner->build(ctx, ctx.control());
        return ctx.baseControl(standaloneItem(ctx, 12, 4));
    }
};

// The three destination types behave alike and exist as separate classes so that each can be
// registered. The inherited constructors stay public although the using line is in the private
// part, because they keep the access they have in the base class.
class NavigationBarDestinationControl final : public DestinationRenderer {
    using DestinationRenderer::DestinationRenderer;
};
class NavigationRailDestinationControl final : public DestinationRenderer {
    using DestinationRenderer::DestinationRenderer;
};
class NavigationDrawerDestinationControl final : public DestinationRenderer {
    using DestinationRenderer::DestinationRenderer;
};

// ---- NavigationRail ---------------------------------------------------------------------------

class NavigationRailControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        const NavigationRailThemeData& th = ctx.theme().components.navigationRail;
        const std::vector<ControlPtr> items = c.children("destinations");
        // The default of -1 matches no index, so a rail may start with nothing selected, unlike
        // the bar and the drawer, which start at 0.
        const auto selected = getInt(c, "selected_index", -1);
        const bool extended = getBool(c, "extended", false);
        // Extended items carry their label beside the icon.
        const auto labelType = extended ? NavigationRailLabelType::None
                                        : getEnum<NavigationRailLabelType>(c, "label_type")
                                              .value_or(th.labelType.value_or(NavigationRailLabelType::All));
        const bool useIndicator = getBool(c, "use_indicator", th.useIndicator.value_or(true));
        const QColor indicator =
            ownOrTheme(getColor(c, "indicator_color", t), th.indicatorColor).value_or(roleColor(t, "secondarycontainer"));
        const auto shape = ownOrTheme(getOutlinedBorder(c, "indicator_shape", t), th.indicatorShape);
        const double minWidth = getDouble(c, "min_width", std::nullopt).value_or(th.minWidth.value_or(80.0));
        const double extendedWidth =
            getDouble(c, "min_extended_width", std::nullopt).value_or(th.minExtendedWidth.value_or(256.0));
        const double groupAlignment =
            getDouble(c, "group_alignment", std::nullopt).value_or(th.groupAlignment.value_or(-1.0));
        const QColor onSurface = roleColor(t, "onsurface");
        const QColor muted = roleColor(t, "onsurfacevariant");
        const auto selectedStyle = ownOrTheme(getTextStyle(c, "selected_label_text_style", t), th.selectedLabelTextStyle);
        const auto unselectedStyle =
            ownOrTheme(getTextStyle(c, "unselected_label_text_style", t), th.unselectedLabelTextStyle);
        std::weak_ptr<Control> weak = cp;
        const bool railEnabled = !c.disabled();
        const QColor onIndicator = roleColor(t, "onsecondarycontainer");

        const std::vector<BoxItem*> cells = delegateItems(ctx, items, [=](BuildContext& ictx, const Control& item, std::int64_t i) {
            const bool on = i == selected;
            const bool enabled = railEnabled && !item.disabled();
            const QColor iconColor = !enabled ? withAlpha(onSurface, 0.38) : on ? onIndicator : muted;
            BoxItem* icon = destinationIcon(ictx, item, on, "icon", 24, iconColor);
            // A destination without a usable icon shows an error box in its place. This comes
            // before the badge and the pill so that both can wrap whatever stands for the icon.
            if (!icon)
                icon = ictx.errorBox("Error displaying NavigationRailDestination.icon", "Must be a valid IconData or visible Control",
                                     "iconerror");
            icon = destinationBadge(ictx, item, icon, "badge");
            // Switching the indicator off removes only its colour. The pill keeps its 56 by 32
            // size, so the layout is the same either way.
            BoxItem* pill = indicatorPill(ictx, "pill", icon, {56, 32}, useIndicator ? indicator : QColor(),
                                          indicatorRadius(shape, 32), on, 250);

            TextStyleSpec style;
            style.size = extended ? 14 : 12;
            style.weight = 500;
            style.color = !enabled ? withAlpha(onSurface, 0.38) : on ? onSurface : muted;
            // The control's or theme's style for the current selection state is laid over the base
            // style built above.
            style = styleOf(on ? selectedStyle : unselectedStyle, style);
            const bool showLabel = extended || labelType == NavigationRailLabelType::All ||
                                   (labelType == NavigationRailLabelType::Selected && on);
            BoxItem* label = nullptr;
            if (showLabel) {
                label = destinationLabel(ictx, item, "label", style);
                // A label that ought to be visible but is missing is reported in the cell itself;
                // where labels are hidden, nothing is checked.
                if (!label) label = ictx.errorBox("label (string or visible Control) must be provided", {}, "labelerror");
            }
            BoxItem* content = extended ? itemLine(ictx, "row", Axis::Horizontal, 12, {pill, label})
                                        : itemLine(ictx, "col", Axis::Vertical, 4, {pill, label});
            auto* button = destinationButton(ictx, "cell", content, on, enabled, onSurface, [weak, i] {
                selectDestination(weak, i, "NavigationRail selected_index: ");
            });
            button->setContentAlignment(extended ? Alignment::centerLeft : Alignment::center);
            // The extended inset puts the icon where the narrow rail has it: a 56 wide pill
            // centred in 80 leaves (80 - 56) / 2 = 12 before it. The icons therefore keep their
            // column when the rail is extended. A padding on the destination replaces this.
            button->setPadding(getEdgeInsets(item, "padding")
                                   .value_or(extended ? EdgeInsets{(minWidth - 56) / 2, 0, 16, 0} : EdgeInsets::symmetric(0, 4)));
            SizeLimits limits;
            // A minimum and not a fixed height, so a cell grows when its pill, gap and label need
            // more than 56.
            limits.minHeight = 56;
            button->setSizeLimits(limits);
            return button;
        });
        BoxItem* group = focusLine(ctx, "items", Axis::Vertical, cells);
        // Only the destinations scroll. The leading and trailing widgets are added outside the
        // scrolled part.
        if (getBool(c, "scrollable", false)) {
            auto* scroll = ctx.item<ScrollItem>("scroll");
            scroll->setAxis(Axis::Vertical);
            scroll->setBoxChild(group);
            group = scroll;
        }
        // Leading and trailing widgets keep their own width, centred on the rail.
        auto centred = [&](const char* name) -> BoxItem* {
            BoxItem* w = ctx.buildWidget(name);
            if (!w) return nullptr;
            // The column stretches its children to the rail's width. The holder takes that width
            // in the widget's place, so the widget itself is not stretched.
            auto* place = ctx.item<AlignItem>(std::string(name) + "_place");
            place->setAlignment(Alignment::center);
            place->setBoxChild(w);
            return place;
        };
        BoxItem* leading = centred("leading");
        BoxItem* trailing = centred("trailing");
        // By default the leading widget is pinned and the trailing one is not, so the trailing
        // widget follows directly after the destinations.
        const bool pinTrailing = getBool(c, "pin_trailing_to_bottom", false);
        const bool pinLeading = getBool(c, "pin_leading_to_top", true);
        // The group (with whatever is not pinned) sits at its alignment in the space left.
        auto* place = ctx.item<AlignItem>("group_place");
        // -1, the default, puts the group at the top of the free space, 0 in the middle and 1 at
        // the bottom. Values outside that range are brought back to its ends.
        place->setAlignment(Alignment{0.0, std::clamp(groupAlignment, -1.0, 1.0)});
        // Each of the two widgets goes either into this group or into the outer column below,
        // never both, since an item has one parent. The two sets of conditions must stay exact
        // opposites.
        place->setBoxChild(itemLine(ctx, "group", Axis::Vertical, 8, {pinLeading ? nullptr : leading, group,
                                                                  pinTrailing ? nullptr : trailing},
                                CrossAxisAlignment::Stretch));
        BoxItem::ParentData fill;
        // The group takes all the height the pinned widgets leave. That gives the alignment room
        // to work in, and it is why the rail needs a bounded height.
        fill.flex = 1;
        place->setParentData(fill);
        auto* column = ctx.item<FlexItem>("column");
        FlexParams p;
        p.axis = Axis::Vertical;
        p.crossAlignment = CrossAxisAlignment::Stretch;
        p.spacing = 8;
        column->setParams(p);
        std::vector<BoxItem*> parts{pinLeading ? leading : nullptr, place, pinTrailing ? trailing : nullptr};
        // The list goes straight to setBoxChildren(), so the places of unpinned or missing widgets
        // are removed first.
        std::erase(parts, nullptr);
        column->setBoxChildren(parts);

        auto* rail = ctx.item<DecoratedBoxItem>("rail");
        BoxPaint paint;
        paint.color = ownOrTheme(getColor(c, "bgcolor", t), th.backgroundColor).value_or(roleColor(t, "surface"));
        rail->setBoxPaint(paint);
        auto* pad = ctx.item<PaddingItem>("rail_pad");
        pad->setPadding(EdgeInsets::symmetric(0, 8));
        pad->setBoxChild(column);
        rail->setBoxChild(pad);
        BoxItem* sized = fixedExtent(ctx, "width", rail, extended ? extendedWidth : minWidth, std::nullopt);
        // The error box is built on each pass and handed over with the rail, because whether the
        // height is bounded becomes known only at layout, not here.
        BoxItem* error = ctx.errorBox("Error displaying NavigationRail: height is unbounded.",
                                      "Either set a fixed \"height\" or nest NavigationRail inside expanded control or "
                                      "control with a fixed height.");
        auto* bounded = ctx.item<BoundedHeightItem>("bounded");
        bounded->setParts(sized, error, getDouble(c, "height", std::nullopt));
        return ctx.layoutControl(bounded);
    }
};

// ---- NavigationDrawer -------------------------------------------------------------------------

class NavigationDrawerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        const NavigationDrawerThemeData& th = ctx.theme().components.navigationDrawer;
        // The index counts destinations alone, so headings or dividers between them do not shift
        // it.
        const std::int64_t selected = getInt(c, "selected_index", 0);
        const QColor indicator =
            ownOrTheme(getColor(c, "indicator_color", t), th.indicatorColor).value_or(roleColor(t, "secondarycontainer"));
        const auto shape = ownOrTheme(getOutlinedBorder(c, "indicator_shape", t), th.indicatorShape);
        // The tile height comes from the theme or the default, and the control has no setting for
        // it. It also decides the indicator's radius: 56 high gives rounded ends of 28.
        const double tileHeight = th.tileHeight.value_or(56.0);
        const EdgeInsets tilePadding = getEdgeInsets(c, "tile_padding").value_or(EdgeInsets::symmetric(12, 0));
        const QColor muted = roleColor(t, "onsurfacevariant");
        const QColor onSurface = roleColor(t, "onsurface");
        const QColor onIndicator = roleColor(t, "onsecondarycontainer");
        std::weak_ptr<Control> weak = cp;
        const bool drawerEnabled = !c.disabled();
        const auto labelStyles = th.labelTextStyle;

        // Headings, dividers and other children are shown as they are; only destinations count.
        std::vector<ControlPtr> destinations;
        // With children heading, A, divider, B the list holds A and B, which get the indexes 0 and
        // 1.
        for (const ControlPtr& child : c.children("controls"))
            if (child->type() == "NavigationDrawerDestination") destinations.push_back(child);
        const std::vector<BoxItem*> items =
            delegateItems(ctx, destinations, [=](BuildContext& ictx, const Control& item, std::int64_t i) -> BoxItem* {
                const bool on = i == selected;
                const bool enabled = drawerEnabled && !item.disabled();
                // Icon, label and press overlay share this one colour, so they change together
                // with the selection and fade together when disabled.
                const QColor fg = !enabled ? withAlpha(onSurface, 0.38) : on ? onIndicator : muted;
                TextStyleSpec style;
                style.size = 14;
                style.weight = 500;
                style.color = fg;
                if (labelStyles)
                    style = styleOf(labelStyles->resolve(on ? WidgetStates{WidgetState::Selected} : WidgetStates{}), style);
                BoxItem* icon = destinationBadge(ictx, item, destinationIcon(ictx, item, on, "icon", 24, fg), "badge");
                BoxItem* label = destinationLabel(ictx, item, "label", style);
                // The drawer uses no animated pill: the button itself is the indicator, and its
                // background changes at once with the selection.
                auto* button = ictx.item<ButtonItem>("cell");
                button->setContent(itemLine(ictx, "row", Axis::Horizontal, 12, {icon, label}));
                button->setContentAlignment(Alignment::centerLeft);
                button->setPadding(EdgeInsets{16, 0, 24, 0});
                SizeLimits limits;
                // Equal minimum and maximum fix the height, so the radius computed from the tile
                // height matches the drawn tile.
                limits.minHeight = limits.maxHeight = tileHeight;
                button->setSizeLimits(limits);
                // For the selected destination the indicator colour replaces the item's own
                // background; for the others an unset colour means none.
                const QColor background = on ? indicator : getColor(item, "bgcolor", ictx.themeColors()).value_or(QColor());
                const BorderRadius radius = indicatorRadius(shape, tileHeight);
                button->setLook([background, radius, fg](WidgetStates s) {
                    ButtonLook look;
                    look.background = background;
                    look.radius = radius;
                    look.overlay = stateLayer(fg, s);
                    return look;
                });
                button->setSelected(on);
                button->setInteractive(enabled);
                button->setOnClick([weak, i] { selectDestination(weak, i, "Selected index: "); });
                auto* pad = ictx.item<PaddingItem>("pad");
                // The padding lies outside the button, so the indicator and the press overlay keep
                // clear of the drawer's edges.
                pad->setPadding(tilePadding);
                pad->setBoxChild(button);
                return pad;
            });
        std::vector<BoxItem*> rows;
        // `next` walks through the finished destination widgets while the loop visits all children
        // in their original order. The type test must be the same as the one that filled
        // `destinations`; otherwise the two would drift apart and the index could pass the end of
        // `items`.
        std::size_t next = 0;
        for (const ControlPtr& child : c.children("controls"))
            rows.push_back(child->type() == "NavigationDrawerDestination" ? items[next++]
                                                                          : ctx.controlWidget(child, ControlIdKey{child->id()}));
        auto* list = focusLine(ctx, "items", Axis::Vertical, std::move(rows));
        auto* scroll = ctx.item<ScrollItem>("scroll");
        scroll->setAxis(Axis::Vertical);
        scroll->setBoxChild(list);

        auto* sheet = ctx.item<DecoratedBoxItem>("sheet");
        BoxPaint paint;
        paint.color = ownOrTheme(getColor(c, "bgcolor", t), th.backgroundColor).value_or(roleColor(t, "surfacecontainerlow"));
        const Radius corner = Radius::circular(16);
        // The rounded corners change sides with the reading direction, as the drawer does.
        paint.radius = ctx.direction() == TextDirection::Rtl ? BorderRadius{corner, {}, corner, {}}
                                                             : BorderRadius{{}, corner, {}, corner};
        sheet->setBoxPaint(paint);
        sheet->setPadding(EdgeInsets::symmetric(0, 12));
        // Rows scrolled to the ends would otherwise paint over the sheet's rounded corners.
        sheet->setClipChildren(true);
        sheet->setBoxChild(scroll);
        // Only the width is set here, 360 unless the control gives one; the height is left to
        // whatever holds the drawer.
        return ctx.baseControl(fixedExtent(ctx, "width", sheet, getDouble(c, "width", 360.0), std::nullopt));
    }
};

}  // namespace

// Each destination type is registered beside its owner, so the owner's item widgets reach
// DestinationRenderer and through it the owner's cell.
QM_REGISTER_RENDERER(NavigationBarControl);
QM_REGISTER_RENDERER(CupertinoNavigationBarControl);
QM_REGISTER_RENDERER(NavigationBarDestinationControl);
QM_REGISTER_RENDERER(NavigationRailDestinationControl);
QM_REGISTER_RENDERER(NavigationDrawerDestinationControl);
QM_REGISTER_RENDERER(NavigationRailControl);
QM_REGISTER_RENDERER(NavigationDrawerControl);

}  // namespace qm

#include "navigation_bars.moc"
