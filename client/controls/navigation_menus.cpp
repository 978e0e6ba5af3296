// The desktop menu bar: MenuBar, SubmenuButton and MenuItemButton.
//
// The menus open from one tree (a MenuTree kept on the menu bar's widget, or on a lone
// submenu button's): a full-window layer above the page holds every open panel, closes
// them all on a click outside, and lets the pointer and the arrow keys move between the
// bar's menus while one is open.

#include "controls/navigation_common.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QQuickWindow>

#include <functional>
#include <unordered_map>

#include "parsers/control_parsers.h"
#include "parsers/style_button.h"
#include "parsers/style_menu.h"
#include "parsers/theme.h"
#include "render/items/decorated_box.h"

namespace qm {

// The full-window layer that holds the open panels, each at its anchor, kept inside the window.
class MenuLayerItem final : public BoxItem {
    Q_OBJECT
public:
    // Accepting all buttons makes a press outside the panels land on this layer, where onPress
    // decides what to do with it, and not on the page underneath. Hover events have to be switched
    // on separately, or onHover would not run.
    explicit MenuLayerItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        setAcceptedMouseButtons(Qt::AllButtons);
        setAcceptHoverEvents(true);
    }
    // Replaces the whole list, outermost panel first. The pointers are raw, so a panel has to
    // leave the list before it is destroyed: MenuTree::closeFrom drops the level and calls relayer
    // before the deferred deletion gets its turn.
    void setPanels(std::vector<std::pair<BoxItem*, QPointF>> panels) {
        panels_ = std::move(panels);
        std::vector<BoxItem*> children;
        for (auto& [panel, at] : panels_) children.push_back(panel);
        setBoxChildren(std::move(children));
        markNeedsLayout();
    }
    std::function<void(QPointF scene)> onPress;  // outside every panel
    // Runs for each hover move over the layer, with the point in scene coordinates, so that the
    // tree can compare it with the bar's buttons, which lie outside the layer.
    std::function<void(QPointF scene)> onHover;

protected:
    // The layer is the root of its own layout, so it takes its size from the item it is put in,
    // the window's content item. Without a parent it has no size.
    BoxConstraints rootConstraints() const override {
        return parentItem() ? BoxConstraints::tight(parentItem()->size()) : BoxConstraints::tight({0, 0});
    }
    // Each panel gets its natural size up to the window's, then is shifted back inside. In a
    // window 800 wide, a panel 200 wide anchored at x = 700 lands at 600. The inner max keeps the
    // upper bound from dropping below 0, which std::clamp does not allow, so a panel as large as
    // the window sits at 0.
    QSizeF performLayout(const BoxConstraints& c) override {
        const QSizeF size = c.biggest();
        for (auto& [panel, at] : panels_) {
            const QSizeF p = panel->layout(BoxConstraints::loose(size));
            placeChild(panel, {std::clamp(at.x(), 0.0, std::max(0.0, size.width() - p.width())),
                               std::clamp(at.y(), 0.0, std::max(0.0, size.height() - p.height()))});
        }
        return size;
    }
    // The handler is copied before the call, so the callable stays alive for the whole call even
    // if onPress is replaced meanwhile.
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (auto f = onPress) f(e->scenePosition());
    }
    // Hover positions arrive in the layer's own coordinates and are mapped, since MenuTree::topAt
    // expects a scene point just as it gets from a press.
    void hoverMoveEvent(QHoverEvent* e) override {
        if (auto f = onHover) f(mapToScene(e->position()));
    }

private:
    std::vector<std::pair<BoxItem*, QPointF>> panels_;
};

// A panel's column of entries: Up and Down move between them, Right opens the focused
// entry's submenu, Left and Escape step back.
class MenuColumnItem final : public ArrowFocusFlexItem {
    Q_OBJECT
public:
    using ArrowFocusFlexItem::ArrowFocusFlexItem;
    // Asked first about Left, Right and Escape. True means the key is used up; false, or no
    // handler, hands it on to ArrowFocusFlexItem.
    std::function<bool(int key)> onKey;

protected:
    // As wide as the widest entry (at least the Material minimum), every entry that wide.
    QSizeF performLayout(const BoxConstraints& c) override {
        // First pass: find the common width. Entries of 90, 150 and 120 give 150, while entries of
        // 60 and 90 give the minimum of 112. With less than 112 available the minimum shrinks to
        // what there is, so it cannot push the column past its limit.
        double width = std::min(112.0, c.maxWidth);
        for (BoxItem* entry : boxChildren()) width = std::max(width, entry->layout(BoxConstraints(0, c.maxWidth, 0, kInfinity)).width());
        double y = 0;
        for (BoxItem* entry : boxChildren()) {
            // Second pass: minimum and maximum are both the common width, so a hover or focus
            // background fills the row from edge to edge. The height is measured again here
            // because it can depend on the width.
            const QSizeF s = entry->layout(BoxConstraints(width, width, 0, kInfinity));
            placeChild(entry, {0, y});
            y += s.height();
        }
        return c.constrain({width, y});
    }
    void keyPressEvent(QKeyEvent* e) override {
        const int k = e->key();
        if ((k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Escape) && onKey && onKey(k)) return e->accept();
        ArrowFocusFlexItem::keyPressEvent(e);
    }
};

// The open menus of one bar (or one lone submenu button).
class MenuTree final : public QObject {
    Q_OBJECT
public:
    // A submenu button the tree can open: its face and how to open or close it.
    struct Opener {
        // Becomes null when the button item is destroyed while the record is still in openers, so
        // it is tested before use.
        QPointer<ButtonItem> face;
        // With focusFirst the first usable entry takes the focus, as the keyboard paths ask for;
        // the pointer paths pass false.
        std::function<void(bool focusFirst)> open;
    };
    struct Level {
        // topAt uses 0 for "no menu here", so a top-level button's id has to differ from 0.
        std::int64_t id = 0;  // the submenu button's control id
        QPointer<BoxItem> panel;
        // The wanted top-left corner of the panel in scene coordinates. The layer may move the
        // panel away from it to keep it inside the window.
        QPointF anchor;
        std::function<void()> closed;  // tells the button, which sends "close"
    };

    explicit MenuTree(QObject* parent) : QObject(parent) {}
    // Closing first lets each open button send its "close" and gets rid of the panels. The layer
    // needs its own deletion, because setParentItem makes the window's content item its visual
    // parent but not its owner.
    ~MenuTree() override {
        closeFrom(0);
        if (layer_) layer_->deleteLater();
    }

    // Top-level menus in bar order (empty for a lone submenu button).
    std::vector<std::int64_t> topLevel;
    // Every submenu button on screen in this tree, by control id.
    std::unordered_map<std::int64_t, Opener> openers;

    bool isOpen(std::int64_t id) const {
        return std::any_of(levels_.begin(), levels_.end(), [id](const Level& l) { return l.id == id; });
    }
    bool anyOpen() const { return !levels_.empty(); }

    // Shows `level` at `depth`, closing what was open there and deeper.
    void push(std::size_t depth, Level level, QQuickWindow* window) {
        // Runs before anything else, so a menu that was open at this depth has sent its "close"
        // and left the list before the new level goes in. It also happens when there is no window
        // to show the new one in.
        closeFrom(depth);
        if (!window) return;
        // One layer serves the tree for its whole life: it is created on the first opening and
        // later just shown and hidden. The high z value lifts it over the page.
        if (!layer_) {
            layer_ = new MenuLayerItem();
            layer_->setZ(1e6);
            // While a menu is open the layer covers the bar too, so a click on a bar button
            // arrives here and not at the button. The point is therefore looked up among the bar's
            // buttons: a hit toggles that menu, a miss closes everything.
            layer_->onPress = [this](QPointF at) {
                if (std::int64_t top = topAt(at)) return toggleTop(top);
                closeFrom(0);
            };
            // Moving along the bar switches menus without taking a focus entry. The menu that is
            // already open is skipped, otherwise each small movement over its button would build
            // its panel again.
            layer_->onHover = [this](QPointF at) {
                if (std::int64_t top = topAt(at); top && !isOpen(top)) openTop(top, false);
            };
        }
        // Set on each push, not just at creation, so the layer follows the button if it now lives
        // in another window.
        layer_->setParentItem(window->contentItem());
        level.panel->setParentItem(layer_);
        // closeFrom has left at most `depth` levels, so with the parent menus open the new one
        // lands at index `depth`. depthOf and the close calls depend on that match.
        levels_.push_back(std::move(level));
        relayer();
    }

    // Closes the levels at `depth` and deeper, innermost first.
    void closeFrom(std::size_t depth) {
        while (levels_.size() > depth) {
            // The level is taken off the list before its callback runs, so code reached through
            // closed() already sees the menu as shut. With levels 0, 1 and 2 open, closeFrom(1)
            // closes 2, then 1, and leaves 0.
            Level level = std::move(levels_.back());
            levels_.pop_back();
            if (level.panel) {
                // Deletion waits for the event loop, so the panel is hidden now to disappear at
                // once. Waiting also lets a key or click handler that runs inside the panel finish
                // before its item goes away.
                level.panel->setVisible(false);
                level.panel->deleteLater();
            }
            if (level.closed) level.closed();
        }
        if (layer_) {
            relayer();
            // Has to come after relayer, which shows the layer unconditionally. An empty layer
            // left visible would go on taking the clicks meant for the page.
            layer_->setVisible(!levels_.empty());
        }
    }
    std::size_t depthOf(std::int64_t id) const {
        for (std::size_t i = 0; i < levels_.size(); ++i)
            if (levels_[i].id == id) return i;
        // For a menu that is not open the result is the number of levels, which makes
        // closeFrom(depthOf(id)) do nothing.
        return levels_.size();
    }

    // The bar's neighbour menu of the open top-level one, `step` away.
    void moveTop(int step) {
        if (topLevel.empty() || levels_.empty()) return;
        auto at = std::find(topLevel.begin(), topLevel.end(), levels_.front().id);
        if (at == topLevel.end()) return;
        const auto n = static_cast<std::ptrdiff_t>(topLevel.size());
        // Wraps around at both ends. With three menus and the first one open, a step of -1 gives
        // (0 - 1 + 3) % 3 = 2, the last. Adding n matters because % keeps the sign of a negative
        // number in C++; it covers steps down to -n, and the callers pass 1 or -1.
        const std::ptrdiff_t next = ((at - topLevel.begin()) + step + n) % n;
        // The neighbour's push closes the current menu. If the neighbour has no opener, or is
        // disabled, nothing is pushed and the current menu stays open.
        openTop(topLevel[static_cast<std::size_t>(next)], true);
    }

private:
    // Hands the layer the panels that still exist, in order of depth. It also turns the layer
    // visible, so closeFrom corrects that afterwards when nothing is left.
    void relayer() {
        std::vector<std::pair<BoxItem*, QPointF>> panels;
        for (const Level& l : levels_)
            if (l.panel) panels.emplace_back(l.panel, l.anchor);
        if (layer_) {
            layer_->setVisible(true);
            layer_->setPanels(std::move(panels));
        }
    }
    // Tests the point against the face of each top-level button on screen, in bar order. A lone
    // submenu button has an empty topLevel, so there the answer is 0 and a press on the layer
    // closes the menu.
    std::int64_t topAt(QPointF scene) const {
        for (std::int64_t id : topLevel) {
            auto it = openers.find(id);
            if (it == openers.end() || !it->second.face) continue;
            ButtonItem* face = it->second.face;
            if (face->contains(face->mapFromScene(scene))) return id;
        }
        return 0;
    }
    // Closes from 0, not just this menu's own level, so its open submenus go with it.
    void toggleTop(std::int64_t id) {
        if (isOpen(id)) closeFrom(0);
        else openTop(id, false);
    }
    // Goes through the button's own open(), which builds the panel and comes back to push(). The
    // entries built on the way can add themselves to openers during the call; an unordered_map
    // leaves existing elements in place on insertion, so the callable being run stays valid. A
    // container that moves its elements would not do here.
    void openTop(std::int64_t id, bool focusFirst) {
        auto it = openers.find(id);
        if (it != openers.end() && it->second.open) it->second.open(focusFirst);
    }

    // Outermost menu first; the index of a level is its depth. push and closeFrom are the two
    // places that change it.
    std::vector<Level> levels_;
    QPointer<MenuLayerItem> layer_;
};

// The keyboard shortcuts of a menu bar's items: a key press anywhere in the window that
// matches an item's "shortcut" activates the item, whether its menu is open or not.
class MenuShortcuts final : public QObject {
    Q_OBJECT
public:
    explicit MenuShortcuts(QObject* parent) : QObject(parent) {}
    ~MenuShortcuts() override {
        if (window_) window_->removeEventFilter(this);
    }

    // Replaced as a whole on each build of the bar. The items are held weakly, so a removed
    // control is not kept alive by its shortcut.
    void setShortcuts(std::vector<std::pair<QKeySequence, std::weak_ptr<Control>>> shortcuts) {
        shortcuts_ = std::move(shortcuts);
    }
    // Called on each build and again when the bar changes windows, so the same window is a no-op.
    // Null takes the filter off the old window and installs none.
    void attach(QQuickWindow* window) {
        if (window == window_) return;
        if (window_) window_->removeEventFilter(this);
        window_ = window;
        if (window_) window_->installEventFilter(this);
    }
    std::function<void()> onActivated;  // closes the open menus

protected:
    // Sits in front of the window, so it sees a key before the focused item does. False passes the
    // key on as usual; true uses it up, so a shortcut does not also type into a text field.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* e = static_cast<QKeyEvent*>(event);
        // A key held down activates its item once; the repeats go on to the focused item.
        if (e->isAutoRepeat()) return false;
        // This is a sequence of one key combination. Equality compares whole sequences, so a
        // shortcut of several strokes in a row does not match it.
        const QKeySequence pressed(e->keyCombination());
        // The first match in menu order decides. If that item is disabled or has no click handler
        // the search ends there, and a later item with the same keys is not tried.
        for (const auto& [sequence, weak] : shortcuts_) {
            auto item = weak.lock();
            if (!item || sequence != pressed) continue;
            // Like a click: only an enabled item with a handler can be activated.
            if (item->disabled() || !item->hasEventHandler("click")) return false;
            // Menus close before the click is sent, the same order as in MenuItemButton's click
            // handler, so "close" events come ahead of "click".
            if (auto f = onActivated) f();
            item->triggerEvent("click");
            return true;
        }
        return false;
    }

private:
    QPointer<QQuickWindow> window_;
    std::vector<std::pair<QKeySequence, std::weak_ptr<Control>>> shortcuts_;
};

namespace {

// Every menu item below `entries` with a "shortcut", through the submenus.
void collectShortcuts(const std::vector<ControlPtr>& entries, std::vector<std::pair<QKeySequence, std::weak_ptr<Control>>>& out) {
    // Walks depth first, which sets the order eventFilter searches in. A submenu button
    // contributes its children but not a shortcut of its own, and the walk goes down through
    // submenu buttons alone.
    for (const ControlPtr& entry : entries) {
        if (entry->type() == "SubmenuButton") collectShortcuts(entry->children("controls"), out);
        const std::string text = getString(*entry, "shortcut");
        if (entry->type() != "MenuItemButton" || text.empty()) continue;
        const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText);
        if (!sequence.isEmpty()) out.emplace_back(sequence, entry);
    }
}

// The menu tree this entry belongs to: the bar's, a lone submenu button's, or none yet.
MenuTree* findTree(ControlWidget& widget) {
    // Starts at the widget itself and climbs. The search looks at direct children only, so a
    // widget answers with the tree it owns and not with one that belongs to a button further down.
    for (ControlWidget* w = &widget; w; w = w->parentWidget()) {
        if (auto* tree = w->findChild<MenuTree*>(QString(), Qt::FindDirectChildrenOnly)) return tree;
        auto c = w->control();
        if (c && c->type() == "MenuBar") return nullptr;  // the bar makes its tree when it builds
    }
    return nullptr;
}

// How many submenu buttons the entry sits in.
std::size_t menuDepth(const Control& c) {
    // Counts unbroken SubmenuButton parents. In MenuBar > File > Recent > item, with File and
    // Recent as submenu buttons, File has 0, Recent 1 and the item 2. For a submenu button this
    // number is also its index in the tree's levels.
    std::size_t depth = 0;
    for (auto p = c.parent(); p && p->type() == "SubmenuButton"; p = p->parent()) ++depth;
    return depth;
}

// The look of a menu entry: its "style" over the defaults every entry shares.
ButtonItem::LookFn entryLook(const std::optional<ButtonStyle>& style, const ThemeColors* t, bool enabled) {
    // The colours are worked out here and captured by value, since the returned function runs
    // later, on state changes, and must not hold on to the theme pointer.
    const QColor primary = roleColor(t, "primary");
    const QColor disabled = withAlpha(roleColor(t, "onsurface"), 0.38);
    return [style, primary, disabled, enabled](WidgetStates s) {
        const ResolvedButtonStyle r = style ? style->resolve(s) : ResolvedButtonStyle{};
        ButtonLook look;
        // A disabled entry ignores the style's foreground colour and takes the faded one.
        look.foreground = enabled ? r.foregroundColor.value_or(primary) : disabled;
        look.background = r.backgroundColor.value_or(QColor());
        // The style's overlay stands for hover and focus. In other states, or without one, the
        // layer is derived from the foreground colour that was just chosen.
        look.overlay = r.overlayColor && (s.contains(WidgetState::Hovered) || s.contains(WidgetState::Focused))
                           ? *r.overlayColor
                           : stateLayer(look.foreground, s);
        if (r.side) look.side = {r.side->color, r.side->width};
        // A rounded rectangle supplies a radius; any other shape, or none, is drawn as a stadium.
        if (r.shape && r.shape->kind == ShapeKind::RoundedRectangle) look.radius = r.shape->radius;
        else look.stadium = true;
        look.elevation = r.elevation.value_or(0.0);
        return look;
    };
}

ButtonStyleDefaults entryDefaults(const ThemeColors* t) {
    ButtonStyleDefaults d;
    d.foregroundColor = roleColor(t, "primary");
    d.backgroundColor = d.overlayColor = d.shadowColor = QColor(Qt::transparent);
    d.elevation = 0;
    d.padding = EdgeInsets::all(8);
    d.side = BorderSide::none();
    OutlinedBorder stadium;
    stadium.kind = ShapeKind::Stadium;
    d.shape = stadium;
    return d;
}

// Leading, content and trailing of an entry in a row; the texts take the foreground colour.
BoxItem* entryFace(BuildContext& ctx, const Control& c, const char* trailingName, std::int64_t arrowIcon,
                   std::vector<QPointer<TextItem>>& tinted) {
    // Parts are added in reading order, and missing ones are left out, so they take no gap in the
    // row.
    std::vector<BoxItem*> parts;
    if (BoxItem* leading = ctx.buildWidget("leading")) parts.push_back(leading);
    TextStyleSpec style;
    style.size = 14;
    style.weight = 500;
    const Value content = c.get("content");
    // The content is either a control, which is built as a widget and keeps its own colours, or
    // plain text, which gets a label here that follows the button's foreground.
    if (Control::controlOf(content)) {
        parts.push_back(ctx.buildWidget("content"));
    } else if (const std::string* text = content.ifString()) {
        auto* label = ctx.item<TextItem>("label");
        label->setStyle(style);
        label->setText(QString::fromStdString(*text));
        label->setMaxLines(1);
        tinted.push_back(label);
        parts.push_back(label);
    }
    const std::string shortcut = getString(c, "shortcut");
    // One trailing part at most: the control's own comes first, then the shortcut text, then the
    // submenu arrow.
    if (BoxItem* trailing = ctx.buildWidget(trailingName)) {
        parts.push_back(trailing);
    } else if (!shortcut.empty()) {
        auto* keys = ctx.item<TextItem>("shortcut");
        TextStyleSpec keyStyle = style;
        keyStyle.weight = 400;
        // The shortcut has a colour of its own and stays out of `tinted`, so it does not change
        // with the button's state.
        keyStyle.color = withAlpha(roleColor(buttonThemeColors(ctx), "onsurfacevariant"), 0.8);
        keys->setStyle(keyStyle);
        // The property is read in the portable form, such as "Ctrl+S", and shown the way the
        // platform writes it. collectShortcuts parses the same text the same way, so what is shown
        // is what is matched.
        keys->setText(QKeySequence::fromString(QString::fromStdString(shortcut), QKeySequence::PortableText)
                          .toString(QKeySequence::NativeText));
        parts.push_back(keys);
    } else if (arrowIcon) {
        auto* arrow = buildIcon(ctx, "arrow", arrowIcon, 20, QColor());
        // The glyph is a text item, so tinting it keeps the arrow in the label's colour, including
        // when disabled. That is why the icon is built with no colour.
        tinted.push_back(arrow->glyph());
        parts.push_back(arrow);
    }
    return itemLine(ctx, "face", Axis::Horizontal, 12, std::move(parts));
}

// Asks for focus when the "focus" token changes.
class FocusToken {
public:
    // Acts on a change, so a rebuild with the same token does not pull the focus back. An empty
    // token is skipped without being remembered: "a", then empty, then "a" again asks for focus
    // once, while "a" then "b" asks twice.
    void apply(const Control& c, ButtonItem* button) {
        const std::string token = getString(c, "focus");
        if (token.empty() || token == last_) return;
        last_ = token;
        button->focusWhenShown();
    }

private:
    std::string last_;
};

// ---- MenuBar --------------------------------------------------------------------------------------

class MenuBarControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    // Deleted here so that open menus close along with the bar. The widget is the tree's parent
    // and may have deleted it already, in which case the pointer is null and the delete does
    // nothing.
    ~MenuBarControl() override { delete tree_.data(); }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        // The tree has to exist before the children are built below: findTree stops at the bar,
        // and a submenu button that gets nothing back creates a tree of its own, cut off from its
        // neighbours.
        if (!tree_) tree_ = new MenuTree(&ctx.widget());
        // Refilled on each build to follow the children's order. It takes all of them, plain menu
        // items too; ids without an opener are passed over by topAt and openTop.
        tree_->topLevel.clear();
        for (const ControlPtr& child : c.children("controls")) tree_->topLevel.push_back(child->id());
        if (!shortcuts_) {
            shortcuts_ = new MenuShortcuts(&ctx.widget());
            QPointer<MenuTree> tree = tree_;
            // The shortcuts object belongs to the widget and can outlive the tree, hence the
            // guarded copy.
            shortcuts_->onActivated = [tree] {
                if (tree) tree->closeFrom(0);
            };
            QPointer<MenuShortcuts> shortcuts = shortcuts_;
            // On the first build the bar may not be in a window yet; this signal attaches the
            // filter once it is, and moves it when the window changes. The attach() call below
            // covers a bar that already has one.
            QObject::connect(&ctx.widget(), &QQuickItem::windowChanged, shortcuts_, [shortcuts](QQuickWindow* w) {
                if (shortcuts) shortcuts->attach(w);
            });
        }
        std::vector<std::pair<QKeySequence, std::weak_ptr<Control>>> shortcuts;
        collectShortcuts(c.children("controls"), shortcuts);
        shortcuts_->setShortcuts(std::move(shortcuts));
        shortcuts_->attach(ctx.widget().window());
        std::vector<BoxItem*> entries = ctx.buildWidgets("controls");
        if (entries.empty()) return ctx.errorBox("MenuBar must have at minimum one visible child control");

        const ThemeColors* t = buttonThemeColors(ctx);
        const auto style = getMenuStyle(c, "style", t);
        // The bar itself has no hover, press or focus look, so its style values are resolved for
        // the empty set of states.
        const WidgetStates none;
        auto* row = ctx.item<FlexItem>("row");
        FlexParams p;
        p.axis = Axis::Horizontal;
        p.mainSize = MainAxisSize::Max;
        p.crossAlignment = CrossAxisAlignment::Center;
        p.direction = ctx.direction();
        row->setParams(p);
        row->setBoxChildren(std::move(entries));
        auto* bar = ctx.item<DecoratedBoxItem>("bar");
        BoxPaint paint;
        // The theme's colour is used when the style sets no background. A background that is set
        // but has no value for the empty state set gives an invalid colour instead.
        paint.color = style && style->backgroundColor ? style->backgroundColor->resolve(none).value_or(QColor())
                                                      : roleColor(t, "surfacecontainer");
        paint.radius = BorderRadius::circular(4);
        if (style && style->shape)
            if (auto shape = style->shape->resolve(none); shape && shape->kind == ShapeKind::RoundedRectangle)
                paint.radius = shape->radius;
        bar->setBoxPaint(paint);
        bar->setPadding(style && style->padding ? style->padding->resolve(none).value_or(EdgeInsets::all(2)) : EdgeInsets::all(2));
        bar->setClipChildren(getClipBehavior(c, "clip_behavior").value_or(Clip::None) != Clip::None);
        bar->setBoxChild(row);
        return ctx.layoutControl(bar);
    }

private:
    // Both objects are children of the bar's widget, which can destroy them before this renderer
    // goes.
    QPointer<MenuTree> tree_;
    QPointer<MenuShortcuts> shortcuts_;
};

// ---- SubmenuButton ----------------------------------------------------------------------------------

class SubmenuButtonControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    // The opener goes first, so nothing run by the closing can open this menu again. If the menu
    // is open it closes along with whatever is open deeper, while the parent menus stay.
    ~SubmenuButtonControl() override {
        if (tree_) {
            tree_->openers.erase(id_);
            if (tree_->isOpen(id_)) tree_->closeFrom(tree_->depthOf(id_));
        }
        delete ownTree_.data();
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        // open() runs later, from a click, a hover or a key, when there is no build context. What
        // it needs from this one is therefore kept in members here.
        id_ = c.id();
        session_ = &ctx.session();
        widget_ = &ctx.widget();
        depth_ = menuDepth(c);
        // Three positions to tell apart: in a menu (depth above 0), directly in a bar, or on its
        // own. They decide where the panel opens and what Left and Right do.
        inBar_ = depth_ == 0 && c.parent() && c.parent()->type() == "MenuBar";
        // A nested button finds the tree of its bar or of its outermost submenu button. A lone
        // button finds none on its first build and makes one; on later builds the search returns
        // that same tree.
        tree_ = findTree(ctx.widget());
        if (!tree_) tree_ = ownTree_ = new MenuTree(&ctx.widget());
        const bool enabled = !c.disabled();
        // Read when the menu opens, so entries added or removed while the panel is showing appear
        // at the next opening.
        entries_ = c.children("controls");
        menuStyle_ = getMenuStyle(c, "menu_style", t);
        alignmentOffset_ = getOffset(c, "alignment_offset").value_or(QPointF());
        direction_ = ctx.direction();
        menuColor_ = roleColor(t, "surfacecontainer");

        std::vector<QPointer<TextItem>> tinted;
        // Nested submenus point at where they open.
        const std::int64_t arrow = depth_ > 0 || !inBar_ ? materialIcon(direction_ == TextDirection::Rtl ? "arrow_left" : "arrow_right") : 0;
        BoxItem* face = entryFace(ctx, c, "trailing", depth_ > 0 ? arrow : 0, tinted);
        auto* button = ctx.item<ButtonItem>("button");
        button_ = button;
        button->setContent(face);
        const auto style = getButtonStyle(c, "style", t, entryDefaults(t));
        button->setPadding(EdgeInsets::all(8));
        button->setContentAlignment(Alignment::centerLeft);
        SizeLimits limits;
        limits.minHeight = depth_ > 0 ? 48 : 36;
        button->setSizeLimits(limits);
        button->setLook(entryLook(style, t, enabled));
        button->setTinted(std::move(tinted));
        button->setInteractive(enabled);
        button->setOnFocusChange(focusEvents(cp));
        std::weak_ptr<Control> weak = cp;
        // The button item can call back after this renderer is gone. The weak copy of alive_
        // tells, and has to be checked before any member is touched.
        button->setOnHover([this, weak, alive = std::weak_ptr<int>(alive_)](bool hovering) {
            if (alive.expired()) return;
            if (auto control = weak.lock(); control && !control->disabled()) control->triggerEvent("hover", hovering);
            // Inside a menu a submenu opens under the pointer.
            if (hovering && depth_ > 0 && tree_ && !tree_->isOpen(id_)) open(false);
        });
        // A second click closes this menu and those under it. For a bar button with its menu open
        // the click reaches the layer first, and MenuTree::toggleTop does the same job.
        button->setOnClick([this, alive = std::weak_ptr<int>(alive_)] {
            if (alive.expired() || !tree_) return;
            if (tree_->isOpen(id_)) tree_->closeFrom(tree_->depthOf(id_));
            else open(false);
        });
        // Each build overwrites the entry under this id, so the tree holds the current button item
        // and a callback with the current liveness check.
        tree_->openers[id_] = MenuTree::Opener{button, [this, alive = std::weak_ptr<int>(alive_)](bool focusFirst) {
                                                    if (!alive.expired()) open(focusFirst);
                                                }};
        focusToken_.apply(c, button);
        return ctx.layoutControl(button);
    }

private:
    // Builds a new panel with new entry widgets for each opening, hands it to the tree, then sends
    // "open" and places the focus. Does nothing for a disabled control or a button outside a
    // window, so callers need not check.
    void open(bool focusFirst) {
        auto control = this->control();
        if (!control || control->disabled() || !button_ || !button_->window() || !tree_) return;
        auto* panel = new DecoratedBoxItem();
        panel->setParent(widget_.data());  // found with the widget's other items; deleted on close
        BoxPaint paint;
        const WidgetStates none;
        paint.color = menuStyle_ && menuStyle_->backgroundColor ? menuStyle_->backgroundColor->resolve(none).value_or(menuColor_)
                                                                : menuColor_;
        paint.radius = BorderRadius::circular(4);
        BoxShadow shadow;
        shadow.color = QColor(0, 0, 0, 60);
        shadow.offset = QPointF(0, 2);
        shadow.blurRadius = 6;
        paint.shadows = {shadow};
        panel->setBoxPaint(paint);
        panel->setPadding(menuStyle_ && menuStyle_->padding ? menuStyle_->padding->resolve(none).value_or(EdgeInsets::symmetric(0, 8))
                                                            : EdgeInsets::symmetric(0, 8));
        // The column is a child of the panel and owns the entry widgets through setParent;
        // setParentItem alone would just place them. Deleting the panel on close thus deletes all
        // of them.
        auto* column = new MenuColumnItem(panel);
        FlexParams p;
        p.axis = Axis::Vertical;
        p.mainSize = MainAxisSize::Min;
        p.crossAlignment = CrossAxisAlignment::Stretch;
        column->setParams(p);
        std::vector<BoxItem*> rows;
        std::vector<std::int64_t> ids;
        for (const ControlPtr& entry : entries_) {
            auto* w = new ControlWidget(entry, ControlIdKey{entry->id()}, session_, widget_);
            w->setParentItem(column);
            w->setParent(column);
            // Builds the entry at once, so its button is there when focusOrder() is asked for it
            // at the end of this method.
            w->rebuild();
            rows.push_back(w);
            ids.push_back(entry->id());
        }
        column->setBoxChildren(rows);

        // The key handler captures these copies and not `this`, because the column lives until its
        // deferred deletion and may outlast the renderer.
        QPointer<MenuTree> tree = tree_;
        const std::size_t depth = depth_;
        const bool inBar = inBar_;
        QPointer<ButtonItem> opener = button_;
        column->onKey = [tree, depth, inBar, ids, opener](int key) {
            if (!tree) return false;
            const bool forward = key == Qt::Key_Right;
            // Escape closes this level from any depth, Left from a nested one; a top-level menu
            // keeps Left for walking the bar. The focus goes back to the button that opened the
            // menu, since the focused entry is about to be deleted.
            if (key == Qt::Key_Escape || (key == Qt::Key_Left && depth > 0)) {
                tree->closeFrom(depth);
                if (opener) opener->requestFocus();
                return true;
            }
            // Right opens the focused entry's submenu; with none, Left and Right walk the bar.
            if (forward)
                for (std::int64_t id : ids)
                    if (auto it = tree->openers.find(id); it != tree->openers.end() && it->second.face &&
                                                          it->second.face->hasActiveFocus()) {
                        it->second.open(true);
                        return true;
                    }
            // Reached by Right on an entry without a submenu and by Left in a top-level menu. In a
            // nested or lone menu the key is reported as unused.
            if (inBar && depth == 0) {
                tree->moveTop(forward ? 1 : -1);
                return true;
            }
            return false;
        };
        panel->setBoxChild(column);

        const QRectF r = button_->mapRectToScene(QRectF(0, 0, button_->width(), button_->height()));
        // A top-level menu hangs from the button's lower left corner; a nested one starts at its
        // right edge. The 8 upward cancels the panel's default top padding: for a button at (200,
        // 40), 120 wide, the anchor is (320, 32), and the first entry begins at y = 40, level with
        // the button.
        QPointF anchor = depth_ == 0 ? r.bottomLeft() : r.topRight() - QPointF(0, 8);
        if (direction_ == TextDirection::Rtl && depth_ > 0) anchor = r.topLeft() - QPointF(0, 8);
        MenuTree::Level level;
        level.id = id_;
        level.panel = panel;
        level.anchor = anchor + alignmentOffset_;
        std::weak_ptr<Control> weak = control;
        // Holds the control weakly and nothing of the renderer, so "close" can still be sent while
        // the renderer is being destroyed.
        level.closed = [weak] {
            if (auto c = weak.lock()) c->triggerEvent("close");
        };
        // Comes before the "open" event, so a menu this one replaces has sent its "close" first.
        // It also puts the panel into the window, which the focus calls below depend on.
        tree_->push(depth_, std::move(level), button_->window());
        control->triggerEvent("open");
        if (focusFirst) {
            // Disabled entries are skipped; if no entry is usable the focus stays where it was.
            for (ButtonItem* b : column->focusOrder())
                if (b->interactive()) {
                    b->requestFocus();
                    break;
                }
        } else {
            // Opened by pointer: the column itself takes the focus, so arrows and Escape work
            // without any entry looking selected.
            column->forceActiveFocus();
        }
    }

    // Its only strong reference. The button's callbacks hold weak copies, which expire when the
    // renderer is destroyed.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::int64_t id_ = 0;
    RenderSession* session_ = nullptr;
    QPointer<ControlWidget> widget_;
    QPointer<ButtonItem> button_;
    // The tree in use, owned by a widget further up or by this one. ownTree_ is set when this
    // button made it, and is the one the destructor deletes.
    QPointer<MenuTree> tree_;
    QPointer<MenuTree> ownTree_;
    std::vector<ControlPtr> entries_;
    std::optional<MenuStyle> menuStyle_;
    QPointF alignmentOffset_;
    QColor menuColor_;
    TextDirection direction_ = TextDirection::Ltr;
    std::size_t depth_ = 0;
    bool inBar_ = false;
    FocusToken focusToken_;
};

// ---- MenuItemButton ---------------------------------------------------------------------------------

class MenuItemButtonControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        // Without a click handler there is nothing to activate: drawn and treated as disabled.
        const bool enabled = !c.disabled() && c.hasEventHandler("click");
        std::vector<QPointer<TextItem>> tinted;
        BoxItem* face = entryFace(ctx, c, "trailing_icon", 0, tinted);
        auto* button = ctx.item<ButtonItem>("button");
        button->setContent(face);
        button->setPadding(EdgeInsets::all(8));
        button->setContentAlignment(Alignment::centerLeft);
        SizeLimits limits;
        // Entries inside a menu are taller than those directly in the bar; SubmenuButton uses the
        // same two heights, so mixed rows match.
        limits.minHeight = menuDepth(c) > 0 ? 48 : 36;
        button->setSizeLimits(limits);
        button->setLook(entryLook(getButtonStyle(c, "style", t, entryDefaults(t)), t, enabled));
        button->setTinted(std::move(tinted));
        button->setInteractive(enabled);
        button->setOnFocusChange(focusEvents(cp));
        std::weak_ptr<Control> weak = cp;
        const bool focusOnHover = getBool(c, "focus_on_hover", true);
        QPointer<ButtonItem> self = button;
        button->setOnHover([weak, focusOnHover, self](bool hovering) {
            auto control = weak.lock();
            if (!control || control->disabled()) return;
            control->triggerEvent("hover", hovering);
            // Moving the focus along with the pointer leaves one highlighted entry, and the arrow
            // keys continue from there.
            if (hovering && focusOnHover && self) self->requestFocus();
        });
        QPointer<ControlWidget> widget = &ctx.widget();
        const bool closeOnClick = getBool(c, "close_on_click", true);
        // The tree is looked up at click time, since the one known at build may be gone by then.
        // All levels close before "click" is sent; the panel's deletion is deferred, so the item
        // that is running this handler still exists when it returns.
        button->setOnClick([weak, widget, closeOnClick] {
            auto control = weak.lock();
            if (!control || control->disabled()) return;
            if (closeOnClick && widget)
                if (MenuTree* tree = findTree(*widget)) tree->closeFrom(0);
            control->triggerEvent("click");
        });
        // Applies to the first build alone: built_ is set either way, so turning "autofocus" on
        // later has no effect. A later request goes through the "focus" token.
        if (!built_ && getBool(c, "autofocus", false)) button->focusWhenShown();
        built_ = true;
        focusToken_.apply(c, button);
        return ctx.layoutControl(button);
    }

private:
    FocusToken focusToken_;
    bool built_ = false;
};

}  // namespace

QM_REGISTER_RENDERER(MenuBarControl);
QM_REGISTER_RENDERER(SubmenuButtonControl);
QM_REGISTER_RENDERER(MenuItemButtonControl);

}  // namespace qm

#include "navigation_menus.moc"
