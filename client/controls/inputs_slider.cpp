// The slider, Material and iOS-style: a track, the active part up to the thumb, optional
// division ticks and a value label above the thumb while it is dragged.

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

#include "controls/buttons.h"
#include "controls/inputs_cupertino.h"
#include "controls/slider_common.h"
#include "parsers/theme.h"
#include "parsers/control_parsers.h"
#include "render/accessibility.h"
#include "render/control_widget.h"

namespace qm {

namespace {

// Handed from SliderRenderer::build to SliderItem::setLook in one piece. The defaults give a
// 20-pixel thumb without shadows; the iOS branch of build raises the size to 28 and fills
// thumbShadows.
struct SliderLook {
    QColor active, inactive, thumb, labelBg, labelFg, focusRing;
    // The iOS form: a large white thumb with a shadow.
    double thumbSize = 20.0;
    std::vector<BoxShadow> thumbShadows;
};

// Mouse and key input both end in set(), which clamps, snaps, stores the value and reports it
// through onChange; performLayout then places the thumb from value_. setValue is the silent way
// in, so a value coming from the control does not come back as a change.
class SliderItem final : public BoxItem {
    Q_OBJECT
public:
    explicit SliderItem(QQuickItem* parent = nullptr)
        : BoxItem(parent), inactive_(new DecoratedBoxItem()), active_(new DecoratedBoxItem()),
          thumb_(new DecoratedBoxItem()), bubble_(new DecoratedBoxItem()), label_(new TextItem()),
          ring_(new FocusRingItem()) {
        // The QObject parent owns these items, so they are deleted with the slider and the raw
        // pointers below stay valid for its whole life.
        for (BoxItem* b : std::initializer_list<BoxItem*>{inactive_, active_, thumb_, bubble_, label_, ring_})
            b->setParent(this);
        setBoxChildren({inactive_, active_, thumb_, ring_, bubble_, label_});
        setAcceptedMouseButtons(Qt::LeftButton);
        setFlag(ItemIsFocusScope, false);
        setActiveFocusOnTab(true);
        markAccessibleTarget(this);  // also while disabled, when it takes no focus
    }

    // Call this before setValue, which clamps against the range stored here. value_ itself is not
    // touched: after a change from 0..100 to 0..50 an old 80 stays 80 until setValue runs. max_ is
    // kept at or above min_ because std::clamp is undefined for reversed bounds.
    void setRange(double min, double max, std::optional<int> divisions) {
        min_ = min;
        max_ = std::max(min, max);
        divisions_ = divisions;
        markNeedsLayout();
    }
    // Clamps but does not snap: with 0..1 in 4 divisions, 0.3 is kept and shown as 0.3 until the
    // user moves the thumb.
    void setValue(double v) {
        value_ = std::clamp(v, min_, max_);
        markNeedsLayout();
    }
    double value() const { return value_; }
    void setLook(const SliderLook& look) {
        look_ = look;
        BoxPaint p;
        p.radius = BorderRadius::circular(2);
        p.color = look.inactive;
        inactive_->setBoxPaint(p);
        p.color = look.active;
        active_->setBoxPaint(p);
        BoxPaint t;
        t.circle = true;
        t.color = look.thumb;
        t.shadows = look.thumbShadows;
        thumb_->setBoxPaint(t);
        markNeedsLayout();
        BoxPaint b;
        // Half of the 24-pixel bubble height used in performLayout, which makes the ends fully
        // round; change the two together.
        b.radius = BorderRadius::circular(12);
        b.color = look.labelBg;
        bubble_->setBoxPaint(b);
        ring_->setColor(look.focusRing);
    }
    void setLabel(std::function<QString(double)> label, const TextStyleSpec& style) {
        labelFn_ = std::move(label);
        label_->setStyle(style);
        markNeedsLayout();
    }
    void setEnabledInput(bool on) {
        setAcceptedMouseButtons(on ? Qt::LeftButton : Qt::NoButton);
        setActiveFocusOnTab(on);
        if (!on) ring_->setShown(false);
    }

    // (started, value) for the start of a drag, then (false, value) per move; `end` once.
    std::function<void(double)> onStart, onChange, onEnd;

protected:
    // At 224 by 48 with 0.5 in 0..1, the track runs from 12 to 212, x is 12 + 0.5 * 200 = 112, the
    // active part is 100 wide and a 20-pixel thumb spans 102 to 122. The 12-pixel margins must
    // match those in moveTo, or the thumb would not follow the pointer exactly.
    QSizeF performLayout(const BoxConstraints& c) override {
        const double w = c.hasBoundedWidth() ? c.maxWidth : c.constrainWidth(200.0);
        const double h = c.constrainHeight(48.0);
        const double left = 12.0, right = w - 12.0, cy = h / 2;
        const double x = left + fraction() * std::max(0.0, right - left);
        inactive_->layout(BoxConstraints::tight({std::max(0.0, right - left), 4}));
        placeChild(inactive_, {left, cy - 2});
        active_->layout(BoxConstraints::tight({std::max(0.0, x - left), 4}));
        placeChild(active_, {left, cy - 2});
        const double d = look_.thumbSize, r = d / 2;
        thumb_->layout(BoxConstraints::tight({d, d}));
        placeChild(thumb_, {x - r, cy - r});
        ring_->surround(QRectF(x - r, cy - r, d, d), {}, true);
        const bool showLabel = dragging_ && labelFn_;
        // The text has to be set before the label is laid out, since the bubble takes its width
        // from the result: a 30-pixel label gives a 46-pixel bubble, 8 on each side.
        label_->setText(showLabel ? labelFn_(value_) : QString());
        bubble_->setVisible(showLabel);
        label_->setVisible(showLabel);
        const QSizeF ls = label_->layout(BoxConstraints::loose({w, h}));
        bubble_->layout(BoxConstraints::tight({ls.width() + 16, 24}));
        // In a 48-pixel slider the bubble's top is at 24 - 38 = -14, outside the item's own box,
        // and its bottom at 10, 4 pixels above a 20-pixel thumb.
        placeChild(bubble_, {x - (ls.width() + 16) / 2, cy - 10 - 28});
        placeChild(label_, {x - ls.width() / 2, cy - 10 - 28 + (24 - ls.height()) / 2});
        return c.constrain({w, h});
    }

    // onStart gets the value from before the press; moveTo then jumps the thumb to the pointer and
    // may call onChange. dragging_ is set first so that the layout after this jump already shows
    // the label.
    void mousePressEvent(QMouseEvent* e) override {
        forceActiveFocus(Qt::MouseFocusReason);
        dragging_ = true;
        if (onStart) onStart(value_);
        moveTo(e->position().x());
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override { moveTo(e->position().x()); }
    void focusInEvent(QFocusEvent* e) override {
        BoxItem::focusInEvent(e);
        ring_->focusChanged(true, e->reason());
    }
    void focusOutEvent(QFocusEvent* e) override {
        BoxItem::focusOutEvent(e);
        ring_->focusChanged(false, e->reason());
    }
    // The last position is applied before the drag ends, so onEnd reports the final value.
    void mouseReleaseEvent(QMouseEvent* e) override {
        moveTo(e->position().x());
        finishDrag();
    }
    // Losing the mouse grab ends the drag as well. This can also follow a normal release, where
    // the dragging_ test in finishDrag keeps onEnd from running twice.
    void mouseUngrabEvent() override { finishDrag(); }
    void keyPressEvent(QKeyEvent* e) override {
        // One division per key press, or a twentieth of the range without divisions: 20 for 0..100
        // in 5 divisions, 5 for a continuous 0..100. Keys report onChange only, not onStart or
        // onEnd.
        const double step = divisions_ && *divisions_ > 0 ? (max_ - min_) / *divisions_ : (max_ - min_) / 20.0;
        if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Up) set(value_ + step);
        else if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Down) set(value_ - step);
        else return BoxItem::keyPressEvent(e);
    }

private:
    // An empty range (min equal to max) would divide by zero, so the thumb then rests at the left
    // end.
    double fraction() const { return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.0; }
    // Inverse of the mapping in performLayout: at width 224, x = 62 gives (62 - 12) / 200 = 0.25
    // of the range. Positions outside the track clamp to its ends, and the span of at least 1
    // avoids dividing by zero in a very narrow slider.
    void moveTo(double localX) {
        const double span = std::max(1.0, width() - 24.0);
        set(min_ + std::clamp((localX - 12.0) / span, 0.0, 1.0) * (max_ - min_));
    }
    void set(double v) {
        v = std::clamp(v, min_, max_);
        // Discrete sliders snap to the nearest division.
        if (divisions_ && *divisions_ > 0 && max_ > min_) {
            const double step = (max_ - min_) / *divisions_;
            // With 0..10 in 4 divisions the step is 2.5, so 6 becomes round(2.4) * 2.5 = 5.
            v = min_ + std::round((v - min_) / step) * step;
        }
        // Moving within one division gives the same value again, so it causes neither a layout nor
        // an event.
        if (v == value_) return;
        value_ = v;
        markNeedsLayout();
        if (onChange) onChange(v);
    }
    void finishDrag() {
        if (!dragging_) return;
        dragging_ = false;
        markNeedsLayout();
        if (onEnd) onEnd(value_);
    }

    DecoratedBoxItem* inactive_;
    DecoratedBoxItem* active_;
    DecoratedBoxItem* thumb_;
    DecoratedBoxItem* bubble_;
    TextItem* label_;
    FocusRingItem* ring_;
    SliderLook look_;
    std::function<QString(double)> labelFn_;
    double min_ = 0.0, max_ = 1.0, value_ = 0.0;
    std::optional<int> divisions_;
    bool dragging_ = false;
};

class SliderRenderer : public ControlRenderer {
public:
    SliderRenderer(const WidgetKey& k, const ControlPtr& c, bool cupertino) : ControlRenderer(k, c), cupertino_(cupertino) {}

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        const double min = getDouble(c, "min", 0.0);
        const double max = getDouble(c, "max", 1.0);
        // Checked before the item is made and before std::clamp below, which needs ordered bounds.
        // Equal bounds are allowed.
        if (max < min) return ctx.errorBox("Slider: \"max\" must not be less than \"min\"");
        const std::int64_t divisions = getInt(c, "divisions", 0);
        auto* slider = ctx.item<SliderItem>("slider");
        slider->setRange(min, max, divisions > 0 ? std::optional<int>(static_cast<int>(divisions)) : std::nullopt);
        // The backend's value replaces ours only when it changed.
        const double backend = std::clamp(getDouble(c, "value", min), min, max);
        if (!lastBackend_ || *lastBackend_ != backend) {
            lastBackend_ = backend;
            slider->setValue(backend);
        } else {
            // Keeps the user's value but clamps it again, as setRange may just have narrowed the
            // range.
            slider->setValue(slider->value());
        }

        const bool disabled = c.disabled();
        const QColor onSurface = roleColor(t, "onsurface");
        const SliderThemeData& th = ctx.theme().components.slider;
        const SliderTrackColors track = sliderTrackColors(ctx, c, t, disabled);
        SliderLook look;
        look.active = track.active;
        look.inactive = track.inactive;
        look.thumb = disabled ? th.disabledThumbColor.value_or(withAlpha(onSurface, 0.38))
                              : getColor(c, "thumb_color", t).value_or(th.thumbColor.value_or(look.active));
        look.labelBg = th.valueIndicatorColor.value_or(look.active);
        look.labelFg = roleColor(t, "onprimary");
        look.focusRing = roleColor(t, "secondary");
        // The iOS form: the system blue up to a large white thumb, no value label.
        const bool ios = cupertino_ || adaptiveApple(ctx);
        // Either the Cupertino control or adaptiveApple selects this form. It overwrites the
        // Material colours set above, so disabling shows only as a half-transparent active part,
        // while the thumb keeps its colour.
        if (ios) {
            const IosInputColors ic = iosInputColors(ctx.theme().brightness == Brightness::Dark);
            look.active = getColor(c, "active_color", t).value_or(ic.blue);
            look.inactive = ic.border;
            look.thumb = getColor(c, "thumb_color", t).value_or(QColor(Qt::white));
            look.thumbSize = 28.0;
            BoxShadow soft;
            soft.color = QColor(0, 0, 0, 50);
            soft.offset = QPointF(0, 3);
            soft.blurRadius = 8;
            look.thumbShadows = {soft};
            if (disabled) look.active = withAlpha(look.active, 0.5);
        }
        slider->setLook(look);
        slider->setLabel(ios ? std::function<QString(double)>() : sliderValueLabel(c), sliderLabelStyle(t));
        slider->setEnabledInput(!disabled);

        // The callbacks hold the control weakly, so the slider does not keep it alive, and they do
        // nothing once it is gone.
        std::weak_ptr<Control> weak = cp;
        slider->onStart = [weak](double v) {
            if (auto control = weak.lock()) control->triggerEvent("change_start", Value(v));
        };
        slider->onChange = [this, weak, payload = !ios](double v) {
            auto control = weak.lock();
            if (!control) return;
            // Recorded before the property is updated, so that a rebuild finds the backend value
            // equal to lastBackend_ and leaves the slider where the user put it.
            lastBackend_ = v;
            control->updateProperties(Map{{"value", v}}, true);
            control->triggerEvent("change", payload ? Value(v) : Value());
        };
        slider->onEnd = [weak](double v) {
            if (auto control = weak.lock()) control->triggerEvent("change_end", Value(v));
        };
        return ctx.layoutControl(slider);
    }

private:
    // The value last taken from the control or sent to it; empty until the first build, which
    // therefore always applies the control's value.
    std::optional<double> lastBackend_;
    bool cupertino_;  // the iOS-style slider (it sends "change" without the value)
};

class AdaptiveSliderControl final : public SliderRenderer {
public:
    AdaptiveSliderControl(const WidgetKey& k, const ControlPtr& c) : SliderRenderer(k, c, false) {}
};
class CupertinoSliderControl final : public SliderRenderer {
public:
    CupertinoSliderControl(const WidgetKey& k, const ControlPtr& c) : SliderRenderer(k, c, true) {}
};

}  // namespace

QM_REGISTER_RENDERER(AdaptiveSliderControl);
QM_REGISTER_RENDERER(CupertinoSliderControl);

}  // namespace qm

#include "inputs_slider.moc"
