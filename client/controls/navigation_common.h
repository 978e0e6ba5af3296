#pragma once
// What the navigation families share: destination icons and labels read from item
// controls, the selection write-back, arrow keys between items, and the box that
// refuses an unbounded height.

#include <QKeyEvent>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/buttons.h"
#include "parsers/misc_values.h"
#include "parsers/text_style.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"
#include "render/items/painted_box.h"

namespace qm {

// The iOS-style top bar, as views and pagelets place it. Whether their "appbar" `bar` shows
// in that form: a "CupertinoAppBar", or any app bar under the page's iOS-style design.
bool showsCupertinoBar(BuildContext& ctx, const Control& bar);
// Its background: "bgcolor", else the iOS-style theme's bar colour, else a translucent grey.
QColor cupertinoBarBackground(BuildContext& ctx, const Control& bar);
// Whether content lies behind `bar`: an iOS-style bar that does not fully hide it.
bool contentUnderBar(BuildContext& ctx, const Control& bar);
// A translucent iOS-style bar over the blur of what lies behind it.
BoxItem* barBlur(BuildContext& ctx, BoxItem* bar);

// The first button in each of `boxes` (a box may be the button), in order.
std::vector<ButtonItem*> firstButtons(const std::vector<BoxItem*>& boxes);
// Moves the keyboard focus `step` buttons on from the focused one (wrapping, skipping
// disabled ones); false when there is nothing to move.
bool moveFocusAmong(const std::vector<ButtonItem*>& order, int step);
// -1, 1 or 0: where an arrow key moves along `axis`.
int arrowStep(const QKeyEvent& e, Axis axis, TextDirection direction);

// A row or column of focusable items (buttons) that also moves the keyboard focus to
// the previous or next one with the arrow keys of its axis.
class ArrowFocusFlexItem : public FlexItem {
    Q_OBJECT
public:
    using FlexItem::FlexItem;
    // The buttons the arrows move between, in order: each child box's first button.
    std::vector<ButtonItem*> focusOrder() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// How a bar draws its item controls inside the items' own widgets: each item stays a widget
// of its own (found by its label in tests), while the bar decides its look and behaviour.
// The bar keeps one on its widget and sets `build` before it makes the item widgets.
class ItemDelegate final : public QObject {
    Q_OBJECT
public:
    using BuildFn = std::function<BoxItem*(BuildContext& itemCtx, const ControlPtr& item)>;
    explicit ItemDelegate(QObject* parent) : QObject(parent) {}
    BuildFn build;

    // The delegate of the bar whose item `ctx` builds, if any.
    static ItemDelegate* of(BuildContext& ctx);
    // The bar's delegate, made on its first build.
    static ItemDelegate& on(BuildContext& barCtx);
    // The widget of `item` in the bar, rebuilt so it follows the bar's new look.
    static BoxItem* itemWidget(BuildContext& barCtx, const ControlPtr& item) { return followingWidget(barCtx, item); }
    // The widget of `child`, whose changes rebuild this control instead of itself
    // (notifyParent): rebuilt whenever this control builds, so neither goes stale.
    static BoxItem* followingWidget(BuildContext& ctx, const ControlPtr& child);
};

// Shows its content when the height it gets is bounded (or fixed by `height`), else the
// error box: for controls that must fill a height they cannot guess.
class BoundedHeightItem final : public BoxItem {
    Q_OBJECT
public:
    void setParts(BoxItem* content, BoxItem* error, std::optional<double> height);

protected:
    QSizeF performLayout(const BoxConstraints& c) override;

private:
    BoxItem* content_ = nullptr;
    BoxItem* error_ = nullptr;
    std::optional<double> height_;
};

// The bottom app bar's background with a notch cut around a docked floating action button.
// The frame that places the button tells the bar where it stands (`setGuest`, in the bar's
// own coordinates); without a notched shape or a docked button it paints the plain bar.
class NotchedBarItem final : public PaintedBox {
    Q_OBJECT
public:
    using PaintedBox::PaintedBox;
    void setLook(const QColor& color, const BorderRadius& radius, std::optional<NotchedShape> shape, double margin);
    void setGuest(std::optional<QRectF> guest);
    // The notch cut out of a `size` bar, or an empty path without one.
    QPainterPath notch(QSizeF size) const;

protected:
    QSizeF performLayout(const BoxConstraints& c) override;
    void paint(QPainter& p, QSizeF size) const override;
    bool hasContent() const override { return shape_.has_value(); }

private:
    QColor color_;
    BorderRadius radius_;
    std::optional<NotchedShape> shape_;
    double margin_ = 4.0;
    std::optional<QRectF> guest_;
};

// The notched bar inside `item` (a bottom bar's widget), if any.
NotchedBarItem* findNotchedBar(QQuickItem* item);

// The "icon" of an item control (its "selected_icon" when selected and present): an icon
// code drawn at `size` in `color`, or the control's widget; null when neither is usable.
BoxItem* destinationIcon(BuildContext& ctx, const Control& item, bool selected, const std::string& slot, double size,
                         const QColor& color);
// The "label" of an item control: a text in `style`, or the control's widget; null when
// there is none.
BoxItem* destinationLabel(BuildContext& ctx, const Control& item, const std::string& slot, const TextStyleSpec& style,
                          std::optional<int> maxLines = 1);
// `content` with the item's "badge" on its top-right corner; `content` when it has none.
BoxItem* destinationBadge(BuildContext& ctx, const Control& item, BoxItem* content, const std::string& slot);

// The user picked item `index`: keep it in the control (rebuilding it at once) and tell
// the backend with "change". `debugLine`, when given, is written with the index.
void selectDestination(const std::weak_ptr<Control>& control, std::int64_t index, const char* debugLine = nullptr);

// A row or column of `parts` (nulls left out) as small as they are, centred across.
FlexItem* itemLine(BuildContext& ctx, const std::string& slot, Axis axis, double spacing, std::vector<BoxItem*> parts,
                   CrossAxisAlignment cross = CrossAxisAlignment::Center);
// An item control shown outside its bar: its icon over its label, the label at `labelSize`.
BoxItem* standaloneItem(BuildContext& ctx, double labelSize, double spacing);

// The parts of a style record from a parsed text style (size, colour, weight, ...).
TextStyleSpec styleOf(const std::optional<TextStyle>& style, TextStyleSpec base);

}  // namespace qm
