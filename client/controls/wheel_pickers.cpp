// Wheel pickers: the wheel and the picker frame they share, "CupertinoPicker" (a wheel of
// child controls) and "CupertinoTimerPicker" (hours, minutes and seconds). The date picker
// is in wheel_pickers_date.cpp.

#include "controls/wheel_pickers.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "controls/buttons.h"
#include "parsers/animation.h"
#include "parsers/control_parsers.h"
#include "parsers/theme.h"
#include "render/control_widget.h"
#include "render/items/decorated_box.h"
#include "render/items/focus_ring.h"
#include "render/items/transform_item.h"

namespace qm {

namespace {

// A row turned a quarter turn from the front is seen edge on: its cosine, and with it its drawn
// height, is 0. This is therefore the limit of what can be visible.
constexpr double kHalfPi = std::numbers::pi / 2.0;
// Rows of the default squeeze sit one row height apart at the centre; more squeeze packs
// them closer, as on the device.
constexpr double kReferenceSqueeze = 1.45;
// Rows away from the centre are dimmed, as under the device's magnifier band.
constexpr double kOffCentreOpacity = 0.45;
// Rows farther than this along the surface from the centre are never made: no screen is
// that tall, and a wheel stretched to millions of pixels (a huge negative margin) would
// otherwise make every one of its thousands of rows at each layout.
constexpr double kMaxReach = 8192.0;
// Nor more rows than that at a usual row height: rows a pixel apart are no use to anyone.
constexpr double kMaxRowsEachSide = 512.0;
constexpr double kBandMargin = 9.0;
constexpr double kBandRadius = 8.0;
// Pointer travel in pixels up to which a press still counts as a click on a row and not as a drag.
constexpr double kDragSlop = 4.0;
constexpr int kPageRows = 5;

}  // namespace

// ---- WheelRowItem --------------------------------------------------------------------------

WheelRowItem::WheelRowItem(QQuickItem* parent) : BoxItem(parent), transform_(new MatrixTransform(this)) {
    // The matrix changes only how the row is drawn. Its laid-out size and place stay those of a
    // flat row, so squashing or enlarging one row does not push the others about.
    transform_->appendToItem(this);
}

void WheelRowItem::setMatrix(const QMatrix4x4& m) { transform_->setMatrix(m); }

// The text is made on first use, so rows that carry child controls never create one. Once made, it
// stays with the row and is reused for other labels.
TextItem* WheelRowItem::text() {
    if (!text_) {
        text_ = new TextItem(this);
        text_->setAlignment(Qt::AlignHCenter);
        text_->setMaxLines(1);
        setBoxChild(text_);
    }
    return text_;
}

QSizeF WheelRowItem::performLayout(const BoxConstraints& c) {
    if (boxChildren().empty()) return c.smallest();
    // The child may be smaller than the row and is then centred in it. The limits are loosened for
    // this, as a tight height would stretch the child to the whole row.
    const QSizeF inner = layoutChildAt(0, c.loosen());
    const QSizeF size = c.constrain(inner);
    placeChildAt(0, {(size.width() - inner.width()) / 2, (size.height() - inner.height()) / 2});
    return size;
}

// ---- WheelItem -----------------------------------------------------------------------------

WheelItem::WheelItem(QQuickItem* parent) : BoxItem(parent), ring_(new FocusRingItem(this)), turn_(this) {
    // Rows near the top and bottom can reach past the edge of the view and would otherwise be
    // drawn outside it.
    setClip(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setActiveFocusOnTab(true);
    turn_.setEasingCurve(QEasingCurve::OutCubic);
    // The animation moves offset_, the wheel's position counted in rows: 2.5 is halfway between
    // rows 2 and 3. Each step needs a layout because every row's place depends on it.
    connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        offset_ = v.toDouble();
        markNeedsLayout();
    });
    connect(&turn_, &QVariantAnimation::finished, this, [this] { settle(); });
}

void WheelItem::setShape(const WheelShape& shape) {
    if (shape == shape_) return;
    shape_ = shape;
    markNeedsLayout();
}

void WheelItem::setRowItems(std::vector<BoxItem*> rows) {
    // Clearing label_ switches the wheel to widget rows, as rowFor and performLayout look at it to
    // tell the two kinds apart. Text rows from before are hidden and kept as spares.
    label_ = nullptr;
    enabled_ = nullptr;
    for (auto& [index, row] : textRows_) spareRows_.push_back(row);
    textRows_.clear();
    for (WheelRowItem* row : spareRows_) row->setVisible(false);
    while (itemSlots_.size() < rows.size()) itemSlots_.push_back(new WheelRowItem(this));
    // Slots are never removed, only emptied, so a list that shrinks and grows again reuses them.
    // All start hidden, and the next layout shows those in view.
    for (std::size_t i = 0; i < itemSlots_.size(); ++i) {
        itemSlots_[i]->setBoxChild(i < rows.size() ? rows[i] : nullptr);
        itemSlots_[i]->setVisible(false);
    }
    rowItems_ = std::move(rows);
    count_ = static_cast<int>(rowItems_.size());
    markNeedsLayout();
}

void WheelItem::setRowTexts(int count, std::function<QString(int)> label, std::function<bool(int)> enabled,
                            TextStyleSpec style, TextStyleSpec disabledStyle) {
    for (WheelRowItem* slot : itemSlots_) {
        slot->setBoxChild(nullptr);
        slot->setVisible(false);
    }
    rowItems_.clear();
    count_ = std::max(0, count);
    label_ = std::move(label);
    enabled_ = std::move(enabled);
    style_ = style;
    disabledStyle_ = disabledStyle;
    // Rows already on show keep their old text unless told otherwise, since rowFor asks for a
    // label only when it hands out a new row. The refresh relabels them and requests the layout.
    refreshTexts();
}

void WheelItem::refreshTexts() {
    for (auto& [index, row] : textRows_) {
        row->text()->setText(label_ ? label_(index) : QString());
        row->text()->setStyle(!enabled_ || enabled_(index) ? style_ : disabledStyle_);
    }
    markNeedsLayout();
}

void WheelItem::setRingColor(const QColor& color) { ring_->setColor(color); }

void WheelItem::setNaturalWidth(double width) {
    if (width == naturalWidth_) return;
    naturalWidth_ = width;
    markNeedsLayout();
}

double WheelItem::naturalWidth() const {
    // A negative width means none was set. The widest row is then used with 32 px to spare, which
    // depends on the row widgets having been laid out; text rows should be given a width instead.
    if (naturalWidth_ >= 0) return naturalWidth_;
    double widest = 0.0;
    for (BoxItem* row : rowItems_) widest = std::max(widest, row->width());
    return widest + 32.0;
}

int WheelItem::wrap(int k) const {
    if (count_ <= 0) return 0;
    // In C++ the remainder takes the sign of the dividend, so -1 % 12 is -1 and needs the count
    // added to become row 11.
    const int m = k % count_;
    return m < 0 ? m + count_ : m;
}

int WheelItem::selected() const {
    if (count_ <= 0) return 0;
    // While the wheel turns, the answer is the row it is heading for, so a reader does not pick up
    // a row that is only passing by. The clamp covers an offset dragged past an end.
    const int k = static_cast<int>(std::lround(turn_.state() == QAbstractAnimation::Running ? target_ : offset_));
    return shape_.looping ? wrap(k) : std::clamp(k, 0, count_ - 1);
}

void WheelItem::jumpTo(int index) {
    // The animation is stopped first, or its next step would overwrite the new offset.
    turn_.stop();
    index = count_ > 0 ? std::clamp(index, 0, count_ - 1) : 0;
    offset_ = target_ = index;
    // Recording the row as reported keeps a jump silent: onSettled fires only when a later
    // movement ends on a different row.
    reported_ = index;
    markNeedsLayout();
}

double WheelItem::clampTarget(double index) const {
    // A looping wheel accepts any target, including negative ones, so going up from row 0 takes
    // one step to -1 and not a long turn back to the last row.
    if (shape_.looping || count_ <= 0) return index;
    return std::clamp(index, 0.0, static_cast<double>(count_ - 1));
}

void WheelItem::moveTo(double index) {
    if (count_ <= 0) return;
    target_ = std::round(clampTarget(index));
    turn_.stop();
    const double distance = std::abs(target_ - offset_);
    // When the wheel is already there nothing needs animating, but settle must still run, since a
    // drag may have brought it exactly onto a new row that has not been reported.
    if (distance < 1e-6) return settle();
    turn_.setStartValue(offset_);
    turn_.setEndValue(target_);
    // Longer ways take more time up to a limit: 200 ms for one row, 320 for three, and 500 from
    // six rows on.
    turn_.setDuration(static_cast<int>(std::clamp(140.0 + 60.0 * distance, 140.0, 500.0)));
    turn_.start();
}

void WheelItem::settle() {
    // A looping wheel goes back into the range 0 to count - 1 once at rest. With 12 rows, -1
    // becomes 11, which looks the same because it differs by a whole turn, and the offset does not
    // grow without end.
    offset_ = target_ = shape_.looping ? wrap(static_cast<int>(std::lround(target_))) : target_;
    markNeedsLayout();
    const int now = selected();
    // Returning to the row last reported is no change, so a short drag that springs back calls
    // nobody.
    if (now == reported_) return;
    reported_ = now;
    if (onSettled) onSettled(now);
}

double WheelItem::radius() const { return std::max(1.0, height() * shape_.diameterRatio / 2.0); }

double WheelItem::arc() const {
    // The distance between rows along the cylinder's surface. With an extent of 32, a squeeze of
    // 1.45 gives 32 px and a squeeze of 2.9 gives 16. The lower bound prevents a division by zero.
    return shape_.itemExtent * kReferenceSqueeze / std::max(0.1, shape_.squeeze);
}

WheelRowItem* WheelItem::rowFor(int index) {
    // Widget rows have a fixed slot for each index. Text rows are made only for what is in view
    // and are taken from the spares first, so a long wheel needs few items.
    if (!label_) return index < static_cast<int>(itemSlots_.size()) ? itemSlots_[index] : nullptr;
    auto it = textRows_.find(index);
    if (it != textRows_.end()) return it->second;
    WheelRowItem* row;
    if (spareRows_.empty()) {
        row = new WheelRowItem(this);
    } else {
        row = spareRows_.back();
        spareRows_.pop_back();
    }
    row->text()->setText(label_(index));
    row->text()->setStyle(!enabled_ || enabled_(index) ? style_ : disabledStyle_);
    textRows_[index] = row;
    return row;
}

QSizeF WheelItem::performLayout(const BoxConstraints& c) {
    const double w = c.hasBoundedWidth() ? c.maxWidth : std::max(c.minWidth, naturalWidth());
    const double h = c.hasBoundedHeight() ? c.maxHeight : std::max(c.minHeight, kDefaultHeight);
    const QSizeF size = c.constrain({w, h});
    // The radius is worked out from the new size and not with radius(), which uses the height of
    // the item as it was before this layout.
    const double r = std::max(1.0, size.height() * shape_.diameterRatio / 2.0), step = arc(), extent = shape_.itemExtent;

    // 1. The rows in view: those less than a quarter turn from the centre. A looping wheel
    // shorter than the view shows each row once, where it is nearest to the centre.
    // (A wheel far larger than its rows never needs more than all of them.)
    const double inView = std::min(kHalfPi * r, kMaxReach) / step;
    const int reach = static_cast<int>(std::ceil(std::min({inView, count_ + 1.0, kMaxRowsEachSide}))) + 1;
    const int first = static_cast<int>(std::floor(offset_)) - reach, last = static_cast<int>(std::ceil(offset_)) + reach;
    std::map<int, int> place;  // row index -> position k on the wheel
    for (int k = first; k <= last && count_ > 0; ++k) {
        if (!shape_.looping && (k < 0 || k >= count_)) continue;
        if (std::abs((k - offset_) * step / r) >= kHalfPi) continue;
        const int index = shape_.looping ? wrap(k) : k;
        // On a short looping wheel several positions lead to the same row, but an item can be in
        // one place only. With 3 rows at offset 0, row 2 is found at 2 and at -1, and -1 stays
        // because it is nearer.
        auto [it, fresh] = place.emplace(index, k);
        if (!fresh && std::abs(k - offset_) < std::abs(it->second - offset_)) it->second = k;
    }
    if (label_) {
        for (auto it = textRows_.begin(); it != textRows_.end();) {
            // Rows that left the view are returned to the spares before new ones are asked for, so
            // the rows coming in can take them over in this same layout.
            if (place.count(it->first)) {
                ++it;
                continue;
            }
            it->second->setVisible(false);
            spareRows_.push_back(it->second);
            it = textRows_.erase(it);
        }
    } else {
        for (WheelRowItem* slot : itemSlots_) slot->setVisible(false);
    }
    std::vector<BoxItem*> children;
    std::vector<std::pair<WheelRowItem*, int>> shown;
    for (const auto& [index, k] : place) {
        WheelRowItem* row = rowFor(index);
        if (!row) continue;
        row->setVisible(true);
        // Children and shown rows are filled in step, because the child index used below is the
        // index in shown. The ring follows as the last child.
        children.push_back(row);
        shown.emplace_back(row, k);
    }
    children.push_back(ring_);
    setBoxChildren(children);

    // 2. Each row on the cylinder: its centre at r·sin(angle) from the middle, squashed by
    // cos(angle), dimmed off the centre; the magnifier enlarges the centre row.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto [row, k] = shown[i];
        const double delta = k - offset_;
        const double angle = delta * step / r;
        const QSizeF rs = layoutChildAt(i, BoxConstraints(0.0, size.width(), extent, extent));
        // The sideways shift is zero at the centre and grows as a row turns away. With a fraction
        // of 0.5 and a width of 200, a row at 60 degrees moves by 0.5 · 200 · 0.5 · 0.5 = 25 px.
        const double shift = shape_.offAxisFraction * size.width() * (1.0 - std::cos(angle)) * 0.5;
        placeChildAt(i, {(size.width() - rs.width()) / 2 + shift, size.height() / 2 + r * std::sin(angle) - extent / 2});
        const bool centre = std::abs(delta) < 0.5;
        const double magnify = shape_.useMagnifier && centre ? shape_.magnification : 1.0;
        QMatrix4x4 m;
        // Scaling works from the item's corner, so the origin is moved to the row's middle first
        // and back afterwards. Without this the squashed rows would drift upwards.
        m.translate(rs.width() / 2, extent / 2);
        m.scale(magnify, std::cos(angle) * magnify);
        m.translate(-rs.width() / 2, -extent / 2);
        row->setMatrix(m);
        row->setOpacity((centre ? 1.0 : kOffCentreOpacity) * std::max(0.0, std::cos(angle)));
    }
    const std::size_t ringIndex = shown.size();
    layoutChildAt(ringIndex, BoxConstraints::loose(size));
    ring_->surround(QRectF(0, (size.height() - extent) / 2, size.width(), extent), BorderRadius::circular(kBandRadius), false);
    return size;
}

void WheelItem::mousePressEvent(QMouseEvent* e) {
    e->accept();
    // Pressing catches a turning wheel where it is, possibly between two rows. No row is reported
    // until the release or the loss of the pointer sends it on through moveTo.
    turn_.stop();
    pressed_ = true;
    dragging_ = false;
    pressY_ = e->position().y();
    pressOffset_ = offset_;
    samples_.clear();
    samples_.emplace_back(e->timestamp(), pressY_);
    if (!hasActiveFocus()) forceActiveFocus(Qt::MouseFocusReason);
}

void WheelItem::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_ || count_ <= 0) return;
    const double dy = e->position().y() - pressY_;
    if (!dragging_ && std::abs(dy) <= kDragSlop) return;
    dragging_ = true;
    // The offset is worked out from where the press began and not from the last move, so rounding
    // does not add up. Moving the pointer down gives a smaller offset, as the rows follow it.
    double next = pressOffset_ - dy / arc();
    // Past either end the wheel follows the pointer with resistance.
    if (!shape_.looping) {
        const double top = 0.0, bottom = count_ - 1.0;
        // Only three tenths of the way past an end counts: a drag that would reach -2 shows -0.6.
        // The release brings the wheel back, since moveTo clamps its target.
        if (next < top) next = top - (top - next) * 0.3;
        if (next > bottom) next = bottom + (next - bottom) * 0.3;
    }
    offset_ = next;
    samples_.emplace_back(e->timestamp(), e->position().y());
    // Only the last six points are kept, so the speed at release reflects the final movement and
    // not the whole drag.
    if (samples_.size() > 6) samples_.erase(samples_.begin());
    markNeedsLayout();
}

void WheelItem::mouseReleaseEvent(QMouseEvent* e) {
    if (!pressed_) return;
    pressed_ = false;
    if (!dragging_) {
        // A click on a row turns it to the centre.
        const double fromMiddle = std::clamp((e->position().y() - height() / 2) / radius(), -1.0, 1.0);
        return moveTo(std::round(offset_ + std::asin(fromMiddle) * radius() / arc()));
    }
    dragging_ = false;
    // A fling goes on for a while at the speed the pointer left with.
    double velocity = 0.0;  // rows per second
    if (samples_.size() >= 2) {
        const auto& [t0, y0] = samples_.front();
        const auto& [t1, y1] = samples_.back();
        // Moving up 64 px in 100 ms with rows 32 px apart gives 20 rows per second, so the target
        // lies 4 rows further on. Equal timestamps leave the speed at 0 instead of dividing by
        // zero.
        if (t1 > t0) velocity = -(y1 - y0) / arc() / ((t1 - t0) / 1000.0);
    }
    moveTo(offset_ + velocity * 0.2);
}

void WheelItem::mouseUngrabEvent() {
    // Qt may also report the loss of the grab after a normal release, which has already cleared
    // the flag. Otherwise the gesture was cut off, and the wheel goes to the nearest row without a
    // fling.
    if (!pressed_) return;
    pressed_ = dragging_ = false;
    moveTo(offset_);
}

void WheelItem::wheelEvent(QWheelEvent* e) {
    if (count_ <= 0) return e->ignore();
    e->accept();
    // Fine-grained devices send less than the 120 units of one notch, so the parts are added up.
    // Three events of 50 give one step and leave 30 for the next.
    wheelAccum_ += e->angleDelta().y();
    const int steps = wheelAccum_ / 120;
    if (steps == 0) return;
    wheelAccum_ -= steps * 120;
    // Steps count from the target while the wheel is turning, so quick notches add up. Counting
    // from the current offset would lose those not yet carried out.
    const double from = turn_.state() == QAbstractAnimation::Running ? target_ : std::round(offset_);
    moveTo(from - steps);
}

void WheelItem::keyPressEvent(QKeyEvent* e) {
    const double from = turn_.state() == QAbstractAnimation::Running ? target_ : std::round(offset_);
    switch (e->key()) {
    case Qt::Key_Up: moveTo(from - 1); break;
    case Qt::Key_Down: moveTo(from + 1); break;
    case Qt::Key_PageUp: moveTo(from - kPageRows); break;
    case Qt::Key_PageDown: moveTo(from + kPageRows); break;
    case Qt::Key_Home: moveTo(0); break;
    case Qt::Key_End: moveTo(count_ - 1); break;
    default: return e->ignore();
    }
    e->accept();
}

void WheelItem::focusInEvent(QFocusEvent* e) {
    BoxItem::focusInEvent(e);
    ring_->focusChanged(true, e->reason());
}

void WheelItem::focusOutEvent(QFocusEvent* e) {
    BoxItem::focusOutEvent(e);
    ring_->focusChanged(false, e->reason());
}

// ---- PickerFrameItem -----------------------------------------------------------------------

PickerFrameItem::PickerFrameItem(QQuickItem* parent)
    : BoxItem(parent), background_(new DecoratedBoxItem(this)), band_(new DecoratedBoxItem(this)) {
    // The band lies over the wheels, so it must let the mouse through or the middle row could not
    // be dragged or clicked.
    band_->setAcceptedMouseButtons(Qt::NoButton);
}

void PickerFrameItem::setWheels(std::vector<WheelItem*> wheels) {
    if (wheels == wheels_) return;
    wheels_ = std::move(wheels);
    markNeedsLayout();
}

void PickerFrameItem::setBand(QColor bandColor, BoxItem* overlay) {
    BoxPaint paint;
    paint.color = bandColor;
    paint.radius = BorderRadius::circular(kBandRadius);
    band_->setBoxPaint(paint);
    // With an overlay the band is no longer in the list of children that performLayout sets, so it
    // is hidden here.
    band_->setVisible(!overlay);
    if (overlay_ != overlay) {
        overlay_ = overlay;
        markNeedsLayout();
    }
}

void PickerFrameItem::setBackground(QColor color) {
    BoxPaint paint;
    paint.color = color;
    background_->setBoxPaint(paint);
}

void PickerFrameItem::setAlignment(double x) {
    if (x == alignment_) return;
    alignment_ = x;
    markNeedsLayout();
}

void PickerFrameItem::setItemExtent(double extent) {
    if (extent == itemExtent_) return;
    itemExtent_ = extent;
    markNeedsLayout();
}

QSizeF PickerFrameItem::performLayout(const BoxConstraints& c) {
    // The band goes over the rows and under nothing: it is the last child.
    std::vector<BoxItem*> children{background_};
    children.insert(children.end(), wheels_.begin(), wheels_.end());
    children.push_back(overlay_ ? overlay_.data() : band_);
    setBoxChildren(children);

    double natural = 0.0;
    for (WheelItem* w : wheels_) natural += w->naturalWidth();
    const double width = c.hasBoundedWidth() ? c.maxWidth : std::max(c.minWidth, natural);
    const double height = c.hasBoundedHeight() ? c.maxHeight : std::max(c.minHeight, WheelItem::kDefaultHeight);
    const QSizeF size = c.constrain({width, height});

    layoutChildAt(0, BoxConstraints::tight(size));
    placeChildAt(0, {0, 0});
    // One wheel fills the frame; several keep their widths (shrunk together when the frame
    // is narrower) and sit where the alignment puts them.
    const double scale = wheels_.size() <= 1 || natural <= 0 ? 1.0 : std::min(1.0, size.width() / natural);
    const double used = wheels_.size() <= 1 ? size.width() : natural * scale;
    // The alignment runs from -1 to 1: in a frame of 400 with 300 used, the wheels start at 0, 50
    // or 100 px for -1, 0 and 1.
    double x = (size.width() - used) * (alignment_ + 1.0) / 2.0;
    for (std::size_t i = 0; i < wheels_.size(); ++i) {
        const double w = wheels_.size() <= 1 ? size.width() : wheels_[i]->naturalWidth() * scale;
        layoutChildAt(i + 1, BoxConstraints::tight({w, size.height()}));
        placeChildAt(i + 1, {x, 0});
        x += w;
    }
    const double left = (size.width() - used) * (alignment_ + 1.0) / 2.0;
    // The band spans all the wheels together, less the margin at both ends. It is as high as a row
    // and centred, so it sits over the selected row of each wheel.
    const QRectF band(left + kBandMargin, (size.height() - itemExtent_) / 2, std::max(0.0, used - 2 * kBandMargin), itemExtent_);
    const std::size_t last = children.size() - 1;
    layoutChildAt(last, BoxConstraints::tight(band.size()));
    placeChildAt(last, band.topLeft());
    return size;
}

namespace {
// A number from the backend within [lo, hi]; NaN, which std::clamp lets through, is the default.
double bounded(const Control& c, std::string_view name, double fallback, double lo, double hi) {
    const double v = getDouble(c, name, fallback);
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}
}  // namespace

double itemExtentOf(const Control& c) { return bounded(c, "item_extent", 32.0, 1.0, 1000.0); }

PickerLook pickerLook(bool dark, const QColor& ring) {
    PickerLook look;
    look.text.size = 21.0;
    look.text.color = dark ? QColor(Qt::white) : QColor(Qt::black);
    // Copied before its colour is changed, so disabled rows differ in colour alone and keep the
    // same size.
    look.disabledText = look.text;
    look.disabledText.color = dark ? QColor(235, 235, 245, 77) : QColor(60, 60, 67, 77);
    look.band = dark ? QColor(118, 118, 128, 61) : QColor(118, 118, 128, 31);
    look.ring = ring;
    return look;
}

namespace {

PickerLook lookFor(BuildContext& ctx) {
    return pickerLook(ctx.theme().brightness == Brightness::Dark, roleColor(buttonThemeColors(ctx), "secondary"));
}

WheelShape shapeOf(const Control& c) {
    WheelShape s;
    // Bounded so that no value from the backend makes rows of absurd sizes.
    s.itemExtent = itemExtentOf(c);
    s.diameterRatio = bounded(c, "diameter_ratio", 1.07, 0.1, 100.0);
    s.magnification = bounded(c, "magnification", 1.0, 0.1, 10.0);
    s.squeeze = bounded(c, "squeeze", 1.45, 0.1, 100.0);
    s.offAxisFraction = bounded(c, "off_axis_fraction", 0.0, -10.0, 10.0);
    s.useMagnifier = getBool(c, "use_magnifier", false);
    s.looping = getBool(c, "looping", false);
    return s;
}

// ---- CupertinoPicker -----------------------------------------------------------------------

class CupertinoPickerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const PickerLook look = lookFor(ctx);
        auto* wheel = ctx.item<WheelItem>("wheel");
        wheel->setShape(shapeOf(c));
        wheel->setRingColor(look.ring);
        wheel->setRowItems(ctx.buildWidgets("controls"));
        wheel->setEnabled(!c.disabled());
        // The first row shown is read once; from then on the wheel is the truth.
        if (!started_ && wheel->count() > 0) {
            started_ = true;
            wheel->jumpTo(static_cast<int>(getInt(c, "selected_index", 0)));
        }
        std::weak_ptr<Control> weak = cp;
        wheel->onSettled = [weak](int index) {
            auto control = weak.lock();
            if (!control) return;
            // The property is updated before the event is sent. The control is held weakly because
            // the wheel may settle after it has gone.
            control->updateProperties(Map{{"selected_index", index}});
            control->triggerEvent("change", Value(index));
        };
        auto* frame = ctx.item<PickerFrameItem>("frame");
        frame->setWheels({wheel});
        frame->setItemExtent(wheel->shape().itemExtent);
        frame->setBackground(getColor(c, "bgcolor", ctx.themeColors()).value_or(QColor(Qt::transparent)));
        frame->setBand(getColor(c, "default_selection_overlay_bgcolor", ctx.themeColors()).value_or(look.band),
                       ctx.buildWidget("selection_overlay"));
        return ctx.layoutControl(frame);
    }

private:
    bool started_ = false;
};

// ---- CupertinoTimerPicker ------------------------------------------------------------------

// Hours, minutes and seconds of a duration; the columns depend on the mode.
class CupertinoTimerPickerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const int minuteStep = static_cast<int>(getInt(c, "minute_interval", 1));
        const int secondStep = static_cast<int>(getInt(c, "second_interval", 1));
        for (auto [name, step] : {std::pair{"minute_interval", minuteStep}, std::pair{"second_interval", secondStep}})
            if (step <= 0 || 60 % step != 0)
                return ctx.errorBox(std::string("CupertinoTimerPicker Error: ") + name + " must be a positive divisor of 60");
        const std::string mode = getString(c, "mode", "hms");
        const bool hours = mode != "ms", seconds = mode != "hm";

        // A value from the backend that is not the one the wheels already show moves them.
        const Value& raw = c.get("value");
        if (!started_ || !(raw == lastValue_)) {
            started_ = true;
            lastValue_ = raw;
            // Remembers how the value was given so that report can answer in kind. No value at all
            // counts as a number.
            asNumber_ = raw.isNull() || raw.ifInt() || raw.ifDouble();
            const auto d = parseDuration(raw, Duration{}, DurationUnit::Seconds).value_or(Duration{});
            // The wheels can show at most 23:59:59, so longer durations stop there and negative
            // ones become 0.
            seconds_ = std::clamp<std::int64_t>(d.micros / 1'000'000, 0, 24 * 3600 - 1);
            jump_ = true;
        }

        const PickerLook look = lookFor(ctx);
        WheelShape shape;
        shape.itemExtent = itemExtentOf(c);
        struct Column {
            const char* slot;
            int count, step;
            QString unit, units;
            std::int64_t current;
        };
        std::vector<Column> columns;
        if (hours) columns.push_back({"hours", 24, 1, "hour", "hours", seconds_ / 3600});
        // Values between two steps are rounded down to a row. With 5000 seconds, a minute step of
        // 5 and a second step of 15, the rows are 1 hour, row 4 for 20 of the 23 minutes and row 1
        // for 15 of the 20 seconds.
        columns.push_back({"minutes", 60 / minuteStep, minuteStep, "min", "min", seconds_ / 60 % 60 / minuteStep});
        if (seconds) columns.push_back({"seconds", 60 / secondStep, secondStep, "sec", "sec", seconds_ % 60 / secondStep});

        std::vector<WheelItem*> wheels;
        const QFontMetricsF metrics([&] {
            QFont f;
            f.setPixelSize(static_cast<int>(look.text.size));
            return f;
        }());
        for (const Column& col : columns) {
            auto* wheel = ctx.item<WheelItem>(col.slot);
            wheel->setShape(shape);
            wheel->setRingColor(look.ring);
            const int step = col.step;
            const QString unit = col.unit, units = col.units;
            wheel->setRowTexts(
                col.count, [step, unit, units](int i) { return QString::number(i * step) + QLatin1Char(' ') + (i * step == 1 ? unit : units); },
                nullptr, look.text, look.disabledText);
            // All columns get the width of the longest label, so they are equally wide and do not
            // change while turning.
            wheel->setNaturalWidth(metrics.horizontalAdvance(QStringLiteral("00 hours")) + 32.0);
            // The wheels are moved only for a new value from outside. On any other rebuild they
            // keep their position, so a wheel that is being turned is not disturbed.
            if (jump_) wheel->jumpTo(static_cast<int>(col.current));
            wheel->setEnabled(!c.disabled());
            wheels.push_back(wheel);
        }
        jump_ = false;
        std::weak_ptr<Control> weak = cp;
        auto alive = std::weak_ptr<bool>(alive_);
        for (WheelItem* wheel : wheels) {
            // The columns are read in the order they were added, hence the running index. A wheel
            // still turning counts with its target row, so the total is already the final one and
            // that wheel's own settling then reports nothing.
            wheel->onSettled = [this, alive, weak, wheels, hours, seconds, minuteStep, secondStep](int) {
                // The callback uses this but is stored in the wheel. The weak pointer expires
                // together with the renderer, so it is tested before any member is touched.
                if (alive.expired()) return;
                std::size_t i = 0;
                std::int64_t total = 0;
                if (hours) total += std::int64_t(wheels[i++]->selected()) * 3600;
                total += std::int64_t(wheels[i++]->selected()) * minuteStep * 60;
                if (seconds) total += std::int64_t(wheels[i]->selected()) * secondStep;
                report(weak.lock(), total);
            };
        }
        auto* frame = ctx.item<PickerFrameItem>("frame");
        frame->setWheels(wheels);
        frame->setItemExtent(shape.itemExtent);
        frame->setAlignment(getAlignment(c, "alignment").value_or(Alignment::center).x);
        frame->setBackground(getColor(c, "bgcolor", ctx.themeColors()).value_or(QColor(Qt::transparent)));
        frame->setBand(look.band, nullptr);
        return ctx.layoutControl(frame);
    }

private:
    // A duration given as a number comes back as a whole number of seconds.
    void report(const ControlPtr& control, std::int64_t total) {
        if (!control || total == seconds_) return;
        seconds_ = total;
        Value v = asNumber_ ? Value(total) : Value(Duration{total * 1'000'000});
        // Stored before the property is updated, so the rebuild that may follow finds the value it
        // already knows and does not jump the wheels.
        lastValue_ = v;
        control->updateProperties(Map{{"value", v}});
        control->triggerEvent("change", v);
    }

    // Nothing reads the bool itself; only the lifetime of the pointer matters.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool started_ = false, jump_ = false, asNumber_ = true;
    Value lastValue_;
    std::int64_t seconds_ = 0;
};

}  // namespace

QM_REGISTER_RENDERER(CupertinoPickerControl);
QM_REGISTER_RENDERER(CupertinoTimerPickerControl);

}  // namespace qm
