// Chips: the Material input chip.

#include "controls/buttons.h"
#include "parsers/theme.h"

#include "parsers/control_parsers.h"
#include "parsers/text_style.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"

namespace qm {

namespace {

// Builds the chip as one button around a row no wider than its parts: a check mark or leading
// control, the label and, where a delete handler exists, a second button. Each build reads the
// control's properties afresh, settles them against the theme and hands the results to the button
// as captured copies. The selection is the exception: it lives in `state_`, which the click
// handler changes and the next build reads.
class ChipControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        focus_.attach(cp, "Chip");
        const bool onClick = c.hasEventHandler("click");
        const bool onSelect = c.hasEventHandler("select");
        if (onClick && onSelect) return ctx.errorBox("Chip cannot have both on_select and on_click events specified");
        if (!c.get("label").isString() && !c.child("label")) return ctx.errorBox("Chip.label must be provided and visible");

        // The chip keeps its own selection between builds and takes the backend's when it changes.
        const bool backendSelected = getBool(c, "selected", false);
        // The two copies differ once the backend has sent a new value. After a tap turns the chip
        // on, the local selection and `backendSelected` are both true, so a rebuild leaves it
        // alone; a later false from the backend differs from true and overwrites the local choice.
        // On the first build there is no copy yet, so the backend's value is taken.
        if (!state_->backendSelected || *state_->backendSelected != backendSelected) {
            state_->backendSelected = backendSelected;
            state_->selected = backendSelected;
        }
        const bool selected = state_->selected;
        const bool disabled = c.disabled();
        const ThemeColors* t = buttonThemeColors(ctx);
        // The control's own values, then the theme's chip theme, then the Material 3 look.
        const ChipThemeData& th = ctx.theme().components.chip;
        const QColor onSurface = roleColor(t, "onsurface");
        // Disabled wins over selected, so a disabled chip that is selected still gets the faded
        // colour.
        const QColor fg = disabled   ? withAlpha(onSurface, 0.38)
                          : selected ? roleColor(t, "onsecondarycontainer")
                                     : roleColor(t, "onsurfacevariant");

        TextStyleSpec labelStyle;
        labelStyle.size = 14.0;
        labelStyle.weight = 500;
        labelStyle.color = fg;
        const std::optional<TextStyle> ownLabelStyle = getTextStyle(c, "label_text_style", t);
        const std::optional<TextStyle> labelTextStyle =
            ownLabelStyle ? (th.labelStyle ? th.labelStyle->merged(*ownLabelStyle) : ownLabelStyle) : th.labelStyle;
        if (labelTextStyle) labelStyle = applyTextStyle(*labelTextStyle, labelStyle);
        // Texts and glyphs that follow the chip's foreground. One whose colour was given
        // explicitly is kept out of the list.
        std::vector<QPointer<TextItem>> tinted;
        std::vector<BoxItem*> parts;

        // Leading: the check mark while selected, else the leading control.
        if (selected && getBool(c, "show_checkmark", th.showCheckmark.value_or(true))) {
            // With no explicit check colour the mark uses `fg` and joins the tinted glyphs. While
            // the mark is shown, the leading control is not built at all.
            const std::optional<QColor> check = ownOrTheme(getColor(c, "check_color", t), th.checkmarkColor);
            auto* icon = buildIcon(ctx, "check", materialIcon("check"), 18.0, check.value_or(fg));
            if (!check) tinted.push_back(icon->glyph());
            parts.push_back(icon);
        } else if (BoxItem* leading = ctx.buildWidget("leading")) {
            parts.push_back(leading);
        }

        BoxItem* label = ctx.buildTextOrWidget(c, "label", labelStyle);
        // A label given as a control may come back as a text item too, so the property is tested
        // as well; line limit and colour are then left to that control.
        if (auto* text = qobject_cast<TextItem*>(label); text && c.get("label").isString()) {
            text->setMaxLines(1);
            if (!labelTextStyle || !labelTextStyle->color)
                tinted.push_back(text);
        }
        auto* labelPad = ctx.item<PaddingItem>("label.padding");
        labelPad->setPadding(ownOrTheme(getEdgeInsets(c, "label_padding"), th.labelPadding).value_or(EdgeInsets::symmetric(8, 0)));
        labelPad->setBoxChild(label);
        parts.push_back(labelPad);

        // The handlers hold the control weakly: they do not extend its life, and they do nothing
        // once it is gone.
        std::weak_ptr<Control> weak = cp;
        if (c.hasEventHandler("delete")) {
            const std::optional<QColor> deleteColor = ownOrTheme(getColor(c, "delete_icon_color", t), th.deleteIconColor);
            BoxItem* face = ctx.buildWidget("delete_icon");
            auto* del = buttonItem(ctx, "delete");
            std::vector<QPointer<TextItem>> deleteTinted;
            if (!face) {
                auto* icon = buildIcon(ctx, "delete.icon", materialIcon("cancel"), 18.0, deleteColor.value_or(fg));
                if (!deleteColor) deleteTinted.push_back(icon->glyph());
                face = icon;
            }
            del->setContent(face);
            del->setPadding(EdgeInsets::all(2));
            del->setLook([fg](WidgetStates s) {
                ButtonLook look;
                look.foreground = fg;
                look.circle = true;
                look.overlay = stateLayer(fg, s);
                return look;
            });
            del->setTinted(std::move(deleteTinted));
            del->setInteractive(!disabled);
            del->setOnClick([weak] {
                if (auto control = weak.lock()) control->triggerEvent("delete");
            });
            parts.push_back(del);
        }

        auto* row = ctx.item<FlexItem>("row");
        FlexParams p;
        p.axis = Axis::Horizontal;
        p.spacing = 0.0;
        p.mainSize = MainAxisSize::Min;
        p.crossAlignment = CrossAxisAlignment::Center;
        p.direction = ctx.direction();
        row->setParams(p);
        row->setBoxChildren(std::move(parts));

        auto* chip = buttonItem(ctx, "chip");
        chip->setContent(row);
        chip->setPadding(ownOrTheme(getEdgeInsets(c, "padding"), th.padding).value_or(EdgeInsets::symmetric(4, 0)));
        SizeLimits limits;
        limits.minHeight = 32.0;
        chip->setSizeLimits(limits);
        chip->setCursorShape(getMouseCursor(c, "mouse_cursor"));
        chip->setSelected(selected);

        OutlinedBorder shape;
        shape.radius = BorderRadius::circular(8);
        // A shape from the control or the theme replaces this default whole; the radius of 8 is
        // not merged into it.
        shape = ownOrTheme(getOutlinedBorder(c, "shape", t), th.shape).value_or(shape);
        const std::optional<BorderSide> borderSide = ownOrTheme(getBorderSide(c, "border_side", t), th.side);
        const std::optional<WidgetStateValue<QColor>> stateColor = ownOrTheme(getWidgetStateColor(c, "color", t), th.color);
        const std::optional<QColor> bg = ownOrTheme(getColor(c, "bgcolor", t), th.backgroundColor);
        const std::optional<QColor> selectedBg = ownOrTheme(getColor(c, "selected_color", t), th.selectedColor);
        const std::optional<QColor> disabledBg = ownOrTheme(getColor(c, "disabled_color", t), th.disabledColor);
        const std::optional<QColor> shadow = ownOrTheme(getColor(c, "shadow_color", t), th.shadowColor);
        const std::optional<QColor> selectedShadow =
            ownOrTheme(getColor(c, "selected_shadow_color", t), th.selectedShadowColor);
        const double elevation = getDouble(c, "elevation", th.elevation.value_or(0.0));
        // The pressed elevation falls back to the resting one already settled, so a chip with
        // `elevation` 2 and no pressed value anywhere stays at 2 while pressed.
        const double pressedElevation = getDouble(c, "elevation_on_click", th.pressElevation.value_or(elevation));
        const QColor outline = roleColor(t, "outlinevariant");
        const QColor secondaryContainer = roleColor(t, "secondarycontainer");
        // Runs after `build` has returned, so it captures copies of the settled values rather than
        // the theme or the control.
        chip->setLook([=](WidgetStates s) {
            ButtonLook look;
            const bool off = s.contains(WidgetState::Disabled);
            const bool on = s.contains(WidgetState::Selected);
            look.foreground = fg;
            // A state colour can have nothing for the current states; the disabled, selected or
            // plain colour then applies, tested in that order.
            std::optional<QColor> fromState = stateColor ? stateColor->resolve(s) : std::nullopt;
            look.background = fromState ? *fromState
                              : off     ? disabledBg.value_or(on ? withAlpha(onSurface, 0.12) : QColor())
                              : on      ? selectedBg.value_or(secondaryContainer)
                                        : bg.value_or(QColor());
            // An explicit side counts even when it is none, which takes the outline away. Without
            // one, an unselected chip gets an outline of width 1 and a selected chip starts with
            // no side.
            if (borderSide)
                look.side = borderSide->isNone() ? BorderSidePaint{} : BorderSidePaint{borderSide->color, borderSide->width};
            else if (!on)
                look.side = {off ? withAlpha(onSurface, 0.12) : outline, 1.0};
            look.overlay = stateLayer(fg, s);
            look.elevation = s.contains(WidgetState::Pressed) ? pressedElevation : elevation;
            // A selected chip without its own shadow colour goes straight to black, not to
            // `shadow_color`.
            look.shadow = (on ? selectedShadow : shadow).value_or(QColor(0, 0, 0));
            look.stadium = shape.kind == ShapeKind::Stadium;
            look.circle = shape.kind == ShapeKind::Circle;
            look.radius = shape.radius;
            // Comes after the default outline so that it can replace it: `border_side` ranks
            // first, then the side of the shape, then the default.
            if (!borderSide && !shape.side.isNone()) look.side = {shape.side.color, shape.side.width};
            return look;
        });
        chip->setTinted(std::move(tinted));

        // With neither handler the chip itself is not interactive, while the delete button keeps
        // its own setting.
        chip->setInteractive(!disabled && (onClick || onSelect));
        chip->setOnFocusChange(focusEvents(cp));
        // Holds the shared selection instead of `this`, so it stays usable if the renderer goes
        // first.
        chip->setOnClick([state = state_, weak, onSelect] {
            auto control = weak.lock();
            if (!control) return;
            if (!onSelect) return control->triggerEvent("click");
            // Local state first, then the backend's copy, then the event.
            state->selected = !state->selected;
            // Kept in step so that the next build, which reads the property updated below, finds
            // nothing to take over.
            state->backendSelected = state->selected;
            control->updateProperties(Map{{"selected", state->selected}}, true);
            control->triggerEvent("select", Value(state->selected));
        });
        focus_.setTarget(chip);
        // The flag outlives rebuilds, so the chip asks for focus once and a later build does not
        // pull it back.
        if (getBool(c, "autofocus", false) && !autofocused_) {
            autofocused_ = true;
            chip->focusWhenShown();
        }
        return ctx.layoutControl(chip);
    }

private:
    // Shared with the chip's click handler, which may outlive a rebuild.
    struct Selection {
        bool selected = false;
        std::optional<bool> backendSelected;
    };
    FocusMethod focus_;
    std::shared_ptr<Selection> state_ = std::make_shared<Selection>();
    bool autofocused_ = false;
};

}  // namespace

QM_REGISTER_RENDERER(ChipControl);

}  // namespace qm
