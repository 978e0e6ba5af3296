// Menus and segmented controls: PopupMenuButton, SegmentedButton and the two iOS-style
// segmented controls.

#include "controls/buttons.h"
#include "controls/popup_menu.h"

#include <QQuickWindow>

#include <algorithm>

#include "parsers/control_parsers.h"
#include "parsers/icon_table.h"
#include "parsers/style_button.h"
#include "parsers/style_menu.h"
#include "parsers/theme.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"

namespace qm {

// Children side by side, all as wide as the widest unless proportional.
class SegmentRowItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    // Neighbours overlap by this much, so that outlined segments share one line.
    void setOverlap(double overlap) {
        // The renderer sets this on every build, so an unchanged value returns early and costs no
        // new layout pass.
        if (overlap == overlap_) return;
        overlap_ = overlap;
        markNeedsLayout();
    }
    void setProportional(bool proportional) {
        if (proportional == proportional_) return;
        proportional_ = proportional;
        markNeedsLayout();
    }

protected:
    // Measures every child twice: first loosely to learn its natural size, then tightly so that
    // all end up equally tall and, unless proportional, equally wide. With no children there is
    // nothing to divide by or place, so the smallest allowed size is returned first.
    QSizeF performLayout(const BoxConstraints& c) override {
        const auto& kids = boxChildren();
        if (kids.empty()) return c.smallest();
        double widest = 0, tallest = 0;
        std::vector<QSizeF> natural;
        for (BoxItem* k : kids) {
            // Width is unbounded here so that a child reports the width it would like, while the
            // height limit still applies. The sizes are kept because proportional mode uses them
            // again in the second pass.
            natural.push_back(k->layout(BoxConstraints::loose({kInfinity, c.maxHeight})));
            widest = std::max(widest, natural.back().width());
            tallest = std::max(tallest, natural.back().height());
        }
        // Equal segments shrink to fit a bounded width: four children in 200 get at most 50 each,
        // even if the widest asked for 80. Proportional segments keep their natural widths, and an
        // unbounded width leaves nothing to share out.
        if (!proportional_ && c.hasBoundedWidth())
            widest = std::min(widest, c.maxWidth / static_cast<double>(kids.size()));
        double x = 0;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            const double w = proportional_ ? natural[i].width() : widest;
            // The second layout is tight, so a child must take exactly this size. That stretches
            // shorter children to the tallest one, which keeps their backgrounds and borders
            // level.
            kids[i]->layout(BoxConstraints::tight({w, tallest}));
            placeChild(kids[i], {x, 0});
            // Each step moves back by the overlap, so the next child covers the edge of this one.
            // Three children 50 wide with an overlap of 1 start at 0, 49 and 98.
            x += w - overlap_;
        }
        // The loop takes the overlap off after the last child too, where no neighbour follows, so
        // it is added back. In the example x ends at 147 and the row is 148 wide.
        return c.constrain({x + overlap_, tallest});
    }

private:
    bool proportional_ = false;
    double overlap_ = 0.0;
};

namespace {

using ChildBuilder = WidgetFromControl<BoxItem*, TextStyleSpec, QColor>;

// Shared by the icon and label inside one segment and by the line of segments itself. The slot
// must be unique within the control, which is why callers derive it from the segment's slot or use
// a fixed name.
FlexItem* row(BuildContext& ctx, const std::string& slot, Axis axis, double spacing, std::vector<BoxItem*> parts) {
    auto* flex = ctx.item<FlexItem>(slot);
    FlexParams p;
    p.axis = axis;
    p.spacing = spacing;
    p.mainSize = MainAxisSize::Min;
    // In a column the children stretch to a common width, so vertical segments line up at both
    // edges. In a row they are centred, so an icon and a label of different heights share a middle
    // line.
    p.crossAlignment = axis == Axis::Horizontal ? CrossAxisAlignment::Center : CrossAxisAlignment::Stretch;
    p.direction = ctx.direction();
    flex->setParams(p);
    flex->setBoxChildren(std::move(parts));
    return flex;
}

// The text a selected value is compared by.
std::string selectedText(const Value& v) {
    // A string is taken as it is and anything else goes through its text form. The build and the
    // click handler both read the selection this way, so they agree on which segment is selected.
    if (auto* s = v.ifString()) return *s;
    return v.toString();
}

// ---- PopupMenuButton ----------------------------------------------------------------------

class PopupMenuButtonControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    // Builds only the button. What the menu needs is stored in members, because open() runs later
    // from a click, when there is no build context to read from.
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        menu_.setOwner(&ctx.session(), &ctx.widget());
        direction_ = ctx.direction();

        // The menu's look, read once per build for the next opening.
        // The control's own values, then the theme's popup menu theme and the popup menu
        // button's radius, then the Material 3 look.
        const Theme& theme = ctx.theme();
        const PopupMenuThemeData& th = theme.components.popupMenu;
        menu_bg_ = ownOrTheme(getColor(c, "bgcolor", t), th.color).value_or(roleColor(t, "surfacecontainer"));
        menu_fg_ = roleColor(t, "onsurface");
        menu_radius_ = ownOrTheme(getBorderRadius(c, "border_radius"), theme.extensions.popupMenuBorderRadius)
                           .value_or(BorderRadius::circular(4));
        menu_padding_ = ownOrTheme(getEdgeInsets(c, "menu_padding"), th.menuPadding).value_or(EdgeInsets::symmetric(0, 8));
        // Any value other than "under", including a missing one, lets the menu open over the
        // button.
        under_ = getString(c, "menu_position") == "under";
        items_ = c.children("items");

        const QColor fg = ownOrTheme(getColor(c, "icon_color", t), th.iconColor).value_or(roleColor(t, "onsurfacevariant"));
        // Filled only when the icon is built here from a code. A content or icon control, or a
        // text label, is not listed and so keeps the colour it was given.
        std::vector<QPointer<TextItem>> tinted;
        BoxItem* face = nullptr;
        // The face is the first of these that exists: a content control, a content string, an icon
        // control, an icon code, and finally the "more_vert" icon. Content therefore wins when
        // both content and icon are set.
        const Value content = c.get("content");
        if (Control::controlOf(content)) {
            face = ctx.buildWidget("content");
        } else if (content.isString()) {
            TextStyleSpec style;
            style.size = 14;
            style.weight = 500;
            style.color = roleColor(t, "primary");
            face = ctx.textWidget(content.asString(), style);
        } else if (Control::controlOf(c.get("icon"))) {
            face = ctx.buildWidget("icon");
        } else {
            const std::int64_t code = c.get("icon").ifInt() ? *c.get("icon").ifInt() : materialIcon("more_vert");
            auto* icon = buildIcon(ctx, "icon", code, getDouble(c, "icon_size", th.iconSize.value_or(24.0)), fg);
            tinted.push_back(icon->glyph());
            face = icon;
        }
        auto* button = buttonItem(ctx, "button");
        button_ = button;
        button->setContent(face);
        button->setPadding(getEdgeInsets(c, "padding").value_or(EdgeInsets::all(8)));
        SizeLimits limits;
        limits.minWidth = limits.minHeight = 40;
        button->setSizeLimits(limits);
        // The look is worked out for each set of widget states, after build has returned, so the
        // colour is captured by value.
        button->setLook([fg](WidgetStates s) {
            ButtonLook look;
            look.foreground = fg;
            look.stadium = true;
            look.overlay = stateLayer(fg, s);
            return look;
        });
        button->setTinted(std::move(tinted));
        button->setInteractive(!c.disabled());
        // The button may outlive this renderer, so the raw pointer is used only while the weak
        // token is still valid. The token expires together with alive_, which only the renderer
        // owns.
        button->setOnClick([this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) open();
        });
        return ctx.layoutControl(button);
    }

private:
    // Does nothing if the control or button is gone, if the button is not in a window, or if the
    // menu is already open. A second click therefore sends no second "open" event.
    void open() {
        auto control = this->control();
        if (!control || !button_ || !button_->window() || menu_.isOpen()) return;
        control->triggerEvent("open");
        PopupMenuLook look;
        look.background = menu_bg_;
        look.foreground = menu_fg_;
        look.radius = menu_radius_;
        look.padding = menu_padding_;
        look.direction = direction_;
        // The anchor is in scene coordinates. A 40 by 40 button at (10, 20) puts the menu at (10,
        // 60) when it opens under the button, and at (10, 20) otherwise.
        const QRectF r = button_->mapRectToScene(QRectF(0, 0, button_->width(), button_->height()));
        menu_.open(button_, buildPopupMenuEntries(items_, nullptr), look, under_ ? r.bottomLeft() : r.topLeft(),
                   [this](const PopupMenuEntry* chosen) {
                       auto c = this->control();
                       if (!c) return;
                       // A null entry means the menu closed without a choice. Exactly one of
                       // "cancel" and "select" is sent, and "select" goes out before the entry's
                       // own handling runs.
                       if (!chosen) return c->triggerEvent("cancel");
                       c->triggerEvent("select", Value(chosen->value));
                       choosePopupMenuEntry(*chosen);
                   });
    }

    // Handlers of items that may outlive this renderer check it first.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Becomes null by itself when the item is deleted, which open() checks before using it.
    QPointer<ButtonItem> button_;
    PopupMenu menu_;
    std::vector<ControlPtr> items_;
    QColor menu_bg_, menu_fg_;
    BorderRadius menu_radius_;
    EdgeInsets menu_padding_;
    TextDirection direction_ = TextDirection::Ltr;
    bool under_ = false;
};

// ---- SegmentedButton ----------------------------------------------------------------------

class SegmentedButtonControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    // Reads the selection, rejects combinations that the selection flags forbid, then builds one
    // button per segment. A click writes the new selection back to the control instead of changing
    // the buttons directly.
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const std::vector<ControlPtr> segments = c.children("segments");
        for (const auto& s : segments) s->setNotifyParent(true);  // a segment's change rebuilds us
        std::vector<std::string> selected;
        // A missing or non-list value leaves the selection empty, which the checks below accept
        // only when an empty selection is allowed.
        if (auto* list = c.get("selected").ifList())
            for (const Value& v : *list) selected.push_back(selectedText(v));
        const bool allowEmpty = getBool(c, "allow_empty_selection", false);
        const bool allowMultiple = getBool(c, "allow_multiple_selection", false);

        // Checked in this order, each an error box of its own.
        if (segments.empty()) return ctx.errorBox("SegmentedButton.segments must be contain at least one visible segment");
        if (selected.empty() && !allowEmpty)
            return ctx.errorBox("SegmentedButton.selected must contain at least one value because allow_empty_selection=False");
        if (!allowMultiple && !allowEmpty && selected.size() != 1)
            return ctx.errorBox("SegmentedButton.selected must contain exactly one value because allow_multiple_selection=False");
        // Entries are counted as they stand, duplicates included, so three entries for two
        // segments give the error box even if two of them are equal.
        if (allowMultiple && selected.size() > segments.size())
            return ctx.errorBox("The length of SegmentedButton.selected must be less than or equal to the number of visible segments");

        const ThemeColors* t = buttonThemeColors(ctx);
        ButtonStyleDefaults defaults;
        defaults.foregroundColor = roleColor(t, "primary");
        defaults.backgroundColor = roleColor(t, "surface");
        defaults.overlayColor = withAlpha(roleColor(t, "primary"), 0.08);
        defaults.shadowColor = roleColor(t, "shadow");
        defaults.elevation = 1.0;
        defaults.padding = EdgeInsets::symmetric(8, 0);
        defaults.side = BorderSide::none();
        // When this holds no style, the look below falls back to the segment's own colours and
        // outline.
        const std::optional<ButtonStyle> style = parseButtonStyle(c.get("style"), t, defaults);
        const bool vertical = getString(c, "direction") == "vertical";
        const bool showCheck = getBool(c, "show_selected_icon", true);
        const bool disabledAll = c.disabled();
        const QColor onSurface = roleColor(t, "onsurface");
        const QColor outline = roleColor(t, "outline");
        const QColor selectedBg = roleColor(t, "secondarycontainer");
        const QColor selectedFg = roleColor(t, "onsecondarycontainer");
        const double radius = 20.0;

        std::vector<BoxItem*> items;
        std::weak_ptr<Control> weak = cp;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const Control& seg = *segments[i];
            // Based on the segment's id and not its position, so adding or moving a segment leaves
            // the slots of the others unchanged. The icon, label and row slots extend this name.
            const std::string slot = "seg#" + std::to_string(seg.id());
            const std::string value = getString(seg, "value");
            // Segments are matched by value, so two segments with the same value are shown as
            // selected together.
            const bool isSelected = std::find(selected.begin(), selected.end(), value) != selected.end();
            const bool disabled = disabledAll || seg.disabled();
            // Disabled is tested first, so a disabled segment is drawn faded even when it is
            // selected.
            const QColor fg = disabled ? withAlpha(onSurface, 0.38) : isSelected ? selectedFg : onSurface;

            std::vector<BoxItem*> parts;
            std::vector<QPointer<TextItem>> tinted;
            // A custom selected icon is an icon code; anything else shows the check mark.
            const Value custom = c.get("selected_icon");
            // On a selected segment the check mark or custom icon takes the place of the segment's
            // own icon. The own icon shows when the segment is not selected or when
            // show_selected_icon is off.
            const Value iconValue = isSelected && showCheck ? (custom.ifInt() ? custom : Value(materialIcon("check")))
                                                            : seg.get("icon");
            if (auto* code = iconValue.ifInt()) {
                auto* icon = buildIcon(ctx, slot + ".icon", *code, 18.0, fg);
                tinted.push_back(icon->glyph());
                parts.push_back(icon);
            } else if (Control::controlOf(iconValue)) {
                // The icon belongs to the segment and not to the control being built, so the call
                // goes through the base interface, whose overload names the parent. A null result
                // is left out of the row.
                if (BoxItem* w = static_cast<ChildBuilder&>(ctx).buildWidget(seg, "icon")) parts.push_back(w);
            }
            if (Control::controlOf(seg.get("label"))) {
                if (BoxItem* w = static_cast<ChildBuilder&>(ctx).buildWidget(seg, "label")) parts.push_back(w);
            } else if (auto* text = seg.get("label").ifString()) {
                auto* label = ctx.item<TextItem>(slot + ".label");
                TextStyleSpec s;
                s.size = 14;
                s.weight = 500;
                s.color = fg;
                label->setStyle(s);
                label->setText(QString::fromStdString(*text));
                label->setMaxLines(1);
                tinted.push_back(label);
                parts.push_back(label);
            }
            auto* button = buttonItem(ctx, slot);
            // A lone icon or label becomes the content directly. The row, with its gap of 8, is
            // built only when there are two parts or none.
            button->setContent(parts.size() == 1 ? parts.front() : row(ctx, slot + ".row", Axis::Horizontal, 8, parts));
            button->setPadding(EdgeInsets::symmetric(12, 0));
            SizeLimits limits;
            limits.minHeight = 40;
            limits.minWidth = 48;
            button->setSizeLimits(limits);
            const bool first = i == 0;
            const bool last = i + 1 == segments.size();
            button->setSelected(isSelected);
            // Everything is captured by value, since the look is asked for again on state changes,
            // long after the locals of build are gone.
            button->setLook([=](WidgetStates s) {
                const ResolvedButtonStyle r = style ? style->resolve(s) : ResolvedButtonStyle{};
                ButtonLook look;
                // A resolved style colour wins over the segment's own. Without one, only a
                // selected and enabled segment gets a fill.
                look.foreground = r.foregroundColor.value_or(fg);
                look.background = r.backgroundColor.value_or(isSelected && !disabled ? selectedBg : QColor());
                // A style that sets an overlay colour replaces the standard state layer
                // completely, even for states where it resolves to nothing.
                look.overlay = style && style->overlayColor ? r.overlayColor.value_or(QColor()) : stateLayer(look.foreground, s);
                // The overlay is kept only while hovered, focused or pressed, so a style overlay
                // cannot tint a segment that is merely selected or disabled.
                if (!s.contains(WidgetState::Hovered) && !s.contains(WidgetState::Focused) && !s.contains(WidgetState::Pressed))
                    look.overlay = QColor();
                const QColor sideColor = disabled ? withAlpha(onSurface, 0.12) : outline;
                look.side = r.side ? BorderSidePaint{r.side->color, r.side->width} : BorderSidePaint{sideColor, 1.0};
                // Neighbours overlap by the line's width so they share one line; the outer corners are round.
                const Radius round = Radius::circular(radius);
                const Radius none{};
                // The corners are given as top left, top right, bottom left, bottom right. Of
                // three horizontal segments the first is round on the left, the middle one is
                // square and the last is round on the right; a single segment is both first and
                // last and gets four round corners.
                look.radius = vertical ? BorderRadius{first ? round : none, first ? round : none, last ? round : none,
                                                      last ? round : none}
                                       : BorderRadius{first ? round : none, last ? round : none, first ? round : none,
                                                      last ? round : none};
                return look;
            });
            button->setTinted(std::move(tinted));
            button->setInteractive(!disabled);
            // Holds the control weakly, so the button does not keep it alive. The selection is
            // read again at the click, because it may have changed since the build.
            button->setOnClick([weak, value, allowEmpty, allowMultiple] {
                auto control = weak.lock();
                if (!control) return;
                std::vector<std::string> now;
                if (auto* list = control->get("selected").ifList())
                    for (const Value& v : *list) now.push_back(selectedText(v));
                auto at = std::find(now.begin(), now.end(), value);
                // With several allowed, a click toggles: from {a, b}, clicking b leaves {a}.
                // Clicking a then clears the selection only if it may be empty; otherwise the
                // handler returns with no update and no event.
                if (allowMultiple) {
                    if (at == now.end())
                        now.push_back(value);
                    else if (now.size() > 1 || allowEmpty)
                        now.erase(at);
                    else
                        return;
                } else if (at == now.end()) {
                    // With a single choice, the clicked value replaces whatever was selected, so
                    // {a} becomes {b}.
                    now = {value};
                } else if (allowEmpty) {
                    now.clear();
                } else {
                    return;
                }
                // The list is rebuilt from the compared texts, so an entry that was not a string
                // is written back as its text.
                List out;
                for (const auto& v : now) out.push_back(Value(v));
                // The property is updated before the event is sent, so the control already holds
                // the new selection when "change" goes out.
                control->updateProperties(Map{{"selected", out}}, true);
                control->triggerEvent("change", Value(out));
            });
            items.push_back(button);
        }
        // The spacing of -1 matches the default outline width of 1, so neighbouring outlines fall
        // on the same line.
        BoxItem* line = row(ctx, "segments", vertical ? Axis::Vertical : Axis::Horizontal, -1, items);
        if (auto padding = getEdgeInsets(c, "padding")) {
            auto* pad = ctx.item<PaddingItem>("padding");
            pad->setPadding(*padding);
            pad->setBoxChild(line);
            line = pad;
        }
        return ctx.layoutControl(line);
    }
};

// ---- iOS-style segmented controls -----------------------------------------------------------

// Both iOS-style segmented controls; `sliding` picks the look and the write-back.
class CupertinoSegmentsRenderer : public ControlRenderer {
public:
    CupertinoSegmentsRenderer(const WidgetKey& key, const ControlPtr& control, bool sliding)
        : ControlRenderer(key, control), sliding_(sliding) {}

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const std::vector<BoxItem*> children = ctx.buildWidgets("controls");
        const std::string type = sliding_ ? "CupertinoSlidingSegmentedButton" : "CupertinoSegmentedButton";
        // Counts the widgets that were actually built, not the entries in the property.
        if (children.size() < 2) return ctx.errorBox(type + " must have at minimum two visible controls");

        const ThemeColors* t = buttonThemeColors(ctx);
        // An index outside the range of children matches no segment, so none is drawn as selected.
        const std::int64_t selected = getInt(c, "selected_index", 0);
        const bool disabled = c.disabled();
        const QColor primary = roleColor(t, "primary");
        const QColor border = getColor(c, "border_color", t).value_or(primary);
        const QColor selectedColor = sliding_ ? getColor(c, "thumb_color", t).value_or(QColor(Qt::white))
                                              : getColor(c, "selected_color", t).value_or(primary);
        const QColor unselected = sliding_ ? QColor() : getColor(c, "unselected_color", t).value_or(QColor());
        const QColor clickColor = getColor(c, "click_color", t).value_or(withAlpha(primary, 0.2));
        const QColor disabledColor = getColor(c, "disabled_color", t).value_or(QColor(118, 118, 128, 31));

        std::vector<BoxItem*> segments;
        std::weak_ptr<Control> weak = cp;
        // A local copy lets the look lambda capture the flag itself; naming the member there would
        // capture this renderer's pointer, which the button may outlive.
        const bool sliding = sliding_;
        for (std::size_t i = 0; i < children.size(); ++i) {
            // Slots follow the position here, matching the selection, which is an index as well.
            auto* button = buttonItem(ctx, "seg#" + std::to_string(i));
            button->setContent(children[i]);
            button->setPadding(sliding_ ? EdgeInsets::symmetric(12, 4) : EdgeInsets::symmetric(15, 4));
            SizeLimits limits;
            limits.minHeight = 28;
            button->setSizeLimits(limits);
            const bool on = static_cast<std::int64_t>(i) == selected;
            const bool first = i == 0;
            const bool last = i + 1 == children.size();
            button->setSelected(on);
            button->setLook([=](WidgetStates s) {
                ButtonLook look;
                if (sliding) {
                    // The selected segment carries the thumb colour as its own background, and the
                    // others stay unfilled so that the track shows through. Pressing an unselected
                    // segment fades it to 0.6.
                    look.background = on ? selectedColor : QColor();
                    look.radius = BorderRadius::circular(7);
                    look.opacity = s.contains(WidgetState::Pressed) && !on ? 0.6 : 1.0;
                    return look;
                }
                // The order decides which state wins: disabled hides the selection colour, and a
                // selected segment does not change colour while pressed.
                look.background = s.contains(WidgetState::Disabled) ? disabledColor
                                  : on                              ? selectedColor
                                  : s.contains(WidgetState::Pressed) ? clickColor
                                                                     : unselected;
                look.side = {border, 1.0};
                const Radius r = Radius::circular(4);
                // Only the ends of the line are rounded. The corner order is top left, top right,
                // bottom left, bottom right, so the first segment rounds its left side and the
                // last its right.
                look.radius = BorderRadius{first ? r : Radius{}, last ? r : Radius{}, first ? r : Radius{}, last ? r : Radius{}};
                return look;
            });
            button->setInteractive(!disabled);
            button->setOnClick([weak, i] {
                auto control = weak.lock();
                // The disabled flag is checked again at the click, since the control may have
                // changed after the button was built.
                if (!control || control->disabled()) return;
                const Value index(static_cast<std::int64_t>(i));
                control->updateProperties(Map{{"selected_index", index}}, true);
                control->triggerEvent("change", index);
            });
            segments.push_back(button);
        }
        auto* line = ctx.item<SegmentRowItem>("segments");
        // Only the sliding look reads proportional_width; the outlined look always uses equal
        // widths.
        line->setProportional(sliding_ && getBool(c, "proportional_width", false));
        // The overlap of 1 equals the border width set in the look, so two neighbours show one
        // line. Sliding segments have no border and need none.
        line->setOverlap(sliding_ ? 0.0 : 1.0);
        line->setBoxChildren(std::move(segments));

        auto* track = ctx.item<DecoratedBoxItem>("track");
        BoxPaint paint;
        if (sliding_) {
            paint.color = getColor(c, "bgcolor", t).value_or(QColor(118, 118, 128, 31));
            paint.radius = BorderRadius::circular(9);
        }
        track->setBoxPaint(paint);
        // The track item is used for both looks, but only the sliding one gives it a colour and
        // rounding. For the other it serves just to hold the padding around the line.
        track->setPadding(getEdgeInsets(c, "padding").value_or(sliding_ ? EdgeInsets::symmetric(3, 2) : EdgeInsets::symmetric(16, 0)));
        track->setBoxChild(line);
        return ctx.layoutControl(track);
    }

private:
    // Set once by the subclass constructor and never changed, so a renderer keeps one look for its
    // whole life.
    bool sliding_;
};

class CupertinoSegmentedButtonControl final : public CupertinoSegmentsRenderer {
public:
    // Fixes the flag so that this class can be constructed from a key and a control alone, like
    // the other renderers.
    CupertinoSegmentedButtonControl(const WidgetKey& key, const ControlPtr& control)
        : CupertinoSegmentsRenderer(key, control, false) {}
};

class CupertinoSlidingSegmentedButtonControl final : public CupertinoSegmentsRenderer {
public:
    CupertinoSlidingSegmentedButtonControl(const WidgetKey& key, const ControlPtr& control)
        : CupertinoSegmentsRenderer(key, control, true) {}
};

}  // namespace

QM_REGISTER_RENDERER(PopupMenuButtonControl);
QM_REGISTER_RENDERER(SegmentedButtonControl);
// The two iOS-style subclasses are registered and not their shared base, whose constructor needs
// the extra flag.
QM_REGISTER_RENDERER(CupertinoSegmentedButtonControl);
QM_REGISTER_RENDERER(CupertinoSlidingSegmentedButtonControl);

}  // namespace qm

#include "menus.moc"
