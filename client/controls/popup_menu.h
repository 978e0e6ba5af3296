#pragma once
// Popups above the whole window: the overlay every menu of ours opens in (popup menu
// buttons, context menus, dropdown menus) and the Material popup menu drawn from
// PopupMenuEntry values.

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "parsers/decoration.h"
#include "parsers/geometry.h"
#include "parsers/style_menu.h"
#include "render/control_widget.h"
#include "render/items/decorated_box.h"
#include "render/items/layout_items.h"

namespace qm {

// Covers the window and holds one panel: a press outside the panel or Escape dismisses
// it. It lives outside the control tree's items, so its owner deletes it.
class MenuOverlayItem final : public BoxItem {
    Q_OBJECT
public:
    explicit MenuOverlayItem(QQuickItem* parent = nullptr);
    // Parents the overlay to the window's content item, above everything else.
    static MenuOverlayItem* open(QQuickItem* anyItemInWindow);
    // The panel, placed at `anchor` (window coordinates) and kept inside the window.
    void setPanel(BoxItem* panel, QPointF anchor);
    // A dismissing press goes on to what lies below (a right click elsewhere opens the
    // next context menu at once).
    void setPassPressThrough(bool on) { passThrough_ = on; }
    std::function<void()> onDismiss;
    // Keys the overlay does not use itself (arrows, Enter) go here first.
    std::function<bool(QKeyEvent*)> onKey;

protected:
    BoxConstraints rootConstraints() const override;
    QSizeF performLayout(const BoxConstraints& c) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void dismiss();
    QPointF anchor_;
    bool passThrough_ = false;
};

struct PopupMenuLook {
    QColor background;
    QColor foreground;
    BorderRadius radius = BorderRadius::circular(4);
    EdgeInsets padding = EdgeInsets::symmetric(0, 8);
    TextDirection direction = TextDirection::Ltr;
};

// One open Material popup menu of PopupMenuEntry values. Closing it (by a choice, a
// dismissal or `close`) deletes the overlay; destroying it closes it silently.
class PopupMenu {
public:
    // `chosen` is the chosen entry, null when the menu was dismissed.
    using Closed = std::function<void(const PopupMenuEntry* chosen)>;

    PopupMenu() = default;
    ~PopupMenu() { close(); }
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    // Controls shown in entries are built in this session, as children of `owner`.
    void setOwner(RenderSession* session, ControlWidget* owner) {
        session_ = session;
        owner_ = owner;
    }
    bool isOpen() const { return !overlay_.isNull(); }
    MenuOverlayItem* overlay() const { return overlay_; }
    // Opens over the window of `host` with the panel's top-left at `anchor` (window
    // coordinates). A menu already open is closed silently first.
    void open(QQuickItem* host, const std::vector<PopupMenuEntry>& entries, const PopupMenuLook& look, QPointF anchor,
              Closed closed);
    // Closes without reporting.
    void close();

private:
    BoxItem* entryItem(const PopupMenuEntry& entry, const PopupMenuLook& look, QQuickItem* parent);
    void finish(const PopupMenuEntry* chosen);

    RenderSession* session_ = nullptr;
    QPointer<ControlWidget> owner_;
    QPointer<MenuOverlayItem> overlay_;
    Closed closed_;
    // Handlers of entries check it, so a click after this menu is gone does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The panel of a menu (its colour, corners, a faint outline and padding) and the column of
// its entries, stretched to the widest.
DecoratedBoxItem* menuPanel(QQuickItem* parent, const QColor& background, const BorderRadius& radius, const EdgeInsets& padding);
FlexItem* menuColumn(QQuickItem* parent);

// A control shown inside a popup, outside the control tree's own items: a widget built
// now, parented to `parent`, belonging to `owner`'s session.
ControlWidget* popupControlItem(const ControlPtr& control, RenderSession* session, ControlWidget* owner, QQuickItem* parent);

// An icon of ours, 24 wide, for items made outside a build (no slot keeps them).
class IconBoxItem;
IconBoxItem* popupIconItem(QQuickItem* parent, std::int64_t code, const QColor& color);

}  // namespace qm
