#pragma once
// The iOS-style wheel: rows on a cylinder that turns around a horizontal axis. The row at
// the centre is the selection; the wheel snaps to a row and reports it once it rests, so a
// fling past twenty rows is one report, not twenty. Wheel, drag, a click on a row and the
// arrow keys turn it.

#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <map>
#include <vector>

#include "render/box_item.h"
#include "render/items/paint_items.h"

namespace qm {

class Control;
class DecoratedBoxItem;
class FocusRingItem;
class MatrixTransform;

struct WheelShape {
    double itemExtent = 32.0;
    double diameterRatio = 1.07;
    double magnification = 1.0;
    double squeeze = 1.45;
    double offAxisFraction = 0.0;
    bool useMagnifier = false;
    bool looping = false;
    bool operator==(const WheelShape&) const = default;
};

// One row on the cylinder: moved, squashed and faded by its angle.
class WheelRowItem final : public BoxItem {
    Q_OBJECT
public:
    explicit WheelRowItem(QQuickItem* parent = nullptr);
    void setMatrix(const QMatrix4x4& m);
    // The row's own text, for wheels of texts.
    TextItem* text();

protected:
    // The row is as tall as the constraints say; its content sits in the middle of it.
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    MatrixTransform* transform_;
    TextItem* text_ = nullptr;
};

class WheelItem final : public BoxItem {
    Q_OBJECT
public:
    static constexpr double kDefaultHeight = 216.0;

    explicit WheelItem(QQuickItem* parent = nullptr);

    void setShape(const WheelShape& shape);
    const WheelShape& shape() const { return shape_; }
    // Rows that are items of their own (a picker's child controls), centred in their row.
    void setRowItems(std::vector<BoxItem*> rows);
    // `count` rows of text, made only while they are in view. `enabled` greys a row out
    // (a 31st of a 30-day month); the owner moves the wheel off such a row.
    void setRowTexts(int count, std::function<QString(int)> label, std::function<bool(int)> enabled,
                     TextStyleSpec style, TextStyleSpec disabledStyle);
    // Labels or their enabled state changed without the count changing.
    void refreshTexts();
    void setRingColor(const QColor& color);
    // The width asked for when the parent leaves it open.
    void setNaturalWidth(double width);
    double naturalWidth() const;

    int count() const { return count_; }
    // The row at the centre (while turning: the one nearest to it).
    int selected() const;
    // Puts `index` at the centre at once; it counts as reported.
    void jumpTo(int index);
    // Turns to `index` (rows past either end on a looping wheel); reports when it rests.
    void moveTo(double index);

    std::function<void(int)> onSettled;

protected:
    QSizeF performLayout(const BoxConstraints& c) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    double radius() const;
    // Distance along the surface between two rows' centres.
    double arc() const;
    int wrap(int k) const;
    WheelRowItem* rowFor(int index);
    void settle();
    double clampTarget(double index) const;

    WheelShape shape_;
    int count_ = 0;
    std::vector<BoxItem*> rowItems_;
    std::vector<WheelRowItem*> itemSlots_;  // one per row item
    std::function<QString(int)> label_;
    std::function<bool(int)> enabled_;
    TextStyleSpec style_, disabledStyle_;
    std::map<int, WheelRowItem*> textRows_;  // by row index, while in view
    std::vector<WheelRowItem*> spareRows_;
    FocusRingItem* ring_;
    double naturalWidth_ = -1.0;

    double offset_ = 0.0;  // rows from the first; the centre's position
    double target_ = 0.0;
    int reported_ = -1;
    QVariantAnimation turn_;

    // Dragging.
    bool pressed_ = false, dragging_ = false;
    double pressY_ = 0.0, pressOffset_ = 0.0;
    std::vector<std::pair<qint64, double>> samples_;  // (ms, y) of recent moves
    int wheelAccum_ = 0;
};

// A picker: its wheels side by side, the selection band across them, and a background.
// One wheel fills the width; several keep their natural widths, placed by `alignment`.
class PickerFrameItem final : public BoxItem {
    Q_OBJECT
public:
    explicit PickerFrameItem(QQuickItem* parent = nullptr);
    void setWheels(std::vector<WheelItem*> wheels);
    // The band over the selected rows: the default rounded one in `bandColor`, or `overlay`.
    void setBand(QColor bandColor, BoxItem* overlay);
    void setBackground(QColor color);
    void setAlignment(double x);  // -1 start .. 1 end
    void setItemExtent(double extent);

protected:
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    DecoratedBoxItem* background_;
    DecoratedBoxItem* band_;
    QPointer<BoxItem> overlay_;
    std::vector<WheelItem*> wheels_;
    double alignment_ = 0.0;
    double itemExtent_ = 32.0;
};

// The iOS look of pickers in light and dark.
struct PickerLook {
    TextStyleSpec text;          // rows
    TextStyleSpec disabledText;  // rows that cannot be chosen
    QColor band;                 // the default selection band
    QColor ring;                 // keyboard focus
};
PickerLook pickerLook(bool dark, const QColor& ring);
// "item_extent", within bounds every wheel can lay out.
double itemExtentOf(const Control& c);

}  // namespace qm
