/*
 * Shows a popup menu as a layer over the whole window, with a panel placed near an anchor point.
 * PopupMenu::open builds the panel, column and rows, then gives the overlay focus. A click on a
 * row, Escape or a press that reaches the overlay ends in finish, which closes the menu and then
 * reports the chosen entry, or null for a dismissal. Closing from code through close reports
 * nothing. The handlers hold a weak reference to alive_ and do nothing once it has expired.
 */
#include "controls/popup_menu.h"

#include <QKeyEvent>
#include <QQuickWindow>

#include <algorithm>

#include "controls/buttons.h"
#include "parsers/icon_table.h"
#include "render/accessibility.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"

namespace qm {

MenuOverlayItem::MenuOverlayItem(QQuickItem* parent) : BoxItem(parent) {
    setAcceptedMouseButtons(Qt::AllButtons);
    setFlag(ItemIsFocusScope, true);
}

// The item passed in must already be in a window, as window() is used unchecked. The high z puts
// the overlay above its siblings in the content item.
MenuOverlayItem* MenuOverlayItem::open(QQuickItem* anyItemInWindow) {
    auto* overlay = new MenuOverlayItem();
    overlay->setParentItem(anyItemInWindow->window()->contentItem());
    overlay->setZ(1e6);
    return overlay;
}

// The anchor is where the panel's top left corner should go, in the overlay's coordinates; layout
// may shift it to fit.
void MenuOverlayItem::setPanel(BoxItem* panel, QPointF anchor) {
    anchor_ = anchor;
    setBoxChild(panel);
    markNeedsLayout();
}

BoxConstraints MenuOverlayItem::rootConstraints() const {
    return parentItem() ? BoxConstraints::tight(parentItem()->size()) : BoxConstraints::tight({0, 0});
}

QSizeF MenuOverlayItem::performLayout(const BoxConstraints& c) {
    const QSizeF size = c.biggest();
    if (BoxItem* panel = boxChild()) {
        const QSizeF p = panel->layout(BoxConstraints::loose(size));
        // Keeps the panel inside the overlay: a panel 150 wide anchored at 300 in a width of 400
        // moves to 250. The inner max keeps the upper bound from falling below 0, which std::clamp
        // does not allow.
        const double x = std::clamp(anchor_.x(), 0.0, std::max(0.0, size.width() - p.width()));
        const double y = std::clamp(anchor_.y(), 0.0, std::max(0.0, size.height() - p.height()));
        placeChild(panel, {x, y});
    }
    return size;
}

void MenuOverlayItem::mousePressEvent(QMouseEvent* e) {
    // An ignored press goes on to the items beneath, so with passThrough_ the same press closes
    // the menu and still reaches what it hit.
    if (passThrough_) e->ignore();
    else e->accept();
    dismiss();
}

void MenuOverlayItem::keyPressEvent(QKeyEvent* e) {
    // Escape is handled before onKey, so a key handler cannot keep the menu open by consuming it.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        dismiss();
        return;
    }
    if (onKey && onKey(e)) {
        e->accept();
        return;
    }
    e->ignore();
}

void MenuOverlayItem::dismiss() {
    // Calls a copy, so the handler may replace or clear onDismiss while it is running.
    if (auto f = onDismiss) f();
}

IconBoxItem* popupIconItem(QQuickItem* parent, std::int64_t code, const QColor& color) {
    auto* icon = new IconBoxItem(parent);
    icon->setSize(24);
    TextStyleSpec style;
    style.size = 24;
    style.color = color;
    // A code without a glyph leaves the text unset, but the item has its size of 24 all the same.
    if (auto g = iconGlyph(code)) {
        style.family = iconFontFamily(g->font);
        icon->glyph()->setText(g->text());
    }
    icon->glyph()->setStyle(style);
    return icon;
}

DecoratedBoxItem* menuPanel(QQuickItem* parent, const QColor& background, const BorderRadius& radius, const EdgeInsets& padding) {
    auto* panel = new DecoratedBoxItem(parent);
    BoxPaint paint;
    paint.color = background;
    paint.radius = radius;
    paint.border.fill(BorderSidePaint{QColor(0, 0, 0, 24), 1.0});
    panel->setBoxPaint(paint);
    panel->setPadding(padding);
    AccessibleNode node;
    node.role = QAccessible::PopupMenu;
    setAccessibleNode(panel, node);
    return panel;
}

FlexItem* menuColumn(QQuickItem* parent) {
    auto* column = new FlexItem(parent);
    FlexParams p;
    p.axis = Axis::Vertical;
    p.mainSize = MainAxisSize::Min;
    // Stretch gives the rows the column's full width, so the whole line responds and not just the
    // part under the label.
    p.crossAlignment = CrossAxisAlignment::Stretch;
    column->setParams(p);
    return column;
}

ControlWidget* popupControlItem(const ControlPtr& control, RenderSession* session, ControlWidget* owner, QQuickItem* parent) {
    auto* w = new ControlWidget(control, ControlIdKey{control->id()}, session, owner);
    w->setParentItem(parent);
    // The visual parent places the widget in the scene; the QObject parent owns it, so it is
    // deleted along with its row.
    w->setParent(parent);
    w->rebuild();
    return w;
}

void PopupMenu::open(QQuickItem* host, const std::vector<PopupMenuEntry>& entries, const PopupMenuLook& look,
                     QPointF anchor, Closed closed) {
    // A menu that is still open is closed first, without its callback being called. The same holds
    // when the host has no window: nothing opens and `closed` is never called.
    close();
    if (!host || !host->window()) return;
    closed_ = std::move(closed);
    auto* overlay = MenuOverlayItem::open(host);
    overlay_ = overlay;

    auto* panel = menuPanel(overlay, look.background, look.radius, look.padding);
    auto* column = menuColumn(panel);
    std::vector<BoxItem*> rows;
    for (const PopupMenuEntry& entry : entries) rows.push_back(entryItem(entry, look, column));
    column->setBoxChildren(std::move(rows));
    panel->setBoxChild(column);

    overlay->setPanel(panel, anchor);
    overlay->onDismiss = [this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired()) finish(nullptr);
    };
    // Key events go to the item with active focus, so without this Escape would not reach the
    // overlay.
    overlay->forceActiveFocus();
}

void PopupMenu::close() {
    // Dropping the callback first is what makes this a silent close; finish moves it out
    // beforehand.
    closed_ = nullptr;
    if (!overlay_) return;
    overlay_->setVisible(false);
    // Deletion is deferred because this can run inside an event handler of the overlay or of one
    // of its rows. Hiding it makes the menu disappear at once.
    overlay_->deleteLater();
    overlay_ = nullptr;
}

void PopupMenu::finish(const PopupMenuEntry* chosen) {
    // The callback runs last, from a local, so it can open another menu on this object without its
    // new callback being wiped. `chosen` may point into the clicked row's handler, so it should be
    // copied if needed after the call.
    Closed closed = std::move(closed_);
    close();
    if (closed) closed(chosen);
}

BoxItem* PopupMenu::entryItem(const PopupMenuEntry& entry, const PopupMenuLook& look, QQuickItem* parent) {
    if (entry.kind == PopupMenuEntry::Kind::Divider) {
        auto* divider = new DecoratedBoxItem(parent);
        divider->setPadding(EdgeInsets::symmetric(0, 7.5));
        auto* line = new DecoratedBoxItem(divider);
        BoxPaint paint;
        paint.color = withAlpha(look.foreground, 0.12);
        line->setBoxPaint(paint);
        auto* constrained = new ConstrainedItem(divider);
        constrained->setExtra(BoxConstraints::tightFor(std::nullopt, 1.0));
        constrained->setBoxChild(line);
        divider->setBoxChild(constrained);
        return divider;
    }
    auto* item = new ButtonItem(parent);
    std::vector<BoxItem*> parts;
    // Collects the glyphs and the text label, which the button recolours; icons and contents given
    // as controls are not in it.
    std::vector<QPointer<TextItem>> tinted;
    const QColor fg = entry.disabled ? withAlpha(look.foreground, 0.38) : look.foreground;
    auto glyph = [&](std::int64_t code) {
        IconBoxItem* icon = popupIconItem(item, code, fg);
        tinted.push_back(icon->glyph());
        parts.push_back(icon);
    };
    // An unset `checked` shows no box at all, while false shows an empty one.
    if (entry.checked) glyph(materialIcon(*entry.checked ? "check_box" : "check_box_outline_blank"));
    if (auto* code = entry.icon.ifInt()) glyph(*code);
    else if (auto iconControl = Control::controlOf(entry.icon)) parts.push_back(popupControlItem(iconControl, session_, owner_, item));
    if (auto* text = entry.content.ifString()) {
        auto* label = new TextItem(item);
        TextStyleSpec style;
        style.size = 14;
        style.color = fg;
        label->setStyle(style);
        label->setText(QString::fromStdString(*text));
        tinted.push_back(label);
        parts.push_back(label);
    } else if (auto contentControl = Control::controlOf(entry.content)) {
        parts.push_back(popupControlItem(contentControl, session_, owner_, item));
    }
    // A lone part is used directly; several parts, or none, go into a row that follows the look's
    // direction.
    BoxItem* content = parts.size() == 1 ? parts.front() : nullptr;
    if (!content) {
        auto* flex = new FlexItem(item);
        FlexParams p;
        p.axis = Axis::Horizontal;
        p.spacing = PopupMenuEntry::kIconGap;
        p.mainSize = MainAxisSize::Min;
        p.crossAlignment = CrossAxisAlignment::Center;
        p.direction = look.direction;
        flex->setParams(p);
        flex->setBoxChildren(std::move(parts));
        content = flex;
    }
    item->setContent(content);
    item->setPadding(entry.padding.value_or(EdgeInsets::symmetric(12, 0)));
    item->setContentAlignment(Alignment::centerLeft);
    SizeLimits limits;
    limits.minHeight = entry.height;
    limits.minWidth = 112;
    item->setSizeLimits(limits);
    item->setCursorShape(entry.mouseCursor);
    // The hover and press layer uses the full foreground, not `fg`, which is faded to 0.38 for a
    // disabled entry.
    const QColor onSurface = look.foreground;
    item->setLook([fg, onSurface](WidgetStates s) {
        ButtonLook l;
        l.foreground = fg;
        l.overlay = stateLayer(onSurface, s);
        return l;
    });
    item->setTinted(std::move(tinted));
    item->setInteractive(!entry.disabled);
    AccessibleNode node;
    node.role = QAccessible::MenuItem;
    node.name = accessibleText(entry.content);
    node.disabled = entry.disabled;
    if (entry.checked) node.checked = *entry.checked;
    setAccessibleNode(item, node);
    // The entry is captured by value, since the caller's list need not outlive open.
    item->setOnClick([this, entry, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired()) finish(&entry);
    });
    return item;
}

}  // namespace qm
