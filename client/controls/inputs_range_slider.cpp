// The Material range slider: two thumbs on one track, the active part between them, and a
// value label above the thumb being dragged.

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

#include "controls/buttons.h"
#include "controls/slider_common.h"
#include "parsers/control_parsers.h"
#include "parsers/theme.h"
#include "render/accessibility.h"
#include "render/control_widget.h"

namespace qm {

namespace {

// Keeps the start and end values in order and inside the range, and redraws from that state: each
// change stores the new value and asks for a layout, and performLayout places tracks, thumbs and
// label from it. Input by pointer, key or screen reader goes through set(), which reports to
// onChange; setValues() stores values without reporting.
class RangeSliderItem final : public BoxItem {
    Q_OBJECT
public:
    explicit RangeSliderItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        // The parts are created without a parent and given one at once, so the slider owns them
        // and deletes them with itself.
        for (auto** b : {&inactive_, &active_, &thumbs_[0], &thumbs_[1], &bubble_}) {
            *b = new DecoratedBoxItem();
            (*b)->setParent(this);
        }
        label_ = new TextItem();
        label_->setParent(this);
        setBoxChildren({inactive_, active_, thumbs_[0], thumbs_[1], bubble_, label_});
        setAcceptedMouseButtons(Qt::LeftButton);
        setActiveFocusOnTab(true);
    }

    // Raising max to min keeps later std::clamp calls valid, since their lower bound must not
    // exceed the upper. The stored values are not clamped here, so call setValues() afterwards.
    void setRange(double min, double max, std::optional<int> divisions) {
        min_ = min;
        max_ = std::max(min, max);
        divisions_ = divisions;
        markNeedsLayout();
    }
    // Accepts the ends in either order: 8 and 3 in a range of 0 to 5 become 3 and 5. Values are
    // not snapped to divisions, and onChange is not called.
    void setValues(double start, double end) {
        values_[0] = std::clamp(std::min(start, end), min_, max_);
        values_[1] = std::clamp(std::max(start, end), min_, max_);
        markNeedsLayout();
    }
    double value(int i) const { return values_[static_cast<std::size_t>(i)]; }
    // Moves one thumb as a keyboard step would (start, change, end); the thumbs never pass.
    void setThumb(int thumb, double v) {
        // Start and end are reported even when set() finds nothing to change, for example at the
        // end of the range.
        if (onStart) onStart();
        set(thumb, v);
        if (onEnd) onEnd();
    }
    // A range of 0 to 100 steps by 25 with four divisions and by 5, a twentieth, with none.
    double step() const { return divisions_ && *divisions_ > 0 ? (max_ - min_) / *divisions_ : (max_ - min_) / 20.0; }
    void setColors(QColor active, QColor inactive, QColor thumb, QColor labelBg) {
        BoxPaint track;
        track.radius = BorderRadius::circular(2);
        track.color = inactive;
        inactive_->setBoxPaint(track);
        track.color = active;
        active_->setBoxPaint(track);
        BoxPaint t;
        t.circle = true;
        t.color = thumb;
        thumbs_[0]->setBoxPaint(t);
        thumbs_[1]->setBoxPaint(t);
        BoxPaint b;
        b.radius = BorderRadius::circular(12);
        b.color = labelBg;
        bubble_->setBoxPaint(b);
    }
    // The label of thumb 0 or 1; empty: no label.
    void setLabel(std::function<QString(double)> label, const TextStyleSpec& style) {
        labelFn_ = std::move(label);
        label_->setStyle(style);
        markNeedsLayout();
    }
    void setEnabledInput(bool on) {
        setAcceptedMouseButtons(on ? Qt::LeftButton : Qt::NoButton);
        setActiveFocusOnTab(on);
    }

    // onStart and onEnd bracket a drag or a single step; between them onChange runs once per real
    // change, so possibly not at all.
    std::function<void()> onStart, onChange, onEnd;

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const double w = c.hasBoundedWidth() ? c.maxWidth : c.constrainWidth(200.0);
        const double h = c.constrainHeight(48.0);
        const double cy = h / 2;
        // The item takes its size only once this returns: place the thumbs by the new width.
        laidWidth_ = w;
        // With a width of 224 and a range of 0 to 100, values 25 and 75 give centres at 62 and
        // 162, so the active track is 100 wide.
        const double x0 = xOf(values_[0]), x1 = xOf(values_[1]);
        inactive_->layout(BoxConstraints::tight({std::max(0.0, w - 2 * kInset), 4}));
        placeChild(inactive_, {kInset, cy - 2});
        active_->layout(BoxConstraints::tight({std::max(0.0, x1 - x0), 4}));
        placeChild(active_, {x0, cy - 2});
        for (int i = 0; i < 2; ++i) {
            thumbs_[static_cast<std::size_t>(i)]->layout(BoxConstraints::tight({20, 20}));
            placeChild(thumbs_[static_cast<std::size_t>(i)], {xOf(values_[static_cast<std::size_t>(i)]) - 10, cy - 10});
        }
        // Only a drag shows the label; keyboard steps leave dragging_ false.
        const bool showLabel = dragging_ && labelFn_;
        const double x = xOf(values_[static_cast<std::size_t>(activeThumb_)]);
        // The text must be set before the label is measured, because the bubble's width follows
        // from it.
        label_->setText(showLabel ? labelFn_(values_[static_cast<std::size_t>(activeThumb_)]) : QString());
        bubble_->setVisible(showLabel);
        label_->setVisible(showLabel);
        const QSizeF ls = label_->layout(BoxConstraints::loose({w, h}));
        bubble_->layout(BoxConstraints::tight({ls.width() + 16, 24}));
        // The bubble is 24 high, so it ends 14 above the centre line, 4 clear of the thumb's top
        // edge.
        placeChild(bubble_, {x - (ls.width() + 16) / 2, cy - 38});
        placeChild(label_, {x - ls.width() / 2, cy - 38 + (24 - ls.height()) / 2});
        return c.constrain({w, h});
    }

    void mousePressEvent(QMouseEvent* e) override {
        forceActiveFocus(Qt::MouseFocusReason);
        // The nearer thumb follows the pointer; on a tie, the one the pointer moves towards.
        const double v = valueAt(e->position().x());
        const double d0 = std::abs(v - values_[0]), d1 = std::abs(v - values_[1]);
        // With both thumbs at 50, a press at 30 takes the start thumb and one at 70 the end thumb.
        // Without the tie rule, thumbs that meet could be pulled apart in one direction only.
        activeThumb_ = d0 < d1 || (d0 == d1 && v < values_[0]) ? 0 : 1;
        dragging_ = true;
        // Called before set(), so the start is reported ahead of the first change.
        if (onStart) onStart();
        set(activeThumb_, v);
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override { set(activeThumb_, valueAt(e->position().x())); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        set(activeThumb_, valueAt(e->position().x()));
        // Comes after the last set(), so the final value is reported before the end.
        finishDrag();
    }
    // Ends the drag when the grab is lost without a release.
    void mouseUngrabEvent() override { finishDrag(); }
    // Arrows move the active thumb; Tab goes from the start thumb to the end thumb first.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Up) keyStep(step());
        else if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Down) keyStep(-step());
        else if (e->key() == Qt::Key_Tab && activeThumb_ == 0 && !(e->modifiers() & Qt::ShiftModifier)) activeThumb_ = 1;
        else if (e->key() == Qt::Key_Backtab && activeThumb_ == 1) activeThumb_ = 0;
        else return BoxItem::keyPressEvent(e);
        e->accept();
    }
    void focusInEvent(QFocusEvent* e) override {
        // Entering backwards starts at the end thumb, so Shift+Tab visits the thumbs in reverse
        // order.
        if (e->reason() == Qt::TabFocusReason) activeThumb_ = 0;
        else if (e->reason() == Qt::BacktabFocusReason) activeThumb_ = 1;
        BoxItem::focusInEvent(e);
    }

private:
    // Leaves room for a thumb of radius 10 at either end of the track, with 2 to spare.
    static constexpr double kInset = 12.0;
    double laidWidth_ = 0.0;
    // An empty range puts both thumbs at the left end instead of dividing by zero.
    double xOf(double v) const {
        const double span = std::max(0.0, laidWidth_ - 2 * kInset);
        return kInset + (max_ > min_ ? (v - min_) / (max_ - min_) : 0.0) * span;
    }
    // The inverse of xOf, using the item's real width because pointer events come after layout.
    // The span is at least 1 to avoid dividing by zero, and positions beyond the track give min or
    // max.
    double valueAt(double x) const {
        const double span = std::max(1.0, width() - 2 * kInset);
        return min_ + std::clamp((x - kInset) / span, 0.0, 1.0) * (max_ - min_);
    }
    void keyStep(double delta) { setThumb(activeThumb_, values_[static_cast<std::size_t>(activeThumb_)] + delta); }
    void set(int thumb, double v) {
        v = std::clamp(v, min_, max_);
        // Snaps to the nearest division: in 0 to 10 with four divisions the step is 2.5, so 6
        // becomes 5. An empty range is skipped, as its step would be zero.
        if (divisions_ && *divisions_ > 0 && max_ > min_) {
            const double step = (max_ - min_) / *divisions_;
            v = min_ + std::round((v - min_) / step) * step;
        }
        // The thumbs never pass each other.
        v = thumb == 0 ? std::min(v, values_[1]) : std::max(v, values_[0]);
        // Pointer moves that stay within one division end here, without a layout or a report.
        if (v == values_[static_cast<std::size_t>(thumb)]) return;
        values_[static_cast<std::size_t>(thumb)] = v;
        markNeedsLayout();
        if (onChange) onChange();
    }
    void finishDrag() {
        // A release and a lost grab can both arrive for one drag; this check lets onEnd run once.
        if (!dragging_) return;
        dragging_ = false;
        markNeedsLayout();
        if (onEnd) onEnd();
    }

    DecoratedBoxItem* inactive_ = nullptr;
    DecoratedBoxItem* active_ = nullptr;
    std::array<DecoratedBoxItem*, 2> thumbs_{};
    DecoratedBoxItem* bubble_ = nullptr;
    TextItem* label_ = nullptr;
    std::function<QString(double)> labelFn_;
    double min_ = 0.0, max_ = 1.0;
    std::array<double, 2> values_{0.0, 0.0};
    std::optional<int> divisions_;
    // Shared by dragging, keys and the label's position.
    int activeThumb_ = 0;
    bool dragging_ = false;
};

class RangeSliderControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        const double min = getDouble(c, "min", 0.0);
        const double max = getDouble(c, "max", 1.0);
        if (max < min) return ctx.errorBox("RangeSlider: \"max\" must not be less than \"min\"");
        const std::int64_t divisions = getInt(c, "divisions", 0);
        auto* slider = ctx.item<RangeSliderItem>("range_slider");
        // Zero or negative divisions mean a continuous slider.
        slider->setRange(min, max, divisions > 0 ? std::optional<int>(static_cast<int>(divisions)) : std::nullopt);
        // The backend's values replace ours only when they changed.
        const std::pair<double, double> backend{getDouble(c, "start_value", 0.0), getDouble(c, "end_value", 0.0)};
        // lastBackend_ starts as NaN, which compares unequal to everything, so the first build
        // always takes the backend's values.
        if (backend != lastBackend_) {
            lastBackend_ = backend;
            slider->setValues(backend.first, backend.second);
        } else {
            // Fits the current values into a range that may have changed: 20 and 80 become 20 and
            // 50 when max drops to 50.
            slider->setValues(slider->value(0), slider->value(1));
        }

        const bool disabled = c.disabled();
        const QColor onSurface = roleColor(t, "onsurface");
        const SliderThemeData& th = ctx.theme().components.slider;
        const WidgetStates states = disabled ? WidgetStates{WidgetState::Disabled} : WidgetStates{};
        const SliderTrackColors track = sliderTrackColors(ctx, c, t, disabled);
        const QColor active = track.active;
        slider->setColors(active, track.inactive, disabled ? withAlpha(onSurface, 0.38) : th.thumbColor.value_or(active),
                          th.valueIndicatorColor.value_or(active));
        if (auto cursor = getWidgetStateMouseCursor(c, "mouse_cursor")) slider->setCursor(QCursor(cursor->resolve(states).value_or(Qt::ArrowCursor)));
        slider->setLabel(sliderValueLabel(c), sliderLabelStyle(t));
        slider->setEnabledInput(!disabled);

        // The slider holds these callbacks, so they refer to the control weakly and do not keep it
        // alive; the QPointer turns null once the item is deleted.
        std::weak_ptr<Control> weak = cp;
        QPointer<RangeSliderItem> item = slider;
        slider->onStart = [weak] {
            if (auto control = weak.lock()) control->triggerEvent("change_start");
        };
        slider->onChange = [this, weak, item] {
            auto control = weak.lock();
            if (!control || !item) return;
            // Recorded before the properties are updated, so a later build sees the same pair and
            // does not take the user's own change for a new backend value.
            lastBackend_ = {item->value(0), item->value(1)};
            // Both ends are written before the event is triggered, so its handler finds the new
            // values in place.
            control->updateProperties(Map{{"start_value", item->value(0)}, {"end_value", item->value(1)}}, true);
            control->triggerEvent("change");
        };
        slider->onEnd = [weak] {
            if (auto control = weak.lock()) control->triggerEvent("change_end");
        };
        // A screen reader sets each thumb as a value of its own.
        std::vector<AccessiblePart> thumbs;
        for (int i = 0; i < 2; ++i) {
            AccessiblePart thumb;
            thumb.role = QAccessible::Slider;
            thumb.name = i == 0 ? QStringLiteral("Start") : QStringLiteral("End");
            thumb.area = slider;
            // Read after setValues(), so the reported value is already within the range.
            thumb.value = slider->value(i);
            thumb.minimum = min;
            thumb.maximum = max;
            thumb.step = slider->step();
            // A disabled slider still reports its values but offers no way to set them.
            if (!disabled)
                thumb.setValue = [item, i](double v) {
                    if (item) item->setThumb(i, v);
                };
            thumbs.push_back(std::move(thumb));
        }
        setAccessibleParts(ctx.widget(), std::move(thumbs));
        return ctx.layoutControl(slider);
    }

private:
    std::pair<double, double> lastBackend_{NAN, NAN};
};

}  // namespace

QM_REGISTER_RENDERER(RangeSliderControl);

}  // namespace qm

#include "inputs_range_slider.moc"
