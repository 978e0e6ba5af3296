/*
 * Turns item controls into icons, labels and badges, moves keyboard focus between buttons, and
 * writes a picked index back to its control. For arrow keys, keyPressEvent collects the buttons
 * afresh, converts the key to a signed step and hands both to moveFocusAmong. ItemDelegate lives
 * as a child object of the bar's widget, where later builds and the item widgets look it up. The
 * icon and label builders return null when a property is unusable, and itemLine drops those nulls.
 */
#include "controls/navigation_common.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

#include "parsers/control_parsers.h"
#include "protocol/debug.h"

namespace qm {

namespace {
using ChildBuilder = WidgetFromControl<BoxItem*, TextStyleSpec, QColor>;
}

namespace {
// The first button in the item tree under `item` (the item itself included), depth first.
ButtonItem* firstButtonIn(QQuickItem* item) {
    if (auto* button = qobject_cast<ButtonItem*>(item)) return button;
    for (QQuickItem* child : item->childItems())
        if (ButtonItem* button = firstButtonIn(child)) return button;
    return nullptr;
}
}  // namespace

std::vector<ButtonItem*> firstButtons(const std::vector<BoxItem*>& boxes) {
    std::vector<ButtonItem*> order;
    // A box without a button adds nothing, so positions in the result can differ from positions in
    // `boxes`.
    for (BoxItem* box : boxes)
        if (ButtonItem* button = firstButtonIn(box)) order.push_back(button);
    return order;
}

bool moveFocusAmong(const std::vector<ButtonItem*>& order, int step) {
    // Step 0 is what arrowStep gives for a key off the axis; false makes keyPressEvent pass the
    // event on.
    if (step == 0 || order.empty()) return false;
    const auto n = static_cast<std::ptrdiff_t>(order.size());
    auto current = std::find_if(order.begin(), order.end(), [](ButtonItem* b) { return b->hasActiveFocus(); });
    // With none of them focused the first arrow goes to the first (or last) item.
    std::ptrdiff_t at = current == order.end() ? (step > 0 ? -1 : n) : current - order.begin();
    // With a step of 1 or -1, n tries visit each button once, ending on the focused one. If none
    // is interactive the focus stays put, yet the result is still true and the key counts as
    // handled.
    for (std::ptrdiff_t tries = 0; tries < n; ++tries) {
        // The remainder can be negative in C++, hence the added n: with n = 3, going back from 0
        // gives -1, then 2. The unfocused starts work too: -1 + 1 gives 0, and 3 - 1 gives 2.
        at = ((at + step) % n + n) % n;
        if (order[static_cast<std::size_t>(at)]->interactive()) {
            order[static_cast<std::size_t>(at)]->requestFocus();
            break;
        }
    }
    return true;
}

// Right-to-left swaps only the horizontal keys: Left then gives 1, the next item in order. Up and
// Down ignore the direction.
int arrowStep(const QKeyEvent& e, Axis axis, TextDirection direction) {
    const bool horizontal = axis == Axis::Horizontal;
    const bool rtl = direction == TextDirection::Rtl;
    switch (e.key()) {
    case Qt::Key_Left: return horizontal ? (rtl ? 1 : -1) : 0;
    case Qt::Key_Right: return horizontal ? (rtl ? -1 : 1) : 0;
    case Qt::Key_Up: return horizontal ? 0 : -1;
    case Qt::Key_Down: return horizontal ? 0 : 1;
    default: return 0;
    }
}

std::vector<ButtonItem*> ArrowFocusFlexItem::focusOrder() const { return firstButtons(boxChildren()); }

void ArrowFocusFlexItem::keyPressEvent(QKeyEvent* e) {
    if (!moveFocusAmong(focusOrder(), arrowStep(*e, params().axis, params().direction))) return e->ignore();
    e->accept();
}

ItemDelegate* ItemDelegate::of(BuildContext& ctx) {
    // Only direct children are searched, so a delegate deeper in the tree, such as a nested bar's,
    // is not picked up.
    ControlWidget* bar = ctx.widget().parentWidget();
    return bar ? bar->findChild<ItemDelegate*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ItemDelegate& ItemDelegate::on(BuildContext& barCtx) {
    auto* d = barCtx.widget().findChild<ItemDelegate*>(QString(), Qt::FindDirectChildrenOnly);
    // The bar's widget owns the new delegate as its QObject parent, so it is freed with the widget
    // and found again on the next build.
    return d ? *d : *new ItemDelegate(&barCtx.widget());
}

BoxItem* ItemDelegate::followingWidget(BuildContext& ctx, const ControlPtr& child) {
    if (!child) return nullptr;
    child->setNotifyParent(true);
    auto* w = static_cast<ControlWidget*>(ctx.controlWidget(child, ControlIdKey{child->id()}));
    // Only a widget that has built before is marked.
    if (w && w->buildCount() > 0) w->markNeedsBuild();
    return w;
}

// Both boxes must be non-null, since performLayout sets the visibility of each. They both stay
// children, and layout decides which one shows.
void BoundedHeightItem::setParts(BoxItem* content, BoxItem* error, std::optional<double> height) {
    content_ = content;
    error_ = error;
    height_ = height;
    setBoxChildren({content, error});
    markNeedsLayout();
}

QSizeF BoundedHeightItem::performLayout(const BoxConstraints& c) {
    BoxConstraints inner = c;
    if (height_) {
        // A fixed height still yields to the constraints: 300 under a maximum of 200 becomes 200.
        // Under an infinite maximum it stays 300, which makes the height bounded and shows the
        // content.
        const double h = std::clamp(*height_, c.minHeight, c.maxHeight);
        inner = BoxConstraints(c.minWidth, c.maxWidth, h, h);
    }
    const bool unbounded = !std::isfinite(inner.maxHeight);
    BoxItem* shown = unbounded ? error_ : content_;
    BoxItem* hidden = unbounded ? content_ : error_;
    hidden->setVisible(false);
    shown->setVisible(true);
    // The error box keeps a readable size whatever the space around it.
    if (unbounded) inner = BoxConstraints(c.minWidth, c.maxWidth, c.minHeight, c.minHeight > 0 ? c.minHeight : 60);
    // An infinite width becomes 400, or the minimum width if that is larger.
    if (!std::isfinite(inner.maxWidth)) inner.maxWidth = std::max(inner.minWidth, 400.0);
    const QSizeF size = shown->layout(inner);
    placeChild(shown, {0, 0});
    // The result is held to the incoming constraints, not the adjusted ones the shown box was laid
    // out with.
    return c.constrain(size);
}

BoxItem* destinationIcon(BuildContext& ctx, const Control& item, bool selected, const std::string& slot, double size,
                         const QColor& color) {
    const char* name = selected && !item.get("selected_icon").isNull() ? "selected_icon" : "icon";
    const Value v = item.get(name);
    if (auto* code = v.ifInt()) return buildIcon(ctx, slot, *code, size, color);
    // The cast is unchecked, so `ctx` must really be a ChildBuilder. `slot`, `size` and `color`
    // apply only to icon codes, not to a control's own widget.
    if (Control::controlOf(v)) return static_cast<ChildBuilder&>(ctx).buildWidget(item, name);
    return nullptr;
}

BoxItem* destinationLabel(BuildContext& ctx, const Control& item, const std::string& slot, const TextStyleSpec& style,
                          std::optional<int> maxLines) {
    const Value v = item.get("label");
    if (Control::controlOf(v)) return static_cast<ChildBuilder&>(ctx).buildWidget(item, "label");
    const std::string* text = v.ifString();
    if (!text) return nullptr;
    auto* label = ctx.item<TextItem>(slot);
    label->setStyle(style);
    label->setText(QString::fromStdString(*text));
    label->setMaxLines(maxLines);
    return label;
}

BoxItem* destinationBadge(BuildContext& ctx, const Control& item, BoxItem* content, const std::string& slot) {
    return content ? ctx.badge(item, content, slot) : content;
}

void selectDestination(const std::weak_ptr<Control>& weak, std::int64_t index, const char* debugLine) {
    // The weak pointer lets a pick arrive after the control is gone; the lock then keeps it alive
    // through both calls below.
    auto control = weak.lock();
    if (!control || control->disabled()) return;
    if (debugLine) debugPrint(debugLine + std::to_string(index));
    const Value v(index);
    // The property is updated before the event fires, so "change" is raised with the new index
    // already stored.
    control->updateProperties(Map{{"selected_index", v}}, true);
    control->triggerEvent("change", v);
}

FlexItem* itemLine(BuildContext& ctx, const std::string& slot, Axis axis, double spacing, std::vector<BoxItem*> parts,
                   CrossAxisAlignment cross) {
    auto* flex = ctx.item<FlexItem>(slot);
    FlexParams p;
    p.axis = axis;
    p.spacing = spacing;
    p.mainSize = MainAxisSize::Min;
    p.crossAlignment = cross;
    p.direction = ctx.direction();
    flex->setParams(p);
    // Nulls go before the children are set, so an item with an icon but no label becomes a line of
    // one part.
    std::erase(parts, nullptr);
    flex->setBoxChildren(std::move(parts));
    return flex;
}

BoxItem* standaloneItem(BuildContext& ctx, double labelSize, double spacing) {
    const Control& c = *ctx.control();
    TextStyleSpec style;
    style.size = labelSize;
    style.weight = 500;
    style.color = roleColor(buttonThemeColors(ctx), "onsurfacevariant");
    // Passing false for `selected` means "selected_icon" is not consulted here.
    BoxItem* icon = destinationIcon(ctx, c, false, "icon", 24, style.color);
    return itemLine(ctx, "col", Axis::Vertical, spacing, {icon, destinationLabel(ctx, c, "label", style)});
}

TextStyleSpec styleOf(const std::optional<TextStyle>& style, TextStyleSpec base) {
    return style ? applyTextStyle(*style, base) : base;
}

}  // namespace qm
