// Toggles: the checkbox (with the third, undecided state), the switch and the radio, each in
// a Material and an iOS-style form.
// All are a pressable surface around a painted box and an optional label, so clicks,
// space, focus and hover come from the shared button item.

#include "controls/buttons.h"
#include "controls/inputs_cupertino.h"
#include "parsers/control_parsers.h"
#include "parsers/text_style.h"
#include "parsers/theme.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"

namespace qm {

namespace {

// The states a toggle's theme colours are resolved for.
WidgetStates toggleStates(bool selected, bool disabled) {
    WidgetStates s;
    if (selected) s.add(WidgetState::Selected);
    if (disabled) s.add(WidgetState::Disabled);
    return s;
}

std::optional<QColor> themed(const std::optional<WidgetStateValue<QColor>>& value, WidgetStates states) {
    return value ? value->resolve(states) : std::nullopt;
}

// A switch's track with its thumb; the thumb's place and size follow the value.
class SwitchTrackItem final : public BoxItem {
    Q_OBJECT
public:
    explicit SwitchTrackItem(QQuickItem* parent = nullptr)
        : BoxItem(parent), track_(new DecoratedBoxItem()), thumb_(new DecoratedBoxItem()) {
        track_->setParent(this);
        thumb_->setParent(this);
        setBoxChildren({track_, thumb_});
    }
    // The Material track is 52 x 32 with a thumb that grows when on; the iOS one is 51 x 31
    // with a thumb of one size.
    struct Metrics {
        QSizeF track{52, 32};
        double thumbOn = 24.0, thumbOff = 16.0, insetOn = 4.0, insetOff = 8.0;
        bool operator==(const Metrics&) const = default;
    };
    void setState(bool on, const BoxPaint& track, const BoxPaint& thumb, const Metrics& metrics) {
        on_ = on;
        metrics_ = metrics;
        track_->setBoxPaint(track);
        thumb_->setBoxPaint(thumb);
        markNeedsLayout();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const QSizeF size = metrics_.track;
        track_->layout(BoxConstraints::tight(size));
        placeChild(track_, {0, 0});
        const double d = on_ ? metrics_.thumbOn : metrics_.thumbOff;
        thumb_->layout(BoxConstraints::tight({d, d}));
        placeChild(thumb_, {on_ ? size.width() - metrics_.insetOn - d : metrics_.insetOff, (size.height() - d) / 2});
        return c.constrain(size);
    }

private:
    DecoratedBoxItem* track_;
    DecoratedBoxItem* thumb_;
    Metrics metrics_;
    bool on_ = false;
};

// The soft shadow under iOS thumbs.
std::vector<BoxShadow> iosThumbShadow() {
    BoxShadow near, far;
    near.color = QColor(0, 0, 0, 40);
    near.offset = QPointF(0, 1);
    near.blurRadius = 1;
    far.color = QColor(0, 0, 0, 30);
    far.offset = QPointF(0, 3);
    far.blurRadius = 8;
    return {near, far};
}

bool darkTheme(BuildContext& ctx) { return ctx.theme().brightness == Brightness::Dark; }

// The value a click moves to: off → on → (undecided, when allowed) → off.
Value nextValue(const Value& current, bool tristate) {
    // Only a tristate checkbox can be undecided; elsewhere a missing value is off.
    if (current.isNull()) return Value(!tristate);
    if (current.isBool() && current.asBool()) return tristate ? Value() : Value(false);
    return Value(true);
}

// Label and toggle in one row, the label on the side the control asks for.
BoxItem* labelled(BuildContext& ctx, BoxItem* toggle, const TextStyleSpec& style, std::vector<QPointer<TextItem>>& tinted,
                  double spacing = 0.0) {
    const Control& c = *ctx.control();
    if (!c.get("label").isString() || c.get("label").asString().empty()) return toggle;
    auto* label = ctx.item<TextItem>("label");
    label->setText(QString::fromStdString(c.get("label").asString()));
    label->setStyle(style);
    label->setMaxLines(1);
    tinted.push_back(label);
    auto* row = ctx.item<FlexItem>("row");
    FlexParams p;
    p.axis = Axis::Horizontal;
    p.mainSize = MainAxisSize::Min;
    p.crossAlignment = CrossAxisAlignment::Center;
    p.spacing = spacing;
    p.direction = ctx.direction();
    row->setParams(p);
    const bool labelFirst = getString(c, "label_position", "right") == "left";
    row->setBoxChildren(labelFirst ? std::vector<BoxItem*>{label, toggle} : std::vector<BoxItem*>{toggle, label});
    return row;
}

// The shared part of both toggles: the pressable surface, focus, and the write-back.
class ToggleRenderer : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

protected:
    // `mark` is the toggle's own graphic: hover, press and focus are drawn around it, not
    // across the label and whatever width the toggle's box was given.
    BoxItem* finish(BuildContext& ctx, BoxItem* content, BoxItem* mark, bool tristate,
                    const QColor& overlay, const char* typeName, std::function<void()> onClick = {}) {
        const ControlPtr& cp = ctx.control();
        focus_.attach(cp, typeName);
        auto* button = buttonItem(ctx, "toggle");
        button->setContent(content);
        button->setIndicatorAnchor(mark);
        // Given more room than it needs (a stretched column, an expanded container), a
        // labelled toggle starts at the leading edge like the text it carries, so a list of
        // them lines up; a bare one sits in the middle of its box.
        const bool rtl = ctx.direction() == TextDirection::Rtl;
        button->setContentAlignment(content == mark ? Alignment::center
                                    : rtl           ? Alignment::centerRight
                                                    : Alignment::centerLeft);
        const bool disabled = cp->disabled();
        button->setLook([overlay](WidgetStates s) {
            ButtonLook look;
            look.radius = BorderRadius::circular(20);
            look.overlay = stateLayer(overlay, s);
            return look;
        });
        button->setInteractive(!disabled);
        button->setOnFocusChange(focusEvents(cp));
        std::weak_ptr<Control> weak = cp;
        if (onClick) button->setOnClick(std::move(onClick));
        else button->setOnClick([weak, tristate, payload = changePayload_] {
            auto control = weak.lock();
            if (!control) return;
            const Value next = nextValue(control->get("value"), tristate);
            control->updateProperties(Map{{"value", next}}, true);
            control->triggerEvent("change", payload ? next : Value());
        });
        focus_.setTarget(button);
        if (getBool(*cp, "autofocus", false) && !autofocused_) {
            autofocused_ = true;
            button->focusWhenShown();
        }
        return ctx.layoutControl(button);
    }

    TextStyleSpec labelStyle(BuildContext& ctx, const ThemeColors* t) {
        const Control& c = *ctx.control();
        TextStyleSpec style;
        style.size = 14.0;
        style.color = roleColor(t, "onsurface");
        if (auto s = getTextStyle(c, "label_style", t)) style = applyTextStyle(*s, style);
        if (c.disabled()) style.color = withAlpha(style.color, 0.38);
        return style;
    }

    // The iOS-style form: always for the Cupertino types, on Apple platforms for an
    // adaptive control.
    bool ios(BuildContext& ctx) const { return cupertino_ || adaptiveApple(ctx); }

    // The iOS-style forms send "change" without the value and name themselves in errors.
    bool changePayload_ = true;
    bool cupertino_ = false;
    std::string typeName_;

private:
    FocusMethod focus_;
    bool autofocused_ = false;
};

class CheckboxRenderer : public ToggleRenderer {
public:
    CheckboxRenderer(const WidgetKey& k, const ControlPtr& c, std::string typeName) : ToggleRenderer(k, c) {
        typeName_ = std::move(typeName);
    }

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const ThemeColors* t = buttonThemeColors(ctx);
        const bool tristate = getBool(c, "tristate", false);
        const Value& v = c.get("value");
        // Undecided only exists for a tristate checkbox; elsewhere a missing value is off.
        const std::optional<bool> value = v.isBool() ? std::optional<bool>(v.asBool())
                                          : (tristate && v.isNull()) ? std::nullopt
                                                                                        : std::optional<bool>(false);
        const bool disabled = c.disabled();
        const bool marked = !value || *value;
        const QColor onSurface = roleColor(t, "onsurface");
        // The control's own colours, then the theme's checkbox theme for the box's states,
        // then the Material 3 look.
        const CheckboxThemeData& th = ctx.theme().components.checkbox;
        const WidgetStates states = toggleStates(marked, disabled);
        QColor fill = getColor(c, "fill_color", t).value_or(themed(th.fillColor, states).value_or(roleColor(t, "primary")));
        QColor check =
            getColor(c, "check_color", t).value_or(themed(th.checkColor, states).value_or(roleColor(t, "onprimary")));
        QColor border = getColor(c, "border_color", t)
                            .value_or(th.side ? th.side->color : roleColor(t, "onsurfacevariant"));
        if (disabled) {
            fill = themed(th.fillColor, states).value_or(withAlpha(onSurface, 0.38));
            check = themed(th.checkColor, states).value_or(roleColor(t, "surface"));
            border = withAlpha(onSurface, 0.38);
        }
        if (getBool(c, "error", false)) {
            fill = roleColor(t, "error");
            border = fill;
        }

        // The iOS form: a rounded square, filled in the system blue when marked.
        const bool cupertino = ios(ctx);
        if (cupertino) {
            const IosInputColors ic = iosInputColors(darkTheme(ctx));
            fill = getColor(c, "active_color", t).value_or(getColor(c, "fill_color", t).value_or(ic.blue));
            check = getColor(c, "check_color", t).value_or(QColor(Qt::white));
            border = getColor(c, "border_color", t).value_or(ic.border);
            if (disabled) {
                fill = withAlpha(onSurface, 0.3);
                border = withAlpha(ic.border, 0.5);
            }
        }

        BoxPaint paint;
        paint.radius = BorderRadius::circular(cupertino ? 4 : 2);
        if (marked) paint.color = fill;
        else if (cupertino) paint.color = iosInputColors(darkTheme(ctx)).surface;
        if (!marked) paint.border.fill(BorderSidePaint{border, cupertino ? 1.0 : 2.0});
        auto* box = ctx.item<DecoratedBoxItem>("box");
        box->setBoxPaint(paint);
        box->setChildAlignment(Alignment::center);
        if (marked) {
            box->setBoxChild(buildIcon(ctx, "check", materialIcon(value ? "check" : "remove"), cupertino ? 14.0 : 18.0, check));
        } else {
            box->setBoxChild(nullptr);
        }
        auto* sized = ctx.item<ConstrainedItem>("size");
        sized->setExtra(BoxConstraints::tight({18, 18}));
        sized->setBoxChild(box);
        auto* pad = ctx.item<PaddingItem>("pad");
        pad->setPadding(EdgeInsets::all(11));
        pad->setBoxChild(sized);

        std::vector<QPointer<TextItem>> tinted;
        BoxItem* content = labelled(ctx, pad, labelStyle(ctx, t), tinted, cupertino ? std::max(0.0, getDouble(c, "spacing", 10.0) - 11) : 0.0);
        return finish(ctx, content, pad, tristate, marked ? fill : onSurface, typeName_.c_str());
    }
};

class SwitchRenderer : public ToggleRenderer {
public:
    SwitchRenderer(const WidgetKey& k, const ControlPtr& c, std::string typeName, bool payload) : ToggleRenderer(k, c) {
        typeName_ = std::move(typeName);
        changePayload_ = payload;
    }

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const ThemeColors* t = buttonThemeColors(ctx);
        const bool on = getBool(c, "value", false);
        const bool disabled = c.disabled();
        const QColor onSurface = roleColor(t, "onsurface");
        // The control's own colours, then the theme's switch theme for the switch's states,
        // then the Material 3 look.
        const SwitchThemeData& th = ctx.theme().components.switchTheme;
        const WidgetStates states = toggleStates(on, disabled);
        const std::optional<QColor> themedTrack = themed(th.trackColor, states);
        const std::optional<QColor> themedThumb = themed(th.thumbColor, states);
        BoxPaint track;
        track.radius = BorderRadius::circular(16);
        BoxPaint thumb;
        thumb.circle = true;
        if (on) {
            track.color = getColor(c, "active_track_color", t).value_or(themedTrack.value_or(roleColor(t, "primary")));
            thumb.color = getColor(c, "active_color", t).value_or(themedThumb.value_or(roleColor(t, "onprimary")));
        } else {
            track.color = getColor(c, "inactive_track_color", t)
                              .value_or(themedTrack.value_or(roleColor(t, "surfacecontainerhighest")));
            const QColor outline = roleColor(t, "outline");
            const QColor trackOutline = getColor(c, "track_outline_color", t)
                                            .value_or(themed(th.trackOutlineColor, states).value_or(outline));
            const double outlineWidth = th.trackOutlineWidth ? th.trackOutlineWidth->resolve(states).value_or(2.0) : 2.0;
            track.border.fill(BorderSidePaint{trackOutline, outlineWidth});
            thumb.color = getColor(c, "inactive_thumb_color", t).value_or(themedThumb.value_or(outline));
        }
        if (disabled) {
            track.color = on ? withAlpha(onSurface, 0.12) : withAlpha(roleColor(t, "surfacecontainerhighest"), 0.12);
            thumb.color = on ? roleColor(t, "surface") : withAlpha(onSurface, 0.38);
            if (!on) track.border.fill(BorderSidePaint{withAlpha(onSurface, 0.12), 2.0});
        }
        // The iOS form: a green pill when on, a white thumb of one size that slides.
        const bool cupertino = ios(ctx);
        changePayload_ = !cupertino;
        SwitchTrackItem::Metrics metrics;
        if (cupertino) {
            const IosInputColors ic = iosInputColors(darkTheme(ctx));
            track = BoxPaint{};
            track.radius = BorderRadius::circular(15.5);
            track.color = on ? getColor(c, "active_track_color", t).value_or(getColor(c, "active_color", t).value_or(ic.green))
                             : getColor(c, "inactive_track_color", t).value_or(ic.fill);
            thumb = BoxPaint{};
            thumb.circle = true;
            thumb.color = on ? getColor(c, "thumb_color", t).value_or(QColor(Qt::white))
                             : getColor(c, "inactive_thumb_color", t).value_or(getColor(c, "thumb_color", t).value_or(QColor(Qt::white)));
            thumb.shadows = iosThumbShadow();
            if (disabled) track.color = withAlpha(track.color, 0.5);
            metrics = {{51, 31}, 27, 27, 2, 2};
        }
        auto* switchItem = ctx.item<SwitchTrackItem>("track");
        switchItem->setState(on, track, thumb, metrics);
        auto* pad = ctx.item<PaddingItem>("pad");
        pad->setPadding(EdgeInsets::symmetric(4, 4));
        pad->setBoxChild(switchItem);
        std::vector<QPointer<TextItem>> tinted;
        BoxItem* content = labelled(ctx, pad, labelStyle(ctx, t), tinted);
        return finish(ctx, content, pad, false, on ? roleColor(t, "primary") : onSurface, typeName_.c_str());
    }
};

// Holds the selected value for the radios anywhere inside its content.
class RadioGroupControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.errorBox("RadioGroup.content must be provided and visible");
        return ctx.layoutControl(content);
    }
};

class RadioRenderer : public ToggleRenderer {
public:
    RadioRenderer(const WidgetKey& k, const ControlPtr& c, std::string typeName) : ToggleRenderer(k, c) {
        typeName_ = std::move(typeName);
    }
    ~RadioRenderer() override { unsubscribe(); }

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        ControlPtr group;
        for (ControlWidget* w = ctx.widget().parentWidget(); w && !group; w = w->parentWidget()) {
            ControlPtr candidate = w->control();
            if (candidate && candidate->type() == "RadioGroup") group = candidate;
        }
        if (!group) return ctx.errorBox(typeName_ + " must be enclosed within RadioGroup");
        // The group's value decides our look, and the group does not rebuild its radios itself.
        if (group != group_.lock()) {
            unsubscribe();
            group_ = group;
            QPointer<ControlWidget> self = &ctx.widget();
            groupListener_ = group->addListener([self] {
                if (self) self->markNeedsBuild();
            });
        }
        const ThemeColors* t = buttonThemeColors(ctx);
        const std::string value = getString(c, "value");
        const bool selected = group->get("value").isString() && group->get("value").asString() == value;
        const bool disabled = c.disabled();
        const QColor onSurface = roleColor(t, "onsurface");
        // The control's own colours, then the theme's radio theme, then the Material 3 look.
        const std::optional<QColor> themedFill =
            themed(ctx.theme().components.radio.fillColor, toggleStates(selected, disabled));
        QColor color = selected ? getColor(c, "active_color", t).value_or(themedFill.value_or(roleColor(t, "primary")))
                                : getColor(c, "inactive_color", t).value_or(themedFill.value_or(roleColor(t, "onsurfacevariant")));
        if (disabled) color = themedFill.value_or(withAlpha(onSurface, 0.38));

        BoxPaint ring;
        ring.circle = true;
        ring.border.fill(BorderSidePaint{color, 2.0});
        BoxPaint dotPaint;
        dotPaint.circle = true;
        dotPaint.color = selected ? color : QColor();
        double dotSide = 10.0;
        BoxItem* mark = nullptr;
        // The iOS form: a filled disc with a white centre when selected (or a checkmark in
        // the check style), a hairline ring otherwise.
        if (ios(ctx)) {
            const IosInputColors ic = iosInputColors(darkTheme(ctx));
            const QColor active = getColor(c, "active_color", t).value_or(roleColor(t, "primary"));
            const QColor inactive = getColor(c, "inactive_color", t).value_or(ic.surface);
            const QColor fillColor = getColor(c, "fill_color", t).value_or(QColor(Qt::white));
            ring = BoxPaint{};
            ring.circle = true;
            dotSide = 7.0;
            if (getBool(c, "use_checkmark_style", false)) {
                if (selected) mark = buildIcon(ctx, "checkmark", materialIcon("check"), 18.0, disabled ? withAlpha(active, 0.5) : active);
            } else if (selected) {
                ring.color = disabled ? withAlpha(active, 0.5) : active;
                dotPaint.color = fillColor;
            } else {
                ring.color = inactive;
                ring.border.fill(BorderSidePaint{ic.border, 1.0});
            }
        }
        auto* ringItem = ctx.item<DecoratedBoxItem>("ring");
        ringItem->setBoxPaint(ring);
        ringItem->setChildAlignment(Alignment::center);
        auto* dot = ctx.item<DecoratedBoxItem>("dot");
        dot->setBoxPaint(dotPaint);
        auto* dotSize = ctx.item<ConstrainedItem>("dot.size");
        dotSize->setExtra(BoxConstraints::tight({dotSide, dotSide}));
        dotSize->setBoxChild(dot);
        ringItem->setBoxChild(mark ? mark : dotSize);
        auto* sized = ctx.item<ConstrainedItem>("size");
        sized->setExtra(BoxConstraints::tight({20, 20}));
        sized->setBoxChild(ringItem);
        auto* pad = ctx.item<PaddingItem>("pad");
        pad->setPadding(EdgeInsets::all(10));
        pad->setBoxChild(sized);
        std::vector<QPointer<TextItem>> tinted;
        BoxItem* content = labelled(ctx, pad, labelStyle(ctx, t), tinted);

        std::weak_ptr<Control> weakGroup = group;
        const bool toggleable = getBool(c, "toggleable", false);
        auto onClick = [weakGroup, value, toggleable] {
            auto g = weakGroup.lock();
            if (!g || g->disabled()) return;
            const bool isSelected = g->get("value").isString() && g->get("value").asString() == value;
            // A toggleable radio clicked while selected clears the group.
            const Value next = isSelected ? (toggleable ? Value() : Value(value)) : Value(value);
            if (isSelected && !toggleable) return;
            g->updateProperties(Map{{"value", next}}, true);
            g->triggerEvent("change", next);
        };
        return finish(ctx, content, pad, false, selected ? color : onSurface, typeName_.c_str(), onClick);
    }

private:
    void unsubscribe() {
        if (auto g = group_.lock(); g && groupListener_) g->removeListener(groupListener_);
        groupListener_ = 0;
    }
    std::weak_ptr<Control> group_;
    ListenerId groupListener_ = 0;
};

// The adaptive names (iOS-style on Apple platforms when "adaptive") and the iOS-style ones.
class AdaptiveCheckboxControl final : public CheckboxRenderer {
public:
    AdaptiveCheckboxControl(const WidgetKey& k, const ControlPtr& c) : CheckboxRenderer(k, c, "Checkbox") {}
};
class CupertinoCheckboxControl final : public CheckboxRenderer {
public:
    CupertinoCheckboxControl(const WidgetKey& k, const ControlPtr& c) : CheckboxRenderer(k, c, "CupertinoCheckbox") {
        cupertino_ = true;
    }
};
class AdaptiveSwitchControl final : public SwitchRenderer {
public:
    AdaptiveSwitchControl(const WidgetKey& k, const ControlPtr& c) : SwitchRenderer(k, c, "Switch", true) {}
};
class CupertinoSwitchControl final : public SwitchRenderer {
public:
    CupertinoSwitchControl(const WidgetKey& k, const ControlPtr& c) : SwitchRenderer(k, c, "CupertinoSwitch", false) {
        cupertino_ = true;
    }
};
class AdaptiveRadioControl final : public RadioRenderer {
public:
    AdaptiveRadioControl(const WidgetKey& k, const ControlPtr& c) : RadioRenderer(k, c, "Radio") {}
};
class CupertinoRadioControl final : public RadioRenderer {
public:
    CupertinoRadioControl(const WidgetKey& k, const ControlPtr& c) : RadioRenderer(k, c, "CupertinoRadio") {
        cupertino_ = true;
    }
};

}  // namespace

QM_REGISTER_RENDERER(CupertinoCheckboxControl);
QM_REGISTER_RENDERER(CupertinoSwitchControl);
QM_REGISTER_RENDERER(CupertinoRadioControl);
QM_REGISTER_RENDERER(RadioGroupControl);
QM_REGISTER_RENDERER(AdaptiveRadioControl);
QM_REGISTER_RENDERER(AdaptiveCheckboxControl);
QM_REGISTER_RENDERER(AdaptiveSwitchControl);

}  // namespace qm

#include "inputs_toggles.moc"
